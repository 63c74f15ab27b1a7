/// Row-group column reads, sort flags carried from the footer, hive columns and the statistics gate.
#include "vexil-io/parquet/read/row_group.h"

#include <cstdio>

#include "vexil-arrow/array/new.h"
#include "vexil-arrow/array/primitive/primitive.h"
#include "vexil-core/datatypes/arrow_convert.h"
#include "vexil-core/series/from_arrow_chunks.h"
#include "vexil-error/debug_text.h"
#include "vexil-error/env.h"
#include "vexil-error/macros.h"
#include "vexil-parquet/parquet/arrow/read/deserialize/column_reader.h"
#include "vexil-parquet/parquet/arrow/read/statistics.h"
#include "vexil-parquet/parquet/error.h"
#include "vexil-utils/diagnostics.h"
#include "vexil-utils/env_switches.h"

namespace vexil::io {

namespace {

void verbose_line(const std::string& line) {
  // One call per line, so the lines of concurrent readers never interleave.
  write_diagnostic(line);
}

bool is_flaggable_integer(const DataType& t) {
  switch (t.tag()) {
    case DTag::UInt8: case DTag::UInt16: case DTag::UInt32: case DTag::UInt64:
    case DTag::Int8: case DTag::Int16: case DTag::Int32: case DTag::Int64:
      return true;
    default:
      return false;
  }
}

arrow::SharedArray count_array(uint64_t n) {
  return std::make_shared<arrow::PrimitiveArray<uint64_t>>(arrow::PrimitiveArray<uint64_t>::from_slice(std::span<const uint64_t>(&n, 1)));
}

// The field's metadata decides Categorical or Enum for dictionary columns. A type without an
// engine column (UInt8) is refused naming the column, which its own text does not.
Result<Series> series_of_field(const NameStr& name, const arrow::Field& field, ChunkVec chunks) {
  Result<Series> s = series_from_arrow_field_chunks(field, std::move(chunks));
  if (!s) {
    EngineError e = std::move(s).error();
    // An I/O failure, an interrupt among them, stays as it is for the callers that test its kind.
    if (e.kind() == ErrorKind::IO) return e;
    return std::move(e).add_context(
        fmt::format("reading column '{}'", escape_controls(name.view())));
  }
  if (s->name() != name) s->rename(name);
  return std::move(*s);
}

Result<Series> decode_column_chunks(const NameStr& name, const arrow::Field& field,
                                    const std::vector<const parquet::ColumnChunkMetadata*>& chunks,
                                    const std::optional<parquet::RowFilter>& filter, const ColumnStore& store,
                                    uint64_t num_rows, std::pair<size_t, size_t> position) {
  VEXIL_ASSIGN_OR_RETURN(std::vector<parquet::ChunkBytes> pairs, mmap_columns(store, chunks));
  VEXIL_ASSIGN_OR_RETURN(arrow::ArrayRef array,
                         parquet::decode_field_from_chunks(std::move(pairs), field, filter, num_rows, position));
  ChunkVec arrays;
  arrays.push_back(std::move(array));
  return series_of_field(name, field, std::move(arrays));
}

}  // namespace

SortingMap sorting_map_for_row_group(const parquet::RowGroupMetadata& row_group) {
  SortingMap map;
  if (!row_group.sorting_columns()) return map;
  map.reserve(row_group.sorting_columns()->size());
  for (const auto& sc : *row_group.sorting_columns()) {
    map.insert_or_assign(static_cast<uint32_t>(sc.column_idx),
                         sc.descending ? Sortedness::Descending : Sortedness::Ascending);
  }
  return map;
}

void apply_sorting_column_flag(Series& s, uint32_t column_index, const SortingMap& map) {
  if (map.empty()) return;
  auto it = map.find(column_index);
  if (it == map.end() || !is_flaggable_integer(s.dtype())) return;
  if (is_verbose_enabled()) {
    verbose_line(fmt::format("Parquet conserved SortingColumn for column chunk of '{}' to {}\n", s.name().view(),
                             it->second == Sortedness::Descending ? "Descending" : "Ascending"));
  }
  series_set_sortedness(s, it->second);
}

Result<Series> null_series_of_field(const NameStr& name, const arrow::Field& field, size_t length) {
  VEXIL_ASSIGN_OR_RETURN(arrow::ArrayRef nulls, arrow::try_new_null_array(field.dtype, length));
  ChunkVec chunks;
  chunks.push_back(std::move(nulls));
  return series_of_field(name, field, std::move(chunks));
}

Result<Column> read_projected_column(size_t i, const parquet::RowGroupMetadata& row_group,
                                     std::pair<size_t, size_t> position,
                                     const std::optional<parquet::RowFilter>& filter,
                                     const parquet::ArrowFieldSchema& schema, const ColumnStore& store,
                                     const SortingMap& sorting, uint64_t null_length) {
  VEXIL_ASSERT(i < schema.len());
  const auto& [name, field] = *(schema.begin() + static_cast<ptrdiff_t>(i));
  std::optional<std::vector<const parquet::ColumnChunkMetadata*>> chunks = row_group.columns_under_root(name.view());
  if (!chunks) {
    VEXIL_ASSIGN_OR_RETURN(Series nulls, null_series_of_field(name, field, static_cast<size_t>(null_length)));
    return Column(std::move(nulls));
  }
  VEXIL_ASSIGN_OR_RETURN(Series s,
                         decode_column_chunks(name, field, *chunks, filter, store, row_group.num_rows(), position));
  apply_sorting_column_flag(s, static_cast<uint32_t>(i), sorting);
  return Column(std::move(s));
}

void merge_by_schema_position(std::vector<Column> a, std::vector<Column> b, std::vector<Column>& out,
                              const parquet::ArrowFieldSchema& schema) {
  size_t ia = 0;
  size_t ib = 0;
  bool first_a = true;
  while (ia < a.size() && ib < b.size()) {
    std::optional<size_t> pa = schema.index_of(a[ia].name());
    // A name of A missing from the schema counts as position 0 the first time.
    if (!pa && first_a) pa = 0;
    first_a = false;
    const std::optional<size_t> pb = schema.index_of(b[ib].name());
    const bool take_b = pa && pb && *pb < *pa;
    if (take_b) {
      out.push_back(std::move(b[ib++]));
      if (ib < b.size() && !schema.contains(b[ib].name())) break;
    } else {
      out.push_back(std::move(a[ia++]));
      if (ia < a.size() && !schema.contains(a[ia].name())) break;
    }
  }
  for (; ia < a.size(); ++ia) out.push_back(std::move(a[ia]));
  for (; ib < b.size(); ++ib) out.push_back(std::move(b[ib]));
}

Status materialize_hive_columns(DataFrame& frame, const parquet::ArrowFieldSchema& schema,
                                const std::optional<std::vector<Series>>& hive_columns, size_t height) {
  if (!hive_columns || hive_columns->empty()) return ok();
  std::vector<Column> hive;
  hive.reserve(hive_columns->size());
  for (const Series& s : *hive_columns) hive.emplace_back(ScalarColumn::from_value_series(s, height));
  const bool placed = schema.contains(hive.front().name()) && frame.width() > 0;
  if (placed) {
    std::vector<Column> own = std::move(frame).take_columns();
    std::vector<Column> merged;
    merged.reserve(own.size() + hive.size());
    merge_by_schema_position(std::move(own), std::move(hive), merged, schema);
    frame = DataFrame(height, std::move(merged));
  } else {
    const bool had_columns = frame.width() > 0;
    for (Column& c : hive) frame.columns_mut().push_back(std::move(c));
    if (!had_columns) frame.set_height(height);
  }
  frame.clear_schema();
  return ok();
}

Result<std::vector<ColumnStats>> collect_batch_stats(const parquet::RowGroupMetadata& row_group,
                                                     const parquet::ArrowFieldSchema& schema) {
  std::vector<ColumnStats> out;
  out.reserve(schema.len());
  const auto& lookup = row_group.column_lookup();
  for (const auto& [name, field] : schema) {
    VEXIL_ASSIGN_OR_RETURN(DataType dtype, dtype_from_arrow_field(field));
    ColumnStats entry{Field{name, std::move(dtype)}, nullptr, nullptr, nullptr};
    auto at = lookup.find(name);
    if (at != lookup.end()) {
      parquet::StatisticsCursor cursor{&row_group, std::span<const size_t>(at->second.data(), at->second.size())};
      parquet::ParquetResult<parquet::FieldStatisticsBox> tree = parquet::field_statistics(field, cursor);
      if (!tree) return parquet::parquet_error_to_engine_error(std::move(tree).error());
      // Only a field of one flat leaf compares by bounds; nested fields keep an empty entry.
      auto* leaf = *tree ? std::get_if<parquet::FieldStatistics::Leaf>(&(*tree)->node) : nullptr;
      if (leaf != nullptr) {
        parquet::ParquetResult<parquet::LeafStatsArrays> arrays = parquet::statistics_to_arrays(std::move(leaf->stats));
        if (!arrays) return parquet::parquet_error_to_engine_error(std::move(arrays).error());
        if (arrays->null_count) entry.null_count = count_array(*arrays->null_count);
        entry.min_value = std::move(arrays->min_value);
        entry.max_value = std::move(arrays->max_value);
      }
    }
    out.push_back(std::move(entry));
  }
  return out;
}

Result<bool> row_group_should_read(const PushedPredicate* predicate, const parquet::RowGroupMetadata& row_group,
                                   const parquet::ArrowFieldSchema& schema,
                                   const std::optional<std::vector<Series>>& hive_columns) {
  if (env_text("VEXIL_NO_PARQUET_STATISTICS").has_value()) return true;
  if (predicate == nullptr) return true;
  bool read = true;
  if (const StatsChecker* checker = predicate->stats_checker(); checker != nullptr && schema.len() > 0) {
    VEXIL_ASSIGN_OR_RETURN(std::vector<ColumnStats> stats, collect_batch_stats(row_group, schema));
    Schema engine;
    for (const ColumnStats& c : stats) engine.insert(c.field.name, c.field.dtype);
    // A partition value is the exact bound of its column in every row group of the file.
    if (hive_columns) {
      for (const Series& h : *hive_columns) {
        ColumnStats entry = ColumnStats::from_column_literal(h);
        entry.null_count = count_array(h.null_count());
        if (std::optional<size_t> i = engine.index_of(h.name().view())) {
          stats[*i] = std::move(entry);
        } else {
          engine.insert(h.name(), h.dtype());
          stats.push_back(std::move(entry));
        }
      }
    }
    BatchStats batch{std::make_shared<const Schema>(std::move(engine)), std::move(stats), row_group.num_rows()};
    Result<bool> may = checker->may_match(batch);
    if (may) {
      read = *may;
    } else if (may.error().kind() == ErrorKind::ColumnNotFound) {
      return std::move(may).error();
    }
  }
  if (is_verbose_enabled()) {
    verbose_line(read ? "parquet row group must be read, statistics not sufficient for predicate.\n"
                      : "parquet row group can be skipped, the statistics were sufficient to apply the predicate.\n");
  }
  return read;
}

Status frame_add_row_index(DataFrame& frame, const NameStr& name, uint64_t first) {
  const size_t n = frame.height();
  // The last value, first + n - 1, must fit RowIdx; checked before anything is allocated.
  constexpr uint64_t kValues = uint64_t{UINT32_MAX} + 1;
  if (first > kValues || n > kValues - first) return row_count_overflow_error();
  arrow::Vec<uint32_t> values = arrow::Vec<uint32_t>::with_capacity(n);
  for (size_t i = 0; i < n; ++i) values.push_back_unchecked(static_cast<uint32_t>(first + i));
  ChunkVec chunks;
  chunks.push_back(std::make_unique<arrow::PrimitiveArray<uint32_t>>(arrow::PrimitiveArray<uint32_t>::new_unchecked(
      arrow::ArrowDataType::uint32(), arrow::Buffer<uint32_t>(std::move(values)), std::nullopt)));
  VEXIL_ASSIGN_OR_RETURN(Series s, series_try_from_arrow_chunks(name, std::move(chunks)));
  return frame_insert_column(frame, 0, Column(std::move(s)));
}

}  // namespace vexil::io
