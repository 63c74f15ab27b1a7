/// The level walk of nested leaf columns: the state of every enclosing level (offsets, lengths,
/// validity), the decoding of repetition and definition levels, and the walk that turns a page's
/// level pairs into level entries and leaf slots under the row selection.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "vexil-arrow/bitmap/bitmap.h"
#include "vexil-arrow/bitmap/mutable.h"
#include "vexil-parquet/parquet/arrow/read/deserialize/row_filter.h"
#include "vexil-parquet/parquet/encoding/hybrid_rle/reader.h"
#include "vexil-parquet/parquet/error.h"

namespace vexil::parquet {

enum class NestingKind : uint8_t { Primitive = 0, List = 1, FixedSizeList = 2, Struct = 3 };

/// One level of a leaf's nesting description, outermost first, the leaf (Primitive) last. A Map
/// is described as a List; `width` is used by FixedSizeList only.
struct NestingLevelSpec {
  NestingKind kind = NestingKind::Primitive;
  bool nullable = false;
  uint64_t width = 0;
  bool operator==(const NestingLevelSpec&) const = default;
};

/// The entries decoded so far at one level. Validity bits are written lazily: the bitmap holds
/// the first `length - pending_valid - pending_invalid` entries, the rest are `pending_valid`
/// valid entries followed by `pending_invalid` null ones. A List level stores each entry's start
/// offset into the next level (the final end is appended by the consumer). The Primitive level
/// keeps only its length: the leaf's nulls live in the leaf array.
struct NestingLevelState {
  std::optional<arrow::EditableBitmap> validity;
  NestingKind kind = NestingKind::Primitive;
  std::vector<int64_t> offsets;
  uint64_t width = 0;
  uint64_t length = 0;
  uint64_t pending_valid = 0;
  uint64_t pending_invalid = 0;

  bool nullable() const { return validity.has_value(); }
  /// Writes the pending runs to the bitmap (when there is one) and clears them.
  void flush_pending() {
    if (validity) {
      validity->extend_set(pending_valid);
      validity->extend_unset(pending_invalid);
    }
    pending_valid = 0;
    pending_invalid = 0;
  }
  void push_valid(int64_t child_start) {
    if (pending_invalid > 0) flush_pending();
    if (kind != NestingKind::Primitive) ++pending_valid;
    ++length;
    if (kind == NestingKind::List) offsets.push_back(child_start);
  }
  void push_invalid(int64_t child_start) {
    if (kind != NestingKind::Primitive) ++pending_invalid;
    ++length;
    if (kind == NestingKind::List) offsets.push_back(child_start);
  }
};

/// The levels of one leaf column, outermost first (the Primitive level last until it is popped).
struct NestingState {
  std::vector<NestingLevelState> levels;
};

/// Returns an empty state, one level per spec in order, with room for `capacity` entries at every
/// List, FixedSizeList and Struct level (offsets and validity bits); a nullable Primitive level
/// gets an empty validity without room reserved.
NestingState init_nesting_state(std::span<const NestingLevelSpec> specs, uint64_t capacity);

/// The innermost level taken out of a state, its pending validity written.
struct PoppedLevel {
  std::vector<int64_t> offsets;  // empty unless a List level
  uint64_t length = 0;
  uint64_t width = 0;
  /// Absent for a non-nullable level and for the Primitive level.
  std::optional<arrow::EditableBitmap> validity;
};

/// Removes the innermost level; none when the state is empty.
std::optional<PoppedLevel> nesting_pop(NestingState& state);

/// The definition and repetition bounds of every depth: entry d + 1 adds to entry d one for a
/// nullable level and one for a List or FixedSizeList level (definition), one for a List or
/// FixedSizeList level (repetition). The last definition entry is the level of a stored value.
struct DepthBounds {
  std::vector<uint16_t> max_def;
  std::vector<uint16_t> max_rep;
};
DepthBounds max_levels_per_depth(const NestingState& state);

/// Appends the values of `reader` (cut to 16 bits) to `out` until the reader ends; values above
/// `max_level` are OutOfSpec.
ParquetResult<void> collect_levels(std::vector<uint16_t>& out, HybridRleReader reader, uint16_t max_level);

/// Which top-level rows are produced; kept across pages because a row may span pages.
struct NestedRowCursor {
  std::optional<uint64_t> rows_to_skip;
  std::optional<uint64_t> rows_to_collect;
};

/// Reads a row mask run by run: unset bits, then the set bits after them.
class MaskRunReader {
 public:
  MaskRunReader() = default;
  explicit MaskRunReader(arrow::Bitmap mask) : mask_(std::move(mask)) {}
  bool exhausted() const { return pos_ >= mask_.len(); }
  /// Returns (skipped, kept): the run of unset bits from the position and the set bits after it.
  std::pair<uint64_t, uint64_t> next_runs();

 private:
  arrow::Bitmap mask_;
  uint64_t pos_ = 0;
};

/// The leaf slots of one page: `filter` says whether a slot is kept, `validity` whether a value of
/// the page belongs to it. Runs are kept pending and written in bulk.
struct LeafSlotCollector {
  arrow::EditableBitmap filter;
  arrow::EditableBitmap validity;
  uint64_t pending_valid = 0;
  uint64_t pending_invalid = 0;

  void flush() {
    filter.extend_set(pending_valid + pending_invalid);
    validity.extend_set(pending_valid);
    validity.extend_unset(pending_invalid);
    pending_valid = 0;
    pending_invalid = 0;
  }
  void push_valid() {
    if (pending_invalid > 0) flush();
    ++pending_valid;
  }
  void push_nulls(uint64_t n) { pending_invalid += n; }
  /// `n` values of the page that belong to skipped rows: read and dropped.
  void push_skipped_values(uint64_t n) {
    flush();
    filter.extend_unset(n);
    validity.extend_set(n);
  }
};

/// What a walk over a page's level pairs met: the pairs it walked, from the first (it stops early
/// once the mask is exhausted), and the rows they start.
struct LevelWalk {
  size_t pairs = 0;
  uint64_t rows = 0;
};

/// Walks the level pairs of one page (equal lengths) under the cursor and the mask: skipped rows
/// give only filtered-out slots for their stored values; collected rows push entries to every
/// level they reach and slots to the collector.
LevelWalk walk_levels(std::span<const uint16_t> def, std::span<const uint16_t> rep,
                      LeafSlotCollector& slots, NestingState& state, NestedRowCursor& cursor,
                      MaskRunReader& mask, const DepthBounds& bounds);

/// The cursor and mask reader of a filter: none keeps every row, a range skips and then collects,
/// a mask is read run by run.
std::pair<NestedRowCursor, MaskRunReader> nested_row_selection(const std::optional<RowFilter>& filter);

}  // namespace vexil::parquet
