/// Frames written through the batched writer and read back by the engine's Parquet reader: Boolean,
/// Int64, Float64 and String columns with nulls, all null, empty and of one row; few and many
/// distinct values (dictionary and plain chunks); chunks over 1 MiB (several pages); several row
/// groups. The footer is checked with the format layer: encodings, the page walk of every chunk,
/// statistics, the offset index and the stored Arrow schema.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "vexil-arrow/io/ipc/read/schema.h"
#include "vexil-core/chunked_array/chunked_array.h"
#include "vexil-core/frame/frame.h"
#include "vexil-error/env.h"
#include "vexil-io/parquet/read/file_reader.h"
#include "vexil-io/parquet/write/batched_writer.h"
#include "vexil-io/tests/support/parquet_footer_edit.h"
#include "vexil-parquet-format/parquet_format/file_metadata.h"
#include "vexil-parquet-format/parquet_format/page_header.h"
#include "vexil-parquet-format/parquet_format/record_write.h"
#include "vexil-parquet-format/thrift/protocol/byte_sink.h"
#include "vexil-parquet-format/thrift/protocol/compact.h"
#include "vexil-parquet-format/thrift/protocol/compact_encoder.h"
#include "vexil-parquet/parquet/read/metadata.h"
#include "vexil-parquet/parquet/statistics/statistics.h"
#include "vexil-testing/testing.h"
#include "vexil-utils/base64.h"

namespace vexil::io {
namespace {

using testing::footer_start;
using testing::with_footer;
using testing::write_fuzz_seed;

using parquet::format::CompactDecoder;

template <typename T>
using Opt = std::optional<T>;

Series bools(const char* name, const std::vector<Opt<bool>>& v) {
  return wrap_column_as_series(BooleanColumn::from_options(NameStr(name), v));
}
Series ints(const char* name, const std::vector<Opt<int64_t>>& v) {
  return wrap_column_as_series(Int64Column::from_options(NameStr(name), v));
}
Series floats(const char* name, const std::vector<Opt<double>>& v) {
  return wrap_column_as_series(Float64Column::from_options(NameStr(name), v));
}
Series strings(const char* name, const std::vector<Opt<std::string>>& v) {
  std::vector<Opt<std::string_view>> views;
  for (const auto& x : v) views.push_back(x ? Opt<std::string_view>(*x) : std::nullopt);
  return wrap_column_as_series(StringColumn::from_options(NameStr(name), views));
}

/// Rows `begin..end` of the standard columns: booleans, integers of 7 values and of distinct
/// values, floats, texts of 5 values and of distinct values; every 11th row null.
std::vector<Series> standard_rows(size_t begin, size_t end) {
  std::vector<Opt<bool>> b;
  std::vector<Opt<int64_t>> few_i, many_i;
  std::vector<Opt<double>> f;
  std::vector<Opt<std::string>> few_s, many_s;
  for (size_t k = begin; k < end; ++k) {
    const bool null = k % 11 == 3;
    b.push_back(null ? Opt<bool>() : Opt<bool>(k % 3 == 0));
    few_i.push_back(null ? Opt<int64_t>() : Opt<int64_t>(int64_t(k % 7) * 1000003 - 3000000));
    many_i.push_back(null ? Opt<int64_t>() : Opt<int64_t>(int64_t(k) * 2654435761LL - (int64_t(1) << 40)));
    f.push_back(null ? Opt<double>() : Opt<double>(double(int64_t(k % 4001) - 2000) / 4));
    few_s.push_back(null ? Opt<std::string>() : Opt<std::string>("kind-" + std::to_string(k % 5)));
    many_s.push_back(null ? Opt<std::string>()
                          : Opt<std::string>("value " + std::to_string(k * 7919 % 1000003) + (k % 2 ? "" : " ünïcode")));
  }
  return {bools("b", b), ints("few_i", few_i), ints("many_i", many_i), floats("f", f), strings("few_s", few_s),
          strings("many_s", many_s)};
}

/// A frame of `groups` chunks of `rows` rows (one row group each).
DataFrame standard_frame(size_t groups, size_t rows) {
  std::vector<Series> cols = standard_rows(0, rows);
  for (size_t g = 1; g < groups; ++g) {
    std::vector<Series> more = standard_rows(g * rows, (g + 1) * rows);
    for (size_t i = 0; i < cols.size(); ++i) EXPECT_OK(series_append(cols[i], more[i]));
  }
  std::vector<Column> columns;
  for (Series& s : cols) columns.emplace_back(std::move(s));
  return DataFrame(groups * rows, std::move(columns));
}

DataFrame frame_of(std::vector<Series> series) {
  const size_t height = series.empty() ? 0 : series[0].len();
  std::vector<Column> columns;
  for (Series& s : series) columns.emplace_back(std::move(s));
  return DataFrame(height, std::move(columns));
}

Result<std::vector<uint8_t>> write_frame(const DataFrame& frame, ParquetWriteOptions options = {}) {
  std::vector<uint8_t> bytes;
  VEXIL_ASSIGN_OR_RETURN(auto writer, ParquetBatchedWriter::try_new(
                                          std::make_unique<parquet::format::VecSink>(bytes), *frame.schema(), options));
  VEXIL_ASSIGN_OR_RETURN(auto groups, writer->encode_frame(frame));
  VEXIL_TRY(writer->write_row_groups(std::move(groups)));
  VEXIL_ASSIGN_OR_RETURN(uint64_t size, writer->finish());
  EXPECT_EQ(size, bytes.size());
  return bytes;
}

Result<DataFrame> read_back(const std::vector<uint8_t>& bytes) {
  ParquetFileReader reader(SharedBytes::from_vector(bytes));
  return reader.read_to_frame();
}

std::string frame_text(const DataFrame& f) {
  std::string out = fmt::format("{}x{}\n", f.height(), f.width());
  for (const Column& c : f.columns()) {
    const Series s = c.materialized_series();
    out += std::string(c.name()) + " " + s.dtype().debug() + ":";
    for (size_t i = 0; i < s.len(); ++i) out += any_value_debug(s.get_value_unchecked(i)) + ",";
    out += "\n";
  }
  return out;
}

void expect_round_trip(const DataFrame& frame, ParquetWriteOptions options = {}) {
  ASSERT_OK_AND_ASSIGN(std::vector<uint8_t> bytes, write_frame(frame, options));
  ASSERT_OK_AND_ASSIGN(DataFrame back, read_back(bytes));
  EXPECT_EQ(frame_text(back), frame_text(frame));
}

parquet::FileMetadata footer_of(const std::vector<uint8_t>& bytes) {
  auto md = parquet::read_file_metadata(std::span<const uint8_t>(bytes));
  EXPECT_TRUE(md.has_value());
  return std::move(*md);
}

struct PageWalk {
  size_t dictionary_pages = 0;
  size_t data_pages = 0;
  int64_t values = 0;
  std::vector<int64_t> data_page_offsets;
};

/// Walks the pages of one column chunk from its first page, `total_compressed_size` bytes long.
PageWalk walk_pages(const std::vector<uint8_t>& bytes, const parquet::format::ColumnMetaData& md) {
  PageWalk walk;
  uint64_t at = uint64_t(md.data_page_offset);
  const uint64_t end = at + uint64_t(md.total_compressed_size);
  while (at < end) {
    CompactDecoder dec(std::span<const uint8_t>(bytes).subspan(at, end - at), 1 << 20);
    auto header = parquet::format::read_page_header(dec);
    EXPECT_TRUE(header.has_value());
    if (!header) break;
    if (header->dictionary_page_header) {
      ++walk.dictionary_pages;
      EXPECT_EQ(walk.data_pages, 0u) << "the dictionary page comes first";
    } else {
      EXPECT_TRUE(header->data_page_header.has_value());
      walk.data_page_offsets.push_back(int64_t(at));
      ++walk.data_pages;
      walk.values += header->data_page_header->num_values;
    }
    at += dec.position() + uint64_t(header->compressed_page_size);
  }
  EXPECT_EQ(at, end);
  return walk;
}

struct Location {
  int64_t offset = 0;
  int32_t size = 0;
  int64_t first_row = 0;
};

/// Decodes an OffsetIndex (one list of PageLocation structs) for the check against the pages.
std::vector<Location> read_offset_index(std::span<const uint8_t> bytes) {
  std::vector<Location> out;
  CompactDecoder dec(bytes, 1 << 20);
  EXPECT_TRUE(dec.read_struct_begin().has_value());
  for (;;) {
    auto f = dec.read_field_begin();
    if (!f || f->field_type == parquet::format::TType::Stop) break;
    if (f->id != std::optional<int16_t>(1)) {
      EXPECT_TRUE(dec.skip(f->field_type).has_value());
      continue;
    }
    auto list = dec.read_list_begin();
    EXPECT_TRUE(list.has_value());
    for (uint32_t i = 0; list && i < list->size; ++i) {
      Location loc;
      EXPECT_TRUE(dec.read_struct_begin().has_value());
      for (;;) {
        auto g = dec.read_field_begin();
        if (!g || g->field_type == parquet::format::TType::Stop) break;
        if (g->id == std::optional<int16_t>(1)) loc.offset = *dec.read_i64();
        else if (g->id == std::optional<int16_t>(2)) loc.size = *dec.read_i32();
        else if (g->id == std::optional<int16_t>(3)) loc.first_row = *dec.read_i64();
        else EXPECT_TRUE(dec.skip(g->field_type).has_value());
      }
      EXPECT_TRUE(dec.read_struct_end().has_value());
      out.push_back(loc);
    }
  }
  return out;
}

bool has_encoding(const parquet::format::ColumnMetaData& md, parquet::format::Encoding e) {
  return std::find(md.encodings.begin(), md.encodings.end(), e) != md.encodings.end();
}

TEST(ParquetRoundTripTest, StandardFrameOfSeveralRowGroups) {
  const DataFrame frame = standard_frame(3, 2000);
  ASSERT_OK_AND_ASSIGN(std::vector<uint8_t> bytes, write_frame(frame));
  ASSERT_OK_AND_ASSIGN(DataFrame back, read_back(bytes));
  EXPECT_EQ(frame_text(back), frame_text(frame));

  const parquet::FileMetadata md = footer_of(bytes);
  EXPECT_EQ(md.num_rows, 6000u);
  ASSERT_EQ(md.row_groups.size(), 3u);
  // Columns of few values take the dictionary, the others stay plain; booleans are never packed.
  const bool dictionary[] = {false, true, false, false, true, false};
  for (const auto& rg : md.row_groups) {
    EXPECT_EQ(rg.num_rows(), 2000u);
    ASSERT_EQ(rg.columns().size(), 6u);
    for (size_t c = 0; c < 6; ++c) {
      SCOPED_TRACE(c);
      const auto& chunk = rg.columns()[c];
      const auto& cm = chunk.metadata();
      EXPECT_FALSE(cm.dictionary_page_offset.has_value());
      EXPECT_EQ(has_encoding(cm, parquet::format::Encoding::RLE_DICTIONARY), dictionary[c]);
      EXPECT_TRUE(std::is_sorted(cm.encodings.begin(), cm.encodings.end()));
      EXPECT_EQ(chunk.compression(), parquet::PageCodec::Zstd);
      const PageWalk walk = walk_pages(bytes, cm);
      EXPECT_EQ(walk.dictionary_pages, dictionary[c] ? 1u : 0u);
      EXPECT_EQ(walk.values, 2000);
      // Statistics of the chunk: 182 nulls in 2000 rows (every 11th from the third).
      ASSERT_OK_AND_ASSIGN(auto stats, chunk.statistics());
      ASSERT_TRUE(stats.has_value());
      EXPECT_EQ(parquet::statistics_to_thrift(**stats).null_count, std::optional<int64_t>(182));
      // The offset index lists the data pages.
      ASSERT_TRUE(chunk.column_chunk().offset_index_offset.has_value());
      const auto locations = read_offset_index(std::span<const uint8_t>(bytes).subspan(
          size_t(*chunk.column_chunk().offset_index_offset), size_t(*chunk.column_chunk().offset_index_length)));
      ASSERT_EQ(locations.size(), walk.data_pages);
      for (size_t p = 0; p < locations.size(); ++p) EXPECT_EQ(locations[p].offset, walk.data_page_offsets[p]);
      EXPECT_EQ(locations[0].first_row, 0);
    }
  }
}

TEST(ParquetRoundTripTest, LargeChunksSplitIntoPages) {
  const DataFrame frame = standard_frame(2, 150000);
  ASSERT_OK_AND_ASSIGN(std::vector<uint8_t> bytes, write_frame(frame));
  ASSERT_OK_AND_ASSIGN(DataFrame back, read_back(bytes));
  EXPECT_EQ(frame_text(back), frame_text(frame));
  const parquet::FileMetadata md = footer_of(bytes);
  ASSERT_EQ(md.row_groups.size(), 2u);
  for (const auto& rg : md.row_groups) {
    // Distinct integers (1.2 MB) and distinct texts span several pages.
    for (size_t c : {size_t(2), size_t(5)}) {
      const auto& cm = rg.columns()[c].metadata();
      EXPECT_FALSE(has_encoding(cm, parquet::format::Encoding::RLE_DICTIONARY));
      const PageWalk walk = walk_pages(bytes, cm);
      EXPECT_GT(walk.data_pages, 1u);
      EXPECT_EQ(walk.values, 150000);
      const auto& cc = rg.columns()[c].column_chunk();
      const auto locations = read_offset_index(std::span<const uint8_t>(bytes).subspan(
          size_t(*cc.offset_index_offset), size_t(*cc.offset_index_length)));
      ASSERT_EQ(locations.size(), walk.data_pages);
      for (size_t p = 1; p < locations.size(); ++p) EXPECT_GT(locations[p].first_row, locations[p - 1].first_row);
    }
  }
}

TEST(ParquetRoundTripTest, AllNullEmptyAndOneRow) {
  expect_round_trip(standard_frame(1, 1));
  expect_round_trip(standard_frame(1, 0));
  expect_round_trip(frame_of({bools("b", {{}, {}, {}}), ints("i", {{}, {}, {}}), floats("f", {{}, {}, {}}),
                              strings("s", {{}, {}, {}})}));
  expect_round_trip(frame_of({}));
}

TEST(ParquetRoundTripTest, FloatsWithNanAndInfinities) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const DataFrame frame = frame_of({floats("f", {nan, 1.5, {}, -inf, inf, -0.0, nan})});
  ASSERT_OK_AND_ASSIGN(std::vector<uint8_t> bytes, write_frame(frame));
  ASSERT_OK_AND_ASSIGN(DataFrame back, read_back(bytes));
  EXPECT_EQ(frame_text(back), frame_text(frame));
  const parquet::FileMetadata md = footer_of(bytes);
  ASSERT_OK_AND_ASSIGN(auto stats, md.row_groups[0].columns()[0].statistics());
  ASSERT_TRUE(stats.has_value());
  EXPECT_EQ(parquet::statistics_to_thrift(**stats).null_count, std::optional<int64_t>(1));
}

TEST(ParquetRoundTripTest, EveryCodec) {
  using K = WriteCompression::Kind;
  for (K k : {K::Uncompressed, K::Snappy, K::Gzip, K::Brotli, K::Lz4Raw, K::Zstd}) {
    SCOPED_TRACE(int(k));
    ParquetWriteOptions options;
    options.compression.kind = k;
    expect_round_trip(standard_frame(2, 500), options);
  }
}

TEST(ParquetRoundTripTest, StoredArrowSchemaReadsBack) {
  const DataFrame frame = standard_frame(1, 10);
  ASSERT_OK_AND_ASSIGN(std::vector<uint8_t> bytes, write_frame(frame));
  const parquet::FileMetadata md = footer_of(bytes);
  ASSERT_TRUE(md.key_value_metadata.has_value());
  const auto& kv = *md.key_value_metadata;
  auto entry = std::find_if(kv.begin(), kv.end(), [](const auto& e) { return e.key == "ARROW:schema"; });
  ASSERT_NE(entry, kv.end());
  ASSERT_TRUE(entry->value.has_value());
  EXPECT_EQ(entry->value->size() % 4, 0u);  // padded Base64
  auto decoded = base64_decode(*entry->value);
  ASSERT_TRUE(decoded.has_value());
  const std::vector<uint8_t>& raw = *decoded;
  ASSERT_GE(raw.size(), 8u);
  EXPECT_EQ(raw[0] & raw[1] & raw[2] & raw[3], 0xFF);
  uint32_t length = 0;
  std::memcpy(&length, raw.data() + 4, 4);
  EXPECT_EQ(length, raw.size() - 8);
  ASSERT_OK_AND_ASSIGN(auto ipc, arrow::ipc::schema_from_ipc_message(std::span<const uint8_t>(raw).subspan(8)));
  ASSERT_EQ(ipc.schema.len(), 6u);
  // Strings are stored as large texts (views only inside nested types).
  EXPECT_EQ(ipc.schema.get_at_index(5)->value.dtype, arrow::ArrowDataType::large_utf8());
  EXPECT_EQ(ipc.schema.get_at_index(0)->value.dtype, arrow::ArrowDataType::boolean());
}

// Damaged files of the engine's own writer: each either reads its right values or fails, at one
// and at four threads; the failing ones are also seeds of the Parquet fuzz target (written when
// VEXIL_WRITE_FUZZ_SEEDS names a directory).

// Occurrences of `needle` in `bytes`.
size_t count_occurrences(const std::vector<uint8_t>& bytes, std::string_view needle) {
  size_t n = 0;
  auto at = bytes.begin();
  while ((at = std::search(at, bytes.end(), needle.begin(), needle.end())) != bytes.end()) {
    ++n;
    ++at;
  }
  return n;
}

TEST(ParquetRoundTripTest, LongTextsAreStoredOnceAndTheirBoundsCut) {
  // Distinctive long texts (stored uncompressed, so each shows in the file as it is); the largest
  // ends in U+10FFFF, which no bound of 64 bytes can round up, in the second column only.
  std::vector<Opt<std::string>> texts, tops;
  for (int i = 0; i < 6; ++i) texts.push_back(fmt::format("{}-{:0>300}", char('b' + i), i));
  texts.push_back(std::nullopt);
  std::string top;
  for (int i = 0; i < 30; ++i) top += "\xf4\x8f\xbf\xbf";
  tops = texts;
  tops.push_back(top);
  texts.push_back("c");
  const DataFrame frame =
      frame_of({strings("s", texts), strings("t", tops), ints("i", {1, 2, 3, 4, 5, 6, {}, 8})});
  ParquetWriteOptions options;
  options.compression.kind = WriteCompression::Kind::Uncompressed;
  ASSERT_OK_AND_ASSIGN(std::vector<uint8_t> bytes, write_frame(frame, options));
  ASSERT_OK_AND_ASSIGN(DataFrame back, read_back(bytes));
  EXPECT_EQ(frame_text(back), frame_text(frame));
  // Once per column in the data: not again in page headers, column indexes or the footer.
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(count_occurrences(bytes, *texts[size_t(i)]), 2u);
  }

  const parquet::FileMetadata md = footer_of(bytes);
  ASSERT_EQ(md.row_groups.size(), 1u);
  const auto& columns = md.row_groups[0].columns();
  const std::string min_prefix = texts[0]->substr(0, 64);
  std::string max_rounded = texts[5]->substr(0, 64);
  ++max_rounded.back();
  {
    const auto& stats = columns[0].metadata().statistics;
    ASSERT_TRUE(stats.has_value());
    ASSERT_TRUE(stats->min_value.has_value() && stats->max_value.has_value());
    EXPECT_EQ(std::string(stats->min_value->begin(), stats->min_value->end()), min_prefix);
    EXPECT_EQ(std::string(stats->max_value->begin(), stats->max_value->end()), max_rounded);
    EXPECT_EQ(stats->is_min_value_exact, false);
    EXPECT_EQ(stats->is_max_value_exact, false);
    EXPECT_EQ(stats->null_count, std::optional<int64_t>(1));
    EXPECT_TRUE(columns[0].column_chunk().column_index_offset.has_value());
  }
  {
    // No upper bound: no maximum and no column index, the minimum cut as before.
    const auto& stats = columns[1].metadata().statistics;
    ASSERT_TRUE(stats.has_value());
    EXPECT_EQ(stats->min_value->size(), 64u);
    EXPECT_FALSE(stats->max_value.has_value());
    EXPECT_FALSE(stats->is_max_value_exact.has_value());
    EXPECT_FALSE(columns[1].column_chunk().column_index_offset.has_value());
    EXPECT_TRUE(columns[1].column_chunk().offset_index_offset.has_value());
  }
  {
    // Other columns keep exact bounds and no flags.
    const auto& stats = columns[2].metadata().statistics;
    ASSERT_TRUE(stats.has_value());
    EXPECT_FALSE(stats->is_min_value_exact.has_value());
    EXPECT_FALSE(stats->is_max_value_exact.has_value());
    EXPECT_TRUE(columns[2].column_chunk().column_index_offset.has_value());
  }

  // Without a length, bounds are whole again: every long text of the first column shows in the
  // data, and its extremes in the page header, column index, footer and the chunk's metadata.
  options.statistics.bound_length = std::nullopt;
  ASSERT_OK_AND_ASSIGN(std::vector<uint8_t> whole, write_frame(frame, options));
  EXPECT_EQ(count_occurrences(whole, *texts[1]), 2u);
  EXPECT_GT(count_occurrences(whole, *texts[0]), 2u);
}

TEST(ParquetDamagedFileTest, FlippedBytesOfGzipPagesFailOrReadTheRightValues) {
  const DataFrame frame = standard_frame(2, 60);
  ParquetWriteOptions options;
  options.compression.kind = WriteCompression::Kind::Gzip;
  options.row_group_size = 60;
  ASSERT_OK_AND_ASSIGN(std::vector<uint8_t> good, write_frame(frame, options));
  const std::string want = frame_text(frame);
  const size_t end = footer_start(good);
  for (const char* threads : {"1", "4"}) {
    SCOPED_TRACE(threads);
    // Every byte of the pages in turn, one bit flipped (a page body, its gzip trailer, its header).
    const int code = test::run_in_child({{"VEXIL_MAX_THREADS", threads}}, [&] {
      size_t wrong = 0, failed = 0, seeds = 0;
      for (size_t at = 4; at < end; ++at) {
        std::vector<uint8_t> bad = good;
        bad[at] ^= 0x20;
        Result<DataFrame> back = read_back(bad);
        if (!back) {
          ++failed;
          const std::string text = back.error().display();
          if (seeds < 2 && (text.find("incorrect data check") != std::string::npos ||
                            text.find("incorrect length check") != std::string::npos)) {
            write_fuzz_seed(fmt::format("gzip_page_flipped_{}", seeds++), bad);
          }
        } else if (frame_text(*back) != want) {
          std::fprintf(stderr, "byte %zu: other values read without an error\n", at);
          ++wrong;
        }
      }
      return wrong == 0 && failed > 0;
    });
    EXPECT_EQ(code, 0);
  }
}

TEST(ParquetDamagedFileTest, AFooterCountOtherThanItsRowGroupsSumIsRefused) {
  const DataFrame frame = standard_frame(3, 100);
  ParquetWriteOptions options;
  options.row_group_size = 100;
  ASSERT_OK_AND_ASSIGN(std::vector<uint8_t> good, write_frame(frame, options));
  const size_t start = footer_start(good);
  parquet::format::CompactDecoder dec(std::span<const uint8_t>(good).subspan(start, good.size() - 8 - start), 1 << 24);
  auto footer = parquet::format::read_file_metadata(dec);
  ASSERT_TRUE(footer.has_value());
  ASSERT_EQ(footer->row_groups.size(), 3u);
  ASSERT_EQ(frame_text(*read_back(with_footer(good, *footer))), frame_text(frame));
  struct Case {
    const char* name;
    int64_t rows;
    bool drop_groups;
    const char* text;
  };
  const Case cases[] = {
      {"footer_rows_short", 100, false, "the file declares 100 rows but its row groups hold 300"},
      {"footer_rows_long", 301, false, "the file declares 301 rows but its row groups hold 300"},
      {"footer_without_row_groups", 300, true, "the file declares 300 rows but its row groups hold 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    parquet::format::FileMetaData edited = *footer;
    edited.num_rows = c.rows;
    if (c.drop_groups) edited.row_groups.clear();
    const std::vector<uint8_t> bad = with_footer(good, edited);
    for (const char* threads : {"1", "4"}) {
      SCOPED_TRACE(threads);
      const int code = test::run_in_child({{"VEXIL_MAX_THREADS", threads}}, [&] {
        Result<DataFrame> back = read_back(bad);
        return !back && back.error().display().find(c.text) != std::string::npos;
      });
      EXPECT_EQ(code, 0);
    }
    write_fuzz_seed(c.name, bad);
  }
}

// Forms of other writers' files: each reads its values, or is refused by the column's name as
// something this reader does not handle, never as damage; at one and at four threads. They are
// seeds of the Parquet fuzz target too.

// `footer` thrift-encoded.
std::vector<uint8_t> encode_footer(const parquet::format::FileMetaData& footer) {
  std::vector<uint8_t> out;
  parquet::format::VecSink sink(out);
  parquet::format::CompactEncoder enc(sink);
  EXPECT_TRUE(parquet::format::write_file_metadata(footer, enc).has_value());
  return out;
}

// `body` (from "PAR1" through the last page) followed by the thrift footer bytes and the tail.
std::vector<uint8_t> with_footer_bytes(std::vector<uint8_t> body, const std::vector<uint8_t>& footer) {
  body.insert(body.end(), footer.begin(), footer.end());
  const uint32_t len = uint32_t(footer.size());
  const auto* l = reinterpret_cast<const uint8_t*>(&len);
  body.insert(body.end(), l, l + 4);
  for (char c : std::string("PAR1")) body.push_back(uint8_t(c));
  return body;
}

// Reads `file` at one and at four threads: `want` is the frame's text, or a part of the error.
void expect_read_in_child(const std::vector<uint8_t>& file, const std::string& want, bool error) {
  for (const char* threads : {"1", "4"}) {
    SCOPED_TRACE(threads);
    const int code = test::run_in_child({{"VEXIL_MAX_THREADS", threads}}, [&] {
      Result<DataFrame> back = read_back(file);
      if (error) return !back && back.error().display().find(want) != std::string::npos;
      return back && frame_text(*back) == want;
    });
    EXPECT_EQ(code, 0);
  }
}

// A file of one optional INT32 column holding one null, in a version 2 data page under snappy
// whose values section is empty (nothing to compress), as some writers leave it.
std::vector<uint8_t> v2_page_without_values() {
  namespace f = parquet::format;
  const std::vector<uint8_t> levels = {0x02, 0x00};  // one RLE run: a single 0 (null)
  f::PageHeader h;
  h.type_ = f::PageType::DATA_PAGE_V2;
  h.uncompressed_page_size = int32_t(levels.size());
  h.compressed_page_size = int32_t(levels.size());
  f::DataPageHeaderV2 v2;
  v2.num_values = 1;
  v2.num_nulls = 1;
  v2.num_rows = 1;
  v2.encoding = f::Encoding::PLAIN;
  v2.definition_levels_byte_length = int32_t(levels.size());
  v2.is_compressed = true;
  h.data_page_header_v2 = v2;
  std::vector<uint8_t> body = {'P', 'A', 'R', '1'};
  {
    f::VecSink sink(body);
    f::CompactEncoder enc(sink);
    EXPECT_TRUE(f::write_page_header(h, enc).has_value());
  }
  body.insert(body.end(), levels.begin(), levels.end());
  const int64_t chunk_len = int64_t(body.size()) - 4;
  f::SchemaElement root;
  root.name = "schema";
  root.num_children = 1;
  f::SchemaElement x;
  x.name = "x";
  x.type = f::Type::INT32;
  x.repetition_type = f::FieldRepetitionType::OPTIONAL;
  f::ColumnMetaData md;
  md.type_ = f::Type::INT32;
  md.encodings = {f::Encoding::PLAIN, f::Encoding::RLE};
  md.path_in_schema = {"x"};
  md.codec = f::CompressionCodec::SNAPPY;
  md.num_values = 1;
  md.total_uncompressed_size = chunk_len;
  md.total_compressed_size = chunk_len;
  md.data_page_offset = 4;
  f::ColumnChunk chunk;
  chunk.file_offset = 4;
  chunk.meta_data = md;
  f::RowGroup group;
  group.columns = {chunk};
  group.total_byte_size = chunk_len;
  group.num_rows = 1;
  f::FileMetaData footer;
  footer.version = 2;
  footer.schema = {root, x};
  footer.num_rows = 1;
  footer.row_groups = {group};
  return with_footer_bytes(std::move(body), encode_footer(footer));
}

TEST(ParquetOtherWriterFormsTest, ReadOrRefusedByName) {
  // Two chunks: two row groups.
  Series x = ints("x", {1, {}});
  Series str = strings("s", {"a", "b"});
  ASSERT_OK(series_append(x, ints("x", {3})));
  ASSERT_OK(series_append(str, strings("s", {{}})));
  const DataFrame frame = frame_of({x, str});
  ASSERT_OK_AND_ASSIGN(std::vector<uint8_t> good, write_frame(frame));
  const std::string want = frame_text(frame);
  const size_t start = footer_start(good);
  const std::vector<uint8_t> body(good.begin(), good.begin() + std::ptrdiff_t(start));
  CompactDecoder dec(std::span<const uint8_t>(good).subspan(start, good.size() - 8 - start), 1 << 24);
  auto footer = parquet::format::read_file_metadata(dec);
  ASSERT_TRUE(footer.has_value());
  ASSERT_EQ(footer->row_groups.size(), 2u);
  ASSERT_EQ(footer->schema.size(), 3u);

  // An old writer's row count of 0 over row groups that hold rows.
  parquet::format::FileMetaData zero = *footer;
  zero.num_rows = 0;
  const std::vector<uint8_t> rows_zero = with_footer(good, zero);

  // A field of the first ColumnMetaData (bloom_filter_length, an I32) written as a list.
  std::vector<uint8_t> footer_bytes = encode_footer(*footer);
  std::vector<uint8_t> md_bytes;
  {
    parquet::format::VecSink sink(md_bytes);
    parquet::format::CompactEncoder enc(sink);
    ASSERT_TRUE(parquet::format::write_column_metadata(*footer->row_groups[0].columns[0].meta_data, enc));
  }
  auto md_at = std::search(footer_bytes.begin(), footer_bytes.end(), md_bytes.begin(), md_bytes.end());
  ASSERT_NE(md_at, footer_bytes.end());
  // Long field header (list, id 15), then a list of three I32; before the record's stop byte.
  const std::vector<uint8_t> list_field = {0x09, 0x1E, 0x35, 0x02, 0x04, 0x06};
  footer_bytes.insert(md_at + std::ptrdiff_t(md_bytes.size()) - 1, list_field.begin(), list_field.end());
  const std::vector<uint8_t> wire_type = with_footer_bytes(body, footer_bytes);

  // A logical type, or a column order, on column "s" that this reader does not take: by its member
  // id, one the format defines after this reader's types, or one it does not define at all.
  const auto with_logical = [&](int16_t id) {
    parquet::format::FileMetaData edited = *footer;
    edited.schema[2].logical_type.reset();
    edited.schema[2].converted_type.reset();
    edited.schema[2].unknown_logical_type = id;
    return with_footer(good, edited);
  };
  const auto with_order = [&](int16_t id) {
    parquet::format::FileMetaData edited = *footer;
    edited.column_orders = std::vector<parquet::format::ColumnOrder>{
        parquet::format::TypeDefinedOrder{}, parquet::format::UnknownColumnOrder{id}};
    return with_footer(good, edited);
  };

  struct Case {
    const char* name;
    std::vector<uint8_t> file;
    std::string want;
    bool error;
  };
  const Case cases[] = {
      {"footer_rows_zero_read", rows_zero, want, false},
      {"column_metadata_field_of_another_type", wire_type, want, false},
      {"variant_logical_type", with_logical(16), "column 's' is a VARIANT, which is not read",
       true},
      {"geometry_logical_type", with_logical(17), "column 's' is a GEOMETRY, which is not read",
       true},
      {"geography_logical_type", with_logical(18), "column 's' is a GEOGRAPHY, which is not read",
       true},
      {"unknown_logical_type", with_logical(2555),
       "column 's' has an unknown logical type (id 2555), which is not read", true},
      {"ieee754_column_order", with_order(2),
       "column 's' has the column order IEEE_754_TOTAL_ORDER, which is not read", true},
      {"unknown_column_order", with_order(3),
       "column 's' has an unknown column order (id 3), which is not read", true},
      {"v2_page_without_values", v2_page_without_values(), "1x1\nx Int32:Null,\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expect_read_in_child(c.file, c.want, c.error);
    write_fuzz_seed(c.name, c.file);
  }
}

}  // namespace
}  // namespace vexil::io
