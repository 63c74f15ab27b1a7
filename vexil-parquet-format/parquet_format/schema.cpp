/// Readers of the schema records.
#include "vexil-parquet-format/parquet_format/schema.h"

#include "vexil-parquet-format/parquet_format/read_internal.h"

namespace vexil::parquet::format {

namespace {

using detail::as_member;
using detail::read_enum;
using detail::require;

// Reads an empty member record and returns it as the union's alternative.
template <class Member, class Union>
ThriftResult<std::optional<Union>> empty_member(CompactDecoder& dec) {
  // Runs the member's struct through to its stop byte, skipping whatever fields it holds, so that
  // the enclosing union's reader goes on at the right byte.
  VEXIL_EXPECTED_TRY(read_empty_struct(dec));
  return std::optional<Union>(Member{});
}

ThriftResult<DecimalType> read_decimal_type(CompactDecoder& dec) {
  // Optionals tell an absent field from one written as zero; a scale of 0 is a valid value, so the
  // number itself cannot signal absence.
  std::optional<int32_t> scale, precision;
  VEXIL_EXPECTED_TRY(read_struct_fields(dec, [&](int16_t id, TType wire) -> ThriftResult<bool> {
    switch (id) {
      // A field with the right id but another wire type is skipped and leaves its optional empty,
      // so it ends as a missing required field below.
      VEXIL_THRIFT_FIELD(1, scale, dec.read_i32())
      VEXIL_THRIFT_FIELD(2, precision, dec.read_i32())
      default: return false;
    }
  }));
  // Checked only once the struct has been read to its end, since fields may come in any order.
  // With both fields absent, the scale is the one reported.
  VEXIL_EXPECTED_TRY(require("DecimalType.scale", scale.has_value()));
  VEXIL_EXPECTED_TRY(require("DecimalType.precision", precision.has_value()));
  return DecimalType{*scale, *precision};
}

// TimeType and TimestampType share their fields; `record` names the record in messages.
template <class T>
ThriftResult<T> read_time_record(CompactDecoder& dec, std::string_view adjusted_name, std::string_view unit_name) {
  std::optional<bool> adjusted;
  std::optional<TimeUnit> unit;
  VEXIL_EXPECTED_TRY(read_struct_fields(dec, [&](int16_t id, TType wire) -> ThriftResult<bool> {
    switch (id) {
      VEXIL_THRIFT_FIELD(1, adjusted, dec.read_bool())
      VEXIL_THRIFT_FIELD(2, unit, read_time_unit(dec))
      default: return false;
    }
  }));
  // The names come from the caller because the two record types share this code but must be told
  // apart in the message.
  VEXIL_EXPECTED_TRY(require(adjusted_name, adjusted.has_value()));
  VEXIL_EXPECTED_TRY(require(unit_name, unit.has_value()));
  // Positional initialization: every `T` used here has to declare the adjusted flag first and the
  // unit second.
  return T{*adjusted, *unit};
}

ThriftResult<IntType> read_int_type(CompactDecoder& dec) {
  std::optional<int8_t> bit_width;
  std::optional<bool> is_signed;
  VEXIL_EXPECTED_TRY(read_struct_fields(dec, [&](int16_t id, TType wire) -> ThriftResult<bool> {
    switch (id) {
      VEXIL_THRIFT_FIELD(1, bit_width, dec.read_i8())
      VEXIL_THRIFT_FIELD(2, is_signed, dec.read_bool())
      default: return false;
    }
  }));
  VEXIL_EXPECTED_TRY(require("IntType.bit_width", bit_width.has_value()));
  VEXIL_EXPECTED_TRY(require("IntType.is_signed", is_signed.has_value()));
  return IntType{*bit_width, *is_signed};
}

}  // namespace

ThriftResult<void> read_empty_struct(CompactDecoder& dec) {
  // Returning false for a field tells the struct loop to skip its value.
  return read_struct_fields(dec, [](int16_t, TType) -> ThriftResult<bool> { return false; });
}

ThriftResult<TimeUnit> read_time_unit(CompactDecoder& dec) {
  // The callback gets the member id alone; an empty optional marks an id that is no known unit, as
  // opposed to an error, which ends the read.
  return read_union<TimeUnit>(dec, "TimeUnit", [&](int16_t id) -> ThriftResult<std::optional<TimeUnit>> {
    switch (id) {
      case 1: return empty_member<MilliSeconds, TimeUnit>(dec);
      case 2: return empty_member<MicroSeconds, TimeUnit>(dec);
      case 3: return empty_member<NanoSeconds, TimeUnit>(dec);
      default: return std::optional<TimeUnit>();
    }
  });
}

ThriftResult<LogicalType> read_logical_type(CompactDecoder& dec) {
  VEXIL_EXPECTED_ASSIGN_OR_RETURN(auto logical, read_logical_type_or_unknown(dec));
  // Callers of this strict form cannot handle an unknown member, so it becomes an error here and
  // its id is dropped.
  if (std::holds_alternative<UnknownUnionMember>(logical)) {
    return union_error("received no field for union from remote", "LogicalType");
  }
  return std::get<LogicalType>(std::move(logical));
}

ThriftResult<std::variant<LogicalType, UnknownUnionMember>> read_logical_type_or_unknown(
    CompactDecoder& dec) {
  using L = LogicalType;
  // Maps wire ids to alternatives explicitly, because a variant index is not the id less one
  // throughout: id 9 is no member, so IntType has id 10 but index 8.
  return read_union_or_unknown<L>(dec, "LogicalType", [&](int16_t id) -> ThriftResult<std::optional<L>> {
    switch (id) {
      case 1: return empty_member<StringType, L>(dec);
      case 2: return empty_member<MapType, L>(dec);
      case 3: return empty_member<ListType, L>(dec);
      case 4: return empty_member<EnumType, L>(dec);
      // Members with fields have their own reader; `as_member` passes its error on unchanged or
      // wraps the record as the alternative.
      case 5: return as_member<L>(read_decimal_type(dec));
      case 6: return empty_member<DateType, L>(dec);
      case 7:
        return as_member<L>(
            read_time_record<TimeType>(dec, "TimeType.is_adjusted_to_u_t_c", "TimeType.unit"));
      case 8:
        return as_member<L>(read_time_record<TimestampType>(dec, "TimestampType.is_adjusted_to_u_t_c",
                                                            "TimestampType.unit"));
      case 10: return as_member<L>(read_int_type(dec));
      case 11: return empty_member<NullType, L>(dec);
      case 12: return empty_member<JsonType, L>(dec);
      case 13: return empty_member<BsonType, L>(dec);
      case 14: return empty_member<UUIDType, L>(dec);
      case 15: return empty_member<Float16Type, L>(dec);
      // Id 9 and ids above 15 land here and are reported as unknown rather than failing the read.
      default: return std::optional<L>();
    }
  });
}

ThriftResult<SchemaElement> read_schema_element(CompactDecoder& dec) {
  SchemaElement out;
  // `out.name` is a plain string and an empty name can be read from the input, so presence needs
  // its own flag.
  bool has_name = false;
  VEXIL_EXPECTED_TRY(read_struct_fields(dec, [&](int16_t id, TType wire) -> ThriftResult<bool> {
    switch (id) {
      // Assigned straight into the record, so a field that never appears stays empty and a
      // repeated one keeps its last value.
      VEXIL_THRIFT_FIELD(1, out.type, read_enum<Type>(dec))
      VEXIL_THRIFT_FIELD(2, out.type_length, dec.read_i32())
      VEXIL_THRIFT_FIELD(3, out.repetition_type, read_enum<FieldRepetitionType>(dec))
      case 4: {
        // Spelled out instead of using the macro because the flag must be set too; the wire type
        // check is the same one the macro makes.
        if (wire != TType::String) return false;
        VEXIL_EXPECTED_ASSIGN_OR_RETURN(out.name, dec.read_string());
        has_name = true;
        return true;
      }
      VEXIL_THRIFT_FIELD(5, out.num_children, dec.read_i32())
      VEXIL_THRIFT_FIELD(6, out.converted_type, read_enum<ConvertedType>(dec))
      VEXIL_THRIFT_FIELD(7, out.scale, dec.read_i32())
      VEXIL_THRIFT_FIELD(8, out.precision, dec.read_i32())
      VEXIL_THRIFT_FIELD(9, out.field_id, dec.read_i32())
      case 10: {
        if (wire != TType::Struct) return false;
        VEXIL_EXPECTED_ASSIGN_OR_RETURN(auto logical, read_logical_type_or_unknown(dec));
        // An unknown annotation does not fail the element: its id is kept so that the column can
        // be refused later by name, with the rest of the schema still readable.
        if (const auto* unknown = std::get_if<UnknownUnionMember>(&logical)) {
          out.unknown_logical_type = unknown->id;
        } else {
          out.logical_type = std::get<LogicalType>(std::move(logical));
        }
        return true;
      }
      default: return false;
    }
  }));
  // The name is the only required field; the others stay absent when not written.
  VEXIL_EXPECTED_TRY(require("SchemaElement.name", has_name));
  return out;
}

}  // namespace vexil::parquet::format
