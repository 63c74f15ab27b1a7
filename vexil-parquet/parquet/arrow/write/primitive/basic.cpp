/// Plain values, statistics and pages of primitive leaves.
#include "vexil-parquet/parquet/arrow/write/primitive/basic.h"

#include <cmath>
#include <cstring>

#include "vexil-arrow/bitmap/iterator.h"
#include "vexil-parquet/parquet/arrow/write/utils.h"
#include "vexil-parquet/parquet/encoding/delta_bitpacked/encoder.h"

namespace vexil::parquet {

namespace {

// Turns a flat primitive leaf into a data page held in one byte buffer: definition levels first,
// then the values, either Plain or delta encoded. T is the type in memory and P the physical type
// of the page, so narrow integers are widened on the way. Null slots of an optional leaf take no
// room among the values. Statistics are computed from the array in its own type T and converted to
// P only at the end. The explicit instantiations at the end list the type pairs available to other
// sources.
template <class T, class P>
void append_converted(const T* values, size_t n, std::vector<uint8_t>& out) {
  if (n == 0) return;  // an empty buffer may have no storage at all
  const size_t start = out.size();
  out.resize(start + n * sizeof(P));
  uint8_t* dst = out.data() + start;
  // Types of equal size are copied in one block, so uint32_t keeps its bits as int32_t. The rest,
  // and i128 at any size, go through physical_value one by one.
  if constexpr (sizeof(T) == sizeof(P) && !std::is_same_v<T, arrow::i128>) {
    std::memcpy(dst, values, n * sizeof(P));
  } else {
    for (size_t i = 0; i < n; ++i) {
      const P p = physical_value<P>(values[i]);
      // Copied bytewise because `dst` follows the levels at an arbitrary offset and may not be
      // aligned for P.
      std::memcpy(dst + i * sizeof(P), &p, sizeof(P));
    }
  }
}

// Bounds of the valid float values skipping NaN; of two equal values the later is kept.
template <class T>
std::optional<std::pair<T, T>> float_min_max(const arrow::PrimitiveArray<T>& array) {
  // Stays empty when each value is null or NaN, so the page then gets no bounds.
  std::optional<std::pair<T, T>> acc;
  auto visit = [&](size_t i) {
    const T x = array.value_unchecked(i);
    // NaN has to be dropped before the tests below: comparisons with it are false, so their
    // negated form would accept it as both bounds.
    if (std::isnan(x)) return;
    if (!acc) {
      acc = std::pair<T, T>{x, x};
      return;
    }
    // The negation also replaces on equality, which shows for signed zeros: 0.0 followed by -0.0
    // ends with -0.0 as both bounds, and the reverse order with 0.0.
    if (!(acc->first < x)) acc->first = x;
    if (!(acc->second > x)) acc->second = x;
  };
  arrow::for_each_set_index(array.len(), array.optional_validity(), visit);
  return acc;
}

}  // namespace

// Returns nothing for an array that is empty or entirely null. The scan is split so that arrays
// without nulls avoid the per-run calls and the test for a first value.
template <arrow::NativeInteger T>
std::optional<std::pair<T, T>> integer_min_max(const arrow::PrimitiveArray<T>& array) {
  const auto values = array.values_span();
  const arrow::Bitmap* v = array.validity();
  if (v == nullptr || v->unset_bits() == 0) {
    // Needed before values[0] is read below.
    if (values.empty()) return std::nullopt;
    // Without nulls the order of the scan does not matter: a branch-free loop the compiler vectorises.
    T lo = values[0], hi = values[0];
    for (T x : values) {
      lo = x < lo ? x : lo;
      hi = x > hi ? x : hi;
    }
    return std::pair<T, T>{lo, hi};
  }
  std::optional<std::pair<T, T>> acc;
  // Only valid runs are read, since whatever a null slot holds must not become a bound: 7, null, 3
  // gives 3 and 7 even if the null slot holds 0.
  for_each_set_run(*v, [&](size_t start, size_t len) {
    for (size_t i = start; i < start + len; ++i) {
      const T x = values[i];
      if (!acc) {
        acc = std::pair<T, T>{x, x};
      } else {
        acc->first = x < acc->first ? x : acc->first;
        acc->second = x > acc->second ? x : acc->second;
      }
    }
  });
  return acc;
}

// Drops null slots only when the leaf is optional. A required leaf has no definition levels to
// mark a gap, so each slot is written.
template <class T, class P>
void primitive_plain_values(const arrow::PrimitiveArray<T>& array, bool is_optional, std::vector<uint8_t>& out) {
  const auto values = array.values_span();
  const arrow::Bitmap* v = array.validity();
  if (is_optional && v != nullptr && v->unset_bits() > 0) {
    // Sized for the valid values only: 10 int16_t values with 3 nulls need 7 * 4 = 28 bytes.
    out.reserve(out.size() + (array.len() - v->unset_bits()) * sizeof(P));
    // Each run of valid slots is appended as a block, so validity 1, 1, 0, 1 makes two calls, of
    // two values and one.
    for_each_set_run(*v, [&](size_t start, size_t len) { append_converted<T, P>(values.data() + start, len, out); });
    return;
  }
  append_converted<T, P>(values.data(), values.size(), out);
}

template <class T, class P>
void primitive_delta_values(const arrow::PrimitiveArray<T>& array, bool is_optional, std::vector<uint8_t>& out) {
  // Unsigned 32- and 64-bit values are encoded as their physical (signed) values.
  using Source = std::conditional_t<std::is_same_v<T, uint32_t>, int32_t,
                                    std::conditional_t<std::is_same_v<T, uint64_t>, int64_t, T>>;
  const auto values = array.values_span();
  // Viewing unsigned integers through their signed counterpart is allowed by the aliasing rules
  // and copies nothing.
  const std::span<const Source> source(reinterpret_cast<const Source*>(values.data()), values.size());
  delta_bitpacked_encode_valid(source, is_optional ? array.validity() : nullptr, out, 1);
}

template <class T, class P>
PrimitiveStatistics<P> primitive_statistics(const arrow::PrimitiveArray<T>& array, PrimitiveType primitive_type,
                                            const StatisticsOptions& options) {
  PrimitiveStatistics<P> s{std::move(primitive_type), std::nullopt, std::nullopt, std::nullopt, std::nullopt};
  // Set on its own, before the early return, because it needs no scan of the values.
  if (options.null_count) s.null_count = int64_t(array.null_count());
  if (!options.min_value && !options.max_value) return s;
  std::optional<std::pair<T, T>> bounds;
  if constexpr (arrow::NativeFloat<T>) {
    bounds = float_min_max(array);
  } else {
    bounds = integer_min_max(array);
  }
  // The bounds stay absent while the null count is kept.
  if (!bounds) return s;
  // Converting after the comparison keeps unsigned order: the uint32_t value 3000000000 is the
  // maximum over 1, although as int32_t it is stored as -1294967296.
  if (options.min_value) s.min_value = physical_value<P>(bounds->first);
  if (options.max_value) s.max_value = physical_value<P>(bounds->second);
  return s;
}

template <class T, class P>
Result<ExpandedDataPage> primitive_data_page(const arrow::PrimitiveArray<T>& array, const PageWriteOptions& options,
                                             PrimitiveType primitive_type, Encoding encoding) {
  if constexpr (arrow::NativeFloat<T>) {
    // Floats have only the Plain route here, so a different requested encoding is replaced without
    // an error, while integers reject what they cannot write.
    encoding = Encoding::Plain;
  } else {
    if (encoding != Encoding::Plain && encoding != Encoding::DeltaBinaryPacked) {
      return EngineError::compute("not yet implemented: Encoding integer as {}", encoding_name(encoding));
    }
  }
  const bool is_optional = leaf_is_optional(primitive_type);
  std::vector<uint8_t> payload;
  // Room for the values, plus one bit per level and 16 spare bytes: 1000 optional int64_t values
  // reserve 8000 + 125 + 16 = 8141 bytes. It is only an estimate, and the buffer can still grow.
  payload.reserve(array.len() * sizeof(P) + (is_optional ? array.len() / 8 + 16 : 0));
  encode_flat_def_levels(payload, is_optional, array.validity(), array.len(), options.version);
  // Must be read before any value is appended, as it marks where the levels end and the values
  // begin.
  const size_t def_len = payload.size();
  // Decided at compile time so that the delta encoder is never instantiated for floats.
  if constexpr (arrow::NativeFloat<T>) {
    primitive_plain_values<T, P>(array, is_optional, payload);
  } else if (encoding == Encoding::DeltaBinaryPacked) {
    primitive_delta_values<T, P>(array, is_optional, payload);
  } else {
    primitive_plain_values<T, P>(array, is_optional, payload);
  }
  std::optional<format::Statistics> stats;
  if (options.statistics.any()) {
    // `primitive_type` is copied here because it is moved into the page below.
    stats = primitive_statistics_to_thrift(primitive_statistics<T, P>(array, primitive_type, options.statistics));
  }
  // A flat leaf has one row per value, so its length is passed twice, and it has no repetition
  // levels, hence the 0.
  return build_data_page(std::move(payload), array.len(), array.len(), array.null_count(), 0, def_len,
                         std::move(stats), std::move(primitive_type), options, encoding);
}

// The template bodies are visible only in this source, so a pair used elsewhere but not listed
// fails at link time. The delta list below leaves out floats, and the min/max list adds i128.
#define VEXIL_INSTANTIATE_WRITER(T, P)                                                                       \
  template void primitive_plain_values<T, P>(const arrow::PrimitiveArray<T>&, bool, std::vector<uint8_t>&);   \
  template PrimitiveStatistics<P> primitive_statistics<T, P>(const arrow::PrimitiveArray<T>&, PrimitiveType, \
                                                             const StatisticsOptions&);                      \
  template Result<ExpandedDataPage> primitive_data_page<T, P>(const arrow::PrimitiveArray<T>&,              \
                                                              const PageWriteOptions&, PrimitiveType, Encoding);
// Parquet has no physical integer narrower than 32 bits and no unsigned one, so 8-, 16- and 32-bit
// integers map to int32_t and 64-bit ones to int64_t.
VEXIL_INSTANTIATE_WRITER(int8_t, int32_t)
VEXIL_INSTANTIATE_WRITER(int16_t, int32_t)
VEXIL_INSTANTIATE_WRITER(int32_t, int32_t)
VEXIL_INSTANTIATE_WRITER(int64_t, int64_t)
VEXIL_INSTANTIATE_WRITER(uint8_t, int32_t)
VEXIL_INSTANTIATE_WRITER(uint16_t, int32_t)
VEXIL_INSTANTIATE_WRITER(uint32_t, int32_t)
VEXIL_INSTANTIATE_WRITER(uint64_t, int64_t)
VEXIL_INSTANTIATE_WRITER(float, float)
VEXIL_INSTANTIATE_WRITER(double, double)
#undef VEXIL_INSTANTIATE_WRITER

#define VEXIL_INSTANTIATE_DELTA(T, P) \
  template void primitive_delta_values<T, P>(const arrow::PrimitiveArray<T>&, bool, std::vector<uint8_t>&);
VEXIL_INSTANTIATE_DELTA(int8_t, int32_t)
VEXIL_INSTANTIATE_DELTA(int16_t, int32_t)
VEXIL_INSTANTIATE_DELTA(int32_t, int32_t)
VEXIL_INSTANTIATE_DELTA(int64_t, int64_t)
VEXIL_INSTANTIATE_DELTA(uint8_t, int32_t)
VEXIL_INSTANTIATE_DELTA(uint16_t, int32_t)
VEXIL_INSTANTIATE_DELTA(uint32_t, int32_t)
VEXIL_INSTANTIATE_DELTA(uint64_t, int64_t)
#undef VEXIL_INSTANTIATE_DELTA

#define VEXIL_INSTANTIATE_MIN_MAX(T) \
  template std::optional<std::pair<T, T>> integer_min_max<T>(const arrow::PrimitiveArray<T>&);
VEXIL_INSTANTIATE_MIN_MAX(int8_t)
VEXIL_INSTANTIATE_MIN_MAX(int16_t)
VEXIL_INSTANTIATE_MIN_MAX(int32_t)
VEXIL_INSTANTIATE_MIN_MAX(int64_t)
VEXIL_INSTANTIATE_MIN_MAX(arrow::i128)
VEXIL_INSTANTIATE_MIN_MAX(uint8_t)
VEXIL_INSTANTIATE_MIN_MAX(uint16_t)
VEXIL_INSTANTIATE_MIN_MAX(uint32_t)
VEXIL_INSTANTIATE_MIN_MAX(uint64_t)
#undef VEXIL_INSTANTIATE_MIN_MAX

}  // namespace vexil::parquet
