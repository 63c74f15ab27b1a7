/// ParquetPipeSink: the streaming sink that writes a query's result into one Parquet file, with
/// the writer thread that appends the finished row groups in chunk order.
#pragma once

#include <memory>
#include <string_view>

#include "vexil-core/datatypes/schema.h"
#include "vexil-io/parquet/write/options.h"
#include "vexil-pipe/operators/sink.h"

namespace vexil::pipe {

/// Opens the Parquet file sink of `path` for frames of `schema`. The file is written under a
/// temporary name beside the destination and renamed over it once its footer is written, so a
/// failed, abandoned or stopped run leaves a previous file unchanged (`finish` looks at the stop
/// flag before the rename). Every pushing worker encodes and
/// compresses its chunk into finished row groups; one writer thread appends them in chunk order
/// (held by chunk number, each written once no smaller number can still come) and ends the
/// file. A failure of the writer thread (a full disk) is the error of the next push or of
/// `finish`. Errors: the destination's (see io::ReplacingFile), a type Parquet cannot hold, a
/// thread that cannot start.
Result<PipeSinkPtr> open_parquet_sink(std::string_view path, const io::ParquetWriteOptions& options,
                                      const SchemaRef& schema);

}  // namespace vexil::pipe
