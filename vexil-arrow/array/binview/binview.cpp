/// BinaryViewArray and Utf8ViewArray: construction, Array operations, cached totals and conversions.
#include "vexil-arrow/array/binview/binview.h"

#include <fmt/format.h>

#include "vexil-error/error.h"
#include "vexil-error/macros.h"
#include "vexil-error/panic.h"

namespace vexil::arrow {

// Construction, copying, slicing, splitting and conversion of the view arrays, all done by
// handling handles to shared storage instead of copying value bytes. The factories feed one
// private constructor, which guarantees a non-null buffer list. Beside the Views travel two
// totals: the buffer total is fixed when the array is built, while the value total may be unknown
// until `total_value_bytes` sums the Views. Operations that change the View window must reset that
// cache, and those that keep the window carry it along.
const SharedViewBuffers& empty_view_buffers() {
  // A function-local static is initialised once even under concurrent first calls, so arrays built
  // without buffers share one list object.
  static const SharedViewBuffers kEmpty = std::make_shared<const ViewBuffers>();
  return kEmpty;
}

uint64_t sum_buffer_lengths(const ViewBuffers& buffers) {
  uint64_t total = 0;
  for (const Buffer<uint8_t>& b : buffers) total += b.size();
  return total;
}

// A null `buffers` becomes the shared empty list here, because `buffers_span` and
// `value_unchecked` dereference `buffers_` without a test.
template <class K>
BinaryViewArrayGeneric<K>::BinaryViewArrayGeneric(ArrowDataType dtype, Buffer<View> views,
                                                  SharedViewBuffers buffers, std::optional<Bitmap> validity,
                                                  uint64_t total_value_bytes, uint64_t total_buffer_bytes)
    : dtype_(std::move(dtype)),
      views_(std::move(views)),
      buffers_(buffers ? std::move(buffers) : empty_view_buffers()),
      validity_(std::move(validity)),
      total_value_bytes_(total_value_bytes),
      total_buffer_bytes_(total_buffer_bytes) {}

// Written by hand because a `std::atomic` member cannot be copied; the cached total is loaded and
// used to initialise the new atomic. Copying the `buffers_` pointer keeps the identity of the
// list.
template <class K>
BinaryViewArrayGeneric<K>::BinaryViewArrayGeneric(const BinaryViewArrayGeneric& o)
    : Array(o),
      dtype_(o.dtype_),
      views_(o.views_),
      buffers_(o.buffers_),
      validity_(o.validity_),
      total_value_bytes_(o.cached_total_value_bytes()),
      total_buffer_bytes_(o.total_buffer_bytes_) {}

// Moving the shared pointer leaves `o.buffers_` null, so the source must not have its values read
// until it is assigned again.
template <class K>
BinaryViewArrayGeneric<K>::BinaryViewArrayGeneric(BinaryViewArrayGeneric&& o) noexcept
    : Array(o),
      dtype_(std::move(o.dtype_)),
      views_(std::move(o.views_)),
      buffers_(std::move(o.buffers_)),
      validity_(std::move(o.validity_)),
      total_value_bytes_(o.cached_total_value_bytes()),
      total_buffer_bytes_(o.total_buffer_bytes_) {}

template <class K>
BinaryViewArrayGeneric<K>& BinaryViewArrayGeneric<K>::operator=(const BinaryViewArrayGeneric& o) {
  if (this != &o) {
    dtype_ = o.dtype_;
    views_ = o.views_;
    buffers_ = o.buffers_;
    validity_ = o.validity_;
    // The store is atomic but the assignment as a whole is not, so no other thread may read this
    // array meanwhile.
    total_value_bytes_.store(o.cached_total_value_bytes(), std::memory_order_relaxed);
    total_buffer_bytes_ = o.total_buffer_bytes_;
  }
  return *this;
}

template <class K>
BinaryViewArrayGeneric<K>& BinaryViewArrayGeneric<K>::operator=(BinaryViewArrayGeneric&& o) noexcept {
  // Without this test a self-move would move each member onto itself.
  if (this != &o) {
    dtype_ = std::move(o.dtype_);
    views_ = std::move(o.views_);
    buffers_ = std::move(o.buffers_);
    validity_ = std::move(o.validity_);
    total_value_bytes_.store(o.cached_total_value_bytes(), std::memory_order_relaxed);
    total_buffer_bytes_ = o.total_buffer_bytes_;
  }
  return *this;
}

template <class K>
Result<BinaryViewArrayGeneric<K>> BinaryViewArrayGeneric<K>::try_new(ArrowDataType dtype, Buffer<View> views,
                                                                     SharedViewBuffers buffers,
                                                                     std::optional<Bitmap> validity) {
  // Must precede the checks, which dereference `buffers`.
  if (!buffers) buffers = empty_view_buffers();
  // The View checks come first, so a doubly broken array reports its Views.
  if constexpr (K::kUtf8) {
    VEXIL_TRY(validate_utf8_views(views.span(), *buffers));
  } else {
    VEXIL_TRY(validate_binary_views(views.span(), *buffers));
  }
  if (validity && validity->len() != views.size()) {
    return EngineError::make_static(ErrorKind::ComputeError,
                                    "validity mask length must match the number of values");
  }
  // Summed in its own statement, because the call below moves `buffers` away and argument
  // evaluation order is not fixed.
  const uint64_t buffer_bytes = sum_buffer_lengths(*buffers);
  return BinaryViewArrayGeneric(std::move(dtype), std::move(views), std::move(buffers), std::move(validity),
                                kUnknownTotalBytes, buffer_bytes);
}

// A wrong `total_value_bytes` is never corrected: anything other than the marker is later returned
// as the cached sum.
template <class K>
BinaryViewArrayGeneric<K> BinaryViewArrayGeneric<K>::new_unchecked(ArrowDataType dtype, Buffer<View> views,
                                                                   SharedViewBuffers buffers,
                                                                   std::optional<Bitmap> validity,
                                                                   uint64_t total_value_bytes,
                                                                   uint64_t total_buffer_bytes) {
  return BinaryViewArrayGeneric(std::move(dtype), std::move(views), std::move(buffers), std::move(validity),
                                total_value_bytes, total_buffer_bytes);
}

template <class K>
BinaryViewArrayGeneric<K> BinaryViewArrayGeneric<K>::new_unchecked_unknown_totals(
    ArrowDataType dtype, Buffer<View> views, SharedViewBuffers buffers, std::optional<Bitmap> validity) {
  // The constructor would replace a null list too, but the sum on the next line dereferences it
  // first.
  if (!buffers) buffers = empty_view_buffers();
  const uint64_t buffer_bytes = sum_buffer_lengths(*buffers);
  return BinaryViewArrayGeneric(std::move(dtype), std::move(views), std::move(buffers), std::move(validity),
                                kUnknownTotalBytes, buffer_bytes);
}

template <class K>
BinaryViewArrayGeneric<K> BinaryViewArrayGeneric<K>::new_empty(ArrowDataType dtype) {
  return BinaryViewArrayGeneric(std::move(dtype), Buffer<View>(), empty_view_buffers(), std::nullopt, 0, 0);
}

template <class K>
BinaryViewArrayGeneric<K> BinaryViewArrayGeneric<K>::new_null(ArrowDataType dtype, size_t length) {
  // Zeroed Views have length 0, so the value total is exactly 0 and can be stored as known.
  return BinaryViewArrayGeneric(std::move(dtype), Buffer<View>::zeroed(length), empty_view_buffers(),
                                bitmap_new_zeroed(length), 0, 0);
}

template <class K>
const ArrowDataType& BinaryViewArrayGeneric<K>::kind_dtype() {
  static const ArrowDataType kType = K::kUtf8 ? ArrowDataType::utf8_view() : ArrowDataType::binary_view();
  return kType;
}

template <class K>
typename BinaryViewArrayGeneric<K>::value_type BinaryViewArrayGeneric<K>::value(size_t i) const {
  // The only bounds check on this path; `value_unchecked` indexes the Views directly.
  VEXIL_ASSERT(i < len(), "assertion failed: i < self.len()");
  return value_unchecked(i);
}

template <class K>
uint64_t BinaryViewArrayGeneric<K>::total_value_bytes() const {
  uint64_t cached = total_value_bytes_.load(std::memory_order_relaxed);
  // Zero is a genuine cached total, since the marker is UINT64_MAX, so an array of empty values is
  // not summed again. With View lengths 3, 20 and 0 the first call stores 23 and later calls
  // return it from here.
  if (cached != kUnknownTotalBytes) return cached;
  // Racing readers store the same sum, so a relaxed store is enough.
  const uint64_t sum = sum_view_lengths(views_.span());
  total_value_bytes_.store(sum, std::memory_order_relaxed);
  return sum;
}

template <class K>
void BinaryViewArrayGeneric<K>::slice_no_check(size_t offset, size_t length) {
  validity_slice_no_check(validity_, offset, length);
  views_.slice_no_check(offset, length);
  // The cached sum covered the old window: lengths 3, 20 and 5 give 28, but slicing to offset 1,
  // length 2 leaves 25. The buffer total stays, as the buffer list is untouched.
  total_value_bytes_.store(kUnknownTotalBytes, std::memory_order_relaxed);
}

template <class K>
std::pair<BinaryViewArrayGeneric<K>, BinaryViewArrayGeneric<K>> BinaryViewArrayGeneric<K>::split_in_two_typed(
    size_t offset) const {
  auto [lv, rv] = validity_split_in_two(validity_, offset);
  // Requires offset <= n, otherwise the unsigned `n - offset` below wraps around.
  const size_t n = len();
  // An empty half has a known total of 0; the other starts unknown even if this array's total was
  // cached. Splitting 5 values at 0 gives a head with total 0 and a tail to be summed on demand.
  // Both halves report the full buffer total, so adding them counts the shared buffers twice.
  BinaryViewArrayGeneric head(dtype_, views_.sliced_no_check(0, offset), buffers_, std::move(lv),
                              offset == 0 ? 0 : kUnknownTotalBytes, total_buffer_bytes_);
  BinaryViewArrayGeneric tail(dtype_, views_.sliced_no_check(offset, n - offset), buffers_, std::move(rv),
                              offset == n ? 0 : kUnknownTotalBytes, total_buffer_bytes_);
  return {std::move(head), std::move(tail)};
}

template <class K>
ArrayHalves BinaryViewArrayGeneric<K>::split_in_two_no_check(size_t offset) const {
  auto [head, tail] = split_in_two_typed(offset);
  return {std::make_unique<BinaryViewArrayGeneric>(std::move(head)),
          std::make_unique<BinaryViewArrayGeneric>(std::move(tail))};
}

template <class K>
ArrayRef BinaryViewArrayGeneric<K>::with_validity_unchecked(std::optional<Bitmap> validity) const {
  // The copy shares Views and buffers and keeps the cached value total, which stays right because
  // null slots are counted in it as well.
  auto out = std::make_unique<BinaryViewArrayGeneric>(*this);
  out->validity_ = std::move(validity);
  return out;
}

template <class K>
BinaryViewArrayGeneric<K> BinaryViewArrayGeneric<K>::with_validity(std::optional<Bitmap> validity) && {
  // Checked before the assignment, so a mismatch panics with the array unchanged.
  check_validity_len(validity, len());
  validity_ = std::move(validity);
  return std::move(*this);
}

// The member templates are defined in this source file, so each kind needs an instantiation here
// to match its `extern template` in the header.
template class BinaryViewArrayGeneric<BytesKind>;
template class BinaryViewArrayGeneric<TextKind>;

Result<Utf8ViewArray> binary_view_to_utf8_view(const BinaryViewArray& array) {
  VEXIL_TRY(check_views_utf8(array.views().span(), array.buffers_span(), array.buffers_span()));
  // The Views are the same, so the value total carries over; an unknown one stays unknown instead
  // of being computed. The result is built with the kind's own type, not the input's
  // `stored_dtype`.
  return Utf8ViewArray::new_unchecked(Utf8ViewArray::kind_dtype(), array.views(), array.data_buffers(),
                                      array.optional_validity(), array.cached_total_value_bytes(),
                                      array.total_buffer_bytes());
}

// Needs no check and cannot fail, since arbitrary bytes are valid binary values.
BinaryViewArray utf8_view_to_binary_view(const Utf8ViewArray& array) {
  return BinaryViewArray::new_unchecked(BinaryViewArray::kind_dtype(), array.views(), array.data_buffers(),
                                        array.optional_validity(), array.cached_total_value_bytes(),
                                        array.total_buffer_bytes());
}

void view_array_display_value(const BinaryViewArray& array, size_t i, std::string& out) {
  // Fetched before anything is appended, so an out-of-range `i` panics with `out` untouched.
  std::span<const uint8_t> bytes = array.value(i);
  out.push_back('[');
  for (size_t k = 0; k < bytes.size(); ++k) {
    if (k > 0) out.append(", ");
    // fmt prints a `uint8_t` as a decimal number, not a character, so the bytes of "Hi" come out
    // as [72, 105].
    fmt::format_to(std::back_inserter(out), "{}", bytes[k]);
  }
  out.push_back(']');
}

}  // namespace vexil::arrow
