/// The footer's key-value metadata as an ordered map.
#include "vexil-parquet/parquet/metadata/key_value.h"

namespace vexil::parquet {

// Flattens the footer's optional entry list into a map, converting entries one at a time; an
// absent list gives an empty map.
std::optional<std::pair<NameStr, NameStr>> key_value_entry_to_names(const format::KeyValue& entry) {
  if (!entry.value) return std::nullopt;
  return std::pair<NameStr, NameStr>(NameStr(entry.key), NameStr(*entry.value));
}

arrow::FieldMetadata key_value_metadata_map(const std::optional<std::vector<format::KeyValue>>& key_value_metadata) {
  arrow::FieldMetadata out;
  if (!key_value_metadata) return out;
  for (const format::KeyValue& entry : *key_value_metadata) {
    // An entry without a value changes nothing: a=1 followed by a bare a keeps 1.
    if (auto pair = key_value_entry_to_names(entry)) out.insert_or_assign(std::move(pair->first), std::move(pair->second));
  }
  return out;
}

}  // namespace vexil::parquet
