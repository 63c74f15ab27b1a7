/// The binary-view and text-view members of select by mask.
#include <unordered_set>

#include "vexil-arrow/array/binview/mutable.h"
#include "vexil-arrow/bitmap/ops.h"
#include "vexil-compute/if_then_else/if_then_else.h"
#include "vexil-error/panic.h"

namespace vexil::compute {

using arrow::BinaryViewArray;
using arrow::Bitmap;
using arrow::View;
using arrow::ViewBuffers;

namespace {

// Whether one buffer occurs twice in `buffers`, buffers told apart by data address and length (the
// key the builder's sharing mode matches by).
bool has_duplicate_buffers(const ViewBuffers& buffers) {
  // Both members count for equality: two buffers that start at the same byte but differ in length
  // are different keys, while two list entries over the same bytes are one key.
  struct Key {
    const uint8_t* data;
    size_t len;
    bool operator==(const Key&) const = default;
  };
  // The multiplication spreads a small length over the high bits before it is mixed with the
  // address. A collision costs only time, since equality decides whether a key is a repeat.
  struct Hash {
    size_t operator()(const Key& k) const noexcept {
      return std::hash<const void*>()(k.data) ^
             (std::hash<size_t>()(k.len) * 0x9E3779B97F4A7C15ULL);
    }
  };
  std::unordered_set<Key, Hash> seen;
  seen.reserve(buffers.size());
  for (const auto& b : buffers) {
    // The second member of insert's result is false when an equal key is already present, so the
    // list A, B, A returns true at its third entry without looking further.
    if (!seen.insert(Key{b.data(), b.size()}).second) return true;
  }
  return false;
}

// Rebuilds selected Views into a new array whose Views point only into its own buffer list: the
// input buffers adopted once each when the combined list repeats a buffer, else the long values
// copied.
BinaryViewArray rebuild(const arrow::Vec<View>& views, const ViewBuffers& combined,
                        arrow::ArrowDataType dtype, std::optional<Bitmap> validity) {
  // The buffer index of each long View must be a position in `combined`, because its bytes are
  // looked up through that list. Both branches push one View per row in order, so row i of the
  // result still matches bit i of `validity`.
  auto b = arrow::BinaryViewBuilder::with_capacity(views.size());
  const arrow::Buffer<uint8_t>* buffers = combined.data();
  if (has_duplicate_buffers(combined)) {
    for (const View& v : views.span()) b.push_view_shared(v, buffers);
  } else {
    for (const View& v : views.span()) b.push_view(v, buffers);
  }
  BinaryViewArray built = std::move(b).finish();
  // The bitmap comes from the mask and the input arrays, not from the builder, so its length is
  // compared here before the parts are joined.
  if (validity && validity->len() != views.size()) [[unlikely]] {
    panic("validity must be equal to the array's length");
  }
  // The built array serves only as a source of parts: its Views, buffers and byte totals are kept,
  // while the caller's type and validity take the place of its own.
  return BinaryViewArray::new_unchecked(std::move(dtype), built.views(), built.data_buffers(),
                                        std::move(validity), built.total_value_bytes(),
                                        built.total_buffer_bytes());
}

// The View of a broadcast value: inline up to 12 bytes, else pointing at `offset` of buffer
// `index`, whose bytes the caller appends to `long_bytes`. The offset must fit 32 bits.
View scalar_view(std::span<const uint8_t> value, uint32_t index, arrow::Vec<uint8_t>& long_bytes) {
  // An inline value leaves `long_bytes` untouched and `index` unused, so the caller can tell from
  // empty bytes that no extra buffer is needed.
  if (value.size() <= arrow::kMaxInlineSize)
    return View::make_inline(value.data(), uint32_t(value.size()));
  // Read before the bytes are appended, so it is where this value will start. Two long values of
  // 20 and 30 bytes passed in turn get offsets 0 and 20.
  const size_t offset = long_bytes.size();
  if (offset > UINT32_MAX || value.size() > UINT32_MAX) [[unlikely]] {
    panic("assertion failed: the bytes of a broadcast value fit a 32-bit offset");
  }
  long_bytes.extend(value);
  return View::make_long(value.data(), uint32_t(value.size()), index, uint32_t(offset));
}

// An array's buffers followed by a broadcast value's own buffer (none for an inline value).
ViewBuffers with_value_buffer(const BinaryViewArray& array, arrow::Vec<uint8_t>&& long_bytes) {
  // The array's buffers keep their positions, so its Views stay valid as they are. The value's
  // buffer lands at the position equal to the array's buffer count, which is the index the callers
  // gave to `scalar_view`.
  ViewBuffers combined(array.buffers_span().begin(), array.buffers_span().end());
  if (!long_bytes.empty()) combined.emplace_back(std::move(long_bytes));
  return combined;
}

// Validity of a result that mixes an array with a broadcast value, which is never null: a row is
// valid where the value was chosen or the array's row is valid. With `invert` the value sits on
// the clear mask bits. For mask 1,0 and validity 0,0 the result is 1,0 without `invert` and 0,1
// with it. An array without validity gives a result without one.
std::optional<Bitmap> or_mask(const Bitmap& mask, const std::optional<Bitmap>& validity,
                              bool invert) {
  if (!validity) return std::nullopt;
  return invert ? arrow::bitmap_or_not(*validity, mask) : arrow::bitmap_or(mask, *validity);
}

// Puts the text type on a binary result, keeping Views, buffers, validity and totals. No UTF-8
// check is made: the callers below pass only results whose rows are whole values taken from text
// inputs.
arrow::Utf8ViewArray as_text(BinaryViewArray a) {
  return arrow::Utf8ViewArray::new_unchecked(arrow::Utf8ViewArray::kind_dtype(), a.views(),
                                             a.data_buffers(), a.optional_validity(),
                                             a.total_value_bytes(), a.total_buffer_bytes());
}

}  // namespace

BinaryViewArray MaskSelectKernel<BinaryViewArray>::select_by_mask(const Bitmap& mask,
                                                                  const Array& if_true,
                                                                  const Array& if_false) {
  std::optional<Bitmap> validity =
      select_validity(mask, if_true.optional_validity(), if_false.optional_validity());
  // Compares the identity of the list object, not its contents. Two separate lists holding the
  // same buffers go on to the general path, where `rebuild` finds the repeats.
  if (if_true.data_buffers().get() == if_false.data_buffers().get()) {
    // One list object: the Views already index it; no offset, and the copy path.
    arrow::Vec<View> views =
        select_values_by_mask(mask, if_true.views().span(), if_false.views().span(), 0);
    auto b = arrow::BinaryViewBuilder::with_capacity(views.size());
    for (const View& v : views.span()) b.push_view(v, if_true.buffers_span().data());
    BinaryViewArray built = std::move(b).finish();
    return BinaryViewArray::new_unchecked(BinaryViewArray::kind_dtype(), built.views(),
                                          built.data_buffers(), std::move(validity),
                                          built.total_value_bytes(), built.total_buffer_bytes());
  }
  ViewBuffers combined(if_true.buffers_span().begin(), if_true.buffers_span().end());
  combined.insert(combined.end(), if_false.buffers_span().begin(), if_false.buffers_span().end());
  if (if_true.buffers_span().size() > UINT32_MAX) [[unlikely]]
    panic("too many data buffers for one View index");
  // Matches the order of `combined`, `if_true`'s buffers first: with 2 buffers there, a long View
  // of `if_false` with index 1 becomes index 3.
  const auto offset = static_cast<uint32_t>(if_true.buffers_span().size());
  arrow::Vec<View> views =
      select_values_by_mask(mask, if_true.views().span(), if_false.views().span(), offset);
  return rebuild(views, combined, BinaryViewArray::kind_dtype(), std::move(validity));
}

BinaryViewArray MaskSelectKernel<BinaryViewArray>::select_broadcast_true(const Bitmap& mask,
                                                                         Scalar if_true,
                                                                         const Array& if_false) {
  arrow::Vec<uint8_t> bytes;
  // Must run before `bytes` is moved into the list below, since it both fills `bytes` and fixes
  // the index of the buffer they become.
  const View v = scalar_view(if_true, static_cast<uint32_t>(if_false.buffers_span().size()), bytes);
  const ViewBuffers combined = with_value_buffer(if_false, std::move(bytes));
  // `true` inverts the selector, so `if_false`'s Views are taken at clear mask bits and the value
  // at set ones. The `false` given to `or_mask` below marks those same set bits valid.
  arrow::Vec<View> views = select_values_broadcast_one(true, mask, if_false.views().span(), v);
  return rebuild(views, combined, BinaryViewArray::kind_dtype(),
                 or_mask(mask, if_false.optional_validity(), false));
}

// Mirror of `select_broadcast_true`: the array is on the true side, so the selector is not
// inverted, and the value fills the clear bits.
BinaryViewArray MaskSelectKernel<BinaryViewArray>::select_broadcast_false(const Bitmap& mask,
                                                                          const Array& if_true,
                                                                          Scalar if_false) {
  arrow::Vec<uint8_t> bytes;
  const View v = scalar_view(if_false, static_cast<uint32_t>(if_true.buffers_span().size()), bytes);
  const ViewBuffers combined = with_value_buffer(if_true, std::move(bytes));
  arrow::Vec<View> views = select_values_broadcast_one(false, mask, if_true.views().span(), v);
  // `true` here makes the clear mask bits valid, the rows that took `if_false`; the set rows keep
  // `if_true`'s validity.
  return rebuild(views, combined, BinaryViewArray::kind_dtype(),
                 or_mask(mask, if_true.optional_validity(), true));
}

BinaryViewArray MaskSelectKernel<BinaryViewArray>::select_broadcast_both(
    const arrow::ArrowDataType& dtype, const Bitmap& mask, Scalar if_true, Scalar if_false) {
  arrow::Vec<uint8_t> bytes;
  const View t = scalar_view(if_true, 0, bytes);
  // Both values share one buffer, index 0, and the false value's bytes follow the true value's.
  // The calls may not be reordered around the move of `bytes` below.
  const View f = scalar_view(if_false, 0, bytes);
  ViewBuffers combined;
  if (!bytes.empty()) combined.emplace_back(std::move(bytes));
  arrow::Vec<View> views = select_values_broadcast_both(mask, t, f);
  // Neither value can be null, so there is no validity. The list has at most one buffer and thus
  // no repeat, which leads `rebuild` to its copying branch.
  return rebuild(views, combined, dtype, std::nullopt);
}

// The text members run the binary kernel on binary forms of their inputs and retype the result, so
// the selection rules live in one place.
arrow::Utf8ViewArray MaskSelectKernel<arrow::Utf8ViewArray>::select_by_mask(const Bitmap& mask,
                                                                            const Array& if_true,
                                                                            const Array& if_false) {
  return as_text(MaskSelectKernel<BinaryViewArray>::select_by_mask(
      mask, arrow::utf8_view_to_binary_view(if_true), arrow::utf8_view_to_binary_view(if_false)));
}

arrow::Utf8ViewArray MaskSelectKernel<arrow::Utf8ViewArray>::select_broadcast_true(
    const Bitmap& mask, Scalar if_true, const Array& if_false) {
  return as_text(MaskSelectKernel<BinaryViewArray>::select_broadcast_true(
      mask, arrow::value_bytes(if_true), arrow::utf8_view_to_binary_view(if_false)));
}

arrow::Utf8ViewArray MaskSelectKernel<arrow::Utf8ViewArray>::select_broadcast_false(
    const Bitmap& mask, const Array& if_true, Scalar if_false) {
  return as_text(MaskSelectKernel<BinaryViewArray>::select_broadcast_false(
      mask, arrow::utf8_view_to_binary_view(if_true), arrow::value_bytes(if_false)));
}

// The type argument is ignored: the binary kernel gets its own type, and `as_text` replaces that
// with the text type.
arrow::Utf8ViewArray MaskSelectKernel<arrow::Utf8ViewArray>::select_broadcast_both(
    const arrow::ArrowDataType&, const Bitmap& mask, Scalar if_true, Scalar if_false) {
  return as_text(MaskSelectKernel<BinaryViewArray>::select_broadcast_both(
      BinaryViewArray::kind_dtype(), mask, arrow::value_bytes(if_true),
      arrow::value_bytes(if_false)));
}

}  // namespace vexil::compute
