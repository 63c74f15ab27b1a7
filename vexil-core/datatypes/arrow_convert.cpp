/// DataType <-> ArrowDataType conversion and the Arrow field metadata that carries the engine's logical types.
#include "vexil-core/datatypes/arrow_convert.h"

#include "vexil-error/macros.h"
#include "vexil-error/utf8.h"

namespace vexil {

namespace {

using arrow::ArrowDataType;
using arrow::ArrowTypeTag;

// Null metadata counts as a missing key, so callers pass `field.metadata.get()` without testing
// it. The result points into the map, so it is valid only while the metadata lives and the entry
// stays in place.
const NameStr* metadata_find(const arrow::FieldMetadata* metadata, std::string_view key) {
  if (!metadata) return nullptr;
  auto it = metadata->find(key);
  return it == metadata->end() ? nullptr : &it->second;
}

EngineError not_supported(const ArrowDataType& type) {
  return EngineError::invalid_operation(
      "Arrow datatype {} not supported by Vexil. You probably need to activate that data-type feature.",
      type.debug());
}

// Gives the failures of parse_enum_categories one shared prefix, so that the metadata key at fault
// is named in each.
EngineError bad_enum_values(std::string_view why) {
  return EngineError::compute("invalid \"_VX_ENUM_VALUES\" metadata: {}", why);
}

// A category byte length: an optional "+", then ASCII digits only, fitting 64 bits.
std::optional<uint64_t> parse_length(std::string_view s) {
  // Only one sign is dropped, and the empty test comes after it: "+5" gives 5, while "", "+" and
  // "++5" are rejected.
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    const uint64_t d = static_cast<uint64_t>(c - '0');
    // Tests before multiplying, because an unsigned overflow would wrap silently. With v =
    // 1844674407370955161, d = 5 still passes and gives exactly UINT64_MAX, while d = 6 lowers the
    // limit to 1844674407370955160 and is rejected.
    if (v > (UINT64_MAX - d) / 10) return std::nullopt;
    v = v * 10 + d;
  }
  return v;
}

bool is_text_type(const ArrowDataType& t) {
  return t.is(ArrowTypeTag::Utf8) || t.is(ArrowTypeTag::LargeUtf8) || t.is(ArrowTypeTag::Utf8View);
}

// Tries the sources in order of precedence: Enum categories, then a Categorical order, then the
// dictionary's value type. The metadata comes first because the Arrow type written for Enum and
// Categorical is the same, so the type alone cannot tell them apart.
Result<DataType> dictionary_dtype(const ArrowDataType& type, bool binary_as_view,
                                  const arrow::FieldMetadata* metadata) {
  // 1. Enum categories travel in the metadata.
  if (const NameStr* values = metadata_find(metadata, kEnumValuesKey)) {
    // Malformed categories end the conversion with an error; there is no fallback to Categorical.
    VEXIL_ASSIGN_OR_RETURN(auto categories, parse_enum_categories(values->view()));
    VEXIL_ASSIGN_OR_RETURN(CategoryMapRef map, category_map_local_from_categories(categories));
    // The Enum metadata carries categories but no order, so an Enum read back has Physical order
    // whatever it had when written. Type equality does not look at the order.
    return DataType::enum_(std::move(map), CategoryOrder::Physical);
  }
  // 2. A Categorical's order.
  if (auto order = metadata_categorical_order(metadata)) return DataType::categorical(nullptr, *order);
  // 3. The value type, through any nested dictionaries.
  const ArrowDataType* values = &type.dictionary_values();
  while (values->is(ArrowTypeTag::Dictionary)) values = &values->dictionary_values();
  // Only the type is known here, not the category values, so the Categorical gets no map.
  if (is_text_type(*values)) return DataType::categorical(nullptr, CategoryOrder::Physical);
  // Other dictionaries take the type of their values: a dictionary of Int64 becomes Int64. Null
  // metadata is passed because the field's entries describe the dictionary, not its values.
  return dtype_from_arrow_type(*values, binary_as_view, nullptr);
}

}  // namespace

// Second is never produced, since the engine has no such unit. An Arrow type in seconds that
// passes through the engine therefore comes out in milliseconds.
arrow::TimeUnit time_unit_to_arrow(TimeUnit unit) {
  switch (unit) {
    case TimeUnit::Nanoseconds: return arrow::TimeUnit::Nanosecond;
    case TimeUnit::Microseconds: return arrow::TimeUnit::Microsecond;
    case TimeUnit::Milliseconds: return arrow::TimeUnit::Millisecond;
  }
  VEXIL_UNREACHABLE();
}

TimeUnit time_unit_from_arrow(arrow::TimeUnit unit) {
  switch (unit) {
    case arrow::TimeUnit::Second:
    case arrow::TimeUnit::Millisecond: return TimeUnit::Milliseconds;
    case arrow::TimeUnit::Microsecond: return TimeUnit::Microseconds;
    case arrow::TimeUnit::Nanosecond: return TimeUnit::Nanoseconds;
  }
  VEXIL_UNREACHABLE();
}

// Carries only the storage type. What Arrow types cannot express (Categorical or Enum, the order,
// the offset form of binary) is added by field_to_arrow_field, so callers that need the type back
// must convert the whole field.
ArrowDataType data_type_to_arrow(const DataType& dtype, bool use_views) {
  switch (dtype.tag()) {
    case DTag::Boolean: return ArrowDataType::boolean();
    case DTag::UInt8: return ArrowDataType::uint8();
    case DTag::UInt16: return ArrowDataType::uint16();
    case DTag::UInt32: return ArrowDataType::uint32();
    case DTag::UInt64: return ArrowDataType::uint64();
    case DTag::Int8: return ArrowDataType::int8();
    case DTag::Int16: return ArrowDataType::int16();
    case DTag::Int32: return ArrowDataType::int32();
    case DTag::Int64: return ArrowDataType::int64();
    case DTag::Int128: return ArrowDataType::int128();
    case DTag::Float32: return ArrowDataType::float32();
    case DTag::Float64: return ArrowDataType::float64();
    case DTag::String: return use_views ? ArrowDataType::utf8_view() : ArrowDataType::large_utf8();
    case DTag::Binary: return use_views ? ArrowDataType::binary_view() : ArrowDataType::large_binary();
    case DTag::BinaryOffset: return ArrowDataType::large_binary();
    case DTag::Date: return ArrowDataType::date32();
    case DTag::Datetime: return ArrowDataType::timestamp(time_unit_to_arrow(dtype.time_unit()), dtype.time_zone());
    case DTag::Duration: return ArrowDataType::duration(time_unit_to_arrow(dtype.time_unit()));
    case DTag::Time: return ArrowDataType::time64(arrow::TimeUnit::Nanosecond);
    // The child goes through field_to_arrow_field, which calls back here, so each nesting level
    // keeps its own metadata. For List(Categorical), the order entry sits on the "item" field and
    // not on the list's field.
    case DTag::List: return ArrowDataType::large_list(field_to_arrow_field(dtype.inner(), "item", use_views));
    case DTag::Null: return ArrowDataType::null();
    case DTag::Categorical:
    case DTag::Enum:
      // UInt32 keys match the physical type that physical_dtype gives for both kinds.
      return ArrowDataType::dictionary(arrow::IntegerType::UInt32,
                                       use_views ? ArrowDataType::utf8_view() : ArrowDataType::large_utf8(), false);
    case DTag::Unknown: {
      const UnknownKind& k = dtype.unknown_kind();
      switch (k.tag) {
        case UnknownTag::Float: return ArrowDataType::float64();
        // An untyped string literal maps to a view even when `use_views` is false.
        case UnknownTag::Str: return ArrowDataType::utf8_view();
        case UnknownTag::Any: return ArrowDataType::unknown();
        // The dereference holds because unknown_kind_to_dtype returns a type for every Int
        // literal, Null for those beyond 64 bits. That type is never Unknown, so this recurses
        // just once.
        case UnknownTag::Int: return data_type_to_arrow(*unknown_kind_to_dtype(k), use_views);
      }
    }
  }
  VEXIL_UNREACHABLE();
}

// Metadata stays a null pointer unless the Arrow type alone would lose the engine type. At most
// one entry is written, and dtype_from_arrow_type reads it back.
arrow::Field field_to_arrow_field(const DataType& dtype, NameStr name, bool use_views) {
  arrow::FieldMetadataRef metadata;
  auto one_entry = [](std::string_view key, std::string value) {
    auto m = std::make_shared<arrow::FieldMetadata>();
    m->emplace(NameStr(key), NameStr(std::move(value)));
    return m;
  };
  if (dtype.is(DTag::BinaryOffset)) {
    metadata = one_entry(kMaintainTypeKey, std::string(kMaintainTypeValue));
  } else if (dtype.is(DTag::Categorical)) {
    metadata = one_entry(kCategoricalKey,
                         dtype.category_order() == CategoryOrder::Lexical ? "lexical" : "physical");
  } else if (dtype.is(DTag::Enum) && dtype.category_map()) {
    // An Enum without a map has no categories to list, so it gets no entry.
    metadata = one_entry(kEnumValuesKey, encode_enum_categories(category_map_categories(*dtype.category_map())));
  }
  return arrow::Field(std::move(name), data_type_to_arrow(dtype, use_views), true, std::move(metadata));
}

// Metadata matters only for LargeBinary and Dictionary; the other types ignore it. It applies to
// this level alone, since list children bring their own.
Result<DataType> dtype_from_arrow_type(const ArrowDataType& type, bool binary_as_view,
                                       const arrow::FieldMetadata* metadata) {
  switch (type.tag()) {
    case ArrowTypeTag::Null: return DataType::null();
    case ArrowTypeTag::Boolean: return DataType::boolean();
    case ArrowTypeTag::Int8: return DataType::int8();
    case ArrowTypeTag::Int16: return DataType::int16();
    case ArrowTypeTag::Int32: return DataType::int32();
    case ArrowTypeTag::Int64: return DataType::int64();
    case ArrowTypeTag::UInt8: return DataType::uint8();
    case ArrowTypeTag::UInt16: return DataType::uint16();
    case ArrowTypeTag::UInt32: return DataType::uint32();
    case ArrowTypeTag::UInt64: return DataType::uint64();
    case ArrowTypeTag::Float32: return DataType::float32();
    case ArrowTypeTag::Float64: return DataType::float64();
    // A Timestamp in seconds becomes a millisecond Datetime, so whoever loads the values has to
    // scale them to match.
    case ArrowTypeTag::Timestamp: return DataType::datetime(time_unit_from_arrow(type.time_unit()), type.timezone());
    case ArrowTypeTag::Date32: return DataType::date();
    // Arrow's Date64 counts milliseconds since the epoch, so it maps to a Datetime without a zone
    // and not to the day-based Date.
    case ArrowTypeTag::Date64: return DataType::datetime(TimeUnit::Milliseconds);
    case ArrowTypeTag::Time32:
    case ArrowTypeTag::Time64: return DataType::time();
    case ArrowTypeTag::Duration: return DataType::duration(time_unit_from_arrow(type.time_unit()));
    case ArrowTypeTag::LargeBinary:
      // The marker written for BinaryOffset fields brings the offset type back from a file.
      if (metadata_is_maintain_type(metadata)) return DataType::binary_offset();
      [[fallthrough]];
    // Reached by Binary and by LargeBinary without the marker; here the caller's flag picks
    // between the two engine types.
    case ArrowTypeTag::Binary: return binary_as_view ? DataType::binary() : DataType::binary_offset();
    case ArrowTypeTag::FixedSizeBinary:
    case ArrowTypeTag::BinaryView: return DataType::binary();
    case ArrowTypeTag::Utf8:
    case ArrowTypeTag::LargeUtf8:
    case ArrowTypeTag::Utf8View: return DataType::string();
    case ArrowTypeTag::List:
    case ArrowTypeTag::LargeList: {
      const arrow::Field& child = type.child();
      // The child's own metadata is passed down, which restores a Categorical, Enum or
      // BinaryOffset nested in a list.
      VEXIL_ASSIGN_OR_RETURN(DataType inner, dtype_from_arrow_type(child.dtype, true, child.metadata.get()));
      return DataType::list(std::move(inner));
    }
    case ArrowTypeTag::Dictionary: return dictionary_dtype(type, binary_as_view, metadata);
    case ArrowTypeTag::Struct:
      return EngineError::invalid_operation("activate the 'dtype-struct' feature to handle struct data types");
    case ArrowTypeTag::Extension:
      if (type.extension_type().name == "VEXIL_EXTENSION_TYPE") {
        return EngineError::invalid_operation(
            "activate the 'object' feature to be able to load VEXIL_EXTENSION_TYPE");
      }
      return not_supported(type);
    default:
      return not_supported(type);
  }
}

Result<DataType> dtype_from_arrow_field(const arrow::Field& field) {
  return dtype_from_arrow_type(field.dtype, true, field.metadata.get());
}

// An absent result is what lets dictionary_dtype go on to the value type, so a missing key must
// not be turned into a default order here.
std::optional<CategoryOrder> metadata_categorical_order(const arrow::FieldMetadata* metadata) {
  const NameStr* v = metadata_find(metadata, kCategoricalKey);
  if (!v) return std::nullopt;
  return v->view() == "lexical" ? CategoryOrder::Lexical : CategoryOrder::Physical;
}

bool metadata_is_maintain_type(const arrow::FieldMetadata* metadata) {
  const NameStr* v = metadata_find(metadata, kMaintainTypeKey);
  return v && v->view() == kMaintainTypeValue;
}

bool metadata_has_enum_values(const arrow::FieldMetadata* metadata) {
  return metadata_find(metadata, kEnumValuesKey) != nullptr;
}

// Needs no escaping, because the reader skips by length and does not search inside a category:
// "a;1" is written as "3;a;1".
std::string encode_enum_categories(const std::vector<std::string>& categories) {
  std::string out;
  for (const std::string& c : categories) {
    // Counts bytes, not characters, which is the unit parse_enum_categories cuts by.
    out += std::to_string(c.size());
    out += ';';
    out += c;
  }
  return out;
}

// Reads a length up to ";", takes that many bytes, and starts again right after them. "1;a2;bc0;"
// gives "a", "bc" and an empty category; an empty text gives an empty list. Duplicates are not
// checked here.
Result<std::vector<std::string>> parse_enum_categories(std::string_view text) {
  std::vector<std::string> out;
  size_t pos = 0;
  while (true) {
    const size_t semi = text.find(';', pos);
    // Also the normal way out, when `pos` has reached the end. In "1;ax" the "x" has no ";" after
    // it, so the result is just "a".
    if (semi == std::string_view::npos) break;
    auto len = parse_length(text.substr(pos, semi - pos));
    if (!len) return bad_enum_values("a category length is not a decimal number");
    const size_t start = semi + 1;
    // `start` is at most text.size(), so the subtraction cannot wrap, whereas `start + *len` could
    // for a huge length and let it pass.
    if (*len > text.size() - start) return bad_enum_values("a category runs past the end of the value");
    std::string_view category = text.substr(start, static_cast<size_t>(*len));
    // Checked per category, since a wrong length can cut a multi-byte character in two even when
    // the whole text is valid.
    if (!is_valid_utf8(category)) return bad_enum_values("a category is not valid UTF-8");
    out.emplace_back(category);
    pos = start + static_cast<size_t>(*len);
  }
  return out;
}

Result<Schema> schema_from_arrow_schema(const ArrowSchema& schema) {
  Schema out(schema.len());
  for (const auto& [name, field] : schema) {
    // The first field that cannot be converted fails the whole schema.
    VEXIL_ASSIGN_OR_RETURN(DataType dtype, dtype_from_arrow_field(field));
    out.insert(name, std::move(dtype));
  }
  return out;
}

ArrowSchema schema_to_arrow_schema(const Schema& schema, bool use_views) {
  ArrowSchema out(schema.len());
  // The map key also becomes the name inside the Arrow field, so the two agree.
  for (const auto& [name, dtype] : schema) out.insert(name, field_to_arrow_field(dtype, name, use_views));
  return out;
}

}  // namespace vexil
