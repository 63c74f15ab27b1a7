/// Line splitting, line counting and the safe line-start search over CSV bytes.
#include "vexil-io/csv/read/splitfields.h"

#include <algorithm>
#include <bit>

namespace vexil::io {

namespace detail {

const uint8_t* find_line_end(const uint8_t* p, const uint8_t* end, uint8_t sep, bool quoting,
                             uint8_t quote, uint8_t eol) {
  if (!quoting) return find_byte(p, end, eol);
  if (quote == sep || quote == eol) {
    // A quote byte that also ends fields: walk field by field, exactly as the line loop does.
    while (true) {
      const uint8_t* e = field_end(p, end, true, quote, sep, eol);
      if (e == end || *e == eol) return e;
      p = e + 1;
    }
  }
  // Between `field` (a field start) and the next quote or line end there are only unquoted fields,
  // so a quote opens a field exactly when it is the first byte of `field` or follows a separator.
  const uint8_t* field = p;
  while (true) {
    const uint8_t* q = find_any2(p, end, quote, eol);
    if (q == end || *q == eol) return q;
    if (q == field || q[-1] == sep) {
      const uint8_t* e = scan_quoted_field(q, end, quote, sep, eol);
      if (e == end || *e == eol) return e;
      p = field = e + 1;
    } else {
      p = q + 1;
    }
  }
}

namespace {

inline uint64_t broadcast_top(uint64_t x) {
  return static_cast<uint64_t>(static_cast<int64_t>(x) >> 63);
}

}  // namespace

template <bool kEnds, bool kStopUnsure>
ParityScan parity_scan(const uint8_t* begin, size_t len, bool opens_at_start, uint8_t sep,
                       uint8_t quote, uint8_t eol) {
  // Start state 1 is only followed when the scan does not stop for state 0.
  constexpr bool kBoth = !kStopUnsure;
  ParityScan r;
  uint64_t ends0 = 0, ends1 = 0;
  size_t first0 = SIZE_MAX, first1 = SIZE_MAX;
  size_t last0 = SIZE_MAX, last1 = SIZE_MAX;
  size_t unsure0 = SIZE_MAX, unsure1 = SIZE_MAX;
  // All ones while start state 0 is inside quotes at the current block start.
  uint64_t inside = 0;
  // Whether the byte before the current block is a separator, line end or quote.
  uint64_t before = opens_at_start;
  const TailBlock tail(begin + (len & ~size_t{63}), len & 63);
  const size_t n_blocks = (len + 63) / 64;
  for (size_t k = 0; k < n_blocks; ++k) {
    const size_t off = k * 64;
    const bool whole = off + 64 <= len;
    const uint8_t* p = whole ? begin + off : tail.bytes;
    const uint64_t valid = whole ? ~uint64_t{0} : low_bits(len - off);
    uint64_t q, e, s;
    if constexpr (kEnds) {
      match_masks64(p, quote, eol, sep, q, e, s);
      e &= valid;
    } else {
      q = match_mask64(p, quote) & valid;
      if (q == 0) continue;  // parity and stray quotes need nothing else of this block
      match_masks64(p, sep, eol, s, e);
      const uint8_t b = off == 0 ? 0 : begin[off - 1];
      before = off == 0 ? opens_at_start : (b == sep || b == eol || b == quote);
    }
    q &= valid;
    // Without a branch: blocks with and without quotes mix unpredictably in common files. A quote
    // may open a field where the byte before it is a separator, a line end or a quote.
    const uint64_t structural = s | e | q;
    const uint64_t stray = q & ~((structural << 1) | before);
    before = structural >> 63;
    const uint64_t in = prefix_xor(q) ^ inside;  // in quotes after each byte, for start state 0
    // A quote opens for start state 0 where `in` is set at it, for state 1 where it is clear.
    if ((stray & in) != 0 && unsure0 == SIZE_MAX) [[unlikely]] {
      unsure0 = off;
      if constexpr (kStopUnsure) break;
    }
    if (kBoth && (stray & ~in) != 0 && unsure1 == SIZE_MAX) [[unlikely]] {
      unsure1 = off;
    }
    inside = broadcast_top(in);
    if constexpr (kEnds) {
      const uint64_t e0 = e & ~in;
      if (e0 != 0) {
        if (ends0 == 0) first0 = off + static_cast<size_t>(std::countr_zero(e0));
        ends0 += popcount64(e0);
        last0 = off + 63 - static_cast<size_t>(std::countl_zero(e0));
      }
      if constexpr (kBoth) {
        const uint64_t e1 = e & in;
        if (e1 != 0) {
          if (ends1 == 0) first1 = off + static_cast<size_t>(std::countr_zero(e1));
          ends1 += popcount64(e1);
          last1 = off + 63 - static_cast<size_t>(std::countl_zero(e1));
        }
      }
    }
  }
  r.line_ends[0] = ends0;
  r.line_ends[1] = ends1;
  r.first[0] = first0;
  r.first[1] = first1;
  r.last[0] = last0;
  r.last[1] = last1;
  r.unsure[0] = unsure0;
  r.unsure[1] = unsure1;
  r.odd = (inside & 1) != 0;
  return r;
}

template ParityScan parity_scan<true, true>(const uint8_t*, size_t, bool, uint8_t, uint8_t,
                                             uint8_t);
template ParityScan parity_scan<true, false>(const uint8_t*, size_t, bool, uint8_t, uint8_t,
                                              uint8_t);
template ParityScan parity_scan<false, false>(const uint8_t*, size_t, bool, uint8_t, uint8_t,
                                               uint8_t);

}  // namespace detail

bool LineSplitter::next(std::span<const uint8_t>& out) {
  if (v_ == end_) return false;
  if (comment_ != nullptr && comment_->matches(v_, static_cast<size_t>(end_ - v_))) {
    const uint8_t* e = detail::find_byte(v_, end_, eol_);
    if (e == end_ || e + 1 == end_) {
      out = {v_, end_};
      v_ = end_;
    } else {
      out = {v_, e};
      v_ = e + 1;
    }
    return true;
  }
  const uint8_t* e = detail::find_line_end(v_, end_, sep_, quoting_, quote_, eol_);
  out = {v_, e};
  v_ = e == end_ ? end_ : e + 1;
  return true;
}

void LineCounter::count_walking(const uint8_t* begin, size_t from, size_t len, uint64_t& n,
                                size_t& last) const {
  const uint8_t* p = begin + from;
  const uint8_t* const end = begin + len;
  while (p != end) {
    const uint8_t* e;
    if (comment_ != nullptr && comment_->matches(p, static_cast<size_t>(end - p))) {
      e = detail::find_byte(p, end, eol_);
    } else {
      e = detail::find_line_end(p, end, sep_, quoting_, quote_, eol_);
    }
    if (e == end) return;
    ++n;
    last = static_cast<size_t>(e - begin);
    p = e + 1;
  }
}

std::pair<uint64_t, size_t> LineCounter::count(std::span<const uint8_t> bytes) const {
  const uint8_t* const begin = bytes.data();
  const size_t len = bytes.size();
  uint64_t n = 0;
  size_t last = SIZE_MAX;
  if (!quoting_ && comment_ == nullptr) {
    size_t i = 0;
    for (; i + 64 <= len; i += 64) {
      const uint64_t e = detail::match_mask64(begin + i, eol_);
      if (e != 0) {
        n += detail::popcount64(e);
        last = i + 63 - static_cast<size_t>(std::countl_zero(e));
      }
    }
    for (; i < len; ++i) {
      if (begin[i] == eol_) {
        ++n;
        last = i;
      }
    }
  } else if (comment_ != nullptr || quote_ == sep_ || quote_ == eol_ || sep_ == eol_) {
    count_walking(begin, 0, len, n, last);
  } else {
    // Quote parity by 64-byte blocks while it agrees with the field rule; a block where it may
    // not is walked line by line from the last line start before it, through the line that ends
    // past the block, and the blocks resume from there.
    size_t pos = 0;
    while (pos < len) {
      const detail::ParityScan r =
          detail::parity_scan<true, true>(begin + pos, len - pos, true, sep_, quote_, eol_);
      n += r.line_ends[0];
      if (r.last[0] != SIZE_MAX) last = pos + r.last[0];
      if (r.unsure[0] == SIZE_MAX) break;
      const size_t block_end = std::min(len, pos + r.unsure[0] + 64);
      const uint8_t* p = begin + (r.last[0] == SIZE_MAX ? pos : pos + r.last[0] + 1);
      const uint8_t* const end = begin + len;
      pos = len;
      while (p != end) {
        const uint8_t* e = detail::find_line_end(p, end, sep_, quoting_, quote_, eol_);
        if (e == end) break;
        ++n;
        last = static_cast<size_t>(e - begin);
        p = e + 1;
        if (last >= block_end) {
          pos = last + 1;
          break;
        }
      }
    }
  }
  return {n, last == SIZE_MAX ? 0 : last};
}

std::pair<uint64_t, size_t> LineCounter::find_next(std::span<const uint8_t> bytes,
                                                   size_t& window) const {
  if (window == 0) window = 1;
  while (true) {
    size_t n = std::min(window, bytes.size());
    auto r = count(bytes.first(n));
    if (r.first != 0 || n == bytes.size()) return r;
    window *= 2;
  }
}

const uint8_t* skip_rest_of_line(const uint8_t* p, const uint8_t* end, uint8_t separator,
                                 std::optional<uint8_t> quote, uint8_t eol) {
  const uint8_t* e =
      detail::find_line_end(p, end, separator, quote.has_value(), quote.value_or('"'), eol);
  return e == end ? end : e + 1;
}

namespace {

// Accepts a line whose field count is `expected` or one short, and none of whose fields holds as
// many separators or line ends (only possible inside quotes) as `expected`.
bool accept_line(std::span<const uint8_t> line, uint64_t expected, uint8_t sep,
                 std::optional<uint8_t> quote, uint8_t eol) {
  FieldSplitter fields(line.data(), line.data() + line.size(), sep, quote, eol);
  CsvField f;
  uint64_t count = 0;
  while (fields.next(f)) {
    const uint8_t* fe = f.data + f.len;
    uint64_t inner = detail::count_byte(f.data, fe, sep);
    if (sep != eol) inner += detail::count_byte(f.data, fe, eol);
    if (inner >= expected) return false;
    ++count;
  }
  return expected - count <= 1;  // unsigned: more fields than expected wraps and rejects
}

}  // namespace

std::optional<size_t> find_line_start(std::span<const uint8_t> bytes,
                                      std::optional<uint64_t> expected_fields, uint8_t separator,
                                      std::optional<uint8_t> quote, uint8_t eol) {
  if (bytes.empty()) return std::nullopt;
  uint8_t rejected_groups = 0;
  uint8_t tries = 0;
  size_t total = 0;
  std::optional<uint64_t> expected = expected_fields;
  // Quoting of the line walk follows the caller's quote byte; a missing one means no quoting.
  std::optional<uint8_t> line_quote = quote;
  while (true) {
    if (rejected_groups >= 3) return std::nullopt;
    tries = static_cast<uint8_t>(tries + 1);
    if (tries == 255 && expected && *expected > 0) *expected -= 1;

    const uint8_t* begin = bytes.data();
    const uint8_t* end = begin + bytes.size();
    const uint8_t* e = detail::find_byte(begin, end, eol);
    if (e == end || e + 1 == end) return std::nullopt;
    size_t pos = static_cast<size_t>(e - begin) + 1;

    LineSplitter lines(begin + pos, end, separator, line_quote, eol, nullptr);
    std::span<const uint8_t> line;
    if (!lines.next(line)) return std::nullopt;
    if (!expected) return total + pos;

    if (accept_line(line, *expected, separator, quote, eol)) {
      bool all = true;
      for (int i = 0; i < 2 && lines.next(line); ++i) {
        if (!accept_line(line, *expected, separator, quote, eol)) {
          all = false;
          break;
        }
      }
      if (all) return total + pos;
      rejected_groups = static_cast<uint8_t>(rejected_groups + 1);
    } else {
      total += pos + 1;
      bytes = bytes.subspan(pos + 1);
    }
  }
}

}  // namespace vexil::io
