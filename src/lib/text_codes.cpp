/// Per-range dictionary coding of text columns on the worker pool.
#include "src/lib/text_codes.h"

#include <bit>
#include <algorithm>
#include <cstring>

#include "src/lib/text_cache.h"
#include "vexil-utils/worker_pool.h"

namespace rdovani {

namespace {

// A range whose distinct texts pass this share of its rows is handed back uncoded: making one R
// string per row is then cheaper than coding first.
constexpr size_t kMaxDistinctShare = 4;  // at most a quarter of the rows

// Slots of a range's table at first; it doubles as distinct texts come, so that a range of few
// texts (the usual case) clears and probes a table that stays in the cache, not one sized for the
// worst range.
constexpr size_t kFirstSlots = 256;

// Open-addressing table from texts to their codes, kept at most half full.
class CodeTable {
 public:
  explicit CodeTable(size_t limit) : limit_(limit) { reset_slots(kFirstSlots); }

  // The code of `text` (new texts get the next one and land in `r`); false once a new text would
  // pass the limit.
  bool code(std::string_view text, uint32_t row, TextRange& r, uint32_t& out) {
    const TextKey k = TextKey::of(text);
    for (size_t s = k.hash & mask_;; s = (s + 1) & mask_) {
      const uint32_t e = slots_[s];
      if (e == 0) break;
      if (keys_[e - 1].matches(k, text, r.texts[e - 1])) {
        out = e - 1;
        return true;
      }
    }
    if (r.texts.size() == limit_) return false;
    out = static_cast<uint32_t>(r.texts.size());
    r.texts.push_back(text);
    r.firsts.push_back(row);
    keys_.push_back(k);
    if (2 * keys_.size() > mask_ + 1) {
      reset_slots(2 * (mask_ + 1));
    } else {
      place(k.hash, out);
    }
    return true;
  }

 private:
  void place(uint64_t hash, uint32_t code) {
    size_t s = hash & mask_;
    while (slots_[s] != 0) s = (s + 1) & mask_;
    slots_[s] = code + 1;
  }
  // Rebuilds the table with `n` slots from the keys held.
  void reset_slots(size_t n) {
    slots_.clear();
    slots_.resize(n);
    mask_ = n - 1;
    for (size_t j = 0; j < keys_.size(); ++j) place(keys_[j].hash, static_cast<uint32_t>(j));
  }

  size_t limit_;
  size_t mask_ = 0;
  vexil::arrow::Vec<uint32_t> slots_;  // code + 1, 0 = free
  vexil::arrow::Vec<TextKey> keys_;    // per code
};

void code_range(const vexil::StringColumn& column, TextRange& r) {
  CodeTable table(r.length / kMaxDistinctShare + 1);
  // Every row gets its code below: no clearing first.
  r.codes.reserve_exact(r.length);
  r.codes.set_len(r.length);
  const bool coded = for_each_chunk_part(
      column, r.start, r.length,
      [&](const vexil::arrow::Utf8ViewArray& chunk, size_t from, size_t count, size_t first_row) {
        const vexil::arrow::Bitmap* validity = chunk.validity();
        if (validity != nullptr && validity->unset_bits() == 0) validity = nullptr;
        const size_t base = first_row - r.start;
        uint32_t* codes = r.codes.data() + base;
        for (size_t k = 0; k < count; ++k) {
          const size_t i = from + k;
          if (validity != nullptr && !validity->get_bit_unchecked(i)) {
            codes[k] = TextRange::kNull;
            continue;
          }
          if (!table.code(chunk.value_unchecked(i), static_cast<uint32_t>(base + k), r, codes[k])) {
            return false;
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
