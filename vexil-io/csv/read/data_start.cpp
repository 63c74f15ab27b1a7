/// Data-start search and projection resolution of the CSV reader.
#include "vexil-io/csv/read/data_start.h"

#include <algorithm>

#include "vexil-io/csv/read/splitfields.h"

namespace vexil::io {

namespace {

using Bytes = std::span<const uint8_t>;

// Walks with LineSplitter, so a line end inside quotes does not finish a row. Running out of lines
// is an error here, whereas skip_lines_plain just stops.
Result<Bytes> skip_rows_quoted(Bytes rest, uint64_t n, const CsvDataStartOptions& o) {
  LineSplitter lines(rest.data(), rest.data() + rest.size(), o.separator, o.quote_char, o.eol_char,
                     o.comment_prefix);
  std::span<const uint8_t> line;
  for (uint64_t i = 0; i < n; ++i) {
    if (!lines.next(line)) return EngineError::no_data("not enough lines to skip");
  }
  return rest.subspan(static_cast<size_t>(lines.position() - rest.data()));
}

}  // namespace

Bytes skip_lines_plain(Bytes bytes, uint8_t eol, uint64_t n) {
  for (uint64_t i = 0; i < n; ++i) {
    const uint8_t* end = bytes.data() + bytes.size();
    const uint8_t* e = detail::find_byte(bytes.data(), end, eol);
    // The last line is never dropped: "a\nb\n" with n = 2 loses "a\n", then finds its line end on
    // the final byte and returns "b\n".
    if (e == end || e + 1 == end) return bytes;
    bytes = bytes.subspan(static_cast<size_t>(e - bytes.data()) + 1);
  }
  return bytes;
}

Result<size_t> find_data_start(Bytes bytes, const CsvDataStartOptions& o) {
  Bytes rest = bytes;
  // 1-2. Lines before the header: plain lines, or the quote-aware rows after the leading noise.
  if (o.skip_lines > 0) {
    if (o.skip_rows > 0) {
      return EngineError::invalid_operation("only one of 'skip_rows'/'skip_lines' may be set");
    }
    rest = skip_lines_plain(rest, o.eol_char, o.skip_lines);
  } else {
    // The mark goes first, because the scan below stops at the first byte that is neither a line
    // end nor a carriage return.
    if (rest.size() >= 3 && rest[0] == 0xEF && rest[1] == 0xBB && rest[2] == 0xBF) {
      rest = rest.subspan(3);
    }
    if (o.schema_len > 1) {
      size_t k = 0;
      while (k < rest.size() && (rest[k] == o.eol_char || rest[k] == '\r')) ++k;
      rest = rest.subspan(k);
    }
    if (o.skip_rows > 0) {
      VEXIL_ASSIGN_OR_RETURN(rest, skip_rows_quoted(rest, o.skip_rows, o));
    }
  }
  // 3. Comment lines.
  if (o.comment_prefix != nullptr) {
    while (o.comment_prefix->matches(rest.data(), rest.size())) {
      const uint8_t* end = rest.data() + rest.size();
      const uint8_t* e = detail::find_byte(rest.data(), end, o.eol_char);
      // Unlike in skip_lines_plain, a comment on the last line is consumed, with or without its
      // line end, leaving no data.
      if (e == end || e + 1 == end) {
        rest = rest.subspan(rest.size());
        break;
      }
      rest = rest.subspan(static_cast<size_t>(e - rest.data()) + 1);
    }
  }
  // 4. The header line ends at the first line end outside quotes.
  if (o.has_header && !rest.empty()) {
    const uint8_t* end = rest.data() + rest.size();
    // A quoted header name may span lines, so a plain search for the line end could stop inside
    // it.
    const uint8_t* after = skip_rest_of_line(rest.data(), end, o.separator, o.quote_char,
                                            o.eol_char);
    rest = rest.subspan(static_cast<size_t>(after - rest.data()));
  }
  // 5. Rows after the header.
  if (o.skip_rows_after_header > 0) {
    VEXIL_ASSIGN_OR_RETURN(rest, skip_rows_quoted(rest, o.skip_rows_after_header, o));
  }
  if (rest.empty()) return bytes.size();
  // Every step only narrows the view, so rest still points into bytes: a byte-order mark followed
  // by "a,b\n1,2\n" gives 3 + 4 = 7.
  return static_cast<size_t>(rest.data() - bytes.data());
}

Result<std::vector<uint64_t>> resolve_projection(std::optional<std::vector<uint64_t>> projection,
                                                 uint64_t schema_len) {
  if (!projection) {
    std::vector<uint64_t> all(schema_len);
    for (uint64_t i = 0; i < schema_len; ++i) all[i] = i;
    return all;
  }
  std::vector<uint64_t> p = std::move(*projection);
  std::sort(p.begin(), p.end());
  // After the sort the last index is the largest, so one comparison covers the list: {4, 0, 2}
  // with schema_len 4 fails on 4. An empty list passes and selects no columns, unlike an absent
  // one.
  if (!p.empty() && p.back() >= schema_len) {
    return EngineError::out_of_bounds(
        "projection index: {} is out of bounds for csv schema with length: {}", p.back(),
        schema_len);
  }
  return p;
}

}  // namespace vexil::io
