/// The nesting state and the walk over a page's level pairs.
#include "vexil-parquet/parquet/arrow/read/deserialize/nested_utils.h"

#include <algorithm>
#include <array>

#include "vexil-arrow/bitmap/utils.h"
#include "vexil-error/panic.h"

namespace vexil::parquet {

// Nullability is recorded by the mere presence of `validity`, so a nullable level gets a bitmap
// even at capacity 0. `max_levels_per_depth` and `place_entry` both read it back through
// `nullable()`, and dropping the bitmap early would shift the definition bounds.
NestingState init_nesting_state(std::span<const NestingLevelSpec> specs, uint64_t capacity) {
  NestingState state;
  state.levels.reserve(specs.size());
  for (const NestingLevelSpec& s : specs) {
    NestingLevelState l;
    l.kind = s.kind;
    l.width = s.kind == NestingKind::FixedSizeList ? s.width : 0;
    if (s.nullable) {
      l.validity = s.kind == NestingKind::Primitive ? arrow::EditableBitmap()
                                                    : arrow::EditableBitmap::with_capacity(capacity);
    }
    if (s.kind == NestingKind::List) l.offsets.reserve(capacity);
    state.levels.push_back(std::move(l));
  }
  return state;
}

std::optional<PoppedLevel> nesting_pop(NestingState& state) {
  if (state.levels.empty()) return std::nullopt;
  NestingLevelState l = std::move(state.levels.back());
  state.levels.pop_back();
  PoppedLevel out;
  out.length = l.length;
  out.width = l.width;
  if (l.kind != NestingKind::Primitive) {
    // Validity is written lazily, so the pending runs must reach the bitmap before it is moved
    // out; otherwise the last entries would be missing from it.
    l.flush_pending();
    out.validity = std::move(l.validity);
  }
  out.offsets = std::move(l.offsets);
  return out;
}

// For a nullable List over a nullable leaf this gives max_def = [0, 2, 3] and max_rep = [0, 1, 1].
// Definition level 0 is then a null list, 1 an empty list, 2 a null item and 3 a stored value.
DepthBounds max_levels_per_depth(const NestingState& state) {
  DepthBounds b;
  b.max_def.assign(state.levels.size() + 1, 0);
  b.max_rep.assign(state.levels.size() + 1, 0);
  for (size_t d = 0; d < state.levels.size(); ++d) {
    const NestingLevelState& l = state.levels[d];
    const bool repeated = l.kind == NestingKind::List || l.kind == NestingKind::FixedSizeList;
    b.max_def[d + 1] = uint16_t(b.max_def[d] + (l.nullable() ? 1 : 0) + (repeated ? 1 : 0));
    b.max_rep[d + 1] = uint16_t(b.max_rep[d] + (repeated ? 1 : 0));
  }
  return b;
}

namespace {

ParquetFormatError level_above_maximum(uint32_t value, uint16_t max_level) {
  return ParquetFormatError::out_of_spec(
      fmt::format("A level of {} is above the column's maximum level of {}", value, max_level));
}

}  // namespace

ParquetResult<void> collect_levels(std::vector<uint16_t>& out, HybridRleReader reader, uint16_t max_level) {
  // Room for what the bytes can hold at most, never more than the declared count.
  out.reserve(out.size() + size_t(std::min<uint64_t>(reader.values_left(), 1u << 20)));
  while (true) {
    VEXIL_PARQUET_ASSIGN_OR_RETURN(auto run, reader.next_run());
    if (!run) return {};
    if (auto* r = std::get_if<RepeatedRun>(&*run)) {
      if (r->value > max_level) return level_above_maximum(r->value, max_level);
      out.insert(out.end(), size_t(r->length), uint16_t(r->value));
      continue;
    }
    auto& dec = std::get<BitpackedDecoder<uint32_t>>(*run);
    BitpackedDecoder<uint32_t>::Block block;
    uint32_t seen = 0;
    while (auto n = dec.next_block(block)) {
      for (size_t i = 0; i < *n; ++i) {
        // Oversized values are ORed together so that the block needs just one test after the loop.
        // The reported level can therefore mix several: 5 and 6 against a maximum of 4 are
        // reported as 7.
        seen |= block[i] > max_level ? block[i] : 0;
        out.push_back(uint16_t(block[i]));
      }
      if (seen != 0) return level_above_maximum(seen, max_level);
    }
  }
}

// A mask 00110 yields (2, 2), then (1, 0), after which the reader is exhausted. A mask that starts
// with a set bit yields a first count of 0.
std::pair<uint64_t, uint64_t> MaskRunReader::next_runs() {
  const arrow::BitBytes bytes = mask_.storage_bytes();
  const uint64_t off = mask_.offset();
  const uint64_t left = mask_.len() - pos_;
  const uint64_t zeros = arrow::count_leading_unset_bits(bytes, off + pos_, left);
  pos_ += zeros;
  const uint64_t ones = arrow::count_leading_set_bits(bytes, off + pos_, left - zeros);
  pos_ += ones;
  return {zeros, ones};
}

std::pair<NestedRowCursor, MaskRunReader> nested_row_selection(const std::optional<RowFilter>& filter) {
  NestedRowCursor c;
  if (!filter) {
    c.rows_to_collect = UINT64_MAX;
    return {c, MaskRunReader()};
  }
  if (const auto* r = std::get_if<RowRange>(&*filter)) {
    c.rows_to_skip = r->start;
    // An empty or reversed range collects nothing; a plain subtraction would wrap to a huge count.
    c.rows_to_collect = r->end > r->start ? r->end - r->start : 0;
    return {c, MaskRunReader()};
  }
  return {c, MaskRunReader(std::get<RowMask>(*filter).mask)};
}

namespace {

// Places one collected level pair (d, r) in the levels it reaches.
inline void place_entry(uint16_t d, uint16_t r, std::vector<NestingLevelState>& levels, LeafSlotCollector& slots,
                        const DepthBounds& b) {
  const size_t depths = levels.size();
  for (size_t depth = 0; depth < depths; ++depth) {
    // A repetition level above the bound continues this depth's current entry, and a definition
    // level below it means an enclosing entry is null or empty. With bounds [0, 2, 3] and [0, 1,
    // 1], the pair (3, 1) adds just a leaf item, while (1, 0) adds a valid list without items.
    if (r > b.max_rep[depth] || d < b.max_def[depth]) continue;
    const bool last = depth + 1 == depths;
    // Depths are visited outermost first, so the child's length is read before the child grows and
    // is the start offset of this entry.
    const int64_t child_length = last ? 1 : int64_t(levels[depth + 1].length);
    NestingLevelState& l = levels[depth];
    const bool valid = !l.nullable() || d > b.max_def[depth];
    if (valid) {
      l.push_valid(child_length);
      if (last) slots.push_valid();
      continue;
    }
    l.push_invalid(child_length);
    // Everything below a null entry is a null default: a struct child once, a fixed-size list
    // `width` times, a list never.
    uint64_t count = 1;
    // `count` is the number of null entries the next depth receives. A null struct over a
    // fixed-size list of width 3 pushes one null list, then three null leaves and three null
    // slots.
    for (size_t e = depth; e < depths; ++e) {
      NestingLevelState& le = levels[e];
      if (e > depth) {
        const int64_t v = e + 1 == depths ? 1 : int64_t(levels[e + 1].length);
        for (uint64_t k = 0; k < count; ++k) le.push_invalid(v);
      }
      switch (le.kind) {
        case NestingKind::List: count = 0; break;
        case NestingKind::FixedSizeList: count *= le.width; break;
        default: break;
      }
      if (count == 0) break;
    }
    slots.push_nulls(count);
    return;
  }
}

}  // namespace

LevelWalk walk_levels(std::span<const uint16_t> def, std::span<const uint16_t> rep,
                      LeafSlotCollector& slots, NestingState& state, NestedRowCursor& cursor,
                      MaskRunReader& mask, const DepthBounds& b) {
  const size_t m = def.size();
  if (m == 0) return {};
  const uint16_t leaf_def = b.max_def.back();
  size_t i = 0;
  // Each loop counts down the rows it starts.
  uint64_t rows = 0;
  while (true) {
    if (cursor.rows_to_skip) {
      uint64_t s = *cursor.rows_to_skip;
      const uint64_t before = s;
      uint64_t values = 0;
      // Pairs with a nonzero repetition level are consumed even at `s` == 0, because they belong
      // to the last skipped row.
      while (i < m && (s > 0 || rep[i] != 0)) {
        if (rep[i] == 0) --s;
        // Levels below the maximum have no value in the page, so they need no slot to drop.
        values += def[i] == leaf_def ? 1 : 0;
        ++i;
      }
      rows += before - s;
      slots.push_skipped_values(values);
      if (i == m) {
        // The count is kept even at 0: the next page may open with the rest of this row, which
        // must be skipped too.
        cursor.rows_to_skip = s;
        return {i, rows};
      }
      cursor.rows_to_skip.reset();
    }
    if (cursor.rows_to_collect) {
      uint64_t c = *cursor.rows_to_collect;
      const uint64_t before = c;
      while (i < m && (c > 0 || rep[i] != 0)) {
        if (rep[i] == 0) --c;
        place_entry(def[i], rep[i], state.levels, slots, b);
        ++i;
      }
      rows += before - c;
      if (i == m) {
        cursor.rows_to_collect = c;
        return {i, rows};
      }
      cursor.rows_to_collect.reset();
    }
    // Both runs are finished here. Skipping 1 and collecting 1 over repetition levels 0 1 0 1 0
    // stops with 4 pairs and 2 rows.
    if (mask.exhausted()) return {i, rows};
    const auto [u, k] = mask.next_runs();
    if (u > 0) cursor.rows_to_skip = u;
    if (k > 0) cursor.rows_to_collect = k;
  }
}

}  // namespace vexil::parquet
