/// Schema tree from thrift schema elements.
#include "vexil-parquet/parquet/schema/io_thrift/from_thrift.h"

#include <fmt/format.h>

#include <string>

#include "vexil-error/debug_text.h"

namespace vexil::parquet {

namespace {

namespace fmt_ = ::vexil::parquet::format;
using LK = LeafLogicalType::Kind;
using CK = LeafConvertedType::Kind;

ParquetFormatError oos(std::string text) { return ParquetFormatError::out_of_spec(std::move(text)); }
ParquetFormatError out_of_range() { return oos("Thrift out of range"); }
ParquetFormatError logical_out_of_range() { return oos("LogicalType value out of range"); }

// Widening to int64_t lets one check serve the int32 fields of the schema. Without it the cast
// would wrap: a length of -1 would become 18446744073709551615.
ParquetResult<uint64_t> non_negative(int64_t v) {
  if (v < 0) return parquet_error_from_int_conversion();
  return uint64_t(v);
}

// Anything that is neither milliseconds nor microseconds is taken as nanoseconds.
ParquetTimeUnit time_unit(const fmt_::TimeUnit& u) {
  if (std::holds_alternative<fmt_::MilliSeconds>(u)) return ParquetTimeUnit::Milliseconds;
  if (std::holds_alternative<fmt_::MicroSeconds>(u)) return ParquetTimeUnit::Microseconds;
  return ParquetTimeUnit::Nanoseconds;
}

// "is a VARIANT" for the logical types the format added after this reader, by their union member
// id; "has an unknown logical type (id N)" for an id the format does not define.
std::string later_logical_type_words(int16_t id) {
  switch (id) {
    case 16:
      return "is a VARIANT";
    case 17:
      return "is a GEOMETRY";
    case 18:
      return "is a GEOGRAPHY";
    default:
      return fmt::format("has an unknown logical type (id {})", id);
  }
}

// Converted type of a leaf (thrift values 0 and 4..21).
ParquetResult<LeafConvertedType> leaf_converted_type(fmt_::ConvertedType c, std::optional<int32_t> precision,
                                                     std::optional<int32_t> scale) {
  // Works on the raw number because the value comes from the file and need not be a named
  // enumerator.
  const int32_t v = int32_t(c);
  if (v == 5) {
    // The numbers of a converted DECIMAL live in separate fields of the schema element, so both
    // must be there. Their size is checked later, in PrimitiveType::try_new, once the physical
    // type is known.
    if (!precision || !scale) return oos("Decimal requires a precision and scale");
    VEXIL_PARQUET_ASSIGN_OR_RETURN(uint64_t p, non_negative(*precision));
    VEXIL_PARQUET_ASSIGN_OR_RETURN(uint64_t s, non_negative(*scale));
    return LeafConvertedType::decimal(p, s);
  }
  if (v == 0) return LeafConvertedType::of(CK::Utf8);
  if (v == 4) return LeafConvertedType::of(CK::Enum);
  // Thrift values 6 to 21 run in the same order as the enumerators from Date to Interval, so an
  // offset is enough: 11 gives Date + 5, which is Uint8, and 21 gives Interval. Reordering the
  // enum would break this silently.
  if (v >= 6 && v <= 21) return LeafConvertedType::of(CK(int(CK::Date) + (v - 6)));
  // Values 1 to 3 (MAP, MAP_KEY_VALUE, LIST) end here as well, because they belong on groups.
  return oos(fmt::format("Converted type \"ConvertedType({})\" cannot be applied to a primitive type", v));
}

// Recursive descent over the flat element list. Each call consumes one element plus its subtree
// and reports where the next sibling starts, so the tree shape comes from the child counts alone.
struct Builder {
  std::span<const fmt_::SchemaElement> elements;

  // Converts the element at `i` with its subtree; `next` is set to the position after it.
  ParquetResult<SchemaNode> node(size_t i, size_t depth, size_t& next) {
    // Reached when a group announces more children than the list still holds.
    if (i >= elements.size()) return oos(fmt::format("index {} on SchemaElement is not valid", i));
    // The root has depth 0, so depth 128 is still accepted and 129 is refused. Testing before
    // descending bounds the recursion on input from the file.
    if (depth > kMaxSchemaDepth) {
      return oos(fmt::format("schema nesting deeper than {} levels", kMaxSchemaDepth));
    }
    const fmt_::SchemaElement& e = elements[i];
    NameStr name(e.name);
    // A logical type added to the format after this reader: the file is valid, the column unread.
    if (e.unknown_logical_type) {
      return ParquetFormatError::feature_not_supported(
          fmt::format("column '{}' {}, which is not read", escape_controls(e.name),
                      later_logical_type_words(*e.unknown_logical_type)));
    }
    // An absent count and a count of 0 both lead to the leaf path below.
    if (e.num_children && *e.num_children != 0) {
      std::vector<SchemaNode> children;
      const int32_t n = *e.num_children;
      // The count comes from the file, so the reservation is capped by the elements that remain:
      // with 5 elements, a root claiming 2,000,000,000 children reserves room for 4. The
      // subtraction cannot wrap because i was checked against the size above.
      if (n > 0) children.reserve(std::min<size_t>(size_t(n), elements.size() - i - 1));
      size_t pos = i + 1;
      for (int32_t k = 0; k < n; ++k) {
        // pos goes in by value as the child's index and by reference as its end position. For the
        // list root(2 children), a(1 child), x, b the first call starts at 1 and leaves pos at 3,
        // the second reads b and leaves it at 4.
        VEXIL_PARQUET_ASSIGN_OR_RETURN(SchemaNode child, node(pos, depth + 1, pos));
        children.push_back(std::move(child));
      }
      next = pos;
      // The root is recognised by its position, not by its depth. Its repetition, field id and
      // annotations are ignored, and it is stored as Optional.
      if (i == 0) {
        return SchemaNode{GroupType{FieldInfo{std::move(name), NodeRepetition::Optional, std::nullopt}, std::nullopt,
                                    std::nullopt, std::move(children)}};
      }
      if (!e.repetition_type) return oos("The repetition level of a non-root must be non-null");
      VEXIL_PARQUET_ASSIGN_OR_RETURN(NodeRepetition rep, repetition_from_thrift(*e.repetition_type));
      std::optional<NestConvertedType> converted;
      if (e.converted_type) {
        // Only the three group annotations are accepted; a leaf annotation such as UTF8 on a group
        // is an error.
        switch (int32_t(*e.converted_type)) {
          case 1: converted = NestConvertedType::Map; break;
          case 2: converted = NestConvertedType::MapKeyValue; break;
          case 3: converted = NestConvertedType::List; break;
          default: return logical_out_of_range();
        }
      }
      std::optional<NestLogicalType> logical;
      if (e.logical_type) {
        VEXIL_PARQUET_ASSIGN_OR_RETURN(logical, nest_logical_type_from_thrift(*e.logical_type));
      }
      return SchemaNode{GroupType{FieldInfo{std::move(name), rep, e.field_id}, logical, converted, std::move(children)}};
    }
    next = i + 1;
    // A root without children becomes an empty group instead of a leaf, so it needs no physical
    // type.
    if (i == 0) {
      return SchemaNode{GroupType{FieldInfo{std::move(name), NodeRepetition::Optional, std::nullopt}, std::nullopt,
                                  std::nullopt, {}}};
    }
    if (!e.repetition_type) return oos("Repetition level must be defined for a primitive type");
    VEXIL_PARQUET_ASSIGN_OR_RETURN(NodeRepetition rep, repetition_from_thrift(*e.repetition_type));
    if (!e.type) return oos("Physical type must be defined for a primitive type");
    std::optional<LeafConvertedType> converted;
    if (e.converted_type) {
      // Applies to every converted type, not just DECIMAL. Without a converted type the two fields
      // are not looked at.
      if (e.precision.has_value() != e.scale.has_value()) {
        return oos("When precision or scale are defined, both must be defined");
      }
      VEXIL_PARQUET_ASSIGN_OR_RETURN(converted, leaf_converted_type(*e.converted_type, e.precision, e.scale));
    }
    std::optional<LeafLogicalType> logical;
    if (e.logical_type) {
      VEXIL_PARQUET_ASSIGN_OR_RETURN(logical, leaf_logical_type_from_thrift(*e.logical_type));
    }
    VEXIL_PARQUET_ASSIGN_OR_RETURN(ParquetPhysicalType physical, physical_type_from_thrift(*e.type, e.type_length));
    // The conversions above look at each annotation by itself; try_new then checks whether it fits
    // the physical type.
    VEXIL_PARQUET_ASSIGN_OR_RETURN(PrimitiveType leaf,
                                   PrimitiveType::try_new(std::move(name), rep, converted, logical, physical, e.field_id));
    return SchemaNode{std::move(leaf)};
  }
};

}  // namespace

ParquetResult<ParquetPhysicalType> physical_type_from_thrift(format::Type type, std::optional<int32_t> type_length) {
  const int32_t v = int32_t(type);
  // Thrift values 0 to 6 match the order of Kind, from Boolean to ByteArray. These types keep
  // length 0, which the defaulted equality relies on.
  if (v >= 0 && v <= 6) return ParquetPhysicalType{ParquetPhysicalType::Kind(v), 0};
  if (v == 7) {
    if (!type_length) return oos("Length must be defined for FixedLenByteArray");
    VEXIL_PARQUET_ASSIGN_OR_RETURN(uint64_t n, non_negative(*type_length));
    return ParquetPhysicalType::fixed_len_byte_array(n);
  }
  return oos("Unknown type");
}

ParquetResult<LeafLogicalType> leaf_logical_type_from_thrift(const format::LogicalType& logical) {
  // The branch is picked at compile time for each variant alternative, and the last one refuses
  // whatever is not listed before it.
  return std::visit(
      [](const auto& m) -> ParquetResult<LeafLogicalType> {
        using M = std::decay_t<decltype(m)>;
        if constexpr (std::is_same_v<M, fmt_::StringType>) return LeafLogicalType::of(LK::String);
        else if constexpr (std::is_same_v<M, fmt_::EnumType>) return LeafLogicalType::of(LK::Enum);
        else if constexpr (std::is_same_v<M, fmt_::DecimalType>) {
          // Only the sign is checked here; the limits that depend on the physical type follow in
          // validate_decimal_annotation.
          VEXIL_PARQUET_ASSIGN_OR_RETURN(uint64_t p, non_negative(m.precision));
          VEXIL_PARQUET_ASSIGN_OR_RETURN(uint64_t s, non_negative(m.scale));
          return LeafLogicalType::decimal(p, s);
        } else if constexpr (std::is_same_v<M, fmt_::DateType>) return LeafLogicalType::of(LK::Date);
        else if constexpr (std::is_same_v<M, fmt_::TimeType>) {
          return LeafLogicalType::time(time_unit(m.unit), m.is_adjusted_to_u_t_c);
        } else if constexpr (std::is_same_v<M, fmt_::TimestampType>) {
          return LeafLogicalType::timestamp(time_unit(m.unit), m.is_adjusted_to_u_t_c);
        } else if constexpr (std::is_same_v<M, fmt_::IntType>) {
          using I = ParquetIntegerType;
          switch (m.bit_width) {
            case 8: return LeafLogicalType::integer_of(m.is_signed ? I::Int8 : I::UInt8);
            case 16: return LeafLogicalType::integer_of(m.is_signed ? I::Int16 : I::UInt16);
            case 32: return LeafLogicalType::integer_of(m.is_signed ? I::Int32 : I::UInt32);
            case 64: return LeafLogicalType::integer_of(m.is_signed ? I::Int64 : I::UInt64);
            default: return LeafLogicalType::integer_of(I::Int32);
          }
        } else if constexpr (std::is_same_v<M, fmt_::NullType>) return LeafLogicalType::of(LK::Unknown);
        else if constexpr (std::is_same_v<M, fmt_::JsonType>) return LeafLogicalType::of(LK::Json);
        else if constexpr (std::is_same_v<M, fmt_::BsonType>) return LeafLogicalType::of(LK::Bson);
        else if constexpr (std::is_same_v<M, fmt_::UUIDType>) return LeafLogicalType::of(LK::Uuid);
        else if constexpr (std::is_same_v<M, fmt_::Float16Type>) return LeafLogicalType::of(LK::Float16);
        else return logical_out_of_range();  // MAP, LIST
      },
      logical);
}

ParquetResult<NestLogicalType> nest_logical_type_from_thrift(const format::LogicalType& logical) {
  if (std::holds_alternative<fmt_::MapType>(logical)) return NestLogicalType::Map;
  if (std::holds_alternative<fmt_::ListType>(logical)) return NestLogicalType::List;
  return logical_out_of_range();
}

ParquetResult<NodeRepetition> repetition_from_thrift(format::FieldRepetitionType repetition) {
  const int32_t v = int32_t(repetition);
  // The range test must come before the cast: NodeRepetition is one byte wide, so 256 would
  // otherwise turn into 0, Required.
  if (v < 0 || v > 2) return out_of_range();
  return NodeRepetition(v);
}

ParquetResult<PageCodec> codec_from_thrift(format::CompressionCodec codec) {
  std::optional<PageCodec> c = page_codec_from_i32(int32_t(codec));
  if (!c) return out_of_range();
  return *c;
}

ParquetResult<SchemaNode> schema_from_thrift(std::span<const format::SchemaElement> elements) {
  if (elements.empty()) return oos("Expected exactly one root node, but found 0");
  Builder b{elements};
  std::vector<SchemaNode> roots;
  size_t pos = 0;
  // A successful call moves pos forward by at least one element, so the loop ends. Elements left
  // over after the first tree are parsed as further roots: a root with one child followed by two
  // leaves gives "found 2". If such a leftover element is itself invalid, its own error is
  // returned instead.
  while (pos < elements.size()) {
    VEXIL_PARQUET_ASSIGN_OR_RETURN(SchemaNode n, b.node(pos, 0, pos));
    roots.push_back(std::move(n));
  }
  if (roots.size() != 1) return oos(fmt::format("Expected exactly one root node, but found {}", roots.size()));
  return std::move(roots.front());
}

}  // namespace vexil::parquet
