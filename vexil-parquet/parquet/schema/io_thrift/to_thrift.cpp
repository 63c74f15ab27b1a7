/// Schema elements of a schema descriptor.
#include "vexil-parquet/parquet/schema/io_thrift/to_thrift.h"

namespace vexil::parquet {

namespace {

namespace f = ::vexil::parquet::format;
using LK = LeafLogicalType::Kind;
using CK = LeafConvertedType::Kind;

// There is no default label, so compilers that warn about unhandled enumerators point here when a
// unit is added. The last unit leaves the switch to give every path a return value.
f::TimeUnit time_unit(ParquetTimeUnit u) {
  switch (u) {
    case ParquetTimeUnit::Milliseconds: return f::MilliSeconds{};
    case ParquetTimeUnit::Microseconds: return f::MicroSeconds{};
    case ParquetTimeUnit::Nanoseconds: break;
  }
  return f::NanoSeconds{};
}

// Pairs of bit width and signedness, which leaf_logical_type_from_thrift maps back: UInt16 becomes
// {16, false} and is read as UInt16 again.
f::IntType int_type(ParquetIntegerType t) {
  switch (t) {
    case ParquetIntegerType::Int8: return {8, true};
    case ParquetIntegerType::Int16: return {16, true};
    case ParquetIntegerType::Int32: return {32, true};
    case ParquetIntegerType::Int64: return {64, true};
    case ParquetIntegerType::UInt8: return {8, false};
    case ParquetIntegerType::UInt16: return {16, false};
    case ParquetIntegerType::UInt32: return {32, false};
    case ParquetIntegerType::UInt64: break;
  }
  return {64, false};
}

f::LogicalType leaf_logical(const LeafLogicalType& t) {
  switch (t.kind) {
    case LK::String: return f::StringType{};
    case LK::Enum: return f::EnumType{};
    // Scale comes before precision here, the reverse of LeafLogicalType::decimal. Both are int32,
    // so swapping them would still compile.
    case LK::Decimal: return f::DecimalType{int32_t(t.scale), int32_t(t.precision)};
    case LK::Date: return f::DateType{};
    case LK::Time: return f::TimeType{t.is_adjusted_to_utc, time_unit(t.unit)};
    case LK::Timestamp: return f::TimestampType{t.is_adjusted_to_utc, time_unit(t.unit)};
    case LK::Integer: return int_type(t.integer);
    case LK::Unknown: return f::NullType{};
    case LK::Json: return f::JsonType{};
    case LK::Bson: return f::BsonType{};
    case LK::Uuid: return f::UUIDType{};
    case LK::Float16: break;
  }
  return f::Float16Type{};
}

f::ConvertedType leaf_converted(CK k) {
  if (k == CK::Utf8) return f::ConvertedType::UTF8;
  if (k == CK::Enum) return f::ConvertedType::ENUM;
  if (k == CK::Decimal) return f::ConvertedType::DECIMAL;
  // Reverses the offset used when reading, and depends on the same enumerator order: Uint8 is 5
  // places after Date, so it is written as 6 + 5 = 11.
  return f::ConvertedType(int32_t(f::ConvertedType::DATE) + (int32_t(k) - int32_t(CK::Date)));
}

// A plain cast works because Kind is declared in thrift order.
f::Type physical(ParquetPhysicalType::Kind k) { return f::Type(int32_t(k)); }

// Appends the node and then its subtree, so a parent always precedes its children. The recursion
// is as deep as the schema is nested.
void flatten(const SchemaNode& node, bool is_root, std::vector<f::SchemaElement>& out) {
  f::SchemaElement e;
  const FieldInfo& info = node.field_info();
  e.name = std::string(info.name.view());
  e.field_id = info.id;
  // The root has no repetition in the footer, and the reader does not ask for one.
  if (!is_root) e.repetition_type = f::FieldRepetitionType(int32_t(info.repetition));
  if (const auto* g = std::get_if<GroupType>(&node.node)) {
    e.num_children = int32_t(g->fields.size());
    // The enum starts at 0 while the thrift values start at 1: Map becomes 1, MapKeyValue 2 and
    // List 3.
    if (g->converted_type) e.converted_type = f::ConvertedType(int32_t(*g->converted_type) + 1);
    if (g->logical_type) {
      // Both arms are converted explicitly because MapType and ListType are different types and
      // the conditional operator needs a common one.
      e.logical_type = *g->logical_type == NestLogicalType::Map ? f::LogicalType(f::MapType{})
                                                                 : f::LogicalType(f::ListType{});
    }
    // Must happen before the loop: the reader takes the num_children subtrees that follow a group
    // as its children.
    out.push_back(std::move(e));
    for (const SchemaNode& child : g->fields) flatten(child, false, out);
    return;
  }
  const PrimitiveType& p = std::get<PrimitiveType>(node.node);
  e.type = physical(p.physical_type.kind);
  if (p.physical_type.kind == ParquetPhysicalType::Kind::FixedLenByteArray) {
    e.type_length = int32_t(p.physical_type.length);
  }
  if (p.converted_type) {
    e.converted_type = leaf_converted(p.converted_type->kind);
    // A decimal that has only a logical type leaves these two fields unset, since its numbers
    // travel inside DecimalType.
    if (p.converted_type->kind == CK::Decimal) {
      e.precision = int32_t(p.converted_type->precision);
      e.scale = int32_t(p.converted_type->scale);
    }
  }
  if (p.logical_type) e.logical_type = leaf_logical(*p.logical_type);
  out.push_back(std::move(e));
}

}  // namespace

std::vector<format::SchemaElement> schema_to_thrift(const SchemaDescriptor& schema) {
  std::vector<format::SchemaElement> out;
  // The descriptor supplies a name and top-level fields, so a temporary root group is wrapped
  // around them. Its Optional repetition is never written, because flatten is told that this is
  // the root.
  SchemaNode root{GroupType{FieldInfo{schema.name(), NodeRepetition::Optional, std::nullopt}, std::nullopt,
                            std::nullopt, schema.fields()}};
  flatten(root, true, out);
  return out;
}

}  // namespace vexil::parquet
