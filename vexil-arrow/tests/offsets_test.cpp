/// Tests of offsets building, checks and width changes.
#include "vexil-arrow/offset/offsets.h"

#include <limits>
#include <string>
#include <vector>

#include "vexil-testing/testing.h"

namespace vexil::arrow {
namespace {

// Exercises the growing Offsets and the shared OffsetsBuffer, both of which hold one entry more
// than they have rows. The tests append rows by length or from another offsets slice, then
// validate, widen, narrow and split. Failures come in two kinds: bad data or overflow returns a
// ComputeError, while an index out of range panics. Wherever the result depends on it, the tests
// also check that a failed append changes nothing or that storage is shared.
template <class O>
std::vector<O> entries(const Offsets<O>& o) {
  return {o.span().begin(), o.span().end()};
}

TEST(OffsetsTest, ExtendFromSliceRebasesRows) {
  Offsets<int64_t> target = Offsets<int64_t>::with_capacity(0);
  EXPECT_EQ(entries(target), (std::vector<int64_t>{0}));
  // try_push takes the length of the new row, not its end offset.
  ASSERT_OK(target.try_push(3));
  const std::vector<int64_t> source{0, 2, 5, 9};
  ASSERT_OK(target.try_extend_from_slice(source, 1, 2));
  // Rows 1 and 2 of the source are 3 and 4 long, so the last offset goes from 3 to 6 and then 10;
  // the source's own 5 and 9 are not copied.
  EXPECT_EQ(entries(target), (std::vector<int64_t>{0, 3, 6, 10}));
  // Length 0 reads nothing, even with a start beyond the source.
  ASSERT_OK(target.try_extend_from_slice(source, 99, 0));
  EXPECT_EQ(target.size(), 4u);
  // The last row that exists: start + length = entries - 1.
  ASSERT_OK(target.try_extend_from_slice(source, 0, 3));
  // The three rows add 2 + 3 + 4 = 9 to the last offset, 10.
  EXPECT_EQ(target.last(), 19);
  // Start 1 plus length 3 asks for entry 4 of a source whose last index is 3.
  EXPECT_PANIC("out of range", (void)target.try_extend_from_slice(source, 1, 3));
  // The 32-bit form: [0, 3] extended by the windows of [5, 7, 10].
  Offsets<int32_t> small = Offsets<int32_t>::with_capacity(0);
  ASSERT_OK(small.try_push(3));
  const std::vector<int32_t> windows{5, 7, 10};
  ASSERT_OK(small.try_extend_from_slice(windows, 0, 2));
  EXPECT_EQ(std::vector<int32_t>(small.span().begin(), small.span().end()), (std::vector<int32_t>{0, 3, 5, 8}));
}

TEST(OffsetsTest, OverflowMeasuresTheAppendedExtent) {
  Offsets<int32_t> target;
  ASSERT_OK(target.try_push(std::numeric_limits<int32_t>::max() - 500));
  // A short range far into its source fits: only its own 400 bytes are added.
  const std::vector<int32_t> source{0, 600, 1000};
  ASSERT_OK(target.try_extend_from_slice(source, 1, 1));
  EXPECT_EQ(target.last(), std::numeric_limits<int32_t>::max() - 100);
  const size_t before = target.size();
  // The two rows add 1000 where 100 is left. The size check after it shows that no row was
  // appended before the error.
  EXPECT_ENGINE_ERROR(ComputeError, "overflow", target.try_extend_from_slice(source, 0, 2));
  EXPECT_EQ(target.size(), before);
  // This is one more than the 100 still free, so it tests the exact limit.
  EXPECT_ENGINE_ERROR(ComputeError, "overflow", target.try_push(101));
}

TEST(OffsetsTest, Check) {
  struct Case {
    std::vector<int32_t> entries;
    const char* error;  // null: accepted
  };
  // The first offset may be above 0, as in a slice. The two long inputs differ in their ending:
  // one rises throughout, the other drops from 10 to 9 at its last entry.
  const Case cases[] = {
      {{0, 0, 0}, nullptr},
      {{0}, nullptr},
      {{3, 4, 4, 9, 10, 11, 12, 13, 14, 15, 16}, nullptr},
      {{}, "offsets must have at least one element"},
      {{-1, 0}, "offsets must be larger than 0"},
      {{0, 5, 4}, "offsets must be monotonically increasing"},
      {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 9}, "offsets must be monotonically increasing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entries.size());
    Status s = offsets_check<int32_t>(c.entries);
    if (c.error == nullptr) {
      EXPECT_OK(s);
    } else {
      EXPECT_ENGINE_ERROR(ComputeError, c.error, s);
    }
  }
}

TEST(OffsetsTest, WidthChanges) {
  auto wide = offsets_widen(OffsetsBuffer<int32_t>::new_unchecked(Buffer<int32_t>::from_slice({{0, 7}})));
  EXPECT_EQ(wide.last(), 7);
  // The wider entries need a block of their own, which wide alone holds.
  EXPECT_EQ(wide.buffer().storage()->ref_count(), 1u);
  ASSERT_OK_AND_ASSIGN(auto narrow, offsets_narrow(OffsetsBuffer<int64_t>::new_unchecked(
                                        Buffer<int64_t>::from_slice({{0, 2147483647}}))));
  // 2147483647 is the largest int32_t and still fits; the next case is one higher and must fail.
  EXPECT_EQ(narrow.last(), 2147483647);
  EXPECT_ENGINE_ERROR(ComputeError, "overflow",
                      offsets_narrow(OffsetsBuffer<int64_t>::new_unchecked(
                          Buffer<int64_t>::from_slice({{0, 2147483648}}))));
}

TEST(OffsetsTest, SplitAtSharesTheBoundary) {
  auto o = OffsetsBuffer<int32_t>::new_unchecked(Buffer<int32_t>::from_slice({{0, 2, 5, 9}}));
  auto [head, tail] = o.split_at(1);
  // Entry 2 ends the head's single row and starts the tail's first one, so both halves hold it.
  EXPECT_EQ(std::vector<int32_t>(head.span().begin(), head.span().end()), (std::vector<int32_t>{0, 2}));
  EXPECT_EQ(std::vector<int32_t>(tail.span().begin(), tail.span().end()), (std::vector<int32_t>{2, 5, 9}));
  // The original, the head and the tail each hold a reference to the one block.
  EXPECT_EQ(o.buffer().storage()->ref_count(), 3u);
  // Index 3 is the last entry, so the tail is left with the offset 9 and no rows. Index 4 has no
  // entry to share.
  EXPECT_NO_THROW((void)o.split_at(3));
  EXPECT_PANIC("the offset of the new Buffer cannot exceed the existing length", (void)o.split_at(4));
}

TEST(OffsetsTest, Utf8Validity) {
  struct Case {
    std::vector<int64_t> offsets;
    std::string bytes;
    const char* error;
  };
  // The case ending at 4 has only 3 bytes, one of them invalid, and must report the length, so
  // bounds come before decoding. With offsets 0, 1 the covered range cuts the two-byte character
  // short; with 0, 1, 2 the bytes are valid as a whole, but offset 1 falls inside the character.
  const Case cases[] = {
      {{0}, "\xff", nullptr},                       // no element: bytes unread
      {{0, 3}, "abc", nullptr},                      // ASCII
      {{0, 2, 4}, "\xc3\xa9\xc3\xa9", nullptr},      // two characters
      {{0, 4}, "\xc3\xa9\xff", "offsets must not exceed the values length"},
      {{0, 1}, "\xc3\xa9", "invalid utf-8 sequence"},
      {{0, 1, 2}, "\xc3\xa9", "non-valid char boundary detected"},
      {{1, 2}, "\xffz", nullptr},                    // bytes outside the covered range are not read
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size());
    Status s = offsets_utf8_valid<int64_t>(c.offsets, bytes);
    if (c.error == nullptr) {
      EXPECT_OK(s);
    } else {
      EXPECT_ENGINE_ERROR(ComputeError, c.error, s);
    }
  }
}

}  // namespace
}  // namespace vexil::arrow
