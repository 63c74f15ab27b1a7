/// Column chunks as their footer places them: chunks of no values whose only page is a dictionary
/// read as empty; chunks sharing bytes or running into the footer are refused naming them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vexil-io/parquet/read/batch_reader.h"
#include "vexil-io/tests/support/nested_parquet.h"
#include "vexil-io/tests/support/parquet_footer_edit.h"
#include "vexil-io/tests/support/parquet_read_text.h"
#include "vexil-parquet-format/parquet_format/file_metadata.h"
#include "vexil-parquet-format/parquet_format/record_write.h"
#include "vexil-parquet-format/thrift/protocol/byte_sink.h"
#include "vexil-parquet-format/thrift/protocol/compact_encoder.h"

namespace vexil::io {
namespace {

using namespace vexil::io::testing;
namespace pf = parquet::format;

// Returns `body` with `footer` appended as a file's footer.
std::vector<uint8_t> with_footer_appended(std::vector<uint8_t> body,
                                          const pf::FileMetaData& footer) {
  const size_t start = body.size();
  pf::VecSink sink(body);
  pf::CompactEncoder enc(sink);
  EXPECT_TRUE(pf::write_file_metadata(footer, enc).has_value());
  const uint32_t len = uint32_t(body.size() - start);
  const auto* l = reinterpret_cast<const uint8_t*>(&len);
  body.insert(body.end(), l, l + 4);
  for (char c : std::string("PAR1")) body.push_back(uint8_t(c));
  return body;
}

// The frames the batch reader hands out, those of no rows left out (all of them when every frame
// is empty), as one text; or the error's.
std::string batches_text(const std::vector<uint8_t>& file) {
  ParquetFileReader reader(SharedBytes::from_vector(file));
  auto batches = reader.into_batch_reader(100);
  if (!batches) return "error: " + batches.error().display();
  std::string out, empty;
  while (true) {
    auto frames = (*batches)->pull_batches(4);
    if (!frames) return "error: " + frames.error().display();
    if (!*frames) break;
    for (const DataFrame& f : **frames) (f.height() == 0 ? empty : out) += frame_text(f);
  }
  return out.empty() ? empty : out;
}

// ---------------------------------------------------------------------------------------------
// A table of no rows as another writer leaves it: one row group whose chunks hold only an empty
// dictionary page each, with a data page offset of 0.

std::vector<uint8_t> dictionary_pages_only_file() {
  std::vector<uint8_t> body = {'P', 'A', 'R', '1'};
  pf::FileMetaData footer;
  footer.version = 2;
  footer.num_rows = 0;
  pf::SchemaElement root;
  root.name = "schema";
  root.num_children = 2;
  footer.schema.push_back(root);
  pf::RowGroup group;
  group.num_rows = 0;
  const struct {
    const char* name;
    pf::Type type;
    bool text;
  } leaves[] = {{"a", pf::Type::INT64, false}, {"s", pf::Type::BYTE_ARRAY, true}};
  for (const auto& leaf : leaves) {
    pf::SchemaElement e;
    e.name = leaf.name;
    e.type = leaf.type;
    e.repetition_type = pf::FieldRepetitionType::OPTIONAL;
    if (leaf.text) {
      e.converted_type = pf::ConvertedType::UTF8;
      e.logical_type = pf::LogicalType{pf::StringType{}};
    }
    footer.schema.push_back(e);
    const int64_t offset = int64_t(body.size());
    pf::PageHeader page;
    page.type_ = pf::PageType::DICTIONARY_PAGE;
    page.dictionary_page_header = pf::DictionaryPageHeader{0, pf::Encoding::PLAIN, std::nullopt};
    pf::VecSink sink(body);
    pf::CompactEncoder enc(sink);
    EXPECT_TRUE(pf::write_page_header(page, enc).has_value());
    pf::ColumnMetaData m;
    m.type_ = leaf.type;
    m.encodings = {pf::Encoding::PLAIN, pf::Encoding::RLE, pf::Encoding::RLE_DICTIONARY};
    m.path_in_schema = {leaf.name};
    m.codec = pf::CompressionCodec::UNCOMPRESSED;
    m.num_values = 0;
    m.total_compressed_size = int64_t(body.size()) - offset;
    m.total_uncompressed_size = m.total_compressed_size;
    m.data_page_offset = 0;
    m.dictionary_page_offset = offset;
    pf::ColumnChunk chunk;
    chunk.file_offset = offset;
    chunk.meta_data = std::move(m);
    group.columns.push_back(std::move(chunk));
  }
  footer.row_groups.push_back(std::move(group));
  return with_footer_appended(std::move(body), footer);
}

TEST(ParquetChunkSpansTest, ChunksOfNoValuesWithOnlyADictionaryPageReadAsEmpty) {
  const std::vector<uint8_t> file = dictionary_pages_only_file();
  expect_read_at_both_thread_counts(
      file, [](const std::string& text) { return text == "0x2\na Int64:\ns String:\n"; });
  EXPECT_EQ(batches_text(file), "0x2\na Int64:\ns String:\n");
  write_fuzz_seed("dictionary_pages_only_no_rows", file);
}

// ---------------------------------------------------------------------------------------------
// Chunks whose footer offsets point into another chunk read its values as theirs, and one cut
// short by a footer appended again reads footer bytes: both are refused naming the chunks.

// Rows a = i, b = 100 * i, one row group of five rows per group.
std::vector<uint8_t> two_columns_file(size_t groups) {
  std::vector<std::vector<ArrayRef>> batches;
  for (size_t g = 0; g < groups; ++g) {
    const int64_t first = int64_t(5 * g);
    std::vector<Opt<int64_t>> a, b;
    for (int64_t i = first + 1; i <= first + 5; ++i) {
      a.push_back(i);
      b.push_back(100 * i);
    }
    std::vector<ArrayRef>& batch = batches.emplace_back();
    batch.push_back(prim<int64_t>(a, ArrowDataType::int64()));
    batch.push_back(prim<int64_t>(b, ArrowDataType::int64()));
  }
  auto file = write_arrays(
      {Field("a", ArrowDataType::int64(), true), Field("b", ArrowDataType::int64(), true)}, batches,
      parquet::PageWriteOptions{});
  EXPECT_TRUE(file.has_value());
  return std::move(*file);
}

pf::ColumnMetaData& chunk_of(pf::FileMetaData& f, size_t group, size_t column) {
  return *f.row_groups[group].columns[column].meta_data;
}

// [start, end) of a chunk as the writer stores it: from its first page, no dictionary offset.
std::pair<int64_t, int64_t> span_of(const pf::ColumnMetaData& m) {
  EXPECT_FALSE(m.dictionary_page_offset.has_value());
  return {m.data_page_offset, m.data_page_offset + m.total_compressed_size};
}

TEST(ParquetChunkSpansTest, ChunksSharingBytesOrRunningIntoTheFooterAreRefused) {
  const std::vector<uint8_t> one = two_columns_file(1);
  const std::vector<uint8_t> two = two_columns_file(2);
  ASSERT_EQ(read_text(one),
            "5x2\na Int64:Int64(1),Int64(2),Int64(3),Int64(4),Int64(5),\n"
            "b Int64:Int64(100),Int64(200),Int64(300),Int64(400),Int64(500),\n");
  pf::FileMetaData f1 = footer_record(one);
  pf::FileMetaData f2 = footer_record(two);
  const auto [a_start, a_end] = span_of(chunk_of(f1, 0, 0));
  const auto [b_start, b_end] = span_of(chunk_of(f1, 0, 1));
  const int64_t b_size = b_end - b_start;
  const auto [a1_start, a1_end] = span_of(chunk_of(f2, 0, 0));
  const auto [b2_start, b2_end] = span_of(chunk_of(f2, 1, 1));
  // The file cut four bytes before the end of b's chunk, its footer appended again.
  std::vector<uint8_t> cut(one.begin(), one.begin() + std::ptrdiff_t(b_end - 4));
  cut = with_footer_appended(std::move(cut), f1);
  const auto shared = [](int64_t s1, int64_t e1, const char* c2, int g2, int64_t s2, int64_t e2) {
    return fmt::format(
        "The column chunks of a in row group 1 (bytes {}..{}) and of {} in row group {} "
        "(bytes {}..{}) share bytes",
        s1, e1, c2, g2, s2, e2);
  };
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
    std::string text;
  };
  const Case cases[] = {
      {"dictionary_offset_into_another_chunk",
       edited(one,
              [&](pf::FileMetaData& f) { chunk_of(f, 0, 1).dictionary_page_offset = a_start; }),
       shared(a_start, a_end, "b", 1, a_start, a_start + b_size)},
      {"data_offset_into_another_chunk",
       edited(one, [&](pf::FileMetaData& f) { chunk_of(f, 0, 1).data_page_offset = a_start; }),
       shared(a_start, a_end, "b", 1, a_start, a_start + b_size)},
      {"data_offset_into_an_earlier_row_group",
       edited(two, [&](pf::FileMetaData& f) { chunk_of(f, 1, 1).data_page_offset = a1_start; }),
       shared(a1_start, a1_end, "b", 2, a1_start, a1_start + (b2_end - b2_start))},
      {"cut_in_the_last_chunk", cut,
       fmt::format(
           "The column chunk of b in row group 1 (bytes {}..{}) runs into the footer, which "
           "starts at byte {}",
           b_start, b_end, b_end - 4)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expect_read_at_both_thread_counts(c.file, [&](const std::string& text) {
      return text == kOutOfSpec + c.text;
    });
    write_fuzz_seed(std::string("chunk_") + c.name, c.file);
  }
}

// A chunk of no bytes shares none, wherever it points.
TEST(ParquetChunkSpansTest, ChunksOfNoBytesBesideAnotherRead) {
  const std::vector<uint8_t> one = two_columns_file(1);
  const std::string as_written = read_text(one);
  const std::vector<uint8_t> dictionaries = dictionary_pages_only_file();
  // A row group of no rows before the other, its chunks empty: one at the start of a, one inside b.
  const std::vector<uint8_t> empty_group = edited(one, [](pf::FileMetaData& f) {
    pf::RowGroup g = f.row_groups[0];
    g.num_rows = 0;
    for (pf::ColumnChunk& c : g.columns) {
      c.meta_data->num_values = 0;
      c.meta_data->total_compressed_size = 0;
      c.meta_data->total_uncompressed_size = 0;
      c.meta_data->statistics.reset();
    }
    g.columns[1].meta_data->data_page_offset += 3;
    f.row_groups.insert(f.row_groups.begin(), std::move(g));
  });
  // Of two chunks of no values, one has no page at all and points at the other's dictionary page.
  const std::vector<uint8_t> no_pages = edited(dictionaries, [](pf::FileMetaData& f) {
    pf::ColumnMetaData& a = *f.row_groups[0].columns[0].meta_data;
    a.data_page_offset = *f.row_groups[0].columns[1].meta_data->dictionary_page_offset;
    a.dictionary_page_offset.reset();
    a.total_compressed_size = 0;
    a.total_uncompressed_size = 0;
  });
  struct Case {
    const char* name;
    const std::vector<uint8_t>* file;
    std::string want;
  };
  const Case cases[] = {
      {"empty_row_group_over_another", &empty_group, as_written},
      {"empty_chunk_at_a_dictionary_page", &no_pages, "0x2\na Int64:\ns String:\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expect_read_at_both_thread_counts(*c.file,
                                      [&](const std::string& text) { return text == c.want; });
    // The streaming source's reader fetches the chunks of a run by their start.
    EXPECT_EQ(batches_text(*c.file), c.want);
    write_fuzz_seed(std::string("chunk_") + c.name, *c.file);
  }
}

}  // namespace
}  // namespace vexil::io
