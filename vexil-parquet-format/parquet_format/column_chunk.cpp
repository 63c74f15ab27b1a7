/// Readers of the column chunk records.
#include "vexil-parquet-format/parquet_format/column_chunk.h"

#include <fmt/format.h>

#include "vexil-parquet-format/parquet_format/read_internal.h"

namespace vexil::parquet::format {

using detail::as_member;
using detail::read_enum;
using detail::require;

// Decodes the column chunk records of a Parquet footer from Thrift compact data. Each struct
// reader gives read_struct_fields a lambda that maps a field id to its target and returns false
// for an id it has no case for. Optional fields go straight into the result; required ones land in
// local optionals, so that a missing field can be told from one that holds zero. Nested records
// are read by their own readers on the same decoder, with read_column_chunk at the top, so the
// decoder's position is the state they share. A failure at any depth is passed up.
std::string page_type_debug(PageType t) { return fmt::format("PageType({})", int32_t(t)); }

// Serves the schema paths of both ColumnMetaData and EncryptionWithColumnKey.
ThriftResult<std::vector<std::string>> read_string_list(CompactDecoder& dec) {
  return read_list<std::string>(dec, [](CompactDecoder& d) { return d.read_string(); });
}

// No field is required, so an empty struct gives a Statistics with nothing set. The pairs max/min
// (ids 1, 2) and max_value/min_value (ids 5, 6) are kept apart, and choosing between them is left
// to the user of the record. In both pairs the maximum has the lower id.
ThriftResult<Statistics> read_statistics(CompactDecoder& dec) {
  Statistics out;
  VEXIL_EXPECTED_TRY(read_struct_fields(dec, [&](int16_t id, TType wire) -> ThriftResult<bool> {
    switch (id) {
      VEXIL_THRIFT_FIELD(1, out.max, dec.read_binary())
      VEXIL_THRIFT_FIELD(2, out.min, dec.read_binary())
      VEXIL_THRIFT_FIELD(3, out.null_count, dec.read_i64())
      VEXIL_THRIFT_FIELD(4, out.distinct_count, dec.read_i64())
      VEXIL_THRIFT_FIELD(5, out.max_value, dec.read_binary())
      VEXIL_THRIFT_FIELD(6, out.min_value, dec.read_binary())
      VEXIL_THRIFT_FIELD(7, out.is_max_value_exact, dec.read_bool())
      VEXIL_THRIFT_FIELD(8, out.is_min_value_exact, dec.read_bool())
      default: return false;
    }
  }));
  return out;
}

ThriftResult<PageEncodingStats> read_page_encoding_stats(CompactDecoder& dec) {
  // The defaults of PageEncodingStats (DATA_PAGE, PLAIN, 0) are valid values and would hide a
  // missing field, hence the local optionals.
  std::optional<PageType> page_type;
  std::optional<Encoding> encoding;
  std::optional<int32_t> count;
  VEXIL_EXPECTED_TRY(read_struct_fields(dec, [&](int16_t id, TType wire) -> ThriftResult<bool> {
    switch (id) {
      VEXIL_THRIFT_FIELD(1, page_type, read_enum<PageType>(dec))
      VEXIL_THRIFT_FIELD(2, encoding, read_enum<Encoding>(dec))
      VEXIL_THRIFT_FIELD(3, count, dec.read_i32())
      default: return false;
    }
  }));
  // These checks must come before the dereferences below; the first missing field, in id order, is
  // the one reported.
  VEXIL_EXPECTED_TRY(require("PageEncodingStats.page_type", page_type.has_value()));
  VEXIL_EXPECTED_TRY(require("PageEncodingStats.encoding", encoding.has_value()));
  VEXIL_EXPECTED_TRY(require("PageEncodingStats.count", count.has_value()));
  return PageEncodingStats{*page_type, *encoding, *count};
}

ThriftResult<SizeStatistics> read_size_statistics(CompactDecoder& dec) {
  SizeStatistics out;
  // Shared by both histograms. It takes the decoder as a parameter because read_list passes one to
  // its element reader.
  auto read_i64 = [](CompactDecoder& d) { return d.read_i64(); };
  VEXIL_EXPECTED_TRY(read_struct_fields(dec, [&](int16_t id, TType wire) -> ThriftResult<bool> {
    switch (id) {
      VEXIL_THRIFT_FIELD(1, out.unencoded_byte_array_data_bytes, dec.read_i64())
      VEXIL_THRIFT_FIELD(2, out.repetition_level_histogram, read_list<int64_t>(dec, read_i64))
      VEXIL_THRIFT_FIELD(3, out.definition_level_histogram, read_list<int64_t>(dec, read_i64))
      default: return false;
    }
  }));
  return out;
}

// Just the key is required. A pair without a value keeps an empty optional, which differs from a
// value that is an empty string.
ThriftResult<KeyValue> read_key_value(CompactDecoder& dec) {
  std::optional<std::string> key;
  std::optional<std::string> value;
  VEXIL_EXPECTED_TRY(read_struct_fields(dec, [&](int16_t id, TType wire) -> ThriftResult<bool> {
    switch (id) {
      VEXIL_THRIFT_FIELD(1, key, dec.read_string())
      VEXIL_THRIFT_FIELD(2, value, dec.read_string())
      default: return false;
    }
  }));
  VEXIL_EXPECTED_TRY(require("KeyValue.key", key.has_value()));
  return KeyValue{std::move(*key), std::move(value)};
}

namespace {

ThriftResult<EncryptionWithColumnKey> read_encryption_with_column_key(CompactDecoder& dec) {
  std::optional<std::vector<std::string>> path;
  EncryptionWithColumnKey out;
  VEXIL_EXPECTED_TRY(read_struct_fields(dec, [&](int16_t id, TType wire) -> ThriftResult<bool> {
    switch (id) {
      VEXIL_THRIFT_FIELD(1, path, read_string_list(dec))
      VEXIL_THRIFT_FIELD(2, out.key_metadata, dec.read_binary())
      default: return false;
    }
  }));
  // Tests for the presence of the path, not its length: an empty list passes.
  VEXIL_EXPECTED_TRY(require("EncryptionWithColumnKey.path_in_schema", path.has_value()));
  out.path_in_schema = std::move(*path);
  return out;
}

}  // namespace

ThriftResult<ColumnCryptoMetaData> read_column_crypto_metadata(CompactDecoder& dec) {
  using C = ColumnCryptoMetaData;
  return read_union<C>(dec, "ColumnCryptoMetaData", [&](int16_t id) -> ThriftResult<std::optional<C>> {
    switch (id) {
      case 1: {
        // The member carries no data, but its struct still stands in the stream and must be read
        // to bring the decoder behind it.
        VEXIL_EXPECTED_TRY(read_empty_struct(dec));
        return std::optional<C>(EncryptionWithFooterKey{});
      }
      // as_member turns the result for the member record into one for the union and hands on a
      // failure.
      case 2: return as_member<C>(read_encryption_with_column_key(dec));
      // An empty optional tells read_union that the id belongs to no known member; it is not an
      // error by itself.
      default: return std::optional<C>();
    }
  });
}

ThriftResult<ColumnMetaData> read_column_metadata(CompactDecoder& dec) {
  ColumnMetaData out;
  // Targets for the eight required fields. The other eight are optional in ColumnMetaData and are
  // filled in place.
  std::optional<Type> type;
  std::optional<std::vector<Encoding>> encodings;
  std::optional<std::vector<std::string>> path;
  std::optional<CompressionCodec> codec;
  std::optional<int64_t> num_values, uncompressed, compressed, data_page_offset;
  VEXIL_EXPECTED_TRY(read_struct_fields(dec, [&](int16_t id, TType wire) -> ThriftResult<bool> {
    switch (id) {
      VEXIL_THRIFT_FIELD(1, type, read_enum<Type>(dec))
      VEXIL_THRIFT_FIELD(2, encodings, read_list<Encoding>(dec, read_enum<Encoding>))
      VEXIL_THRIFT_FIELD(3, path, read_string_list(dec))
      VEXIL_THRIFT_FIELD(4, codec, read_enum<CompressionCodec>(dec))
      VEXIL_THRIFT_FIELD(5, num_values, dec.read_i64())
      VEXIL_THRIFT_FIELD(6, uncompressed, dec.read_i64())
      VEXIL_THRIFT_FIELD(7, compressed, dec.read_i64())
      VEXIL_THRIFT_FIELD(8, out.key_value_metadata, read_list<KeyValue>(dec, read_key_value))
      VEXIL_THRIFT_FIELD(9, data_page_offset, dec.read_i64())
      VEXIL_THRIFT_FIELD(10, out.index_page_offset, dec.read_i64())
      VEXIL_THRIFT_FIELD(11, out.dictionary_page_offset, dec.read_i64())
      VEXIL_THRIFT_FIELD(12, out.statistics, read_statistics(dec))
      VEXIL_THRIFT_FIELD(13, out.encoding_stats, read_list<PageEncodingStats>(dec, read_page_encoding_stats))
      VEXIL_THRIFT_FIELD(14, out.bloom_filter_offset, dec.read_i64())
      VEXIL_THRIFT_FIELD(15, out.bloom_filter_length, dec.read_i32())
      VEXIL_THRIFT_FIELD(16, out.size_statistics, read_size_statistics(dec))
      default: return false;
    }
  }));
  VEXIL_EXPECTED_TRY(require("ColumnMetaData.type_", type.has_value()));
  VEXIL_EXPECTED_TRY(require("ColumnMetaData.encodings", encodings.has_value()));
  VEXIL_EXPECTED_TRY(require("ColumnMetaData.path_in_schema", path.has_value()));
  VEXIL_EXPECTED_TRY(require("ColumnMetaData.codec", codec.has_value()));
  VEXIL_EXPECTED_TRY(require("ColumnMetaData.num_values", num_values.has_value()));
  VEXIL_EXPECTED_TRY(require("ColumnMetaData.total_uncompressed_size", uncompressed.has_value()));
  VEXIL_EXPECTED_TRY(require("ColumnMetaData.total_compressed_size", compressed.has_value()));
  VEXIL_EXPECTED_TRY(require("ColumnMetaData.data_page_offset", data_page_offset.has_value()));
  // Reached after all eight checks, so each optional holds a value. The two lists are moved out,
  // which leaves the locals unusable.
  out.type_ = *type;
  out.encodings = std::move(*encodings);
  out.path_in_schema = std::move(*path);
  out.codec = *codec;
  out.num_values = *num_values;
  out.total_uncompressed_size = *uncompressed;
  out.total_compressed_size = *compressed;
  out.data_page_offset = *data_page_offset;
  return out;
}

// Only file_offset is required. A chunk without meta_data, for instance one that has just
// encrypted_column_metadata, reads successfully, so callers have to test meta_data before use. The
// encrypted bytes are stored as they come and are not decoded here.
ThriftResult<ColumnChunk> read_column_chunk(CompactDecoder& dec) {
  ColumnChunk out;
  std::optional<int64_t> file_offset;
  VEXIL_EXPECTED_TRY(read_struct_fields(dec, [&](int16_t id, TType wire) -> ThriftResult<bool> {
    switch (id) {
      VEXIL_THRIFT_FIELD(1, out.file_path, dec.read_string())
      VEXIL_THRIFT_FIELD(2, file_offset, dec.read_i64())
      VEXIL_THRIFT_FIELD(3, out.meta_data, read_column_metadata(dec))
      VEXIL_THRIFT_FIELD(4, out.offset_index_offset, dec.read_i64())
      VEXIL_THRIFT_FIELD(5, out.offset_index_length, dec.read_i32())
      VEXIL_THRIFT_FIELD(6, out.column_index_offset, dec.read_i64())
      VEXIL_THRIFT_FIELD(7, out.column_index_length, dec.read_i32())
      VEXIL_THRIFT_FIELD(8, out.crypto_metadata, read_column_crypto_metadata(dec))
      VEXIL_THRIFT_FIELD(9, out.encrypted_column_metadata, dec.read_binary())
      default: return false;
    }
  }));
  VEXIL_EXPECTED_TRY(require("ColumnChunk.file_offset", file_offset.has_value()));
  out.file_offset = *file_offset;
  return out;
}

}  // namespace vexil::parquet::format
