/// Body of the CSV line loop (a template over the field buffer type).
#pragma once

#include <algorithm>
#include <string_view>

#include "vexil-error/panic.h"
#include "vexil-io/csv/read/parser.h"

namespace vexil::io {

namespace detail {

// Returns the start of the last field of the line from `p` when the line runs to `end` and that
// field is quoted with its quote still open there, else null.
inline const uint8_t* open_quoted_last_field(const uint8_t* p, const uint8_t* end, bool quoting,
                                             uint8_t quote, uint8_t sep, uint8_t eol) {
  if (!quoting) return nullptr;
  while (true) {
    const uint8_t* stop = field_end(p, end, quoting, quote, sep, eol);
    if (stop == end) {
      return p != end && *p == quote && csv_quote_open_at_end(p, end, quote) ? p : nullptr;
    }
    if (*stop == eol) return nullptr;
    p = stop + 1;
  }
}

// The line loop; `kIdentity` is set when projection[i] == i for every i, so field i feeds buffer i
// without looking at the projection. `kPlain` is set for quoting on and no comment prefix, the
// common settings: with them fixed the loop state fits the registers better.
template <bool kIdentity, bool kPlain, CsvFieldBufferLike Buffer>
Result<size_t> parse_csv_lines_impl(std::span<const uint8_t> bytes, const CsvParseOptions& options,
                                    uint64_t offset, bool ignore_errors,
                                    const CompiledNullValues* null_values,
                                    std::span<const uint64_t> projection, std::span<Buffer> buffers,
                                    uint32_t n_lines,
                                    std::span<const std::string_view> schema_names,
                                    size_t stop_after) {
  const size_t n_proj = projection.size();
  // With a projection the fields after the last projected column are never examined.
  const bool truncate = options.truncate_ragged_lines || n_proj != schema_names.size();
  const CsvPushFlags flags{ignore_errors, options.missing_is_null,
                           options.fields_need_utf8_check()};
  const uint8_t sep = options.separator;
  const uint8_t eol = options.eol_char;
  const std::optional<uint8_t> quote = options.quote_char;
  const CsvCommentPrefix* comment =
      !kPlain && options.comment_prefix ? &*options.comment_prefix : nullptr;

  const uint8_t* const begin = bytes.data();
  const uint8_t* const end = begin + bytes.size();
  const bool quoting = kPlain || quote.has_value();
  const uint8_t quote_byte = quote.value_or('"');
  // Unquoted fields end at the next separator or line end found by the block scanner; a field that
  // begins with the quote byte is scanned on its own and the scanner resumes after it.
  detail::StopScanner scanner(begin, end, sep, eol);
  const uint8_t* p = begin;
  uint64_t lines = 0;

  while (true) {
    if (p == end) return bytes.size();
    // Comment lines are dropped by a plain search for the line end.
    if (comment != nullptr) {
      while (comment->matches(p, static_cast<size_t>(end - p))) {
        const uint8_t* e = detail::find_byte(p, end, eol);
        if (e == end || e + 1 == end) return bytes.size();
        p = e + 1;
      }
    }

    // Fields of one line: [v, stop) each, until the projection is served or the line ends.
    const uint8_t* v = p;
    const uint8_t* stop = p;
    size_t field_index = 0;
    size_t processed = 0;
    [[maybe_unused]] uint64_t next_proj = projection[0];
    bool line_done = false;
    while (processed < n_proj && !line_done) {
      const bool quoted = quoting && v != end && *v == quote_byte;
      stop = quoted ? detail::scan_quoted_field(v, end, quote_byte, sep, eol) : scanner.next(v);
      line_done = stop == end || *stop == eol;
      // Ranges hold whole lines or end with the input: a quote open at their end never closes.
      if (quoted && stop == end && csv_quote_open_at_end(v, end, quote_byte)) [[unlikely]] {
        return csv_malformed_quote_error({v, end}, offset + static_cast<uint64_t>(v - begin), true);
      }
      while (processed < n_proj && (kIdentity || field_index == next_proj)) {
        size_t len = static_cast<size_t>(stop - v);
        if (len > 0 && v[len - 1] == '\r') --len;
        Buffer& buf = buffers[processed];
        bool is_null = false;
        if (null_values != nullptr) [[unlikely]] {
          // A quoted field is matched without its quotes; one of fewer than two bytes never
          // matches.
          if (!quoted) {
            is_null = null_values->matches(std::string_view(reinterpret_cast<const char*>(v), len),
                                           field_index);
          } else if (len >= 2) {
            is_null = null_values->matches(
                std::string_view(reinterpret_cast<const char*>(v) + 1, len - 2), field_index);
          }
        }
        if (is_null) {
          buf.push_null(len == 0 && !options.missing_is_null);
        } else {
          Status st = buf.push(CsvField{v, len, quoted}, flags);
          if (!st.has_value()) [[unlikely]] {
            return csv_field_parse_error({v, len}, buf.dtype_text(), schema_names[field_index],
                                         field_index, offset + static_cast<uint64_t>(v - begin),
                                         st.error());
          }
        }
        ++processed;
        if constexpr (kIdentity) break;
        if (processed < n_proj) next_proj = projection[processed];
      }
      ++field_index;
      if (!line_done) v = stop + 1;
    }

    if (processed < n_proj) {
      // The line ran out before every projected column was reached: fill the rest as missing.
      p = stop == end ? end : stop + 1;
      for (size_t k = processed; k < n_proj; ++k) buffers[k].push_null(!options.missing_is_null);
    } else if (stop != end && *stop == eol) {
      p = stop + 1;
    } else {
      // More fields follow the last projected one (or the data ends inside it).
      if (!truncate && stop != end && stop + 1 != end) {
        return csv_ragged_line_error(offset + static_cast<uint64_t>(p - begin));
      }
      // `stop` is the separator after the last projected field: the next field starts after it.
      p = stop == end ? end : skip_rest_of_line(stop + 1, end, sep, quote, eol);
      if (p == end && stop != end) [[unlikely]] {
        // The fields not read may hold the quote that never closes.
        if (const uint8_t* f =
                open_quoted_last_field(stop + 1, end, quoting, quote_byte, sep, eol)) {
          return csv_malformed_quote_error({f, end}, offset + static_cast<uint64_t>(f - begin),
                                           true);
        }
      }
    }

    ++lines;
    if (lines > n_lines || static_cast<size_t>(p - begin) >= stop_after) {
      return static_cast<size_t>(p - begin);
    }
  }
}

}  // namespace detail

template <CsvFieldBufferLike Buffer>
Result<size_t> parse_csv_lines(std::span<const uint8_t> bytes, const CsvParseOptions& options,
                               uint64_t offset, bool ignore_errors,
                               const CompiledNullValues* null_values,
                               std::span<const uint64_t> projection, std::span<Buffer> buffers,
                               uint32_t n_lines, std::span<const std::string_view> schema_names,
                               size_t stop_after) {
  VEXIL_ASSERT(!projection.empty(), "at least one column should be projected");
  VEXIL_ASSERT_EQ(projection.size(), buffers.size());
  bool identity = true;
  for (size_t i = 0; i < projection.size(); ++i) identity &= projection[i] == i;
  const bool plain = options.quote_char.has_value() && !options.comment_prefix.has_value();
  if (identity && plain) {
    return detail::parse_csv_lines_impl<true, true>(bytes, options, offset, ignore_errors,
                                                    null_values, projection, buffers, n_lines,
                                                    schema_names, stop_after);
  }
  if (identity) {
    return detail::parse_csv_lines_impl<true, false>(bytes, options, offset, ignore_errors,
                                                     null_values, projection, buffers, n_lines,
                                                     schema_names, stop_after);
  }
  return detail::parse_csv_lines_impl<false, false>(bytes, options, offset, ignore_errors,
                                                    null_values, projection, buffers, n_lines,
                                                    schema_names, stop_after);
}

}  // namespace vexil::io
