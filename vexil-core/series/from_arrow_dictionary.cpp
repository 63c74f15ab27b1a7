/// Dictionary arrays to Series: string dictionaries become Categorical or Enum columns, others the values
/// gathered by the keys.
#include <absl/container/flat_hash_map.h>

#include "vexil-arrow/array/concat.h"
#include "vexil-arrow/array/dictionary/dictionary.h"
#include "vexil-arrow/array/primitive/builder.h"
#include "vexil-compute/cast/cast.h"
#include "vexil-compute/propagate_dictionary/propagate_dictionary.h"
#include "vexil-core/chunked_array/logical/categorical/categorical.h"
#include "vexil-core/datatypes/arrow_convert.h"
#include "vexil-core/series/from_arrow_chunks.h"
#include "vexil-core/series/series_impl.h"
#include "vexil-error/macros.h"

namespace vexil {

namespace {

using arrow::ArrowDataType;
using arrow::ArrowTypeTag;
using arrow::IntegerType;
using Keys = arrow::PrimitiveArray<uint32_t>;

// Converts dictionary chunks in one pass: several chunks are joined into one array, which is split
// into UInt32 keys and values. Values that are not texts are converted to a Series of their own
// and gathered by the keys. Texts have their nulls moved into the keys and their repeats merged,
// in that order, and then become an Enum when the metadata declares one, else a Categorical. Keys
// and values are rewritten together throughout, so that each key keeps pointing at its own text.
bool is_string_values(const ArrowDataType& t) {
  switch (t.tag()) {
    case ArrowTypeTag::Utf8:
    case ArrowTypeTag::LargeUtf8:
    case ArrowTypeTag::Utf8View:
    case ArrowTypeTag::Null:
      return true;
    default:
      return false;
  }
}

// The keys of a dictionary chunk as UInt32 and its values, whatever the key type.
struct KeysAndValues {
  // Positions in values; a null key is a null row.
  Keys keys;
  arrow::ArrayRef values;
};

Result<KeysAndValues> split_dictionary(const arrow::Array& array) {
  const IntegerType key = array.dtype().strip_extension().dictionary_key();
  // The visitor turns the key type known at run time into K. The cast below is valid only because
  // that key type was read from this same array.
  return arrow::visit_dictionary_key(key, [&]<class K>(std::type_identity<K>) -> Result<KeysAndValues> {
    const auto& dict = static_cast<const arrow::DictionaryArray<K>&>(array);
    return KeysAndValues{arrow::primitive_keys_as_u32(dict.keys(), ArrowDataType::uint32()),
                         dict.values().boxed_clone()};
  });
}

// Null key slots may hold any number: they are set to 0, so every slot indexes the values.
Keys zero_null_slots(const Keys& keys) {
  // Returning here also ensures that the validity bitmap read below exists.
  if (keys.null_count() == 0) return keys;
  arrow::Vec<uint32_t> v = arrow::Vec<uint32_t>::from_span(keys.values_span());
  const arrow::Bitmap& valid = *keys.validity();
  for (size_t i = 0; i < v.size(); ++i) {
    if (!valid.get_bit_unchecked(i)) v.data()[i] = 0;
  }
  // The old validity is kept, so the changed slots stay null: keys 2, null over 99, 1 become 2,
  // null over 0, 1.
  return Keys::new_unchecked(ArrowDataType::uint32(), arrow::Buffer<uint32_t>(std::move(v)),
                             std::optional<arrow::Bitmap>(valid));
}

// One category per distinct text: a repeated value is merged into its first occurrence and its keys
// re-encoded, so that equality, grouping and counting never split one text.
void merge_repeated_values(Keys& keys, arrow::Utf8ViewArray& values) {
  // For values a, b, a, c the table is 0, 1, 0, 2 and the distinct values are a, b, c, so keys 3,
  // 2, 1 become 2, 0, 1.
  const size_t m = values.len();
  absl::flat_hash_map<std::string_view, uint32_t> first;
  first.reserve(m);
  std::vector<uint32_t> table(m);
  bool repeated = false;
  for (size_t i = 0; i < m; ++i) {
    // A new text gets the number of texts seen before it. Values are read without a look at their
    // validity, so value nulls must have been moved into the keys beforehand.
    auto [it, inserted] = first.try_emplace(values.value_unchecked(i), uint32_t(first.size()));
    table[i] = it->second;
    repeated |= !inserted;
  }
  if (!repeated) return;
  arrow::Utf8ViewBuilder distinct = arrow::Utf8ViewBuilder::with_capacity(first.size());
  for (size_t i = 0; i < m; ++i) {
    // A first occurrence has exactly the next free number, while a repeat has a smaller one and is
    // left out.
    if (table[i] == distinct.len()) distinct.push_value(values.value_unchecked(i));
  }
  keys = codes_array_through_table(keys, table);
  // Done last, because the map's keys and the loop above read the old values.
  values = std::move(distinct).finish();
}

// An Enum over the categories its field declares, every value placed at its category's position; without
// declared categories the values themselves are the categories.
Result<Series> enum_series(NameStr name, Keys keys, arrow::Utf8ViewArray values, const arrow::FieldMetadata* metadata) {
  // The metadata is used unchecked: the caller must have found the enum key in it first.
  const auto declared = metadata->find(kEnumValuesKey);
  VEXIL_ASSIGN_OR_RETURN(std::vector<std::string> categories, parse_enum_categories(declared->second.view()));
  CategoryMapRef map;
  // The keys already index these values, so they need no change. With neither categories nor
  // values, the other branch builds the map from the empty list.
  if (categories.empty() && values.len() > 0) {
    map = category_map_from_local_categories(values);
  } else {
    absl::flat_hash_map<std::string_view, uint32_t> position;
    position.reserve(categories.size());
    for (size_t i = 0; i < categories.size(); ++i) position.try_emplace(categories[i], uint32_t(i));
    std::vector<uint32_t> table(values.len());
    bool identity = values.len() <= categories.size();
    for (size_t i = 0; i < values.len(); ++i) {
      auto it = position.find(values.value_unchecked(i));
      if (it == position.end()) {
        // The test runs over the dictionary's values, not its rows, so an undeclared text fails
        // even when no key uses it.
        return EngineError::invalid_operation("cannot append '{}' to enum without that variant",
                                              values.value_unchecked(i));
      }
      table[i] = it->second;
      // With categories low, mid, high and values high, low the table is 2, 0, and keys 0, 1, 0
      // become 2, 0, 2. Values low, mid already sit at their positions, so their keys are kept.
      identity &= it->second == i;
    }
    if (!identity) keys = codes_array_through_table(keys, table);
    // Built from all declared categories, including those that no value uses, since the codes are
    // positions in that list.
    VEXIL_ASSIGN_OR_RETURN(map, category_map_local_from_categories(categories));
  }
  CategoricalColumn column = categorical_from_codes_and_map(UInt32Column::from_array(std::move(name), std::move(keys)),
                                                            std::move(map), true, CategoryOrder::Physical);
  return wrap_column_as_series(std::move(column));
}

}  // namespace

Result<Series> dictionary_chunks_to_series(NameStr name, ChunkVec chunks, const arrow::FieldMetadata* metadata) {
  VEXIL_ENSURE(!chunks.empty(), NoData, "expected at least one array-ref");
  // A copy, because the first chunk may be moved away below while value_type still refers into
  // this type.
  const ArrowDataType type = chunks[0]->dtype().strip_extension();
  const IntegerType key = type.dictionary_key();
  if (key == IntegerType::UInt64 || key == IntegerType::Int128) {
    return EngineError::compute("dictionaries with unsigned 64-bit keys are not supported");
  }
  const ArrowDataType& value_type = type.dictionary_values();
  arrow::ArrayRef one;
  if (chunks.size() == 1) {
    one = std::move(chunks[0]);
  } else {
    // Keys are widened first, so that the joined keys index every chunk's values.
    const ArrowDataType wide = ArrowDataType::dictionary(IntegerType::UInt32, value_type, false);
    ChunkVec widened;
    widened.reserve(chunks.size());
    for (const arrow::ArrayRef& c : chunks) {
      // Two chunks with UInt8 keys and 200 values each can need a joined key of 399, which UInt8
      // cannot hold.
      VEXIL_ASSIGN_OR_RETURN(arrow::ArrayRef w, compute::cast_array(*c, wide, true, false));
      widened.push_back(std::move(w));
    }
    std::vector<const arrow::Array*> parts;
    parts.reserve(widened.size());
    for (const arrow::ArrayRef& w : widened) parts.push_back(w.get());
    VEXIL_ASSIGN_OR_RETURN(one, arrow::concat_arrays(parts));
  }
  VEXIL_ASSIGN_OR_RETURN(KeysAndValues parts, split_dictionary(*one));
  one.reset();

  if (!is_string_values(value_type)) {
    ChunkVec value_chunks;
    value_chunks.push_back(std::move(parts.values));
    // The values take the normal path for chunks, so temporal values are scaled and unsupported
    // types are refused there. The field's metadata is not passed down to them.
    VEXIL_ASSIGN_OR_RETURN(Series values, series_try_from_arrow_chunks(NameStr(), std::move(value_chunks)));
    IdxColumn indices = IdxColumn::from_array(NameStr(), zero_null_slots(parts.keys));
    // Values 10, 20 with keys 1, 0, null give 20, 10, null. The gather does not check its indices,
    // which is why null slots were set to 0 first.
    Series gathered = values.impl().gather_by_column_unchecked(indices);
    return std::move(gathered).with_name(std::move(name));
  }

  // One text layout serves all string value types; a Null dictionary becomes texts that are all
  // null.
  VEXIL_ASSIGN_OR_RETURN(arrow::ArrayRef text, compute::cast_array(*parts.values, ArrowDataType::utf8_view(), true, false));
  // A row is null if its key or the value it points at is null: values x, null with keys 0, 1 give
  // x, null. This must precede the merge, which treats every value as a real text.
  auto [keys, values] = compute::push_value_nulls_into_keys(parts.keys, static_cast<const arrow::Utf8ViewArray&>(*text));
  merge_repeated_values(keys, values);
  // An enum declaration takes precedence; the categorical order is read only without one and falls
  // back to Physical.
  if (metadata_has_enum_values(metadata)) return enum_series(std::move(name), std::move(keys), std::move(values), metadata);
  const CategoryOrder order = metadata_categorical_order(metadata).value_or(CategoryOrder::Physical);
  return wrap_column_as_series(categorical_column_from_codes_and_categories(std::move(name), keys, values, order));
}

}  // namespace vexil
