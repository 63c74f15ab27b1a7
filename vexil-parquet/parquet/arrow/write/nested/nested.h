/// Data pages of leaves under structs, lists, fixed-size lists and maps: their repetition and
/// definition levels and Plain values.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

#include "vexil-arrow/array/array.h"
#include "vexil-error/result.h"
#include "vexil-parquet/parquet/arrow/write/nested/dremel.h"
#include "vexil-parquet/parquet/arrow/write/options.h"
#include "vexil-parquet/parquet/arrow/write/pages.h"
#include "vexil-parquet/parquet/page/expand.h"

namespace vexil::parquet {

/// The level iterator's steps of a nesting description (borrowed: it must outlive them).
std::vector<DremelStep> nesting_dremel_steps(const Nesting& nesting);

/// The maximum repetition level (list-like levels) and definition level (one per list-like level,
/// one more per optional level) of a nesting description.
std::pair<uint16_t, uint16_t> nesting_max_levels(const Nesting& nesting);

/// Returns the number of level pairs of a nesting description: a nested page's value count.
size_t count_level_pairs(const Nesting& nesting);

/// Appends the repetition levels, then the definition levels (each only when its maximum is
/// above 0; in version 1 behind a 4-byte little-endian length) and returns their byte lengths.
std::pair<size_t, size_t> write_nested_levels(DataPageVersion version, const Nesting& nesting,
                                              std::vector<uint8_t>& payload);

/// Writes one Plain data page of a nested leaf (the page's slice of it and of its nesting). The
/// leaf's validity is the one inherited from every ancestor, so exactly one value is written per
/// pair at the maximum definition level. Types without a route are ComputeError "not yet
/// implemented: Writing nested parquet pages for data type {}".
Result<ExpandedPage> encode_nested_page(const arrow::Array& leaf, PrimitiveType primitive_type, const Nesting& nesting,
                                        const PageWriteOptions& options);

}  // namespace vexil::parquet
