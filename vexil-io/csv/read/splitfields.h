/// Quote-aware iterators over the fields of a CSV line and over the lines of a byte range.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>

#include "vexil-io/csv/read/byte_search.h"
#include "vexil-io/csv/read/options.h"

namespace vexil::io {

/// One field as the splitter yields it: a slice of the input that still holds its enclosing quotes
/// and doubled quotes; `needs_escaping` is set when it begins with the quote byte (quoting on).
struct CsvField {
  const uint8_t* data = nullptr;
  size_t len = 0;
  bool needs_escaping = false;
  std::span<const uint8_t> bytes() const { return {data, len}; }
};

namespace detail {

/// Returns the end of the quoted field starting at `p` (its first byte is the quote): the first
/// separator or line end outside quotes, or `end`. Every quote byte toggles the in-quotes state;
/// the quote test comes first, so a quote byte equal to the separator still toggles.
inline const uint8_t* scan_quoted_field(const uint8_t* p, const uint8_t* end, uint8_t quote,
                                        uint8_t sep, uint8_t eol) {
  ++p;  // the opening quote
  while (true) {
    // In quotes. Quoted texts are mostly short: a plain loop finds their closing quote before a
    // library search would have started.
    const uint8_t* q = p;
    const uint8_t* const near = end - p > 24 ? p + 24 : end;
    while (q < near && *q != quote) ++q;
    if (q == near) q = find_byte(q, end, quote);
    if (q == end) return end;
    if (*q == sep || *q == eol) return q;
    // Out of quotes: the byte after the closing quote mostly ends the field or doubles the quote.
    p = q + 1;
    if (p == end) return end;
    if (*p == quote) {
      ++p;
      continue;
    }
    if (*p == sep || *p == eol) return p;
    q = find_any3(p, end, quote, sep, eol);
    if (q == end) return end;
    if (*q != quote) return q;
    p = q + 1;
  }
}

/// Returns the end of the field starting at `p`: its separator or line-end byte, or `end`. This is
/// the quote rule of every walk over CSV bytes: a field whose first byte is the quote is quoted (see
/// `scan_quoted_field`); in any other field a quote byte is a plain byte.
inline const uint8_t* field_end(const uint8_t* p, const uint8_t* end, bool quoting, uint8_t quote,
                                uint8_t sep, uint8_t eol) {
  if (quoting && p != end && *p == quote) return scan_quoted_field(p, end, quote, sep, eol);
  return find_any2(p, end, sep, eol);
}

/// Returns the line-end byte of the line whose field starts at `p`, or `end`: the fields are
/// walked by `field_end`.
const uint8_t* find_line_end(const uint8_t* p, const uint8_t* end, uint8_t sep, bool quoting,
                             uint8_t quote, uint8_t eol);

/// Quote parity of a byte range, for both quote states at its start: 0 outside quotes (at a field
/// start), 1 inside a quoted field. Where every quote of a range toggles, a line end is one outside
/// quotes by parity; that holds under the field rule unless some quote that parity takes as opening
/// follows a byte other than a separator, a line end or a quote (it is a plain byte of an unquoted
/// field, or it follows text after a closing quote). `unsure[s]` is the offset of the first 64-byte
/// block holding such a quote for start state s (SIZE_MAX when none); up to it, parity and the
/// field rule agree. Needs the separator, quote and line end to be three distinct bytes.
struct ParityScan {
  uint64_t line_ends[2] = {0, 0};
  size_t first[2] = {SIZE_MAX, SIZE_MAX};  // offset of the first line end, SIZE_MAX when none
  size_t last[2] = {SIZE_MAX, SIZE_MAX};   // offset of the last line end, SIZE_MAX when none
  size_t unsure[2] = {SIZE_MAX, SIZE_MAX};
  bool odd = false;
};

/// Scans [begin, begin + len). `opens_at_start` tells whether a quote at offset 0 may open a field
/// (the range starts a line, or follows a separator, line end or quote). With `kEnds` the line ends
/// are counted; with `kStopUnsure` only start state 0 is followed and the scan returns at its first
/// unsure block, the counts covering the blocks before it (`odd` is then meaningless).
template <bool kEnds, bool kStopUnsure>
ParityScan parity_scan(const uint8_t* begin, size_t len, bool opens_at_start, uint8_t sep,
                       uint8_t quote, uint8_t eol);

}  // namespace detail

/// Yields the fields of one line. A field beginning with the quote byte runs to the first separator
/// or line end outside quotes, so it may span lines; any other field ends at the first separator or
/// line end. A trailing separator yields an empty last field; an empty line yields one empty field.
/// Allocation-free; the caller keeps the bytes alive.
class FieldSplitter {
 public:
  FieldSplitter(const uint8_t* begin, const uint8_t* end, uint8_t separator,
                std::optional<uint8_t> quote, uint8_t eol)
      : v_(begin),
        end_(end),
        sep_(separator),
        quote_(quote.value_or('"')),
        eol_(eol),
        quoting_(quote.has_value()) {}

  /// Writes the next field to `out`; returns false after the last field of the line.
  bool next(CsvField& out) {
    if (finished_) return false;
    if (v_ == end_) {
      finished_ = true;
      out = {v_, 0, false};
      return true;
    }
    const bool quoted = quoting_ && *v_ == quote_;
    const uint8_t* stop = detail::field_end(v_, end_, quoting_, quote_, sep_, eol_);
    out = {v_, static_cast<size_t>(stop - v_), quoted};
    if (stop == end_ || *stop == eol_) {
      finished_ = true;
    } else {
      v_ = stop + 1;
    }
    return true;
  }

 private:
  const uint8_t* v_;
  const uint8_t* end_;
  uint8_t sep_, quote_, eol_;
  bool quoting_;
  bool finished_ = false;
};

/// Yields the lines of a byte range (which begins at a line start) without their line-end byte.
/// A line ends where the field rule of `FieldSplitter` ends it, so line ends inside quoted fields
/// do not count; comment lines (when a prefix is given) are cut at the next line end by a plain
/// search, as the line loop drops them.
class LineSplitter {
 public:
  /// `comment` may be null; it must outlive the splitter.
  LineSplitter(const uint8_t* begin, const uint8_t* end, uint8_t separator,
               std::optional<uint8_t> quote, uint8_t eol, const CsvCommentPrefix* comment)
      : v_(begin), end_(end), sep_(separator), quote_(quote.value_or('"')), eol_(eol),
        quoting_(quote.has_value()), comment_(comment) {}

  /// Writes the next line to `out`; returns false when the range is consumed.
  bool next(std::span<const uint8_t>& out);

  /// Returns the start of the input not yet yielded.
  const uint8_t* position() const { return v_; }

 private:
  const uint8_t* v_;
  const uint8_t* end_;
  uint8_t sep_, quote_, eol_;
  bool quoting_;
  const CsvCommentPrefix* comment_;
};

/// Counts the line ends of byte ranges that begin at a line start, as `LineSplitter` ends lines.
class LineCounter {
 public:
  /// `comment` may be null; it must outlive the counter.
  LineCounter(uint8_t separator, std::optional<uint8_t> quote, uint8_t eol,
              const CsvCommentPrefix* comment = nullptr)
      : sep_(separator), quote_(quote.value_or('"')), eol_(eol), quoting_(quote.has_value()),
        comment_(comment) {}

  /// Returns (line ends, position of the last one or 0 when none).
  std::pair<uint64_t, size_t> count(std::span<const uint8_t> bytes) const;
  /// Counts the first `window` bytes, doubling `window` (kept by the caller) until a line end is
  /// found or the whole input was examined.
  std::pair<uint64_t, size_t> find_next(std::span<const uint8_t> bytes, size_t& window) const;

 private:
  // Counts by walking the lines one by one, from `from` on.
  void count_walking(const uint8_t* begin, size_t from, size_t len, uint64_t& n, size_t& last) const;

  uint8_t sep_, quote_, eol_;
  bool quoting_;
  const CsvCommentPrefix* comment_;
};

/// Returns the position just after the line end of the line whose field starts at `p` (fields
/// walked as `FieldSplitter` walks them), or `end` when there is none.
const uint8_t* skip_rest_of_line(const uint8_t* p, const uint8_t* end, uint8_t separator,
                                 std::optional<uint8_t> quote, uint8_t eol);

/// Finds, from an arbitrary position, the start of a line that is not inside a quoted field. With
/// `expected_fields`, candidate lines (and up to two after them) must have about that many fields.
/// Returns the offset into `bytes`, or nullopt.
std::optional<size_t> find_line_start(std::span<const uint8_t> bytes,
                                      std::optional<uint64_t> expected_fields, uint8_t separator,
                                      std::optional<uint8_t> quote, uint8_t eol);

}  // namespace vexil::io
