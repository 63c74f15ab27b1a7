/// Tests of the view growable: its three buffer modes, repeated ranges, nulls and finishing.
#include "vexil-arrow/array/growable/binview.h"

#include <string>
#include <vector>

#include "vexil-testing/testing.h"

namespace vexil::arrow {
namespace {

// A nullopt entry becomes a null row. The rvalue finish() uses the builder up, so it is built
// afresh for each array.
Utf8ViewArray text_array(const std::vector<std::optional<std::string>>& values) {
  Utf8ViewBuilder b;
  for (const auto& v : values) v ? b.push_value(std::string_view(*v)) : b.push_null();
  return std::move(b).finish();
}

// Reads rows back through get(), so comparing two results compares values and nulls, not Views or
// buffer layout.
std::vector<std::optional<std::string>> contents(const Utf8ViewArray& a) {
  std::vector<std::optional<std::string>> out;
  for (size_t i = 0; i < a.len(); ++i) {
    auto v = a.get(i);
    out.push_back(v ? std::optional<std::string>(std::string(*v)) : std::nullopt);
  }
  return out;
}

// At 23 bytes each, both values exceed the twelve that fit inline in a View, so they need a data
// buffer.
const std::string kLongA = "a long value number one";
const std::string kLongB = "another long value, two";

// Finishes a growable and checks what must hold in whichever buffer mode built it: the Views are
// valid against the result's own buffers, and the cached byte total equals a fresh sum over the
// Views.
Utf8ViewArray finish(GrowableRef& g) {
  ArrayRef out = g->finish_boxed();
  Utf8ViewArray typed = array_cast<Utf8ViewArray>(*out);
  EXPECT_OK(validate_utf8_views(typed.views().span(), typed.buffers_span()));
  EXPECT_EQ(typed.cached_total_value_bytes(), sum_view_lengths(typed.views().span()));
  return typed;
}

TEST(BinviewGrowableTest, CommonBuffersCopyOnlyViews) {
  Utf8ViewArray a = text_array({"x", kLongA, std::nullopt, kLongB});
  Utf8ViewArray s1 = a, s2 = a;
  s1.slice(0, 2);
  s2.slice(2, 2);
  // The slices are listed in reverse, so appending source 1 before source 0 puts the rows back in
  // a's order: rows 0 and 1 from s1, then 2 and 3 from s2.
  const Array* sources[] = {&s2, &s1};
  ASSERT_OK_AND_ASSIGN(GrowableRef g, growable_for_arrays(sources, false, 4));
  g->append_range(1, 0, 2);
  g->append_range(0, 0, 2);
  Utf8ViewArray out = finish(g);
  // Pointer equality: the result holds the very buffer list of a, so buffer indices and offsets
  // stay valid and the Views below can match unchanged.
  EXPECT_EQ(out.data_buffers(), a.data_buffers());
  EXPECT_EQ(out.total_buffer_bytes(), a.total_buffer_bytes());
  EXPECT_EQ(contents(out), contents(a));
  EXPECT_EQ(out.dtype(), ArrowDataType::utf8_view());
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(out.views()[i], a.views()[i]);
}

TEST(BinviewGrowableTest, SharedBuffersAreAdoptedOnce) {
  Utf8ViewArray a = text_array({kLongA, "s", kLongB});
  Utf8ViewArray other = text_array({kLongB + "!", "t"});
  // other brings one buffer and a brings one, since the short strings sit inline. Listing a twice
  // must not add a third.
  const Array* sources[] = {&other, &a, &a};
  ASSERT_OK_AND_ASSIGN(GrowableRef g, growable_for_arrays(sources, false, 8));
  g->append_range(1, 2, 1);
  g->append_range(2, 0, 3);
  g->append_range(0, 0, 2);
  Utf8ViewArray out = finish(g);
  // The sources' lists in source order, a's once: its Views are shifted past other's buffer.
  EXPECT_EQ(out.views()[0].buffer_index, 1u);
  ASSERT_EQ(out.data_buffers()->size(), 2u);
  // Shared, not copied.
  EXPECT_EQ((*out.data_buffers())[0].data(), (*other.data_buffers())[0].data());
  EXPECT_EQ((*out.data_buffers())[1].data(), (*a.data_buffers())[0].data());
  EXPECT_EQ(out.total_buffer_bytes(), a.total_buffer_bytes() + other.total_buffer_bytes());
  EXPECT_EQ(contents(out), (std::vector<std::optional<std::string>>{kLongB, kLongA, "s", kLongB, kLongB + "!", "t"}));
}

TEST(BinviewGrowableTest, SharedBufferWindowsAreToldApart) {
  // Two windows of one storage starting at the same address must not be merged.
  const std::string bytes = "0123456789abcdefghijklmnopqrstuvwxyz";
  Buffer<uint8_t> whole = Buffer<uint8_t>::from_slice(
      {reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
  Buffer<uint8_t> head = whole.sliced(0, 16);
  auto short_list = std::make_shared<const ViewBuffers>(ViewBuffers{head});
  auto long_list = std::make_shared<const ViewBuffers>(ViewBuffers{whole});
  auto make = [&](const SharedViewBuffers& list, uint32_t off, uint32_t len) {
    Vec<View> v;
    v.push_back(View::make_long(list->at(0).data() + off, len, 0, off));
    auto r = Utf8ViewArray::try_new(ArrowDataType::utf8_view(), Buffer<View>(std::move(v)), list, std::nullopt);
    EXPECT_TRUE(r.has_value());
    return std::move(*r);
  };
  // s fills the 16-byte window exactly, while l covers bytes 10 to 35. Were l pointed at the
  // shorter window because both start at one address, it would run 20 bytes past the end.
  Utf8ViewArray s = make(short_list, 0, 16), l = make(long_list, 10, 26), l2 = make(long_list, 0, 13);
  const Array* sources[] = {&s, &l, &l2};
  ASSERT_OK_AND_ASSIGN(GrowableRef g, growable_for_arrays(sources, false, 3));
  for (size_t i = 0; i < 3; ++i) g->append_range(i, 0, 1);
  Utf8ViewArray out = finish(g);
  // One entry for head and one for whole; l2 adds none because it shares l's list.
  EXPECT_EQ(out.data_buffers()->size(), 2u);
  EXPECT_EQ(*out.get(1), bytes.substr(10));
}

TEST(BinviewGrowableTest, CopyModeRepeatsAndNulls) {
  Utf8ViewArray a = text_array({std::string(12, 'i'), kLongA});
  Utf8ViewArray b = text_array({kLongB, "b"});
  const Array* sources[] = {&a, &b};
  ASSERT_OK_AND_ASSIGN(GrowableRef g, growable_for_arrays(sources, false, 0));
  g->append_range_repeated(0, 0, 2, 3);
  // Zero copies must add neither rows nor bytes: had kLongB been copied here as well, the later
  // append of it would bring the buffer to 69 bytes, not 46.
  g->append_range_repeated(1, 0, 2, 0);
  EXPECT_EQ(g->len(), 6u);
  // Nulls start a validity although none was asked for.
  g->append_nulls(2);
  g->append_range(1, 0, 1);
  Utf8ViewArray out = finish(g);
  ASSERT_EQ(out.data_buffers()->size(), 1u);
  EXPECT_EQ(out.total_buffer_bytes(), kLongA.size() + kLongB.size());
  // Row i repeats row i - 2, offset included, so the three copies of kLongA refer to one stored
  // run of 23 bytes.
  for (size_t i = 2; i < 6; ++i) EXPECT_EQ(out.views()[i], out.views()[i - 2]);
  EXPECT_EQ(out.null_count(), 2u);
  EXPECT_EQ(out.views()[6], View{});
  EXPECT_EQ(*out.get(8), kLongB);
  // Counts logical bytes, so repeats add up although they are stored once: 3 * (12 + 23) + 23 =
  // 128, against 46 bytes in the buffer.
  EXPECT_EQ(out.cached_total_value_bytes(), 3 * (12 + kLongA.size()) + kLongB.size());
}

TEST(BinviewGrowableTest, ValidityAndBounds) {
  Utf8ViewArray plain = text_array({"p", "q"});
  Utf8ViewArray with_null = text_array({std::nullopt, "r"});
  const Array* no_nulls[] = {&plain};
  ASSERT_OK_AND_ASSIGN(GrowableRef g0, growable_for_arrays(no_nulls, false, 2));
  g0->append_range(0, 0, 2);
  EXPECT_EQ(finish(g0).validity(), nullptr);

  const Array* mixed[] = {&plain, &with_null};
  ASSERT_OK_AND_ASSIGN(GrowableRef g1, growable_for_arrays(mixed, false, 4));
  g1->append_range(0, 0, 2);
  g1->append_range(1, 0, 2);
  Utf8ViewArray out = finish(g1);
  EXPECT_EQ(contents(out), (std::vector<std::optional<std::string>>{"p", "q", std::nullopt, "r"}));
  // Start 1 plus length 2 needs three rows of a two-row source.
  EXPECT_PANIC("exceeds the length", g1->append_range(0, 1, 2));
  // The source index is checked even for an empty range; with two sources, 2 is the first bad
  // index.
  EXPECT_PANIC("source index", g1->append_range(2, 0, 0));

  BinaryViewArray bytes = BinaryViewArray::new_null(ArrowDataType::binary_view(), 3);
  const Array* wrong[] = {&bytes};
  ASSERT_OK_AND_ASSIGN(GrowableRef g2, make_binview_growable(wrong, false, 0));
  g2->append_range(0, 1, 2);
  ArrayRef bin = g2->finish_boxed();
  // The output keeps the binary type of its source.
  EXPECT_NE(array_as<BinaryViewArray>(*bin), nullptr);
  EXPECT_EQ(bin->null_count(), 2u);
}

}  // namespace
}  // namespace vexil::arrow
