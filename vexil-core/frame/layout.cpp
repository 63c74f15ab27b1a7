/// Chunk layout of a DataFrame: mismatch test, rechunking, chunk counts and the split per chunk position.
#include "vexil-core/frame/layout.h"

#include "vexil-arrow/array/concat.h"
#include "vexil-core/frame/column/column_ops.h"
#include "vexil-core/series/ops/gather_chunk_ids.h"
#include "vexil-error/macros.h"
#include "vexil-error/panic.h"
#include "vexil-utils/interrupt.h"
#include "vexil-utils/worker_pool.h"

namespace vexil {

namespace {

// The chunk count a column shows without building anything.
size_t compact_chunk_count(const Column& c) {
  if (const Series* s = c.as_series_column()) return s->n_chunks();
  if (const auto* sc = c.as_scalar()) {
    // The cache is only looked at here, so counting chunks never fills it. A multi-chunk Series in
    // it still counts in full, because later readers of the column get that Series.
    if (const Series* cached = sc->materialized_if_present()) return cached->n_chunks();
  }
  return 1;
}

// Hands `f` the stored Series itself, so an assignment inside `f` replaces the column's data.
// Scalar and Partitioned columns are passed over. `f` must keep length, name and type, because
// nothing here updates the frame's height or schema.
void for_each_series_column(DataFrame& frame, auto&& f) {
  for (auto& c : frame.columns_layout_mut()) {
    if (auto* s = std::get_if<SeriesColumn>(&c.variant_mut())) f(s->inner);
  }
}

// `column_rechunk`, a block of rows at a time where the column's one chunk is the concatenation of
// its chunks as they are (the kinds without a dictionary, offsets of lists or inner columns).
Result<Column> rechunk_until_stopped(const Column& c) {
  // This look comes before the choice of path, so a column that goes through `column_rechunk` in
  // one go is also skipped once the call is asked to stop.
  VEXIL_TRY(check_interrupt());
  const Series* s = c.as_series_column();
  const DataType& t = c.dtype();
  const bool by_blocks = s != nullptr && s->n_chunks() >= 2 &&
                         (t.is_numeric() || t.is_temporal() || t.is(DTag::Boolean) ||
                          t.is(DTag::String) || t.is(DTag::Binary));
  if (!by_blocks) return column_rechunk(c);
  // Borrowed pointers: `c` owns the chunks and outlives the concatenation.
  std::vector<const arrow::Array*> arrays;
  arrays.reserve(s->n_chunks());
  for (const arrow::ArrayRef& chunk : s->chunks()) arrays.push_back(chunk.get());
  VEXIL_ASSIGN_OR_RETURN(arrow::ArrayRef one, arrow::concatenate_arrays_until_stopped(arrays));
  ChunkVec chunks;
  chunks.push_back(std::move(one));
  Column out =
      column_from_series(series_from_chunks_and_dtype(NameStr(c.name()), std::move(chunks), t));
  // Joining chunks in order moves no row, so the source's sorted flag still holds. It is set again
  // because the new Series is built from bare chunks and a type.
  column_set_sorted_flag(out, column_is_sorted_flag(c));
  return out;
}

}  // namespace

bool frame_should_rechunk(const DataFrame& frame) {
  const auto& cols = frame.columns();
  // 1. Chunk counts of the Series columns, which need no materialisation.
  std::optional<size_t> first_count;
  // Differing counts among Series columns settle the answer here, before step 2 fills the cache of
  // any compact column.
  for (const auto& c : cols) {
    if (const Series* s = c.as_series_column()) {
      if (!first_count) {
        first_count = s->n_chunks();
      } else if (s->n_chunks() != *first_count) {
        return true;
      }
    }
  }
  if (cols.empty()) return false;
  // 2. Every column as a Series.
  const Series& first = cols[0].materialized_series();
  const size_t n = first.n_chunks();
  // Columns of one frame have equal length, so single chunks match without a comparison of
  // lengths.
  if (n == 1) {
    for (size_t i = 1; i < cols.size(); ++i) {
      if (cols[i].materialized_series().n_chunks() != 1) return true;
    }
    return false;
  }
  // More chunks than rows means that some chunk is empty, as with 3 chunks over 2 rows.
  if (n > frame.height()) return true;
  std::vector<size_t> lengths;
  lengths.reserve(n);
  for (const auto& chunk : first.chunks()) lengths.push_back(chunk->len());
  for (size_t i = 1; i < cols.size(); ++i) {
    const ChunkVec& chunks = cols[i].materialized_series().chunks();
    // The loop runs over this column's own chunks, so an extra chunk is a mismatch but a missing
    // one is not. With first lengths 3, 2, 0, a compact column of 3, 2 passes;
    // `frame_split_chunks` handles that case itself.
    for (size_t k = 0; k < chunks.size(); ++k) {
      if (k >= lengths.size() || chunks[k]->len() != lengths[k]) return true;
    }
  }
  return false;
}

void frame_rechunk_parallel(DataFrame& frame) {
  const auto& cols = frame.columns();
  bool any = false;
  for (const auto& c : cols) any |= compact_chunk_count(c) >= 2;
  if (!any) return;
  // One slot per column lets the tasks write without a lock, and the frame keeps its old columns
  // until every task has ended.
  std::vector<std::optional<Column>> slots(cols.size());
  install([&] {
    worker_pool().parallel_for_each(cols.size(), [&](size_t i) { slots[i].emplace(column_rechunk(cols[i])); });
  });
  auto& mine = frame.columns_layout_mut();
  for (size_t i = 0; i < mine.size(); ++i) mine[i] = std::move(*slots[i]);
}

Status frame_rechunk_until_stopped(DataFrame& frame) {
  const auto& cols = frame.columns();
  bool any = false;
  for (const auto& c : cols) any |= compact_chunk_count(c) >= 2;
  if (!any) return {};
  std::vector<std::optional<Result<Column>>> slots(cols.size());
  install([&] {
    worker_pool().parallel_for_each(
        cols.size(), [&](size_t i) { slots[i].emplace(rechunk_until_stopped(cols[i])); });
  });
  // All results are checked before the first column is replaced. Moving them in the same loop
  // would leave a half-rechunked frame when a later column was stopped.
  for (auto& slot : slots) {
    if (!slot->has_value()) return std::move(*slot).error();
  }
  auto& mine = frame.columns_layout_mut();
  for (size_t i = 0; i < mine.size(); ++i) mine[i] = std::move(**slots[i]);
  return {};
}

void frame_as_single_chunk(DataFrame& frame) {
  for (auto& c : frame.columns_layout_mut()) {
    if (compact_chunk_count(c) >= 2) c = column_rechunk(c);
  }
}

void frame_align_chunks_parallel(DataFrame& frame) {
  if (frame_should_rechunk(frame)) frame_rechunk_parallel(frame);
}

void frame_align_chunks(DataFrame& frame) {
  if (frame_should_rechunk(frame)) frame_rechunk_series_columns(frame);
}

void frame_rechunk_series_columns(DataFrame& frame) {
  for_each_series_column(frame, [](Series& s) { s = s.rechunk(); });
}

size_t frame_n_chunks(const DataFrame& frame) {
  for (const auto& c : frame.columns()) {
    // The first Series column speaks for the whole frame, so the count describes the other columns
    // only once the chunks are aligned.
    if (const Series* s = c.as_series_column()) return s->n_chunks();
  }
  return frame.width() == 0 ? 0 : 1;
}

void frame_shrink_to_fit(DataFrame& frame) {
  for_each_series_column(frame, [](Series& s) { series_release_spare_capacity(s); });
}

void frame_compact_views(DataFrame& frame) {
  for (Column& c : frame.columns_layout_mut()) {
    // Tested first so that a compact text column stays compact: `into_materialized_series` below
    // is reached by Series columns alone.
    if (!c.is_series()) continue;
    const DataType t = c.dtype();
    if (t.is(DTag::String) || t.is(DTag::Binary)) series_compact_views(c.into_materialized_series());
  }
}

void frame_reserve_chunks(DataFrame& frame, size_t additional) {
  for_each_series_column(frame, [&](Series& s) { series_reserve_chunks(s, additional); });
}

std::optional<std::vector<const arrow::Array*>> FrameChunkWalk::next() {
  // Without columns the loop below would never find an exhausted list, and the walk would yield
  // empty batches forever.
  if (chunks_.empty()) return std::nullopt;
  std::vector<const arrow::Array*> out;
  out.reserve(chunks_.size());
  for (const ChunkVec* list : chunks_) {
    // The walk ends with the shortest chunk list. `position_` stays where it is, so further calls
    // also return nothing.
    if (position_ >= list->size()) return std::nullopt;
    out.push_back((*list)[position_].get());
  }
  // One batch has one length: chunks of unequal length mean the caller skipped the alignment.
  for (const arrow::Array* a : out) VEXIL_ASSERT(a->len() == out[0]->len(), "chunks of one batch differ in length");
  ++position_;
  return out;
}

FrameChunkWalk frame_physical_chunks(const DataFrame& frame) {
  FrameChunkWalk walk;
  auto schema = std::make_shared<ArrowSchema>(frame.width());
  walk.chunks_.reserve(frame.width());
  for (const auto& c : frame.columns()) {
    schema->insert(NameStr(c.name()), field_to_arrow_field(c.dtype(), NameStr(c.name())));
    walk.chunks_.push_back(&c.materialized_series().chunks());
  }
  walk.schema_ = std::move(schema);
  return walk;
}

namespace {

// Chunk `i` of `s` alone, with the sortedness and fast-explode flags of `s`.
Series chunk_piece(const Series& s, size_t i) {
  // An empty slice of `s` itself, so the piece keeps the column's type.
  if (i >= s.n_chunks()) return s.slice(0, 0);
  Series piece = series_select_chunk(s, i);
  // The flags hold for a chunk as they do for the whole, since a chunk is a run of consecutive
  // rows.
  piece.set_flags(s.flags());
  return piece;
}

}  // namespace

std::vector<DataFrame> frame_split_chunks(DataFrame& frame) {
  frame_align_chunks_parallel(frame);
  size_t n = frame_n_chunks(frame);
  const auto& cols = frame.columns();
  // The mismatch test accepts a first column ending in empty chunks beside a compact column that lacks them;
  // such a frame is brought to one chunk everywhere, so every piece holds rows of every column.
  for (const auto& c : cols) {
    // With a Series column of lengths 3, 2, 0 beside a cached one of 3, 2, `n` is 3 and the second
    // column has only 2 chunks. Both are rechunked and `n` becomes 1.
    if (c.materialized_series().n_chunks() != n) {
      auto& mine = frame.columns_layout_mut();
      for (auto& m : mine) m = Column(m.materialized_series().rechunk());
      n = frame_n_chunks(frame);
      // Every column now has one chunk, and the columns this loop was walking have just been
      // replaced.
      break;
    }
  }
  std::vector<DataFrame> out;
  out.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    std::vector<Column> piece;
    piece.reserve(cols.size());
    for (const auto& c : cols) {
      piece.push_back(column_from_series(chunk_piece(c.materialized_series(), i)));
    }
    // The first column's length can stand for the piece because the chunks at one position are
    // equally long by now.
    out.push_back(frame_new_height_from_first(std::move(piece)));
  }
  return out;
}

}  // namespace vexil
