/// Chunk boundaries of CSV data: the parallel reader's window scan, the batched iterator and the
/// line-start split.
#include "vexil-io/csv/read/chunks.h"

#include <algorithm>

#include "vexil-io/csv/read/byte_search.h"
#include "vexil-utils/interrupt.h"
#include "vexil-utils/worker_pool.h"

namespace vexil::io {

uint64_t initial_chunk_bytes(uint64_t data_len, uint64_t threads) {
  uint64_t t = std::max<uint64_t>(threads, 1);
  uint64_t per = data_len / (t > UINT64_MAX / 16 ? UINT64_MAX : t * 16);
  return std::clamp(per, kMinChunkBytes, kMaxChunkBytes);
}

CsvChunk next_csv_chunk(std::span<const uint8_t> data, size_t offset, uint64_t& chunk_bytes,
                        uint8_t separator, std::optional<uint8_t> quote, uint8_t eol) {
  LineCounter counter(separator, quote, eol);
  if (chunk_bytes == 0) chunk_bytes = 1;  // a zero window would never grow
  const size_t remaining = data.size() - offset;
  while (true) {
    size_t n = static_cast<size_t>(std::min<uint64_t>(remaining, chunk_bytes));
    auto [count, last] = counter.count(data.subspan(offset, n));
    if (count > 0) return {offset, offset + last + 1, count};
    if (n == remaining) return {offset, data.size(), 1};
    chunk_bytes = chunk_bytes > UINT64_MAX / 2 ? UINT64_MAX : chunk_bytes * 2;
  }
}

namespace {

// Returns the first line end in [p, end) that is outside quotes when the state at `p` is `inside`,
// or end. Every quote byte toggles: right only where the parity scan found no stray quote.
const uint8_t* line_end_from_state(const uint8_t* p, const uint8_t* end, bool quoting,
                                   uint8_t quote, uint8_t eol, bool inside) {
  if (!quoting) return detail::find_byte(p, end, eol);
  while (true) {
    if (inside) {
      const uint8_t* q = detail::find_byte(p, end, quote);
      if (q == end) return end;
      p = q + 1;
    }
    const uint8_t* q = detail::find_any2(p, end, quote, eol);
    if (q == end || *q != quote) return q;
    inside = true;
    p = q + 1;
  }
}

// Sets cuts[b] for every b in [first, cuts.size() - 1): just past the first line end at or after
// b * step (the data length when none), walking the lines from the line start `pos`.
void walk_cuts(std::span<const uint8_t> data, size_t step, size_t first, size_t pos,
               uint8_t sep, std::optional<uint8_t> quote, uint8_t eol,
               const CsvCommentPrefix* comment, std::vector<size_t>& cuts) {
  const size_t n_blocks = cuts.size() - 1;
  const uint8_t* const base = data.data();
  size_t b = first;
  // The line that ends just before `pos` may already reach past later block starts.
  for (; b < n_blocks && pos > b * step; ++b) cuts[b] = pos;
  LineSplitter lines(base + pos, base + data.size(), sep, quote, eol, comment);
  std::span<const uint8_t> line;
  while (b < n_blocks && lines.next(line)) {
    const size_t next = static_cast<size_t>(lines.position() - base);
    for (; b < n_blocks && next > b * step; ++b) cuts[b] = next;
  }
  for (; b < n_blocks; ++b) cuts[b] = data.size();
}

}  // namespace

size_t csv_complete_lines_end(std::span<const uint8_t> data, uint8_t separator,
                              std::optional<uint8_t> quote, uint8_t eol,
                              const CsvCommentPrefix* comment) {
  // Walked forward by the same line rule as every other walk: a line counts once its end byte
  // lies inside `data`.
  const uint8_t* const base = data.data();
  const uint8_t* const stop = base + data.size();
  LineSplitter lines(base, stop, separator, quote, eol, comment);
  std::span<const uint8_t> line;
  size_t end = 0;
  // A walk of a large prefix gives up early once the call is stopped; the caller checks the flag.
  constexpr uint32_t kLinesPerCheck = 1 << 16;
  uint32_t until_check = kLinesPerCheck;
  while (lines.next(line)) {
    const uint8_t* line_end = line.data() + line.size();
    if (line_end < stop && *line_end == eol) end = static_cast<size_t>(line_end + 1 - base);
    if (--until_check == 0) {
      if (interrupt_requested()) break;
      until_check = kLinesPerCheck;
    }
  }
  return end;
}

std::vector<CsvChunk> parallel_csv_chunks(WorkerPool& pool, std::span<const uint8_t> data,
                                          uint64_t chunk_bytes, uint8_t separator,
                                          std::optional<uint8_t> quote, uint8_t eol,
                                          const CsvCommentPrefix* comment) {
  std::vector<CsvChunk> out;
  if (data.empty()) return out;
  const size_t len = data.size();
  const size_t step = static_cast<size_t>(std::clamp<uint64_t>(chunk_bytes, 1, len));
  const size_t n_blocks = (len + step - 1) / step;
  const uint8_t* const base = data.data();
  const bool quoting = quote.has_value();
  const uint8_t q = quote.value_or('"');
  const uint8_t sep = separator;

  // Cut b: just past the first line end at or after block b's start.
  std::vector<size_t> cuts(n_blocks + 1, len);
  cuts[0] = 0;
  if (quoting && (comment != nullptr || q == sep || q == eol || sep == eol)) {
    // Comment lines and a quote byte that also ends fields leave parity no meaning: walk.
    walk_cuts(data, step, 1, 0, sep, quote, eol, comment, cuts);
  } else {
    // Quote parity of every block (with where it may disagree with the field rule), then the
    // in-quotes state at each block start. Up to `verified`, parity follows the field rule.
    std::vector<uint8_t> inside(n_blocks, 0);
    size_t verified = len;
    if (quoting) {
      std::vector<detail::ParityScan> scans(n_blocks);
      pool.install([&] {
        pool.parallel_for_each(n_blocks, [&](size_t b) {
          const size_t lo = b * step;
          const size_t hi = std::min(len, lo + step);
          const uint8_t before = lo == 0 ? eol : base[lo - 1];
          scans[b] = detail::parity_scan<false, false>(
              base + lo, hi - lo, before == sep || before == eol || before == q, sep, q, eol);
        });
      });
      for (size_t b = 0; b < n_blocks; ++b) {
        if (b > 0) inside[b] = inside[b - 1] ^ static_cast<uint8_t>(scans[b - 1].odd);
        const size_t unsure = scans[b].unsure[inside[b]];
        if (unsure != SIZE_MAX) {
          verified = b * step + unsure;
          break;
        }
      }
    }
    const size_t n_parity = verified == len ? n_blocks : (verified + step - 1) / step;
    pool.install([&] {
      pool.parallel_for_each(n_parity > 1 ? n_parity - 1 : 0, [&](size_t k) {
        const size_t b = k + 1;
        const uint8_t* e = line_end_from_state(base + b * step, base + len, quoting, q, eol,
                                               inside[b] != 0);
        cuts[b] = e == base + len ? len : static_cast<size_t>(e - base) + 1;
      });
    });
    if (verified < len) {
      // A cut is right when its search read only bytes before `verified`; the ones that are form a
      // prefix, and the lines are walked from the last of them.
      size_t first = 1;
      while (first < n_parity && cuts[first] <= verified) ++first;
      walk_cuts(data, step, first, cuts[first - 1], sep, quote, eol, comment, cuts);
    }
  }
  out.reserve(n_blocks);
  size_t last = 0;
  for (size_t b = 1; b <= n_blocks; ++b) {
    // A field spanning a whole block gives that block no cut of its own.
    if (cuts[b] > last) {
      out.push_back(CsvChunk{last, cuts[b], 0});
      last = cuts[b];
    }
  }
  return out;
}

CsvBlockParity csv_block_parity(std::span<const uint8_t> block, std::optional<uint8_t> before,
                                uint8_t separator, uint8_t quote, uint8_t eol) {
  CsvBlockParity out;
  const bool opens = !before || *before == separator || *before == eol || *before == quote;
  out.scan =
      detail::parity_scan<true, false>(block.data(), block.size(), opens, separator, quote, eol);
  // The scan's first line end for either state is the one a walk where every quote toggles finds.
  out.first_end[0] = out.scan.first[0];
  out.first_end[1] = out.scan.first[1];
  return out;
}

std::optional<std::vector<CsvChunk>> csv_chunks_from_parities(std::span<const CsvBlockParity> blocks,
                                                              size_t step, size_t len) {
  const size_t n_blocks = blocks.size();
  std::vector<uint8_t> inside(n_blocks, 0);
  for (size_t b = 0; b < n_blocks; ++b) {
    if (b > 0) inside[b] = inside[b - 1] ^ static_cast<uint8_t>(blocks[b - 1].scan.odd);
    if (blocks[b].scan.unsure[inside[b]] != SIZE_MAX) return std::nullopt;
  }
  // Cut b: just past the first line end at or after block b's start, which lies in the first block
  // from b on that holds one for its quote state.
  std::vector<size_t> cuts(n_blocks + 1, len);
  cuts[0] = 0;
  for (size_t b = n_blocks; b-- > 1;) {
    const size_t e = blocks[b].first_end[inside[b]];
    cuts[b] = e != SIZE_MAX ? b * step + e + 1 : cuts[b + 1];
  }
  std::vector<CsvChunk> out;
  out.reserve(n_blocks);
  size_t last = 0;
  for (size_t b = 1; b <= n_blocks; ++b) {
    if (cuts[b] > last) {
      const uint64_t lines = blocks[b - 1].scan.line_ends[inside[b - 1]];
      out.push_back(CsvChunk{last, cuts[b], std::max<uint64_t>(lines, 1)});
      last = cuts[b];
    }
  }
  return out;
}

void split_csv_chunks(std::span<const uint8_t> data, uint64_t chunk_bytes, uint8_t separator,
                      std::optional<uint8_t> quote, uint8_t eol,
                      const std::function<bool(const CsvChunk&)>& spawn) {
  size_t offset = 0;
  while (offset < data.size()) {
    CsvChunk c = next_csv_chunk(data, offset, chunk_bytes, separator, quote, eol);
    offset = c.end;
    if (!spawn(c)) return;
  }
}

CsvChunkIterator::CsvChunkIterator(std::span<const uint8_t> data, uint64_t chunk_bytes,
                                   uint8_t separator, std::optional<uint8_t> quote, uint8_t eol,
                                   const CsvCommentPrefix* comment, size_t chunks_per_refill)
    : data_(data),
      chunks_per_refill_(chunks_per_refill),
      chunk_size_(std::max<uint64_t>(chunk_bytes, 1)),
      counter_(separator, quote, eol, comment) {}

std::optional<std::pair<size_t, size_t>> CsvChunkIterator::next() {
  if (pending_.empty()) {
    if (last_offset_ == data_.size()) return std::nullopt;
    if (chunks_per_refill_ == 0) {
      std::pair<size_t, size_t> all{last_offset_, data_.size()};
      last_offset_ = data_.size();
      return all;
    }
    for (size_t i = 0; i < chunks_per_refill_; ++i) {
      const size_t remaining = data_.size() - last_offset_;
      if (remaining == 0) break;
      size_t end;
      if (remaining <= chunk_size_) {
        end = data_.size();
      } else {
        while (true) {
          size_t n = static_cast<size_t>(std::min<uint64_t>(remaining, chunk_size_));
          auto [count, last] = counter_.count(data_.subspan(last_offset_, n));
          if (count > 0) {
            end = last_offset_ + last + 1;
            break;
          }
          if (n == remaining) {
            end = data_.size();
            break;
          }
          chunk_size_ = chunk_size_ > UINT64_MAX / 2 ? UINT64_MAX : chunk_size_ * 2;
        }
      }
      pending_.emplace_back(last_offset_, end);
      last_offset_ = end;
    }
  }
  auto front = pending_.front();
  pending_.pop_front();
  return front;
}

std::vector<std::pair<uint64_t, uint64_t>> csv_file_chunks(std::span<const uint8_t> bytes,
                                                           size_t n_chunks,
                                                           std::optional<uint64_t> expected_fields,
                                                           uint8_t separator,
                                                           std::optional<uint8_t> quote,
                                                           uint8_t eol) {
  n_chunks = std::max<size_t>(n_chunks, 1);
  const size_t chunk_size = bytes.size() / n_chunks;
  std::vector<std::pair<uint64_t, uint64_t>> out;
  out.reserve(n_chunks + 1);
  size_t last = 0;
  size_t search = chunk_size;
  while (search < bytes.size()) {
    auto pos = find_line_start(bytes.subspan(search), expected_fields, separator, quote, eol);
    if (!pos) break;
    size_t end = search + *pos;
    out.emplace_back(last, end);
    last = end;
    if (out.size() == n_chunks) break;
    search = end + chunk_size;
  }
  out.emplace_back(last, bytes.size());
  return out;
}

}  // namespace vexil::io
