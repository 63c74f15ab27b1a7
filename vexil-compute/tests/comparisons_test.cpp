/*
 * Checks element-wise comparisons of two arrays, or of an array and one value, for primitive,
 * boolean, binary, fixed-size and null arrays. The random tests build sliced operands with several
 * null patterns, unpack each result bitmap into bools and compare it row by row with a plain
 * reference ordering. The plain forms are expected to compare stored values even in null rows,
 * while the missing forms treat null as equal to null and different from the rest. Hand-written
 * tables then fix the edge cases: NaN, signed zeros, the inline length limit and unequal lengths.
 */
#include "vexil-compute/comparisons/comparisons.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "vexil-arrow/array/binary/binary.h"
#include "vexil-arrow/array/binview/mutable.h"
#include "vexil-arrow/bitmap/from_iter.h"
#include "vexil-testing/testing.h"

namespace vexil::compute {
namespace {

using arrow::Bitmap;
using arrow::BooleanArray;
using arrow::PrimitiveArray;

// Reads through get_bit with indexes counted from the bitmap's own start, so a result that begins
// inside its storage compares correctly. An empty bitmap gives an empty vector.
std::vector<bool> bits(const Bitmap& b) {
  std::vector<bool> out(b.len());
  for (uint64_t i = 0; i < b.len(); ++i) out[i] = b.get_bit(i);
  return out;
}

// Null patterns of the operand arrays.
enum class Nulls { None, AllValidBitmap, Some, All };
// The row-by-row test indexes this table with an enumerator's numeric value and takes the sum
// modulo 4, so the entries must stay in enumerator order and the 4 must follow the table's size.
constexpr Nulls kNullPatterns[] = {Nulls::None, Nulls::AllValidBitmap, Nulls::Some, Nulls::All};

// None and AllValidBitmap mean the same to a reader but take different paths, one with no bitmap
// at all and one with every bit set. Some alone draws from rng, so the pattern chosen also changes
// the random values that later calls receive.
std::optional<Bitmap> validity_of(Nulls p, size_t n, std::mt19937& rng) {
  switch (p) {
    case Nulls::None: return std::nullopt;
    case Nulls::AllValidBitmap: return arrow::bitmap_new_all_set(n);
    case Nulls::All: return arrow::bitmap_new_zeroed(n);
    case Nulls::Some: break;
  }
  std::vector<bool> v(n);
  // A draw divisible by 3 makes the row null, so about two rows in three stay valid.
  for (size_t i = 0; i < n; ++i) v[i] = rng() % 3 != 0;
  return arrow::bitmap_from_bools(v);
}

// Independent reference of the total order: -1, 0, 1; NaN above every number and equal to NaN.
template <class T>
int ref_cmp(T a, T b) {
  if constexpr (std::is_floating_point_v<T>) {
    // NaN has to be settled before the comparison below. Both a < b and b < a are false for it, so
    // NaN would otherwise come out equal to every number. For (NaN, 1.0) an and bn differ and an
    // is true, which gives 1; two NaNs give 0.
    const bool an = std::isnan(a);
    const bool bn = std::isnan(b);
    if (an || bn) return an == bn ? 0 : (an ? 1 : -1);
  }
  // Using < alone makes -0.0 and 0.0 return 0, since neither is below the other.
  return a < b ? -1 : (b < a ? 1 : 0);
}

// A small value domain, so that equal values are common, with the awkward values of each type.
template <class T>
std::vector<T> domain() {
  if constexpr (std::is_floating_point_v<T>) {
    const T nan = std::numeric_limits<T>::quiet_NaN();
    // The list has both zeros and three NaNs with different bits: the usual one, one with the sign
    // flipped and one with the lowest payload bit set. They must all compare equal, so a
    // comparison of raw bits would fail here.
    return {T(-0.0), T(0.0), T(1.5), T(-2), std::numeric_limits<T>::infinity(), -std::numeric_limits<T>::infinity(),
            nan, -nan, std::bit_cast<T>(std::bit_cast<std::conditional_t<sizeof(T) == 4, uint32_t, uint64_t>>(nan) | 1)};
  } else {
    // The last entry is -1 for signed types and wraps to the maximum for unsigned ones, so it
    // exposes a signed comparison done as unsigned. The outer cast is needed because small types
    // are promoted to int by the subtraction.
    return {std::numeric_limits<T>::min(), std::numeric_limits<T>::max(), T(0), T(1), T(2), T(T(0) - T(1))};
  }
}

// A slice at `offset` of a longer array, so values and validity start inside their storage.
template <class T>
PrimitiveArray<T> make_array(size_t n, size_t offset, Nulls nulls, std::mt19937& rng) {
  const std::vector<T> d = domain<T>();
  // Draws n + offset values, and the first offset of them are cut away at the end. With n 9 and
  // offset 3, twelve values are made and rows 3 to 11 remain.
  std::vector<T> v(n + offset);
  for (auto& x : v) x = d[rng() % d.size()];
  // The validity is made for the full length before slicing, so it has one bit per stored value
  // and is cut together with the values.
  auto a = PrimitiveArray<T>::from_slice(v).with_validity(validity_of(nulls, n + offset, rng));
  return a.sliced(offset, n);
}

// The result has no validity bitmap. Tests that need null rows add one with with_validity, which
// leaves the stored bits under the nulls known to the test.
BooleanArray bool_array(const std::vector<bool>& v) {
  return BooleanArray::new_unchecked(arrow::ArrowDataType::boolean(), arrow::bitmap_from_bools(v), std::nullopt);
}

// An empty fixture: it only carries the element type, and each typed test body below is compiled
// and run once for every type in the list. float16 is not in the list and has its own equality
// test.
template <class T>
class PrimitiveComparisonTest : public ::testing::Test {};
using OrderedTypes = ::testing::Types<int8_t, int16_t, int32_t, int64_t, uint8_t, uint16_t, uint32_t, uint64_t,
                                      arrow::i128, float, double>;
TYPED_TEST_SUITE(PrimitiveComparisonTest, OrderedTypes);

// Runs all sixteen comparison functions on the same random operands and checks every row against
// ref_cmp. The one engine is shared by all rounds, so a failing round can be repeated only by
// running the rounds before it as well.
TYPED_TEST(PrimitiveComparisonTest, AgreesWithRowByRowReference) {
  using T = TypeParam;
  std::mt19937 rng(17);
  // The lengths sit on and around the 8-bit and 64-bit boundaries of a result bitmap. 65 leaves
  // one row after a full word, 130 leaves two after two words, and 0 checks the empty array.
  const size_t lengths[] = {0, 1, 7, 8, 9, 63, 64, 65, 130, 200};
  for (size_t n : lengths) {
    for (size_t off = 0; off < 8; ++off) {
      for (Nulls na : kNullPatterns) {
        // Rotates the second operand's pattern by the offset. Offset 0 pairs equal patterns,
        // offset 1 pairs None with AllValidBitmap, and over eight offsets each of the sixteen
        // pairs occurs twice.
        const Nulls nb = kNullPatterns[(static_cast<size_t>(na) + off) % 4];
        SCOPED_TRACE("seed 17, n " + std::to_string(n) + ", offset " + std::to_string(off) + ", nulls " +
                     std::to_string(static_cast<int>(na)) + "/" + std::to_string(static_cast<int>(nb)));
        const auto a = make_array<T>(n, off, na, rng);
        // Multiplying by 3 modulo 8 visits every offset once, in another order: 0, 3, 6, 1, 4, 7,
        // 2, 5. The operands therefore start at different positions except when off is 0 or 4, so
        // neither can rely on the other's alignment.
        const auto b = make_array<T>(n, (off * 3) % 8, nb, rng);
        // The value comes from the same small domain as the rows, so equality with it is common
        // and it may itself be NaN or an extreme.
        const T v = domain<T>()[rng() % domain<T>().size()];
        const auto r = [&](auto f) { return bits(f()); };
        const auto eq = r([&] { return total_eq(a, b); });
        const auto ne = r([&] { return total_ne(a, b); });
        const auto lt = r([&] { return total_lt(a, b); });
        const auto le = r([&] { return total_le(a, b); });
        const auto gt = r([&] { return total_gt(a, b); });
        const auto ge = r([&] { return total_ge(a, b); });
        const auto eqm = r([&] { return total_eq_missing(a, b); });
        const auto nem = r([&] { return total_ne_missing(a, b); });
        const auto eqs = r([&] { return total_eq_scalar(a, v); });
        const auto nes = r([&] { return total_ne_scalar(a, v); });
        const auto lts = r([&] { return total_lt_scalar(a, v); });
        const auto les = r([&] { return total_le_scalar(a, v); });
        const auto gts = r([&] { return total_gt_scalar(a, v); });
        const auto ges = r([&] { return total_ge_scalar(a, v); });
        const auto eqms = r([&] { return total_eq_missing_scalar(a, v); });
        const auto nems = r([&] { return total_ne_missing_scalar(a, v); });
        // Checks the lengths before the loop indexes the vectors, because operator[] on a short
        // vector would read past its end.
        ASSERT_EQ(eq.size(), n);
        ASSERT_EQ(eqms.size(), n);
        for (size_t i = 0; i < n; ++i) {
          // The values are read without looking at validity, because the plain forms are expected
          // to answer for the stored value in null rows too. Only the missing forms use va and vb.
          const int c = ref_cmp(a.value(i), b.value(i));
          const int cs = ref_cmp(a.value(i), v);
          const bool va = a.get(i).has_value();
          const bool vb = b.get(i).has_value();
          ASSERT_EQ(eq[i], c == 0) << i;
          ASSERT_EQ(ne[i], c != 0) << i;
          ASSERT_EQ(lt[i], c < 0) << i;
          ASSERT_EQ(le[i], c <= 0) << i;
          ASSERT_EQ(gt[i], c > 0) << i;
          ASSERT_EQ(ge[i], c >= 0) << i;
          // Two valid rows compare by value. Otherwise the rows are equal only if both are null:
          // valid against null gives false, null against null gives true whatever values are
          // stored.
          ASSERT_EQ(eqm[i], (va && vb) ? c == 0 : va == vb) << i;
          ASSERT_EQ(nem[i], (va && vb) ? c != 0 : va != vb) << i;
          ASSERT_EQ(eqs[i], cs == 0) << i;
          ASSERT_EQ(nes[i], cs != 0) << i;
          ASSERT_EQ(lts[i], cs < 0) << i;
          ASSERT_EQ(les[i], cs <= 0) << i;
          ASSERT_EQ(gts[i], cs > 0) << i;
          ASSERT_EQ(ges[i], cs >= 0) << i;
          // The value v is never null, so a null row can never equal it and always differs from
          // it.
          ASSERT_EQ(eqms[i], va && cs == 0) << i;
          ASSERT_EQ(nems[i], !va || cs != 0) << i;
        }
      }
    }
  }
}

// Each two-array form must stop with the length message when given 2 rows and 3 rows.
TYPED_TEST(PrimitiveComparisonTest, UnequalLengthsPanicBeforeReading) {
  using T = TypeParam;
  const auto a = PrimitiveArray<T>::from_slice(std::vector<T>{T(1), T(2)});
  const auto b = PrimitiveArray<T>::from_slice(std::vector<T>{T(1), T(2), T(3)});
  const char* text = "assertion failed: self.len() == other.len()";
  EXPECT_PANIC(text, total_eq(a, b));
  EXPECT_PANIC(text, total_ne(a, b));
  EXPECT_PANIC(text, total_lt(a, b));
  EXPECT_PANIC(text, total_le(a, b));
  EXPECT_PANIC(text, total_gt(a, b));
  // The operands are swapped here, so the longer array is on the left once.
  EXPECT_PANIC(text, total_ge(b, a));
  EXPECT_PANIC(text, total_eq_missing(a, b));
  EXPECT_PANIC(text, total_ne_missing(a, b));
}

TEST(PrimitiveComparisonTest, FloatTotalOrder) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // The flags describe a against b. gt and ge have no flags of their own, as they are checked on
  // the swapped pair.
  struct Case {
    double a, b;
    bool eq, lt, le;
  } cases[] = {
      {nan, nan, true, false, true},   {-nan, nan, true, false, true}, {nan, 1.0, false, false, false},
      {1.0, nan, false, true, true},   {inf, nan, false, true, true},  {-0.0, 0.0, true, false, true},
      {0.0, -0.0, true, false, true},  {-inf, -1e30, false, true, true}, {inf, inf, true, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.a) + " vs " + std::to_string(c.b));
    EXPECT_EQ(native_total_eq(c.a, c.b), c.eq);
    EXPECT_EQ(native_total_ne(c.a, c.b), !c.eq);
    EXPECT_EQ(native_total_lt(c.a, c.b), c.lt);
    EXPECT_EQ(native_total_le(c.a, c.b), c.le);
    // b > a must give the same answer as a < b, and b >= a the same as a <= b. For (1.0, NaN) both
    // lines expect true, since NaN is the largest value.
    EXPECT_EQ(native_total_gt(c.b, c.a), c.lt);
    EXPECT_EQ(native_total_ge(c.b, c.a), c.le);
    // The cast to float keeps every case's order: NaN and the infinities carry over, and -1e30 is
    // still finite as a float.
    EXPECT_EQ(native_total_lt(static_cast<float>(c.a), static_cast<float>(c.b)), c.lt);
  }
  // A NaN value keeps every NaN row for eq, nothing for gt, every row for le.
  const auto a = PrimitiveArray<double>::from_slice(std::vector<double>{1.0, nan, -inf, 5.0});
  EXPECT_EQ(bits(total_eq_scalar(a, nan)), (std::vector<bool>{false, true, false, false}));
  EXPECT_EQ(bits(total_gt_scalar(a, nan)), (std::vector<bool>{false, false, false, false}));
  EXPECT_EQ(bits(total_le_scalar(a, nan)), (std::vector<bool>{true, true, true, true}));
  // Nothing is above NaN, so only the NaN row can be greater than or equal to it.
  EXPECT_EQ(bits(total_ge_scalar(a, nan)), (std::vector<bool>{false, true, false, false}));
  // The NaN row is kept along with 5.0, because NaN ranks above 4.0 in this order.
  EXPECT_EQ(bits(total_gt_scalar(a, 4.0)), (std::vector<bool>{false, true, false, true}));
}

// The operands are given as raw bits. In the IEEE half format, all five exponent bits set with a
// non-zero fraction is a NaN and with a zero fraction an infinity. So 0x7e00 and 0xfe01 are equal
// NaNs, 0x7c00 and 0x7c01 are infinity against NaN, and 0x8000 equals 0x0000 as the two zeros.
// 0x0001 and 0x8001 differ only in sign but are not zero, so they are unequal.
TEST(PrimitiveComparisonTest, HalfFloatEquality) {
  struct Case {
    uint16_t a, b;
    bool eq;
  } cases[] = {{0x7e00, 0xfe01, true},  {0x7c00, 0x7c00, true}, {0x7c00, 0x7c01, false}, {0x8000, 0x0000, true},
               {0x0001, 0x8001, false}, {0x0001, 0x0001, true}, {0x3c00, 0x3c01, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.a) + " vs " + std::to_string(c.b));
    EXPECT_EQ(native_total_eq(arrow::float16{c.a}, arrow::float16{c.b}), c.eq);
    EXPECT_EQ(native_total_ne(arrow::float16{c.a}, arrow::float16{c.b}), !c.eq);
  }
}

TEST(PrimitiveComparisonTest, NullAwareFormsIgnoreValuesUnderNulls) {
  // a = (1, 7, 3) with row 1 null, b = (1, 7, 4) with rows 1 and 2 null.
  const auto a = PrimitiveArray<int32_t>::from_slice(std::vector<int32_t>{1, 7, 3})
                     .with_validity(arrow::bitmap_from_bools(std::vector<bool>{true, false, true}));
  const auto b = PrimitiveArray<int32_t>::from_slice(std::vector<int32_t>{1, 7, 4})
                     .with_validity(arrow::bitmap_from_bools(std::vector<bool>{true, false, false}));
  // Row 1 is null on both sides, yet the plain form gives true because 7 equals 7 in storage. Row
  // 2 compares 3 with 4.
  EXPECT_EQ(bits(total_eq(a, b)), (std::vector<bool>{true, true, false}));
  // Row 1 is now true because both sides are null, and row 2 is false because 3 is valid on the
  // left and the right is null.
  EXPECT_EQ(bits(total_eq_missing(a, b)), (std::vector<bool>{true, true, false}));
  EXPECT_EQ(bits(total_ne_missing(a, b)), (std::vector<bool>{false, false, true}));
  const auto c = PrimitiveArray<int64_t>::from_slice(std::vector<int64_t>{5, 9})
                     .with_validity(arrow::bitmap_from_bools(std::vector<bool>{true, false}));
  // Row 1 stores 9 under a null. The plain form matches it, while the missing forms must report it
  // as different from 9.
  EXPECT_EQ(bits(total_eq_scalar(c, 9)), (std::vector<bool>{false, true}));
  EXPECT_EQ(bits(total_eq_missing_scalar(c, 9)), (std::vector<bool>{false, false}));
  EXPECT_EQ(bits(total_ne_missing_scalar(c, 9)), (std::vector<bool>{true, true}));
}

TEST(BooleanComparisonTest, TruthTablesAndValueForms) {
  // Together a and b hold all four pairs of bools, one per row, so each expected vector below is a
  // full truth table. For example, lt is true only in row 1, where false meets true.
  const auto a = bool_array(std::vector<bool>{false, false, true, true});
  const auto b = bool_array(std::vector<bool>{false, true, false, true});
  using V = std::vector<bool>;
  EXPECT_EQ(bits(total_eq(a, b)), (V{true, false, false, true}));
  EXPECT_EQ(bits(total_ne(a, b)), (V{false, true, true, false}));
  EXPECT_EQ(bits(total_lt(a, b)), (V{false, true, false, false}));
  EXPECT_EQ(bits(total_le(a, b)), (V{true, true, false, true}));
  EXPECT_EQ(bits(total_gt(a, b)), (V{false, false, true, false}));
  EXPECT_EQ(bits(total_ge(a, b)), (V{true, false, true, true}));
  // Against a value, the row on the left: false < true.
  struct Case {
    // Several answers are constant for a given value. No row is below false and every row is at
    // least false, while every row is at most true and none is above it.
    bool v;
    V eq, ne, lt, le, gt, ge;
  } cases[] = {
      {false, {true, true, false, false}, {false, false, true, true}, {false, false, false, false},
       {true, true, false, false}, {false, false, true, true}, {true, true, true, true}},
      {true, {false, false, true, true}, {true, true, false, false}, {true, true, false, false},
       {true, true, true, true}, {false, false, false, false}, {false, false, true, true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.v);
    EXPECT_EQ(bits(total_eq_scalar(a, c.v)), c.eq);
    EXPECT_EQ(bits(total_ne_scalar(a, c.v)), c.ne);
    EXPECT_EQ(bits(total_lt_scalar(a, c.v)), c.lt);
    EXPECT_EQ(bits(total_le_scalar(a, c.v)), c.le);
    EXPECT_EQ(bits(total_gt_scalar(a, c.v)), c.gt);
    EXPECT_EQ(bits(total_ge_scalar(a, c.v)), c.ge);
  }
  // Any bool is at most true, so the result is all ones, and its count of unset bits is expected
  // to be cached as 0 already. Nine rows leave a partly used last byte.
  EXPECT_EQ(total_le_scalar(BooleanArray::full(9, false), true).cached_unset_count(), 0);
  EXPECT_EQ(total_lt_scalar(BooleanArray::full(0, false), true).len(), 0u);
}

// Covers nulls on both sides, on one side and against a value, then sliced values at each bit
// offset, then unequal lengths.
TEST(BooleanComparisonTest, NullAwareAndSlices) {
  const Bitmap validity = arrow::bitmap_from_bools(std::vector<bool>{true, false});
  const auto a = bool_array(std::vector<bool>{true, true}).with_validity(validity);
  const auto b = bool_array(std::vector<bool>{true, false}).with_validity(validity);
  // In row 1 both sides are null while the stored bits are true and false. The rows must still
  // count as equal, so the stored bits may not decide the answer.
  EXPECT_EQ(bits(total_eq_missing(a, b)), (std::vector<bool>{true, true}));
  EXPECT_EQ(bits(total_ne_missing(a, b)), (std::vector<bool>{false, false}));
  // Row 1 stores true under a null, so a form that looked only at the bits would wrongly match it.
  EXPECT_EQ(bits(total_eq_missing_scalar(a, true)), (std::vector<bool>{true, false}));
  EXPECT_EQ(bits(total_ne_missing_scalar(a, true)), (std::vector<bool>{false, true}));
  // A validity on one side only: a null differs from any value.
  const auto null_one = bool_array(std::vector<bool>{true}).with_validity(arrow::bitmap_from_bools(std::vector<bool>{false}));
  const auto false_one = bool_array(std::vector<bool>{false});
  EXPECT_EQ(bits(total_eq_missing(null_one, false_one)), (std::vector<bool>{false}));
  EXPECT_EQ(bits(total_ne_missing(null_one, false_one)), (std::vector<bool>{true}));
  EXPECT_EQ(bits(total_eq_missing(false_one, null_one)), (std::vector<bool>{false}));
  EXPECT_EQ(bits(total_ne_missing(false_one, null_one)), (std::vector<bool>{true}));
  const auto tfn = bool_array(std::vector<bool>{true, false, true})
                       .with_validity(arrow::bitmap_from_bools(std::vector<bool>{true, true, false}));
  // The last row is null over a stored true and must not equal true. The middle row is a valid
  // false and differs by value.
  EXPECT_EQ(bits(total_eq_missing_scalar(tfn, true)), (std::vector<bool>{true, false, false}));
  EXPECT_EQ(bits(total_ne_missing_scalar(tfn, true)), (std::vector<bool>{false, true, true}));
  // A sliced array: the shared result keeps the values' offset; the others see only the slice.
  std::vector<bool> long_values(77);
  // Every third bit is set. The largest index used below is 7 + 5 + 59 = 71, so 77 values cover
  // every slice.
  for (size_t i = 0; i < long_values.size(); ++i) long_values[i] = i % 3 == 0;
  const auto whole = bool_array(long_values);
  for (size_t off = 0; off < 8; ++off) {
    const auto x = BooleanArray::new_unchecked(arrow::ArrowDataType::boolean(), whole.values().sliced(off, 60),
                                               std::nullopt);
    // Starting 5 bits later is a shift of 2 in a pattern of period 3, so x and y are never both
    // true in one row. At off 0, row 1 compares bit 1, false, with bit 6, true, and lt is true.
    const auto y = BooleanArray::new_unchecked(arrow::ArrowDataType::boolean(), whole.values().sliced(off + 5, 60),
                                               std::nullopt);
    const Bitmap same = total_eq_scalar(x, true);
    // Comparing with true gives back the values unchanged, so the result may reuse them and must
    // then report the same bit offset.
    EXPECT_EQ(same.offset(), x.values().offset());
    const auto lt = bits(total_lt(x, y));
    const auto ne = bits(total_ne_scalar(x, true));
    for (size_t i = 0; i < 60; ++i) {
      ASSERT_EQ(lt[i], !long_values[off + i] && long_values[off + 5 + i]);
      ASSERT_EQ(ne[i], !long_values[off + i]);
    }
  }
  const auto three = bool_array(std::vector<bool>{true, true, false});
  EXPECT_PANIC("left == right", total_eq(a, three));
  EXPECT_PANIC("left == right", total_gt(a, three));
}

// Byte strings with shared prefixes, lengths around the 12-byte inline limit.
std::vector<std::optional<std::string>> strings(size_t n, std::mt19937& rng, bool with_nulls) {
  // The zero-byte stem is built with an explicit length of 3, since the literal would otherwise
  // end at the zero. The 0xff byte sorts last only if bytes are compared as unsigned.
  const std::string stems[] = {"", "a", "ab", "abc", "abcd", "abcdefghijkl", "abcdefghijklm",
                               "abcdefghijklmnopqrst", std::string("ab\0", 3), "\xff"};
  std::vector<std::optional<std::string>> out(n);
  for (auto& s : out) {
    // A skipped entry stays empty, which means a null row.
    if (with_nulls && rng() % 4 == 0) continue;
    s = stems[rng() % std::size(stems)];
    // About one string in three gets an extra letter from a to c. This can turn a 12-byte stem
    // into a 13-byte one, or make "ab" into another stem, "abc".
    if (rng() % 3 == 0) s->push_back(static_cast<char>('a' + rng() % 3));
  }
  return out;
}

// Builds an array from optional rows with any of the builders used here. The requires checks
// choose the calls at compile time: push_value if the builder has it, otherwise try_push, whose
// result must be checked, and finish or freeze in the same way.
template <class Builder>
auto build(const std::vector<std::optional<std::string>>& rows) {
  Builder b;
  for (const auto& r : rows) {
    if (!r) {
      b.push_null();
    } else if constexpr (requires { b.push_value(std::string_view(*r)); }) {
      b.push_value(std::string_view(*r));
    } else {
      EXPECT_OK(b.try_push(std::string_view(*r)));
    }
  }
  if constexpr (requires { std::move(b).finish(); }) {
    return std::move(b).finish();
  } else {
    return b.freeze();
  }
}

// The size is passed along with the pointer, so a zero byte inside the string counts as data. The
// string must stay alive while the span is in use.
ByteSpan bytes_of(const std::string& s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

// Reduces the library's result to -1, 0 or 1. A proper prefix ranks below the longer string, so
// "ab" against "ab" plus a zero byte gives -1.
int ref_bytes_cmp(const std::string& x, const std::string& y) {
  // std::string compares char_traits<char>, which orders bytes as unsigned.
  const int c = x.compare(y);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// Takes the array by value and cuts that copy in place, so a freshly built array can be passed and
// returned in one expression.
template <class A>
A sliced(A a, size_t offset, size_t length) {
  a.slice(offset, length);
  return a;
}

TEST(BinaryComparisonTest, ViewsAndOffsetsAgreeWithByteOrder) {
  std::mt19937 rng(5);
  for (size_t n : {0, 1, 9, 64, 100, 200}) {
    for (bool with_nulls : {false, true}) {
      SCOPED_TRACE("seed 5, n " + std::to_string(n) + (with_nulls ? ", nulls" : ""));
      // The two sides get 3 and 5 extra leading rows, which the slices remove. Row i of the arrays
      // is then ra[i + 3] and rb[i + 5], and the loop below must use the same shifts.
      const auto ra = strings(n + 3, rng, with_nulls);
      const auto rb = strings(n + 5, rng, with_nulls);
      const auto a = sliced(build<arrow::BinaryViewBuilder>(ra), 3, n);
      const auto b = sliced(build<arrow::BinaryViewBuilder>(rb), 5, n);
      const auto oa = sliced(build<arrow::BinaryArrayBuilder<int32_t, arrow::BytesKind>>(ra), 3, n);
      const auto ob = sliced(build<arrow::BinaryArrayBuilder<int32_t, arrow::BytesKind>>(rb), 5, n);
      const auto la = sliced(build<arrow::LargeUtf8Builder>(ra), 3, n);
      const auto lb = sliced(build<arrow::LargeUtf8Builder>(rb), 5, n);
      const auto ua = sliced(build<arrow::Utf8ViewBuilder>(ra), 3, n);
      const auto ub = sliced(build<arrow::Utf8ViewBuilder>(rb), 5, n);
      // A null pick is replaced by a 13-byte string. ra has at least three entries even when n is
      // 0, so the index is valid.
      const std::string value = ra[rng() % ra.size()].value_or("abcdefghijklm");
      const auto eq = bits(total_eq(a, b));
      const auto lt = bits(total_lt(a, b));
      const auto le = bits(total_le(a, b));
      const auto gt = bits(total_gt(a, b));
      const auto eqm = bits(total_eq_missing(a, b));
      const auto nem = bits(total_ne_missing(a, b));
      const auto oeq = bits(total_eq(oa, ob));
      const auto onem = bits(total_ne_missing(oa, ob));
      const auto leq = bits(total_eq_missing(la, lb));
      const auto ueq = bits(total_eq(ua, ub));
      const auto ule = bits(total_le(ua, ub));
      const auto eqs = bits(total_eq_scalar(a, bytes_of(value)));
      const auto nes = bits(total_ne_scalar(a, bytes_of(value)));
      const auto lts = bits(total_lt_scalar(a, bytes_of(value)));
      const auto les = bits(total_le_scalar(a, bytes_of(value)));
      const auto gts = bits(total_gt_scalar(a, bytes_of(value)));
      const auto ges = bits(total_ge_scalar(a, bytes_of(value)));
      const auto eqms = bits(total_eq_missing_scalar(a, bytes_of(value)));
      const auto nems = bits(total_ne_missing_scalar(ua, bytes_of(value)));
      for (size_t i = 0; i < n; ++i) {
        const auto& x = ra[i + 3];
        const auto& y = rb[i + 5];
        // Null rows hold empty values in these builders.
        const int c = ref_bytes_cmp(x.value_or(""), y.value_or(""));
        const int cs = ref_bytes_cmp(x.value_or(""), value);
        const bool both = x && y;
        ASSERT_EQ(eq[i], c == 0) << i;
        ASSERT_EQ(oeq[i], c == 0) << i;
        ASSERT_EQ(ueq[i], c == 0) << i;
        ASSERT_EQ(lt[i], c < 0) << i;
        ASSERT_EQ(le[i], c <= 0) << i;
        ASSERT_EQ(ule[i], c <= 0) << i;
        ASSERT_EQ(gt[i], c > 0) << i;
        ASSERT_EQ(eqm[i], both ? c == 0 : x.has_value() == y.has_value()) << i;
        // eqm[i] was checked against the reference just above, so the other layouts and the
        // inverse form can be compared with it directly.
        ASSERT_EQ(leq[i], eqm[i]) << i;
        ASSERT_EQ(nem[i], !eqm[i]) << i;
        ASSERT_EQ(onem[i], !eqm[i]) << i;
        ASSERT_EQ(eqs[i], cs == 0) << i;
        ASSERT_EQ(nes[i], cs != 0) << i;
        ASSERT_EQ(lts[i], cs < 0) << i;
        ASSERT_EQ(les[i], cs <= 0) << i;
        ASSERT_EQ(gts[i], cs > 0) << i;
        ASSERT_EQ(ges[i], cs >= 0) << i;
        ASSERT_EQ(eqms[i], x && cs == 0) << i;
        ASSERT_EQ(nems[i], !x || cs != 0) << i;
      }
    }
  }
}

TEST(BinaryComparisonTest, InlineLimitAndLengths) {
  using Rows = std::vector<std::optional<std::string>>;
  const std::string twelve = "abcdefghijkl";
  const std::string thirteen = "abcdefghijklm";
  const auto a = build<arrow::BinaryViewBuilder>(Rows{"ab", twelve, thirteen, thirteen, "", twelve});
  // Each row isolates one difference. Row 0 differs in length by a single zero byte, row 1 in the
  // twelfth byte, and row 2 in the thirteenth. In both of the latter X sorts below the lowercase
  // letter, so lt is false. In row 5 the left side is a 12-byte prefix of the right, so lt is
  // true.
  const auto b = build<arrow::BinaryViewBuilder>(
      Rows{std::string("ab\0", 3), "abcdefghijkX", "abcdefghijklX", thirteen, "", thirteen});
  EXPECT_EQ(bits(total_eq(a, b)), (std::vector<bool>{false, false, false, true, true, false}));
  EXPECT_EQ(bits(total_lt(a, b)), (std::vector<bool>{true, false, false, false, false, true}));
  EXPECT_EQ(bits(total_eq_scalar(a, bytes_of(twelve))), (std::vector<bool>{false, true, false, false, false, true}));
  EXPECT_EQ(bits(total_eq_scalar(a, bytes_of(thirteen))), (std::vector<bool>{false, false, true, true, false, false}));
  const auto c = build<arrow::BinaryViewBuilder>(Rows{"a"});
  const char* text = "assertion failed: self.len() == other.len()";
  EXPECT_PANIC(text, total_eq(a, c));
  EXPECT_PANIC(text, total_lt(a, c));
  const auto oa = build<arrow::BinaryArrayBuilder<int32_t, arrow::BytesKind>>(Rows{"a", ""});
  const auto ob = build<arrow::BinaryArrayBuilder<int32_t, arrow::BytesKind>>(Rows{"a", "", "x"});
  EXPECT_PANIC(text, total_eq(oa, ob));
  EXPECT_PANIC(text, total_ne_missing(oa, ob));
}

TEST(BinaryComparisonTest, FixedSizeAndNullArrays) {
  // The width cuts the byte list into rows, so six bytes with width 2 make three rows. The
  // validity must have one bit per row, not per byte.
  auto fixed = [](size_t width, std::vector<uint8_t> bytes, std::optional<Bitmap> validity) {
    auto r = arrow::FixedSizeBinaryArray::try_new(arrow::ArrowDataType::fixed_size_binary(width),
                                                  arrow::Buffer<uint8_t>::from_slice(bytes), std::move(validity));
    return std::move(r).value();
  };
  const auto a = fixed(2, {1, 2, 3, 4, 5, 6}, arrow::bitmap_from_bools(std::vector<bool>{true, false, false}));
  const auto b = fixed(2, {1, 2, 3, 5, 5, 7}, arrow::bitmap_from_bools(std::vector<bool>{true, true, false}));
  EXPECT_EQ(bits(total_eq(a, b)), (std::vector<bool>{true, false, false}));
  // Row 1 is null against a valid value and so differs. Row 2 is null on both sides and is equal,
  // although the stored bytes 5, 6 and 5, 7 are not.
  EXPECT_EQ(bits(total_eq_missing(a, b)), (std::vector<bool>{true, false, true}));
  EXPECT_EQ(bits(total_ne_missing(a, b)), (std::vector<bool>{false, true, false}));
  // 15 bytes of width 3 and 20 bytes of width 4 both make five rows, so the length check passes
  // and only the widths differ. The plain forms then call every row unequal, while the missing
  // forms see null against null and call every row equal.
  const auto w3 = fixed(3, std::vector<uint8_t>(15, 0), arrow::bitmap_from_bools(std::vector<bool>(5, false)));
  const auto w4 = fixed(4, std::vector<uint8_t>(20, 0), arrow::bitmap_from_bools(std::vector<bool>(5, false)));
  EXPECT_EQ(bits(total_eq(w3, w4)), std::vector<bool>(5, false));
  EXPECT_EQ(bits(total_ne(w3, w4)), std::vector<bool>(5, true));
  EXPECT_EQ(bits(total_eq_missing(w3, w4)), std::vector<bool>(5, true));
  EXPECT_PANIC("assertion failed: self.len() == other.len()", total_eq(a, w4));

  const auto n3 = arrow::NullArray::of_len(3);
  // Every row of a null array is null, so the missing forms find all rows equal.
  EXPECT_EQ(bits(total_eq_missing(n3, n3)), std::vector<bool>(3, true));
  EXPECT_EQ(bits(total_ne_missing(n3, n3)), std::vector<bool>(3, false));
  EXPECT_PANIC("assertion failed: self.len() == other.len()", total_eq(n3, arrow::NullArray::of_len(4)));
}

}  // namespace
}  // namespace vexil::compute
