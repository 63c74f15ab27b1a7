/// Readers of the file metadata records.
#include "vexil-parquet-format/parquet_format/file_metadata.h"

#include "vexil-parquet-format/parquet_format/read_internal.h"

namespace vexil::parquet::format {

using detail::as_member;
using detail::require;

// Decodes the footer record of a Parquet file, with read_file_metadata as the entry point. Control
// goes down depth first on one decoder: file, row groups, then column chunks, whose reader comes
// from column_chunk.h. Each reader has to leave the decoder behind its own record, because the
// next list element or field starts there. Required fields are gathered in local optionals and
// checked once the struct has been read, since fields may be absent. The two unions differ on an
// unknown member: a column order keeps its id, while the encryption algorithm leaves the case to
// read_union.
ThriftResult<SortingColumn> read_sorting_column(CompactDecoder& dec) {
  std::optional<int32_t> column_idx;
  std::optional<bool> descending, nulls_first;
  VEXIL_EXPECTED_TRY(read_struct_fields(dec, [&](int16_t id, TType wire) -> ThriftResult<bool> {
    switch (id) {
      VEXIL_THRIFT_FIELD(1, column_idx, dec.read_i32())
      VEXIL_THRIFT_FIELD(2, descending, dec.read_bool())
      VEXIL_THRIFT_FIELD(3, nulls_first, dec.read_bool())
      default: return false;
    }
  }));
  VEXIL_EXPECTED_TRY(require("SortingColumn.column_idx", column_idx.has_value()));
  VEXIL_EXPECTED_TRY(require("SortingColumn.descending", descending.has_value()));
  VEXIL_EXPECTED_TRY(require("SortingColumn.nulls_first", nulls_first.has_value()));
  return SortingColumn{*column_idx, *descending, *nulls_first};
}

ThriftResult<RowGroup> read_row_group(CompactDecoder& dec) {
  RowGroup out;
  // The columns list is required but may be empty; the check below tests that the field was there,
  // not how many chunks it holds.
  std::optional<std::vector<ColumnChunk>> columns;
  std::optional<int64_t> total_byte_size, num_rows;
  VEXIL_EXPECTED_TRY(read_struct_fields(dec, [&](int16_t id, TType wire) -> ThriftResult<bool> {
    switch (id) {
      VEXIL_THRIFT_FIELD(1, columns, read_list<ColumnChunk>(dec, read_column_chunk))
      VEXIL_THRIFT_FIELD(2, total_byte_size, dec.read_i64())
      VEXIL_THRIFT_FIELD(3, num_rows, dec.read_i64())
      VEXIL_THRIFT_FIELD(4, out.sorting_columns, read_list<SortingColumn>(dec, read_sorting_column))
      VEXIL_THRIFT_FIELD(5, out.file_offset, dec.read_i64())
      VEXIL_THRIFT_FIELD(6, out.total_compressed_size, dec.read_i64())
      VEXIL_THRIFT_FIELD(7, out.ordinal, dec.read_i16())
      default: return false;
    }
  }));
  VEXIL_EXPECTED_TRY(require("RowGroup.columns", columns.has_value()));
  VEXIL_EXPECTED_TRY(require("RowGroup.total_byte_size", total_byte_size.has_value()));
  VEXIL_EXPECTED_TRY(require("RowGroup.num_rows", num_rows.has_value()));
  out.columns = std::move(*columns);
  out.total_byte_size = *total_byte_size;
  out.num_rows = *num_rows;
  return out;
}

ThriftResult<ColumnOrder> read_column_order(CompactDecoder& dec) {
  // The result holds either a ColumnOrder or an UnknownUnionMember, so an id from a newer format
  // does not fail the whole footer.
  VEXIL_EXPECTED_ASSIGN_OR_RETURN(
      auto order,
      read_union_or_unknown<ColumnOrder>(dec, "ColumnOrder", [&](int16_t id) -> ThriftResult<std::optional<ColumnOrder>> {
        // The empty optional marks the member as unknown to read_union_or_unknown.
        if (id != 1) return std::optional<ColumnOrder>();
        VEXIL_EXPECTED_TRY(read_empty_struct(dec));
        return std::optional<ColumnOrder>(TypeDefinedOrder{});
      }));
  // Member id 2, say, becomes UnknownColumnOrder{2}. The entry keeps its place in the list of
  // orders, and the id is at hand when the record is written again.
  if (const auto* unknown = std::get_if<UnknownUnionMember>(&order)) {
    return ColumnOrder(UnknownColumnOrder{unknown->id});
  }
  return std::get<ColumnOrder>(std::move(order));
}

namespace {

// AesGcmV1 and AesGcmCtrV1 have the same fields.
template <class T>
ThriftResult<T> read_aes(CompactDecoder& dec) {
  // All three fields are optional, so there is nothing to check after the loop. T needs members
  // with these three names.
  T out;
  VEXIL_EXPECTED_TRY(read_struct_fields(dec, [&](int16_t id, TType wire) -> ThriftResult<bool> {
    switch (id) {
      VEXIL_THRIFT_FIELD(1, out.aad_prefix, dec.read_binary())
      VEXIL_THRIFT_FIELD(2, out.aad_file_unique, dec.read_binary())
      VEXIL_THRIFT_FIELD(3, out.supply_aad_prefix, dec.read_bool())
      default: return false;
    }
  }));
  return out;
}

}  // namespace

ThriftResult<EncryptionAlgorithm> read_encryption_algorithm(CompactDecoder& dec) {
  using E = EncryptionAlgorithm;
  return read_union<E>(dec, "EncryptionAlgorithm", [&](int16_t id) -> ThriftResult<std::optional<E>> {
    switch (id) {
      // The two member records look alike on the wire, so the union's member id alone tells them
      // apart; id and template argument must stay paired.
      case 1: return as_member<E>(read_aes<AesGcmV1>(dec));
      case 2: return as_member<E>(read_aes<AesGcmCtrV1>(dec));
      default: return std::optional<E>();
    }
  });
}

ThriftResult<FileMetaData> read_file_metadata(CompactDecoder& dec) {
  FileMetaData out;
  // Locals for the four required fields; zero rows or an empty list of row groups is valid and
  // must not be mistaken for a missing field.
  std::optional<int32_t> version;
  std::optional<std::vector<SchemaElement>> schema;
  std::optional<int64_t> num_rows;
  std::optional<std::vector<RowGroup>> row_groups;
  VEXIL_EXPECTED_TRY(read_struct_fields(dec, [&](int16_t id, TType wire) -> ThriftResult<bool> {
    switch (id) {
      VEXIL_THRIFT_FIELD(1, version, dec.read_i32())
      VEXIL_THRIFT_FIELD(2, schema, read_list<SchemaElement>(dec, read_schema_element))
      VEXIL_THRIFT_FIELD(3, num_rows, dec.read_i64())
      VEXIL_THRIFT_FIELD(4, row_groups, read_list<RowGroup>(dec, read_row_group))
      VEXIL_THRIFT_FIELD(5, out.key_value_metadata, read_list<KeyValue>(dec, read_key_value))
      VEXIL_THRIFT_FIELD(6, out.created_by, dec.read_string())
      VEXIL_THRIFT_FIELD(7, out.column_orders, read_list<ColumnOrder>(dec, read_column_order))
      VEXIL_THRIFT_FIELD(8, out.encryption_algorithm, read_encryption_algorithm(dec))
      VEXIL_THRIFT_FIELD(9, out.footer_signing_key_metadata, dec.read_binary())
      default: return false;
    }
  }));
  // Presence is all that is checked. The version number is taken as read, and num_rows is not
  // compared with the sum over the row groups.
  VEXIL_EXPECTED_TRY(require("FileMetaData.version", version.has_value()));
  VEXIL_EXPECTED_TRY(require("FileMetaData.schema", schema.has_value()));
  VEXIL_EXPECTED_TRY(require("FileMetaData.num_rows", num_rows.has_value()));
  VEXIL_EXPECTED_TRY(require("FileMetaData.row_groups", row_groups.has_value()));
  out.version = *version;
  // Schema and row groups are moved, which spares a copy of the whole tree of column chunks.
  out.schema = std::move(*schema);
  out.num_rows = *num_rows;
  out.row_groups = std::move(*row_groups);
  return out;
}

}  // namespace vexil::parquet::format
