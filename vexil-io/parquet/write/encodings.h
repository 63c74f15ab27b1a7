/// The value encoding of every leaf column of a schema, fixed from the physical layout of its
/// Arrow type before any data is seen.
#pragma once

#include <vector>

#include "vexil-arrow/datatypes/datatype.h"
#include "vexil-error/result.h"
#include "vexil-parquet/parquet/encoding/encoding.h"
#include "vexil-schema/schema.h"

namespace vexil::io {

/// Returns RleDictionary for large binaries and strings, views, dictionaries and every primitive
/// but the floats; Plain for every other leaf.
parquet::Encoding parquet_leaf_encoding(const arrow::ArrowDataType& dtype);

/// Returns one list per top-level field holding one encoding per leaf, depth first (list elements,
/// struct children, map entries). A Union fails with ComputeError "not yet implemented".
Result<std::vector<std::vector<parquet::Encoding>>> parquet_schema_encodings(
    const IndexedSchema<arrow::Field>& schema);

}  // namespace vexil::io
