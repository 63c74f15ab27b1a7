/// Compilation and matching of CSV null markers.
#include "vexil-io/csv/read/null_values.h"

#include "vexil-error/debug_text.h"
#include "vexil-error/panic.h"

namespace vexil::io {

// Binds the user's null markers to a schema and tests fields against them. `compile` turns column
// names into positions, so matching needs only an index. The constructor passes the bound value to
// `marker_length_mask`, whose bits let the inline `matches` reject a field by its length.
// `matches_slow` then compares the bytes of the fields that get through.
Result<CompiledNullValues> CompiledNullValues::compile(
    const CsvNullValues& values, std::span<const std::string_view> column_names) {
  if (const auto* s = std::get_if<CsvNullValues::AllColumnsSingle>(&values.value)) {
    return CompiledNullValues(AllColumnsSingle{s->marker});
  }
  if (const auto* a = std::get_if<CsvNullValues::AllColumns>(&values.value)) {
    return CompiledNullValues(AllColumns{a->markers});
  }
  const auto& named = std::get<CsvNullValues::Named>(values.value);
  // A column that no pair names keeps an empty marker, so its empty fields match.
  std::vector<std::string> markers(column_names.size());
  for (const auto& [name, marker] : named.pairs) {
    size_t pos = column_names.size();
    for (size_t i = 0; i < column_names.size(); ++i) {
      if (column_names[i] == name) {
        pos = i;
        break;
      }
    }
    if (pos == column_names.size()) {
      return EngineError::column_not_found("unable to find column {}; valid columns: {}",
                                           debug_str(name), debug_str_list(column_names));
    }
    markers[pos] = marker;
  }
  return CompiledNullValues(Columns{std::move(markers)});
}

uint64_t CompiledNullValues::marker_length_mask(
    const std::variant<AllColumnsSingle, AllColumns, Columns>& v) {
  uint64_t mask = 0;
  // Markers of 0 and 2 bytes set bits 0 and 2, giving mask 5. Lengths from 63 up share bit 63,
  // which keeps the shift below 64; `matches` must clamp the same way.
  auto add = [&](const std::string& m) { mask |= uint64_t{1} << (m.size() < 63 ? m.size() : 63); };
  if (const auto* s = std::get_if<AllColumnsSingle>(&v)) {
    add(s->marker);
  } else if (const auto* a = std::get_if<AllColumns>(&v)) {
    for (const auto& m : a->markers) add(m);
  } else {
    for (const auto& m : std::get<Columns>(v).markers) add(m);
  }
  return mask;
}

bool CompiledNullValues::matches_slow(std::string_view field, size_t column) const {
  // The case numbers follow the order of the variant's alternatives, so reordering those breaks
  // this switch.
  switch (value_.index()) {
    case 0:
      return field == std::get<0>(value_).marker;
    case 1:
      for (const auto& m : std::get<1>(value_).markers) {
        if (field == m) return true;
      }
      return false;
    default: {
      const auto& markers = std::get<2>(value_).markers;
      VEXIL_ASSERT(column < markers.size());
      return field == markers[column];
    }
  }
}

}  // namespace vexil::io
