/// Column-at-a-time pushes of the CSV field buffers: one column of many regular lines in a loop
/// whose buffer kind, quoting and null markers are fixed, so each field costs its parse alone.
#include <string_view>

#include "vexil-io/csv/read/buffer.h"
#include "vexil-arrow/fmt/number_parse.h"

namespace vexil::io {

namespace {

// Exact decimals of a Float64 column waiting for their division: the numerator and the signed
// divisor of each, and the value slot it fills. The divisions of a batch run as one vector loop,
// so their latencies overlap instead of stalling the field loop one by one.
struct DivisionBatch {
  static constexpr size_t kSize = 256;
  double num[kSize];
  double den[kSize];
  double quot[kSize];
  size_t slot[kSize];
  size_t n = 0;

  // Writes the quotients into `values`.
  void flush(double* values) {
    for (size_t k = 0; k < n; ++k) quot[k] = num[k] / den[k];
    for (size_t k = 0; k < n; ++k) values[slot[k]] = quot[k];
    n = 0;
  }
};

}  // namespace

template <CsvBufferKind K, bool kQuoting, bool kNulls>
bool CsvFieldBuffer::push_column_as(const CsvColumnFields& f, const CsvPushFlags& flags) {
  const uint8_t* const text = f.text;
  const uint8_t quote = f.quote.value_or('"');
  const CompiledNullValues* const nulls = f.null_values;
  const uint32_t* e = f.ends + f.column;
  // One batch per thread, reused: its arrays are too large for the stack of every call.
  [[maybe_unused]] DivisionBatch* batch = nullptr;
  if constexpr (K == CsvBufferKind::Float64) {
    thread_local DivisionBatch divisions;
    batch = &divisions;
    batch->n = 0;
  }
  for (size_t r = 0; r < f.rows; ++r, e += f.stride) {
    // The field as the line loop sees it: its bytes up to the separator or line end, a carriage
    // return before that dropped, quoted when it begins with the quote byte.
    const uint32_t first = e[-1] + 1u;
    const uint8_t* v = text + first;
    size_t len = e[0] - first;
    const bool quoted = kQuoting && *v == quote;
    if (len > 0 && v[len - 1] == '\r') --len;
    if constexpr (kNulls) {
      // A quoted field is matched without its quotes; one of fewer than two bytes never matches.
      bool is_null;
      if (!quoted) {
        is_null = nulls->matches(std::string_view(reinterpret_cast<const char*>(v), len), f.column);
      } else {
        is_null = len >= 2 &&
                  nulls->matches(std::string_view(reinterpret_cast<const char*>(v) + 1, len - 2),
                                 f.column);
      }
      if (is_null) [[unlikely]] {
        push_null(len == 0 && !flags.missing_is_null);
        continue;
      }
    }
    const CsvField field{v, len, quoted};
    if constexpr (K == CsvBufferKind::Float64) {
      // An exact decimal gets its slot now and its value with the batch: `num / ±den` is the
      // value arrow::parse_float_text gives (division rounds the magnitude alike for either sign).
      bool negative;
      arrow::detail::ExactDecimal d;
      if (!quoted && arrow::detail::exact_float_parts<double>(v, len, negative, d)) {
        auto& values = storage<6>().values;
        detail::append_value(values, 0.0);
        ++len_;
        DivisionBatch& b = *batch;
        b.num[b.n] = static_cast<double>(d.digits);
        b.den[b.n] = negative ? -arrow::detail::kExactPow10[d.frac] : arrow::detail::kExactPow10[d.frac];
        b.slot[b.n] = values.size() - 1;
        if (++b.n == DivisionBatch::kSize) b.flush(values.data());
        continue;
      }
    }
    const bool appended = f.no_inner_quotes ? try_push_fast_as<K, true>(field, flags)
                                            : try_push_fast_as<K, false>(field, flags);
    if (!appended && !push_slow(field, flags).has_value()) {
      if constexpr (K == CsvBufferKind::Float64) batch->flush(storage<6>().values.data());
      return false;
    }
  }
  if constexpr (K == CsvBufferKind::Float64) batch->flush(storage<6>().values.data());
  return true;
}

bool CsvFieldBuffer::push_column(const CsvColumnFields& f, const CsvPushFlags& flags) {
  auto run = [&]<CsvBufferKind K>() {
    if (f.quote.has_value()) {
      return f.null_values != nullptr ? push_column_as<K, true, true>(f, flags)
                                      : push_column_as<K, true, false>(f, flags);
    }
    return f.null_values != nullptr ? push_column_as<K, false, true>(f, flags)
                                    : push_column_as<K, false, false>(f, flags);
  };
  switch (kind_) {
    case CsvBufferKind::Boolean:
      return run.template operator()<CsvBufferKind::Boolean>();
    case CsvBufferKind::Int64:
      return run.template operator()<CsvBufferKind::Int64>();
    case CsvBufferKind::Float64:
      return run.template operator()<CsvBufferKind::Float64>();
    case CsvBufferKind::Utf8:
      return run.template operator()<CsvBufferKind::Utf8>();
    // The kinds without a fast path push every field through the full parsers.
    default:
      return run.template operator()<CsvBufferKind::Int32>();
  }
}

}  // namespace vexil::io
