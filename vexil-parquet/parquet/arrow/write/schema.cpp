/// The Parquet schema of Arrow fields.
#include "vexil-parquet/parquet/arrow/write/schema.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "vexil-arrow/io/ipc/write/schema.h"
#include "vexil-error/macros.h"
#include "vexil-parquet/parquet/arrow/schema.h"
#include "vexil-utils/base64.h"

namespace vexil::parquet {

namespace {

using arrow::ArrowDataType;
using arrow::ArrowTypeTag;
using LK = LeafLogicalType::Kind;
using CK = LeafConvertedType::Kind;
using PK = ParquetPhysicalType::Kind;

// Gives only Optional or Required; Repeated is set by hand on the inner group of lists and maps,
// never taken from a field.
NodeRepetition repetition_of(const arrow::Field& f) {
  return f.is_nullable ? NodeRepetition::Optional : NodeRepetition::Required;
}

// Every leaf of the schema is built here. The field id is left absent, and a combination of
// physical type and annotations that `try_new` rejects comes back as an engine error, not a
// Parquet one.
Result<SchemaNode> leaf(const arrow::Field& f, ParquetPhysicalType physical, std::optional<LeafConvertedType> converted,
                        std::optional<LeafLogicalType> logical) {
  auto r = PrimitiveType::try_new(f.name, repetition_of(f), converted, logical, physical, std::nullopt);
  if (!r) return parquet_error_to_engine_error(std::move(r).error());
  return SchemaNode{std::move(*r)};
}

// Shorthand for physical types without a length; the 0 fills the length slot, so fixed-length byte
// arrays must go through the overload above.
Result<SchemaNode> leaf(const arrow::Field& f, PK physical, std::optional<LeafConvertedType> converted = {},
                        std::optional<LeafLogicalType> logical = {}) {
  return leaf(f, ParquetPhysicalType{physical, 0}, converted, logical);
}

// Second also falls into the default and would be labelled nanoseconds, so callers must deal with
// Second before calling.
ParquetTimeUnit time_unit(arrow::TimeUnit u) {
  switch (u) {
    case arrow::TimeUnit::Millisecond: return ParquetTimeUnit::Milliseconds;
    case arrow::TimeUnit::Microsecond: return ParquetTimeUnit::Microseconds;
    default: return ParquetTimeUnit::Nanoseconds;
  }
}

EngineError unsupported(const ArrowDataType& t) {
  return EngineError::compute("not yet implemented: Writing the data type {} is not yet implemented", t.debug());
}

// Writes the width and sign twice, as the older converted type and as the logical type, because
// the physical type alone can't tell an Int8 or a UInt32 from a plain Int32.
Result<SchemaNode> integer(const arrow::Field& f, PK physical, ParquetIntegerType i, CK converted) {
  return leaf(f, physical, LeafConvertedType::of(converted), LeafLogicalType::integer_of(i));
}

// Picks the smallest integer that holds every value of `p` digits: 999999999 (9 digits) fits 32
// bits and 18 nines fit 64 bits. From 19 digits on, the values become fixed-length bytes, 9 of
// them at precision 19. The column's values must be written in the same physical type.
Result<SchemaNode> decimal(const arrow::Field& f, size_t p, size_t s) {
  const ParquetPhysicalType physical = p <= 9     ? ParquetPhysicalType{PK::Int32, 0}
                                       : p <= 18 ? ParquetPhysicalType{PK::Int64, 0}
                                                 : ParquetPhysicalType::fixed_len_byte_array(decimal_byte_width(p));
  return leaf(f, physical, LeafConvertedType::decimal(p, s), LeafLogicalType::decimal(p, s));
}

// A list-like group: <name> (List/List) { repeated "list" { element } }.
Result<SchemaNode> list_group(const arrow::Field& f, const arrow::Field& element) {
  // The child is renamed to "element" whatever Arrow called it, but keeps its type and
  // nullability, so a list of lists recurses through the same path.
  arrow::Field inner(NameStr("element"), element.dtype, element.is_nullable, element.metadata);
  VEXIL_ASSIGN_OR_RETURN(SchemaNode child, arrow_field_to_schema_node(inner));
  // The repeated middle group carries no annotation; only the outer group is marked List.
  GroupType list{FieldInfo{NameStr("list"), NodeRepetition::Repeated, std::nullopt}, std::nullopt, std::nullopt, {}};
  list.fields.push_back(std::move(child));
  // The list's own nullability sits on the outer group and the element's on the leaf side, which
  // lets a null list, an empty list and a null element have different definition levels.
  GroupType outer{FieldInfo{f.name, repetition_of(f), std::nullopt}, NestLogicalType::List, NestConvertedType::List, {}};
  outer.fields.push_back(SchemaNode{std::move(list)});
  return SchemaNode{std::move(outer)};
}

}  // namespace

uint64_t decimal_byte_width(size_t precision) {
  const double p = double(int32_t(precision));
  // The added 1 is the sign bit and 0.125 turns bits into bytes. For 19 digits: log2 is about
  // 63.12, plus 1 is 64.12, divided by 8 is 8.01, rounded up to 9. For 38 digits: 127.23 / 8 =
  // 15.9, so 16.
  const double w = std::ceil((std::log2(std::pow(10.0, p) + 1.0) + 1.0) * 0.125);
  // From precision 309 on the power overflows to infinity, and converting a double of 2^64 or more
  // to uint64_t is undefined, so such widths saturate. The negated comparison would catch a NaN
  // too.
  if (!(w < 18446744073709551616.0)) return UINT64_MAX;
  return w > 0 ? uint64_t(w) : 0;
}

Result<SchemaNode> arrow_field_to_schema_node(const arrow::Field& field) {
  // Only the type is unwrapped; name and nullability still come from the field itself.
  const ArrowDataType& t = field.dtype.strip_extension();
  const arrow::Field& f = field;
  switch (t.tag()) {
    // A Null column still needs a physical type, so it borrows Int32 and is marked Unknown.
    case ArrowTypeTag::Null: return leaf(f, PK::Int32, std::nullopt, LeafLogicalType::of(LK::Unknown));
    case ArrowTypeTag::Boolean: return leaf(f, PK::Boolean);
    case ArrowTypeTag::Int8: return integer(f, PK::Int32, ParquetIntegerType::Int8, CK::Int8);
    case ArrowTypeTag::Int16: return integer(f, PK::Int32, ParquetIntegerType::Int16, CK::Int16);
    case ArrowTypeTag::Int32: return leaf(f, PK::Int32);
    case ArrowTypeTag::Int64: return leaf(f, PK::Int64);
    case ArrowTypeTag::UInt8: return integer(f, PK::Int32, ParquetIntegerType::UInt8, CK::Uint8);
    case ArrowTypeTag::UInt16: return integer(f, PK::Int32, ParquetIntegerType::UInt16, CK::Uint16);
    case ArrowTypeTag::UInt32: return integer(f, PK::Int32, ParquetIntegerType::UInt32, CK::Uint32);
    case ArrowTypeTag::UInt64: return integer(f, PK::Int64, ParquetIntegerType::UInt64, CK::Uint64);
    case ArrowTypeTag::Float32: return leaf(f, PK::Float);
    case ArrowTypeTag::Float64: return leaf(f, PK::Double);
    case ArrowTypeTag::Timestamp: {
      // Parquet's timestamp annotation has no seconds unit, so the column is a bare Int64 and only
      // the stored Arrow schema tells that it is a timestamp. Returning here also keeps Second
      // away from `time_unit`.
      if (t.time_unit() == arrow::TimeUnit::Second) return leaf(f, PK::Int64);
      // An empty zone counts as no zone: "" gives false, "UTC" gives true. The zone's name isn't
      // part of the annotation.
      const bool adjusted = t.timezone().has_value() && !t.timezone()->view().empty();
      return leaf(f, PK::Int64, std::nullopt, LeafLogicalType::timestamp(time_unit(t.time_unit()), adjusted));
    }
    case ArrowTypeTag::Date32: return leaf(f, PK::Int32, LeafConvertedType::of(CK::Date), LeafLogicalType::of(LK::Date));
    // Parquet's Date counts days in an Int32, while Date64 counts milliseconds, so no annotation
    // is given.
    case ArrowTypeTag::Date64: return leaf(f, PK::Int64);
    case ArrowTypeTag::Time32:
      switch (t.time_unit()) {
        case arrow::TimeUnit::Second: return leaf(f, PK::Int32);
        case arrow::TimeUnit::Millisecond:
          return leaf(f, PK::Int32, LeafConvertedType::of(CK::TimeMillis),
                      LeafLogicalType::time(ParquetTimeUnit::Milliseconds, false));
        default: return unsupported(t);
      }
    case ArrowTypeTag::Time64:
      if (t.time_unit() == arrow::TimeUnit::Microsecond) {
        return leaf(f, PK::Int64, LeafConvertedType::of(CK::TimeMicros),
                    LeafLogicalType::time(ParquetTimeUnit::Microseconds, false));
      }
      // Units other than Microsecond end here. The older converted types have none for
      // nanoseconds, so only the logical type is set.
      return leaf(f, PK::Int64, std::nullopt, LeafLogicalType::time(ParquetTimeUnit::Nanoseconds, false));
    case ArrowTypeTag::Duration: return leaf(f, PK::Int64);
    case ArrowTypeTag::Interval:
      // The interval annotation requires exactly 12 bytes: months, days and milliseconds of 4
      // bytes each. It exists only as a converted type.
      return leaf(f, ParquetPhysicalType::fixed_len_byte_array(12), LeafConvertedType::of(CK::Interval), std::nullopt);
    case ArrowTypeTag::Binary: case ArrowTypeTag::LargeBinary: case ArrowTypeTag::BinaryView:
      return leaf(f, PK::ByteArray);
    case ArrowTypeTag::FixedSizeBinary:
      return leaf(f, ParquetPhysicalType::fixed_len_byte_array(t.fixed_size()), std::nullopt, std::nullopt);
    case ArrowTypeTag::Utf8: case ArrowTypeTag::LargeUtf8: case ArrowTypeTag::Utf8View:
      return leaf(f, PK::ByteArray, LeafConvertedType::of(CK::Utf8), LeafLogicalType::of(LK::String));
    case ArrowTypeTag::Decimal: return decimal(f, t.precision(), t.scale());
    case ArrowTypeTag::Decimal256:
      // Up to 38 digits the layout is the same as for Decimal, so precision 9 becomes an Int32
      // here too. Wider values become 32 raw bytes without a decimal annotation, and their
      // precision and scale are then absent from the Parquet schema.
      if (t.precision() <= 38) return decimal(f, t.precision(), t.scale());
      return leaf(f, ParquetPhysicalType::fixed_len_byte_array(32), std::nullopt, std::nullopt);
    case ArrowTypeTag::List: case ArrowTypeTag::LargeList: case ArrowTypeTag::FixedSizeList:
      // Offset width and fixed size are not expressed in the Parquet schema; all three layouts
      // give the same groups.
      return list_group(f, t.child());
    case ArrowTypeTag::Struct: {
      // Only leaves have column chunks, so a group without children would leave nowhere to record
      // its rows or nulls.
      if (t.fields().empty()) {
        return EngineError::invalid_operation(
            "Unable to write struct type with no child field to Parquet. Consider adding a dummy child field.");
      }
      GroupType g{FieldInfo{f.name, repetition_of(f), std::nullopt}, std::nullopt, std::nullopt, {}};
      for (const arrow::Field& child : t.fields()) {
        // The first child that can't be mapped ends the whole conversion with its error.
        VEXIL_ASSIGN_OR_RETURN(SchemaNode node, arrow_field_to_schema_node(child));
        g.fields.push_back(std::move(node));
      }
      return SchemaNode{std::move(g)};
    }
    case ArrowTypeTag::Map: {
      // The repeated group is the entries themselves (key, value), as readers of maps expect; an
      // entries group of its own inside it would make a map no other reader opens.
      const arrow::ArrowDataType& entries = t.child().dtype.strip_extension();
      // The entries are checked by shape, not by field names: the first field serves as the key
      // and the second as the value.
      if (!entries.is(ArrowTypeTag::Struct) || entries.fields().size() != 2) return unsupported(t);
      GroupType map{FieldInfo{NameStr("key_value"), NodeRepetition::Repeated, std::nullopt}, std::nullopt, std::nullopt,
                    {}};
      for (const arrow::Field& kv : entries.fields()) {
        VEXIL_ASSIGN_OR_RETURN(SchemaNode node, arrow_field_to_schema_node(kv));
        map.fields.push_back(std::move(node));
      }
      GroupType outer{FieldInfo{f.name, repetition_of(f), std::nullopt}, NestLogicalType::Map, NestConvertedType::Map,
                      {}};
      outer.fields.push_back(SchemaNode{std::move(map)});
      return SchemaNode{std::move(outer)};
    }
    case ArrowTypeTag::Dictionary:
      // The key type leaves no trace in the schema: a dictionary of strings gets the same node as
      // a plain string column, with the outer field's name and nullability.
      return arrow_field_to_schema_node(arrow::Field(f.name, t.dictionary_values(), f.is_nullable));
    default:
      return unsupported(t);
  }
}

Result<SchemaDescriptor> schema_descriptor_from_arrow(const IndexedSchema<arrow::Field>& schema) {
  std::vector<SchemaNode> fields;
  fields.reserve(schema.len());
  for (const auto& [name, field] : schema) {
    // The node is named after the field itself, not after the key it has in `schema`.
    VEXIL_ASSIGN_OR_RETURN(SchemaNode node, arrow_field_to_schema_node(field));
    fields.push_back(std::move(node));
  }
  return SchemaDescriptor(NameStr("root"), std::move(fields));
}

arrow::ArrowDataType views_as_large_types(const arrow::ArrowDataType& dtype) {
  switch (dtype.tag()) {
    case ArrowTypeTag::BinaryView: return ArrowDataType::large_binary();
    case ArrowTypeTag::Utf8View: return ArrowDataType::large_utf8();
    // The child goes through `field_views_as_large_types`, which calls back into this function, so
    // views at deeper levels are replaced too.
    case ArrowTypeTag::LargeList: return ArrowDataType::large_list(field_views_as_large_types(dtype.child()));
    case ArrowTypeTag::Struct: {
      std::vector<arrow::Field> fields;
      for (const arrow::Field& c : dtype.fields()) fields.push_back(field_views_as_large_types(c));
      return ArrowDataType::struct_(std::move(fields));
    }
    case ArrowTypeTag::Dictionary:
      return ArrowDataType::dictionary(dtype.dictionary_key(), views_as_large_types(dtype.dictionary_values()),
                                       dtype.dictionary_sorted());
    case ArrowTypeTag::Extension: {
      arrow::ExtensionType ext = dtype.extension_type();
      // Changes a local copy: only the storage type is replaced, and the rest of the extension
      // stays as it was.
      ext.inner = views_as_large_types(ext.inner);
      return ArrowDataType::extension(std::move(ext));
    }
    default:
      return dtype;
  }
}

arrow::Field field_views_as_large_types(const arrow::Field& field) {
  return arrow::Field(field.name, views_as_large_types(field.dtype), field.is_nullable, field.metadata);
}

format::KeyValue arrow_schema_metadata_entry(const IndexedSchema<arrow::Field>& schema) {
  // Only a view at the top level triggers the rewrite, but it then applies to every field. A
  // schema whose sole view lies inside a struct is stored unchanged; add a top-level Utf8View
  // column and the nested view is replaced as well.
  bool top_level_view = false;
  for (const auto& [name, field] : schema) {
    if (field.dtype.is(arrow::ArrowTypeTag::BinaryView) || field.dtype.is(arrow::ArrowTypeTag::Utf8View)) {
      top_level_view = true;
    }
  }
  IndexedSchema<arrow::Field> stored;
  if (top_level_view) {
    for (const auto& [name, field] : schema) stored.insert(name, field_views_as_large_types(field));
  }
  // Binds to one of the two schemas without copying, which is why `stored` is declared outside the
  // `if`.
  const IndexedSchema<arrow::Field>& written = top_level_view ? stored : schema;
  const std::vector<uint8_t> message =
      arrow::ipc::encode_ipc_schema_message(written, arrow::ipc::ipc_fields_for_schema(written), std::nullopt);
  // Frame layout: 4 marker bytes, 4 length bytes, then the message. The length excludes the 8
  // bytes in front, so a 200-byte message stores 200 in a 208-byte frame, which becomes 280 Base64
  // characters.
  std::vector<uint8_t> framed(8 + message.size());
  const uint32_t length = uint32_t(message.size());
  std::memset(framed.data(), 0xFF, 4);
  std::memcpy(framed.data() + 4, &length, 4);
  std::memcpy(framed.data() + 8, message.data(), message.size());
  format::KeyValue entry;
  entry.key = std::string(kArrowSchemaKey);
  // Footer values are strings, so the binary frame has to be stored as text.
  entry.value = base64_encode(framed);
  return entry;
}

std::vector<format::KeyValue> attach_schema_entry(const IndexedSchema<arrow::Field>& schema,
                                                  std::optional<std::vector<format::KeyValue>> key_values) {
  // The caller's entries are moved, not copied, and keep their order; the schema entry comes last.
  std::vector<format::KeyValue> out = key_values ? std::move(*key_values) : std::vector<format::KeyValue>{};
  out.push_back(arrow_schema_metadata_entry(schema));
  return out;
}

}  // namespace vexil::parquet
