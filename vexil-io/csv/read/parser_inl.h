/// Body of the CSV line loop (a template over the field buffer type).
#pragma once

#include <algorithm>
#include <string_view>

#include "vexil-error/panic.h"
#include "vexil-io/csv/read/parser.h"

namespace vexil::io {

template <CsvFieldBufferLike Buffer>
Result<size_t> parse_csv_lines(std::span<const uint8_t> bytes, const CsvParseOptions& options,
                               uint64_t offset, bool ignore_errors,
                               const CompiledNullValues* null_values,
                               std::span<const uint64_t> projection, std::span<Buffer> buffers,
                               uint32_t n_lines, std::span<const std::string_view> schema_names) {
  VEXIL_ASSERT(!projection.empty(), "at least one column should be projected");
  VEXIL_ASSERT_EQ(projection.size(), buffers.size());
  const size_t n_proj = projection.size();
  // With a projection the fields after the last projected column are never examined.
  const bool truncate = options.truncate_ragged_lines || n_proj != schema_names.size();
  const CsvPushFlags flags{ignore_errors, options.missing_is_null,
                           options.fields_need_utf8_check()};
  const uint8_t sep = options.separator;
  const uint8_t eol = options.eol_char;
  const std::optional<uint8_t> quote = options.quote_char;
  const CsvCommentPrefix* comment =
      options.comment_prefix ? &*options.comment_prefix : nullptr;

  const uint8_t* const begin = bytes.data();
  const uint8_t* const end = begin + bytes.size();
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

    const size_t remaining = static_cast<size_t>(end - p);
    FieldSplitter fields(p, end, sep, quote, eol);
    size_t field_index = 0;
    size_t processed = 0;
    size_t consumed = 0;
    uint64_t next_proj = projection[0];
    CsvField f;
    while (processed < n_proj && fields.next(f)) {
      consumed += f.len + 1;
      while (processed < n_proj && field_index == next_proj) {
        size_t len = f.len;
        if (len > 0 && f.data[len - 1] == '\r') --len;
        Buffer& buf = buffers[processed];
        bool is_null = false;
        if (null_values != nullptr) {
          // A quoted field is matched without its quotes; one of fewer than two bytes never matches.
          if (!f.needs_escaping) {
            is_null = null_values->matches(
                std::string_view(reinterpret_cast<const char*>(f.data), len), field_index);
          } else if (len >= 2) {
            is_null = null_values->matches(
                std::string_view(reinterpret_cast<const char*>(f.data) + 1, len - 2), field_index);
          }
        }
        if (is_null) {
          buf.push_null(len == 0 && !options.missing_is_null);
        } else {
          Status st = buf.push(CsvField{f.data, len, f.needs_escaping}, flags);
          if (!st.has_value()) [[unlikely]] {
            return csv_field_parse_error({f.data, len}, buf.dtype_text(),
                                         schema_names[field_index], field_index,
                                         offset + static_cast<uint64_t>(f.data - begin),
                                         st.error());
          }
        }
        ++processed;
        if (processed < n_proj) next_proj = projection[processed];
      }
      ++field_index;
    }

    if (processed < n_proj) {
      // The line ran out before every projected column was reached: fill the rest as missing.
      p += std::min(consumed, remaining);
      for (size_t k = processed; k < n_proj; ++k) buffers[k].push_null(!options.missing_is_null);
    } else {
      const size_t last = consumed - 1;  // the byte that ended the last projected field
      if (last < remaining && p[last] == eol) {
        p += consumed;
      } else {
        if (!truncate && consumed < remaining) return csv_ragged_line_error();
        p = skip_rest_of_line(p + std::min(last, remaining), end, quote, eol);
      }
    }

    ++lines;
    if (lines > n_lines) return static_cast<size_t>(p - begin);
  }
}

}  // namespace vexil::io
