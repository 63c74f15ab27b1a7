/// Files of the engine's writer whose flat pages were damaged after writing: RLE booleans of an
/// optional leaf relabelled required, V2 headers that count no null where the levels hold one, and
/// V2 headers whose value count differs from their rows. Each reads the values its levels place or
/// is refused naming the column and page, never read as values moved to other rows.
#include <gtest/gtest.h>

#include <functional>

#include "vexil-io/tests/support/nested_parquet.h"
#include "vexil-io/tests/support/parquet_footer_edit.h"
#include "vexil-io/tests/support/parquet_read_text.h"
#include "vexil-parquet-format/parquet_format/page_header.h"
#include "vexil-parquet-format/parquet_format/record_write.h"
#include "vexil-parquet-format/thrift/protocol/byte_sink.h"
#include "vexil-parquet-format/thrift/protocol/compact_encoder.h"
#include "vexil-parquet/parquet/page/reader.h"

namespace vexil::io {
namespace {

using namespace vexil::io::testing;
namespace pf = parquet::format;
using V = parquet::DataPageVersion;
using parquet::Encoding;

// Rewrites the header of data page `page` (from 0) of leaf `column` in the first row group with
// `edit`, in place: the edit must keep the header's encoded size.
void edit_data_page(std::vector<uint8_t>& file, size_t column, size_t page,
                    const std::function<void(pf::PageHeader&)>& edit) {
  const pf::FileMetaData footer = footer_record(file);
  const pf::ColumnMetaData& md = *footer.row_groups[0].columns[column].meta_data;
  size_t pos = size_t(md.dictionary_page_offset.value_or(md.data_page_offset));
  for (size_t seen = 0;;) {
    const size_t start = pos;
    auto h = parquet::decode_page_header(file, pos, 1 << 20);
    ASSERT_TRUE(h.has_value());
    if (h->dictionary_page_header || seen++ < page) {
      pos += size_t(h->compressed_page_size);
      continue;
    }
    edit(*h);
    std::vector<uint8_t> bytes;
    pf::VecSink sink(bytes);
    pf::CompactEncoder enc(sink);
    ASSERT_TRUE(pf::write_page_header(*h, enc).has_value());
    ASSERT_EQ(bytes.size(), pos - start);
    std::copy(bytes.begin(), bytes.end(), file.begin() + std::ptrdiff_t(start));
    return;
  }
}

// The value counts of the data pages of leaf `column` in the first row group.
std::vector<int32_t> data_page_values(const std::vector<uint8_t>& file, size_t column) {
  const pf::FileMetaData footer = footer_record(file);
  const pf::ColumnMetaData& md = *footer.row_groups[0].columns[column].meta_data;
  size_t pos = size_t(md.dictionary_page_offset.value_or(md.data_page_offset));
  std::vector<int32_t> out;
  int64_t values = 0;
  while (values < md.num_values) {
    auto h = parquet::decode_page_header(file, pos, 1 << 20);
    EXPECT_TRUE(h.has_value());
    if (!h) break;
    pos += size_t(h->compressed_page_size);
    if (h->dictionary_page_header) continue;
    const int32_t n = h->data_page_header_v2 ? h->data_page_header_v2->num_values
                                             : h->data_page_header->num_values;
    out.push_back(n);
    values += n;
  }
  return out;
}

// ---------------------------------------------------------------------------------------------
// RLE booleans of optional leaves relabelled required: their value section has the form of the
// level section in front of it.

TEST(ParquetDamagedFlatPagesTest, RleBooleansRelabelledRequiredAreRefusedNamingTheColumn) {
  const auto bools = [](std::vector<Opt<bool>> v) {
    return arrow::BooleanArray::from_options(v).boxed_clone();
  };
  std::vector<std::vector<ArrayRef>> batches(1);
  batches[0].push_back(bools({false, false, true, false, false, true}));
  batches[0].push_back(bools({false, std::nullopt, true, false, std::nullopt, false}));
  const std::vector<Field> fields = {Field("b", ArrowDataType::boolean(), true),
                                     Field("bn", ArrowDataType::boolean(), true)};
  struct Case {
    const char* name;
    const char* leaf;
    const char* v1;  // the error of V1 pages
    const char*
        v2;  // the error of V2 pages; null: they keep their levels apart and read as written
  };
  const Case cases[] = {
      {"rle_bool", "b",
       "The RLE booleans of a page of column b declare 2 bytes of runs, where its value section "
       "holds 8 after their length",
       nullptr},
      {"rle_bool_with_nulls", "bn",
       "The RLE booleans of a page of column bn declare 2 bytes of runs, where its value section "
       "holds 8 after their length",
       "The V2 page of column bn holds 2 null values by its header, but the column is required"},
  };
  for (const V version : {V::V1, V::V2}) {
    parquet::PageWriteOptions options;
    options.version = version;
    auto good = write_arrays(fields, batches, options,
                             std::vector<std::vector<Encoding>>(2, {Encoding::Rle}));
    ASSERT_TRUE(good.has_value());
    const std::string unlabelled =
        read_text(edited(*good, [](pf::FileMetaData& f) { f.key_value_metadata.reset(); }));
    ASSERT_EQ(unlabelled,
              "6x2\nb Boolean:Boolean(false),Boolean(false),Boolean(true),Boolean(false),"
              "Boolean(false),Boolean(true),\nbn Boolean:Boolean(false),Null,Boolean(true),"
              "Boolean(false),Null,Boolean(false),\n");
    for (const Case& c : cases) {
      SCOPED_TRACE(fmt::format("{}, V{}", c.name, version == V::V1 ? 1 : 2));
      const std::vector<uint8_t> bad = edited(*good, [&](pf::FileMetaData& f) {
        element(f, c.leaf).repetition_type = pf::FieldRepetitionType::REQUIRED;
        f.key_value_metadata.reset();
      });
      const char* const text = version == V::V1 ? c.v1 : c.v2;
      if (text == nullptr) {
        expect_read_at_both_thread_counts(
            bad, [&](const std::string& got) { return got == unlabelled; });
        continue;
      }
      expect_read_at_both_thread_counts(
          bad, [&](const std::string& got) { return got == kOutOfSpec + std::string(text); });
      if (version == V::V1) write_fuzz_seed(fmt::format("relabelled_{}_as_required", c.name), bad);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Flat V2 pages whose header counts no null: the levels decide.

TEST(ParquetDamagedFlatPagesTest, FlatV2PagesCountingNoNullReadTheNullsOfTheirLevels) {
  std::vector<std::vector<ArrayRef>> batches(1);
  std::vector<ArrayRef>& a = batches[0];
  const std::vector<Opt<int32_t>> ints = {1, 2, std::nullopt, 4, 5};
  const std::vector<Opt<std::string>> texts = {"abc", "abc", "abc", std::nullopt, "abc"};
  a.push_back(prim<int32_t>(ints, ArrowDataType::int32()));
  a.push_back(strs(texts));
  a.push_back(prim<int32_t>(ints, ArrowDataType::int32()));
  a.push_back(strs(texts));
  const std::vector<Field> fields = {
      Field("xd", ArrowDataType::int32(), true), Field("td", ArrowDataType::utf8_view(), true),
      Field("xp", ArrowDataType::int32(), true), Field("tp", ArrowDataType::utf8_view(), true)};
  parquet::PageWriteOptions options;
  options.version = V::V2;
  const std::vector<std::vector<Encoding>> encodings = {
      {Encoding::RleDictionary}, {Encoding::RleDictionary}, {Encoding::Plain}, {Encoding::Plain}};
  auto good = write_arrays(fields, batches, options, encodings);
  ASSERT_TRUE(good.has_value());
  const std::string want = read_text(*good);
  const std::string ints_text = "Int32:Int32(1),Int32(2),Null,Int32(4),Int32(5),\n";
  const std::string texts_text =
      "String:String(\"abc\"),String(\"abc\"),String(\"abc\"),Null,String(\"abc\"),\n";
  ASSERT_EQ(want,
            "5x4\nxd " + ints_text + "td " + texts_text + "xp " + ints_text + "tp " + texts_text);
  std::vector<uint8_t> bad = *good;
  for (size_t column = 0; column < fields.size(); ++column) {
    edit_data_page(bad, column, 0, [](pf::PageHeader& h) {
      ASSERT_EQ(h.data_page_header_v2->num_nulls, 1);
      h.data_page_header_v2->num_nulls = 0;
    });
  }
  expect_read_at_both_thread_counts(bad, [&](const std::string& got) { return got == want; });
  write_fuzz_seed("flat_v2_nulls_counted_zero", bad);
}

// ---------------------------------------------------------------------------------------------
// Flat V2 pages whose value count differs from their rows: 40 integers (row 37 null), in plain
// and delta pages of 19, 19 and 2 rows and in one dictionary-encoded page. The levels of the
// second page end in a bit-packed run with unused levels after its 19 rows: a count raised by one
// reads one of them as a null, and the rows after it one row down.

TEST(ParquetDamagedFlatPagesTest, FlatV2PagesOfOtherValueCountsThanRowsAreRefused) {
  std::vector<Opt<int32_t>> values;
  for (int32_t i = 0; i < 40; ++i) values.push_back(i == 37 ? std::nullopt : Opt<int32_t>(i));
  std::vector<std::vector<ArrayRef>> batches(1);
  batches[0].push_back(prim<int32_t>(values, ArrowDataType::int32()));
  parquet::PageWriteOptions options;
  options.version = V::V2;
  options.data_page_size = 95;
  struct Case {
    const char* name;
    Encoding encoding;
    std::vector<int32_t> pages;  // the pages' value counts as written
    size_t page;                 // the page changed (from 0)
    int32_t change;              // added to its value count
    bool rows;                   // and to its rows
  };
  const Case cases[] = {
      {"plain_values_more", Encoding::Plain, {19, 19, 2}, 1, 1, false},
      {"plain_values_fewer", Encoding::Plain, {19, 19, 2}, 1, -1, false},
      {"delta_values_more", Encoding::DeltaBinaryPacked, {19, 19, 2}, 1, 1, false},
      {"delta_values_fewer", Encoding::DeltaBinaryPacked, {19, 19, 2}, 1, -1, false},
      {"dictionary_values_more", Encoding::RleDictionary, {40}, 0, 1, false},
      {"dictionary_values_fewer", Encoding::RleDictionary, {40}, 0, -1, false},
      // Values and rows that agree, one more than the page holds: the pages pass the chunk's rows.
      {"plain_values_and_rows_more", Encoding::Plain, {19, 19, 2}, 1, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto good = write_arrays({Field("x", ArrowDataType::int32(), true)}, batches, options,
                             std::vector<std::vector<Encoding>>{{c.encoding}});
    ASSERT_TRUE(good.has_value());
    ASSERT_EQ(data_page_values(*good, 0), c.pages);
    ASSERT_FALSE(read_text(*good).starts_with("error")) << read_text(*good);
    std::vector<uint8_t> bad = *good;
    const int32_t rows = c.pages[c.page], n = rows + c.change;
    edit_data_page(bad, 0, c.page, [&](pf::PageHeader& h) {
      h.data_page_header_v2->num_values = n;
      if (c.rows) h.data_page_header_v2->num_rows = n;
    });
    const std::string text =
        c.rows ? fmt::format(
                     "Page {} of column x ends at row 41, past the 40 rows of its column "
                     "chunk",
                     c.pages.size())
               : fmt::format(
                     "Page {} of column x declares {} values in {} rows, where a flat "
                     "column has one value per row",
                     c.page + 1, n, rows);
    expect_read_at_both_thread_counts(
        bad, [&](const std::string& got) { return got == kOutOfSpec + text; });
    write_fuzz_seed(fmt::format("flat_v2_{}", c.name), bad);
  }
}

}  // namespace
}  // namespace vexil::io
