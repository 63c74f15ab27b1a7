/// Options of the Parquet read path: the parallel strategies, the mask timing of the prefiltered
/// read, the pushed-down predicate interface and the row-index request.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "vexil-core/frame/frame.h"
#include "vexil-core/series/series.h"
#include "vexil-error/result.h"
#include "vexil-io/predicates.h"
#include "vexil-utils/vx_str/name_str.h"

namespace vexil::io {

/// How a Parquet read spreads over the WorkerPool.
enum class ParquetParallelMode : uint8_t { None = 0, Columns = 1, RowGroups = 2, Prefiltered = 3, Auto = 4 };

/// Returns the variant name ("None", "Columns", "RowGroups", "Prefiltered", "Auto").
std::string_view parallel_mode_name(ParquetParallelMode mode);

/// When the prefiltered read applies its row mask to the columns the predicate does not read.
enum class MaskTiming : uint8_t { Auto = 0, Pre = 1, Post = 2 };

/// Reads VEXIL_PQ_PREFILTERED_MASK: unset or not valid text gives Auto; "auto", "pre", "post";
/// any other text is ComputeError "Invalid `VEXIL_PQ_PREFILTERED_MASK` value '{}'.".
Result<MaskTiming> read_mask_timing();

/// The name and first value of a row-number column (UInt32).
struct ParquetRowIndex {
  NameStr name;
  uint32_t offset = 0;
};


}  // namespace vexil::io
