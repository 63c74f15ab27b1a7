/*
 * Joins two frames in two stages: hash cores turn one key Series per side into vectors of row ids,
 * and those ids then drive a parallel gather whose two halves are set side by side.
 * `join_data_frames` checks the key types, brings category codes onto one map, folds several keys
 * into one Series and picks the join kind. A right join runs as a left join with the sides
 * exchanged. The id vectors of the two sides form pairs by position, so they are reordered and cut
 * together, in that order, before rows are gathered. A full join may afterwards merge its key
 * columns.
 */
#include "vexil-ops/frame/join/join.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <numeric>

#include "absl/container/flat_hash_set.h"
#include "vexil-arrow/array/boolean/boolean.h"
#include "vexil-arrow/array/primitive/primitive.h"
#include "vexil-arrow/bitmap/ops.h"
#include "vexil-arrow/bitmap/builder.h"
#include "vexil-core/chunked_array/logical/categorical/categorical.h"
#include "vexil-core/chunked_array/ops/row_encode.h"
#include "vexil-core/frame/layout.h"
#include "vexil-core/frame/rows.h"
#include "vexil-core/series/downcast.h"
#include "vexil-core/series/ops/gather_chunk_ids.h"
#include "vexil-core/series/ops/horizontal.h"
#include "vexil-error/env.h"
#include "vexil-error/macros.h"
#include "vexil-error/debug_text.h"
#include "vexil-error/panic.h"
#include "vexil-utils/diagnostics.h"
#include "vexil-utils/interrupt.h"
#include "vexil-utils/worker_pool.h"

namespace vexil::ops {

namespace {

using Ids = RowIdxVec;

std::span<const RowIdx> span_of(const Ids& ids) { return {ids.begin(), ids.size()}; }

/// The window of `n` ids that `slice` keeps (all of them without a slice).
RowRange id_window(const std::optional<std::pair<int64_t, uint64_t>>& slice, size_t n) {
  if (!slice) return RowRange{0, n};
  return normalize_slice(slice->first, slice->second, n);
}

// Both id vectors of a join must be cut with the same window, or the pairs fall apart. Source and
// target of the shift can overlap, hence memmove: with five ids and the window 1..4, the three ids
// from position 1 move to the front and the length drops to 3.
void cut_to_window(Ids& ids, RowRange w) {
  if (w.start == 0 && w.stop == ids.size()) return;
  if (w.start > 0) std::memmove(ids.begin(), ids.begin() + w.start, w.len() * sizeof(RowIdx));
  ids.truncate(w.len());
}

/// Reorders both id vectors stably by `first` (then `second` when given); `kNoPartner` sorts last.
void stable_reorder(Ids& a, Ids& b, bool by_a_first, bool with_second) {
  const size_t n = a.size();
  // Each entry holds a 64-bit sort key and the old position of its pair. The leading id fills the
  // high half and the other id, or zero, the low half, so one integer comparison orders by both.
  // With `by_a_first` false, a = {0,1,2} and b = {3,1,3} take positions 1, 0, 2, giving a =
  // {1,0,2} and b = {1,3,3}.
  std::vector<std::pair<uint64_t, uint32_t>> keyed(n);
  const Ids& first = by_a_first ? a : b;
  const Ids& second = by_a_first ? b : a;
  for (size_t i = 0; i < n; ++i) {
    keyed[i] = {(uint64_t(first[i]) << 32) | (with_second ? second[i] : 0u), uint32_t(i)};
  }
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
  Ids na = Ids::with_capacity(n), nb = Ids::with_capacity(n);
  for (size_t i = 0; i < n; ++i) {
    na.push_back_unchecked(a[keyed[i].second]);
    nb.push_back_unchecked(b[keyed[i].second]);
  }
  a = std::move(na);
  b = std::move(nb);
}

/// The right frame without its dropped columns.
Result<DataFrame> drop_right_columns(const DataFrame& right, const Series& right_key, const DropNames& drop) {
  std::vector<Column> kept;
  kept.reserve(right.width());
  // Without a name list the first column named like the key is dropped, and its absence is an
  // error. With a list, names the frame lacks are ignored, and an empty list keeps all columns;
  // the two cases are therefore not interchangeable.
  if (!drop) {
    bool found = false;
    for (const Column& c : right.columns()) {
      if (!found && c.name() == std::string_view(right_key.name())) {
        found = true;
        continue;
      }
      kept.push_back(c);
    }
    if (!found) {
      return std::unexpected(EngineError::column_not_found("{} not found", debug_str(right_key.name())));
    }
  } else {
    absl::flat_hash_set<std::string_view> names;
    for (const NameStr& n : *drop) names.insert(std::string_view(n));
    for (const Column& c : right.columns()) {
      if (!names.contains(c.name())) kept.push_back(c);
    }
  }
  // The height is passed on its own because `kept` can be empty: a right frame holding just its
  // key column still has rows to pair.
  return DataFrame(right.height(), std::move(kept));
}

// Columns that are not backed by a Series are passed over, so they do not push a frame onto the
// chunk-row id path.
bool has_single_chunks(const DataFrame& frame) {
  for (const Column& c : frame.columns()) {
    if (const Series* s = c.as_series_column(); s != nullptr && s->n_chunks() > 1) return false;
  }
  return true;
}

/// Rechunks a frame whose columns disagree in layout or that has too many chunks for chunk-row ids.
DataFrame aligned_for_ids(const DataFrame& frame) {
  DataFrame f = frame;
  if (frame_should_rechunk(f) || frame_n_chunks(f) >= kMaxChunkRowIdChunks) frame_rechunk_parallel(f);
  return f;
}

/// The chunk lengths of the frame's first Series column (one chunk for a frame without one).
std::vector<size_t> frame_chunk_lengths(const DataFrame& frame) {
  // One column's chunk lengths stand for the whole frame, so the frame must have been through
  // `aligned_for_ids` first; with differing layouts the chunk-row ids would point at wrong rows in
  // the other columns.
  for (const Column& c : frame.columns()) {
    if (const Series* s = c.as_series_column()) {
      std::vector<size_t> lens;
      for (const auto& ch : s->chunks()) lens.push_back(ch->len());
      return lens;
    }
  }
  return {frame.height()};
}

/// Gathers every column by chunk-row ids (one pool task per column); `kNullChunkRowId` gives null rows.
DataFrame gather_frame_by_chunk_ids(const DataFrame& frame, const std::vector<ChunkRowId>& ids, bool nullable,
                                    Sortedness order) {
  // Each task fills its own slot, so the tasks need no lock and the columns keep their order
  // whichever task ends first.
  std::vector<std::optional<Column>> out(frame.width());
  worker_pool().parallel_for_each(frame.width(), [&](size_t i) {
    const Series& s = frame.columns()[i].materialized_series();
    out[i].emplace(nullable ? gather_by_optional_chunk_ids(s, ids) : gather_by_chunk_ids(s, ids, order));
  });
  std::vector<Column> cols;
  cols.reserve(out.size());
  for (auto& c : out) cols.push_back(std::move(*c));
  return DataFrame(ids.size(), std::move(cols));
}

/// Gathers rows by ids where `kNoPartner` gives a null row.
DataFrame gather_nullable_rows(const DataFrame& frame, std::span<const RowIdx> ids) {
  arrow::Vec<uint32_t> values = arrow::Vec<uint32_t>::with_capacity(ids.size());
  arrow::BitmapBuilder validity = arrow::BitmapBuilder::with_capacity(ids.size());
  for (RowIdx id : ids) {
    const bool valid = id != kNoPartner;
    // A missing partner gets index 0 as a filler, and the cleared validity bit makes it a null.
    // Values and bits are pushed in step, one of each per id, and both were reserved up front,
    // which the unchecked pushes depend on.
    values.push_back_unchecked(valid ? id : 0);
    validity.push_unchecked(valid);
  }
  const IdxColumn index = IdxColumn::from_array(
      NameStr(), arrow::PrimitiveArray<uint32_t>::with_default_dtype(arrow::Buffer<uint32_t>(std::move(values)),
                                                                     std::move(validity).into_validity()));
  return frame_gather_by_index_column(frame, index, false);
}

/// Below this many ids a frame is gathered in one piece.
constexpr size_t kGatherPieceRows = 1 << 17;

/// Gathers `ids` in pieces, one pool task per piece, and stacks the pieces: the result has one chunk per piece
/// in every column. `piece(ids)` gathers one piece on the calling thread.
template <class Piece>
DataFrame gather_in_pieces(const DataFrame& frame, std::span<const RowIdx> ids, Piece&& piece) {
  const size_t threads = thread_count();
  // Splitting pays only from two full pieces on, that is 262,144 ids. A frame without columns also
  // takes this way out, since there would be nothing to stack and the piece function settles the
  // result.
  if (threads < 2 || ids.size() < 2 * kGatherPieceRows || frame.width() == 0) return piece(ids);
  // At most two pieces per thread, and none smaller than `kGatherPieceRows`. With 8 threads and
  // 1,000,000 ids, min(16, 7) gives 7 pieces of about 142,857 ids each.
  const size_t n_pieces = std::min(threads * 2, ids.size() / kGatherPieceRows);
  std::vector<std::optional<DataFrame>> parts(n_pieces);
  worker_pool().parallel_for_each(n_pieces, [&](size_t p) {
    // The end of piece p is computed by the same formula as the start of piece p + 1, so the
    // pieces cover the ids without gap or overlap whatever the rounding.
    const size_t lo = ids.size() * p / n_pieces, hi = ids.size() * (p + 1) / n_pieces;
    parts[p].emplace(piece(ids.subspan(lo, hi - lo)));
  });
  std::vector<Column> cols;
  cols.reserve(frame.width());
  for (size_t c = 0; c < frame.width(); ++c) {
    Series s = parts[0]->columns()[c].materialized_series();
    series_reserve_chunks(s, n_pieces);
    // Pieces are appended in index order, not in the order the tasks finished, so the rows come
    // out in the order of `ids`.
    for (size_t p = 1; p < n_pieces; ++p) {
      // Pieces of one column share its type: appending cannot fail.
      if (!series_append(s, parts[p]->columns()[c].materialized_series())) panic("join gather pieces differ");
    }
    cols.emplace_back(std::move(s));
  }
  return DataFrame(ids.size(), std::move(cols));
}

/// Gathers the rows of `frame` at `ids` (all valid); by chunk-row ids when the frame keeps several chunks.
Result<DataFrame> gather_rows(const DataFrame& frame, const Ids& ids, bool sorted) {
  if (sorted && ids.size() == frame.height()) {
    // Ascending ids covering every row once are the identity.
    bool identity = true;
    // Equal length and ascending order do not prove the identity, because ids may repeat: {0,0,2}
    // over three rows fails at position 1. When the loop passes, the frame is returned as it is
    // and the gather is saved.
    for (size_t i = 0; i < ids.size() && identity; ++i) identity = ids[i] == i;
    if (identity) return frame;
  }
  const Sortedness order = sorted ? Sortedness::Ascending : Sortedness::Not;
  const DataFrame f = has_single_chunks(frame) ? frame : aligned_for_ids(frame);
  // Asked again because alignment need not merge chunks: a frame with several chunks in an
  // agreeing layout stays as it is and is addressed by chunk and row instead of by flat position.
  if (!has_single_chunks(f)) {
    VEXIL_ASSIGN_OR_RETURN(auto cids, chunk_row_ids_of_positions(frame_chunk_lengths(f), span_of(ids), kNoPartner));
    return gather_frame_by_chunk_ids(f, cids, false, order);
  }
  return gather_in_pieces(f, span_of(ids), [&](std::span<const RowIdx> piece) {
    return frame_gather_rows(f, piece, false, order);
  });
}

// The counterpart of `gather_rows` for a side whose ids may be `kNoPartner`. It has no identity
// shortcut and claims no sort order, since null rows can stand anywhere in the result.
Result<DataFrame> gather_optional_rows(const DataFrame& frame, const Ids& ids) {
  const DataFrame f = has_single_chunks(frame) ? frame : aligned_for_ids(frame);
  if (!has_single_chunks(f)) {
    VEXIL_ASSIGN_OR_RETURN(auto cids, chunk_row_ids_of_positions(frame_chunk_lengths(f), span_of(ids), kNoPartner));
    return gather_frame_by_chunk_ids(f, cids, true, Sortedness::Not);
  }
  return gather_in_pieces(f, span_of(ids),
                          [&](std::span<const RowIdx> piece) { return gather_nullable_rows(f, piece); });
}

/// Runs both gathers as one fork-join on the pool.
Result<std::pair<DataFrame, DataFrame>> gather_both(const std::function<Result<DataFrame>()>& a,
                                                    const std::function<Result<DataFrame>()>& b) {
  // The optionals give each branch a place to put its result. Both branches finish before either
  // result is read, and when both fail the error of `a` is the one returned. The callables may
  // capture the caller's id vectors by reference because nothing outlives this call.
  std::optional<Result<DataFrame>> ra, rb;
  join([&] { ra.emplace(a()); }, [&] { rb.emplace(b()); });
  if (!*ra) return std::unexpected(std::move(ra->error()));
  if (!*rb) return std::unexpected(std::move(rb->error()));
  return std::pair<DataFrame, DataFrame>(std::move(**ra), std::move(**rb));
}


// A left join skips the rechunk up front; its gathers still align a frame whose columns have
// several chunks when they need to.
bool joins_by_chunk_layout(JoinKind how) { return how != JoinKind::Left; }

void rechunk_for_join(DataFrame& frame, JoinKind how, std::string_view side, bool verbose) {
  if (!frame_should_rechunk(frame)) return;
  if (verbose) {
    write_diagnostic(fmt::format("{} join triggered a rechunk of the {} DataFrame: {} columns are affected\n",
                                 join_kind_text(how), side, frame.width()));
  }
  frame_rechunk_parallel(frame);
}

}  // namespace

// ---- Categorical sources ---------------------------------------------------------------------------------

Status categorical_source_check(const DataType& left_type, const DataType& right_type) {
  // Values inside lists are encoded by their codes as well.
  const DataType* lt = &left_type;
  const DataType* rt = &right_type;
  // Lists are peeled off in step, level by level, until one side is no longer a list.
  // List(List(Categorical)) on both sides ends up comparing the two Categorical types.
  while (lt->is(DTag::List) && rt->is(DTag::List)) {
    lt = &lt->inner();
    rt = &rt->inner();
  }
  const DataType& left = *lt;
  const DataType& right = *rt;
  const bool lc = left.is(DTag::Categorical), le = left.is(DTag::Enum);
  const bool rc = right.is(DTag::Categorical), re = right.is(DTag::Enum);
  if ((lc && re) || (le && rc)) {
    return std::unexpected(EngineError::compute("enum and categorical are not from the same source"));
  }
  if ((lc && rc) || (le && re)) {
    // Without both maps there is nothing to compare, so the pair passes. Types that are neither
    // Categorical nor Enum pass further down as well, which lets callers run this check on any
    // key.
    if (!left.category_map() || !right.category_map()) return {};
    if (!category_map_same_source(*left.category_map(), *right.category_map())) {
      return std::unexpected(EngineError::string_cache_mismatch(
          "\ncannot compare categoricals coming from different sources, consider setting a global "
          "StringCache.\n\nHelp: if you're using Python, this may look something like:\n\n    with "
          "vx.StringCache():\n        # Initialize Categoricals.\n        df1 = vx.DataFrame({{'a': ['1', '2']}}, "
          "schema={{'a': vx.Categorical}})\n        df2 = vx.DataFrame({{'a': ['1', '3']}}, schema={{'a': "
          "vx.Categorical}})\n    # Your operations go here.\n    vx.concat([df1, df2])\n\nAlternatively, if the "
          "performance cost is acceptable, you could just set:\n\n    import vexil as vx\n    "
          "vx.enable_string_cache()\n\non startup."));
    }
  }
  return {};
}

Status join_key_types_check(const Field& left, const Field& right) {
  if (datatype_eq(left.dtype, right.dtype)) return {};
  return std::unexpected(
      EngineError::compute("datatypes of join keys don't match - `{}`: {} on left does not match `{}`: {} on right",
                           std::string_view(left.name), left.dtype, std::string_view(right.name), right.dtype));
}

Status make_category_keys_comparable(Series& left, Series& right) {
  // The error of the check is dropped on purpose of control flow: a mismatch here means that the
  // maps have to be merged, not that the join fails. Keys without categories pass the check and
  // leave unchanged.
  if (categorical_source_check(left.dtype(), right.dtype())) return {};
  if (left.dtype().is(DTag::List) && right.dtype().is(DTag::List)) {
    // The categorical values of the lists take one merged map alike.
    VEXIL_ASSIGN_OR_RETURN(const ListColumn* l, series_as_list(left));
    VEXIL_ASSIGN_OR_RETURN(const ListColumn* r, series_as_list(right));
    VEXIL_ASSIGN_OR_RETURN(auto merged, make_right_list_categoricals_compatible(*l, *r));
    left = wrap_column_as_series(std::move(merged.first));
    right = wrap_column_as_series(std::move(merged.second));
    return {};
  }
  // Codes of two maps name different texts: both keys take one merged map, the right side's codes
  // re-encoded into it. A pair that cannot be merged (an Enum, maps of two caches) is the merge's error.
  VEXIL_ASSIGN_OR_RETURN(const CategoricalColumn* l, series_as_categorical(left));
  VEXIL_ASSIGN_OR_RETURN(const CategoricalColumn* r, series_as_categorical(right));
  VEXIL_ASSIGN_OR_RETURN(auto merged, make_right_categoricals_compatible(*l, *r));
  Series new_left = wrap_column_as_series(std::move(merged.first));
  Series new_right = wrap_column_as_series(std::move(merged.second));
  // The key names have to survive the merge, because key columns are later dropped and merged by
  // looking up these names in the frames.
  series_rename(new_left, left.name());
  series_rename(new_right, right.name());
  left = std::move(new_left);
  right = std::move(new_right);
  return {};
}

// ---- Combining ---------------------------------------------------------------------------------------------

Result<DataFrame> combine_join_results(DataFrame left, DataFrame right, const std::optional<NameStr>& suffix) {
  const NameStr sfx = suffix ? *suffix : NameStr("_right");
  absl::flat_hash_set<std::string_view> left_names;
  // `left_names` and `right_names` hold views into the column names, so no column may be renamed
  // or moved out of `left` while they are in use. That is why new names are first collected in
  // `renamed` and applied only at the end.
  left_names.reserve(left.width());
  for (const Column& c : left.columns()) left_names.insert(c.name());
  std::vector<Column> right_cols = std::move(right).take_columns();
  absl::flat_hash_set<std::string> taken;  // every output name, to refuse a repeated one
  for (const Column& c : left.columns()) taken.insert(std::string(c.name()));
  std::vector<std::optional<NameStr>> renamed(right_cols.size());
  absl::flat_hash_set<std::string_view> right_names;
  for (const Column& c : right_cols) right_names.insert(c.name());
  for (size_t i = 0; i < right_cols.size(); ++i) {
    const std::string_view name = right_cols[i].name();
    if (!left_names.contains(name)) continue;
    NameStr next = suffixed_name(name, sfx);
    // The suffixed name may already belong to another right column. With left {id, v} and right
    // {v, v_right}, v would become v_right a second time, which is reported as a duplicate.
    if (right_names.contains(std::string_view(next))) {
      return std::unexpected(EngineError::duplicate("{}", join_duplicate_text(next)));
    }
    renamed[i] = std::move(next);
  }
  for (size_t i = 0; i < right_cols.size(); ++i) {
    const std::string_view name = renamed[i] ? std::string_view(*renamed[i]) : right_cols[i].name();
    // This pass catches the clashes the first one does not look for, such as a suffixed name that
    // the left side already has: left {v, v_right} with right {v} fails here.
    if (!taken.insert(std::string(name)).second) {
      return std::unexpected(EngineError::duplicate("{}", join_duplicate_text(name)));
    }
  }
  // A left half without columns takes its height from the first right column, if there is one, so
  // that the frame's height agrees with the columns it receives.
  const size_t height = left.width() == 0 && !right_cols.empty() ? right_cols[0].len() : left.height();
  std::vector<Column> cols = std::move(left).take_columns();
  for (size_t i = 0; i < right_cols.size(); ++i) {
    if (renamed[i]) right_cols[i].rename(std::move(*renamed[i]));
    cols.push_back(std::move(right_cols[i]));
  }
  return DataFrame(height, std::move(cols));
}

Result<DataFrame> merge_full_join_keys(DataFrame joined, std::span<const NameStr> left_keys,
                                       std::span<const NameStr> right_keys, const std::optional<NameStr>& suffix,
                                       const DataFrame& left_input) {
  const NameStr sfx = suffix ? *suffix : NameStr("_right");
  // When the two lists are equal, each pair has l == r and its right column carries the suffix.
  // The lookup in `left_input` is needed only when the lists differ.
  const bool same_lists = left_keys.size() == right_keys.size() &&
                          std::equal(left_keys.begin(), left_keys.end(), right_keys.begin());
  std::vector<size_t> removed;
  std::vector<Column>& cols = joined.columns_mut();
  // Finds columns by their name after combining, so `suffix` must be the one given to
  // `combine_join_results`. A name that is not found is a broken precondition and panics instead
  // of returning an error.
  auto position = [&](std::string_view name) -> size_t {
    for (size_t i = 0; i < cols.size(); ++i) {
      if (cols[i].name() == name) return i;
    }
    panic(fmt::format("join key column {} missing from the joined frame", debug_str(name)));
  };
  const size_t pairs = std::min(left_keys.size(), right_keys.size());
  for (size_t k = 0; k < pairs; ++k) {
    const std::string_view l = left_keys[k];
    const std::string_view r = right_keys[k];
    // Reconstructs whether the right key was renamed while combining. With left key a, right key b
    // and another left column b, the right key now sits under b_right; without that left column it
    // is still called b.
    const bool clashed = l == r || (!same_lists && frame_column_index(left_input, r).has_value());
    const NameStr rname = clashed ? suffixed_name(r, sfx) : NameStr(r);
    const size_t pl = position(l);
    const size_t pr = position(rname);
    const std::array<Column, 2> pair{cols[pl], cols[pr]};
    // The left value wins and the right one fills in where the left is null, as in rows that exist
    // only on the right. The result takes the left key's place, so the column order stays.
    VEXIL_ASSIGN_OR_RETURN(cols[pl], coalesce(pair));
    // Nothing is erased inside the loop, which keeps the positions found for later pairs valid.
    // The search guards against a right key used in two pairs, whose column must be erased once.
    if (std::find(removed.begin(), removed.end(), pr) == removed.end()) removed.push_back(pr);
  }
  // Erasing from the highest position down keeps the remaining positions true: for {3, 5},
  // removing 3 first would shift the column at 5 to 4.
  std::sort(removed.rbegin(), removed.rend());
  for (size_t p : removed) cols.erase(cols.begin() + p);
  return joined;
}

// ---- Keys ----------------------------------------------------------------------------------------------------

Result<Series> encode_join_keys(std::span<const Series> keys, bool join_nulls) {
  if (keys.empty()) return std::unexpected(EngineError::invalid_operation("expected join keys/predicates"));
  std::vector<Column> cols(keys.begin(), keys.end());
  BinaryOffsetColumn encoded;
  // Null keys are encoded differently in the two modes, so both sides must be encoded with the
  // same `join_nulls`, and the hash join that follows must be given that value too.
  if (join_nulls) {
    VEXIL_ASSIGN_OR_RETURN(encoded, encode_key_rows_parallel(cols));
  } else {
    VEXIL_ASSIGN_OR_RETURN(encoded, encode_key_rows_parallel_null_rows(cols));
  }
  return wrap_column_as_series(std::move(encoded));
}

namespace {

// Each type accepted here must be handled in `with_typed_values`, whose default branch reads the
// values as uint64_t.
bool packable_key_type(const DataType& t) {
  switch (t.tag()) {
    case DTag::Int8:
    case DTag::Int16:
    case DTag::Int32:
    case DTag::Int64:
    case DTag::UInt8:
    case DTag::UInt16:
    case DTag::UInt32:
    case DTag::UInt64: return true;
    default: return false;
  }
}

/// One key column of one side read as order-keeping words (signed values with the top bit flipped).
struct KeyWords {
  Series owner;  // one chunk; keeps the values alive
  // `values` and `validity` point into the single chunk held by `owner` and are valid only as long
  // as it is. Both stay null for an empty column, and `validity` is also null when the array has
  // none.
  const void* values = nullptr;
  const arrow::Bitmap* validity = nullptr;
  DTag tag = DTag::Int64;
  size_t n = 0;
  explicit KeyWords(Series s) : owner(std::move(s)) {}
};

// Signed values are widened to 64 bits before the top bit is flipped, so the order holds for each
// width: -1 becomes 0x7FFFFFFFFFFFFFFF, 0 becomes 0x8000000000000000 and 1 the word after it.
// Differences between values are kept, which the packing relies on.
template <class T>
inline uint64_t key_word(T v) {
  if constexpr (std::is_signed_v<T>) {
    return uint64_t(int64_t(v)) ^ (uint64_t{1} << 63);
  } else {
    return uint64_t(v);
  }
}

/// Calls `f(values)` with the column's values typed by its tag.
template <class F>
void with_typed_values(const KeyWords& k, F&& f) {
  switch (k.tag) {
    case DTag::Int8: f(static_cast<const int8_t*>(k.values)); break;
    case DTag::Int16: f(static_cast<const int16_t*>(k.values)); break;
    case DTag::Int32: f(static_cast<const int32_t*>(k.values)); break;
    case DTag::Int64: f(static_cast<const int64_t*>(k.values)); break;
    case DTag::UInt8: f(static_cast<const uint8_t*>(k.values)); break;
    case DTag::UInt16: f(static_cast<const uint16_t*>(k.values)); break;
    case DTag::UInt32: f(static_cast<const uint32_t*>(k.values)); break;
    default: f(static_cast<const uint64_t*>(k.values)); break;
  }
}

template <class Array>
const Array* first_chunk_as(const Series& s) {
  return s.chunks().empty() ? nullptr : static_cast<const Array*>(s.chunks()[0].get());
}

KeyWords key_words(const Series& key) {
  // Several chunks are merged first, because the loops over the words index one contiguous array
  // by row position.
  KeyWords k(key.n_chunks() > 1 ? key.rechunk() : key);
  k.tag = key.dtype().tag();
  k.n = key.len();
  if (k.n == 0 || k.owner.chunks().empty()) return k;
  auto bind = [&]<class T>(const T*) {
    const auto* a = first_chunk_as<arrow::PrimitiveArray<T>>(k.owner);
    k.values = a->values_span().data();
    k.validity = a->validity();
  };
  // The pointer is still null here and serves only to carry the type; `bind` then sets the real
  // address from the typed array.
  with_typed_values(k, [&](auto* p) { bind(p); });
  return k;
}

/// Widens [lo, hi] to the valid words of a column, one pool task per portion; false when no row is valid.
bool word_bounds(const KeyWords& k, uint64_t& lo, uint64_t& hi) {
  // A task gets at least 65,536 rows, and a short or empty column is handled as a single part.
  const size_t parts = std::max<size_t>(1, std::min(thread_count(), k.n >> 16));
  std::vector<uint64_t> los(parts, UINT64_MAX), his(parts, 0);
  // One byte per part rather than vector<bool>, whose packed bits would be shared between tasks
  // writing at the same time.
  std::vector<uint8_t> any(parts, 0);
  worker_pool().parallel_for_each(parts, [&](size_t p) {
    const size_t b = k.n * p / parts, e = k.n * (p + 1) / parts;
    uint64_t l = UINT64_MAX, h = 0;
    bool seen = false;
    with_typed_values(k, [&](const auto* v) {
      if (!k.validity) {
        for (size_t i = b; i < e; ++i) {
          const uint64_t w = key_word(v[i]);
          l = std::min(l, w);
          h = std::max(h, w);
        }
        seen = e > b;
        return;
      }
      for (size_t i = b; i < e; ++i) {
        // Values under null rows are arbitrary and must not widen the range, or a stray word could
        // make the packing fail for keys that fit.
        if (!k.validity->get_bit_unchecked(i)) continue;
        const uint64_t w = key_word(v[i]);
        l = std::min(l, w);
        h = std::max(h, w);
        seen = true;
      }
    });
    los[p] = l;
    his[p] = h;
    any[p] = seen;
  });
  bool found = false;
  for (size_t p = 0; p < parts; ++p) {
    if (!any[p]) continue;
    // The bounds are widened, not reset, so calling this for the left and then the right column
    // yields the range of both sides together.
    lo = std::min(lo, los[p]);
    hi = std::max(hi, his[p]);
    found = true;
  }
  return found;
}

/// One side's rows packed into one UInt64 key: sum of (word - lo) * stride per column; a row is null when any
/// of its keys is.
Series packed_side(std::span<const KeyWords> cols, std::span<const uint64_t> lo, std::span<const uint64_t> stride,
                   size_t n) {
  arrow::Vec<uint64_t> out = arrow::Vec<uint64_t>::with_capacity(n);
  out.set_len(n);
  uint64_t* dst = out.data();
  worker_pool().parallel_for(0, n, [&](size_t b, size_t e) {
    // The buffer's length was set without initializing it, so each task zeroes its own rows before
    // adding the columns to them.
    std::fill(dst + b, dst + e, uint64_t{0});
    for (size_t c = 0; c < cols.size(); ++c) {
      const uint64_t base = lo[c], mul = stride[c];
      with_typed_values(cols[c], [&](const auto* v) {
        // The subtraction or product may wrap for a null row, whose value can lie outside the
        // bounds. That is harmless to the result because the row is masked by the combined
        // validity; valid rows stay below the checked span.
        for (size_t i = b; i < e; ++i) dst[i] += (key_word(v[i]) - base) * mul;
      });
    }
  }, 1 << 16);
  // Only columns with a bitmap take part in the AND. When none has one, the packed key gets no
  // bitmap and all its rows count as valid.
  std::vector<std::optional<arrow::Bitmap>> validities;
  for (const KeyWords& k : cols) {
    if (k.validity) validities.push_back(*k.validity);
  }
  std::optional<arrow::Bitmap> validity;
  if (!validities.empty()) validity = arrow::bitmap_and_many(validities);
  return wrap_column_as_series(UInt64Column::from_array(
      NameStr(), arrow::PrimitiveArray<uint64_t>::with_default_dtype(arrow::Buffer<uint64_t>(std::move(out)),
                                                                     std::move(validity))));
}

}  // namespace

// Treats a row of keys as a number with one digit per column, so two rows share a word exactly
// when all their keys agree. If column a spans 10..12 and b spans 5..8 over both sides, b gets
// stride 1 and a stride 4, and the row (11, 7) packs to 1 * 4 + 2 = 6. Returns nullopt when the
// keys do not qualify, and the caller then encodes rows instead.
std::optional<std::pair<Series, Series>> pack_integer_join_keys(std::span<const Series> left,
                                                                std::span<const Series> right, bool join_nulls) {
  if (left.empty() || left.size() != right.size()) return std::nullopt;
  for (size_t c = 0; c < left.size(); ++c) {
    if (!packable_key_type(left[c].dtype()) || !datatype_eq(left[c].dtype(), right[c].dtype())) return std::nullopt;
    // Null keys that match each other need a word of their own: left to the row encoding.
    if (join_nulls && (left[c].null_count() > 0 || right[c].null_count() > 0)) return std::nullopt;
  }
  std::vector<KeyWords> lw, rw;
  for (size_t c = 0; c < left.size(); ++c) {
    lw.push_back(key_words(left[c]));
    rw.push_back(key_words(right[c]));
  }
  std::vector<uint64_t> lo(left.size()), stride(left.size());
  unsigned __int128 span = 1;
  for (size_t c = left.size(); c-- > 0;) {
    // Both sides must share one base and one stride per column; with separate ranges equal keys
    // would pack to different words.
    uint64_t a = UINT64_MAX, b = 0;
    const bool l_any = word_bounds(lw[c], a, b);
    const bool r_any = word_bounds(rw[c], a, b);
    // With no valid row on either side the untouched bounds would be inverted. Setting both to
    // zero gives the column a width of one, so it adds nothing to the span.
    if (!l_any && !r_any) a = b = 0;
    lo[c] = a;
    stride[c] = uint64_t(span);
    span *= (unsigned __int128)(b - a) + 1;
    // The product cannot wrap before this test: the span entering a round fits 64 bits and the
    // column's width is at most 2^64, which stays within 128 bits.
    if (span > (unsigned __int128)UINT64_MAX) return std::nullopt;
  }
  return std::pair<Series, Series>(packed_side(lw, lo, stride, left[0].len()),
                                   packed_side(rw, lo, stride, right[0].len()));
}

// Yields row ids only and leaves the gathering to the caller. The keys go through the row encoding
// whatever their types, and no uniqueness of keys is asked for.
Result<LeftJoinIds> left_join_multiple_keys(const DataFrame& left_keys, const DataFrame& right_keys,
                                            bool join_nulls) {
  std::vector<Series> l, r;
  for (const Column& c : left_keys.columns()) l.push_back(c.materialized_series());
  for (const Column& c : right_keys.columns()) r.push_back(c.materialized_series());
  VEXIL_ASSIGN_OR_RETURN(Series lk, encode_join_keys(l, join_nulls));
  VEXIL_ASSIGN_OR_RETURN(Series rk, encode_join_keys(r, join_nulls));
  return hash_join_left_dispatch(lk, rk, JoinValidation::AnyToAny, join_nulls);
}

// ---- Inner ---------------------------------------------------------------------------------------------------

Result<DataFrame> join_inner_on_series(const DataFrame& left, const DataFrame& right, const Series& left_key,
                                       const Series& right_key, const JoinArgs& args, DropNames drop) {
  VEXIL_TRY(categorical_source_check(left_key.dtype(), right_key.dtype()));
  VEXIL_ASSIGN_OR_RETURN(InnerJoinIds ids, hash_join_inner_dispatch(left_key, right_key, args.validation,
                                                                     args.join_nulls));
  // Dropped columns are removed before the gather, so no work is spent on columns the result will
  // not contain.
  VEXIL_ASSIGN_OR_RETURN(DataFrame reduced, drop_right_columns(right, right_key, drop));
  VEXIL_TRY(check_interrupt());
  bool left_sorted = ids.left_sorted;
  switch (args.maintain_order) {
    case JoinOrder::None: break;
    case JoinOrder::Left:
    case JoinOrder::LeftRight:
      // When the left side probed, its ids already ascend and the sort is skipped. Otherwise the
      // sort is stable and ignores the right ids, so pairs of one left row keep the order in which
      // the hash join gave them.
      if (!left_sorted) stable_reorder(ids.left, ids.right, true, false);
      left_sorted = true;
      break;
    case JoinOrder::Right:
    case JoinOrder::RightLeft:
      stable_reorder(ids.left, ids.right, false, false);
      // After ordering by right row the left ids need not ascend, so the flag must fall;
      // `gather_rows` would otherwise mark the gathered left columns as ascending picks.
      left_sorted = false;
      break;
  }
  // The window is cut from the ordered pairs, so an ordered join keeps its first rows.
  const RowRange w = id_window(args.slice, ids.left.size());
  cut_to_window(ids.left, w);
  cut_to_window(ids.right, w);
  VEXIL_ASSIGN_OR_RETURN(auto halves, gather_both([&] { return gather_rows(left, ids.left, left_sorted); },
                                                  [&] { return gather_rows(reduced, ids.right, false); }));
  return combine_join_results(std::move(halves.first), std::move(halves.second), args.suffix);
}

// ---- Left and right ------------------------------------------------------------------------------------------

Result<std::pair<DataFrame, DataFrame>> materialize_left_join(const DataFrame& left_in, const DataFrame& right,
                                                              const Series& left_key_in, const Series& right_key,
                                                              const JoinArgs& args, const DropNames& drop) {
  VEXIL_TRY(categorical_source_check(left_key_in.dtype(), right_key.dtype()));
  DataFrame left = left_in;
  Series left_key = left_key_in;
  const bool right_order = args.maintain_order == JoinOrder::Right || args.maintain_order == JoinOrder::RightLeft;
  // A window from the start needs only the first rows of the left side, unless the rows are reordered.
  if (args.slice && args.slice->first == 0 && !right_order) {
    // Each left row gives at least one output row, so the first n left rows are enough for the
    // first n output rows. Rows with several matches can give more than n, and the window below
    // trims the surplus. Frame and key are shortened alike to keep their row positions equal.
    left = frame_slice(left, 0, args.slice->second);
    left_key = left_key.slice(0, std::min<uint64_t>(args.slice->second, left_key.len()));
  }
  VEXIL_ASSIGN_OR_RETURN(LeftJoinIds ids,
                         hash_join_left_dispatch(left_key, right_key, args.validation, args.join_nulls));
  VEXIL_ASSIGN_OR_RETURN(DataFrame reduced, drop_right_columns(right, right_key, drop));
  VEXIL_TRY(check_interrupt());
  // Left rows come out ascending, so a stable sort by right row breaks ties by left row.
  if (right_order) stable_reorder(ids.left, ids.right, false, false);
  const RowRange w = id_window(args.slice, ids.left.size());
  cut_to_window(ids.left, w);
  cut_to_window(ids.right, w);
  // Left ids always name a real row, while right ids may be `kNoPartner`, hence the two different
  // gathers. The left ids ascend only if they were not reordered by right row.
  return gather_both([&] { return gather_rows(left, ids.left, !right_order); },
                     [&] { return gather_optional_rows(reduced, ids.right); });
}

Result<DataFrame> left_join_on_keys(const DataFrame& left, const DataFrame& right, const Series& left_key,
                                    const Series& right_key, const JoinArgs& args, DropNames drop) {
  VEXIL_ASSIGN_OR_RETURN(auto halves, materialize_left_join(left, right, left_key, right_key, args, drop));
  return combine_join_results(std::move(halves.first), std::move(halves.second), args.suffix);
}

Result<DataFrame> right_join_on_keys(const DataFrame& left, const DataFrame& right, const Series& left_key,
                                     const Series& right_key, const JoinArgs& args, DropNames drop) {
  // The order is given in terms of the caller's sides, so it has to be mirrored once the right
  // frame takes the left's role.
  JoinArgs swapped = args;
  swapped.maintain_order = swap_join_order(args.maintain_order);
  VEXIL_ASSIGN_OR_RETURN(auto halves, materialize_left_join(right, left, right_key, left_key, swapped, drop));
  // The halves come back exchanged: the first holds the right frame's rows. Passing them in
  // swapped order puts the left columns first again and gives the suffix to the right ones.
  return combine_join_results(std::move(halves.second), std::move(halves.first), args.suffix);
}

// ---- Full ------------------------------------------------------------------------------------------------------

Result<DataFrame> join_full_on_series(const DataFrame& left, const DataFrame& right, const Series& left_key,
                                      const Series& right_key, const JoinArgs& args) {
  VEXIL_TRY(categorical_source_check(left_key.dtype(), right_key.dtype()));
  VEXIL_ASSIGN_OR_RETURN(FullJoinIds ids,
                         hash_join_full_dispatch(left_key, right_key, args.validation, args.join_nulls));
  VEXIL_TRY(check_interrupt());
  switch (args.maintain_order) {
    case JoinOrder::None: break;
    case JoinOrder::Left: stable_reorder(ids.left, ids.right, true, false); break;
    case JoinOrder::Right: stable_reorder(ids.left, ids.right, false, false); break;
    // Unmatched rows all share `kNoPartner` as the leading id and would otherwise stay in the
    // order the join emitted, which for build rows is table order. Comparing the second id as well
    // puts them in row order; the plain Left and Right cases leave such ties alone.
    case JoinOrder::LeftRight: stable_reorder(ids.left, ids.right, true, true); break;
    case JoinOrder::RightLeft: stable_reorder(ids.left, ids.right, false, true); break;
  }
  const RowRange w = id_window(args.slice, ids.left.size());
  cut_to_window(ids.left, w);
  cut_to_window(ids.right, w);
  // Either side can lack a partner in a full join, so both gathers must accept `kNoPartner`.
  VEXIL_ASSIGN_OR_RETURN(auto halves, gather_both([&] { return gather_optional_rows(left, ids.left); },
                                                  [&] { return gather_optional_rows(right, ids.right); }));
  VEXIL_ASSIGN_OR_RETURN(DataFrame joined,
                         combine_join_results(std::move(halves.first), std::move(halves.second), args.suffix));
  if (args.coalesce != KeyMergeRule::CoalesceColumns) return joined;
  const NameStr l = left_key.name();
  const NameStr r = right_key.name();
  return merge_full_join_keys(std::move(joined), std::span<const NameStr>(&l, 1), std::span<const NameStr>(&r, 1),
                              args.suffix, left);
}

// ---- Entry -------------------------------------------------------------------------------------------------------

Result<DataFrame> join_data_frames(const DataFrame& left, const DataFrame& right, std::vector<Series> left_keys,
                                   std::vector<Series> right_keys, JoinArgs args,
                                   std::shared_ptr<const JoinTypeOptions> options, bool check_rechunk,
                                   bool verbose) {
  const bool merge_keys = args.should_coalesce();
  if (left_keys.empty() || right_keys.empty()) {
    return std::unexpected(EngineError::invalid_operation("expected join keys/predicates"));
  }
  VEXIL_ASSERT(left_keys.size() == right_keys.size());
  // An empty frame has no row that a key of length one could stand for; a key value left in place
  // could produce ids that the gathers cannot resolve.
  if (left.is_empty()) clear_unit_length_series(left_keys);
  if (right.is_empty()) clear_unit_length_series(right_keys);
  if (args.how == JoinKind::Cross) panic("internal error: entered unreachable code");

  if (check_rechunk && joins_by_chunk_layout(args.how) && !env_text("VEXIL_NO_CHUNKED_JOIN")) {
    DataFrame l = left;
    DataFrame r = right;
    rechunk_for_join(l, args.how, "left", verbose);
    rechunk_for_join(r, args.how, "right", verbose);
    // The inputs are const, so the rechunk works on copies and the join starts again on them.
    // Passing false for `check_rechunk` limits this to one extra call.
    return join_data_frames(l, r, std::move(left_keys), std::move(right_keys), std::move(args), std::move(options),
                            false, verbose);
  }

  for (size_t i = 0; i < left_keys.size(); ++i) {
    VEXIL_TRY(join_key_types_check(Field{left_keys[i].name(), left_keys[i].dtype()},
                                   Field{right_keys[i].name(), right_keys[i].dtype()}));
  }
  for (size_t i = 0; i < left_keys.size(); ++i) {
    // Has to come before the keys are packed or encoded: from then on only codes are compared, and
    // equal codes from two maps need not mean the same text.
    VEXIL_TRY(make_category_keys_comparable(left_keys[i], right_keys[i]));
  }

  Series lk = left_keys[0];
  Series rk = right_keys[0];
  DropNames drop;
  // A List key joins on its encoded rows, as several keys do.
  const bool one_plain_key = left_keys.size() == 1 && !lk.dtype().is(DTag::List);
  if (one_plain_key) {
    // An empty list tells the join to keep both key columns. Leaving `drop` unset instead makes it
    // drop the key column by its name, which is what merging a single key asks for.
    if (!merge_keys) drop = std::vector<NameStr>{};
  } else {
    // Integer keys whose ranges fit one word join on that word; a full join keeps the encoded rows, whose table
    // order its unmatched rows follow.
    std::optional<std::pair<Series, Series>> packed;
    if (args.how != JoinKind::Full) packed = pack_integer_join_keys(left_keys, right_keys, args.join_nulls);
    if (packed) {
      lk = std::move(packed->first);
      rk = std::move(packed->second);
    } else {
      VEXIL_ASSIGN_OR_RETURN(lk, encode_join_keys(left_keys, args.join_nulls));
      VEXIL_ASSIGN_OR_RETURN(rk, encode_join_keys(right_keys, args.join_nulls));
    }
    // The side that loses its key columns is the right one, or the left one in a right join.
    const std::vector<Series>& dropped_side = args.how == JoinKind::Right ? left_keys : right_keys;
    // A packed or encoded key does not stand for one column of the frame, so the lookup by key
    // name cannot be used here and the list must be set even when nothing is dropped.
    drop = std::vector<NameStr>{};
    if (merge_keys) {
      for (const Series& s : dropped_side) drop->push_back(s.name());
    }
  }
  switch (args.how) {
    case JoinKind::Inner: return join_inner_on_series(left, right, lk, rk, args, std::move(drop));
    case JoinKind::Left: return left_join_on_keys(left, right, lk, rk, args, std::move(drop));
    case JoinKind::Right: return right_join_on_keys(left, right, lk, rk, args, std::move(drop));
    case JoinKind::Full: {
      if (one_plain_key) return join_full_on_series(left, right, lk, rk, args);
      JoinArgs kept = args;
      // Stops `join_full_on_series` from merging on the combined key, which is not a column of the
      // joined frame. The merge follows below with the names of the real key columns.
      kept.coalesce = KeyMergeRule::KeepColumns;
      VEXIL_ASSIGN_OR_RETURN(DataFrame joined, join_full_on_series(left, right, lk, rk, kept));
      if (!merge_keys) return joined;
      std::vector<NameStr> ln, rn;
      for (const Series& s : left_keys) ln.push_back(s.name());
      for (const Series& s : right_keys) rn.push_back(s.name());
      return merge_full_join_keys(std::move(joined), ln, rn, args.suffix, left);
    }
    case JoinKind::Cross: break;
  }
  panic("internal error: entered unreachable code");
}

}  // namespace vexil::ops
