/// The frame step of the CSV reader: chunk tables into chunk frames into one DataFrame.
#include "vexil-io/csv/read/read_frame.h"

#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "vexil-core/chunked_array/logical/categorical/string_cache.h"
#include "vexil-core/frame/rows.h"
#include "vexil-core/frame/stack.h"
#include "vexil-core/series/downcast.h"
#include "vexil-error/macros.h"
#include "vexil-io/predicates.h"
#include "vexil-utils/worker_pool.h"

namespace vexil::io {

namespace {

// Returns a column of no rows of `dtype`; a type the reader does not read is refused as it is when the file
// has rows.
Result<Series> empty_series(NameStr name, const DataType& dtype) {
  if (!csv_buffer_holds_dtype(dtype) && !dtype.is(DTag::Date) && !dtype.is(DTag::Datetime) &&
      !dtype.is(DTag::Time)) {
    return csv_unsupported_dtype(dtype);
  }
  return series_full_null(std::move(name), 0, dtype);
}

// Marks the row-number column (always first) sorted ascending: it counts up by one in file order.
void flag_row_index_sorted(DataFrame& frame) {
  if (frame.width() == 0) return;
  series_set_sortedness(frame.columns_layout_mut()[0].into_materialized_series(),
                        Sortedness::Ascending);
}

// Returns true when some cast of `fields` applies to a column of `fields_of_read`, so the chunk
// frames need a post-processing pass.
bool any_cast_applies(std::span<const Field> casts, std::span<const Field> fields_of_read) {
  for (const Field& c : casts) {
    for (const Field& f : fields_of_read) {
      if (f.name == c.name && !datatype_eq(f.dtype, c.dtype)) return true;
    }
  }
  return false;
}

Result<DataFrame> table_to_frame(CsvChunkTable table, bool has_row_index) {
  std::vector<Column> columns;
  columns.reserve(table.columns.size());
  for (CsvColumnData& c : table.columns) {
    VEXIL_ASSIGN_OR_RETURN(Series s, csv_column_to_series(std::move(c)));
    columns.emplace_back(std::move(s));
  }
  DataFrame frame(table.height, std::move(columns));
  if (has_row_index) flag_row_index_sorted(frame);
  return frame;
}

// The frame of a read that parsed no rows: the read's columns, empty, row-number column first.
Result<DataFrame> empty_read_frame(const CsvReadChunks& read) {
  std::vector<Column> columns;
  columns.reserve(read.fields.size() + 1);
  if (read.row_index) columns.emplace_back(series_full_null(NameStr(read.row_index->name), 0,
                                                            DataType::uint32()));
  for (const Field& f : read.fields) {
    VEXIL_ASSIGN_OR_RETURN(Series s, empty_series(f.name, f.dtype));
    columns.emplace_back(std::move(s));
  }
  return DataFrame(0, std::move(columns));
}

}  // namespace

Result<Series> csv_column_to_series(CsvColumnData column) {
  ChunkVec chunks;
  chunks.push_back(std::move(column.array));
  const DTag tag = column.dtype.tag();
  if (csv_buffer_holds_dtype(column.dtype)) {
    return series_from_chunks_and_dtype(std::move(column.name), std::move(chunks), column.dtype);
  }
  if (tag == DTag::Date || tag == DTag::Datetime || tag == DTag::Time) {
    // The buffer holds the physical integers; the non-strict cast only relabels them.
    Series physical = series_from_chunks_and_dtype(std::move(column.name), std::move(chunks),
                                                   physical_dtype(column.dtype));
    return series_cast(physical, column.dtype, CastMode::NonStrict);
  }
  // A buffer exists only for the types above.
  VEXIL_UNREACHABLE();
}

Status cast_parsed_columns(DataFrame& frame, std::span<const Field> fields, bool ignore_errors,
                           size_t first_column) {
  for (const Field& f : fields) {
    std::optional<size_t> position;
    const auto& columns = frame.columns();
    for (size_t i = first_column; i < columns.size(); ++i) {
      if (columns[i].name() == f.name.view()) {
        position = i;
        break;
      }
    }
    // A field that was not projected has no column here.
    if (!position) continue;
    if (datatype_eq(columns[*position].dtype(), f.dtype)) continue;
    VEXIL_TRY(frame_cast_column_at(frame, *position, ignore_errors, f.dtype, f.name.view()));
  }
  return ok();
}

Result<std::vector<DataFrame>> csv_tables_to_frames(std::vector<CsvChunkTable> tables,
                                                    std::span<const Field> fields_to_cast,
                                                    std::span<const Field> fields, bool has_row_index,
                                                    bool ignore_errors) {
  const size_t first_parsed = has_row_index ? 1 : 0;
  const bool casts = any_cast_applies(fields_to_cast, fields);
  std::vector<std::optional<Result<DataFrame>>> out(tables.size());
  auto convert = [&](size_t i) {
    Result<DataFrame> f = table_to_frame(std::move(tables[i]), has_row_index);
    if (f && casts) {
      if (Status st = cast_parsed_columns(*f, fields_to_cast, ignore_errors, first_parsed); !st) {
        f = std::move(st).error();
      }
    }
    out[i].emplace(std::move(f));
  };
  if (tables.size() == 1 || !casts) {
    for (size_t i = 0; i < tables.size(); ++i) convert(i);
  } else {
    worker_pool().install([&] { worker_pool().parallel_for_each(tables.size(), convert); });
  }
  std::vector<DataFrame> frames;
  frames.reserve(out.size());
  for (auto& f : out) {
    if (!*f) return std::move(*f).error();
    frames.push_back(std::move(**f));
  }
  return frames;
}

Result<DataFrame> csv_chunks_to_frame(CsvReadChunks read) {
  const bool has_row_index = read.row_index.has_value();
  const size_t first_parsed = has_row_index ? 1 : 0;

  // 1. Nothing parsed: the empty frame of the read's columns, cast so its types are the schema's.
  if (read.chunks.empty()) {
    VEXIL_ASSIGN_OR_RETURN(DataFrame frame, empty_read_frame(read));
    VEXIL_TRY(cast_parsed_columns(frame, read.fields_to_cast, read.ignore_errors, first_parsed));
    return frame;
  }

  // 2. Chunk tables into chunk frames. Chunks emptied by the row limit are dropped, keeping one so
  // the result still has its columns.
  std::vector<DataFrame> frames;
  frames.reserve(read.chunks.size());
  for (CsvChunkTable& t : read.chunks) {
    if (t.height == 0 && !frames.empty()) continue;
    VEXIL_ASSIGN_OR_RETURN(DataFrame f, table_to_frame(std::move(t), has_row_index));
    frames.push_back(std::move(f));
  }
  read.chunks.clear();

  // 3. Per-chunk casts and row filter, in parallel; the first error in input order wins.
  const bool casts = any_cast_applies(read.fields_to_cast, read.fields);
  if (casts || read.predicate) {
    auto process = [&](DataFrame& frame) -> Status {
      if (casts) {
        VEXIL_TRY(cast_parsed_columns(frame, read.fields_to_cast, read.ignore_errors, first_parsed));
      }
      // The chunk jobs already share the pool; a lone frame filters its columns in parallel instead.
      VEXIL_TRY(apply_predicate(frame, read.predicate.get(), frames.size() == 1));
      return ok();
    };
    std::vector<std::optional<Status>> status(frames.size());
    if (frames.size() == 1) {
      status[0].emplace(process(frames[0]));
    } else {
      worker_pool().install([&] {
        worker_pool().parallel_for_each(frames.size(),
                                        [&](size_t i) { status[i].emplace(process(frames[i])); });
      });
    }
    for (auto& s : status) {
      if (!*s) return std::move(*s).error();
    }
  }

  // Frames the filter emptied would add nothing but empty chunks; the first one stays.
  size_t kept = frames.empty() ? 0 : 1;
  for (size_t i = 1; i < frames.size(); ++i) {
    if (frames[i].height() == 0) continue;
    if (kept != i) frames[kept] = std::move(frames[i]);
    ++kept;
  }
  frames.resize(kept);

  // 4. Stack in input order; the row numbers stay ascending across the chunks.
  VEXIL_ASSIGN_OR_RETURN(DataFrame out, accumulate_frames_vertical(std::move(frames)));
  if (has_row_index) flag_row_index_sorted(out);
  return out;
}

Result<DataFrame> read_csv_parallel(PreparedCsvReader reader) {
  // Categorical chunks parsed on several threads share one code space; released on every path.
  std::optional<StringCacheHolder> hold;
  if (reader.has_categorical) hold.emplace();
  VEXIL_ASSIGN_OR_RETURN(CsvReadChunks read, read_csv_parallel_chunks(std::move(reader)));
  return csv_chunks_to_frame(std::move(read));
}

}  // namespace vexil::io
