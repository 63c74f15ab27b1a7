/// Row selection of a DataFrame: slices, head, splits, gathers, mask filters and per-column maps.
#include "vexil-core/frame/rows.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <optional>
#include <span>

#include "vexil-core/chunked_array/ops/gather/take.h"
#include "vexil-core/frame/column/column_ops.h"
#include "vexil-core/series/series.h"
#include "vexil-error/macros.h"
#include "vexil-utils/interrupt.h"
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

// Kinds whose gather of an index slice is a plain chunk of the column's type, so that the parts'
// chunks make the column as it is: one-chunk sources only (a view gather joins its source's
// chunks first, which each part would repeat).
bool gathers_by_parts(const Column& c) {
  const Series* s = c.as_series_column();
  if (s == nullptr || s->n_chunks() != 1) return false;
  const DataType& t = c.dtype();
  return t.is_numeric() || t.is_temporal() || t.is(DTag::Boolean) || t.is(DTag::String) ||
         t.is(DTag::Binary);
}

// The column of `source` gathered by `index`, from the gathers of consecutive slices of the index
// (released on the way).
Column join_gathered_parts(const Column& source, const IdxColumn& index,
                           std::span<std::optional<Column>> parts) {
  ChunkVec chunks;
  for (std::optional<Column>& piece : parts) {
    Series part = std::move(*piece).take_materialized_series();
    piece.reset();
    for (arrow::ArrayRef& chunk : part.make_mut().chunk_list_mut()) chunks.push_back(std::move(chunk));
  }
  Column c = column_from_series(
      series_from_chunks_and_dtype(NameStr(source.name()), std::move(chunks), source.dtype()));
  column_set_sorted_flag(c, take_sortedness(column_is_sorted_flag(source), index.is_sorted_flag()));
  return c;
}

// Rows a gather moves between two looks at the stop flag: some 10-30 ms of work, and few enough chunks in the
// result.
constexpr size_t kStopBlockRows = size_t{1} << 20;

// Every column gathered as `parts` slices of the index on the pool (one task per column and slice), the slices'
// chunks joined in order: the same rows as one gather per column. With `stoppable`, a column is cut into slices of
// at most `kStopBlockRows` rows where `parts` would make longer ones, every task first looks at the stop flag and
// does nothing once the call is asked to stop, and a stopped gather gives nullopt.
std::optional<std::vector<Column>> gather_by_parts(const DataFrame& frame, const IdxColumn& index, size_t parts,
                                                   bool stoppable) {
  const auto& cols = frame.columns();
  const size_t n = index.len();
  const size_t slices = stoppable ? std::max(parts, (n + kStopBlockRows - 1) / kStopBlockRows) : parts;
  std::vector<size_t> split(cols.size(), 1);
  std::vector<size_t> first_task(cols.size() + 1, 0);
  for (size_t i = 0; i < cols.size(); ++i) {
    if (gathers_by_parts(cols[i])) split[i] = slices;
    first_task[i + 1] = first_task[i] + split[i];
  }
  std::vector<std::optional<Column>> pieces(first_task.back());
  std::atomic<bool> stopped{false};
  install([&] {
    worker_pool().parallel_for_each(pieces.size(), [&](size_t t) {
      if (stoppable && interrupt_requested()) {
        stopped.store(true, std::memory_order_relaxed);
        return;
      }
      const size_t i = static_cast<size_t>(
          std::upper_bound(first_task.begin(), first_task.end(), t) - first_task.begin() - 1);
      const size_t k = t - first_task[i];
      if (split[i] == 1) {
        pieces[t].emplace(column_take(cols[i], index));
        return;
      }
      const size_t lo = n * k / split[i];
      const size_t hi = n * (k + 1) / split[i];
      pieces[t].emplace(column_take(cols[i], index.slice(lo, hi - lo)));
    });
  });
  if (stopped.load(std::memory_order_relaxed)) return std::nullopt;
  std::vector<Column> out;
  out.reserve(cols.size());
  for (size_t i = 0; i < cols.size(); ++i) {
    if (split[i] == 1) {
      out.push_back(std::move(*pieces[first_task[i]]));
      continue;
    }
    out.push_back(join_gathered_parts(cols[i], index,
                                      std::span(pieces).subspan(first_task[i], split[i])));
  }
  return out;
}

// The gather of one column on the calling thread, a block of the index at a time (when its kind
// gathers by parts), failing once the call is asked to stop.
Result<Column> take_until_stopped(const Column& c, const IdxColumn& index) {
  const size_t n = index.len();
  const size_t blocks = gathers_by_parts(c) ? (n + kStopBlockRows - 1) / kStopBlockRows : 1;
  if (blocks <= 1) return column_take(c, index);
  std::vector<std::optional<Column>> pieces(blocks);
  for (size_t k = 0; k < blocks; ++k) {
    VEXIL_TRY(check_interrupt());
    const size_t lo = n * k / blocks;
    const size_t hi = n * (k + 1) / blocks;
    pieces[k].emplace(column_take(c, index.slice(lo, hi - lo)));
  }
  return join_gathered_parts(c, index, std::span(pieces));
}

}  // namespace

DataFrame frame_gather_by_index_column(const DataFrame& frame, const IdxColumn& index, bool parallel) {
  const size_t threads = worker_pool().thread_count();
  const size_t parts = std::min(threads, index.len() / kGatherPartRows);
  if (parallel && parts >= 2) return DataFrame(index.len(), *gather_by_parts(frame, index, parts, false));
  return DataFrame(index.len(), map_columns(frame, parallel, [&](const Column& c) { return column_take(c, index); }));
}

Result<DataFrame> frame_gather_by_index_column_until_stopped(const DataFrame& frame, const IdxColumn& index,
                                                             bool parallel) {
  const size_t threads = worker_pool().thread_count();
  const size_t parts = std::min(threads, index.len() / kGatherPartRows);
  if (parallel && parts >= 2) {
    std::optional<std::vector<Column>> gathered = gather_by_parts(frame, index, parts, true);
    if (!gathered) return interrupted_error();
    VEXIL_TRY(check_interrupt());
    return DataFrame(index.len(), std::move(*gathered));
  }
  std::vector<Column> out;
  out.reserve(frame.width());
  for (const Column& c : frame.columns()) {
    VEXIL_TRY(check_interrupt());
    VEXIL_ASSIGN_OR_RETURN(Column gathered, take_until_stopped(c, index));
    out.push_back(std::move(gathered));
  }
  VEXIL_TRY(check_interrupt());
  return DataFrame(index.len(), std::move(out));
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
