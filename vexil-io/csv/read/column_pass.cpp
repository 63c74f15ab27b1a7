/// The column pass over CSV line ranges: slices scanned for field ends, regular lines pushed a
/// column at a time, the rest handed to the line loop.
#include "vexil-io/csv/read/column_pass.h"

#include <algorithm>

#include "vexil-error/macros.h"
#include "vexil-io/csv/read/parser.h"
#include "vexil-io/csv/read/splitfields.h"
#include "vexil-io/csv/read/structural.h"

namespace vexil::io {

namespace {

// Bytes scanned at a time: a slice, its field ends and the values it adds to each column stay in
// the core's own cache while the columns are pushed one after another.
constexpr size_t kSliceBytes = size_t{64} << 10;

// Line-loop hand-overs after which a range whose regular lines are few keeps to the line loop.
constexpr size_t kTrialHandOvers = 32;

// The field ends of one slice, with the UINT32_MAX entry in front that starts its first field at 0.
// One block per thread, reused by every range the thread parses.
uint32_t* slice_ends() {
  thread_local std::vector<uint32_t> ends;
  if (ends.empty()) {
    ends.resize(kSliceBytes + 64 + 1);
    ends[0] = UINT32_MAX;
  }
  return ends.data() + 1;
}

// Returns how many leading lines of a scan are regular: `width` fields each, the last one ended by
// the line end. `n_lines` line ends were found, the last one at entry `last_entry`.
size_t regular_lines(const uint8_t* text, const uint32_t* ends, size_t n_lines, size_t last_entry,
                     size_t width, uint8_t sep, uint8_t eol) {
  const size_t fit = std::min(n_lines, (last_entry + 1) / width);
  size_t r = 0;
  while (r < fit && text[ends[r * width + width - 1]] == eol) ++r;
  // Every line end found sits at the end of a line of `width` fields: all lines are regular.
  if (r == n_lines && last_entry + 1 == n_lines * width) return r;
  // Otherwise the first line whose fields are not `width` separators-then-line-end ends the run.
  for (r = 0; r < fit; ++r) {
    const uint32_t* e = ends + r * width;
    for (size_t j = 0; j + 1 < width; ++j) {
      if (text[e[j]] != sep) return r;
    }
    if (text[e[width - 1]] != eol) return r;
  }
  return r;
}

}  // namespace

Result<size_t> parse_range_by_lines(std::vector<CsvFieldBuffer>& buffers, const CsvLineRange& range,
                                    const CsvParseOptions& parse, bool ignore_errors,
                                    std::span<const uint64_t> projection,
                                    const CompiledNullValues* null_values) {
  size_t stop = range.stop;
  if (!range.input_ends_at_stop) {
    // Only lines that end inside the range: the line loop would take a cut last line for whole.
    const LineCounter counter(parse.separator, parse.quote_char, parse.eol_char, parse.comment());
    const auto [n, last] = counter.count(range.bytes.subspan(range.start, stop - range.start));
    stop = n == 0 ? range.start : range.start + last + 1;
  }
  size_t read = range.start;
  while (read < stop) {
    const uint64_t have = buffers.empty() ? 0 : buffers[0].len();
    if (have >= range.max_rows) break;
    // The line loop stops after n_lines + 1 lines.
    const uint32_t n_lines =
        static_cast<uint32_t>(std::min<uint64_t>(range.max_rows - have - 1, UINT32_MAX));
    const size_t stop_after = range.soft_stop > read ? range.soft_stop - read : 0;
    VEXIL_ASSIGN_OR_RETURN(size_t used, parse_csv_lines<CsvFieldBuffer>(
                                            range.bytes.subspan(read, stop - read), parse,
                                            range.offset_base + read, ignore_errors, null_values,
                                            projection, buffers, n_lines, range.names, stop_after));
    if (used == 0) break;
    read += used;
    if (read >= range.soft_stop) break;
  }
  return read;
}

bool csv_column_pass_applies(const CsvParseOptions& parse) {
  if (parse.comment_prefix.has_value() || parse.separator == parse.eol_char) return false;
  if (parse.quote_char) {
    const uint8_t q = *parse.quote_char;
    if (q == parse.separator || q == parse.eol_char) return false;
  }
  return true;
}

Result<std::optional<size_t>> parse_range_by_columns(std::vector<CsvFieldBuffer>& buffers,
                                                     const CsvLineRange& range,
                                                     const CsvParseOptions& parse,
                                                     bool ignore_errors,
                                                     std::span<const uint64_t> projection,
                                                     const CompiledNullValues* null_values) {
  // 1. A slice from the current line start is scanned for its field ends.
  // 2. Its leading regular lines (up to the row limit and the soft stop) are pushed a column at a
  //    time.
  // 3. A line that is not regular, a block where parity may disagree with the field rule, or a
  //    slice without a line end goes to the line loop, which parses through it; then 1 again.
  const size_t width = range.names.size();
  const detail::StructuralBytes sb{parse.separator, parse.quote_char.value_or('"'), parse.eol_char,
                                   parse.quote_char.has_value()};
  const CsvPushFlags flags{ignore_errors, parse.missing_is_null, parse.fields_need_utf8_check()};
  uint32_t* const ends = slice_ends();
  const uint8_t* const data = range.bytes.data();
  size_t pos = range.start;
  size_t hand_overs = 0;
  uint64_t column_rows = 0;
  auto rows_held = [&]() -> uint64_t { return buffers.empty() ? 0 : buffers[0].len(); };

  // The line loop from `pos` through the first line that ends at or past `until`, within the soft
  // stop. With `exact`, `until` is known to follow a line end. Returns false when nothing could be
  // parsed: the rest is a line that more input must finish.
  auto by_lines = [&](size_t until, bool exact) -> Result<bool> {
    CsvLineRange rest = range;
    rest.start = pos;
    rest.soft_stop = std::min(range.soft_stop, until);
    if (exact) {
      rest.stop = until;
      rest.input_ends_at_stop = true;
    } else if (!range.input_ends_at_stop) {
      // The lines through `until` by the field rule, so a line cut by the range end stays unread.
      const uint8_t* p = data + pos;
      const uint8_t* const end = data + range.stop;
      while (p < end && static_cast<size_t>(p - data) < rest.soft_stop) {
        const uint8_t* e =
            detail::find_line_end(p, end, parse.separator, parse.quote_char.has_value(),
                                  parse.quote_char.value_or('"'), parse.eol_char);
        if (e == end) break;
        p = e + 1;
      }
      rest.stop = static_cast<size_t>(p - data);
      rest.input_ends_at_stop = true;
      if (rest.stop == pos) return false;
    }
    VEXIL_ASSIGN_OR_RETURN(size_t reached, parse_range_by_lines(buffers, rest, parse, ignore_errors,
                                                                projection, null_values));
    const bool moved = reached > pos;
    pos = reached;
    ++hand_overs;
    return moved;
  };

  while (pos < range.stop) {
    const uint64_t have = rows_held();
    if (have >= range.max_rows) break;
    if (hand_overs >= kTrialHandOvers && column_rows < hand_overs * 16) {
      // Mostly irregular text: the line loop alone costs less than scanning it twice.
      CsvLineRange rest = range;
      rest.start = pos;
      VEXIL_ASSIGN_OR_RETURN(
          pos, parse_range_by_lines(buffers, rest, parse, ignore_errors, projection, null_values));
      break;
    }
    const uint8_t* const text = data + pos;
    const size_t slice = std::min(range.stop - pos, kSliceBytes);
    const detail::StructuralScan scan = detail::scan_structure(text, slice, sb, ends);
    size_t lines = 0;
    if (scan.n_line_ends > 0) {
      lines = regular_lines(text, ends, scan.n_line_ends, scan.last_line_end_entry, width,
                            parse.separator, parse.eol_char);
    }
    size_t take = static_cast<size_t>(std::min<uint64_t>(lines, range.max_rows - have));
    bool stop_here = take == range.max_rows - have;
    if (range.soft_stop != SIZE_MAX && take > 0) {
      // The first line whose end reaches the soft stop is the last one taken.
      size_t lo = 0, hi = take;
      while (lo < hi) {
        const size_t mid = (lo + hi) / 2;
        if (pos + ends[mid * width + width - 1] + 1 >= range.soft_stop) {
          hi = mid;
        } else {
          lo = mid + 1;
        }
      }
      if (lo < take) {
        take = lo + 1;
        stop_here = true;
      }
    }
    if (take > 0) {
      const bool no_inner_quotes = scan.quotes == 2 * scan.opening_quotes;
      for (size_t i = 0; i < projection.size(); ++i) {
        const CsvColumnFields fields{text,
                                     ends,
                                     take,
                                     width,
                                     static_cast<size_t>(projection[i]),
                                     parse.quote_char,
                                     no_inner_quotes,
                                     null_values};
        if (!buffers[i].push_column(fields, flags)) return std::optional<size_t>();
      }
      column_rows += take;
      pos += ends[take * width - 1] + 1;
    }
    if (stop_here || pos >= range.soft_stop) break;
    const size_t slice_start = static_cast<size_t>(text - data);
    bool moved = true;
    if (take < scan.n_line_ends) {
      // A line that is not regular: the line loop takes the slice's remaining whole lines.
      VEXIL_ASSIGN_OR_RETURN(moved,
                             by_lines(slice_start + ends[scan.last_line_end_entry] + 1, true));
    } else if (scan.unsure) {
      // Past the block where parity may be wrong, by the field rule.
      VEXIL_ASSIGN_OR_RETURN(
          moved, by_lines(std::min(range.stop, slice_start + scan.scanned + 64), false));
    } else if (take == 0) {
      // No line end in the slice: a line longer than it, or the range's last line without one.
      VEXIL_ASSIGN_OR_RETURN(moved, by_lines(pos + 1, false));
    }
    if (!moved || pos >= range.soft_stop) break;
  }
  return std::optional<size_t>(pos);
}

}  // namespace vexil::io
