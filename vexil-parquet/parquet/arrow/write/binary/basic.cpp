/// Plain values, statistics and pages of byte-string leaves.
#include "vexil-parquet/parquet/arrow/write/binary/basic.h"

#include <cstring>

#include "vexil-arrow/bitmap/iterator.h"
#include "vexil-compute/min_max/min_max.h"
#include "vexil-parquet/parquet/arrow/write/utils.h"
#include "vexil-parquet/parquet/encoding/delta_bitpacked/encoder.h"

namespace vexil::parquet {

namespace {

// Appends the framed values of the slots `visit` walks; reports the first value too long to frame.
template <class A>
Status plain_values(const A& array, bool is_optional, uint64_t total_bytes, std::vector<uint8_t>& out) {
  // The walk cannot stop early or return a status from inside `put`, so a failure is only noted
  // there and reported after the loop. On that error `out` already holds the other values, so the
  // caller must not use it as a page.
  const arrow::Bitmap* v = array.validity();
  const bool skip_nulls = is_optional && v != nullptr;
  // Only written slots get a length prefix: 10 slots with 3 nulls skipped reserve 28 bytes for
  // prefixes. The reservation saves regrowth and sets no limit, since each value still resizes
  // `out` itself.
  const size_t written = skip_nulls ? array.len() - v->unset_bits() : array.len();
  out.reserve(out.size() + total_bytes + 4 * written);
  // Zero can stand for "no failure" because a length that fails is above UINT32_MAX.
  uint64_t too_long = 0;
  auto put = [&](size_t i) {
    const std::span<const uint8_t> b = arrow::value_bytes(array.value_unchecked(i));
    // A length of exactly UINT32_MAX still fits the four-byte prefix; one more would wrap to 0 in
    // the cast below.
    if (b.size() > UINT32_MAX) [[unlikely]] {
      if (too_long == 0) too_long = b.size();
      return;
    }
    const uint32_t n = uint32_t(b.size());
    const size_t at = out.size();
    // Growing may move the buffer, so the pointers below are taken from `out` after this call. An
    // empty value still takes its 4 prefix bytes.
    out.resize(at + 4 + n);
    std::memcpy(out.data() + at, &n, 4);
    // An empty value may come with a null data pointer, which memcpy must not be given even for
    // zero bytes.
    if (n != 0) std::memcpy(out.data() + at + 4, b.data(), n);
  };
  if (skip_nulls) {
    for_each_set_run(*v, [&](size_t start, size_t len) {
      for (size_t i = start; i < start + len; ++i) put(i);
    });
  } else {
    for (size_t i = 0; i < array.len(); ++i) put(i);
  }
  if (too_long != 0) return EngineError::compute("a value of {} bytes cannot be written to a Parquet page", too_long);
  return {};
}

// Shared by both array kinds. An absent extreme leaves its field unset even when its flag is on,
// so a reader sees no bound rather than an empty one.
format::Statistics bytes_statistics(size_t null_count, std::optional<compute::ByteSpan> min,
                                    std::optional<compute::ByteSpan> max, const StatisticsOptions& options) {
  // A bound longer than the bound length is cut when its page is built, from no more than its first
  // bound length + 1 bytes: of a long value only those are copied. The sum saturates: a length of
  // SIZE_MAX keeps every byte.
  const size_t keep = options.bound_length && *options.bound_length < SIZE_MAX ? *options.bound_length + 1 : SIZE_MAX;
  // With a bound length of 4, a 10-byte value keeps 5 bytes and a 3-byte value stays whole. The
  // fifth byte is what still shows later that the value was longer than the bound. The copy also
  // frees the statistics from the array's lifetime.
  auto copy = [keep](compute::ByteSpan b) {
    const compute::ByteSpan kept = b.first(std::min(b.size(), keep));
    return std::vector<uint8_t>(kept.begin(), kept.end());
  };
  format::Statistics s;
  if (options.null_count) s.null_count = int64_t(null_count);
  if (options.max_value && max) s.max_value = copy(*max);
  if (options.min_value && min) s.min_value = copy(*min);
  return s;
}

// DELTA_LENGTH_BYTE_ARRAY: the written values' lengths, then their bytes back to back. With every
// slot written the bytes of an offsets array are one block.
Status binary_delta_length_values(const arrow::BinaryArray<int64_t>& array, bool is_optional,
                                  std::vector<uint8_t>& out) {
  // A null `v` means every slot is written. The lengths and the bytes below both follow this one
  // choice, as a reader splits the bytes by those lengths.
  const arrow::Bitmap* v = is_optional ? array.validity() : nullptr;
  const auto offsets = array.offsets().span();
  delta_bitpacked_encode_lengths(offsets, v, out, 1);
  const uint8_t* data = array.values().data();
  auto append = [&](int64_t from, int64_t to) { out.insert(out.end(), data + from, data + to); };
  if (v == nullptr || v->unset_bits() == 0) {
    // The first offset need not be 0: offsets 5, 7, 7, 10 append bytes 5 up to 10 in one copy.
    if (array.len() > 0) append(offsets.front(), offsets.back());
    return {};
  }
  // Neighbouring valid slots are adjacent in the values, so each run is one copy. With offsets 0,
  // 2, 5, 9 and the middle slot null, bytes 0 to 2 and 5 to 9 are appended, and whatever lies
  // under the null is left out.
  for_each_set_run(*v, [&](size_t start, size_t len) { append(offsets[start], offsets[start + len]); });
  return {};
}

// Views need not point at adjacent bytes, so unlike the offsets array there is no block to copy
// and the values are appended one at a time, after all the lengths.
Status binview_delta_length_values(const arrow::BinaryViewArray& array, bool is_optional, std::vector<uint8_t>& out) {
  const arrow::Bitmap* v = is_optional ? array.validity() : nullptr;
  delta_bitpacked_encode_view_lengths(array.views().span(), v, out, 1);
  // Reserved after the lengths are encoded, so that `out.size()` already counts them.
  out.reserve(out.size() + array.total_value_bytes());
  auto put = [&](size_t i) {
    const std::span<const uint8_t> b = arrow::value_bytes(array.value_unchecked(i));
    out.insert(out.end(), b.begin(), b.end());
  };
  if (v == nullptr || v->unset_bits() == 0) {
    for (size_t i = 0; i < array.len(); ++i) put(i);
  } else {
    for_each_set_run(*v, [&](size_t start, size_t len) {
      for (size_t i = start; i < start + len; ++i) put(i);
    });
  }
  return {};
}

// The page frame common to both array kinds; the callables supply the plain values, the delta
// values and the statistics. All three must treat nulls in line with the definition levels written
// here.
template <class A, class Values, class Delta, class Stats>
Result<ExpandedDataPage> byte_page(const A& array, const PageWriteOptions& options, PrimitiveType primitive_type,
                                   Encoding encoding, std::string_view type_name, Values&& values, Delta&& delta,
                                   Stats&& stats) {
  // Checked before anything is encoded, so past this point an encoding that is not Plain must be
  // DeltaLengthByteArray.
  if (encoding != Encoding::Plain && encoding != Encoding::DeltaLengthByteArray) {
    return EngineError::invalid_operation("Datatype {} cannot be encoded by {} encoding", type_name,
                                          encoding_name(encoding));
  }
  const bool is_optional = leaf_is_optional(primitive_type);
  std::vector<uint8_t> payload;
  encode_flat_def_levels(payload, is_optional, array.validity(), array.len(), options.version);
  // The levels and values share one buffer, and this size is the only record of where the levels
  // end. It has to be taken before the values are appended.
  const size_t def_len = payload.size();
  if (encoding == Encoding::Plain) {
    VEXIL_TRY(values(array, is_optional, payload));
  } else {
    VEXIL_TRY(delta(array, is_optional, payload));
  }
  // Stays absent when no statistic is asked for, which differs from a record whose fields are all
  // unset.
  std::optional<format::Statistics> s;
  if (options.statistics.any()) s = stats(array, options.statistics);
  return build_data_page(std::move(payload), array.len(), array.len(), array.null_count(), 0, def_len, std::move(s),
                         std::move(primitive_type), options, encoding);
}

}  // namespace

Status binary_plain_values(const arrow::BinaryArray<int64_t>& array, bool is_optional, std::vector<uint8_t>& out) {
  // The byte total only sizes the reservation, so bytes lying under null slots may be counted
  // without changing the output.
  return plain_values(array, is_optional, uint64_t(array.offsets().range()), out);
}

Status binview_plain_values(const arrow::BinaryViewArray& array, bool is_optional, std::vector<uint8_t>& out) {
  return plain_values(array, is_optional, array.total_value_bytes(), out);
}

// Each extreme is computed only when its flag is set, which spares a pass over the values. The
// spans are copied before they leave this function.
format::Statistics binary_statistics(const arrow::BinaryArray<int64_t>& array, const StatisticsOptions& options) {
  std::optional<compute::ByteSpan> min, max;
  if (options.min_value) min = compute::binary_array_min_value(array);
  if (options.max_value) max = compute::binary_array_max_value(array);
  return bytes_statistics(array.null_count(), min, max, options);
}

format::Statistics binview_statistics(const arrow::BinaryViewArray& array, const StatisticsOptions& options) {
  std::optional<compute::ByteSpan> min, max;
  if (options.min_value) min = compute::view_array_min_value(array);
  if (options.max_value) max = compute::view_array_max_value(array);
  return bytes_statistics(array.null_count(), min, max, options);
}

Result<ExpandedDataPage> binary_data_page(const arrow::BinaryArray<int64_t>& array, const PageWriteOptions& options,
                                          PrimitiveType primitive_type, Encoding encoding) {
  // The type name is a temporary string, if `debug()` returns one by value, that lives until the
  // whole call ends, long enough for the view `byte_page` takes of it.
  return byte_page(array, options, std::move(primitive_type), encoding, array.dtype().debug(), binary_plain_values,
                   binary_delta_length_values, binary_statistics);
}

Result<ExpandedDataPage> binview_data_page(const arrow::BinaryViewArray& array, const PageWriteOptions& options,
                                           PrimitiveType primitive_type, Encoding encoding) {
  return byte_page(array, options, std::move(primitive_type), encoding, "BinaryView", binview_plain_values,
                   binview_delta_length_values, binview_statistics);
}

}  // namespace vexil::parquet
