/// Tests of column hashing: the equalities the rules promise, chunk independence, combining and refusals. No
/// hash value is pinned: the seeds differ per process.
#include "vexil-core/hashing/vector_hasher.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "vexil-core/series/series.h"
#include "vexil-testing/testing.h"

namespace vexil {
namespace {

// Both sides of a comparison must be hashed with the same `seeds`, since other seeds give other
// hashes.
std::vector<uint64_t> hashes_of(const Series& s, const HashSeeds& seeds) {
  std::vector<uint64_t> out{1, 2, 3};  // whatever was there is replaced
  EXPECT_OK(s.impl().vec_hash(seeds, out));
  return out;
}

template <ColumnTag T>
Series one(std::optional<typename T::Value> v) {
  return wrap_column_as_series(ChunkedColumn<T>::from_options("c", std::vector<std::optional<typename T::Value>>{v}));
}

TEST(VectorHasherTest, DocumentedEqualitiesHold) {
  // The NaNs are built from bit patterns because the cases need known differences in sign and
  // payload, which arithmetic would not promise.
  const HashSeeds seeds = hash_seeds_new();
  const double nan1 = std::bit_cast<double>(0x7ff8000000000001ull), nan2 = std::bit_cast<double>(0xfff8000000000000ull);
  const float fnan1 = std::bit_cast<float>(0x7fc00001u), fnan2 = std::bit_cast<float>(0xffc00000u);
  const std::string_view text = "same bytes";
  const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  // The signed cases fix how narrow integers are widened. Int32 -1 matches UInt32 0xffffffff but
  // not Int64 -1, so its 32-bit pattern is not sign-extended to 64 bits. Int8 -1 matches UInt32
  // 255 by its 8-bit pattern in the same way.
  struct Case {
    std::string what;
    Series a, b;
    bool equal;
  } cases[] = {
      {"Int32 5 and Int64 5", one<Int32Type>(5), one<Int64Type>(5), true},
      {"Int32 5 and UInt32 5", one<Int32Type>(5), one<UInt32Type>(5), true},
      {"Int32 -1 and UInt32 max", one<Int32Type>(-1), one<UInt32Type>(0xffffffffu), true},
      {"Int32 -1 and Int64 -1", one<Int32Type>(-1), one<Int64Type>(-1), false},
      {"Int8 -1 and UInt32 255", one<Int8Type>(-1), one<UInt32Type>(255), true},
      {"Boolean true and Int64 1", one<BooleanType>(true), one<Int64Type>(1), true},
      {"NaN payloads", one<Float64Type>(nan1), one<Float64Type>(nan2), true},
      {"Float32 NaN payloads", one<Float32Type>(fnan1), one<Float32Type>(fnan2), true},
      {"-0.0 and +0.0", one<Float64Type>(-0.0), one<Float64Type>(0.0), true},
      {"Float32 1.0 and Float64 1.0", one<Float32Type>(1.0f), one<Float64Type>(1.0), false},
      {"String and Binary of the same bytes", one<StringType>(text), one<BinaryType>(bytes), true},
      {"the empty string is not null", one<StringType>(""), one<StringType>(std::nullopt), false},
      {"null in an Int64 and a String column", one<Int64Type>(std::nullopt), one<StringType>(std::nullopt), true},
      {"null in a Boolean and a Null column", one<BooleanType>(std::nullopt), series_new_null("c", 1), true},
      {"1 and 2", one<Int64Type>(1), one<Int64Type>(2), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The equality itself is compared with the expected flag, so one line checks the pairs that
    // must agree and those that must differ.
    EXPECT_EQ(hashes_of(c.a, seeds) == hashes_of(c.b, seeds), c.equal);
  }
}

TEST(VectorHasherTest, ChunkLayoutDoesNotChangeTheHashes) {
  const HashSeeds seeds = hash_seeds_new();
  std::vector<std::optional<int64_t>> values;
  // Rows 0, 7, 14 and so on are null, so there are nulls on both sides of the cut after row 13.
  for (int64_t i = 0; i < 50; ++i) values.push_back(i % 7 == 0 ? std::nullopt : std::optional<int64_t>(i * 31));
  Int64Column split = Int64Column::from_options("c", std::vector(values.begin(), values.begin() + 13));
  ASSERT_OK(split.append(Int64Column::from_options("c", std::vector(values.begin() + 13, values.end()))));
  // Holds the same 50 values in one piece, so the boundary is the sole difference between the two
  // columns.
  const Series whole = wrap_column_as_series(Int64Column::from_options("c", values));
  const Series parts = wrap_column_as_series(split);
  EXPECT_EQ(hashes_of(whole, seeds), hashes_of(parts, seeds));
  // Combining a second key column folds into the first one's hashes, the same for both layouts.
  std::vector<uint64_t> a = hashes_of(whole, seeds), b = a;
  // Combining updates the vector in place, so it must already hold one hash per row from a first
  // call of vec_hash.
  ASSERT_OK(whole.impl().vec_hash_combine(seeds, a));
  ASSERT_OK(parts.impl().vec_hash_combine(seeds, b));
  EXPECT_EQ(a, b);
  // Without this check a combine that did nothing would pass, because both layouts would still
  // agree.
  EXPECT_NE(a, hashes_of(whole, seeds));
  // Another seeds value gives other hashes.
  EXPECT_NE(hashes_of(whole, seeds), hashes_of(whole, hash_seeds_new()));
}

TEST(VectorHasherTest, EveryNullRowGetsTheNullHash) {
  const HashSeeds seeds = hash_seeds_new();
  const Series s = wrap_column_as_series(
      StringColumn::from_options("c", std::vector<std::optional<std::string_view>>{"x", {}, "", {}}));
  const std::vector<uint64_t> h = hashes_of(s, seeds);
  EXPECT_EQ(h[1], null_hash(seeds));
  EXPECT_EQ(h[3], null_hash(seeds));
  // Row 2 is the empty string, a real value, and must not be taken for a null although it has no
  // bytes.
  EXPECT_NE(h[2], null_hash(seeds));
  // A column without rows has to clear the three values that hashes_of puts into its vector
  // beforehand.
  EXPECT_TRUE(hashes_of(wrap_column_as_series(Int64Column()), seeds).empty());
}

TEST(VectorHasherTest, CanonicalFloatBits) {
  EXPECT_EQ(canonical_float_bits(-0.0), canonical_float_bits(0.0));
  // Sign and payload of a NaN are dropped in favour of one quiet pattern for each width.
  EXPECT_EQ(canonical_float_bits(std::nan("7")), 0x7ff8000000000000ull);
  EXPECT_EQ(canonical_float_bits(-std::nanf("")), 0x7fc00000u);
  // A float keeps its own 32-bit pattern and is not widened to double first, in line with Float32
  // 1.0 and Float64 1.0 hashing apart above.
  EXPECT_EQ(canonical_float_bits(1.0f), 0x3f800000u);
  // Partitions come from the top bits: keys 0 to 9 over four partitions.
  std::vector<uint64_t> parts;
  // The product wraps modulo 2 to the 64th, which is intended for unsigned arithmetic. These ten
  // neighbouring keys reach partitions 0 to 2 and leave 3 empty, so users of the partitions must
  // cope with an empty one.
  for (uint64_t k = 0; k < 10; ++k) parts.push_back(key_partition(k * kPartitionMultiplier, 4));
  EXPECT_EQ(parts, (std::vector<uint64_t>{0, 1, 2, 0, 1, 2, 0, 1, 2, 0}));
}

}  // namespace
}  // namespace vexil
