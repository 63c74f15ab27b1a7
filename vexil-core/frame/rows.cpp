/// Row selection of a DataFrame: slices, head, splits, gathers, mask filters and per-column maps.
#include "vexil-core/frame/rows.h"

#include <algorithm>
#include <limits>

#include "vexil-core/chunked_array/ops/gather/chunk_row_ids.h"
#include "vexil-core/chunked_array/ops/gather/take.h"
#include "vexil-core/frame/column/column_ops.h"
#include "vexil-core/series/ops/gather_chunk_ids.h"
#include "vexil-core/series/series.h"
#include "vexil-error/macros.h"
#include "vexil-utils/worker_pool.h"

namespace vexil {

RowRange normalize_slice(int64_t offset, uint64_t length, size_t n) {
  const int64_t kMax = std::numeric_limits<int64_t>::max();
  __int128 start = offset >= 0 ? __int128(offset) : __int128(offset) + __int128(n);
  __int128 stop = std::min<__int128>(start + __int128(length), kMax);
  start = std::clamp<__int128>(start, 0, __int128(n));
  stop = std::clamp<__int128>(stop, 0, __int128(n));
  if (stop < start) stop = start;
  return RowRange{size_t(start), size_t(stop)};
}

namespace {

template <class F>
std::vector<Column> map_columns(const DataFrame& frame, bool parallel, F&& f) {
  const auto& cols = frame.columns();
  std::vector<std::optional<Column>> slots(cols.size());
  if (parallel && cols.size() > 1) {
    install([&] { worker_pool().parallel_for_each(cols.size(), [&](size_t i) { slots[i].emplace(f(cols[i])); }); });
  } else {
    for (size_t i = 0; i < cols.size(); ++i) slots[i].emplace(f(cols[i]));
  }
  std::vector<Column> out;
  out.reserve(cols.size());
  for (auto& s : slots) out.push_back(std::move(*s));
  return out;
}

}  // namespace

DataFrame frame_slice(const DataFrame& frame, int64_t offset, uint64_t length) {
  if (offset == 0 && length == frame.height()) return frame;
  if (length == 0) return frame_clear(frame);
  auto cols = sliced_columns(frame.columns(), offset, length);
  const size_t h = cols.empty() ? normalize_slice(offset, length, frame.height()).len() : cols[0].len();
  return DataFrame(h, std::move(cols));
}

DataFrame frame_clear(const DataFrame& frame) { return DataFrame(0, cleared_columns(frame.columns())); }

DataFrame frame_head(const DataFrame& frame, std::optional<uint64_t> n) {
  const uint64_t m = n.value_or(10);
  return DataFrame(std::min<uint64_t>(frame.height(), m),
                   map_columns(frame, false, [&](const Column& c) { return column_head(c, m); }));
}

std::pair<DataFrame, DataFrame> frame_split_at(const DataFrame& frame, int64_t offset) {
  const size_t n = frame.height();
  const size_t p = normalize_slice(offset, std::numeric_limits<uint64_t>::max(), n).start;
  std::vector<Column> a, b;
  for (const auto& c : frame.columns()) {
    auto [x, y] = column_split_at(c, offset);
    a.push_back(std::move(x));
    b.push_back(std::move(y));
  }
  return {DataFrame(p, std::move(a)), DataFrame(n - p, std::move(b))};
}

DataFrame frame_gather_rows(const DataFrame& frame, std::span<const uint32_t> positions, bool parallel,
                            Sortedness sortedness) {
  // The index column borrows the caller's positions for the duration of this call only: nothing made from
  // it may outlive the call (the gathers copy the values they read).
  arrow::BorrowLedger ledger;
  DataFrame out;
  {
    IdxColumn index = IdxColumn::from_array(NameStr(), borrowed_index_array(positions, &ledger));
    index.set_sorted_flag(sortedness);
    out = frame_gather_by_index_column(frame, index, parallel);
  }
  VEXIL_DEBUG_ASSERT(ledger.live() == 0);
  return out;
}

DataFrame frame_gather_rows_parallel(const DataFrame& frame, std::span<const uint32_t> positions) {
  return DataFrame(positions.size(), map_columns(frame, true, [&](const Column& c) {
                     return column_take_slice_unchecked(c, positions);
                   }));
}

namespace {

// Gathers of at least this many rows per part: below it the hand-over and the extra output chunk
// cost more than a worker gains (a random-access gather runs at some 10-30 ns a row).
constexpr size_t kGatherPartRows = size_t{1} << 16;

// Kinds whose gather of an index slice is a plain chunk of the column's type, so that the parts' chunks make the
// column as it is.
bool plain_gather_kind(const DataType& t) {
  return t.is_numeric() || t.is_temporal() || t.is(DTag::Boolean) || t.is(DTag::String) || t.is(DTag::Binary);
}

// One-chunk sources of those kinds gather by index slices (a view gather joins its source's chunks first, which
// each part would repeat).
bool gathers_by_parts(const Column& c) {
  const Series* s = c.as_series_column();
  return s != nullptr && s->n_chunks() == 1 && plain_gather_kind(c.dtype());
}

// Sources of those kinds in several chunks are read in place by chunk-row ids, instead of joining their chunks
// into a copy first.
bool gathers_by_ids(const Column& c) {
  const Series* s = c.as_series_column();
  return s != nullptr && s->n_chunks() > 1 && s->n_chunks() < kMaxChunkRowIdChunks && plain_gather_kind(c.dtype());
}

std::vector<size_t> chunk_lengths(const Series& s) {
  std::vector<size_t> out;
  out.reserve(s.n_chunks());
  for (const arrow::ArrayRef& c : s.chunks()) out.push_back(c->len());
  return out;
}

// Every column gathered as `parts` slices of the index (one task per column and slice, on the pool when
// `parallel`), the slices' chunks joined in order: the same rows as one gather per column. Columns read by ids
// share one id list per distinct chunk layout, made once, slice by slice. `by_ids` needs an index without nulls.
std::vector<Column> gather_by_parts(const DataFrame& frame, const IdxColumn& index, size_t parts, bool by_ids,
                                    bool parallel) {
  const auto& cols = frame.columns();
  const size_t n = index.len();
  auto bound = [&](size_t k) { return n * k / parts; };
  // 1. Which columns split, and the chunk layout each id-read column uses.
  std::vector<size_t> split(cols.size(), 1);
  std::vector<size_t> layout_of(cols.size(), SIZE_MAX);
  std::vector<std::vector<size_t>> layouts;
  for (size_t i = 0; i < cols.size(); ++i) {
    if (gathers_by_parts(cols[i])) split[i] = parts;
    if (!by_ids || !gathers_by_ids(cols[i])) continue;
    split[i] = parts;
    std::vector<size_t> lengths = chunk_lengths(*cols[i].as_series_column());
    auto same = std::find(layouts.begin(), layouts.end(), lengths);
    layout_of[i] = static_cast<size_t>(same - layouts.begin());
    if (same == layouts.end()) layouts.push_back(std::move(lengths));
  }
  std::vector<size_t> first_task(cols.size() + 1, 0);
  for (size_t i = 0; i < cols.size(); ++i) first_task[i + 1] = first_task[i] + split[i];
  auto run = [&](size_t tasks, auto&& task) {
    if (parallel && tasks > 1) {
      install([&] { worker_pool().parallel_for_each(tasks, task); });
    } else {
      for (size_t t = 0; t < tasks; ++t) task(t);
    }
  };
  // 2. The ids of every layout, one task per layout and slice.
  const IdxColumn flat = layouts.empty() || index.n_chunks() == 1 ? index : index.rechunk();
  std::vector<arrow::Vec<ChunkRowId>> ids(layouts.size());
  if (!layouts.empty()) {
    const std::span<const uint32_t> positions = flat.chunk(0).values_span();
    std::vector<ChunkRowIdLocator> locators;
    locators.reserve(layouts.size());
    for (size_t l = 0; l < layouts.size(); ++l) {
      locators.emplace_back(layouts[l]);
      ids[l] = arrow::Vec<ChunkRowId>::with_capacity(n);
    }
    run(layouts.size() * parts, [&](size_t t) {
      const size_t l = t / parts, k = t % parts;
      locators[l].ids_of(positions.subspan(bound(k), bound(k + 1) - bound(k)), ids[l].data() + bound(k));
    });
    for (auto& v : ids) v.set_len(n);
  }
  // 3. The gathers: whole columns, index slices, or id slices read straight from the chunks.
  std::vector<std::optional<Column>> whole(cols.size());
  std::vector<ChunkVec> pieces(first_task.back());
  run(pieces.size(), [&](size_t t) {
    const size_t i = static_cast<size_t>(
        std::upper_bound(first_task.begin(), first_task.end(), t) - first_task.begin() - 1);
    const size_t k = t - first_task[i];
    if (split[i] == 1) {
      whole[i].emplace(column_take(cols[i], index));
      return;
    }
    const size_t lo = bound(k), hi = bound(k + 1);
    if (layout_of[i] != SIZE_MAX) {
      const Series& s = *cols[i].as_series_column();
      const std::span<const ChunkRowId> slice(ids[layout_of[i]].data() + lo, hi - lo);
      pieces[t].push_back(gather_chunks_by_chunk_row_ids(s.chunks(), s.has_nulls(), slice, /*nullable=*/false));
      return;
    }
    Series part = column_take(cols[i], index.slice(lo, hi - lo)).take_materialized_series();
    pieces[t] = std::move(part.make_mut().chunk_list_mut());
  });
  ids.clear();
  // 4. Each split column from its pieces, in order.
  std::vector<Column> out;
  out.reserve(cols.size());
  for (size_t i = 0; i < cols.size(); ++i) {
    if (split[i] == 1) {
      out.push_back(std::move(*whole[i]));
      continue;
    }
    ChunkVec chunks;
    for (size_t t = first_task[i]; t < first_task[i + 1]; ++t) {
      for (arrow::ArrayRef& chunk : pieces[t]) chunks.push_back(std::move(chunk));
      pieces[t].clear();
    }
    Column c = column_from_series(
        series_from_chunks_and_dtype(NameStr(cols[i].name()), std::move(chunks), cols[i].dtype()));
    column_set_sorted_flag(c, take_sortedness(column_is_sorted_flag(cols[i]), index.is_sorted_flag()));
    out.push_back(std::move(c));
  }
  return out;
}

}  // namespace

DataFrame frame_gather_by_index_column(const DataFrame& frame, const IdxColumn& index, bool parallel) {
  const size_t threads = worker_pool().thread_count();
  const size_t parts = parallel ? std::min(threads, index.len() / kGatherPartRows) : 1;
  const bool by_ids = index.len() > 0 && index.null_count() == 0 &&
                      std::ranges::any_of(frame.columns(), [](const Column& c) { return gathers_by_ids(c); });
  if (by_ids || parts >= 2) {
    return DataFrame(index.len(), gather_by_parts(frame, index, std::max<size_t>(parts, 1), by_ids, parallel));
  }
  return DataFrame(index.len(), map_columns(frame, parallel, [&](const Column& c) { return column_take(c, index); }));
}

Result<DataFrame> frame_filter(const DataFrame& frame, const BooleanColumn& mask) {
  const size_t h = frame.height();
  VEXIL_ENSURE(mask.len() == 1 || mask.len() == h, ShapeMismatch,
               "filter's length: {} differs from that of the series: {}", mask.len(), h);
  if (frame.width() == 0) {
    const size_t t = boolean_true_count(mask);
    return DataFrame(mask.len() == h ? t : t * h, {});
  }
  const auto& cols = frame.columns();
  std::vector<std::optional<Result<Column>>> slots(cols.size());
  install([&] {
    worker_pool().parallel_for_each(cols.size(), [&](size_t i) { slots[i].emplace(column_filter(cols[i], mask)); });
  });
  std::vector<Column> out;
  out.reserve(cols.size());
  for (auto& s : slots) {
    if (!s->has_value()) return std::move(*s).error();
    out.push_back(std::move(**s));
  }
  const size_t nh = out[0].len();
  return DataFrame(nh, std::move(out));
}

Result<DataFrame> frame_filter_sequential(const DataFrame& frame, const BooleanColumn& mask) {
  const size_t h = frame.height();
  if (frame.width() == 0) {
    const size_t t = boolean_true_count(mask);
    return DataFrame(mask.len() == h ? t : t * h, {});
  }
  std::vector<Column> out;
  out.reserve(frame.width());
  for (const Column& c : frame.columns()) {
    VEXIL_ASSIGN_OR_RETURN(Column f, column_filter(c, mask));
    out.push_back(std::move(f));
  }
  const size_t nh = out[0].len();
  return DataFrame(nh, std::move(out));
}

std::vector<Column> frame_map_columns_parallel(const DataFrame& frame,
                                               const std::function<Column(const Column&)>& f) {
  return map_columns(frame, true, f);
}

std::vector<Column> frame_map_columns(const DataFrame& frame, const std::function<Column(const Column&)>& f) {
  return map_columns(frame, false, f);
}

std::vector<Column> sliced_columns(std::span<const Column> columns, int64_t offset, uint64_t length) {
  std::vector<Column> out;
  out.reserve(columns.size());
  for (const auto& c : columns) out.push_back(column_slice(c, offset, length));
  return out;
}

std::vector<Column> cleared_columns(std::span<const Column> columns) {
  std::vector<Column> out;
  out.reserve(columns.size());
  for (const auto& c : columns) out.push_back(column_clear(c));
  return out;
}

}  // namespace vexil
