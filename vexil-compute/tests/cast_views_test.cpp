// Byte strings between the offset, fixed-size and view layouts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "vexil-arrow/array/binary/binary.h"
#include "vexil-arrow/array/binview/binview.h"
#include "vexil-arrow/array/fixed_size_binary/fixed_size_binary.h"
#include "vexil-arrow/array/list/list.h"
#include "vexil-arrow/bitmap/from_iter.h"
#include "vexil-compute/cast/cast.h"
#include "vexil-compute/cast/conversions.h"
#include "vexil-compute/cast/views.h"

namespace vexil::compute {
namespace {

using arrow::ArrowDataType;
using arrow::View;
using Values = std::vector<std::optional<std::string>>;
// Lets the value lists below write `null` for a missing element.
const std::nullopt_t null = std::nullopt;

// The span points into the string and copies nothing, so the string must outlive it.
std::span<const uint8_t> bytes_of(const std::string& s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}
std::string text_of(std::span<const uint8_t> b) { return std::string(b.begin(), b.end()); }

// Nulls keep the bytes written in `hidden` under them, so the conversions can be seen to carry them.
template <arrow::OffsetType O>
arrow::BinaryArray<O> offset_array(const Values& values, const std::string& hidden = "under-a-null!") {
  // Each element is pushed as a valid value and the nulls are laid over them at the end. The
  // default `hidden` text has thirteen bytes, one more than fits inline, so a null made with it
  // has a view that points into the buffer.
  arrow::BinaryArrayBuilder<O, arrow::BytesKind> b;
  std::vector<bool> valid;
  for (const auto& v : values) {
    EXPECT_TRUE(b.try_push(bytes_of(v ? *v : hidden)).has_value());
    valid.push_back(v.has_value());
  }
  arrow::BinaryArray<O> a = b.freeze();
  return std::move(a).with_validity(arrow::bitmap_from_bools(valid));
}

// True when both arrays refer to the same bitmap storage at the same bit offset, not merely when
// their nulls are equal. The offset matters for slices, which can share storage and yet start at
// different bits.
bool shares_validity(const arrow::Array& a, const arrow::Array& b) {
  // Once either side has no bitmap, comparing the pointers gives true only if both have none.
  if (a.validity() == nullptr || b.validity() == nullptr) return a.validity() == b.validity();
  return a.validity()->storage().get() == b.validity()->storage().get() && a.validity()->offset() == b.validity()->offset();
}

// Without a `slice_length` the array is used whole and `slice_offset` is not read.
struct OffsetViewCase {
  std::string name;
  Values values;
  size_t slice_offset = 0;
  std::optional<size_t> slice_length = {};
};

std::vector<OffsetViewCase> offset_view_cases() {
  // The two lengths on either side of the inline limit: twelve bytes still fit in the view itself,
  // thirteen do not.
  const std::string twelve = "abcdefghijkl", thirteen = "abcdefghijklm";
  return {
      {"Empty", {}},
      {"TwelveInlineThirteenInBuffer", {twelve, thirteen, "", null}},
      {"AllShortHaveNoBuffers", {"a", twelve, null, ""}},
      {"SliceCountsFromTheValuesStart", {thirteen + "0", "x", thirteen + "12", null, twelve + "long-value"}, 1, 3},
      {"LongValuesUnderNulls", {null, "0123456789abcdef", null}},
  };
}

template <class O>
class OffsetViewTest : public ::testing::Test {};
using OffsetWidths = ::testing::Types<int32_t, int64_t>;
// The typed suite is registered under a name with an index per width, such as OffsetViewTest/0, so
// a test filter for the plain name OffsetViewTest selects just the untyped tests below.
TYPED_TEST_SUITE(OffsetViewTest, OffsetWidths);

// Every case, for both offset widths: the views carry each element's bytes (nulls included), inline up to 12
// bytes and otherwise pointing into the source's own values buffer; the way back gives equal bytes.
TYPED_TEST(OffsetViewTest, ViewsPointIntoTheSourceAndComeBackEqual) {
  using O = TypeParam;
  for (const OffsetViewCase& c : offset_view_cases()) {
    SCOPED_TRACE(c.name);
    arrow::BinaryArray<O> source = offset_array<O>(c.values);
    // Slicing moves the window over the offsets, not the values. In the slice case the first
    // element is 14 bytes long, so "x" starts at 14 and the long value after it at 15.
    if (c.slice_length) source.slice(c.slice_offset, *c.slice_length);
    Result<arrow::BinaryViewArray> r = binary_to_view_array(source);
    ASSERT_TRUE(r.has_value()) << r.error().display();
    const arrow::BinaryViewArray& views = *r;
    ASSERT_EQ(views.len(), source.len());
    EXPECT_TRUE(shares_validity(views, source));
    // The conversion leaves the total length uncomputed. This must be checked before the
    // conversion back further down, which fills it in.
    EXPECT_EQ(views.cached_total_value_bytes(), arrow::kUnknownTotalBytes);
    bool any_long = false;
    for (size_t i = 0; i < source.len(); ++i) {
      const View& v = views.views()[i];
      const auto [start, end] = source.offsets().start_end(i);
      EXPECT_EQ(text_of(views.value(i)), text_of(source.value(i))) << "element " << i;
      // The length decides for nulls as well, since their bytes are carried over like the others.
      EXPECT_EQ(v.is_inline(), end - start <= 12);
      if (!v.is_inline()) {
        any_long = true;
        EXPECT_EQ(v.buffer_index, 0u);
        // For the long value in the slice case this is 15, not 1: the view counts from the start
        // of the whole buffer, not from the slice.
        EXPECT_EQ(v.offset, static_cast<uint32_t>(start)) << "offsets count from the values buffer's start";
      }
    }
    if (any_long) {
      ASSERT_EQ(views.data_buffers()->size(), 1u);
      // Equal data pointers show that the views refer to the source's own memory.
      EXPECT_EQ((*views.data_buffers())[0].data(), source.values().data()) << "long values are not copied";
      // The buffer counts with its full size, however few of its bytes the views use.
      EXPECT_EQ(views.total_buffer_bytes(), source.values().size());
    } else {
      EXPECT_TRUE(views.data_buffers()->empty());
      EXPECT_EQ(views.total_buffer_bytes(), 0u);
    }

    // The way back yields 64-bit offsets for both source widths. It takes the views as const and
    // still stores their total length in them, which the next check reads.
    arrow::BinaryArray<int64_t> back = view_to_large_binary_array(views);
    EXPECT_EQ(views.cached_total_value_bytes(), static_cast<uint64_t>(source.offsets().range()))
        << "the total is cached on the source";
    ASSERT_EQ(back.len(), source.len());
    // The offsets are built anew from 0, even when the source was a slice whose first offset was
    // 14.
    EXPECT_EQ(back.offsets().first(), 0);
    // Nulls are compared too, so the hidden bytes must survive both directions.
    for (size_t i = 0; i < source.len(); ++i) EXPECT_EQ(text_of(back.value(i)), text_of(source.value(i)));
    EXPECT_TRUE(shares_validity(back, source));
  }
}

TEST(OffsetViewTest, TextCastsKeepValuesNullsAndSharing) {
  const Values values = {"a", "", null, "a value longer than twelve"};
  arrow::BinaryArray<int32_t> bytes = offset_array<int32_t>(values);
  // Unchecked construction relies on the bytes being valid UTF-8. They are plain ASCII here, the
  // text under the null included.
  auto utf8 = arrow::Utf8Array<int32_t>::new_unchecked(ArrowDataType::utf8(), bytes.offsets(), bytes.values(),
                                                       bytes.optional_validity());
  auto large = utf8_to_large_utf8_array(utf8);
  EXPECT_EQ(large.values().data(), utf8.values().data()) << "widening shares the values";
  // Both widths go through the same checks by way of base pointers; the braces need one common
  // type, hence the casts.
  for (const arrow::Array* source : {static_cast<const arrow::Array*>(&utf8), static_cast<const arrow::Array*>(&large)}) {
    SCOPED_TRACE(source->dtype().debug());
    Result<arrow::ArrayRef> r = cast_array_checked(*source, ArrowDataType::utf8_view());
    ASSERT_TRUE(r.has_value()) << r.error().display();
    const auto& text = arrow::array_cast<arrow::Utf8ViewArray>(**r);
    ASSERT_EQ(text.len(), 4u);
    EXPECT_EQ(text.value(0), "a");
    EXPECT_EQ(text.value(1), "");
    EXPECT_TRUE(text.is_null(2));
    EXPECT_EQ(text.value(3), "a value longer than twelve");
    Result<arrow::ArrayRef> back = cast_array_checked(text, ArrowDataType::large_utf8());
    ASSERT_TRUE(back.has_value());
    const auto& again = arrow::array_cast<arrow::Utf8Array<int64_t>>(**back);
    // Compares slot 2 as well, so the text under the null has to come back unchanged from either
    // width.
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(again.value(i), large.value(i));
  }
  Result<arrow::ArrayRef> lb = cast_array_checked(large, ArrowDataType::large_binary());
  ASSERT_TRUE(lb.has_value());
  // Going from text to binary of the same width needs no check and no new memory: the values and
  // the offsets are both shared.
  EXPECT_EQ(arrow::array_cast<arrow::BinaryArray<int64_t>>(**lb).values().data(), large.values().data());
  EXPECT_EQ(arrow::array_cast<arrow::BinaryArray<int64_t>>(**lb).offsets().data(), large.offsets().data());
  // Text reaches a text view directly, but there is no direct cast from text to a binary view. The
  // messages name the source and target types, so the wording is fixed per width.
  for (const auto& to : {ArrowDataType::binary_view()}) {
    EXPECT_EQ(cast_array_checked(utf8, to).error().message(), "casting from Utf8 to BinaryView not supported");
    EXPECT_EQ(cast_array_checked(large, to).error().message(),
              "casting from LargeUtf8 to BinaryView not supported");
  }
}

TEST(OffsetViewTest, BinaryToTextViewsChecksUtf8) {
  arrow::BinaryArray<int32_t> ok = offset_array<int32_t>({"ab"});
  // The byte 0xff occurs in no valid UTF-8 text.
  arrow::BinaryArray<int32_t> bad = offset_array<int32_t>({std::string("\xff")});
  Result<arrow::ArrayRef> text = cast_array_checked(ok, ArrowDataType::utf8_view());
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(arrow::array_cast<arrow::Utf8ViewArray>(**text).value(0), "ab");
  Result<arrow::ArrayRef> refused = cast_array_checked(bad, ArrowDataType::utf8_view());
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message(), "invalid utf8");
  // The same bytes pass as a binary view, so the refusal above comes from the text check and not
  // from the layout change.
  EXPECT_TRUE(cast_array_checked(bad, ArrowDataType::binary_view()).has_value());
  // One invalid value fails the whole cast, although the other is good; it is not turned into a
  // null as an unparseable number would be.
  auto large = offset_array<int64_t>({std::string("\xff"), "x"});
  EXPECT_EQ(cast_array_checked(large, ArrowDataType::utf8_view()).error().message(), "invalid utf8");
}

// `valid` has one flag per element, and `bytes` must hold `size` bytes for each of them, nulls
// included.
arrow::FixedSizeBinaryArray fixed(size_t size, const std::string& bytes, std::vector<bool> valid) {
  auto r = arrow::FixedSizeBinaryArray::try_new(ArrowDataType::fixed_size_binary(size),
                                                arrow::Buffer<uint8_t>::from_slice(bytes_of(bytes)),
                                                arrow::bitmap_from_bools(valid));
  EXPECT_TRUE(r.has_value());
  return std::move(r).value();
}

TEST(FixedSizeBinaryTest, ViewsInlineUpToTwelveAndIntoTheValuesAbove) {
  struct Case {
    size_t size;
    bool inline_views;
  };
  // The sizes straddle the inline limit. As every element has the same length, either all views
  // are inline or none is.
  for (const Case c : {Case{12, true}, Case{13, false}}) {
    SCOPED_TRACE(c.size);
    std::string bytes;
    // The letters repeat after 26, so with size 13 the first and third elements have equal text.
    // The offset check below is what tells them apart.
    for (size_t i = 0; i < 3 * c.size; ++i) bytes += static_cast<char>('a' + i % 26);
    arrow::FixedSizeBinaryArray source = fixed(c.size, bytes, {true, false, true});
    arrow::BinaryViewArray views = fixed_size_binary_to_views(source);
    ASSERT_EQ(views.len(), 3u);
    EXPECT_TRUE(shares_validity(views, source));
    // Inline views need no data buffer, so the result carries none for size 12.
    EXPECT_EQ(views.data_buffers()->empty(), c.inline_views);
    for (size_t k = 0; k < 3; ++k) {
      EXPECT_EQ(text_of(views.value(k)), bytes.substr(k * c.size, c.size));
      const View& v = views.views()[k];
      EXPECT_EQ(v.is_inline(), c.inline_views);
      if (!c.inline_views) {
        // With size 13 the offsets are 0, 13 and 26. The check is limited to long views because an
        // inline view keeps its bytes in place of an offset.
        EXPECT_EQ(v.offset, k * c.size);
      }
    }
    if (!c.inline_views) {
      EXPECT_EQ((*views.data_buffers())[0].data(), source.values().data());
    }
    // The same through the cast entry, and the Binary forms share the values.
    Result<arrow::ArrayRef> bv = cast_array_checked(source, ArrowDataType::binary_view());
    ASSERT_TRUE(bv.has_value());
    EXPECT_EQ(text_of(arrow::array_cast<arrow::BinaryViewArray>(**bv).value(2)), bytes.substr(2 * c.size));
    // Unlike text, fixed-size bytes reach both offset widths through the cast entry; the null in
    // the middle and its shared bitmap must hold for each.
    for (const ArrowDataType& to : {ArrowDataType::binary(), ArrowDataType::large_binary()}) {
      Result<arrow::ArrayRef> r = cast_array_checked(source, to);
      ASSERT_TRUE(r.has_value()) << r.error().display();
      EXPECT_EQ((*r)->dtype(), to);
      EXPECT_TRUE((*r)->is_null(1));
      EXPECT_TRUE(shares_validity(**r, source));
    }
  }
  auto empty = fixed(4, "", {});
  Result<arrow::ArrayRef> r = cast_array_checked(empty, ArrowDataType::binary());
  ASSERT_TRUE(r.has_value());
  // No elements still means one offset, the starting 0.
  EXPECT_EQ(arrow::array_cast<arrow::BinaryArray<int32_t>>(**r).offsets().size(), 1u);
  auto four = fixed(4, "abcdefghijkl", {true, false, true});
  auto b = cast_array_checked(four, ArrowDataType::binary());
  const auto& offsets = arrow::array_cast<arrow::BinaryArray<int32_t>>(**b).offsets();
  // Twelve bytes of width 4 make three elements, and the null one keeps its width, so the offsets
  // are plain multiples of 4.
  EXPECT_EQ(std::vector<int32_t>(offsets.span().begin(), offsets.span().end()), (std::vector<int32_t>{0, 4, 8, 12}));
}

TEST(FixedSizeBinaryTest, TextViewsCheckUtf8) {
  auto ok = fixed(3, "abcdef", {true, true});
  Result<arrow::ArrayRef> text = cast_array_checked(ok, ArrowDataType::utf8_view());
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(arrow::array_cast<arrow::Utf8ViewArray>(**text).value(1), "def");
  // 0xfe is another byte that valid UTF-8 does not contain, here as an element of width 1.
  auto bad = fixed(1, "\xfe", {true});
  EXPECT_EQ(cast_array_checked(bad, ArrowDataType::utf8_view()).error().message(), "invalid utf8");
}

TEST(ViewByteLengthsTest, LengthsOfEveryViewAndTheValidityShared) {
  // The hidden text is given as "xyz" so that the length under the null is a known 3.
  arrow::BinaryArray<int32_t> source = offset_array<int32_t>({"", "a", "twenty bytes exactly", null}, "xyz");
  arrow::BinaryViewArray views = *binary_to_view_array(source);
  arrow::PrimitiveArray<uint32_t> lengths = view_byte_lengths(views);
  EXPECT_EQ(lengths.dtype(), ArrowDataType::uint32());
  // The lengths come from every view whatever its validity: the last entry is 3, not 0, and it is
  // the shared bitmap that marks it as null.
  EXPECT_EQ(std::vector<uint32_t>(lengths.values_span().begin(), lengths.values_span().end()),
            (std::vector<uint32_t>{0, 1, 20, 3}));
  EXPECT_TRUE(shares_validity(lengths, views));
}

TEST(BinaryOffsetsTest, WidthsTextAndByteLists) {
  // The hidden text is empty here, so the null and the empty string add no bytes and the offsets
  // are 0, 2, 2, 2.
  arrow::BinaryArray<int64_t> large = offset_array<int64_t>({"ab", null, ""}, "");
  Result<arrow::ArrayRef> list = large_binary_to_byte_list(large, ArrowDataType::large_list_of(ArrowDataType::uint8()));
  ASSERT_TRUE(list.has_value()) << list.error().display();
  const auto& rows = arrow::array_cast<arrow::ListArray<int64_t>>(**list);
  EXPECT_EQ(rows.offsets().data(), large.offsets().data()) << "the byte list reuses the offsets";
  EXPECT_TRUE(rows.is_null(1));
  // The child array holds single bytes, so its length is that of "ab" and not the number of rows.
  EXPECT_EQ(rows.values().len(), 2u);

  // Narrowing and widening again has to give the same offsets, although they pass through 32 bits
  // on the way.
  Result<arrow::ArrayRef> narrow = cast_array_checked(large, ArrowDataType::binary());
  ASSERT_TRUE(narrow.has_value());
  Result<arrow::ArrayRef> wide = cast_array_checked(**narrow, ArrowDataType::large_binary());
  ASSERT_TRUE(wide.has_value());
  const auto& back = arrow::array_cast<arrow::BinaryArray<int64_t>>(**wide);
  EXPECT_EQ(std::vector<int64_t>(back.offsets().span().begin(), back.offsets().span().end()),
            (std::vector<int64_t>{0, 2, 2, 2}));
  // The values buffer is the original one after two casts; only the offsets change width.
  EXPECT_EQ(back.values().data(), large.values().data());

  Result<arrow::ArrayRef> text = cast_array_checked(large, ArrowDataType::large_utf8());
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(arrow::array_cast<arrow::Utf8Array<int64_t>>(**text).value(0), "ab");
  // 0xc3 starts a two-byte sequence and the text ends there, so a check that looked at lead bytes
  // alone would miss the error.
  auto bad = offset_array<int64_t>({std::string("a\xc3")});
  EXPECT_FALSE(cast_array_checked(bad, ArrowDataType::large_utf8()).has_value());
}

// Buffers past 4 GiB, only with VEXIL_BIG_MEMORY_TESTS set: the bytes are reserved but, except the few values
// the conversions read, never written, so little memory is touched.
bool big_memory_tests() { return std::getenv("VEXIL_BIG_MEMORY_TESTS") != nullptr; }

// Each write must lie within the n bytes, since the copy goes straight into the reserved memory.
arrow::Buffer<uint8_t> untouched_bytes(size_t n, const std::vector<std::pair<size_t, std::string>>& writes) {
  arrow::Vec<uint8_t> v = arrow::Vec<uint8_t>::with_capacity(n);
  for (const auto& [at, s] : writes) std::memcpy(v.data() + at, s.data(), s.size());
  // Sets the length without filling the gaps, so bytes outside the writes have no defined content.
  // Tests must compare just the ranges they wrote.
  v.set_len(n);
  return arrow::Buffer<uint8_t>(std::move(v));
}

TEST(BigMemoryTest, LongValuesPastFourGiBStartASecondBuffer) {
  if (!big_memory_tests()) GTEST_SKIP() << "set VEXIL_BIG_MEMORY_TESTS to run";
  const size_t total = 4'500'000'000;
  // A view's offset has 32 bits and reaches 4294967295 at most; this start, 4294967306, cannot be
  // expressed from the first buffer's beginning.
  const size_t far = 4'294'967'296 + 10;  // more than 2^32 - 1 bytes after the buffer's start
  const std::string a = "first long value", b = "far long value 1", c = "far long value 2";
  arrow::Buffer<uint8_t> values = untouched_bytes(total, {{0, a}, {far, b}, {far + 100, c}});
  arrow::Vec<int64_t> offs = arrow::Vec<int64_t>::with_capacity(5);
  // Five elements result: a, a gap of 4294967290 bytes whose length still fits 32 bits, b, a gap
  // of 84 bytes, and c. The gaps keep the offsets contiguous, and their content is not compared.
  for (int64_t o : {int64_t{0}, int64_t(a.size()), int64_t(far), int64_t(far + b.size()), int64_t(far + 100)}) {
    offs.push_back(o);
  }
  // The closing offset, which ends the fifth element.
  offs.push_back(int64_t(far + 100 + c.size()));
  auto source = arrow::BinaryArray<int64_t>::new_unchecked(
      ArrowDataType::large_binary(), arrow::OffsetsBuffer<int64_t>::new_unchecked(arrow::Buffer<int64_t>(std::move(offs))),
      values, std::nullopt);
  Result<arrow::BinaryViewArray> r = binary_to_view_array(source);
  ASSERT_TRUE(r.has_value()) << r.error().display();
  const arrow::BinaryViewArray& views = *r;
  ASSERT_EQ(views.data_buffers()->size(), 2u);
  // The bound is twice 4294967295: the furthest start a view can name plus the greatest length it
  // can have.
  for (const auto& buf : *views.data_buffers()) EXPECT_LE(buf.size(), 8'589'934'590u);
  EXPECT_EQ((*views.data_buffers())[0].size(), total);
  // The second buffer begins exactly at the first element whose start no longer fits, and it is a
  // window on the same memory, not a copy.
  EXPECT_EQ((*views.data_buffers())[1].data(), values.data() + far);
  const View& first = views.views()[0];
  EXPECT_EQ(first.buffer_index, 0u);
  const View& v2 = views.views()[2];
  EXPECT_EQ(v2.buffer_index, 1u);
  EXPECT_EQ(v2.offset, 0u);
  const View& v4 = views.views()[4];
  EXPECT_EQ(v4.buffer_index, 1u);
  // Later elements count from the new buffer's start: c lies 100 bytes after b, so the offset is
  // 100.
  EXPECT_EQ(v4.offset, 100u);
  EXPECT_EQ(text_of(views.value(2)), b);
  EXPECT_EQ(text_of(views.value(4)), c);
}

TEST(BigMemoryTest, ThirtyTwoBitOffsetsHoldTwoGiBMinusOne) {
  if (!big_memory_tests()) GTEST_SKIP() << "set VEXIL_BIG_MEMORY_TESTS to run";
  // 2147483647, the largest 32-bit signed offset.
  const size_t limit = (size_t{1} << 31) - 1;
  // One buffer of 2^31 bytes serves every step of this test; it is just large enough for 2048
  // elements of 2^20 bytes.
  arrow::Buffer<uint8_t> values = untouched_bytes(limit + 1, {});
  for (const size_t last : {limit, limit + 1}) {
    arrow::Vec<int64_t> offs = arrow::Vec<int64_t>::with_capacity(2);
    offs.push_back(0);
    offs.push_back(int64_t(last));
    auto source = arrow::BinaryArray<int64_t>::new_unchecked(
        ArrowDataType::large_binary(),
        arrow::OffsetsBuffer<int64_t>::new_unchecked(arrow::Buffer<int64_t>(std::move(offs))), values, std::nullopt);
    Result<arrow::ArrayRef> r = cast_array_checked(source, ArrowDataType::binary());
    // A single element ends at the last offset, so a column of 2^31 - 1 bytes still converts and
    // one more byte is refused with an error instead of wrapping to a negative offset.
    EXPECT_EQ(r.has_value(), last == limit);
    if (!r) {
      EXPECT_EQ(r.error().message(), "overflow");
    }
  }
  // Fixed-size elements of 2^20 bytes: 2048 of them pass 32-bit offsets, 2047 do not.
  for (const size_t count : {size_t{2047}, size_t{2048}}) {
    auto source = arrow::FixedSizeBinaryArray::try_new(ArrowDataType::fixed_size_binary(size_t{1} << 20),
                                                       values.sliced(0, count << 20), std::nullopt);
    ASSERT_TRUE(source.has_value());
    Result<arrow::ArrayRef> r = cast_array_checked(*source, ArrowDataType::binary());
    // 2047 elements end at 2146435072, which fits; 2048 end at exactly 2^31, one past the largest
    // offset.
    EXPECT_EQ(r.has_value(), count == 2047);
    if (!r) {
      EXPECT_EQ(r.error().message(), "overflow");
    }
    // With 64-bit offsets both counts convert, so the refusal depends on the offset width and not
    // on the source.
    EXPECT_TRUE(cast_array_checked(*source, ArrowDataType::large_binary()).has_value());
  }
}

}  // namespace
}  // namespace vexil::compute
