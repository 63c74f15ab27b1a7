/// The footer's key-value metadata as an ordered map.
#pragma once

#include <optional>
#include <utility>
#include <vector>

#include "vexil-arrow/datatypes/datatype.h"
#include "vexil-parquet-format/parquet_format/column_chunk.h"

namespace vexil::parquet {

/// Returns the entry's key and value, or nothing when it has no value.
std::optional<std::pair<NameStr, NameStr>> key_value_entry_to_names(const format::KeyValue& entry);

/// Returns the entries with values as a map by key; of equal keys the latest in file order wins.
arrow::FieldMetadata key_value_metadata_map(const std::optional<std::vector<format::KeyValue>>& key_value_metadata);

}  // namespace vexil::parquet
