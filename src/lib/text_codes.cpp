/// Per-range dictionary coding of text columns on the worker pool.
#include "src/lib/text_codes.h"

#include <bit>
#include <algorithm>
#include <cstring>

#include "vexil-utils/hash_seeds.h"
#include "vexil-utils/worker_pool.h"

namespace rdovani {

namespace {

// A range whose distinct texts pass this share of its rows is handed back uncoded: making one R
// string per row is then cheaper than coding first.
constexpr size_t kMaxDistinctShare = 4;  // at most a quarter of the rows

uint64_t text_hash(std::string_view t) {
  return vexil::hash_bytes_with_seed(0x2545f4914f6cdd1dULL, t.data(), t.size());
}

void code_range(const vexil::StringColumn& column, TextRange& r) {
  const size_t limit = r.length / kMaxDistinctShare + 1;
  const size_t slots = std::bit_ceil(2 * limit + 2);
  const size_t mask = slots - 1;
  // Slot -> index + 1 into `texts` (0 = free); hashes kept beside for cheap mismatches.
  vexil::arrow::Vec<uint32_t> table(slots);
  vexil::arrow::Vec<uint64_t> hashes;
  hashes.reserve(limit);
  r.codes.resize(r.length);
  r.texts.reserve(limit);
  r.firsts.reserve(limit);
  const bool coded = for_each_chunk_part(
      column, r.start, r.length,
      [&](const vexil::arrow::Utf8ViewArray& chunk, size_t from, size_t count, size_t first_row) {
        const vexil::arrow::Bitmap* validity = chunk.validity();
        if (validity != nullptr && validity->unset_bits() == 0) validity = nullptr;
        const size_t base = first_row - r.start;
        for (size_t k = 0; k < count; ++k) {
          const size_t i = from + k;
          if (validity != nullptr && !validity->get_bit_unchecked(i)) {
            r.codes[base + k] = TextRange::kNull;
            continue;
          }
          const std::string_view text = chunk.value_unchecked(i);
          const uint64_t h = text_hash(text);
          size_t s = h & mask;
          while (true) {
            const uint32_t e = table[s];
            if (e == 0) {
              if (r.texts.size() == limit) return false;
              r.texts.push_back(text);
              r.firsts.push_back(static_cast<uint32_t>(base + k));
              hashes.push_back(h);
              table[s] = static_cast<uint32_t>(r.texts.size());
              r.codes[base + k] = static_cast<uint32_t>(r.texts.size() - 1);
              break;
            }
            if (hashes[e - 1] == h && r.texts[e - 1] == text) {
              r.codes[base + k] = e - 1;
              break;
            }
            s = (s + 1) & mask;
          }
        }
        return true;
      });
  if (!coded) {
    r.codes = {};
    r.texts = {};
    r.firsts = {};
    return;
  }
  r.coded = true;
}

}  // namespace

std::vector<TextRange> code_text_ranges(const vexil::StringColumn& column, size_t max_rows) {
  std::vector<TextRange> ranges;
  const size_t n = column.len();
  for (size_t at = 0; at < n; at += max_rows) {
    TextRange r;
    r.start = at;
    r.length = std::min(max_rows, n - at);
    ranges.push_back(std::move(r));
  }
  vexil::WorkerPool& pool = vexil::worker_pool();
  pool.install([&] {
    pool.parallel_for_each(ranges.size(), [&](size_t i) { code_range(column, ranges[i]); });
  });
  return ranges;
}

}  // namespace rdovani
