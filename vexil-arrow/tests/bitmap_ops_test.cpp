/// Bitmap combination kernels against a bit-by-bit reference, including short-cuts and counting folds.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "vexil-arrow/bitmap/from_iter.h"
#include "vexil-arrow/bitmap/ops.h"
#include "vexil-testing/testing.h"

namespace vexil::arrow {
namespace {

std::vector<bool> bits_of(const Bitmap& b) {
  std::vector<bool> out;
  for (uint64_t i = 0; i < b.len(); ++i) out.push_back(b.get_bit(i));
  return out;
}

// A Bitmap holding `bits` starting at bit `offset` of its storage, with random bits around it.
Bitmap at_offset(const std::vector<bool>& bits, uint64_t offset, std::mt19937& rng) {
  // Up to 69 extra bits follow the range. The noise on both sides can show up as a wrong result if
  // a kernel reads outside its operand.
  std::vector<bool> padded(offset + bits.size() + rng() % 70);
  for (size_t i = 0; i < padded.size(); ++i) padded[i] = rng() & 1;
  std::copy(bits.begin(), bits.end(), padded.begin() + static_cast<ptrdiff_t>(offset));
  return bitmap_from_bools(padded).sliced(offset, bits.size());
}

TEST(BitmapOps, KernelsMatchReferenceAcrossOffsets) {
  std::mt19937 rng(99);
  for (uint64_t len : {0u, 1u, 5u, 63u, 64u, 65u, 127u, 200u, 300u}) {
    // Offset 3 starts inside a byte, 8 on a byte boundary and 70 past the first word; combined
    // with ob, the operands often need different shifts.
    for (uint64_t oa : {0u, 3u, 8u, 70u}) {
      for (uint64_t ob : {0u, 5u, 64u}) {
        SCOPED_TRACE(::testing::Message() << "len " << len << " offsets " << oa << " " << ob);
        std::vector<bool> x(len), y(len), z(len);
        for (uint64_t i = 0; i < len; ++i) x[i] = rng() & 1, y[i] = rng() % 3 != 0, z[i] = rng() & 1;
        Bitmap a = at_offset(x, oa, rng), b = at_offset(y, ob, rng), c = at_offset(z, 1, rng);
        // op gets the bits of x, y and z at one position; two-operand kernels ignore the third. A
        // failed ASSERT leaves this lambda, not the test.
        auto check = [&](const Bitmap& got, auto op) {
          ASSERT_EQ(got.len(), len);
          for (uint64_t i = 0; i < len; ++i) ASSERT_EQ(got.get_bit(i), op(x[i], y[i], z[i])) << "bit " << i;
        };
        check(bitmap_and(a, b), [](bool p, bool q, bool) { return p && q; });
        check(bitmap_or(a, b), [](bool p, bool q, bool) { return p || q; });
        check(bitmap_xor(a, b), [](bool p, bool q, bool) { return p != q; });
        check(bitmap_and_not(a, b), [](bool p, bool q, bool) { return p && !q; });
        check(bitmap_or_not(a, b), [](bool p, bool q, bool) { return p || !q; });
        check(bitmap_xnor(a, b), [](bool p, bool q, bool) { return p == q; });
        check(bitmap_not(a), [](bool p, bool, bool) { return !p; });
        check(bitmap_and3(a, b, c), [](bool p, bool q, bool r) { return p && q && r; });
        check(bitmap_select(a, b, c), [](bool p, bool q, bool r) { return p ? q : r; });
        // e is the plain comparison bit, l and r the validity bits. Two nulls count as equal
        // whatever e says, and one null makes the pair unequal: (0, 0, 0) gives 1, (1, 0, 1) gives
        // 0.
        check(bitmap_eq_missing_combine(a, b, c), [](bool e, bool l, bool r) { return (e && l && r) || (!l && !r); });
        // The inverse rule for nulls: (1, 0, 0) gives 0 and (0, 1, 0) gives 1.
        check(bitmap_ne_missing_combine(a, b, c), [](bool d, bool l, bool r) { return (d && l && r) || (l != r); });
        uint64_t both = 0, changes = 0;
        for (uint64_t i = 0; i < len; ++i) both += x[i] && y[i];
        // Written as i + 1 < len because len - 1 would wrap round for an unsigned length of 0.
        for (uint64_t i = 0; i + 1 < len; ++i) changes += x[i] != x[i + 1];
        ASSERT_EQ(bitmap_count_both_set(a, b), both);
        ASSERT_EQ(bitmap_count_changes(a), changes);
      }
    }
  }
}

TEST(BitmapOps, ShortCutsAndResultLayout) {
  std::mt19937 rng(5);
  Bitmap zero = bitmap_new_zeroed(100);
  Bitmap any = at_offset(std::vector<bool>(100, true), 3, rng);
  // One operand is known to be all unset, so the result can use the shared zero storage with its
  // count of 100 known, without counting bits in the other operand.
  Bitmap r = bitmap_and(zero, any);
  EXPECT_EQ(r.cached_unset_count(), 100);
  EXPECT_EQ(any.cached_unset_count(), Bitmap::kUnknown);  // not asked
  EXPECT_EQ(r.storage().get(), shared_zero_bytes().get());

  Bitmap set5 = bitmap_new_all_set(5);
  Bitmap o = bitmap_or(set5, bitmap_new_zeroed(5));
  // The result carries no count yet; unset_bits() has to work it out.
  EXPECT_EQ(o.cached_unset_count(), Bitmap::kUnknown);
  EXPECT_EQ(o.unset_bits(), 0u);

  EXPECT_EQ(bitmap_xor(bitmap_new_all_set(9), bitmap_new_all_set(9)).unset_bits(), 9u);
  EXPECT_EQ(bitmap_xor(bitmap_new_all_set(9), bitmap_new_zeroed(9)).unset_bits(), 0u);
  EXPECT_EQ(bitmap_xor(bitmap_new_zeroed(9), bitmap_new_zeroed(9)).unset_bits(), 9u);

  // Zeroed operands do not get past the length check by way of a short cut.
  EXPECT_PANIC("assertion `left == right` failed", bitmap_and(bitmap_new_zeroed(10), bitmap_new_zeroed(11)));
  EXPECT_PANIC("left: 10", bitmap_or(bitmap_new_all_set(10), bitmap_new_all_set(11)));

  Bitmap a64 = bitmap_from_bools(std::vector<bool>(64, true));
  Bitmap b64 = bitmap_from_bools(std::vector<bool>(64, false));
  // 64 bits fill one 8-byte word, yet the result has two; the empty result below has one. Both
  // match len / 64 + 1 words.
  EXPECT_EQ(bitmap_and_not(a64, b64).storage()->byte_len(), 16u);
  Bitmap e = bitmap_and_not(bitmap_new_empty(), bitmap_new_empty());
  EXPECT_EQ(e.storage()->byte_len(), 8u);
  EXPECT_EQ(e.cached_unset_count(), 0);

  // Counting folds never count storage bits past the length.
  EXPECT_EQ(bitmap_count_both_set(bitmap_new_all_set(3), bitmap_new_all_set(3)), 3u);
  // Slicing to two bits leaves the third set bit in storage, where it must not be counted.
  EXPECT_EQ(bitmap_count_both_set(bitmap_new_all_set(3).sliced(0, 2), bitmap_new_all_set(3).sliced(0, 2)), 2u);
  EXPECT_EQ(bitmap_count_changes(bitmap_from_bools(std::vector<bool>{1, 0, 1})), 2u);
  EXPECT_EQ(bitmap_count_changes(bitmap_new_all_set(1)), 0u);
}

TEST(BitmapOps, OptionalValidityCombinations) {
  // The two bitmaps cover the pairs 11, 10, 01 and 00 in order.
  std::optional<Bitmap> a = bitmap_from_bools(std::vector<bool>{1, 1, 0, 0});
  std::optional<Bitmap> b = bitmap_from_bools(std::vector<bool>{1, 0, 1, 0});
  std::optional<Bitmap> none;
  EXPECT_EQ(bits_of(*validity_and(a, b)), (std::vector<bool>{1, 0, 0, 0}));
  // A missing validity means no nulls, so the other operand passes through with its storage
  // shared.
  EXPECT_EQ(validity_and(a, none)->storage().get(), a->storage().get());
  EXPECT_FALSE(validity_and(none, none).has_value());
  EXPECT_EQ(bits_of(*validity_and3(none, a, b)), (std::vector<bool>{1, 0, 0, 0}));
  EXPECT_EQ(bits_of(*validity_and_not(a, b)), (std::vector<bool>{0, 1, 0, 0}));
  // The absent side counts as all ones, which leaves the inverse of b.
  EXPECT_EQ(bits_of(*validity_and_not(none, b)), (std::vector<bool>{0, 1, 0, 1}));
  std::vector<std::optional<Bitmap>> many{none, a, none, b};
  EXPECT_EQ(bits_of(*validity_and_many(many)), (std::vector<bool>{1, 0, 0, 0}));
}

}  // namespace
}  // namespace vexil::arrow
