/// Tests of the HyperLogLog sketch (hash values and estimates fixed to the unit) and of the
/// approximate distinct count per array kind.
#include "vexil-compute/cardinality/approx_distinct.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "vexil-arrow/array/binary/binary.h"
#include "vexil-arrow/array/binview/mutable.h"
#include "vexil-arrow/array/boolean/boolean.h"
#include "vexil-arrow/array/primitive/primitive.h"
#include "vexil-compute/cardinality/hyperloglog.h"
#include "vexil-testing/testing.h"

namespace vexil::compute {
namespace {

// Only a view: the text must outlive the span. A temporary string passed straight into a call
// lasts until that full expression ends.
std::span<const uint8_t> bytes(std::string_view s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

TEST(HyperLogLogTest, HashesAndRegisters) {
  // The hash is pinned because registers and estimates follow from it; changing it shifts the
  // expected numbers in the tests below.
  EXPECT_EQ(sketch_hash_word(0), 0x59ee4dbd7504a170ULL);
  EXPECT_EQ(sketch_hash_bytes(bytes("abc")), 0x5bd4f887ffdbdaefULL);
  HyperLogLog a;
  a.add_word(0);
  // The index agrees with the low 14 bits of the hash above: 0xa170 leaves 0x2170, which is 8560.
  // The value agrees with one plus the number of zero bits directly above them: bit 14 is clear
  // and bit 15 is set, giving 2.
  EXPECT_EQ(a.registers()[8560], 2);
  HyperLogLog b;
  b.add_bytes(bytes("abc"));
  EXPECT_EQ(b.registers()[6895], 1);
  // 16 and 17 bytes take different branches.
  EXPECT_NE(sketch_hash_bytes(bytes("0123456789abcdef")), sketch_hash_bytes(bytes("0123456789abcdefg")));
}

TEST(HyperLogLogTest, Estimates) {
  HyperLogLog empty;
  EXPECT_EQ(empty.estimate(), 0u);
  HyperLogLog one;
  // Repeating a value must not raise the estimate.
  for (int i = 0; i < 5; ++i) one.add_word(42);
  EXPECT_EQ(one.estimate(), 1u);
  // Each pair holds the number of distinct values and the estimate expected for it, not the true
  // count: 1000000 values give 1017208, about 1.7 percent too many.
  const std::pair<uint64_t, uint64_t> words[] = {{10, 10}, {1000, 998}, {10000, 10061}, {100000, 100662},
                                                 {1000000, 1017208}};
  for (auto [n, want] : words) {
    SCOPED_TRACE(n);
    HyperLogLog h;
    for (uint64_t i = 0; i < n; ++i) h.add_word(i);
    EXPECT_EQ(h.estimate(), want);
  }
  const std::pair<int, uint64_t> texts[] = {{1000, 1002}, {10000, 9865}};
  for (auto [n, want] : texts) {
    SCOPED_TRACE(n);
    HyperLogLog h;
    for (int i = 0; i < n; ++i) h.add_bytes(bytes(std::to_string(i)));
    EXPECT_EQ(h.estimate(), want);
  }
  HyperLogLog full;
  full.registers_mut().fill(51);
  // With every register at 51 the estimate saturates at the largest 64-bit value instead of
  // overflowing.
  EXPECT_EQ(full.estimate(), UINT64_MAX);
  HyperLogLog half;
  // The untouched registers in the other half keep the estimate finite.
  for (size_t i = 0; i < HyperLogLog::kRegisters / 2; ++i) half.registers_mut()[i] = 51;
  EXPECT_EQ(half.estimate(), 13268u);
}

TEST(ApproxDistinctTest, ArrayKinds) {
  auto i64 = [](std::vector<std::optional<int64_t>> v) { return arrow::PrimitiveArray<int64_t>::from_options(v); };
  std::vector<std::optional<int64_t>> thousand;
  for (int i = 0; i < 1000; ++i) thousand.push_back(i);
  EXPECT_EQ(approx_distinct_count(i64(thousand)), 998u);
  std::vector<std::optional<uint16_t>> thousand16;
  for (int i = 0; i < 1000; ++i) thousand16.push_back(uint16_t(i));
  // The same thousand numbers give the same estimate as in 64 bits, so the element width doesn't
  // affect the count.
  EXPECT_EQ(approx_distinct_count(arrow::PrimitiveArray<uint16_t>::from_options(thousand16)), 998u);
  // A null counts as a value of its own beside 5, but falls together with 0 in the next check.
  // Several nulls count once.
  EXPECT_EQ(approx_distinct_count(i64({5, std::nullopt})), 2u);
  EXPECT_EQ(approx_distinct_count(i64({0, std::nullopt})), 1u);
  EXPECT_EQ(approx_distinct_count(i64({})), 0u);
  EXPECT_EQ(approx_distinct_count(i64({std::nullopt, std::nullopt})), 1u);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Both zeros count as one value and NaNs of either sign as another, hence 2.
  EXPECT_EQ(approx_distinct_count(arrow::PrimitiveArray<double>::from_options(
                std::vector<std::optional<double>>{0.0, -0.0, nan, -nan})),
            2u);

  arrow::ViewArrayBuilder<arrow::TextKind> v;
  v.push_value(std::string_view("a"));
  v.push_value(std::string_view("b"));
  v.push_null();
  EXPECT_EQ(approx_distinct_count(v.take()), 3u);
  arrow::LargeUtf8Builder t;
  ASSERT_OK(t.try_push(std::string_view("")));
  t.push_null();
  EXPECT_EQ(approx_distinct_count(t.freeze()), 1u);

  // Two rows that are both false hold one distinct value, although there are two of them.
  const arrow::BooleanArray ff = arrow::BooleanArray::from_options(std::vector<std::optional<bool>>{false, false});
  (void)ff.values().unset_bits();  // the count is known
  EXPECT_EQ(approx_distinct_count(ff), 1u);
  const arrow::BooleanArray tf = arrow::BooleanArray::from_options(std::vector<std::optional<bool>>{true, false});
  (void)tf.values().unset_bits();
  EXPECT_EQ(approx_distinct_count(tf), 2u);
}

}  // namespace
}  // namespace vexil::compute
