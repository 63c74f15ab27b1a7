/// Statistics lookups and views of a batch, and the predicate step of the scans.
#include "vexil-io/predicates.h"

#include <fmt/format.h>

#include "vexil-arrow/array/primitive/primitive.h"
#include "vexil-core/frame/column/column_ops.h"
#include "vexil-core/frame/frame.h"
#include "vexil-core/frame/rows.h"
#include "vexil-core/series/downcast.h"
#include "vexil-core/series/from_arrow_chunks.h"
#include "vexil-error/debug_text.h"
#include "vexil-error/error.h"
#include "vexil-error/macros.h"
#include "vexil-error/panic.h"
#include "vexil-io/csv/read/read_impl.h"

namespace vexil::io {

// The returned pointer points into `stats.stats`, so it holds only while `stats` lives and that
// vector is not replaced, as take_indices does.
Result<const ColumnStats*> batch_stats_column(const BatchStats& stats, std::string_view name) {
  std::optional<size_t> i = stats.schema ? stats.schema->index_of(name) : std::nullopt;
  // A name without an entry fails like an unknown one: with three schema names and two entries,
  // asking for the third gives ColumnNotFound although the message lists it.
  if (!i || *i >= stats.stats.size()) {
    std::vector<std::string_view> names = stats.schema ? stats.schema->names() : std::vector<std::string_view>{};
    return EngineError::column_not_found("unable to find column {}; valid columns: {}", debug_str(name),
                                         debug_str_list(names));
  }
  return &stats.stats[*i];
}

namespace {

// Both a wrong array type and an array without a valid entry return none, so `typed` tells them
// apart: it is set once the array proves to hold T and is never cleared here.
template <class T>
std::optional<uint64_t> sum_counts(const arrow::Array& a, bool& typed) {
  const auto* p = dynamic_cast<const arrow::PrimitiveArray<T>*>(&a);
  if (p == nullptr) return std::nullopt;
  typed = true;
  uint64_t total = 0;
  bool any = false;
  for (size_t i = 0; i < p->len(); ++i) {
    // Null entries are skipped, not counted as zero: [3, null, 4] gives 7, while [null, null] and
    // an empty array give none.
    if (!p->is_valid(i)) continue;
    any = true;
    total += static_cast<uint64_t>(p->value(i));
  }
  if (!any) return std::nullopt;
  return total;
}

}  // namespace

std::optional<uint64_t> column_stats_null_count(const ColumnStats& stats) {
  if (!stats.null_count) return std::nullopt;
  const arrow::Array& a = *stats.null_count;
  bool typed = false;
  // The test is on `typed`, not on `n`: a matching array that is entirely null ends the search
  // with none. An array of a type not tried below gives none as well.
  if (auto n = sum_counts<uint64_t>(a, typed); typed) return n;
  if (auto n = sum_counts<int64_t>(a, typed); typed) return n;
  if (auto n = sum_counts<uint32_t>(a, typed); typed) return n;
  if (auto n = sum_counts<int32_t>(a, typed); typed) return n;
  return std::nullopt;
}

bool is_min_max_type(const DataType& dtype) {
  if (dtype.is_numeric() || dtype.is_temporal()) return true;
  if (dtype.is(DTag::Boolean) || dtype.is(DTag::String) || dtype.is(DTag::Binary)) return true;
  return dtype.is_unknown_of(UnknownTag::Int) || dtype.is_unknown_of(UnknownTag::Float);
}

// The entries are copied into a new vector because an index may repeat: {2, 0, 2} gives three
// entries. `stats` is replaced only after every index has passed the bounds check.
void BatchStats::take_indices(std::span<const size_t> indices) {
  std::vector<ColumnStats> taken;
  taken.reserve(indices.size());
  for (size_t i : indices) {
    if (i >= stats.size()) panic(fmt::format("index out of bounds: the len is {} but the index is {}", stats.size(), i));
    taken.push_back(stats[i]);
  }
  stats = std::move(taken);
}

namespace {

// Builds a Series of the field's type over `arrays` (checked: the arrays come from files). Absent when they
// do not share one Arrow type or do not convert to the field's type.
std::optional<Series> stats_series(const Field& field, std::initializer_list<const arrow::SharedArray*> arrays) {
  ChunkVec chunks;
  // Each array becomes a chunk of its own in list order, which is what puts the minima before the
  // maxima in to_min_max.
  for (const arrow::SharedArray* a : arrays) chunks.push_back((*a)->boxed_clone());
  Result<Series> s = series_try_from_arrow_chunks(field.name, std::move(chunks));
  if (!s) return std::nullopt;
  // A field of Unknown type sets no target, so the type the arrays came with is kept.
  if (s->dtype() == field.dtype || field.dtype.tag() == DTag::Unknown) return std::move(*s);
  Result<Series> cast = series_cast_non_strict(*s, field.dtype);
  // A changed null count means the cast lost a value. A lost bound could not be compared with
  // anything, so the whole result is given up.
  if (!cast || cast->null_count() != s->null_count()) return std::nullopt;
  return std::move(*cast);
}

}  // namespace

std::optional<Series> ColumnStats::to_min_max() const {
  if (!min_value || !max_value || !is_min_max_type(field.dtype)) return std::nullopt;
  std::optional<Series> both = stats_series(field, {&min_value, &max_value});
  // One null bound discards every block's bounds. For blocks 1..3 and 4..6 the result is [1, 4, 3,
  // 6], so with k blocks rows i and i + k belong together.
  if (!both || both->null_count() != 0) return std::nullopt;
  return both;
}

std::optional<Series> ColumnStats::single_min_value() const {
  if (!min_value || !is_min_max_type(field.dtype) || min_value->len() != 1) return std::nullopt;
  std::optional<Series> min = stats_series(field, {&min_value});
  if (!min || min->null_count() != 0) return std::nullopt;
  return min;
}

ColumnStats ColumnStats::from_column_literal(const Series& literal) {
  // Only the first chunk is taken below, so the values must first be joined into one.
  const Series one = literal.rechunk();
  // A series without chunks gives null handles, which readers of the record take as absent
  // statistics.
  arrow::SharedArray values = one.n_chunks() == 0 ? nullptr : arrow::SharedArray(one.chunks()[0]->boxed_clone());
  return ColumnStats{literal.field(), nullptr, values, values};
}

Status apply_predicate(DataFrame& frame, const PushedPredicate* predicate, bool parallel) {
  if (predicate == nullptr || frame.width() == 0) return ok();
  VEXIL_ASSIGN_OR_RETURN(Series mask, predicate->evaluate(frame));
  VEXIL_ENSURE(mask.dtype().is(DTag::Boolean), SchemaMismatch,
               "invalid series dtype: expected `Boolean`, got `{}` for series with name `{}`", mask.dtype().display(),
               mask.name().view());
  VEXIL_ASSIGN_OR_RETURN(const BooleanColumn* bits, series_as_boolean(mask));
  if (parallel) {
    VEXIL_ASSIGN_OR_RETURN(DataFrame filtered, frame_filter(frame, *bits));
    frame = std::move(filtered);
    return ok();
  }
  // A mask of one value passes for any height; 3 values for 10 rows fail here, before a column is
  // filtered.
  VEXIL_ENSURE(bits->len() == 1 || bits->len() == frame.height(), ShapeMismatch,
               "filter's length: {} differs from that of the series: {}", bits->len(), frame.height());
  std::vector<Column> columns;
  columns.reserve(frame.width());
  for (const Column& c : frame.columns()) {
    VEXIL_ASSIGN_OR_RETURN(Column kept, column_filter(c, *bits));
    columns.push_back(std::move(kept));
  }
  // A first column exists because a frame of width 0 returned at the top. `frame` is assigned only
  // after every column was filtered, so an error midway leaves it whole.
  const size_t height = columns[0].len();
  frame = DataFrame(height, std::move(columns));
  return ok();
}

}  // namespace vexil::io
