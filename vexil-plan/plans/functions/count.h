/// Fast row counts of scan sources: CSV rows counted over the raw bytes, Parquet rows read from the
/// footers; no column is decoded.
#pragma once

#include <cstdint>
#include <optional>

#include "vexil-core/frame/frame.h"
#include "vexil-error/result.h"
#include "vexil-plan/dsl/scan_options.h"
#include "vexil-plan/dsl/scan_sources.h"
#include "vexil-utils/vx_str/name_str.h"

namespace vexil::plan {

/// The state of a Parquet row sum: `cursor` is the next source to read, `total` the running sum.
struct ParquetRowSum {
  size_t cursor = 0;
  uint64_t total = 0;
};

/// Adds the footer row counts of the sources from `sum.cursor` on to `sum.total`, advancing the
/// cursor past each source before it is read. The first error (opening, footer) stops the sum and
/// is returned; the sum keeps what was counted and the cursor stands past the failing source.
Status sum_parquet_rows(const ScanInputs& sources, ParquetRowSum& sum);

/// Returns the one-row frame of one UInt32 column `name` ("len" when absent) holding `total`; a
/// total above 4294967295 fails with ComputeError "count of {} exceeded maximum row size".
Result<DataFrame> row_count_frame(uint64_t total, const std::optional<NameStr>& name);

/// Counts the rows of `sources` read as `scan_type` and returns `row_count_frame` of the total. A
/// cloud path is refused with ComputeError "activate 'cloud, ' feature"; source errors are
/// returned.
Result<DataFrame> count_scan_rows(const ScanInputs& sources, const ScanKind& scan_type,
                                  const std::optional<NameStr>& name);

}  // namespace vexil::plan
