/// CSV schema inference: header names, the type loop over the first rows, and the retries for
/// inputs without a data row.
#include "vexil-io/csv/read/infer.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <deque>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <fmt/format.h>

#include "vexil-arrow/temporal_parse.h"
#include "vexil-error/env.h"
#include "vexil-error/macros.h"
#include "vexil-error/utf8.h"
#include "vexil-io/csv/read/data_start.h"
#include "vexil-io/csv/read/parser.h"
#include "vexil-io/csv/read/splitfields.h"
#include "vexil-utils/diagnostics.h"
#include "vexil-utils/utf8_lossy.h"
#include "vexil-io/utils/type_patterns.h"

namespace vexil::io {

namespace {

using Bytes = std::span<const uint8_t>;

constexpr uint8_t kSeenBoolean = 1, kSeenInt64 = 2, kSeenFloat64 = 4, kSeenString = 8, kSeenDate = 16,
                  kSeenDatetime = 32, kSeenDatetimeUtc = 64, kSeenTime = 128;

std::string_view as_text(Bytes b) {
  return {reinterpret_cast<const char*>(b.data()), b.size()};
}

bool is_comment_line(Bytes line, const CsvCommentPrefix* comment) {
  return comment != nullptr && comment->matches(line.data(), line.size());
}

// Returns the null test of inference over the user's (uncompiled) markers.
bool is_null_marker(const CsvNullValues& nv, std::string_view text, std::string_view column) {
  if (const auto* s = std::get_if<CsvNullValues::AllColumnsSingle>(&nv.value)) {
    return text == s->marker;
  }
  if (const auto* a = std::get_if<CsvNullValues::AllColumns>(&nv.value)) {
    for (const auto& m : a->markers) {
      if (text == m) return true;
    }
    return false;
  }
  for (const auto& [name, marker] : std::get<CsvNullValues::Named>(nv.value).pairs) {
    if (name == column) return text == marker;
  }
  return false;
}

// Renames the second and later uses of a name to "{name}_duplicated_{k}" with the smallest k of
// that name that no column already has, so the names are unique even when the header itself holds
// such a name (a,a,a_duplicated_0). Each name's counter only grows: linear in the column count.
void make_names_unique(std::vector<std::string>& names) {
  std::unordered_set<std::string_view> taken;
  taken.reserve(names.size() * 2);
  for (const std::string& n : names) taken.insert(n);
  std::unordered_map<std::string_view, uint64_t> next_k;
  std::unordered_set<std::string_view> kept;
  kept.reserve(names.size());
  // Generated names are stored here so the views in `taken` stay valid.
  std::deque<std::string> generated;
  for (std::string& n : names) {
    auto [first_use, is_new] = kept.insert(n);
    if (is_new) continue;
    // Keyed by the first use's text, which is never renamed (n itself is about to change).
    uint64_t& k = next_k[*first_use];
    std::string candidate;
    do {
      candidate = fmt::format("{}_duplicated_{}", n, k++);
    } while (taken.contains(candidate));
    generated.push_back(std::move(candidate));
    taken.insert(generated.back());
    kept.insert(generated.back());
    n = generated.back();
  }
}

// The name of a header field: outer quotes dropped (doubled quotes inside stay), invalid UTF-8
// replaced (strict text was checked before).
std::string header_name(const CsvField& f) {
  Bytes b = f.bytes();
  if (f.needs_escaping && b.size() >= 2) b = b.subspan(1, b.size() - 2);
  return utf8_lossy(b);
}

// Whether a line that runs to the end of the input holds a carriage return outside quotes before
// its last byte: its lines end in a lone carriage return, which is no line end.
bool has_inner_carriage_return(Bytes line, const CsvParseOptions& parse) {
  if (line.size() < 2) return false;
  const uint8_t quote = parse.quote_char.value_or('"');
  const uint8_t* const last = line.data() + line.size() - 1;
  FieldSplitter fields(line.data(), line.data() + line.size(), parse.separator, parse.quote_char,
                       parse.eol_char);
  CsvField f;
  while (fields.next(f)) {
    const uint8_t* const end = std::min(f.data + f.len, last);
    if (!f.needs_escaping) {
      if (f.data < end && detail::find_byte(f.data, end, '\r') != end) return true;
      continue;
    }
    // In a quoted field every quote toggles; a carriage return counts outside quotes only.
    bool in_quotes = false;
    for (const uint8_t* p = f.data; p < end; ++p) {
      if (*p == quote) {
        in_quotes = !in_quotes;
      } else if (*p == '\r' && !in_quotes) {
        return true;
      }
    }
  }
  return false;
}

// Holds the header's fields to the data rows' rules: strict text must be UTF-8, a quoted field
// must end with its quote, and a quote open at the end of the input is malformed. `at_end` tells
// that the line runs to the end of the input; `line_offset` is its first byte's file offset.
Status check_header_line(Bytes line, const CsvParseOptions& parse, bool at_end,
                         uint64_t line_offset) {
  if (parse.encoding == CsvTextEncoding::Utf8 && !is_valid_utf8(line.data(), line.size())) {
    // The reader of a named file tells the offset and the line of the first invalid sequence.
    return EngineError::compute("invalid utf-8 sequence");
  }
  if (!parse.quote_char) return ok();
  const uint8_t quote = *parse.quote_char;
  FieldSplitter fields(line.data(), line.data() + line.size(), parse.separator, parse.quote_char,
                       parse.eol_char);
  CsvField f;
  while (fields.next(f)) {
    if (!f.needs_escaping) continue;
    const uint64_t offset = line_offset + static_cast<uint64_t>(f.data - line.data());
    const bool last = f.data + f.len == line.data() + line.size();
    if (at_end && last && csv_quote_open_at_end(f.data, f.data + f.len, quote)) {
      return csv_malformed_quote_error(f.bytes(), offset, true);
    }
    if (f.len < 2 || f.data[f.len - 1] != quote) {
      return csv_malformed_quote_error(f.bytes(), offset, false);
    }
  }
  return ok();
}

// `byte_base` is the file offset of input[0], for messages.
Result<CsvInferredSchema> infer_csv_schema(Bytes input, const CsvParseOptions& parse,
                                           const CsvInferOptions& o, uint64_t skip_rows,
                                           uint8_t recursion, std::optional<uint64_t>& n_threads,
                                           uint64_t byte_base) {
  const uint8_t* const input_start = input.data();
  const uint64_t skip_rows_on_entry = skip_rows;
  const uint8_t eol = parse.eol_char;
  const CsvCommentPrefix* comment = parse.comment_prefix ? &*parse.comment_prefix : nullptr;

  // 1-2. Byte-order mark and leading line ends.
  Bytes rest = input;
  if (rest.size() >= 3 && rest[0] == 0xEF && rest[1] == 0xBB && rest[2] == 0xBF) {
    rest = rest.subspan(3);
  }
  while (!rest.empty() && (rest[0] == eol || rest[0] == '\r')) rest = rest.subspan(1);
  if (o.raise_if_empty && rest.empty()) return EngineError::no_data("empty CSV");

  // 3-4. The header line: the first line after `skip_rows` that is not a comment.
  auto make_lines = [&](uint64_t skip) {
    LineSplitter lines(rest.data(), rest.data() + rest.size(), parse.separator, parse.quote_char,
                       eol, comment);
    Bytes line;
    for (uint64_t i = 0; i < skip && lines.next(line); ++i) {
    }
    return lines;
  };
  LineSplitter lines = make_lines(skip_rows);
  Bytes header;
  bool have_header = false;
  {
    Bytes line;
    while (lines.next(line)) {
      if (is_comment_line(line, comment)) {
        ++skip_rows;
        continue;
      }
      header = line;
      have_header = true;
      break;
    }
  }

  // 5. No line at all.
  if (!have_header) {
    if (recursion == 0 && o.has_header && !rest.empty()) {
      std::vector<uint8_t> copy(rest.begin(), rest.end());
      copy.push_back(eol);
      CsvInferOptions again = o;
      again.has_header = true;
      return infer_csv_schema(copy, parse, again, skip_rows_on_entry, 1, n_threads,
                              byte_base + static_cast<uint64_t>(rest.data() - input_start));
    }
    if (o.raise_if_empty) return EngineError::no_data("empty CSV");
    return CsvInferredSchema{};
  }

  // 6. Column names.
  const bool header_at_end = header.data() + header.size() == rest.data() + rest.size();
  if (header.size() > 1 && header.back() == '\r') header = header.first(header.size() - 1);
  if (header_at_end && eol == '\n' && has_inner_carriage_return(header, parse)) {
    return EngineError::compute(
        "invalid csv file\n\nThe lines end in a lone carriage return (\\r), which is not a line end "
        "here: only \\n and \\r\\n end a line.");
  }
  std::vector<std::string> names;
  {
    FieldSplitter fields(header.data(), header.data() + header.size(), parse.separator,
                         parse.quote_char, eol);
    CsvField f;
    if (o.has_header) {
      VEXIL_TRY(check_header_line(header, parse, header_at_end,
                                  byte_base + static_cast<uint64_t>(header.data() - input_start)));
      while (fields.next(f)) names.push_back(header_name(f));
      make_names_unique(names);
    } else {
      while (fields.next(f)) names.push_back(fmt::format("column_{}", names.size() + 1));
      // The first line is data as well: walk again from it.
      lines = make_lines(skip_rows);
    }
  }
  const size_t n_cols = names.size();

  // 7. Type loop.
  std::vector<CsvSeenTypes> seen(n_cols);
  uint64_t rows_examined = 0;
  uint64_t bytes_examined = 0;
  {
    Bytes line;
    for (uint64_t i = 0; i < o.skip_rows_after_header && lines.next(line); ++i) {
    }
    uint64_t limit = UINT64_MAX;
    if (o.infer_schema_length) limit = *o.infer_schema_length;
    const std::optional<CsvNullValues>& nulls = parse.null_values;
    for (uint64_t taken = 0; taken < limit && lines.next(line); ++taken) {
      ++rows_examined;
      bytes_examined = static_cast<uint64_t>(lines.position() - input_start);
      if (line.empty() || is_comment_line(line, comment)) continue;
      if (line.size() > 1 && line.back() == '\r') line = line.first(line.size() - 1);
      FieldSplitter fields(line.data(), line.data() + line.size(), parse.separator,
                           parse.quote_char, eol);
      CsvField f;
      for (size_t col = 0; col < n_cols && fields.next(f); ++col) {
        if (f.len == 0) continue;
        Bytes text = f.bytes();
        if (f.needs_escaping && text.size() >= 2) text = text.subspan(1, text.size() - 2);
        if (nulls && is_null_marker(*nulls, as_text(text), names[col])) continue;
        DataType t = infer_field_dtype(as_text(text), parse.try_parse_dates, parse.decimal_comma);
        if (f.needs_escaping && t.is(DTag::String) && (!n_threads || *n_threads >= 2)) {
          // Many line breaks inside quotes make chunk boundaries unreliable: read on one thread.
          if (detail::count_byte(f.data, f.data + f.len, eol) > 8) {
            if (env_is_one("VEXIL_VERBOSE")) {
              write_diagnostic("falling back to single core reading because of many escaped new line chars.\n");
            }
            n_threads = 1;
          }
        }
        seen[col].add(t);
      }
    }
  }

  // 9. A single line without its line end: retry once with the line end added.
  if (rows_examined == 0 && recursion == 0 && !input.empty() && input.back() != eol) {
    std::vector<uint8_t> copy(input.begin(), input.end());
    copy.push_back(eol);
    return infer_csv_schema(copy, parse, o, skip_rows, 1, n_threads, byte_base);
  }

  // 8. Column types.
  CsvInferredSchema out;
  out.schema.reserve(n_cols);
  const Schema* ow = o.schema_overwrite;
  const bool by_position = ow != nullptr && ow->len() == n_cols;
  for (size_t i = 0; i < n_cols; ++i) {
    if (ow != nullptr) {
      if (const DataType* t = ow->get(names[i])) {
        out.schema.insert(NameStr(names[i]), *t);
        continue;
      }
      if (by_position) {
        auto e = ow->get_at_index(i);
        out.schema.insert(e->name, e->value);
        continue;
      }
    }
    out.schema.insert(NameStr(names[i]), merge_field_dtypes(seen[i]));
  }
  out.rows_examined = rows_examined;
  out.bytes_examined = bytes_examined;
  return out;
}

}  // namespace

namespace {

// The column type of a date candidate's pattern.
DataType date_candidate_dtype(std::string_view text) {
  const std::optional<arrow::TemporalPattern> p = arrow::infer_temporal_pattern(text);
  if (!p) return DataType::string();
  switch (*p) {
    case arrow::TemporalPattern::DateDMY:
    case arrow::TemporalPattern::DateYMD: return DataType::date();
    case arrow::TemporalPattern::DatetimeYMD:
    case arrow::TemporalPattern::DatetimeDMY: return DataType::datetime(TimeUnit::Microseconds);
    case arrow::TemporalPattern::DatetimeYMDZ:
      return DataType::datetime(TimeUnit::Microseconds, NameStr("UTC"));
    case arrow::TemporalPattern::Time: return DataType::time();
  }
  return DataType::string();
}

}  // namespace

DataType infer_field_dtype(std::string_view text, bool try_parse_dates, bool decimal_comma) {
  const CsvFieldGuess g = classify_csv_field(text, try_parse_dates, decimal_comma);
  switch (g.kind) {
    case CsvFieldKind::Boolean: return DataType::boolean();
    case CsvFieldKind::Float64: return DataType::float64();
    case CsvFieldKind::Int64: return DataType::int64();
    case CsvFieldKind::DateCandidate: return date_candidate_dtype(g.date_text);
    case CsvFieldKind::String: return DataType::string();
  }
  return DataType::string();
}

void CsvSeenTypes::add(const DataType& t) {
  switch (t.tag()) {
    case DTag::Boolean: bits |= kSeenBoolean; break;
    case DTag::Int64: bits |= kSeenInt64; break;
    case DTag::Float64: bits |= kSeenFloat64; break;
    case DTag::Date: bits |= kSeenDate; break;
    case DTag::Datetime: bits |= t.time_zone() ? kSeenDatetimeUtc : kSeenDatetime; break;
    case DTag::Time: bits |= kSeenTime; break;
    default: bits |= kSeenString; break;
  }
}

DataType merge_field_dtypes(const CsvSeenTypes& seen) {
  switch (seen.bits) {
    case kSeenBoolean: return DataType::boolean();
    case kSeenInt64: return DataType::int64();
    case kSeenFloat64:
    case kSeenInt64 | kSeenFloat64: return DataType::float64();
    case kSeenDate: return DataType::date();
    case kSeenDatetime: return DataType::datetime(TimeUnit::Microseconds);
    case kSeenDatetimeUtc: return DataType::datetime(TimeUnit::Microseconds, NameStr("UTC"));
    case kSeenTime: return DataType::time();
    default: return DataType::string();
  }
}

Result<CsvInferredSchema> infer_csv_file_schema(Bytes input, const CsvParseOptions& parse,
                                                const CsvInferOptions& options,
                                                std::optional<uint64_t>& n_threads) {
  if (parse.decimal_comma && parse.separator == ',') {
    return EngineError::invalid_operation(
        "'decimal_comma' argument cannot be combined with ',' separator");
  }
  if (options.skip_lines > 0) {
    if (options.skip_rows > 0) {
      return EngineError::invalid_operation("only one of 'skip_rows'/'skip_lines' may be set");
    }
    Bytes rest = skip_lines_plain(input, parse.eol_char, options.skip_lines);
    return infer_csv_schema(rest, parse, options, 0, 0, n_threads,
                            static_cast<uint64_t>(rest.data() - input.data()));
  }
  return infer_csv_schema(input, parse, options, options.skip_rows, 0, n_threads, 0);
}

CsvInferOptions csv_infer_options(const CsvReadOptions& options) {
  CsvInferOptions io;
  io.infer_schema_length = options.infer_schema_length;
  io.has_header = options.has_header;
  io.schema_overwrite = options.schema_overwrite.get();
  io.skip_rows = options.skip_rows;
  io.skip_lines = options.skip_lines;
  io.skip_rows_after_header = options.skip_rows_after_header;
  io.raise_if_empty = options.raise_if_empty;
  return io;
}

Result<CsvScanSchema> infer_schema_for_scan(Bytes input, const CsvReadOptions& options) {
  std::optional<uint64_t> n_threads = options.n_threads;
  VEXIL_ASSIGN_OR_RETURN(CsvInferredSchema r,
                         infer_csv_file_schema(input, *options.parse_options,
                                               csv_infer_options(options), n_threads));
  CsvScanSchema out;
  out.n_threads = n_threads;
  out.schema = std::make_shared<const Schema>(std::move(r.schema));
  out.rows_examined = r.rows_examined;
  out.bytes_examined = r.bytes_examined;
  out.input_len = input.size();
  return out;
}

}  // namespace vexil::io
