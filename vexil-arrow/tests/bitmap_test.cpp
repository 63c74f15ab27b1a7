/// Bitmap construction, cached unset counts under narrowing and splitting, realignment and thawing.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "vexil-arrow/bitmap/bitmap.h"
#include "vexil-arrow/bitmap/from_iter.h"
#include "vexil-arrow/bitmap/iterator.h"
#include "vexil-arrow/bitmap/mutable.h"
#include "vexil-arrow/bitmap/zip_validity.h"
#include "vexil-testing/testing.h"

namespace vexil::arrow {
namespace {

// Reads through get_bit, so a slice yields its own bits counted from its own start, whatever its
// storage offset.
std::vector<bool> bits_of(const Bitmap& b) {
  std::vector<bool> out;
  for (uint64_t i = 0; i < b.len(); ++i) out.push_back(b.get_bit(i));
  return out;
}

// The seed fixes the pattern, so a failing case can be run again with the same bits.
Bitmap random_bitmap(uint64_t n, uint32_t seed, double p_set = 0.5) {
  std::mt19937 rng(seed);
  std::bernoulli_distribution d(p_set);
  std::vector<bool> v(n);
  for (uint64_t i = 0; i < n; ++i) v[i] = d(rng);
  return bitmap_from_bools(v);
}

TEST(Bitmap, FromBytesChecksLength) {
  ASSERT_OK_AND_ASSIGN(Bitmap empty, bitmap_from_bytes(Vec<uint8_t>(), 0));
  EXPECT_EQ(empty.cached_unset_count(), 0);
  ASSERT_OK_AND_ASSIGN(Bitmap b, bitmap_from_bytes(Vec<uint8_t>{0xFF, 0x0F}, 16));
  // A non-empty bitmap made from bytes starts without a count. The first unset_bits call computes
  // it, here the four clear high bits of 0x0F, and stores it for the next check.
  EXPECT_EQ(b.cached_unset_count(), Bitmap::kUnknown);
  EXPECT_EQ(b.unset_bits(), 4u);
  EXPECT_EQ(b.cached_unset_count(), 4);
  EXPECT_ENGINE_ERROR(InvalidOperation,
                      "The offset + length of the bitmap (17) must be `<=` to the number of bytes times 8 (16)",
                      bitmap_from_bytes(Vec<uint8_t>{1, 2}, 17));
}

TEST(Bitmap, ZeroedAllSetAndSharedZeroBlock) {
  Bitmap z0 = bitmap_new_zeroed(0);
  // 8388608 bits are 1048576 bytes, the longest length here served from the shared zero block. One
  // bit more needs 1048577 bytes, and that bitmap gets storage of its own.
  Bitmap z = bitmap_new_zeroed(8388608);
  EXPECT_EQ(z.storage().get(), shared_zero_bytes().get());
  EXPECT_EQ(z0.storage().get(), shared_zero_bytes().get());
  EXPECT_EQ(z.cached_unset_count(), 8388608);
  EXPECT_EQ(shared_zero_bytes()->kind(), StorageKind::Static);
  EXPECT_FALSE(z.is_unique());
  Bitmap big = bitmap_new_zeroed(8388609);
  EXPECT_NE(big.storage().get(), shared_zero_bytes().get());
  EXPECT_EQ(big.storage()->byte_len(), 1048577u);
  EXPECT_EQ(big.unset_bits(), 8388609u);

  Bitmap s = bitmap_new_all_set(3);
  // Three bits round up to one byte, and the whole byte is filled, including the five bits beyond
  // the length.
  EXPECT_EQ(s.storage()->byte_len(), 1u);
  EXPECT_EQ(s.storage()->data()[0], 0xFF);
  // The count is left unknown even though the fill implies zero; unset_bits settles it on demand.
  EXPECT_EQ(s.cached_unset_count(), Bitmap::kUnknown);
  EXPECT_EQ(s.unset_bits(), 0u);
  EXPECT_PANIC("assertion failed: i < self.len()", s.get_bit(3));
}

TEST(Bitmap, SliceCacheRule) {
  // 100 bits, 10 unset at known positions 0, 10, ..., 90.
  std::vector<bool> v(100, true);
  for (int i = 0; i < 100; i += 10) v[i] = false;
  Bitmap base = bitmap_from_bools(v);
  // Slicing can only adjust a count that is already known, so this call also fills the cache that
  // the copies below start from.
  ASSERT_EQ(base.unset_bits(), 10u);

  Bitmap a = base;
  a.slice(0, 60);  // 60 + 32 < 100: forgotten
  EXPECT_EQ(a.cached_unset_count(), Bitmap::kUnknown);
  EXPECT_EQ(a.unset_bits(), 6u);
  Bitmap b = base;
  b.slice(0, 70);  // 70 + 32 >= 100: the cut tail is counted
  // The 30 bits cut off hold unset bits at 70, 80 and 90, so the cache becomes 10 - 3 = 7 without
  // a scan of the part that is kept.
  EXPECT_EQ(b.cached_unset_count(), 7);
  Bitmap c = base;
  // Keeps bits 5 to 94. Of the ten unset bits just the one at 0 is cut, which leaves 9.
  c.slice(5, 90);
  EXPECT_EQ(c.cached_unset_count(), 9);
  EXPECT_EQ(c.unset_bits(), static_cast<uint64_t>(std::count(v.begin() + 5, v.begin() + 95, false)));

  Bitmap full = base;
  full.slice(0, 100);
  EXPECT_EQ(full.cached_unset_count(), 10);
  Bitmap none = bitmap_new_zeroed(100);
  // When all bits are unset the new count is simply the new length, so it stays known even though
  // 7 + 32 is far below 100.
  none.slice(3, 7);
  EXPECT_EQ(none.cached_unset_count(), 7);
  Bitmap all = bitmap_new_all_set(100);
  // The count was unknown before the cut, and slicing does not compute one.
  all.slice(0, 1);
  EXPECT_EQ(all.cached_unset_count(), Bitmap::kUnknown);
  Bitmap counted_all = bitmap_new_all_set(100);
  (void)counted_all.unset_bits();
  // A known count of zero survives any cut, so 0 remains although 20 + 32 is below 100.
  counted_all.slice(10, 20);
  EXPECT_EQ(counted_all.cached_unset_count(), 0);
  // 50 + 51 is 101, one past the length of 100.
  EXPECT_PANIC("assertion failed: offset + length <= self.length", base.sliced(50, 51));
}

TEST(Bitmap, SplitCountsTable) {
  struct Case {
    // At length 1000 a short part of 250 bits is still counted and one of 251 is not. At length 60
    // a part of 30 is counted although it is half of the bitmap, while 50 out of 100 is not.
    uint64_t len, unset, at;
    bool head_known, tail_known;
  };
  // Known-count splits count only a short part; long parts far from both ends stay unknown.
  const Case cases[] = {{60, 7, 30, true, true},     {100, 7, 50, false, false}, {1000, 10, 500, false, false},
                        {1000, 10, 900, true, true}, {1000, 10, 250, true, true}, {1000, 10, 251, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "len " << c.len << " at " << c.at);
    std::vector<bool> v(c.len, true);
    std::mt19937 rng(c.len + c.at);
    // k advances only when a set bit is cleared, so a position drawn twice is drawn again and
    // exactly c.unset bits end up unset. This needs c.unset to be no larger than c.len.
    for (uint64_t k = 0; k < c.unset;) {
      size_t i = rng() % c.len;
      if (v[i]) v[i] = false, ++k;
    }
    Bitmap b = bitmap_from_bools(v);
    // Fills the cache before the split, since bitmap_from_bools leaves the count unknown and the
    // split would then have no total to subtract from.
    ASSERT_EQ(b.unset_bits(), c.unset);
    auto [h, t] = bitmap_split_in_two(b, c.at);
    // The cache state has to be checked before unset_bits is called on either part, because that
    // call would fill it.
    EXPECT_EQ(h.has_known_unset_count(), c.head_known);
    EXPECT_EQ(t.has_known_unset_count(), c.tail_known);
    uint64_t hu = static_cast<uint64_t>(std::count(v.begin(), v.begin() + c.at, false));
    EXPECT_EQ(h.unset_bits(), hu);
    EXPECT_EQ(t.unset_bits(), c.unset - hu);
    EXPECT_EQ(h.len() + t.len(), c.len);
    // The tail is a view at bit c.at of the same storage, not a copy moved to offset 0.
    EXPECT_EQ(t.offset(), c.at);
  }

  Bitmap b = random_bitmap(80, 3);
  auto [h0, t0] = bitmap_split_in_two(b, 0);
  EXPECT_EQ(h0.len(), 0u);
  EXPECT_EQ(h0.cached_unset_count(), 0);
  EXPECT_EQ(t0.cached_unset_count(), Bitmap::kUnknown);  // the source's cache as it stands
  // The two holders are b and t0; the empty head keeps no reference to this storage.
  EXPECT_EQ(b.storage()->ref_count(), 2u);
  auto [h1, t1] = bitmap_split_in_two(b, 80);
  EXPECT_EQ(h1.len(), 80u);
  EXPECT_EQ(t1.len(), 0u);
  EXPECT_EQ(b.cached_unset_count(), Bitmap::kUnknown);  // the source is only read

  Bitmap z = bitmap_new_zeroed(50);
  // The source is entirely unset, so both counts follow from the lengths alone.
  auto [zh, zt] = bitmap_split_in_two(z, 20);
  EXPECT_EQ(zh.cached_unset_count(), 20);
  EXPECT_EQ(zt.cached_unset_count(), 30);
}

TEST(Bitmap, OptionalSplitDropsNullFreeParts) {
  std::vector<bool> v(40, true);
  v[35] = false;
  std::optional<Bitmap> b = bitmap_from_bools(v);
  auto [h, t] = optional_bitmap_split_in_two(b, 20);
  // The single unset bit is at 35, so the head, bits 0 to 19, has no nulls and is dropped, while
  // the tail keeps its bitmap with a count of 1.
  EXPECT_FALSE(h.has_value());
  ASSERT_TRUE(t.has_value());
  EXPECT_EQ(t->cached_unset_count(), 1);
  auto [a, c] = optional_bitmap_split_in_two(bitmap_new_all_set(10), 4);
  EXPECT_FALSE(a.has_value());
  EXPECT_FALSE(c.has_value());
  auto [n1, n2] = optional_bitmap_split_in_two(std::nullopt, 0);
  EXPECT_FALSE(n1 || n2);
}

TEST(Bitmap, RealignedSliceAndFirstIndices) {
  Bitmap src = random_bitmap(30, 11);
  // Leaves five bits that start at bit 13, inside the second byte.
  src.slice(13, 5);
  Bitmap r = bitmap_realigned_slice(src, 3);
  EXPECT_EQ(r.offset(), 3u);
  EXPECT_EQ(r.len(), 5u);
  // Three padding bits and five data bits fill exactly one byte.
  EXPECT_EQ(r.storage()->byte_len(), 1u);
  EXPECT_EQ(bits_of(r), bits_of(src));

  std::vector<bool> v(130, false);
  // The only set bit lies in the third 64-bit word, so the search has to pass two words of zeros
  // and add their 128 positions.
  v[129] = true;
  EXPECT_EQ(bitmap_first_set_index(bitmap_from_bools(v)), 129u);
  // With no unset bit to find, the result is the length.
  EXPECT_EQ(bitmap_first_unset_index(bitmap_new_all_set(70)), 70u);
  // The second argument is the end of the set range and also the length: nine bits, of which the
  // first three are unset.
  Bitmap range = bitmap_from_range(3, 9);
  EXPECT_EQ(bits_of(range), (std::vector<bool>{0, 0, 0, 1, 1, 1, 1, 1, 1}));
}

TEST(Bitmap, IntoEditableOnlyForSoleHolderAtOffsetZero) {
  Bitmap b = random_bitmap(20, 5);
  std::vector<bool> want = bits_of(b);
  // Remembered so that the data address can later prove that thawing reused the same allocation.
  const uint8_t* data = b.storage()->data();
  Bitmap other = b;
  auto shared = bitmap_into_editable(std::move(b));
  ASSERT_TRUE(std::holds_alternative<Bitmap>(shared));  // two holders: handed back unchanged
  Bitmap back = std::get<Bitmap>(std::move(shared));
  // Assigning another bitmap drops the second reference, so the storage has one holder again and
  // can be thawed.
  other = bitmap_new_empty();
  auto sole = bitmap_into_editable(std::move(back));
  ASSERT_TRUE(std::holds_alternative<EditableBitmap>(sole));
  EditableBitmap e = std::get<EditableBitmap>(std::move(sole));
  EXPECT_EQ(e.bytes().data(), data);  // no copy
  e.push(true);
  Bitmap frozen = std::move(e).freeze();
  want.push_back(true);
  EXPECT_EQ(bits_of(frozen), want);

  Bitmap sliced = random_bitmap(20, 6).sliced(1, 10);
  EXPECT_TRUE(std::holds_alternative<Bitmap>(bitmap_into_editable(sliced)));
  // Zeroed bitmaps of this size sit on the shared zero block, which does not count as uniquely
  // held, so the bitmap comes back as it was.
  EXPECT_TRUE(std::holds_alternative<Bitmap>(bitmap_into_editable(bitmap_new_zeroed(10))));
}

TEST(Bitmap, SetBitIndexIterTable) {
  struct Case {
    uint64_t len;
    std::vector<uint64_t> set;
    uint64_t offset;
  };
  const Case cases[] = {{0, {}, 0}, {65, {0, 31, 32, 63, 64}, 0}, {100, {}, 0}, {40, {}, 5}, {200, {1, 2, 3, 199}, 7}};
  for (const Case& c : cases) {
    // The row of length 40 starts with all bits set, so its empty set list stands for a full mask
    // rather than an empty one.
    std::vector<bool> v(c.len + c.offset, c.len == 40);
    for (uint64_t i : c.set) v[i + c.offset] = true;
    Bitmap b = bitmap_from_bools(v).sliced(c.offset, c.len);
    std::vector<uint64_t> want;
    // The expected list is read back from the bitmap itself, which covers the full mask as well as
    // the listed positions.
    for (uint64_t i = 0; i < c.len; ++i) if (b.get_bit(i)) want.push_back(i);
    SetBitIndexIter it(c.len, std::optional<Bitmap>(b));
    EXPECT_EQ(it.remaining(), want.size());
    std::vector<uint64_t> got;
    while (auto i = it.next()) got.push_back(*i);
    EXPECT_EQ(got, want);
    got.clear();
    for_each_set_index(c.len, std::optional<Bitmap>(b), [&](size_t i) { got.push_back(i); });
    EXPECT_EQ(got, want);
  }
  // Without a bitmap all rows count as set, so the iterator yields 0 up to the length.
  SetBitIndexIter all(5, std::nullopt);
  std::vector<size_t> got;
  while (auto i = all.next()) got.push_back(*i);
  EXPECT_EQ(got, (std::vector<size_t>{0, 1, 2, 3, 4}));
  // The length passed must match the bitmap: 4 against 5 stops construction.
  EXPECT_PANIC("assertion failed: len == bitmap.len()", SetBitIndexIter(4, std::optional<Bitmap>(bitmap_new_zeroed(5))));
}

TEST(Bitmap, ZipValidity) {
  const int32_t values[] = {5, 9, -3, 7};
  std::optional<Bitmap> validity = bitmap_from_bools(std::vector<bool>{true, false, true, true});
  auto z = zip_validity_new(SliceIter<int32_t>(values), validity);
  EXPECT_TRUE(z.has_validity());
  std::vector<std::optional<int32_t>> got;
  while (auto item = z.next()) got.push_back(*item);
  EXPECT_EQ(got, (std::vector<std::optional<int32_t>>{5, std::nullopt, -3, 7}));

  // A bitmap without unset bits is treated as no validity at all, so the plain form is chosen.
  std::optional<Bitmap> all_valid = bitmap_new_all_set(4);
  auto plain = zip_validity_new(SliceIter<int32_t>(values), all_valid);
  EXPECT_FALSE(plain.has_validity());
  // The count was unknown when the bitmap was made; choosing the form settled it on the caller's
  // own object.
  EXPECT_EQ(all_valid->cached_unset_count(), 0);
  EXPECT_PANIC("Could not 'unwrap_optional'. 'ZipValidity' iterator has no nulls.", std::move(plain).unwrap_optional());
  auto nulls = zip_validity_new(SliceIter<int32_t>(values), validity);
  EXPECT_PANIC("Could not 'unwrap_required'. 'ZipValidity' iterator has nulls.", std::move(nulls).unwrap_required());
  std::optional<Bitmap> short_validity = bitmap_new_zeroed(3);
  EXPECT_PANIC("assertion `left == right` failed", zip_validity_new(SliceIter<int32_t>(values), short_validity));
}

TEST(BufferStorage, CountsAndZeroBlock) {
  StorageRef s = storage_from_vec(Vec<uint8_t>{1, 2, 3});
  EXPECT_TRUE(s->is_unique());
  {
    StorageRef t = s;
    EXPECT_EQ(s->ref_count(), 2u);
    EXPECT_FALSE(s->is_unique());
  }
  EXPECT_TRUE(s->is_unique());
  const StorageRef& z = shared_zero_bytes();
  EXPECT_EQ(z->byte_len(), kSharedZeroBytes);
  // The static block reports a fixed count of 2, so a check for a sole holder fails however many
  // references exist.
  EXPECT_EQ(z->ref_count(), 2u);
  { StorageRef copy = z; }
  EXPECT_EQ(z->ref_count(), 2u);  // never counted
  EXPECT_FALSE(z->is_unique());
}

}  // namespace
}  // namespace vexil::arrow
