/// Offsets building, checks and width changes.
#include "vexil-arrow/offset/offsets.h"

#include <limits>

#include "vexil-arrow/array/binview/view.h"
#include "vexil-error/error.h"
#include "vexil-error/macros.h"
#include "vexil-error/panic.h"
#include "vexil-error/utf8.h"

namespace vexil::arrow {

namespace {

// Builds, checks, rebases and converts offsets, where n values need n + 1 non-decreasing entries.
// Offsets grows by appending ends, and its try_ methods test the room left in O before they write;
// freeze then moves the entries into an OffsetsBuffer, whose slices share storage. Raw entries
// enter either class through offsets_check, while the unchecked constructors rely on the caller.
// The text check tests bounds and character starts but not the order of inner offsets, so it
// relies on offsets_check having held.
EngineError overflow_error() { return EngineError::make_static(ErrorKind::ComputeError, "overflow"); }

}  // namespace

template <OffsetType O>
Offsets<O> Offsets<O>::with_capacity(size_t n) {
  // The extra halving leaves headroom, so neither n + 1 nor its size in bytes can wrap.
  if (n >= SIZE_MAX / sizeof(O) / 2) panic("capacity overflow");
  Vec<O> v = Vec<O>::with_capacity(n + 1);
  v.push_back(O{0});
  return Offsets(std::move(v));
}

template <OffsetType O>
Result<Offsets<O>> Offsets<O>::try_from_vec(Vec<O>&& entries) {
  VEXIL_TRY(offsets_check<O>(entries.span()));
  return Offsets(std::move(entries));
}

template <OffsetType O>
Status Offsets<O>::try_push(uint64_t length) {
  const O last = vec_.back();
  constexpr uint64_t kMax = static_cast<uint64_t>(std::numeric_limits<O>::max());
  // Comparing with the remaining room avoids a sum that could wrap. With 32-bit offsets and a last
  // entry of 2147483640 the room is 7: length 7 reaches the maximum and length 8 fails.
  if (length > kMax - static_cast<uint64_t>(last)) [[unlikely]] return overflow_error();
  vec_.push_back(static_cast<O>(static_cast<uint64_t>(last) + length));
  return {};
}

template <OffsetType O>
Status Offsets<O>::try_extend_from_slice(std::span<const O> source, size_t start, size_t length) {
  if (length == 0) return {};
  // A range of length values reads length + 1 entries, hence the >=. With 4 entries and start 1,
  // length 2 reads entries 1 to 3 and length 3 panics. Subtracting keeps start + length from
  // wrapping in the test.
  if (start > source.size() || length >= source.size() - start) {
    panic(fmt::format("range end index {} out of range for slice of length {}", start + length + 1,
                      source.size()));
  }
  // The appended entries grow by the range's own extent, so only that extent has to fit: a short range
  // near the end of a large source is accepted whenever its bytes fit.
  const uint64_t extent = static_cast<uint64_t>(source[start + length]) - static_cast<uint64_t>(source[start]);
  const O last = vec_.back();
  constexpr uint64_t kMax = static_cast<uint64_t>(std::numeric_limits<O>::max());
  if (extent > kMax - static_cast<uint64_t>(last)) [[unlikely]] return overflow_error();
  vec_.reserve(length);
  // The pointer is taken after reserve, which may move the block; set_len counts the new entries
  // only once they are written.
  O* out = vec_.spare();
  const O* src = source.data() + start;
  // The shift may be negative. Appending both values of {10, 13, 17} after a last entry of 5 gives
  // shift -5 and new entries 8 and 12; the source's own first entry is not copied.
  const O shift = static_cast<O>(last - src[0]);
  for (size_t k = 1; k <= length; ++k) out[k - 1] = static_cast<O>(src[k] + shift);
  vec_.set_len(vec_.size() + length);
  return {};
}

template <OffsetType O>
OffsetsBuffer<O> Offsets<O>::freeze() {
  Vec<O> taken = std::move(vec_);
  // A single 0 is put back because last() and len_proxy() need at least one entry, so the builder
  // can be filled again.
  vec_ = Vec<O>();
  vec_.push_back(O{0});
  return OffsetsBuffer<O>::new_unchecked(Buffer<O>(std::move(taken)));
}

template <OffsetType O>
OffsetsBuffer<O>::OffsetsBuffer() {
  Vec<O> v;
  v.push_back(O{0});
  buf_ = Buffer<O>(std::move(v));
}

template <OffsetType O>
Result<OffsetsBuffer<O>> OffsetsBuffer<O>::try_from_buffer(Buffer<O> entries) {
  VEXIL_TRY(offsets_check<O>(entries.span()));
  return OffsetsBuffer(std::move(entries));
}

template <OffsetType O>
std::pair<OffsetsBuffer<O>, OffsetsBuffer<O>> OffsetsBuffer<O>::split_at(size_t i) const {
  VEXIL_ASSERT(i < buf_.size(), "the offset of the new Buffer cannot exceed the existing length");
  // Entry i belongs to both halves, as the end of one and the start of the other: {0, 3, 5, 9}
  // split at 1 gives {0, 3} and {3, 5, 9}. The second half is not rebased to 0.
  return {OffsetsBuffer(buf_.sliced_no_check(0, i + 1)), OffsetsBuffer(buf_.sliced_no_check(i, buf_.size() - i))};
}

template <OffsetType O>
Status offsets_check(std::span<const O> entries) {
  VEXIL_ENSURE(!entries.empty(), ComputeError, "offsets must have at least one element");
  VEXIL_ENSURE(entries[0] >= 0, ComputeError, "offsets must be larger than 0");
  // Branch-free accumulation per block keeps the common (valid) case fast.
  const O* p = entries.data();
  const size_t n = entries.size();
  size_t i = 1;
  // Each entry is compared with its predecessor, so i starts at 1. With 10 entries one block
  // covers entries 1 to 8 and the loop below takes entry 9.
  for (; i + 8 <= n; i += 8) {
    bool bad = false;
    for (size_t k = 0; k < 8; ++k) bad |= p[i + k] < p[i + k - 1];
    // Leaving with i at the start of the failing block lets the loop below meet the bad pair and
    // return the error.
    if (bad) break;
  }
  for (; i < n; ++i) {
    VEXIL_ENSURE(p[i] >= p[i - 1], ComputeError, "offsets must be monotonically increasing");
  }
  return {};
}

template <OffsetType O>
Status offsets_within_values(std::span<const O> offsets, size_t values_len) {
  VEXIL_ASSERT(!offsets.empty());
  // The cast turns a negative last entry into a huge number, so it fails this test too.
  if (static_cast<uint64_t>(offsets.back()) > values_len) {
    return EngineError::make_static(ErrorKind::ComputeError, "offsets must not exceed the values length");
  }
  return {};
}

template <OffsetType O>
Status offsets_utf8_valid(std::span<const O> offsets, std::span<const uint8_t> values) {
  // A single offset describes no values, so it passes without a bounds check.
  if (offsets.size() == 1) return {};
  VEXIL_ASSERT(offsets.size() > 1, "assertion failed: offsets.len() > 1");
  VEXIL_TRY(offsets_within_values<O>(offsets, values.size()));
  const uint64_t first = static_cast<uint64_t>(offsets.front());
  const uint64_t last = static_cast<uint64_t>(offsets.back());
  VEXIL_ASSERT(first <= last);
  std::span<const uint8_t> range = values.subspan(first, last - first);
  // In ASCII every byte is a whole character, so no offset can split one.
  if (is_ascii(range)) return {};
  if (!is_valid_utf8(range.data(), range.size())) {
    return EngineError::make_static(ErrorKind::ComputeError, "invalid utf-8 sequence");
  }
  // The highest offset that still points at a byte; offsets equal to the values length end the text.
  size_t last_inside = 0;
  // Offsets equal to the values length have no byte to read, so the scan from the back skips them.
  for (size_t i = offsets.size() - 1; i >= 1; --i) {
    if (static_cast<uint64_t>(offsets[i]) < values.size()) {
      last_inside = i;
      break;
    }
  }
  // Here every offset after the first lies at the end of the values, and the first one starts a
  // range already found valid.
  if (last_inside == 0) return {};
  for (size_t i = 0; i <= last_inside; ++i) {
    const uint8_t b = values[static_cast<size_t>(offsets[i])];
    // Bytes 0x80 to 0xBF continue a character. For the two bytes C3 A9, offsets 0, 1, 2 are
    // rejected because offset 1 points at A9.
    if (b >= 0x80 && b <= 0xBF) {
      return EngineError::make_static(ErrorKind::ComputeError, "non-valid char boundary detected");
    }
  }
  return {};
}

OffsetsBuffer<int64_t> offsets_widen(const OffsetsBuffer<int32_t>& source) {
  Vec<int64_t> out = Vec<int64_t>::with_capacity(source.size());
  for (int32_t o : source.span()) out.push_back_unchecked(o);
  return OffsetsBuffer<int64_t>::new_unchecked(Buffer<int64_t>(std::move(out)));
}

Result<OffsetsBuffer<int32_t>> offsets_narrow(const OffsetsBuffer<int64_t>& source) {
  // The last entry is the largest, so one comparison covers all. Entries are not rebased, so even
  // a short window that ends at 3000000000 overflows.
  if (source.last() > std::numeric_limits<int32_t>::max()) return overflow_error();
  Vec<int32_t> out = Vec<int32_t>::with_capacity(source.size());
  for (int64_t o : source.span()) out.push_back_unchecked(static_cast<int32_t>(o));
  return OffsetsBuffer<int32_t>::new_unchecked(Buffer<int32_t>(std::move(out)));
}

// The template bodies live in this source file, so other files link only against the widths
// instantiated here.
template class Offsets<int32_t>;
template class Offsets<int64_t>;
template class OffsetsBuffer<int32_t>;
template class OffsetsBuffer<int64_t>;
template Status offsets_check<int32_t>(std::span<const int32_t>);
template Status offsets_check<int64_t>(std::span<const int64_t>);
template Status offsets_within_values<int32_t>(std::span<const int32_t>, size_t);
template Status offsets_within_values<int64_t>(std::span<const int64_t>, size_t);
template Status offsets_utf8_valid<int32_t>(std::span<const int32_t>, std::span<const uint8_t>);
template Status offsets_utf8_valid<int64_t>(std::span<const int64_t>, std::span<const uint8_t>);

}  // namespace vexil::arrow
