/// Tests of the view-array builder, the view arrays' operations, totals, conversions and compaction.
#include <string>
#include <vector>

#include "vexil-arrow/array/binview/binview.h"
#include "vexil-arrow/array/binview/mutable.h"
#include "vexil-testing/testing.h"

namespace vexil::arrow {
namespace {

// Only points into the string, so the string must outlive the span. A temporary passed inside a
// push_value call lives until that call ends.
std::span<const uint8_t> as_bytes(const std::string& s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

TEST(BinviewArrayTest, BuilderPlacesValues) {
  BinaryViewBuilder b;
  // The two lengths sit on either side of the inline limit: a View holds up to 12 bytes itself,
  // while 13 go to a data buffer.
  const std::string twelve(12, 'a'), thirteen = "0123456789abc";
  b.push_value(as_bytes(twelve));
  b.push_value(as_bytes(thirteen));
  b.push_value(std::string_view());
  EXPECT_TRUE(b.views()[0].is_inline());
  EXPECT_EQ(b.views()[1].buffer_index, 0u);
  EXPECT_EQ(b.views()[1].offset, 0u);
  EXPECT_EQ(b.views()[1].prefix, 0x33323130u);  // "0123" little-endian
  // An empty value is the all-zero View.
  EXPECT_EQ(b.views()[2], View{});
  // Counts the values wherever they are stored, 12 + 13 + 0, while the buffer total counts only
  // the 13 bytes outside the Views.
  EXPECT_EQ(b.total_value_bytes(), 25u);
  EXPECT_EQ(b.total_buffer_bytes(), 13u);
  // Readable while its buffer is still in progress.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.value_bytes_of(b.views()[1]).data()), 13), thirteen);
  // No null was pushed, so no validity exists, and the finished array has none either.
  EXPECT_FALSE(b.validity().has_value());

  BinaryViewArray a = std::move(b).finish();
  EXPECT_EQ(a.len(), 3u);
  // finish closes the buffer in progress and adds it to the list.
  EXPECT_EQ(a.data_buffers()->size(), 1u);
  EXPECT_EQ(a.validity(), nullptr);
  // The builder counted while pushing, so the array starts with a known total and need not walk
  // its Views.
  EXPECT_EQ(a.cached_total_value_bytes(), 25u);
  EXPECT_EQ(a.total_buffer_bytes(), 13u);
  EXPECT_OK(validate_binary_views(a.views().span(), a.buffers_span()));
}

TEST(BinviewArrayTest, BufferGrowth) {
  // 630 values of 13 bytes fill 8190 bytes of the first 8 KiB buffer; the next one starts a 16 KiB buffer.
  BinaryViewBuilder b;
  const std::string v13(13, 'x');
  // 630 * 13 = 8190 leaves 2 bytes of 8192. A value is never split over two buffers, so the last
  // one goes to offset 0 of a new buffer.
  for (int i = 0; i < 631; ++i) b.push_value(as_bytes(v13));
  EXPECT_EQ(b.views()[629].buffer_index, 0u);
  EXPECT_EQ(b.views()[630].buffer_index, 1u);
  EXPECT_EQ(b.views()[630].offset, 0u);
  BinaryViewArray a = std::move(b).finish();
  ASSERT_EQ(a.data_buffers()->size(), 2u);
  // Checks the allocated capacity, since growth is decided by that and not by the bytes in use.
  EXPECT_EQ((*a.data_buffers())[0].storage()->vec_capacity(), 8192u);
  EXPECT_EQ((*a.data_buffers())[1].storage()->vec_capacity(), 16384u);
  // 631 * 13; unused capacity is not counted.
  EXPECT_EQ(a.total_buffer_bytes(), 8203u);

  // A first value above 8 KiB gets a buffer of its own size; the next one doubles it.
  BinaryViewBuilder big;
  big.push_value(as_bytes(std::string(20000, 'y')));
  big.push_value(as_bytes(std::string(100, 'z')));
  BinaryViewArray c = std::move(big).finish();
  ASSERT_EQ(c.data_buffers()->size(), 2u);
  EXPECT_EQ((*c.data_buffers())[0].storage()->vec_capacity(), 20000u);
  // Doubling follows the previous capacity, not the need: the value has only 100 bytes.
  EXPECT_EQ((*c.data_buffers())[1].storage()->vec_capacity(), 40000u);

  BinaryViewArray empty = BinaryViewBuilder().finish();
  EXPECT_EQ(empty.len(), 0u);
  // With nothing pushed there is a buffer list, but it is empty.
  EXPECT_TRUE(empty.data_buffers()->empty());
  EXPECT_EQ(empty.total_value_bytes(), 0u);
}

TEST(BinviewArrayTest, NullsAndConstants) {
  Utf8ViewBuilder b;
  for (int i = 0; i < 3; ++i) b.push_value(std::string_view("v"));
  // The first nulls come after three plain values, so the validity is created late and must be
  // filled with three set bits for the rows already there.
  b.extend_constant(2, std::nullopt);
  const std::string twenty(20, 't');
  b.extend_constant(3, as_bytes(twenty));
  b.push_optional(std::optional<std::string_view>());
  ASSERT_TRUE(b.validity().has_value());
  const std::vector<bool> expected{true, true, true, false, false, true, true, true, false};
  std::vector<bool> bits;
  for (uint64_t i = 0; i < b.validity()->len(); ++i) bits.push_back(b.validity()->get(i));
  EXPECT_EQ(bits, expected);
  // Each repetition counts as value bytes, 3 * 20 = 60 besides the three "v", and nulls add
  // nothing.
  EXPECT_EQ(b.total_value_bytes(), 3u + 60u);
  EXPECT_EQ(b.total_buffer_bytes(), 20u);  // stored once for three Views
  // 0xc3 starts a two-byte character that never ends. The failed push must leave the builder as it
  // was, at 3 + 2 + 3 + 1 = 9 rows.
  EXPECT_ENGINE_ERROR(ComputeError, "invalid utf8", b.try_push_checked(as_bytes("\xc3")));
  EXPECT_EQ(b.len(), 9u);

  // Unlike finish on a moved builder, take leaves b behind, empty.
  Utf8ViewArray a = b.take();
  EXPECT_EQ(b.len(), 0u);
  ASSERT_NE(a.validity(), nullptr);
  EXPECT_EQ(a.null_count(), 3u);
  EXPECT_EQ(a.get(3), std::nullopt);
  EXPECT_EQ(*a.get(5), twenty);
  EXPECT_EQ(a.dtype(), ArrowDataType::utf8_view());

  // A builder that saw only values never gains a validity; one null keeps it even when all set later.
  Utf8ViewArray one = utf8_view_array_from_one_value(std::nullopt);
  EXPECT_EQ(one.null_count(), 1u);
  // The null stores no bytes, so no data buffer is made.
  EXPECT_TRUE(one.data_buffers()->empty());
  // An empty builder has no row for the call to work on, so it trips the index check.
  EXPECT_PANIC("index < self.len()", BinaryViewBuilder().init_validity(true));
}

// The bulk path must give the same rows and totals as pushing the values one at a time.
TEST(BinviewArrayTest, BulkPushMatchesSinglePushes) {
  const std::string joined = "abcdefghijklmnopqrstuvwxyz";
  // Four values of 0, 3, 13 and 10 bytes: one empty, one long, and two that fit in a View.
  const std::vector<int32_t> offsets{0, 0, 3, 16, 26};
  Utf8ViewBuilder bulk, single;
  // Starting with a null forces the bulk call to extend an existing validity as well.
  bulk.push_null();
  bulk.extend_from_offsets<int32_t>(as_bytes(joined), offsets);
  single.push_null();
  // The last offset only closes the last value, so the loop stops one short of the end.
  for (size_t i = 0; i + 1 < offsets.size(); ++i) {
    single.push_value(std::string_view(joined).substr(offsets[i], offsets[i + 1] - offsets[i]));
  }
  Utf8ViewArray a = std::move(bulk).finish(), b = std::move(single).finish();
  ASSERT_EQ(a.len(), 5u);
  for (size_t i = 0; i < a.len(); ++i) EXPECT_EQ(a.get(i), b.get(i)) << i;
  EXPECT_EQ(a.cached_total_value_bytes(), b.cached_total_value_bytes());
  // Only the 13-byte value leaves its View. The bytes of the short values must not be carried into
  // the buffer with it.
  EXPECT_EQ(a.total_buffer_bytes(), 13u);
}

// Value i has 5 + 3i bytes of one letter: 5, 8, 11, 14, 17. The first three are held in their
// Views and the later ones in a buffer, so five values cover both kinds.
BinaryViewArray sample(size_t n) {
  BinaryViewBuilder b;
  for (size_t i = 0; i < n; ++i) b.push_value(as_bytes(std::string(5 + 3 * i, char('a' + i))));
  return std::move(b).finish();
}

TEST(BinviewArrayTest, SliceAndSplitTotals) {
  const std::string extra = "ignored by the views but counted in the buffer total";
  BinaryViewArray base = sample(5);
  // A copy of the list, so that the extra buffer is added without changing the one base holds.
  auto buffers = std::make_shared<ViewBuffers>(*base.data_buffers());
  buffers->push_back(Buffer<uint8_t>::from_slice(as_bytes(extra)));
  ASSERT_OK_AND_ASSIGN(BinaryViewArray a, BinaryViewArray::try_new(ArrowDataType::binary_view(), base.views(),
                                                                   buffers, std::nullopt));
  // try_new does not count the value bytes. They are summed on the first call of total_value_bytes
  // and stored, as the two lines below show.
  EXPECT_EQ(a.cached_total_value_bytes(), kUnknownTotalBytes);
  EXPECT_EQ(a.total_value_bytes(), 5u + 8 + 11 + 14 + 17);
  EXPECT_EQ(a.cached_total_value_bytes(), 55u);
  const uint64_t buffer_bytes = a.total_buffer_bytes();
  // The buffer total covers whole buffers, including the one that no View points to.
  EXPECT_EQ(buffer_bytes, base.total_buffer_bytes() + extra.size());

  BinaryViewArray s = a;
  s.slice(1, 2);
  // After a slice the stored 55 no longer fits, so it is reset to unknown and recounted on demand:
  // 8 + 11 = 19. The slice still holds all the buffers, so that total stays.
  EXPECT_EQ(s.cached_total_value_bytes(), kUnknownTotalBytes);
  EXPECT_EQ(s.total_value_bytes(), 19u);
  EXPECT_EQ(s.total_buffer_bytes(), buffer_bytes);
  // s now has 2 values, and 1 + 2 = 3.
  EXPECT_PANIC("the offset of the new Buffer cannot exceed the existing length", s.slice(1, 2));

  auto [h0, t0] = a.split_in_two_typed(0);
  // An empty half is known to hold 0 bytes. The other half is left unknown, even here where it
  // holds everything.
  EXPECT_EQ(h0.cached_total_value_bytes(), 0u);
  EXPECT_EQ(t0.cached_total_value_bytes(), kUnknownTotalBytes);
  auto [h5, t5] = a.split_in_two_typed(5);
  EXPECT_EQ(h5.cached_total_value_bytes(), kUnknownTotalBytes);
  EXPECT_EQ(t5.cached_total_value_bytes(), 0u);
  EXPECT_EQ(t5.total_buffer_bytes(), buffer_bytes);
  // Same pointer: splitting shares the buffer list and does not copy it.
  EXPECT_EQ(h5.data_buffers(), a.data_buffers());
  EXPECT_PANIC("self.check_bound(offset)", (void)a.split_in_two(6));
  EXPECT_PANIC("i < self.len()", (void)a.value(5));

  ArrayRef copy = a.slice_copy(3, 0);
  EXPECT_EQ(copy->len(), 0u);
  EXPECT_EQ(copy->dtype(), ArrowDataType::binary_view());
}

TEST(BinviewArrayTest, ConstructionAndValidity) {
  BinaryViewArray a = sample(5);
  std::vector<View> views(a.views().begin(), a.views().end());
  // Value 4 has 17 bytes, so its View really uses the buffer index, and the list has no buffer 7.
  views[4].buffer_index = 7;
  // The View error wins over the validity error.
  EXPECT_ENGINE_ERROR(OutOfBounds, "view index out of bounds",
                      BinaryViewArray::try_new(ArrowDataType::binary_view(), Buffer<View>::from_slice(views),
                                               a.data_buffers(), bitmap_new_zeroed(2)));
  // With the Views intact, only the mask of 2 bits for 5 values is left to complain about.
  EXPECT_ENGINE_ERROR(ComputeError, "validity mask length must match the number of values",
                      BinaryViewArray::try_new(ArrowDataType::binary_view(), a.views(), a.data_buffers(),
                                               bitmap_new_zeroed(2)));
  // From here on the array has 3 values, so a mask of 3 bits fits and one of 2 does not.
  a.slice(0, 3);
  // A null buffer list is accepted when there are no Views, and both totals are then 0.
  ASSERT_OK_AND_ASSIGN(BinaryViewArray empty, BinaryViewArray::try_new(ArrowDataType::binary_view(), Buffer<View>(),
                                                                       nullptr, std::nullopt));
  EXPECT_EQ(empty.total_buffer_bytes(), 0u);
  EXPECT_EQ(empty.total_value_bytes(), 0u);

  // A validity of another length never reaches the array.
  EXPECT_PANIC("validity must be equal to the array's length", (void)a.replace_validity(bitmap_new_zeroed(2)));
  ArrayRef nulls = a.replace_validity(bitmap_new_zeroed(3));
  EXPECT_EQ(nulls->null_count(), 3u);
  // The reported type is the kind's, whatever the array was built with.
  BinaryViewArray odd = BinaryViewArray::new_unchecked_unknown_totals(ArrowDataType::null(), a.views(),
                                                                      a.data_buffers(), bitmap_new_zeroed(3));
  EXPECT_EQ(odd.dtype(), ArrowDataType::binary_view());
  EXPECT_EQ(odd.null_count(), 3u);
}

TEST(BinviewArrayTest, ConversionsAndDisplay) {
  BinaryViewBuilder b;
  b.push_value(as_bytes("plain ascii long value"));
  // The length is given explicitly. The 0xff makes this value invalid as UTF-8.
  b.push_value(as_bytes(std::string("\x01\x02\xff", 3)));
  BinaryViewArray bytes = std::move(b).finish();
  std::string out;
  view_array_display_value(bytes, 1, out);
  // Raw bytes are shown as a list of decimal numbers.
  EXPECT_EQ(out, "[1, 2, 255]");
  EXPECT_PANIC("i < self.len()", view_array_display_value(bytes, 2, out));
  // The first value is plain ASCII; the second alone makes the whole conversion fail.
  EXPECT_ENGINE_ERROR(ComputeError, "invalid utf8", binary_view_to_utf8_view(bytes));

  BinaryViewBuilder ok;
  // One value stored in a buffer and one held in its View, so the check has to follow both kinds.
  ok.push_value(as_bytes("plain ascii long value"));
  ok.push_value(as_bytes("\xc3\xa9"));
  BinaryViewArray good = std::move(ok).finish();
  ASSERT_OK_AND_ASSIGN(Utf8ViewArray text, binary_view_to_utf8_view(good));
  EXPECT_EQ(text.value(1), "\xc3\xa9");
  // Converting to text checks the bytes but does not copy them; the way back shares the Views as
  // well and keeps the stored total.
  EXPECT_EQ(text.data_buffers(), good.data_buffers());
  BinaryViewArray back = utf8_view_to_binary_view(text);
  EXPECT_EQ(back.views().data(), good.views().data());
  EXPECT_EQ(back.cached_total_value_bytes(), good.cached_total_value_bytes());
}

TEST(BinviewArrayTest, Compaction) {
  // 1000 values of 100 bytes in one uniquely held 10,000,000-byte buffer.
  Vec<uint8_t> big(10'000'000, 'q');
  Buffer<uint8_t> buffer(std::move(big));
  Vec<View> views;
  // The Views use the first 100,000 bytes only, about 1% of the buffer.
  for (uint32_t i = 0; i < 1000; ++i) views.push_back(View::make_long(buffer.data() + i * 100, 100, 0, i * 100));
  auto buffers = std::make_shared<const ViewBuffers>(ViewBuffers{buffer});
  // Lets go of the test's own reference. A buffer with a second holder would not be freed by
  // copying the values out, so compaction would not happen.
  buffer = Buffer<uint8_t>();
  ASSERT_OK_AND_ASSIGN(BinaryViewArray a, BinaryViewArray::try_new(ArrowDataType::binary_view(),
                                                                   Buffer<View>(std::move(views)), buffers,
                                                                   bitmap_new_all_set(1000)));
  // Another holder of the list: nothing is saved by copying.
  EXPECT_EQ(view_array_maybe_compact(BinaryViewArray(a)).data_buffers(), a.data_buffers());
  // Now a is the only holder of the list.
  buffers.reset();

  // Moved in, because a copy would leave a as a second holder.
  BinaryViewArray c = view_array_maybe_compact(std::move(a));
  ASSERT_EQ(c.data_buffers()->size(), 4u);
  // Buffers grow from 8192 bytes by doubling and take only whole values: 81, 163 and 327 of them
  // fill the first three, and the remaining 429 go into the fourth.
  const std::vector<size_t> sizes{8100, 16300, 32700, 42900};
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ((*c.data_buffers())[i].size(), sizes[i]);
  EXPECT_EQ(c.total_buffer_bytes(), 100000u);
  EXPECT_EQ(c.total_value_bytes(), 100000u);
  // The validity survives the copy even though every bit is set.
  EXPECT_NE(c.validity(), nullptr);
  EXPECT_EQ(c.value(999)[99], 'q');

  BinaryViewArray small = sample(4);
  // A raw pointer, so that the comparison does not itself add a holder.
  const auto* list = small.data_buffers().get();
  EXPECT_EQ(view_array_maybe_compact(std::move(small)).data_buffers().get(), list);
}


// n long Views of `len` bytes at the start of one uniquely held buffer of `buffer_bytes`; totals unknown.
BinaryViewArray repeated_long_views(size_t n, uint32_t len, size_t buffer_bytes) {
  // All Views start at byte 0 and overlap, so the value bytes n * len can be chosen independently
  // of the buffer size. Here len must be above 12, to need a buffer at all, and no more than
  // buffer_bytes.
  Buffer<uint8_t> buffer(Vec<uint8_t>(buffer_bytes, 'z'));
  Vec<View> views;
  for (size_t i = 0; i < n; ++i) views.push_back(View::make_long(buffer.data(), len, 0, 0));
  auto list = std::make_shared<const ViewBuffers>(ViewBuffers{std::move(buffer)});
  // Starting without totals lets a test see whether compaction had to count the value bytes.
  return BinaryViewArray::new_unchecked_unknown_totals(ArrowDataType::binary_view(), Buffer<View>(std::move(views)),
                                                       std::move(list), std::nullopt);
}

TEST(BinviewArrayTest, CompactionBoundaries) {
  // L = 16n + (value bytes - 12n), F = 16n + uniquely held buffer bytes: copied when F >= 4L and F - L >= 16384.
  struct Case {
    const char* what;
    size_t n;
    uint32_t len;
    size_t buffer_bytes;
    bool compacted;
    // Whether the call left a stored value total behind, which shows how far it got before
    // deciding.
    bool total_known;
  };
  // For n = 1 and len = 13, L is 16 + 13 - 12 = 17 and F is 16 + 16385 = 16401, a saving of
  // exactly 16384; len = 14 makes L 18 and the saving one too small. For n = 100 and len = 112, L
  // is 1600 + 11200 - 1200 = 11600 and F is 1600 + 44800 = 46400, exactly 4L. One buffer byte less
  // misses it, although the saving is large.
  const Case cases[] = {
      {"16384 buffer bytes are never looked at", 1, 13, 16384, false, false},
      {"one byte more saves exactly 16384", 1, 13, 16385, true, true},
      {"a saving of 16383 is not enough, the total is stored", 1, 14, 16385, false, true},
      {"F equal to 4L", 100, 112, 44800, true, true},
      {"F one below 4L", 100, 112, 44799, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BinaryViewArray a = repeated_long_views(c.n, c.len, c.buffer_bytes);
    // Held as a raw pointer, because a shared one would be a second holder and stop the compaction
    // under test.
    const ViewBuffers* list = a.data_buffers().get();
    const BinaryViewArray out = view_array_maybe_compact(std::move(a));
    EXPECT_EQ(out.data_buffers().get() != list, c.compacted);
    EXPECT_EQ(out.cached_total_value_bytes() != kUnknownTotalBytes, c.total_known);
    EXPECT_EQ(out.len(), c.n);
    EXPECT_EQ(out.value(c.n - 1).size(), c.len);
    if (c.compacted) {
      // Each View gets its own copy, even though all of them pointed at the same bytes.
      EXPECT_EQ(out.total_buffer_bytes(), uint64_t(c.n) * c.len);
    }
  }
  // The same compacting array while its list has another holder, or while its buffer has one.
  BinaryViewArray held = repeated_long_views(100, 112, 44800);
  // Copying the shared pointer makes a second holder, so the array must come back with the same
  // list.
  const SharedViewBuffers other = held.data_buffers();
  EXPECT_EQ(view_array_maybe_compact(std::move(held)).data_buffers(), other);
  BinaryViewArray b = repeated_long_views(100, 112, 44800);
  // Here the list has one holder but the buffer inside it has two. Copying the values would not
  // free the buffer, so the list must again stay as it was.
  const Buffer<uint8_t> buffer_holder = (*b.data_buffers())[0];
  const ViewBuffers* list = b.data_buffers().get();
  EXPECT_EQ(view_array_maybe_compact(std::move(b)).data_buffers().get(), list);
}

// Lists are told apart by address, not by content. Each start is the number to add to a View's
// buffer index once the lists are joined.
TEST(BinviewArrayTest, CombinedBuffersKeepEachListOnce) {
  BinaryViewArray a = repeated_long_views(1, 20, 100);
  BinaryViewArray b = repeated_long_views(1, 20, 50);
  // A second list over a's very buffer: a different list, so it is appended again.
  const ViewBuffers twin{(*a.data_buffers())[0]};
  const ViewBuffers empty;
  // The order matters: a comes twice with b in between, so a repeated list must be found again
  // even when it is not the latest one.
  const ViewBuffers* lists[] = {a.data_buffers().get(), b.data_buffers().get(), a.data_buffers().get(), &empty, &twin};
  const CombinedViewBuffers c = combine_view_buffers(lists);
  // b starts after a's single buffer, at 1, and the second a reuses 0. The empty list gets the
  // next free position, 2, but fills nothing, so twin starts at 2 as well.
  EXPECT_EQ(c.starts, (std::vector<uint32_t>{0, 1, 0, 2, 2}));
  ASSERT_EQ(c.buffers.size(), 3u);
  EXPECT_EQ(c.buffers[2].data(), (*a.data_buffers())[0].data());
  // 100 + 50 + 100: the buffer shared by a and twin is listed twice and counted twice.
  EXPECT_EQ(c.total_bytes, 250u);
}

}  // namespace
}  // namespace vexil::arrow
