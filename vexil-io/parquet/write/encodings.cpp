/// Leaf encodings of a schema.
#include "vexil-io/parquet/write/encodings.h"

#include "vexil-error/macros.h"

namespace vexil::io {

namespace {

using arrow::PhysicalType;
using parquet::Encoding;

// Chooses a value encoding for each leaf column from Arrow types alone. parquet_schema_encodings
// starts walk on each top-level field, walk descends through nested types and appends to the list
// it was handed, and parquet_leaf_encoding decides each leaf reached. serialize_row_group pairs
// these lists with fields by position, so schema order has to be kept.
Status walk(const arrow::ArrowDataType& dtype, std::vector<Encoding>& out) {
  const arrow::ArrowDataType& t = dtype.strip_extension();
  switch (t.tag()) {
    case arrow::ArrowTypeTag::List: case arrow::ArrowTypeTag::FixedSizeList: case arrow::ArrowTypeTag::LargeList:
      return walk(t.child().dtype, out);
    case arrow::ArrowTypeTag::Struct:
      for (const arrow::Field& f : t.fields()) VEXIL_TRY(walk(f.dtype, out));
      return {};
    case arrow::ArrowTypeTag::Map: {
      // The entries' fields are walked directly: Utf8View keys with Float64 values add
      // RleDictionary, then Plain.
      const arrow::ArrowDataType& entries = t.child().dtype.strip_extension();
      for (const arrow::Field& f : entries.fields()) VEXIL_TRY(walk(f.dtype, out));
      return {};
    }
    case arrow::ArrowTypeTag::Union:
      return EngineError::compute("not yet implemented");
    default:
      out.push_back(parquet_leaf_encoding(t));
      return {};
  }
}

}  // namespace

parquet::Encoding parquet_leaf_encoding(const arrow::ArrowDataType& dtype) {
  // The physical layout decides, so a Date32 leaf, stored as Int32, gets RleDictionary like a
  // plain integer.
  const arrow::PhysicalKind kind = dtype.to_physical_type();
  switch (kind.type) {
    case PhysicalType::LargeBinary: case PhysicalType::LargeUtf8: case PhysicalType::Dictionary:
    case PhysicalType::BinaryView: case PhysicalType::Utf8View:
      return Encoding::RleDictionary;
    case PhysicalType::Primitive:
      switch (kind.primitive_type()) {
        case arrow::PrimitiveType::Float16: case arrow::PrimitiveType::Float32: case arrow::PrimitiveType::Float64:
          return Encoding::Plain;
        default:
          return Encoding::RleDictionary;
      }
    default:
      return Encoding::Plain;
  }
}

Result<std::vector<std::vector<parquet::Encoding>>> parquet_schema_encodings(
    const IndexedSchema<arrow::Field>& schema) {
  std::vector<std::vector<Encoding>> out;
  out.reserve(schema.len());
  for (const auto& [name, field] : schema) {
    // Each field starts a fresh list: a struct of Int64 and Float64 gives {RleDictionary, Plain},
    // a flat Int64 a list of one.
    std::vector<Encoding> leaves;
    VEXIL_TRY(walk(field.dtype, leaves));
    out.push_back(std::move(leaves));
  }
  return out;
}

}  // namespace vexil::io
