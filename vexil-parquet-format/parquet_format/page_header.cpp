/// Readers of the page header records.
#include "vexil-parquet-format/parquet_format/page_header.h"

#include "vexil-parquet-format/parquet_format/read_internal.h"

namespace vexil::parquet::format {

using detail::read_enum;
using detail::require;

// Decodes Thrift page header structs field by field from one shared CompactDecoder.
// read_page_header is the outer reader and calls the nested readers as their field ids turn up, so
// the decoder's position passes down into a nested struct and back. A reader's lambda matches ids
// and fills optionals, and after the loop the required ones are checked and copied into the
// result. A failure at any step returns early, so callers never get a half-filled record.
ThriftResult<DataPageHeader> read_data_page_header(CompactDecoder& dec) {
  // The optionals tell a missing field from a real zero: the struct's own defaults are 0 and
  // PLAIN, so filling it directly would make an absent num_values look like an empty page.
  std::optional<int32_t> num_values;
  std::optional<Encoding> encoding, def_encoding, rep_encoding;
  std::optional<Statistics> statistics;
  VEXIL_EXPECTED_TRY(read_struct_fields(dec, [&](int16_t id, TType wire) -> ThriftResult<bool> {
    switch (id) {
      VEXIL_THRIFT_FIELD(1, num_values, dec.read_i32())
      VEXIL_THRIFT_FIELD(2, encoding, read_enum<Encoding>(dec))
      VEXIL_THRIFT_FIELD(3, def_encoding, read_enum<Encoding>(dec))
      VEXIL_THRIFT_FIELD(4, rep_encoding, read_enum<Encoding>(dec))
      VEXIL_THRIFT_FIELD(5, statistics, read_statistics(dec))
      default:
        // False reports that this reader did not consume the field, which leaves
        // read_struct_fields to step over its value.
        return false;
    }
  }));
  // Checks run in id order, so a struct lacking both num_values and encoding reports num_values.
  // They also make the dereferences below valid.
  VEXIL_EXPECTED_TRY(require("DataPageHeader.num_values", num_values.has_value()));
  VEXIL_EXPECTED_TRY(require("DataPageHeader.encoding", encoding.has_value()));
  VEXIL_EXPECTED_TRY(require("DataPageHeader.definition_level_encoding", def_encoding.has_value()));
  VEXIL_EXPECTED_TRY(require("DataPageHeader.repetition_level_encoding", rep_encoding.has_value()));
  // Positional initialisation must follow the member order in the struct. The two level encodings
  // share a type, so swapping them would still compile.
  return DataPageHeader{*num_values, *encoding, *def_encoding, *rep_encoding,
                        std::move(statistics)};
}

// Every id is declined, but the loop still has to run to the struct's end, or the enclosing reader
// would resume inside this struct's bytes.
ThriftResult<IndexPageHeader> read_index_page_header(CompactDecoder& dec) {
  VEXIL_EXPECTED_TRY(
      read_struct_fields(dec, [](int16_t, TType) -> ThriftResult<bool> { return false; }));
  return IndexPageHeader{};
}

// Only is_sorted may be missing here. It is passed on as an optional, so absent, false and true
// stay three distinct results.
ThriftResult<DictionaryPageHeader> read_dictionary_page_header(CompactDecoder& dec) {
  std::optional<int32_t> num_values;
  std::optional<Encoding> encoding;
  std::optional<bool> is_sorted;
  VEXIL_EXPECTED_TRY(read_struct_fields(dec, [&](int16_t id, TType wire) -> ThriftResult<bool> {
    switch (id) {
      VEXIL_THRIFT_FIELD(1, num_values, dec.read_i32())
      VEXIL_THRIFT_FIELD(2, encoding, read_enum<Encoding>(dec))
      VEXIL_THRIFT_FIELD(3, is_sorted, dec.read_bool())
      default:
        return false;
    }
  }));
  VEXIL_EXPECTED_TRY(require("DictionaryPageHeader.num_values", num_values.has_value()));
  VEXIL_EXPECTED_TRY(require("DictionaryPageHeader.encoding", encoding.has_value()));
  return DictionaryPageHeader{*num_values, *encoding, is_sorted};
}

ThriftResult<DataPageHeaderV2> read_data_page_header_v2(CompactDecoder& dec) {
  // Five counts and lengths share one type, so the binding of id to variable in the switch is the
  // only thing keeping them apart.
  std::optional<int32_t> num_values, num_nulls, num_rows, def_len, rep_len;
  std::optional<Encoding> encoding;
  std::optional<bool> is_compressed;
  std::optional<Statistics> statistics;
  VEXIL_EXPECTED_TRY(read_struct_fields(dec, [&](int16_t id, TType wire) -> ThriftResult<bool> {
    switch (id) {
      VEXIL_THRIFT_FIELD(1, num_values, dec.read_i32())
      VEXIL_THRIFT_FIELD(2, num_nulls, dec.read_i32())
      VEXIL_THRIFT_FIELD(3, num_rows, dec.read_i32())
      VEXIL_THRIFT_FIELD(4, encoding, read_enum<Encoding>(dec))
      VEXIL_THRIFT_FIELD(5, def_len, dec.read_i32())
      VEXIL_THRIFT_FIELD(6, rep_len, dec.read_i32())
      VEXIL_THRIFT_FIELD(7, is_compressed, dec.read_bool())
      VEXIL_THRIFT_FIELD(8, statistics, read_statistics(dec))
      default:
        return false;
    }
  }));
  VEXIL_EXPECTED_TRY(require("DataPageHeaderV2.num_values", num_values.has_value()));
  VEXIL_EXPECTED_TRY(require("DataPageHeaderV2.num_nulls", num_nulls.has_value()));
  VEXIL_EXPECTED_TRY(require("DataPageHeaderV2.num_rows", num_rows.has_value()));
  VEXIL_EXPECTED_TRY(require("DataPageHeaderV2.encoding", encoding.has_value()));
  VEXIL_EXPECTED_TRY(
      require("DataPageHeaderV2.definition_levels_byte_length", def_len.has_value()));
  VEXIL_EXPECTED_TRY(
      require("DataPageHeaderV2.repetition_levels_byte_length", rep_len.has_value()));
  // Neither is_compressed nor statistics is required, so both go through without a check; the six
  // values before them are dereferenced only after their checks passed.
  return DataPageHeaderV2{*num_values, *num_nulls, *num_rows,     *encoding,
                          *def_len,    *rep_len,   is_compressed, std::move(statistics)};
}

ThriftResult<PageHeader> read_page_header(CompactDecoder& dec) {
  std::optional<PageType> type;
  std::optional<int32_t> uncompressed, compressed;
  // Optional members are decoded straight into out, while type and the two sizes wait in locals
  // because their members cannot show absence.
  PageHeader out;
  VEXIL_EXPECTED_TRY(read_struct_fields(dec, [&](int16_t id, TType wire) -> ThriftResult<bool> {
    switch (id) {
      VEXIL_THRIFT_FIELD(1, type, read_enum<PageType>(dec))
      VEXIL_THRIFT_FIELD(2, uncompressed, dec.read_i32())
      VEXIL_THRIFT_FIELD(3, compressed, dec.read_i32())
      VEXIL_THRIFT_FIELD(4, out.crc, dec.read_i32())
      VEXIL_THRIFT_FIELD(5, out.data_page_header, read_data_page_header(dec))
      VEXIL_THRIFT_FIELD(6, out.index_page_header, read_index_page_header(dec))
      VEXIL_THRIFT_FIELD(7, out.dictionary_page_header, read_dictionary_page_header(dec))
      VEXIL_THRIFT_FIELD(8, out.data_page_header_v2, read_data_page_header_v2(dec))
      default:
        return false;
    }
  }));
  // Nested headers were already checked inside the loop, so a data page header without num_values
  // fails before a missing page type is noticed.
  VEXIL_EXPECTED_TRY(require("PageHeader.type_", type.has_value()));
  VEXIL_EXPECTED_TRY(require("PageHeader.uncompressed_page_size", uncompressed.has_value()));
  VEXIL_EXPECTED_TRY(require("PageHeader.compressed_page_size", compressed.has_value()));
  out.type_ = *type;
  out.uncompressed_page_size = *uncompressed;
  out.compressed_page_size = *compressed;
  return out;
}

}  // namespace vexil::parquet::format
