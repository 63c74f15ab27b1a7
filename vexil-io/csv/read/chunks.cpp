/// Chunk boundaries of CSV data: the parallel reader's window scan, the batched iterator and the
/// line-start split.
#include "vexil-io/csv/read/chunks.h"

#include <algorithm>

#include "vexil-io/csv/read/byte_search.h"
#include "vexil-utils/worker_pool.h"

namespace vexil::io {

uint64_t initial_chunk_bytes(uint64_t data_len, uint64_t threads) {
  uint64_t t = std::max<uint64_t>(threads, 1);
  uint64_t per = data_len / (t > UINT64_MAX / 16 ? UINT64_MAX : t * 16);
  return std::clamp(per, kMinChunkBytes, kMaxChunkBytes);
}

CsvChunk next_csv_chunk(std::span<const uint8_t> data, size_t offset, uint64_t& chunk_bytes,
                        std::optional<uint8_t> quote, uint8_t eol) {
  LineCounter counter(quote, eol);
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

// Returns the parity (0 or 1) of the quote bytes in [p, end).
uint64_t quote_parity(const uint8_t* p, const uint8_t* end, uint8_t quote) {
  uint64_t acc = 0;
  while (end - p >= 64) {
    acc ^= detail::match_mask64(p, quote);
    p += 64;
  }
  uint64_t n = detail::popcount64(acc);
  for (; p < end; ++p) n += *p == quote;
  return n & 1;
}

// Returns the first line end in [p, end) that is outside quotes when the state at `p` is `inside`,
// or end. Every quote byte toggles, tested before the line end (as the line counter does).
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

}  // namespace

size_t csv_complete_lines_end(std::span<const uint8_t> data, std::optional<uint8_t> quote,
                              uint8_t eol) {
  const uint8_t* const base = data.data();
  // Walked back from the end, whose quote state the parity of all quotes gives: every quote
  // byte passed toggles the state, as the line counter's forward walk would.
  bool inside = quote && quote_parity(base, base + data.size(), *quote) != 0;
  for (size_t i = data.size(); i > 0; --i) {
    const uint8_t b = base[i - 1];
    if (quote && b == *quote) {
      inside = !inside;
    } else if (b == eol && !inside) {
      return i;
    }
  }
  return 0;
}

std::vector<CsvChunk> parallel_csv_chunks(WorkerPool& pool, std::span<const uint8_t> data,
                                          uint64_t chunk_bytes, std::optional<uint8_t> quote,
                                          uint8_t eol) {
  std::vector<CsvChunk> out;
  if (data.empty()) return out;
  const size_t len = data.size();
  const size_t step = static_cast<size_t>(std::clamp<uint64_t>(chunk_bytes, 1, len));
  const size_t n_blocks = (len + step - 1) / step;
  const uint8_t* const base = data.data();
  const bool quoting = quote.has_value();
  const uint8_t q = quote.value_or('"');

  // Quote parity of every block, then the in-quotes state at each block start.
  std::vector<uint8_t> inside(n_blocks, 0);
  if (quoting) {
    std::vector<uint8_t> parity(n_blocks, 0);
    pool.install([&] {
      pool.parallel_for_each(n_blocks, [&](size_t b) {
        const size_t lo = b * step;
        const size_t hi = std::min(len, lo + step);
        parity[b] = static_cast<uint8_t>(quote_parity(base + lo, base + hi, q));
      });
    });
    for (size_t b = 1; b < n_blocks; ++b) inside[b] = inside[b - 1] ^ parity[b - 1];
  }

  // Cut b: just past the first line end outside quotes at or after block b's start.
  std::vector<size_t> cuts(n_blocks + 1, len);
  cuts[0] = 0;
  pool.install([&] {
    pool.parallel_for_each(n_blocks - 1, [&](size_t k) {
      const size_t b = k + 1;
      const uint8_t* e = line_end_from_state(base + b * step, base + len, quoting, q, eol,
                                             inside[b] != 0);
      cuts[b] = e == base + len ? len : static_cast<size_t>(e - base) + 1;
    });
  });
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

void split_csv_chunks(std::span<const uint8_t> data, uint64_t chunk_bytes,
                      std::optional<uint8_t> quote, uint8_t eol,
                      const std::function<bool(const CsvChunk&)>& spawn) {
  size_t offset = 0;
  while (offset < data.size()) {
    CsvChunk c = next_csv_chunk(data, offset, chunk_bytes, quote, eol);
    offset = c.end;
    if (!spawn(c)) return;
  }
}

CsvChunkIterator::CsvChunkIterator(std::span<const uint8_t> data, uint64_t chunk_bytes,
                                   std::optional<uint8_t> quote, uint8_t eol,
                                   size_t chunks_per_refill)
    : data_(data),
      chunks_per_refill_(chunks_per_refill),
      chunk_size_(std::max<uint64_t>(chunk_bytes, 1)),
      counter_(quote, eol) {}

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
