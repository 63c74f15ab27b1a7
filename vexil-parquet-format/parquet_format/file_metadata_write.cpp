/// Writers of the footer records: FileMetaData and everything nested in it, and ColumnMetaData.
#include <variant>

#include "vexil-parquet-format/parquet_format/record_write.h"
#include "vexil-parquet-format/parquet_format/record_write_internal.h"

namespace vexil::parquet::format {

using detail::bytes_of;
using detail::StructWriter;
using detail::write_empty_struct;
using detail::write_list;
using detail::write_union;

namespace {

// Encodes the Parquet footer records as Thrift structs, the counterpart of the readers in this
// directory. Each struct writer opens a StructWriter on the shared encoder, adds its fields in
// ascending id order and ends with finish. Required members go through field; optional ones go
// through optional_field with a presence flag and a lambda that dereferences the optional, so the
// lambda may run only when the flag is true. write_file_metadata is the top and descends through
// row groups and column chunks to ColumnMetaData. Ids and wire types must match those the readers
// use, or a written footer cannot be read back.
ThriftResult<size_t> write_string_list(CompactEncoder& enc, const std::vector<std::string>& v) {
  return write_list(enc, TType::String, v, [&](const std::string& s) { return enc.write_string(s); });
}

// Used for the pairs of the file and for those of a single column. The element type is Struct
// because each pair is a record of its own.
ThriftResult<size_t> write_key_value_list(CompactEncoder& enc, const std::vector<KeyValue>& v) {
  return write_list(enc, TType::Struct, v, [&](const KeyValue& kv) { return write_key_value(kv, enc); });
}

// Carries the level histograms of SizeStatistics. An empty vector still gives a list, with no
// elements.
ThriftResult<size_t> write_i64_list(CompactEncoder& enc, const std::vector<int64_t>& v) {
  return write_list(enc, TType::I64, v, [&](int64_t x) { return enc.write_i64(x); });
}

// The two AES member records share their fields.
template <class Aes>
ThriftResult<size_t> write_aes(const Aes& a, CompactEncoder& enc, std::string_view name) {
  // The record name is all that differs between the two callers; which algorithm it is shows in
  // the member id that write_encryption_algorithm has put around this record.
  StructWriter w(enc, name);
  // Binary data has no wire type of its own in Thrift and is sent as String. bytes_of adapts the
  // stored vector for the encoder.
  VEXIL_EXPECTED_TRY(w.optional_field(a.aad_prefix.has_value(), "aad_prefix", TType::String, 1,
                                      [&] { return enc.write_binary(bytes_of(*a.aad_prefix)); }));
  VEXIL_EXPECTED_TRY(w.optional_field(a.aad_file_unique.has_value(), "aad_file_unique", TType::String, 2,
                                      [&] { return enc.write_binary(bytes_of(*a.aad_file_unique)); }));
  // An absent flag is left out instead of being written as false, so the reader gets back an empty
  // optional.
  VEXIL_EXPECTED_TRY(w.optional_field(a.supply_aad_prefix.has_value(), "supply_aad_prefix", TType::Bool, 3,
                                      [&] { return enc.write_bool(*a.supply_aad_prefix); }));
  return w.finish();
}

// Time and timestamp annotations share their fields.
template <class T>
ThriftResult<size_t> write_time_like(const T& t, CompactEncoder& enc, std::string_view name) {
  // T must have is_adjusted_to_u_t_c and unit. Both fields are required and are written even when
  // the flag is false.
  StructWriter w(enc, name);
  VEXIL_EXPECTED_TRY(
      w.field("isAdjustedToUTC", TType::Bool, 1, [&] { return enc.write_bool(t.is_adjusted_to_u_t_c); }));
  // The unit is a union, and Thrift sends a union as a struct with one field set, hence the Struct
  // type.
  VEXIL_EXPECTED_TRY(w.field("unit", TType::Struct, 2, [&] { return write_time_unit(t.unit, enc); }));
  return w.finish();
}

}  // namespace

// A pair without a value leaves out field 2, while an empty string is written with length zero;
// read_key_value can thus tell the two apart.
ThriftResult<size_t> write_key_value(const KeyValue& kv, CompactEncoder& enc) {
  StructWriter w(enc, "KeyValue");
  VEXIL_EXPECTED_TRY(w.field("key", TType::String, 1, [&] { return enc.write_string(kv.key); }));
  VEXIL_EXPECTED_TRY(w.optional_field(kv.value.has_value(), "value", TType::String, 2,
                                      [&] { return enc.write_string(*kv.value); }));
  return w.finish();
}

ThriftResult<size_t> write_time_unit(const TimeUnit& unit, CompactEncoder& enc) {
  // Relies on the order of the alternatives in TimeUnit: index 0, 1 and 2 become member ids 1, 2
  // and 3. Reordering the variant would change the written unit without a compile error.
  switch (unit.index()) {
    case 0: return write_union(enc, "TimeUnit", "MILLIS", 1, [&] { return write_empty_struct(enc, "MilliSeconds"); });
    case 1: return write_union(enc, "TimeUnit", "MICROS", 2, [&] { return write_empty_struct(enc, "MicroSeconds"); });
    default: return write_union(enc, "TimeUnit", "NANOS", 3, [&] { return write_empty_struct(enc, "NanoSeconds"); });
  }
}

ThriftResult<size_t> write_logical_type(const LogicalType& type, CompactEncoder& enc) {
  // Covers the logical types that have no parameters: the union holds one field, whose value is an
  // empty record. `member` names the union field and `record` the struct inside it.
  auto empty = [&](std::string_view member, int16_t id, std::string_view record) {
    return write_union(enc, "LogicalType", member, id, [&] { return write_empty_struct(enc, record); });
  };
  // The branch is chosen at compile time for each alternative, by type and not by index, so the
  // order of the variant does not matter here. The ids are written out because they have a gap:
  // TIMESTAMP is 8 and INTEGER is 10.
  return std::visit(
      [&](const auto& m) -> ThriftResult<size_t> {
        using M = std::decay_t<decltype(m)>;
        if constexpr (std::is_same_v<M, StringType>) {
          return empty("STRING", 1, "StringType");
        } else if constexpr (std::is_same_v<M, MapType>) {
          return empty("MAP", 2, "MapType");
        } else if constexpr (std::is_same_v<M, ListType>) {
          return empty("LIST", 3, "ListType");
        } else if constexpr (std::is_same_v<M, EnumType>) {
          return empty("ENUM", 4, "EnumType");
        } else if constexpr (std::is_same_v<M, DecimalType>) {
          // Two structs are nested here: the union with field 5, and in it the DecimalType record.
          // The scale comes first, so a decimal of precision 9 and scale 2 is written as field 1 =
          // 2 and field 2 = 9.
          return write_union(enc, "LogicalType", "DECIMAL", 5, [&]() -> ThriftResult<size_t> {
            StructWriter w(enc, "DecimalType");
            VEXIL_EXPECTED_TRY(w.field("scale", TType::I32, 1, [&] { return enc.write_i32(m.scale); }));
            VEXIL_EXPECTED_TRY(w.field("precision", TType::I32, 2, [&] { return enc.write_i32(m.precision); }));
            return w.finish();
          });
        } else if constexpr (std::is_same_v<M, DateType>) {
          return empty("DATE", 6, "DateType");
        } else if constexpr (std::is_same_v<M, TimeType>) {
          // TIME and TIMESTAMP have the same body, so the member id, 7 or 8, is what separates
          // them for a reader.
          return write_union(enc, "LogicalType", "TIME", 7, [&] { return write_time_like(m, enc, "TimeType"); });
        } else if constexpr (std::is_same_v<M, TimestampType>) {
          return write_union(enc, "LogicalType", "TIMESTAMP", 8,
                             [&] { return write_time_like(m, enc, "TimestampType"); });
        } else if constexpr (std::is_same_v<M, IntType>) {
          return write_union(enc, "LogicalType", "INTEGER", 10, [&]() -> ThriftResult<size_t> {
            StructWriter w(enc, "IntType");
            // The width is a single byte on the wire (I08), unlike the I32 fields of DecimalType.
            VEXIL_EXPECTED_TRY(w.field("bitWidth", TType::I08, 1, [&] { return enc.write_i8(m.bit_width); }));
            VEXIL_EXPECTED_TRY(w.field("isSigned", TType::Bool, 2, [&] { return enc.write_bool(m.is_signed); }));
            return w.finish();
          });
        } else if constexpr (std::is_same_v<M, NullType>) {
          // UNKNOWN is the proper name of member 11 and stands for NullType. write_schema_element
          // passes the same name with other ids, for types that have no alternative in
          // LogicalType.
          return empty("UNKNOWN", 11, "NullType");
        } else if constexpr (std::is_same_v<M, JsonType>) {
          return empty("JSON", 12, "JsonType");
        } else if constexpr (std::is_same_v<M, BsonType>) {
          return empty("BSON", 13, "BsonType");
        } else if constexpr (std::is_same_v<M, UUIDType>) {
          return empty("UUID", 14, "UUIDType");
        } else {
          // Makes a new alternative without a branch of its own fail to compile; without this line
          // it would be written as FLOAT16.
          static_assert(std::is_same_v<M, Float16Type>);
          return empty("FLOAT16", 15, "Float16Type");
        }
      },
      type);
}

ThriftResult<size_t> write_schema_element(const SchemaElement& e, CompactEncoder& enc) {
  StructWriter w(enc, "SchemaElement");
  // Thrift sends enums as I32, so the enum members of this record are cast to their number.
  VEXIL_EXPECTED_TRY(
      w.optional_field(e.type.has_value(), "type", TType::I32, 1, [&] { return enc.write_i32(int32_t(*e.type)); }));
  VEXIL_EXPECTED_TRY(w.optional_field(e.type_length.has_value(), "type_length", TType::I32, 2,
                                      [&] { return enc.write_i32(*e.type_length); }));
  VEXIL_EXPECTED_TRY(w.optional_field(e.repetition_type.has_value(), "repetition_type", TType::I32, 3,
                                      [&] { return enc.write_i32(int32_t(*e.repetition_type)); }));
  // The name is the one required field and is written even if empty. The rest depend on the kind
  // of element, for example num_children for a group and type for a leaf.
  VEXIL_EXPECTED_TRY(w.field("name", TType::String, 4, [&] { return enc.write_string(e.name); }));
  VEXIL_EXPECTED_TRY(w.optional_field(e.num_children.has_value(), "num_children", TType::I32, 5,
                                      [&] { return enc.write_i32(*e.num_children); }));
  VEXIL_EXPECTED_TRY(w.optional_field(e.converted_type.has_value(), "converted_type", TType::I32, 6,
                                      [&] { return enc.write_i32(int32_t(*e.converted_type)); }));
  VEXIL_EXPECTED_TRY(
      w.optional_field(e.scale.has_value(), "scale", TType::I32, 7, [&] { return enc.write_i32(*e.scale); }));
  VEXIL_EXPECTED_TRY(w.optional_field(e.precision.has_value(), "precision", TType::I32, 8,
                                      [&] { return enc.write_i32(*e.precision); }));
  VEXIL_EXPECTED_TRY(w.optional_field(e.field_id.has_value(), "field_id", TType::I32, 9,
                                      [&] { return enc.write_i32(*e.field_id); }));
  // This call and the next both write field 10, under conditions that exclude each other, so a
  // record gets at most one. A known logical type wins if both members are set.
  VEXIL_EXPECTED_TRY(w.optional_field(e.logical_type.has_value(), "logicalType", TType::Struct, 10,
                                      [&] { return write_logical_type(*e.logical_type, enc); }));
  // A logical type read from another file goes back as it came: its member id over an empty record.
  VEXIL_EXPECTED_TRY(w.optional_field(
      !e.logical_type.has_value() && e.unknown_logical_type.has_value(), "logicalType", TType::Struct, 10, [&] {
        // The stored number serves as the member id: 16 gives field 10 with a union whose field 16
        // is an empty struct. Parameters the type may have had are not kept.
        return write_union(enc, "LogicalType", "UNKNOWN", *e.unknown_logical_type,
                           [&] { return write_empty_struct(enc, "LogicalType"); });
      }));
  return w.finish();
}

ThriftResult<size_t> write_sorting_column(const SortingColumn& c, CompactEncoder& enc) {
  StructWriter w(enc, "SortingColumn");
  // The three fields are required by read_sorting_column, so column 0 and false flags are written
  // like other values, not dropped as defaults.
  VEXIL_EXPECTED_TRY(w.field("column_idx", TType::I32, 1, [&] { return enc.write_i32(c.column_idx); }));
  VEXIL_EXPECTED_TRY(w.field("descending", TType::Bool, 2, [&] { return enc.write_bool(c.descending); }));
  VEXIL_EXPECTED_TRY(w.field("nulls_first", TType::Bool, 3, [&] { return enc.write_bool(c.nulls_first); }));
  return w.finish();
}

// Mirrors read_page_encoding_stats, which fails if one of the three fields is missing; hence none
// is skipped, even for a count of 0.
ThriftResult<size_t> write_page_encoding_stats(const PageEncodingStats& s, CompactEncoder& enc) {
  StructWriter w(enc, "PageEncodingStats");
  VEXIL_EXPECTED_TRY(w.field("page_type", TType::I32, 1, [&] { return enc.write_i32(int32_t(s.page_type)); }));
  VEXIL_EXPECTED_TRY(w.field("encoding", TType::I32, 2, [&] { return enc.write_i32(int32_t(s.encoding)); }));
  VEXIL_EXPECTED_TRY(w.field("count", TType::I32, 3, [&] { return enc.write_i32(s.count); }));
  return w.finish();
}

ThriftResult<size_t> write_size_statistics(const SizeStatistics& s, CompactEncoder& enc) {
  StructWriter w(enc, "SizeStatistics");
  VEXIL_EXPECTED_TRY(w.optional_field(s.unencoded_byte_array_data_bytes.has_value(),
                                      "unencoded_byte_array_data_bytes", TType::I64, 1,
                                      [&] { return enc.write_i64(*s.unencoded_byte_array_data_bytes); }));
  // A histogram that is present but empty is written as an empty list, and one that is absent is
  // left out; the reader keeps that difference.
  VEXIL_EXPECTED_TRY(w.optional_field(s.repetition_level_histogram.has_value(), "repetition_level_histogram",
                                      TType::List, 2, [&] { return write_i64_list(enc, *s.repetition_level_histogram); }));
  VEXIL_EXPECTED_TRY(w.optional_field(s.definition_level_histogram.has_value(), "definition_level_histogram",
                                      TType::List, 3, [&] { return write_i64_list(enc, *s.definition_level_histogram); }));
  return w.finish();
}

ThriftResult<size_t> write_column_metadata(const ColumnMetaData& m, CompactEncoder& enc) {
  // Required and optional fields are interleaved by id, so key_value_metadata (8) stands before
  // data_page_offset (9). In the compact protocol a field header stores the step from the previous
  // id, and small forward steps fit in one byte; a new field belongs at the place its id gives it.
  StructWriter w(enc, "ColumnMetaData");
  VEXIL_EXPECTED_TRY(w.field("type", TType::I32, 1, [&] { return enc.write_i32(int32_t(m.type_)); }));
  // The element type is I32 since the list holds enum values. The order of the encodings is kept.
  VEXIL_EXPECTED_TRY(w.field("encodings", TType::List, 2, [&] {
    return write_list(enc, TType::I32, m.encodings, [&](Encoding e) { return enc.write_i32(int32_t(e)); });
  }));
  VEXIL_EXPECTED_TRY(
      w.field("path_in_schema", TType::List, 3, [&] { return write_string_list(enc, m.path_in_schema); }));
  VEXIL_EXPECTED_TRY(w.field("codec", TType::I32, 4, [&] { return enc.write_i32(int32_t(m.codec)); }));
  VEXIL_EXPECTED_TRY(w.field("num_values", TType::I64, 5, [&] { return enc.write_i64(m.num_values); }));
  VEXIL_EXPECTED_TRY(w.field("total_uncompressed_size", TType::I64, 6,
                             [&] { return enc.write_i64(m.total_uncompressed_size); }));
  VEXIL_EXPECTED_TRY(
      w.field("total_compressed_size", TType::I64, 7, [&] { return enc.write_i64(m.total_compressed_size); }));
  VEXIL_EXPECTED_TRY(w.optional_field(m.key_value_metadata.has_value(), "key_value_metadata", TType::List, 8,
                                      [&] { return write_key_value_list(enc, *m.key_value_metadata); }));
  VEXIL_EXPECTED_TRY(w.field("data_page_offset", TType::I64, 9, [&] { return enc.write_i64(m.data_page_offset); }));
  VEXIL_EXPECTED_TRY(w.optional_field(m.index_page_offset.has_value(), "index_page_offset", TType::I64, 10,
                                      [&] { return enc.write_i64(*m.index_page_offset); }));
  VEXIL_EXPECTED_TRY(w.optional_field(m.dictionary_page_offset.has_value(), "dictionary_page_offset", TType::I64, 11,
                                      [&] { return enc.write_i64(*m.dictionary_page_offset); }));
  VEXIL_EXPECTED_TRY(w.optional_field(m.statistics.has_value(), "statistics", TType::Struct, 12,
                                      [&] { return write_statistics(*m.statistics, enc); }));
  // Each entry is a struct that write_page_encoding_stats opens and finishes before the next one
  // starts.
  VEXIL_EXPECTED_TRY(w.optional_field(m.encoding_stats.has_value(), "encoding_stats", TType::List, 13, [&] {
    return write_list(enc, TType::Struct, *m.encoding_stats,
                      [&](const PageEncodingStats& s) { return write_page_encoding_stats(s, enc); });
  }));
  VEXIL_EXPECTED_TRY(w.optional_field(m.bloom_filter_offset.has_value(), "bloom_filter_offset", TType::I64, 14,
                                      [&] { return enc.write_i64(*m.bloom_filter_offset); }));
  // The length is an I32 although the offset before it is an I64; the reader decodes them with
  // read_i32 and read_i64 to match.
  VEXIL_EXPECTED_TRY(w.optional_field(m.bloom_filter_length.has_value(), "bloom_filter_length", TType::I32, 15,
                                      [&] { return enc.write_i32(*m.bloom_filter_length); }));
  VEXIL_EXPECTED_TRY(w.optional_field(m.size_statistics.has_value(), "size_statistics", TType::Struct, 16,
                                      [&] { return write_size_statistics(*m.size_statistics, enc); }));
  return w.finish();
}

ThriftResult<size_t> write_column_crypto_metadata(const ColumnCryptoMetaData& c, CompactEncoder& enc) {
  // The footer key variant has no data, so the member id 1 carries the whole information and the
  // record below it is empty.
  if (std::holds_alternative<EncryptionWithFooterKey>(c)) {
    return write_union(enc, "ColumnCryptoMetaData", "ENCRYPTION_WITH_FOOTER_KEY", 1,
                       [&] { return write_empty_struct(enc, "EncryptionWithFooterKey"); });
  }
  // Holds as long as the union has two alternatives. With a third one, std::get would throw for
  // it, so a new alternative needs its own branch above.
  const auto& k = std::get<EncryptionWithColumnKey>(c);
  // The lambda spells out its return type because it can return from the error path of
  // VEXIL_EXPECTED_TRY as well as from finish.
  return write_union(enc, "ColumnCryptoMetaData", "ENCRYPTION_WITH_COLUMN_KEY", 2, [&]() -> ThriftResult<size_t> {
    StructWriter w(enc, "EncryptionWithColumnKey");
    VEXIL_EXPECTED_TRY(
        w.field("path_in_schema", TType::List, 1, [&] { return write_string_list(enc, k.path_in_schema); }));
    VEXIL_EXPECTED_TRY(w.optional_field(k.key_metadata.has_value(), "key_metadata", TType::String, 2,
                                        [&] { return enc.write_binary(bytes_of(*k.key_metadata)); }));
    return w.finish();
  });
}

ThriftResult<size_t> write_column_chunk(const ColumnChunk& c, CompactEncoder& enc) {
  StructWriter w(enc, "ColumnChunk");
  VEXIL_EXPECTED_TRY(w.optional_field(c.file_path.has_value(), "file_path", TType::String, 1,
                                      [&] { return enc.write_string(*c.file_path); }));
  // The single required field of the record; read_column_chunk rejects a chunk without it, so it
  // is written even when it is 0.
  VEXIL_EXPECTED_TRY(w.field("file_offset", TType::I64, 2, [&] { return enc.write_i64(c.file_offset); }));
  // Left out if the chunk has no plain metadata, as may be the case for an encrypted column.
  // Nothing is put in its place.
  VEXIL_EXPECTED_TRY(w.optional_field(c.meta_data.has_value(), "meta_data", TType::Struct, 3,
                                      [&] { return write_column_metadata(*c.meta_data, enc); }));
  VEXIL_EXPECTED_TRY(w.optional_field(c.offset_index_offset.has_value(), "offset_index_offset", TType::I64, 4,
                                      [&] { return enc.write_i64(*c.offset_index_offset); }));
  VEXIL_EXPECTED_TRY(w.optional_field(c.offset_index_length.has_value(), "offset_index_length", TType::I32, 5,
                                      [&] { return enc.write_i32(*c.offset_index_length); }));
  VEXIL_EXPECTED_TRY(w.optional_field(c.column_index_offset.has_value(), "column_index_offset", TType::I64, 6,
                                      [&] { return enc.write_i64(*c.column_index_offset); }));
  VEXIL_EXPECTED_TRY(w.optional_field(c.column_index_length.has_value(), "column_index_length", TType::I32, 7,
                                      [&] { return enc.write_i32(*c.column_index_length); }));
  VEXIL_EXPECTED_TRY(w.optional_field(c.crypto_metadata.has_value(), "crypto_metadata", TType::Struct, 8,
                                      [&] { return write_column_crypto_metadata(*c.crypto_metadata, enc); }));
  // The bytes go out as they are held; no encryption happens here. They are independent of
  // meta_data, and a chunk that has both gets both fields.
  VEXIL_EXPECTED_TRY(w.optional_field(c.encrypted_column_metadata.has_value(), "encrypted_column_metadata",
                                      TType::String, 9,
                                      [&] { return enc.write_binary(bytes_of(*c.encrypted_column_metadata)); }));
  return w.finish();
}

ThriftResult<size_t> write_row_group(const RowGroup& g, CompactEncoder& enc) {
  StructWriter w(enc, "RowGroup");
  // Writes the chunks in the order they are held, each with its nested metadata. A group without
  // columns still gets the field, with an empty list, because read_row_group requires it.
  VEXIL_EXPECTED_TRY(w.field("columns", TType::List, 1, [&] {
    return write_list(enc, TType::Struct, g.columns, [&](const ColumnChunk& c) { return write_column_chunk(c, enc); });
  }));
  VEXIL_EXPECTED_TRY(w.field("total_byte_size", TType::I64, 2, [&] { return enc.write_i64(g.total_byte_size); }));
  VEXIL_EXPECTED_TRY(w.field("num_rows", TType::I64, 3, [&] { return enc.write_i64(g.num_rows); }));
  // An empty list of sorting columns is written as such; only an unset one is omitted.
  VEXIL_EXPECTED_TRY(w.optional_field(g.sorting_columns.has_value(), "sorting_columns", TType::List, 4, [&] {
    return write_list(enc, TType::Struct, *g.sorting_columns,
                      [&](const SortingColumn& c) { return write_sorting_column(c, enc); });
  }));
  VEXIL_EXPECTED_TRY(w.optional_field(g.file_offset.has_value(), "file_offset", TType::I64, 5,
                                      [&] { return enc.write_i64(*g.file_offset); }));
  VEXIL_EXPECTED_TRY(w.optional_field(g.total_compressed_size.has_value(), "total_compressed_size", TType::I64, 6,
                                      [&] { return enc.write_i64(*g.total_compressed_size); }));
  // I16 is the type read_row_group expects for the ordinal, so the value must not be widened to
  // I32.
  VEXIL_EXPECTED_TRY(w.optional_field(g.ordinal.has_value(), "ordinal", TType::I16, 7,
                                      [&] { return enc.write_i16(*g.ordinal); }));
  return w.finish();
}

ThriftResult<size_t> write_column_order(const ColumnOrder& order, CompactEncoder& enc) {
  // An order read from another file goes back as it came: its member id over an empty record.
  if (const auto* unknown = std::get_if<UnknownColumnOrder>(&order)) {
    // For an order read with member id 2, the union gets field 2 again. The name is a fixed text
    // for all such ids, so the id is what identifies the order.
    return write_union(enc, "ColumnOrder", "UNKNOWN", unknown->id, [&] { return write_empty_struct(enc, "ColumnOrder"); });
  }
  // What remains is TypeDefinedOrder, which has no data: field 1 over an empty record.
  return write_union(enc, "ColumnOrder", "TYPE_ORDER", 1, [&] { return write_empty_struct(enc, "TypeDefinedOrder"); });
}

ThriftResult<size_t> write_encryption_algorithm(const EncryptionAlgorithm& a, CompactEncoder& enc) {
  // The alternative decides the member id, 1 or 2. Since both records have the same fields, mixing
  // up the ids would yield a valid footer that names the wrong algorithm.
  if (const auto* v1 = std::get_if<AesGcmV1>(&a)) {
    return write_union(enc, "EncryptionAlgorithm", "AES_GCM_V1", 1, [&] { return write_aes(*v1, enc, "AesGcmV1"); });
  }
  return write_union(enc, "EncryptionAlgorithm", "AES_GCM_CTR_V1", 2,
                     [&] { return write_aes(std::get<AesGcmCtrV1>(a), enc, "AesGcmCtrV1"); });
}

// Produces the record alone; the length and magic that follow it in a Parquet file are not written
// here. The four required fields are written regardless of their value, so a default FileMetaData
// gives version 0, zero rows and two empty lists, which read_file_metadata accepts.
ThriftResult<size_t> write_file_metadata(const FileMetaData& m, CompactEncoder& enc) {
  StructWriter w(enc, "FileMetaData");
  VEXIL_EXPECTED_TRY(w.field("version", TType::I32, 1, [&] { return enc.write_i32(m.version); }));
  // The order of the elements carries meaning: Parquet flattens the schema tree depth first, and
  // num_children tells how many children follow a group. Elements are therefore written just as
  // they stand.
  VEXIL_EXPECTED_TRY(w.field("schema", TType::List, 2, [&] {
    return write_list(enc, TType::Struct, m.schema,
                      [&](const SchemaElement& e) { return write_schema_element(e, enc); });
  }));
  VEXIL_EXPECTED_TRY(w.field("num_rows", TType::I64, 3, [&] { return enc.write_i64(m.num_rows); }));
  // The bulk of the footer comes from here: for each row group, its column chunks, and for each
  // chunk its ColumnMetaData.
  VEXIL_EXPECTED_TRY(w.field("row_groups", TType::List, 4, [&] {
    return write_list(enc, TType::Struct, m.row_groups, [&](const RowGroup& g) { return write_row_group(g, enc); });
  }));
  VEXIL_EXPECTED_TRY(w.optional_field(m.key_value_metadata.has_value(), "key_value_metadata", TType::List, 5,
                                      [&] { return write_key_value_list(enc, *m.key_value_metadata); }));
  VEXIL_EXPECTED_TRY(w.optional_field(m.created_by.has_value(), "created_by", TType::String, 6,
                                      [&] { return enc.write_string(*m.created_by); }));
  // Entries are matched to columns by position, so an unknown order is still written as an entry
  // and not skipped.
  VEXIL_EXPECTED_TRY(w.optional_field(m.column_orders.has_value(), "column_orders", TType::List, 7, [&] {
    return write_list(enc, TType::Struct, *m.column_orders,
                      [&](const ColumnOrder& o) { return write_column_order(o, enc); });
  }));
  VEXIL_EXPECTED_TRY(w.optional_field(m.encryption_algorithm.has_value(), "encryption_algorithm", TType::Struct, 8,
                                      [&] { return write_encryption_algorithm(*m.encryption_algorithm, enc); }));
  // Key metadata is opaque to this code and is copied as raw bytes. As field 9 it closes the
  // record.
  VEXIL_EXPECTED_TRY(w.optional_field(m.footer_signing_key_metadata.has_value(), "footer_signing_key_metadata",
                                      TType::String, 9,
                                      [&] { return enc.write_binary(bytes_of(*m.footer_signing_key_metadata)); }));
  return w.finish();
}

}  // namespace vexil::parquet::format
