/// The statistics records that scans fill and predicate checks read (one column's and one batch's), and the
/// step by which a scan filters a frame it has just read.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "vexil-arrow/array/array.h"
#include "vexil-core/datatypes/dtype.h"
#include "vexil-core/datatypes/schema.h"
#include "vexil-core/series/series.h"
#include "vexil-error/result.h"

namespace vexil {
class DataFrame;
}  // namespace vexil

namespace vexil::io {


/// The statistics of one column of a batch; an absent statistic is a null array handle. The minimum and
/// maximum arrays hold one value per statistics block (a row group, say), in the Arrow form of the field's type.
struct ColumnStats {
  Field field;
  arrow::SharedArray null_count;
  arrow::SharedArray min_value;
  arrow::SharedArray max_value;

  /// Returns the statistics of a literal column: its field, no null count, and its values as both minimum
  /// and maximum (shared, not copied).
  static ColumnStats from_column_literal(const Series& literal);

  /// Returns the minima followed by the maxima as one Series of the field's type (k blocks give 2k rows),
  /// when both are present, the type is a min-max type and no entry is null; none otherwise (also when the
  /// arrays do not convert to the field's type).
  std::optional<Series> to_min_max() const;
  /// Returns the minimum Series when it is present, of a min-max type, and holds exactly one non-null value.
  std::optional<Series> single_min_value() const;
};

/// The statistics of one row group or file: one ColumnStats per `schema` entry, in schema order.
struct BatchStats {
  SchemaRef schema;
  std::vector<ColumnStats> stats;
  std::optional<uint64_t> num_rows;

  /// Replaces `stats` by copies of the entries at `indices`, in that order (the caller replaces the schema
  /// first). An index at or past the old count panics with the index and the count.
  void take_indices(std::span<const size_t> indices);
};

/// Decides from statistics whether a batch may hold matching rows. Called from several threads at once.
class StatsChecker {
 public:
  virtual ~StatsChecker() = default;
  /// Returns true when rows passing the predicate may exist (the batch must be read), false when the
  /// statistics prove none do.
  virtual Result<bool> may_match(const BatchStats& stats) const = 0;
};

/// The filter a scan hands to its readers (CSV chunk jobs, Parquet row groups), implemented by the
/// executors around a physical expression. Shared read-only by every task of a read.
class PushedPredicate {
 public:
  virtual ~PushedPredicate() = default;
  /// Returns the predicate's Boolean value for every row of `frame`.
  virtual Result<Series> evaluate(const DataFrame& frame) const = 0;
  /// Appends the names of the input columns the predicate reads (each once).
  virtual void add_live_columns(std::vector<NameStr>& names) const = 0;
  /// Returns the statistics test, absent when the predicate cannot be decided from statistics; it
  /// lives as long as the predicate.
  virtual const StatsChecker* stats_checker() const { return nullptr; }
};

using PushedPredicateRef = std::shared_ptr<const PushedPredicate>;

/// Returns the ColumnStats of `name`, or ColumnNotFound "unable to find column {}; valid columns: {}".
Result<const ColumnStats*> batch_stats_column(const BatchStats& stats, std::string_view name);
/// Returns the summed null count; none without a null-count array or when it is entirely null.
std::optional<uint64_t> column_stats_null_count(const ColumnStats& stats);

/// Returns true for the types whose minimum and maximum statistics are usable: Boolean, the integers, the
/// floats, String, Binary, Date, Datetime, Duration, Time, and Unknown of kind Int or Float.
bool is_min_max_type(const DataType& dtype);

/// Filters `frame` in place by `predicate` (nothing happens without a predicate or for a frame without columns):
/// the predicate is evaluated, must give a Boolean column (SchemaMismatch "invalid series dtype: expected
/// `Boolean`, got `{}` for series with name `{}`" otherwise), and the frame is filtered by it, its columns in
/// parallel on the WorkerPool when `parallel` is set. On any error the frame is left as it was.
Status apply_predicate(DataFrame& frame, const PushedPredicate* predicate, bool parallel);

}  // namespace vexil::io
