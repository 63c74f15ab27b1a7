/// The frame step of the CSV reader: frozen field buffers become Series, chunk tables become
/// chunk frames (casts, row filter) and the chunk frames one DataFrame in input order.
#pragma once

#include <cstddef>
#include <span>

#include "vexil-core/datatypes/dtype.h"
#include "vexil-core/frame/frame.h"
#include "vexil-core/series/series.h"
#include "vexil-error/result.h"
#include "vexil-io/csv/read/buffer.h"
#include "vexil-io/csv/read/read_impl.h"

namespace vexil::io {

/// Moves the frozen array of one field buffer into a one-chunk Series named after the column. The
/// array is taken as it is (a String column keeps its view array and data buffers; nothing is
/// copied or validated again). A Date or Datetime column arrives as its physical integers and is
/// cast to its logical type; kinds the reader cannot produce yet fail with ComputeError.
Result<Series> csv_column_to_series(CsvColumnData column);

/// Casts, in list order, every column of `frame` named by a field of `fields` to that field's type,
/// looking names up among the columns from `first_column` on (a row-number column in front is never
/// a cast target). Absent names are skipped; unless `ignore_errors`, a cast that loses values fails.
Status cast_parsed_columns(DataFrame& frame, std::span<const Field> fields, bool ignore_errors,
                           size_t first_column = 0);

/// Turns the chunk tables of one batched call into one frame each, in order: the casts of
/// `fields_to_cast` applied where they change a column of `fields` (frames in parallel on the
/// WorkerPool), the row-number column (first, when `has_row_index`) flagged sorted. The first error
/// in input order is returned.
Result<std::vector<DataFrame>> csv_tables_to_frames(std::vector<CsvChunkTable> tables,
                                                    std::span<const Field> fields_to_cast,
                                                    std::span<const Field> fields, bool has_row_index,
                                                    bool ignore_errors);

/// Turns the chunk tables of a read into one DataFrame: each chunk becomes a frame (casts of
/// `fields_to_cast`, then the row predicate; chunks processed in parallel on the WorkerPool), and
/// the frames are stacked in input order, in time linear in the number of chunks. A read without
/// chunks gives a frame of no rows with the read's columns (row-number column first when asked
/// for), cast like any other. The first error in input order is returned.
Result<DataFrame> csv_chunks_to_frame(CsvReadChunks read);

}  // namespace vexil::io
