/// Writers of the page-level records: page headers, statistics and the page indexes.
#include "vexil-parquet-format/parquet_format/record_write.h"
#include "vexil-parquet-format/parquet_format/record_write_internal.h"

namespace vexil::parquet::format {

using detail::bytes_of;
using detail::StructWriter;
using detail::write_list;

// Encodes page headers, statistics and page indexes as Thrift structs into a shared
// CompactEncoder. Each writer with fields opens a StructWriter, emits its fields in ascending id
// order and ends with finish, whose result it returns. Nested records are written by callbacks
// that call another writer on the same encoder, so their bytes land inside the parent's field.
// Optional members are left out when absent, and a failing step returns at once without calling
// finish.
ThriftResult<size_t> write_data_page_header(const DataPageHeader& h, CompactEncoder& enc) {
  StructWriter w(enc, "DataPageHeader");
  VEXIL_EXPECTED_TRY(w.field("num_values", TType::I32, 1, [&] { return enc.write_i32(h.num_values); }));
  VEXIL_EXPECTED_TRY(w.field("encoding", TType::I32, 2, [&] { return enc.write_i32(int32_t(h.encoding)); }));
  VEXIL_EXPECTED_TRY(w.field("definition_level_encoding", TType::I32, 3,
                             [&] { return enc.write_i32(int32_t(h.definition_level_encoding)); }));
  VEXIL_EXPECTED_TRY(w.field("repetition_level_encoding", TType::I32, 4,
                             [&] { return enc.write_i32(int32_t(h.repetition_level_encoding)); }));
  VEXIL_EXPECTED_TRY(w.optional_field(h.statistics.has_value(), "statistics", TType::Struct, 5,
                                      [&] { return write_statistics(*h.statistics, enc); }));
  return w.finish();
}

// The ids match the cases in read_data_page_header_v2, so a change to one side needs the same
// change on the other. Counts and level lengths are written as given, without being compared with
// the page's contents.
ThriftResult<size_t> write_data_page_header_v2(const DataPageHeaderV2& h, CompactEncoder& enc) {
  StructWriter w(enc, "DataPageHeaderV2");
  VEXIL_EXPECTED_TRY(w.field("num_values", TType::I32, 1, [&] { return enc.write_i32(h.num_values); }));
  VEXIL_EXPECTED_TRY(w.field("num_nulls", TType::I32, 2, [&] { return enc.write_i32(h.num_nulls); }));
  VEXIL_EXPECTED_TRY(w.field("num_rows", TType::I32, 3, [&] { return enc.write_i32(h.num_rows); }));
  VEXIL_EXPECTED_TRY(w.field("encoding", TType::I32, 4, [&] { return enc.write_i32(int32_t(h.encoding)); }));
  VEXIL_EXPECTED_TRY(w.field("definition_levels_byte_length", TType::I32, 5,
                             [&] { return enc.write_i32(h.definition_levels_byte_length); }));
  VEXIL_EXPECTED_TRY(w.field("repetition_levels_byte_length", TType::I32, 6,
                             [&] { return enc.write_i32(h.repetition_levels_byte_length); }));
  // An absent flag is omitted rather than written as true, so a header that was read and written
  // again keeps the difference. The callback dereferences the optional and so relies on running
  // only when the flag is present.
  VEXIL_EXPECTED_TRY(w.optional_field(h.is_compressed.has_value(), "is_compressed", TType::Bool, 7,
                                      [&] { return enc.write_bool(*h.is_compressed); }));
  VEXIL_EXPECTED_TRY(w.optional_field(h.statistics.has_value(), "statistics", TType::Struct, 8,
                                      [&] { return write_statistics(*h.statistics, enc); }));
  return w.finish();
}

// The encoding goes out as its plain integer value, the form that read_enum turns back into an
// Encoding.
ThriftResult<size_t> write_dictionary_page_header(const DictionaryPageHeader& h, CompactEncoder& enc) {
  StructWriter w(enc, "DictionaryPageHeader");
  VEXIL_EXPECTED_TRY(w.field("num_values", TType::I32, 1, [&] { return enc.write_i32(h.num_values); }));
  VEXIL_EXPECTED_TRY(w.field("encoding", TType::I32, 2, [&] { return enc.write_i32(int32_t(h.encoding)); }));
  VEXIL_EXPECTED_TRY(w.optional_field(h.is_sorted.has_value(), "is_sorted", TType::Bool, 3,
                                      [&] { return enc.write_bool(*h.is_sorted); }));
  return w.finish();
}

// The struct has no members to read, but an empty struct must still be emitted, since the parent
// has announced a struct value for this field.
ThriftResult<size_t> write_index_page_header(const IndexPageHeader&, CompactEncoder& enc) {
  return detail::write_empty_struct(enc, "IndexPageHeader");
}

// The page type is not matched against the nested headers: each one that is present gets written,
// whatever the type says. The caller must therefore set the matching header, and must know both
// body sizes before calling, as they are not measured here.
ThriftResult<size_t> write_page_header(const PageHeader& h, CompactEncoder& enc) {
  StructWriter w(enc, "PageHeader");
  VEXIL_EXPECTED_TRY(w.field("type", TType::I32, 1, [&] { return enc.write_i32(int32_t(h.type_)); }));
  VEXIL_EXPECTED_TRY(w.field("uncompressed_page_size", TType::I32, 2,
                             [&] { return enc.write_i32(h.uncompressed_page_size); }));
  VEXIL_EXPECTED_TRY(
      w.field("compressed_page_size", TType::I32, 3, [&] { return enc.write_i32(h.compressed_page_size); }));
  // Presence decides, not the value: a checksum of 0 is written, and only an empty optional is
  // skipped. A checksum with its top bit set is held as a negative int32_t and written as such.
  VEXIL_EXPECTED_TRY(w.optional_field(h.crc.has_value(), "crc", TType::I32, 4, [&] { return enc.write_i32(*h.crc); }));
  // The nested writer opens its own StructWriter, so its ids start again at 1 while the parent
  // continues with id 6 afterwards.
  VEXIL_EXPECTED_TRY(w.optional_field(h.data_page_header.has_value(), "data_page_header", TType::Struct, 5,
                                      [&] { return write_data_page_header(*h.data_page_header, enc); }));
  VEXIL_EXPECTED_TRY(w.optional_field(h.index_page_header.has_value(), "index_page_header", TType::Struct, 6,
                                      [&] { return write_index_page_header(*h.index_page_header, enc); }));
  VEXIL_EXPECTED_TRY(w.optional_field(h.dictionary_page_header.has_value(), "dictionary_page_header", TType::Struct,
                                      7, [&] { return write_dictionary_page_header(*h.dictionary_page_header, enc); }));
  VEXIL_EXPECTED_TRY(w.optional_field(h.data_page_header_v2.has_value(), "data_page_header_v2", TType::Struct, 8,
                                      [&] { return write_data_page_header_v2(*h.data_page_header_v2, enc); }));
  return w.finish();
}

// All fields are optional, so a Statistics with nothing set still yields a struct, just one
// without fields. That differs from a parent that has no statistics, where the field itself is
// left out.
ThriftResult<size_t> write_statistics(const Statistics& s, CompactEncoder& enc) {
  StructWriter w(enc, "Statistics");
  // An empty byte string that is present is written with length zero, which a reader can tell from
  // a missing bound.
  VEXIL_EXPECTED_TRY(w.optional_field(s.max.has_value(), "max", TType::String, 1,
                                      [&] { return enc.write_binary(bytes_of(*s.max)); }));
  VEXIL_EXPECTED_TRY(w.optional_field(s.min.has_value(), "min", TType::String, 2,
                                      [&] { return enc.write_binary(bytes_of(*s.min)); }));
  VEXIL_EXPECTED_TRY(w.optional_field(s.null_count.has_value(), "null_count", TType::I64, 3,
                                      [&] { return enc.write_i64(*s.null_count); }));
  VEXIL_EXPECTED_TRY(w.optional_field(s.distinct_count.has_value(), "distinct_count", TType::I64, 4,
                                      [&] { return enc.write_i64(*s.distinct_count); }));
  // The max_value and min_value pair is written independently of max and min; neither pair is
  // derived from the other, so a caller wanting both must fill both.
  VEXIL_EXPECTED_TRY(w.optional_field(s.max_value.has_value(), "max_value", TType::String, 5,
                                      [&] { return enc.write_binary(bytes_of(*s.max_value)); }));
  VEXIL_EXPECTED_TRY(w.optional_field(s.min_value.has_value(), "min_value", TType::String, 6,
                                      [&] { return enc.write_binary(bytes_of(*s.min_value)); }));
  VEXIL_EXPECTED_TRY(w.optional_field(s.is_max_value_exact.has_value(), "is_max_value_exact", TType::Bool, 7,
                                      [&] { return enc.write_bool(*s.is_max_value_exact); }));
  VEXIL_EXPECTED_TRY(w.optional_field(s.is_min_value_exact.has_value(), "is_min_value_exact", TType::Bool, 8,
                                      [&] { return enc.write_bool(*s.is_min_value_exact); }));
  return w.finish();
}

// The lists run parallel, with entry i describing page i, and each is written with its own length,
// so the caller must keep them in step. With three pages of which the second holds only nulls,
// null_pages is {false, true, false} and min_values and max_values still need three entries, the
// second serving as a placeholder.
ThriftResult<size_t> write_column_index(const ColumnIndex& c, CompactEncoder& enc) {
  // Both helpers capture enc by reference and write straight into it, so they must be called
  // inside a field callback, once the field has been started.
  auto i64_list = [&](const std::vector<int64_t>& v) {
    return write_list(enc, TType::I64, v, [&](int64_t x) { return enc.write_i64(x); });
  };
  auto binary_list = [&](const std::vector<std::vector<uint8_t>>& v) {
    return write_list(enc, TType::String, v, [&](const std::vector<uint8_t>& b) { return enc.write_binary(bytes_of(b)); });
  };
  StructWriter w(enc, "ColumnIndex");
  // In the compact protocol a bool in a list takes a byte of its own, while a bool that is a
  // struct field is carried in the field header.
  VEXIL_EXPECTED_TRY(w.field("null_pages", TType::List, 1, [&] {
    return write_list(enc, TType::Bool, c.null_pages, [&](bool b) { return enc.write_bool(b); });
  }));
  VEXIL_EXPECTED_TRY(w.field("min_values", TType::List, 2, [&] { return binary_list(c.min_values); }));
  VEXIL_EXPECTED_TRY(w.field("max_values", TType::List, 3, [&] { return binary_list(c.max_values); }));
  VEXIL_EXPECTED_TRY(
      w.field("boundary_order", TType::I32, 4, [&] { return enc.write_i32(int32_t(c.boundary_order)); }));
  // A present but empty vector is written as a list of length zero; only an empty optional drops
  // the field.
  VEXIL_EXPECTED_TRY(w.optional_field(c.null_counts.has_value(), "null_counts", TType::List, 5,
                                      [&] { return i64_list(*c.null_counts); }));
  // Histograms are flat lists holding one block of counts per page, a count for each level. Two
  // pages with a maximum repetition level of 1 give 2 x 2 = 4 entries, the first two for page 0.
  VEXIL_EXPECTED_TRY(w.optional_field(c.repetition_level_histograms.has_value(), "repetition_level_histograms",
                                      TType::List, 6, [&] { return i64_list(*c.repetition_level_histograms); }));
  VEXIL_EXPECTED_TRY(w.optional_field(c.definition_level_histograms.has_value(), "definition_level_histograms",
                                      TType::List, 7, [&] { return i64_list(*c.definition_level_histograms); }));
  return w.finish();
}

// All three fields are written even when zero, so the first page's first_row_index of 0 appears
// explicitly. The offset is 64-bit because it can lie beyond 2 GiB, while a page's size is an
// int32_t as in PageHeader.
ThriftResult<size_t> write_page_location(const PageLocation& p, CompactEncoder& enc) {
  StructWriter w(enc, "PageLocation");
  VEXIL_EXPECTED_TRY(w.field("offset", TType::I64, 1, [&] { return enc.write_i64(p.offset); }));
  VEXIL_EXPECTED_TRY(
      w.field("compressed_page_size", TType::I32, 2, [&] { return enc.write_i32(p.compressed_page_size); }));
  VEXIL_EXPECTED_TRY(w.field("first_row_index", TType::I64, 3, [&] { return enc.write_i64(p.first_row_index); }));
  return w.finish();
}

ThriftResult<size_t> write_offset_index(const OffsetIndex& o, CompactEncoder& enc) {
  StructWriter w(enc, "OffsetIndex");
  // List elements carry no field header of their own. Each location is a complete struct closed by
  // its own finish, which is how a reader finds where the next one begins. An empty vector still
  // produces the field, with a zero-length list.
  VEXIL_EXPECTED_TRY(w.field("page_locations", TType::List, 1, [&] {
    return write_list(enc, TType::Struct, o.page_locations,
                      [&](const PageLocation& p) { return write_page_location(p, enc); });
  }));
  // When present, this list pairs with page_locations by position, so it should hold one byte
  // count per page; the lengths are not compared here.
  VEXIL_EXPECTED_TRY(w.optional_field(o.unencoded_byte_array_data_bytes.has_value(),
                                      "unencoded_byte_array_data_bytes", TType::List, 2, [&] {
                                        return write_list(enc, TType::I64, *o.unencoded_byte_array_data_bytes,
                                                          [&](int64_t x) { return enc.write_i64(x); });
                                      }));
  return w.finish();
}

}  // namespace vexil::parquet::format
