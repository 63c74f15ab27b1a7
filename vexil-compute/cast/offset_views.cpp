// Byte strings between the offset, fixed-size and view layouts.
#include <algorithm>

#include "vexil-arrow/array/binview/mutable.h"
#include "vexil-compute/cast/cast.h"
#include "vexil-compute/cast/checks.h"
#include "vexil-compute/cast/conversions.h"
#include "vexil-compute/cast/views.h"
#include "vexil-error/panic.h"

namespace vexil::compute {

using arrow::Buffer;
using arrow::View;

namespace {

// A value starting at most 2^32 - 1 bytes into a listed buffer and at most that long ends within twice that.
constexpr uint64_t kMaxListedBytes = 2ull * UINT32_MAX;

// Shortens a buffer to the part that views with 32-bit offsets and lengths can reach. It takes a
// slice from the front, so offsets into base stay valid.
Buffer<uint8_t> listed_prefix(const Buffer<uint8_t>& base) {
  return base.sliced_no_check(0, static_cast<size_t>(std::min<uint64_t>(base.size(), kMaxListedBytes)));
}

// The same views under the text type; the caller knows every value is UTF-8.
arrow::Utf8ViewArray relabel_as_text(const arrow::BinaryViewArray& bytes) {
  // Views, buffers and totals are passed on as they are, so this costs no pass over the values.
  return arrow::Utf8ViewArray::new_unchecked(arrow::Utf8ViewArray::kind_dtype(), bytes.views(), bytes.data_buffers(),
                                             bytes.optional_validity(), bytes.cached_total_value_bytes(),
                                             bytes.total_buffer_bytes());
}

// Views valid for `buffers`, with the value total left unknown.
arrow::BinaryViewArray views_over(arrow::Vec<View>&& views, arrow::ViewBuffers&& buffers,
                                  const std::optional<arrow::Bitmap>& validity) {
  // The sum must be taken before the next statement moves buffers away.
  const uint64_t buffer_bytes = arrow::sum_buffer_lengths(buffers);
  arrow::SharedViewBuffers shared =
      buffers.empty() ? arrow::empty_view_buffers() : std::make_shared<const arrow::ViewBuffers>(std::move(buffers));
  return arrow::BinaryViewArray::new_unchecked(arrow::BinaryViewArray::kind_dtype(), Buffer<View>(std::move(views)),
                                               std::move(shared), validity, arrow::kUnknownTotalBytes, buffer_bytes);
}

// Presents text as binary over the same offsets and values, so that one converter serves both
// kinds.
template <arrow::OffsetType O, class K>
arrow::BinaryArray<O> as_bytes(const arrow::BinaryArrayGeneric<O, K>& source) {
  return arrow::BinaryArray<O>::new_unchecked(arrow::BinaryArray<O>::default_dtype(), source.offsets(),
                                              source.values(), source.optional_validity());
}

}  // namespace

// Short values are copied into their views, and longer ones point into the source's value buffer,
// which is shared and not copied. Since a view's offset has 32 bits, a large buffer is listed
// several times, each time from a later start.
template <arrow::OffsetType O>
Result<arrow::BinaryViewArray> binary_to_view_array(const arrow::BinaryArray<O>& source) {
  const std::span<const O> offsets = source.offsets().span();
  // Offsets hold one entry more than there are rows, even for an empty array, so the subtraction
  // does not wrap.
  const size_t n = offsets.size() - 1;
  const Buffer<uint8_t>& values = source.values();
  const uint8_t* const data = values.data();
  arrow::Vec<View> views = arrow::Vec<View>::with_capacity(n);
  View* out = views.data();

  arrow::ViewBuffers buffers;
  // Buffer 0 is listed before the loop, so that index 0 is valid for the first long value.
  buffers.push_back(listed_prefix(values));
  Buffer<uint8_t> base = values;
  size_t base_start = 0;
  uint32_t index = 0;
  bool uses_buffers = false;
  for (size_t i = 0; i < n; ++i) {
    const size_t start = static_cast<size_t>(offsets[i]);
    const uint64_t length = static_cast<uint64_t>(offsets[i + 1] - offsets[i]);
    const uint8_t* p = data + start;
    if (length <= arrow::kMaxInlineSize) {
      out[i] = View::make_inline(p, static_cast<uint32_t>(length));
      continue;
    }
    // The length test is compiled for 64-bit offsets alone; a length between 32-bit offsets fits
    // in uint32_t anyway.
    if constexpr (sizeof(O) == 8) {
      if (length > UINT32_MAX) [[unlikely]] {
        return EngineError::compute("max string/binary length exceeded");
      }
    }
    uses_buffers = true;
    // Offsets never decrease, so start is at or after base_start and the unsigned difference does
    // not wrap.
    uint64_t distance = start - base_start;
    // Too far for a 32-bit offset, so a new buffer begins exactly at this value. With base_start 0
    // and start 5000000000 the distance exceeds 4294967295, and the view gets index 1 and offset
    // 0.
    if (distance > UINT32_MAX) [[unlikely]] {
      // Tested before the increment, which would otherwise wrap to 0 and point views at the first
      // buffer.
      if (index == UINT32_MAX) return EngineError::compute("max buffers exceeded");
      base = values.sliced_no_check(start, values.size() - start);
      base_start = start;
      buffers.push_back(listed_prefix(base));
      ++index;
      distance = 0;
    }
    out[i] = View::make_long(p, static_cast<uint32_t>(length), index, static_cast<uint32_t>(distance));
  }
  views.set_len(n);
  // When all values were inlined no view refers to a buffer, so the list is emptied and the result
  // does not keep the source bytes alive.
  if (!uses_buffers) buffers.clear();
  return views_over(std::move(views), std::move(buffers), source.optional_validity());
}

// The template is defined in this source file, so both offset widths are instantiated for callers
// elsewhere.
template Result<arrow::BinaryViewArray> binary_to_view_array(const arrow::BinaryArray<int32_t>&);
template Result<arrow::BinaryViewArray> binary_to_view_array(const arrow::BinaryArray<int64_t>&);

arrow::Utf8Array<int64_t> utf8_to_large_utf8_array(const arrow::Utf8Array<int32_t>& source) {
  // Only the offsets are rebuilt; the new array is given the source's own value buffer.
  return arrow::Utf8Array<int64_t>::new_unchecked(ArrowDataType::large_utf8(), arrow::offsets_widen(source.offsets()),
                                                  source.values(), source.optional_validity());
}

// Copies the values one after another into a single buffer and records where each ends. Rows under
// nulls are copied as well, so their lengths count towards the offsets.
arrow::BinaryArray<int64_t> view_to_large_binary_array(const arrow::BinaryViewArray& source) {
  // The copy loop does no capacity check, so this total must cover the lengths of all views, null
  // rows included.
  const uint64_t total = source.total_value_bytes();
  const std::span<const View> views = source.views().span();
  const size_t n = views.size();
  const Buffer<uint8_t>* buffers = source.data_buffers()->data();
  arrow::Vec<uint8_t> bytes = arrow::Vec<uint8_t>::with_capacity(static_cast<size_t>(total));
  arrow::Vec<int64_t> offsets = arrow::Vec<int64_t>::with_capacity(n + 1);
  uint8_t* dst = bytes.data();
  int64_t* off = offsets.data();
  int64_t at = 0;
  off[0] = 0;
  for (size_t i = 0; i < n; ++i) {
    const View& v = views[i];
    // An empty value is skipped, so no pointer is resolved for it and memcpy is not handed one
    // that may be invalid.
    if (v.length != 0) std::memcpy(dst + at, arrow::view_value_ptr(v, buffers), v.length);
    at += v.length;
    off[i + 1] = at;
  }
  bytes.set_len(static_cast<size_t>(at));
  offsets.set_len(n + 1);
  // The unchecked constructor below is given the validity directly, so its length is compared here
  // first.
  if (source.optional_validity() && source.optional_validity()->len() != n) [[unlikely]] {
    panic("validity must be equal to the array's length");
  }
  return arrow::BinaryArray<int64_t>::new_unchecked(
      ArrowDataType::large_binary(), arrow::OffsetsBuffer<int64_t>::new_unchecked(Buffer<int64_t>(std::move(offsets))),
      Buffer<uint8_t>(std::move(bytes)), source.optional_validity());
}

// Makes views over fixed-size values without offsets. Small elements are inlined; larger ones
// point into slices of the source buffer.
arrow::BinaryViewArray fixed_size_binary_to_views(const arrow::FixedSizeBinaryArray& source) {
  const size_t size = source.size();
  const size_t n = source.len();
  const Buffer<uint8_t>& values = source.values();
  arrow::Vec<View> views = arrow::Vec<View>::with_capacity(n);
  // This branch also takes size 0, which keeps the division below from dividing by zero.
  if (size <= arrow::kMaxInlineSize) {
    // The span is cut to n * size bytes, so spare bytes at the end of the buffer make no views.
    // The size fits in uint8_t because of the branch condition.
    arrow::push_inline_views(views, values.span().first(n * size), static_cast<uint8_t>(size));
    return views_over(std::move(views), {}, source.optional_validity());
  }
  // Every data buffer holds whole elements and stays addressable by 32-bit offsets.
  const size_t per = UINT32_MAX / size;
  arrow::ViewBuffers buffers;
  // For size 1000, per is 4294967, so a slice has at most 4294967000 bytes and no element
  // straddles two slices.
  for (size_t first = 0; first < n; first += per) {
    // The last slice takes the elements that are left, which may be fewer than per.
    const size_t count = std::min(per, n - first);
    if (buffers.size() >= UINT32_MAX) [[unlikely]] panic("max buffers exceeded");
    Buffer<uint8_t> part = values.sliced_no_check(first * size, count * size);
    // buffers.size() is the index this slice will get, so the views must be pushed before the
    // slice is. The slice is also read here before it is moved away.
    arrow::push_buffer_views(views, part.span(), static_cast<uint32_t>(size), count,
                             static_cast<uint32_t>(buffers.size()));
    buffers.push_back(std::move(part));
  }
  return views_over(std::move(views), std::move(buffers), source.optional_validity());
}

arrow::PrimitiveArray<uint32_t> view_byte_lengths(const arrow::BinaryViewArray& source) {
  const std::span<const View> views = source.views().span();
  arrow::Vec<uint32_t> lengths = arrow::Vec<uint32_t>::with_capacity(views.size());
  uint32_t* dst = lengths.data();
  // The length is stored in the view itself, so no data buffer is read. Null rows take whatever
  // length their view holds, hidden by the shared validity.
  for (size_t i = 0; i < views.size(); ++i) dst[i] = views[i].length;
  lengths.set_len(views.size());
  return arrow::PrimitiveArray<uint32_t>::new_unchecked(ArrowDataType::uint32(), Buffer<uint32_t>(std::move(lengths)),
                                                        source.optional_validity());
}

// Entries of the cast dispatcher.

Result<ArrayRef> offset_text_to_utf8_view(const Array& text) {
  // Whatever is not Utf8 is downcast as LargeUtf8, so the dispatcher must send one of these two
  // types.
  Result<arrow::BinaryViewArray> bytes =
      text.dtype().tag() == arrow::ArrowTypeTag::Utf8
          ? binary_to_view_array(as_bytes(cast_downcast<arrow::Utf8Array<int32_t>>(text)))
          : binary_to_view_array(as_bytes(cast_downcast<arrow::Utf8Array<int64_t>>(text)));
  if (!bytes) return std::move(bytes).error();
  // The source is UTF-8 already.
  return std::make_unique<arrow::Utf8ViewArray>(relabel_as_text(*bytes));
}

Result<ArrayRef> utf8_to_large_utf8(const Array& utf8) {
  return std::make_unique<arrow::Utf8Array<int64_t>>(
      utf8_to_large_utf8_array(cast_downcast<arrow::Utf8Array<int32_t>>(utf8)));
}

Result<ArrayRef> view_to_large_binary(const Array& binary_view) {
  return std::make_unique<arrow::BinaryArray<int64_t>>(
      view_to_large_binary_array(cast_downcast<arrow::BinaryViewArray>(binary_view)));
}

Result<ArrayRef> utf8_view_to_large_utf8(const Array& utf8_view) {
  // The text views are relabelled as binary first, so the one copy routine serves both; its
  // buffers then go into the text array without a second copy.
  arrow::BinaryArray<int64_t> bytes =
      view_to_large_binary_array(arrow::utf8_view_to_binary_view(cast_downcast<arrow::Utf8ViewArray>(utf8_view)));
  // Copied from UTF-8 views: no check again.
  return std::make_unique<arrow::Utf8Array<int64_t>>(arrow::Utf8Array<int64_t>::new_unchecked(
      ArrowDataType::large_utf8(), bytes.offsets(), bytes.values(), bytes.optional_validity()));
}

Result<ArrayRef> binary_view_as_utf8_view(const Array& binary_view) {
  // The views are relabelled without looking at the bytes, so the caller must already have
  // established that the values are UTF-8.
  return std::make_unique<arrow::Utf8ViewArray>(relabel_as_text(cast_downcast<arrow::BinaryViewArray>(binary_view)));
}

Result<ArrayRef> values_to_binary_view(const Array& source, const ArrowDataType& to) {
  using Tag = arrow::ArrowTypeTag;
  // Moves a converted array into a box and passes an error on unchanged, for the conversions that
  // can fail.
  auto boxed = [](Result<arrow::BinaryViewArray> r) -> Result<ArrayRef> {
    if (!r) return std::move(r).error();
    return std::make_unique<arrow::BinaryViewArray>(std::move(r).value());
  };
  switch (source.dtype().tag()) {
    case Tag::Int8: case Tag::Int16: case Tag::Int32: case Tag::Int64: case Tag::UInt8: case Tag::UInt16:
    case Tag::UInt32: case Tag::UInt64: case Tag::Float32: case Tag::Float64:
      // Number and fixed-size conversions return an array and not a Result, so they are boxed
      // directly.
      return std::make_unique<arrow::BinaryViewArray>(number_array_to_view(source));
    case Tag::Binary:
      return boxed(binary_to_view_array(cast_downcast<arrow::BinaryArray<int32_t>>(source)));
    case Tag::LargeBinary:
      return boxed(binary_to_view_array(cast_downcast<arrow::BinaryArray<int64_t>>(source)));
    case Tag::FixedSizeBinary:
      return std::make_unique<arrow::BinaryViewArray>(
          fixed_size_binary_to_views(cast_downcast<arrow::FixedSizeBinaryArray>(source)));
    // Text sources have no case here and get the unsupported error, which is built from both
    // types.
    default:
      return cast_unsupported_error(source.dtype(), to);
  }
}

}  // namespace vexil::compute
