/// Column-at-a-time pushes of the CSV field buffers: one column of many regular lines in a loop
/// whose buffer kind, quoting and null markers are fixed, so each field costs its parse alone.
#include <string_view>

#include "vexil-io/csv/read/buffer.h"

namespace vexil::io {

template <CsvBufferKind K, bool kQuoting, bool kNulls>
bool CsvFieldBuffer::push_column_as(const CsvColumnFields& f, const CsvPushFlags& flags) {
  const uint8_t* const text = f.text;
  const uint8_t quote = f.quote.value_or('"');
  const CompiledNullValues* const nulls = f.null_values;
  const uint32_t* e = f.ends + f.column;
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
        is_null = len >= 2 && nulls->matches(
                                  std::string_view(reinterpret_cast<const char*>(v) + 1, len - 2),
                                  f.column);
      }
      if (is_null) [[unlikely]] {
        push_null(len == 0 && !flags.missing_is_null);
        continue;
      }
    }
    const CsvField field{v, len, quoted};
    const bool appended = f.no_inner_quotes ? try_push_fast_as<K, true>(field, flags)
                                            : try_push_fast_as<K, false>(field, flags);
    if (!appended && !push_slow(field, flags).has_value()) return false;
  }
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
    case CsvBufferKind::Boolean: return run.template operator()<CsvBufferKind::Boolean>();
    case CsvBufferKind::Int64: return run.template operator()<CsvBufferKind::Int64>();
    case CsvBufferKind::Float64: return run.template operator()<CsvBufferKind::Float64>();
    case CsvBufferKind::Utf8: return run.template operator()<CsvBufferKind::Utf8>();
    // The kinds without a fast path push every field through the full parsers.
    default: return run.template operator()<CsvBufferKind::Int32>();
  }
}

}  // namespace vexil::io
