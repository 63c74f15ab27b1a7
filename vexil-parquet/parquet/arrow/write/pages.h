/// How a leaf column sits under its ancestors (its nesting description), and the split of a
/// top-level column into leaf arrays, leaf schema nodes and nesting descriptions.
#pragma once

#include <cstddef>
#include <optional>
#include <variant>
#include <vector>

#include "vexil-arrow/array/array.h"
#include "vexil-arrow/bitmap/bitmap.h"
#include "vexil-arrow/offset/offsets.h"
#include "vexil-error/result.h"
#include "vexil-parquet/parquet/schema/types.h"

namespace vexil::parquet {

/// The leaf level: its own validity, whether its node is optional, its entries.
struct PrimitiveLevel {
  std::optional<arrow::Bitmap> validity;
  bool is_optional = false;
  size_t length = 0;
};
/// A list (or map) level: entry i covers child entries offsets[i] .. offsets[i + 1].
template <arrow::OffsetType O>
struct ListLevel {
  arrow::OffsetsBuffer<O> offsets;
  std::optional<arrow::Bitmap> validity;
  bool is_optional = false;
};
/// A fixed-size list level: entry i covers child entries i * width .. (i + 1) * width.
struct FixedSizeListLevel {
  std::optional<arrow::Bitmap> validity;
  size_t width = 0;
  size_t length = 0;
  bool is_optional = false;
};
/// A struct level: entry i is entry i of the next level.
struct StructLevel {
  std::optional<arrow::Bitmap> validity;
  bool is_optional = false;
  size_t length = 0;
};

/// One level of a nesting description; each keeps its own validity (never combined) and shares
/// the buffers of the array it was taken from.
using NestingLevel = std::variant<PrimitiveLevel, ListLevel<int32_t>, ListLevel<int64_t>, FixedSizeListLevel,
                                  StructLevel>;
/// The levels of one leaf, outermost first, ending with its only Primitive level.
using Nesting = std::vector<NestingLevel>;

/// Returns the entries of a level (the first level's are the column's rows).
size_t nesting_level_entries(const NestingLevel& level);

/// Returns one nesting description per leaf of `array`, depth first, checking the node against the
/// array: a list, map or struct array over a node that is not a group of the written shape is
/// InvalidOperation "Parquet type must be a group for a {list|map|struct} array", a leaf array
/// over a group "Parquet type must be a primitive for a {} array", a union ComputeError "not yet
/// implemented: ...". A struct describes the fields its node and array have in common.
Result<std::vector<Nesting>> nesting_descriptions(const arrow::Array& array, const SchemaNode& node);
/// Returns the leaf nodes of `node`, depth first; groups are dissolved.
std::vector<PrimitiveType> leaf_schema_nodes(SchemaNode node);
/// Replaces `out` with one boxed leaf array per leaf, depth first, whose validity combines its own
/// with every ancestor's: an all-set validity is dropped, an all-unset one shares the zero block.
void leaf_arrays(const arrow::Array& array, std::vector<arrow::ArrayRef>& out);

/// Narrows a leaf array and its nesting description in place to rows [offset, offset + length) of
/// the first level: every level keeps the entries of those rows (a list's offsets window, its
/// child range below), so each level's validity starts at its first kept entry.
void slice_nesting_and_leaf(arrow::Array& leaf, Nesting& nesting, size_t offset, size_t length);

}  // namespace vexil::parquet
