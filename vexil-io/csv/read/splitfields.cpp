/// Line splitting, line counting and the safe line-start search over CSV bytes.
#include "vexil-io/csv/read/splitfields.h"

#include <bit>

namespace vexil::io {

namespace {

// Returns the first line end outside quotes in [p, end), starting outside quotes, or end. A quote
// byte is tested before the line-end byte, so it always toggles.
const uint8_t* find_line_end(const uint8_t* p, const uint8_t* end, bool quoting, uint8_t quote,
                             uint8_t eol) {
  if (!quoting) return detail::find_byte(p, end, eol);
  while (true) {
    const uint8_t* q = detail::find_any2(p, end, quote, eol);
    if (q == end || *q != quote) return q;
    q = detail::find_byte(q + 1, end, quote);
    if (q == end) return end;
    p = q + 1;
  }
}

}  // namespace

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
  const uint8_t* e = find_line_end(v_, end_, quoting_, quote_, eol_);
  out = {v_, e};
  v_ = e == end_ ? end_ : e + 1;
  return true;
}

namespace {

// Returns the line ends outside quotes of the 64-byte block at `p` (bits outside `valid` ignored)
// and carries the quote parity in `inside` (all-ones or zero). A quote byte always toggles, also
// when it equals the line-end byte.
inline uint64_t block_line_ends(const uint8_t* p, uint64_t valid, bool quoting, uint8_t quote,
                                uint8_t eol, uint64_t& inside) {
  if (!quoting) return detail::match_mask64(p, eol) & valid;
  uint64_t q, e;
  detail::match_masks64(p, quote, eol, q, e);
  q &= valid;
  const uint64_t in = detail::prefix_xor(q) ^ inside;
  inside = static_cast<uint64_t>(static_cast<int64_t>(in) >> 63);
  return e & valid & ~q & ~in;
}

}  // namespace

std::pair<uint64_t, size_t> LineCounter::count(std::span<const uint8_t> bytes) const {
  const uint8_t* const begin = bytes.data();
  const size_t len = bytes.size();
  uint64_t n = 0;
  size_t last = SIZE_MAX;
  uint64_t inside = 0;
  size_t i = 0;
  auto take = [&](uint64_t e) {
    if (e != 0) {
      n += detail::popcount64(e);
      last = i + 63 - static_cast<size_t>(std::countl_zero(e));
    }
  };
  for (; i + 64 <= len; i += 64) {
    take(block_line_ends(begin + i, ~uint64_t{0}, quoting_, quote_, eol_, inside));
  }
  if (i < len) {
    const detail::TailBlock tail(begin + i, len - i);
    take(block_line_ends(tail.bytes, detail::low_bits(len - i), quoting_, quote_, eol_, inside));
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

const uint8_t* skip_rest_of_line(const uint8_t* p, const uint8_t* end, std::optional<uint8_t> quote,
                                 uint8_t eol) {
  const uint8_t* e = find_line_end(p, end, quote.has_value(), quote.value_or('"'), eol);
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

    LineSplitter lines(begin + pos, end, line_quote, eol, nullptr);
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
