/// The Parquet file reader, the one-file read and its strategy choice.
#include "vexil-io/parquet/read/file_reader.h"

#include "vexil-core/chunked_array/logical/categorical/string_cache.h"
#include "vexil-core/datatypes/arrow_convert.h"
#include "vexil-core/frame/layout.h"
#include "vexil-core/frame/stack.h"
#include "vexil-error/env.h"
#include "vexil-error/macros.h"
#include "vexil-io/parquet/read/row_group.h"
#include "vexil-parquet/parquet/read/metadata.h"
#include "vexil-utils/worker_pool.h"

namespace vexil::io {

namespace {

using parquet::ArrowFieldSchema;

// Engine types of a file column and an expected column compare through their DataTypes when
// their Arrow types differ (a file's Utf8View against a LargeUtf8, say).
Result<bool> same_engine_type(const arrow::Field& file, const arrow::Field& expected) {
  // Equal Arrow types settle the question without converting either side; only differing ones go
  // through their engine types.
  if (file.dtype == expected.dtype) return true;
  VEXIL_ASSIGN_OR_RETURN(DataType a, dtype_from_arrow_type(file.dtype, false, nullptr));
  VEXIL_ASSIGN_OR_RETURN(DataType b, dtype_from_arrow_type(expected.dtype, false, expected.metadata.get()));
  return a == b;
}

// Walks the file's columns and skips those the expected schema lacks, so neither extra nor missing
// columns fail here. For a file of (a, b) and an expected (b, c), only b is compared.
Status check_matching_dtypes(const ArrowFieldSchema& file, const ArrowFieldSchema& expected) {
  for (const auto& [name, field] : file) {
    const arrow::Field* e = expected.get(name.view());
    if (e == nullptr) continue;
    VEXIL_ASSIGN_OR_RETURN(bool same, same_engine_type(field, *e));
    if (!same) {
      // The message prints the Arrow types, although the comparison that failed was made on the
      // engine types.
      return EngineError::schema_mismatch("dtypes differ for column {}: {} != {}", name.view(), field.dtype.debug(),
                                          e->dtype.debug());
    }
  }
  return ok();
}

// Maps each expected column to its position in `file`, in expected order; no value means every
// column in file order. With a file of (a, b, c), an expected (c, a) gives [2, 0], and (a, b, c)
// gives no value.
Result<std::optional<std::vector<size_t>>> projection_indices(const ArrowFieldSchema& file,
                                                              const ArrowFieldSchema& expected) {
  std::vector<size_t> out;
  out.reserve(expected.len());
  // Equal lengths are part of the identity: expected (a, b) in a file of (a, b, c) also lands on
  // positions 0 and 1, but must stay [0, 1] or c would be read too.
  bool identity = expected.len() == file.len();
  for (const auto& [name, field] : expected) {
    std::optional<SchemaEntry<arrow::Field>> at = file.get_full(name.view());
    if (!at) return EngineError::column_not_found("did not find column in file: {}", name.view());
    VEXIL_ASSIGN_OR_RETURN(DataType found, dtype_from_arrow_field(at->value));
    VEXIL_ASSIGN_OR_RETURN(DataType want, dtype_from_arrow_field(field));
    if (!(found == want)) {
      return EngineError::schema_mismatch("data type mismatch for column {}: expected: {}, found: {}", name.view(),
                                          want.display(), found.display());
    }
    // Until the push below, `out.size()` is this column's own position in `expected`, so the test
    // has to come first.
    identity = identity && at->index == out.size();
    out.push_back(at->index);
  }
  if (identity) return std::optional<std::vector<size_t>>();
  return std::optional<std::vector<size_t>>(std::move(out));
}

}  // namespace

Result<parquet::FileMetadata> read_footer(const ::vexil::SharedBytes& bytes) {
  parquet::ParquetResult<parquet::FileMetadata> md = parquet::read_file_metadata(bytes.bytes());
  if (!md) return parquet::parquet_error_to_engine_error(std::move(md).error());
  return std::move(*md);
}

Result<std::shared_ptr<const parquet::FileMetadata>> ParquetFileReader::file_metadata() {
  // An open file takes precedence over bytes in memory. `metadata_` is assigned only after the
  // read succeeds, so a failed call can be repeated; a footer set beforehand skips both reads.
  if (!metadata_ && file_) {
    parquet::ParquetResult<parquet::FileMetadata> md = parquet::read_file_metadata(*file_);
    if (!md) return parquet::parquet_error_to_engine_error(std::move(md).error());
    metadata_ = std::make_shared<const parquet::FileMetadata>(std::move(*md));
  }
  if (!metadata_) {
    VEXIL_ASSIGN_OR_RETURN(parquet::FileMetadata md, read_footer(bytes_));
    metadata_ = std::make_shared<const parquet::FileMetadata>(std::move(md));
  }
  return metadata_;
}

// Counts the rows of the whole file as the footer states them; the slice and the predicate are not
// applied.
Result<uint64_t> ParquetFileReader::file_row_count() {
  VEXIL_ASSIGN_OR_RETURN(auto md, file_metadata());
  return md->num_rows;
}

Result<std::shared_ptr<const ArrowFieldSchema>> ParquetFileReader::file_schema() {
  // `select_by_schema` may already have put the scan's first schema here. Projection positions
  // index whatever schema this returns, so the two have to change together.
  if (!schema_) {
    VEXIL_ASSIGN_OR_RETURN(auto md, file_metadata());
    VEXIL_ASSIGN_OR_RETURN(ArrowFieldSchema s, parquet::arrow_schema_of_file(*md));
    schema_ = std::make_shared<const ArrowFieldSchema>(std::move(s));
  }
  return schema_;
}

Status ParquetFileReader::select_by_schema(std::shared_ptr<const ArrowFieldSchema> first_schema,
                                           const ArrowFieldSchema* projected_schema, bool allow_missing_columns) {
  VEXIL_ASSIGN_OR_RETURN(auto file, file_schema());
  // Taken before `file` may be switched to the first schema, so the extra-column test below
  // measures the file itself. With 3 file columns and a first schema of 2, the test is 2 < 3 and
  // fails the selection; after the switch it would be 2 < 2 and pass.
  const size_t width = file->len();
  if (allow_missing_columns) {
    // Has to run before the switch below, while `file` still describes the file's own types;
    // afterwards the first schema would be compared with itself.
    VEXIL_TRY(check_matching_dtypes(*file, projected_schema ? *projected_schema : *first_schema));
    schema_ = first_schema;
    file = first_schema;
  }
  Result<std::optional<std::vector<size_t>>> projection = [&]() -> Result<std::optional<std::vector<size_t>>> {
    if (projected_schema) return projection_indices(*file, *projected_schema);
    // Compares counts only. A file of (a, b) against a first schema of (a, c) passes this test and
    // fails in `projection_indices`, because c is not found.
    if (first_schema->len() < width) {
      return EngineError::schema_mismatch("parquet file contained extra columns and no selection was given");
    }
    return projection_indices(*file, *first_schema);
  }();
  if (!projection) {
    EngineError e = std::move(projection).error();
    // Only a missing column can be cured by `allow_missing_columns`, so type mismatches and other
    // errors pass through without the hint.
    if (allow_missing_columns || e.kind() != ErrorKind::ColumnNotFound) return e;
    return EngineError::column_not_found("error with column selection, consider enabling `allow_missing_columns`: {}",
                                         e.message());
  }
  projection_ = std::move(*projection);
  return ok();
}

Result<std::optional<std::vector<size_t>>> ParquetFileReader::resolved_projection() {
  VEXIL_ASSIGN_OR_RETURN(auto schema, file_schema());
  // Selected names win over the projection from `select_by_schema` and replace it in
  // `projection_`. Their order is kept: names (c, a) in a schema of (a, b, c) give [2, 0]. A name
  // that has no index fails the call.
  if (columns_) {
    std::vector<size_t> positions;
    positions.reserve(columns_->size());
    for (const std::string& name : *columns_) {
      VEXIL_ASSIGN_OR_RETURN(size_t i, schema->try_index_of(name));
      positions.push_back(i);
    }
    projection_ = std::move(positions);
  }
  return projection_;
}

Result<DataFrame> ParquetFileReader::read_to_frame() {
  VEXIL_ASSIGN_OR_RETURN(auto schema, file_schema());
  VEXIL_ASSIGN_OR_RETURN(auto metadata, file_metadata());
  VEXIL_ASSIGN_OR_RETURN(auto projection, resolved_projection());
  if (bytes_.empty() && file_) {
    // The in-memory read keeps the whole file: one read of it.
    VEXIL_ASSIGN_OR_RETURN(uint64_t size, file_->size());
    std::vector<uint8_t> all(static_cast<size_t>(size));
    size_t got = 0;
    // One `read_at` may return fewer bytes than asked for, so each pass continues at `got` until
    // the buffer is full.
    while (got < all.size()) {
      VEXIL_ASSIGN_OR_RETURN(size_t k, file_->read_at(got, std::span<uint8_t>(all.data() + got, all.size() - got)));
      // No bytes before the expected size means the file ended early; without this exit the loop
      // would never finish.
      if (k == 0) break;
      got += k;
    }
    // Drops the unread tail, so that `column_chunk_bytes` checks ranges against the bytes really
    // read. If 600 of 1000 bytes arrived, a chunk at 550..700 is reported as out of spec instead
    // of being decoded from zeros.
    all.resize(got);
    bytes_ = ::vexil::SharedBytes::from_vector(std::move(all));
  }
  // Initialised by position: the values must follow the field order of `ParquetFileRead`. Passing
  // the footer along spares `read_parquet_file` a second parse.
  ParquetFileRead read{bytes_,         slice_,     projection,      schema,  metadata, predicate_,
                       parallel_,      row_index_, use_statistics_, hive_columns_};
  VEXIL_ASSIGN_OR_RETURN(DataFrame frame, read_parquet_file(read));
  if (rechunk_) frame_rechunk_parallel(frame);
  if (file_path_) {
    // The height comes from the finished frame, after slice and predicate, so the path column has
    // exactly as many rows as the others.
    const size_t height = frame.height();
    Scalar label(DataType::string(), AnyValue::string_owned(file_path_->second));
    frame_push_column_unchecked(frame, Column(ScalarColumn(file_path_->first, std::move(label), height)));
  }
  return frame;
}

Result<std::unique_ptr<ParquetBatchReader>> ParquetFileReader::into_batch_reader(size_t chunk_size) {
  VEXIL_ASSIGN_OR_RETURN(auto schema, file_schema());
  VEXIL_ASSIGN_OR_RETURN(auto metadata, file_metadata());
  VEXIL_ASSIGN_OR_RETURN(auto projection, resolved_projection());
  ParquetBatchInputs in;
  // The open file is preferred even when `read_to_frame` has already filled `bytes_`; the batch
  // reader then fetches its chunks by position.
  if (file_) {
    in.file = file_;
  } else {
    in.file = bytes_;
  }
  in.metadata = metadata;
  in.schema = schema;
  in.slice = slice_;
  in.projection = std::move(projection);
  in.predicate = predicate_;
  in.row_index = row_index_;
  in.chunk_size = chunk_size;
  in.use_statistics = use_statistics_;
  in.hive_columns = hive_columns_;
  in.file_path = file_path_;
  in.parallel = parallel_;
  return ParquetBatchReader::batch_reader_new(std::move(in));
}

// Settles the mode in three steps: a predicate may switch it to Prefiltered, a remaining Auto
// becomes RowGroups or Columns, and Columns over a single column becomes None.
ParquetParallelMode resolve_parallel_mode(ParquetParallelMode requested, size_t row_groups, size_t width,
                                          size_t threads, const PushedPredicate* predicate) {
  ParquetParallelMode mode = requested;
  bool prefiltered = false;
  if (predicate != nullptr) {
    std::vector<NameStr> live;
    predicate->add_live_columns(live);
    // `std::unique` removes only neighbouring duplicates, so the names are sorted first; `l` then
    // counts distinct live columns.
    std::sort(live.begin(), live.end(), [](const NameStr& a, const NameStr& b) { return a.view() < b.view(); });
    live.erase(std::unique(live.begin(), live.end(),
                           [](const NameStr& a, const NameStr& b) { return a.view() == b.view(); }),
               live.end());
    const size_t l = live.size();
    const std::optional<std::string> env = env_text("VEXIL_PARQUET_PREFILTER");
    // The variable is consulted only when there is a predicate. "1" selects Prefiltered over any
    // requested mode; "0" stops the automatic switch, while a mode requested explicitly stays as
    // it is.
    const bool forced_on = env && *env == "1";
    const bool forced_off = env && *env == "0";
    // Prefiltering is chosen when the live column chunks can occupy the pool. With 8 threads, 3
    // live columns in 4 row groups give 12 >= 8 and qualify; in 2 row groups they give 6 and do
    // not.
    const bool automatic = requested == ParquetParallelMode::Auto && l * row_groups >= threads && width >= l;
    prefiltered = (forced_on || automatic) && !forced_off;
    if (prefiltered) mode = ParquetParallelMode::Prefiltered;
  }
  if (!prefiltered && mode == ParquetParallelMode::Auto) {
    // With 10 columns and 8 threads, 9 row groups outnumber the threads and give RowGroups, while
    // 4 row groups give Columns.
    mode = row_groups > width || row_groups > threads ? ParquetParallelMode::RowGroups : ParquetParallelMode::Columns;
  }
  // Comes after Auto is resolved, so it also catches an Auto that became Columns: 1 row group of 1
  // column ends as None.
  if (mode == ParquetParallelMode::Columns && width == 1) mode = ParquetParallelMode::None;
  return mode;
}

Result<DataFrame> materialize_empty_frame(const std::optional<std::vector<size_t>>& projection,
                                          const ArrowFieldSchema& schema,
                                          const std::optional<std::vector<Series>>& hive_columns,
                                          const std::optional<ParquetRowIndex>& row_index) {
  std::vector<Column> columns;
  const auto add = [&](const NameStr& name, const arrow::Field& field) -> Status {
    // A series of length 0 holds no nulls, yet carries the field's name and type, which is all an
    // empty frame needs.
    VEXIL_ASSIGN_OR_RETURN(Series s, null_series_of_field(name, field, 0));
    columns.emplace_back(std::move(s));
    return ok();
  };
  if (projection) {
    for (size_t i : *projection) {
      // Positions must come from this same schema; one taken from another schema could point past
      // its end.
      VEXIL_ASSERT(i < schema.len());
      const auto& [name, field] = *(schema.begin() + static_cast<ptrdiff_t>(i));
      VEXIL_TRY(add(name, field));
    }
  } else {
    for (const auto& [name, field] : schema) VEXIL_TRY(add(name, field));
  }
  DataFrame frame(0, std::move(columns));
  if (row_index) VEXIL_TRY(frame_add_row_index(frame, row_index->name, row_index->offset));
  VEXIL_TRY(materialize_hive_columns(frame, schema, hive_columns, 0));
  return frame;
}

Result<DataFrame> read_parquet_file(const ParquetFileRead& read) {
  // The second slice member is the row count, so zero asks for no rows whatever the offset is.
  if (read.slice.second == 0) {
    return materialize_empty_frame(read.projection, *read.schema, read.hive_columns, read.row_index);
  }
  std::shared_ptr<const parquet::FileMetadata> metadata = read.metadata;
  if (!metadata) {
    VEXIL_ASSIGN_OR_RETURN(parquet::FileMetadata md, read_footer(read.bytes));
    metadata = std::make_shared<const parquet::FileMetadata>(std::move(md));
  }
  const size_t n = metadata->row_groups.size();
  // Categorical columns of different row groups must share one code table.
  std::optional<StringCacheHolder> hold;
  // Lives until the function returns, so it covers both decoding and the stacking of the frames. A
  // single row group has no other table to agree with.
  if (n >= 2) hold.emplace();
  std::vector<size_t> projection;
  if (read.projection) {
    projection = *read.projection;
  } else {
    // The core read takes an explicit list, so "every column" is spelled out: 3 fields become 0,
    // 1, 2. Its size is also the width used to choose the mode.
    projection.resize(read.schema->len());
    for (size_t i = 0; i < projection.size(); ++i) projection[i] = i;
  }
  const ParquetParallelMode mode = resolve_parallel_mode(read.parallel, n, projection.size(),
                                                         worker_pool().thread_count(), read.predicate.get());
  // `in` only points at the store, the footer and the schema, so these must outlive the
  // `read_parquet_core` call.
  const ColumnStore store = ColumnStore::whole_file(read.bytes);
  ParquetReadInputs in;
  in.store = &store;
  in.metadata = metadata.get();
  in.schema = read.schema.get();
  in.predicate = read.predicate;
  in.row_index = read.row_index;
  in.mode = mode;
  in.projection = std::move(projection);
  in.use_statistics = read.use_statistics;
  in.hive_columns = read.hive_columns;
  uint32_t row_counter = 0;
  VEXIL_ASSIGN_OR_RETURN(std::vector<DataFrame> frames, read_parquet_core(in, row_counter, 0, n, read.slice));
  // Keeps the selected columns and types when the read yields no frame. It uses `read.projection`
  // because the local `projection` has been moved into `in`.
  if (frames.empty()) return materialize_empty_frame(read.projection, *read.schema, read.hive_columns, read.row_index);
  return accumulate_frames_vertical(std::move(frames));
}

}  // namespace vexil::io
