/// The door into the page writers for one leaf column of a row group, and the split of a
/// top-level column into its leaves' page streams.
#pragma once

#include <vector>

#include "vexil-arrow/array/array.h"
#include "vexil-error/result.h"
#include "vexil-parquet/parquet/arrow/write/options.h"
#include "vexil-parquet/parquet/arrow/write/pages.h"
#include "vexil-parquet/parquet/encoding/encoding.h"
#include "vexil-parquet/parquet/write/page_stream.h"

namespace vexil::parquet {

/// Chooses the writer of a leaf: a dictionary array always goes to the dictionary writer; a flat
/// leaf asked for RleDictionary is offered to the dictionary trial (falling back to Plain when it
/// declines); otherwise a lazy stream cuts the leaf into pages of rows-per-page rows, sized from
/// the estimated bytes per row and the page size limit. A required leaf holding nulls is refused
/// with ComputeError "required column {} contains nulls".
Result<PageStreamRef> encode_column_pages(const arrow::Array& leaf, PrimitiveType primitive_type,
                                          const Nesting& nesting, const PageWriteOptions& options, Encoding encoding);

/// Returns the rows per page of a leaf of `rows` rows and `estimated_bytes`: the limit divided by
/// (bytes per row + 1), at least 1.
uint64_t rows_per_page(uint64_t estimated_bytes, uint64_t rows, uint64_t limit);

/// Splits one top-level column into its leaves and returns one page stream per leaf, in leaf order;
/// `encodings` holds one encoding per leaf. An array whose leaves do not match the node's (or the
/// encodings') is InvalidOperation "the array does not fit its Parquet schema: ...". The first
/// error is returned.
Result<std::vector<PageStreamRef>> array_to_column_pages(const arrow::Array& array, const SchemaNode& node,
                                                          const PageWriteOptions& options,
                                                          const std::vector<Encoding>& encodings);

}  // namespace vexil::parquet
