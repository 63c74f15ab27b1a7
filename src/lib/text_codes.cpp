/// Per-range dictionary coding of text columns on the worker pool.
#include "src/lib/text_codes.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "src/lib/text_cache.h"
#include "vexil-arrow/array/binview/view.h"
#include "vexil-utils/hash_seeds.h"
#include "vexil-utils/interrupt.h"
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

// Open-addressing table from texts to their codes, kept at most a quarter full, so that most
// lookups end at their first slot. A slot holds the key and length beside the code, so a probe
// reads one slot and no other memory (texts past TextKey::kShort bytes aside, which are compared
// byte by byte).
class CodeTable {
 public:
  explicit CodeTable(size_t limit) : limit_(limit) { reset_slots(kFirstSlots); }

  // The code of `text` of key `k` (new texts get the next one and land in `r`); false once a new
  // text would pass the limit.
  bool code(std::string_view text, const TextKey& k, uint32_t row, TextRange& r, uint32_t& out) {
    size_t s = k.hash & mask_;
    for (;; s = (s + 1) & mask_) {
      const Slot& slot = slots_[s];
      if (slot.code == 0) break;
      if (slot.key.hash == k.hash && slot.len == text.size() && slot.key.head == k.head &&
          slot.key.tail == k.tail &&
          (text.size() <= TextKey::kShort ||
           std::memcmp(r.texts[slot.code - 1].data(), text.data(), text.size()) == 0)) {
        out = slot.code - 1;
        return true;
      }
    }
    return add(s, text, k, row, r, out);
  }

 private:
  // Gives `text` the next code in the free slot `s`; false when the table is at its limit. Kept
  // out of line: it runs once per distinct text, and `code` stays small enough to inline in the
  // row loop.
  [[gnu::noinline]] bool add(size_t s, std::string_view text, const TextKey& k, uint32_t row,
                             TextRange& r, uint32_t& out) {
    if (r.texts.size() == limit_) return false;
    out = static_cast<uint32_t>(r.texts.size());
    r.texts.push_back(text);
    r.firsts.push_back(row);
    slots_[s] = Slot{k, out + 1, static_cast<uint32_t>(text.size())};
    if (4 * r.texts.size() > mask_ + 1) reset_slots(2 * (mask_ + 1));
    return true;
  }

  struct Slot {
    TextKey key;
    uint32_t code = 0;  // code + 1, 0 = free
    uint32_t len = 0;
  };

  // Rebuilds the table with `n` slots from the slots held.
  void reset_slots(size_t n) {
    vexil::arrow::Vec<Slot> old = std::move(slots_);
    slots_.resize(n);
    mask_ = n - 1;
    for (const Slot& slot : old) {
      if (slot.code == 0) continue;
      size_t s = slot.key.hash & mask_;
      while (slots_[s].code != 0) s = (s + 1) & mask_;
      slots_[s] = slot;
    }
  }

  size_t limit_;
  size_t mask_ = 0;
  vexil::arrow::Vec<Slot> slots_;
};

// The key of a row's text. An inline view's 16 bytes are the text's length and its zero-padded
// bytes, so they serve as the key's words without reading the text; longer texts are keyed by their
// bytes. Equal texts get equal keys either way, as a text is inline exactly when it is short.
TextKey key_of(const vexil::arrow::View& view, std::string_view text) {
  if (!view.is_inline()) return TextKey::of(text);
  TextKey k;
  std::memcpy(&k.head, &view, 8);
  std::memcpy(&k.tail, reinterpret_cast<const char*>(&view) + 8, 8);
  k.hash = vexil::folded_multiply(k.head ^ vexil::kFoldMultiplier, k.tail ^ 0x9e3779b97f4a7c15ULL);
  return k;
}

// Rows between a text's prefetch and its lookup.
constexpr size_t kPrefetchAhead = 16;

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
        const vexil::arrow::View* views = chunk.views().data();
        const vexil::arrow::Buffer<uint8_t>* buffers = chunk.buffers_span().data();
        for (size_t k = 0; k < count; ++k) {
          const size_t i = from + k;
          // After a sort or a filter the bytes of texts longer than a view lie anywhere: those of a
          // later row are requested now, so the wait for them overlaps this row's lookup.
          if (k + kPrefetchAhead < count) {
            const vexil::arrow::View& ahead = views[i + kPrefetchAhead];
            if (!ahead.is_inline()) __builtin_prefetch(vexil::arrow::view_value_ptr(ahead, buffers));
          }
          if (validity != nullptr && !validity->get_bit_unchecked(i)) {
            codes[k] = TextRange::kNull;
            continue;
          }
          const std::string_view text = chunk.value_unchecked(i);
          if (!table.code(text, key_of(views[i], text), static_cast<uint32_t>(base + k), r,
                          codes[k])) {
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
    // A short last range joins the one before: its few rows would hold too many distinct texts
    // for their count, and the column would lose the coded road for the sake of its tail.
    if (!ranges.empty() && n - at < max_rows / 2) {
      ranges.back().length += n - at;
      break;
    }
    TextRange r;
    r.start = at;
    r.length = std::min(max_rows, n - at);
    ranges.push_back(std::move(r));
  }
  vexil::WorkerPool& pool = vexil::worker_pool();
  pool.install([&] {
    pool.parallel_for_each(ranges.size(), [&](size_t i) {
      // Ranges left once the call is asked to stop stay uncoded: the caller stops too.
      if (!vexil::interrupt_requested()) code_range(column, ranges[i]);
    });
  });
  return ranges;
}

ColumnTexts merge_range_texts(const std::vector<TextRange>& ranges) {
  ColumnTexts out;
  out.offsets.assign(ranges.size() + 1, 0);
  for (size_t r = 0; r < ranges.size(); ++r) {
    out.offsets[r + 1] = out.offsets[r] + ranges[r].texts.size();
  }
  const size_t total = out.offsets.back();
  out.codes.reserve_exact(total);
  out.codes.set_len(total);
  TextRange distinct;  // gathers the column's texts
  CodeTable table(total);
  for (size_t r = 0; r < ranges.size(); ++r) {
    const TextRange& range = ranges[r];
    uint32_t* codes = out.codes.data() + out.offsets[r];
    for (size_t j = 0; j < range.texts.size(); ++j) {
      const std::string_view text = range.texts[j];
      table.code(text, TextKey::of(text), 0, distinct, codes[j]);  // never past `total`
    }
  }
  out.texts = std::move(distinct.texts);
  return out;
}

}  // namespace rdovani
