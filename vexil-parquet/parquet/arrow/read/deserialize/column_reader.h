/// The column reader entry: one top-level field of one row group, from its leaf column chunks'
/// pages into one Arrow array.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "vexil-arrow/array/array.h"
#include "vexil-arrow/datatypes/datatype.h"
#include "vexil-error/macros.h"
#include "vexil-error/result.h"
#include "vexil-parquet/parquet/arrow/read/deserialize/row_filter.h"
#include "vexil-parquet/parquet/metadata/column_chunk_metadata.h"
#include "vexil-parquet/parquet/page/expand.h"
#include "vexil-parquet/parquet/schema/types.h"
#include "vexil-utils/mmap.h"

namespace vexil::parquet {

/// The page source of one column chunk: its page reader and the one scratch buffer its pages are
/// expanded into. Owned by the decoder it is handed to; one thread at a time.
using ColumnPages = PageDecompressor;

/// Hints the processor to load `bytes` into the second-level cache and beyond: one hint per
/// memory page step from the first byte, then one for the last byte; none for an empty range.
/// Never faults and never waits.
void prefetch_bytes_l2(std::span<const uint8_t> bytes);
/// Replaces the hint by `hook` (offsets from the range's start), or restores it with nullptr. For
/// tests; not for concurrent use with reads.
void set_prefetch_hook_for_testing(void (*hook)(size_t offset));

/// Returns the page source over `chunk_bytes` (exactly the chunk's bytes, from the start of its
/// byte range), set up from the chunk's value count, codec and leaf, with no page size limit.
ColumnPages column_pages_new(SharedBytes chunk_bytes, const ColumnChunkMetadata& chunk);

/// Decodes one top-level field of one row group into one array with an entry per produced row.
/// `columns` and `types` hold one page source and one leaf type per Parquet leaf under the field,
/// in the schema's depth-first order (exactly one for a flat field); both are non-empty (a broken
/// invariant otherwise). `filter` selects the rows of the chunk; absent keeps every row. The
/// array is never split into chunks. Errors of the pages come back as ComputeError "parquet: ...";
/// type-dispatch failures as ComputeError with their own text.
Result<arrow::ArrayRef> decode_column(std::vector<ColumnPages> columns,
                                      std::vector<const PrimitiveType*> types,
                                      const arrow::Field& field, std::optional<RowFilter> filter);

/// The start of the text of errors about a value that cannot be held (rather than damage);
/// `decode_field_from_chunks` adds the row group to them.
inline constexpr std::string_view kValueOutOfRangePrefix = "value out of range: ";

/// One leaf column chunk of a field: its metadata (kept alive by the caller for the call) and
/// its bytes.
using ChunkBytes = std::pair<const ColumnChunkMetadata*, SharedBytes>;

/// Builds the page sources of `chunks` and decodes the field with `decode_column`. `num_rows` is
/// the row group's row count: a flat chunk whose value count differs from it, or an array whose
/// length differs from the rows the filter keeps of `num_rows`, is an OutOfSpec error (never
/// columns of unequal length). `row_group` (position, count), when given, is named in errors
/// about values out of range.
Result<arrow::ArrayRef> decode_field_from_chunks(std::vector<ChunkBytes> chunks,
                                                 const arrow::Field& field,
                                                 std::optional<RowFilter> filter,
                                                 uint64_t num_rows,
                                                 std::optional<std::pair<size_t, size_t>> row_group = std::nullopt);

}  // namespace vexil::parquet
