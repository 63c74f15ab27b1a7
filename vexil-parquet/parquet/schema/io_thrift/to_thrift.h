/// The footer's flat list of schema elements from a schema descriptor, for writing.
#pragma once

#include <vector>

#include "vexil-parquet-format/parquet_format/schema.h"
#include "vexil-parquet/parquet/metadata/schema_descriptor.h"

namespace vexil::parquet {

/// Flattens the root group (the descriptor's name and fields) in depth-first pre-order: names and
/// field ids always, repetition for every node but the root, `num_children` for groups, physical
/// type (with `type_length` for FIXED_LEN_BYTE_ARRAY) and annotations as the readers take them
/// back. Pure.
std::vector<format::SchemaElement> schema_to_thrift(const SchemaDescriptor& schema);

}  // namespace vexil::parquet
