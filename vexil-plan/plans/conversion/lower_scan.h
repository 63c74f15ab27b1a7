/// Scan lowering: resolves sources, file information, hive, file-path and row-index columns once
/// per QueryPlan scan node, and caches the IR it builds there.
#pragma once

#include "vexil-error/result.h"
#include "vexil-plan/dsl/plan.h"
#include "vexil-plan/plans/conversion/lower_plan.h"

namespace vexil::plan {

/// Lowers a scan: the first lowering does the file work and caches the IR in the QueryPlan node;
/// every lowering adds its own copy to the arena. A failure leaves the cache empty.
Result<Node> lower_scan(qp::Scan& scan, LoweringContext& ctx);

/// Returns the file information of CSV sources (schema inference over every source in parallel,
/// merged to supertypes from the left; a row estimate from source 0, never an exact count).
Result<FileInfo> csv_file_info(const ScanInputs& sources, const FileScanOptions& options,
                               ScanKind::Csv& csv);
/// Returns the file information of Parquet sources from the first file's footer. A scan of more
/// than one source has the schema and row count of its first file. The footer is kept in `parquet`.
Result<FileInfo> parquet_file_info(const ScanInputs& sources, const FileScanOptions& options,
                                   ScanKind::Parquet& parquet);

/// Returns the IR of a frame of height 0 whose schema is `schema`.
IR empty_scan_of_schema(SchemaRef schema);

}  // namespace vexil::plan
