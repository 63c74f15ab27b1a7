/// Categorical and Enum columns through the engine's Parquet writer and reader: Local and Global maps, both
/// orders, nulls, unused categories and several row groups; and files whose categorical chunk is damaged, which
/// must end in errors (they are also the Parquet fuzz target's seeds, written when VEXIL_WRITE_FUZZ_SEEDS names
/// a directory).
#include <gtest/gtest.h>

#include <fstream>

#include "vexil-core/chunked_array/builder/list/list_builder.h"
#include "vexil-core/chunked_array/cast.h"
#include "vexil-core/chunked_array/list/list.h"
#include "vexil-core/datatypes/arrow_convert.h"
#include "vexil-core/frame/record_batch.h"
#include "vexil-core/chunked_array/logical/categorical/categorical.h"
#include "vexil-core/frame/frame.h"
#include "vexil-core/series/downcast.h"
#include "vexil-error/env.h"
#include "vexil-io/parquet/read/file_reader.h"
#include "vexil-io/parquet/write/batched_writer.h"
#include "vexil-io/tests/support/nested_parquet.h"
#include "vexil-parquet/parquet/read/metadata.h"
#include "vexil-parquet-format/parquet_format/file_metadata.h"
#include "vexil-parquet-format/parquet_format/page_header.h"
#include "vexil-parquet-format/parquet_format/record_write.h"
#include "vexil-parquet-format/thrift/protocol/byte_sink.h"
#include "vexil-parquet-format/thrift/protocol/compact.h"
#include "vexil-parquet-format/thrift/protocol/compact_encoder.h"
#include "vexil-testing/testing.h"

namespace vexil::io {
namespace {

using Texts = std::vector<std::optional<std::string>>;
namespace format = parquet::format;

// Turns each optional text into an optional view, so a null row stays distinct from an empty text.
// The views borrow from v, which has to live until from_options returns.
StringColumn strings(const char* name, const Texts& v) {
  std::vector<std::optional<std::string_view>> views;
  // x must be a reference: a view of a per-iteration copy would dangle as soon as the loop moved
  // on.
  for (const auto& x : v) views.push_back(x ? std::optional<std::string_view>(*x) : std::nullopt);
  return StringColumn::from_options(NameStr(name), views);
}

// Keeps the texts in the order given and adds no nulls. The Enum test passes its categories
// through here and later expects them back in this same order.
arrow::Utf8ViewArray view_array(const std::vector<std::string>& texts) {
  arrow::Utf8ViewBuilder b;
  for (const auto& t : texts) b.push_value(std::string_view(t));
  return std::move(b).finish();
}

// Casts to String first, so tests compare what a row says and not its code, which may differ
// between the written and the read column. This returns a value, where gtest's ASSERT macros
// cannot be used, so a failed cast is recorded by EXPECT and gives an empty result, which then
// also fails the caller's comparison.
Texts texts_of(const Series& s) {
  auto str = series_cast(s, DataType::string(), CastMode::Strict);
  EXPECT_TRUE(str.has_value());
  Texts out;
  if (!str) return out;
  const StringColumn& c = downcast_series<StringType>(*str);
  for (size_t i = 0; i < c.len(); ++i) {
    std::optional<std::string_view> v = c.get(i);
    // The text is copied out because the view points into a column that is gone once this returns.
    out.push_back(v ? std::optional<std::string>(std::string(*v)) : std::nullopt);
  }
  return out;
}

// The writer appends to bytes through the sink, which holds a reference to it. The order is fixed:
// the row groups are encoded, then written, and finish comes last because a Parquet footer follows
// the data it describes. An error at any step is returned in place of the bytes.
Result<std::vector<uint8_t>> write_frame(const DataFrame& frame, ParquetWriteOptions options) {
  std::vector<uint8_t> bytes;
  VEXIL_ASSIGN_OR_RETURN(auto writer, ParquetBatchedWriter::try_new(
                                          std::make_unique<parquet::format::VecSink>(bytes), *frame.schema(), options));
  VEXIL_ASSIGN_OR_RETURN(auto groups, writer->encode_frame(frame));
  VEXIL_TRY(writer->write_row_groups(std::move(groups)));
  VEXIL_TRY(writer->finish());
  return bytes;
}

// Hands a failed read back as a Result, so that the same helper serves the round trips and the
// damaged files whose error is examined.
Result<DataFrame> read_bytes(const std::vector<uint8_t>& bytes, ParquetParallelMode mode = ParquetParallelMode::Auto) {
  ParquetFileReader reader(SharedBytes::from_vector(bytes));
  reader.set_parallel(mode);
  return reader.read_to_frame();
}

// Rows whose index leaves remainder 2 by null_every are null, so null_every must be above 2 to
// give any. The others step through the texts by 7: with 5 distinct ones the numbers run 0, 2, 4,
// 1, 3. All numbers are reached as long as distinct is no multiple of 7, which holds for the 5,
// 300 and 3 used below.
Texts rows(size_t n, size_t distinct, size_t null_every, const char* prefix) {
  Texts out;
  for (size_t i = 0; i < n; ++i) {
    if (i % null_every == 2) {
      out.push_back(std::nullopt);
    } else {
      out.push_back(fmt::format("{}{}", prefix, (i * 7) % distinct));
    }
  }
  return out;
}

// Compares what is read with the generated rows, not with the frame that was written, so a text
// lost on the way into the categorical columns fails as well.
TEST(ParquetCategoricalTest, RoundTripKeepsTextsKindOrderAndCategories) {
  const size_t n = 3000;
  const Texts local_rows = rows(n, 5, 9, "local ");
  const Texts global_rows = rows(n, 300, 13, "a longer global category text ");
  const Texts enum_rows = rows(n, 3, 7, "e");
  // The rows hold just e0, e1 and e2, and the first row is e0, which stands third here. A reader
  // that rebuilt the categories from the rows would lose both the unused ones and this order.
  const std::vector<std::string> enum_categories = {"e2", "unused", "e0", "e1", "also unused"};

  // A Local map (cache disabled) and a Global one (built under a hold), and an Enum with unused categories.
  Series local = wrap_column_as_series(string_column_to_categorical(strings("local", local_rows), CategoryOrder::Physical));
  // The string cache counts as enabled while a holder lives. The optional lets the hold end before
  // the end of the scope.
  std::optional<StringCacheHolder> hold(std::in_place);
  Series global =
      wrap_column_as_series(string_column_to_categorical(strings("global", global_rows), CategoryOrder::Lexical));
  // Released before any writing or reading, so the round trip runs with the cache off; the check
  // at the end of the loop relies on this.
  hold.reset();
  ASSERT_OK_AND_ASSIGN(CategoricalColumn e, enum_column_from_strings(strings("enum", enum_rows),
                                                                     view_array(enum_categories), CategoryOrder::Physical));
  Series enum_s = wrap_column_as_series(std::move(e));
  // Guards the setup: if both columns had the same kind of map, the rest could pass without having
  // covered the other kind.
  ASSERT_TRUE(local.dtype().category_map()->is_local());
  ASSERT_TRUE(global.dtype().category_map()->is_global());
  DataFrame frame(n, {Column(local), Column(global), Column(enum_s)});

  // Once with all 3000 rows to a group and once with 700, which needs several groups. In Parquet
  // each column chunk carries its own dictionary, so the smaller size makes the reader bring the
  // codes of several dictionaries together.
  for (size_t row_group : {size_t(n), size_t(700)}) {
    for (ParquetParallelMode mode : {ParquetParallelMode::None, ParquetParallelMode::Columns,
                                     ParquetParallelMode::RowGroups}) {
      SCOPED_TRACE(fmt::format("row groups of {} rows, mode {}", row_group, int(mode)));
      ParquetWriteOptions options;
      options.row_group_size = row_group;
      ASSERT_OK_AND_ASSIGN(std::vector<uint8_t> bytes, write_frame(frame, options));
      ASSERT_OK_AND_ASSIGN(DataFrame back, read_bytes(bytes, mode));
      ASSERT_EQ(back.height(), n);
      const Series l = back.columns()[0].materialized_series();
      const Series g = back.columns()[1].materialized_series();
      const Series en = back.columns()[2].materialized_series();
      // Kind and order are checked, but not whether the map read back is Local or Global.
      EXPECT_EQ(l.dtype().tag(), DTag::Categorical);
      EXPECT_EQ(l.dtype().category_order(), CategoryOrder::Physical);
      EXPECT_EQ(g.dtype().tag(), DTag::Categorical);
      EXPECT_EQ(g.dtype().category_order(), CategoryOrder::Lexical);
      // An ASSERT, since the next line dereferences the category map and needs an Enum to do so.
      ASSERT_EQ(en.dtype().tag(), DTag::Enum);
      EXPECT_EQ(category_map_categories(*en.dtype().category_map()), enum_categories);
      EXPECT_EQ(texts_of(l), local_rows);
      EXPECT_EQ(texts_of(g), global_rows);
      EXPECT_EQ(texts_of(en), enum_rows);
      // One code per text across row groups: the distinct count is the texts'.
      ASSERT_OK_AND_ASSIGN(size_t distinct, g.n_unique());
      // The 300 texts and the null, which counts as one more value. If the row groups kept
      // separate codes for equal texts, the count would be higher.
      EXPECT_EQ(distinct, 301u);
      // Reading a Global column must not leave the string cache switched on behind the caller.
      EXPECT_FALSE(string_cache_enabled());
    }
  }
}

// ---- Lists of categories ------------------------------------------------------------------------

using ListRows = std::vector<std::optional<Texts>>;

// Mixes null rows, empty lists and null items, which the levels of a Parquet page must tell apart.
// A row has i * 5 % 4 items, so every fourth row is empty unless it is null. With 6 distinct texts
// and prefix l, row 7 has 35 % 4 = 3 items: l3, a null (as 8 % 7 is 1) and l5.
ListRows list_rows(size_t n, size_t distinct, const char* prefix) {
  ListRows out;
  for (size_t i = 0; i < n; ++i) {
    if (i % 11 == 3) {
      out.emplace_back(std::nullopt);
      continue;
    }
    Texts row;
    for (size_t j = 0; j < (i * 5) % 4; ++j) {
      if ((i + j) % 7 == 1) {
        row.push_back(std::nullopt);
      } else {
        row.push_back(fmt::format("{}{}", prefix, (i * 3 + j) % distinct));
      }
    }
    out.push_back(std::move(row));
  }
  return out;
}

// A List(String) Series of `rows` in chunks of `chunk_rows` rows.
Series string_lists(const char* name, const ListRows& rows, size_t chunk_rows) {
  // Filled by the first part and appended to by the later ones, so rows must not be empty.
  // chunk_rows must be above 0, or the loop would not advance.
  std::optional<Series> out;
  for (size_t at = 0; at < rows.size(); at += chunk_rows) {
    // The last part may be shorter: 2500 rows by 900 give parts of 900, 900 and 700.
    const size_t end = std::min(rows.size(), at + chunk_rows);
    auto b = new_list_builder(DataType::string(), 8, end - at, NameStr(name)).value();
    for (size_t i = at; i < end; ++i) {
      // A null row is pushed as nullopt and an empty row as a Series of length 0; merging the two
      // would hide a reader that confuses them.
      EXPECT_OK(b->push_optional_series(rows[i] ? std::optional<Series>(wrap_column_as_series(strings(name, *rows[i])))
                                                : std::nullopt));
    }
    Series part = wrap_column_as_series(b->finish_list());
    if (out) {
      EXPECT_OK(series_append(*out, part));
    } else {
      out = std::move(part);
    }
  }
  return *out;
}

// The inverse of string_lists: casts the whole list column to List(String), then reads it row by
// row through texts_of. Null rows come back as nullopt and empty ones as empty Texts. A failed
// cast is recorded and gives no rows.
ListRows list_rows_of(const Series& s) {
  ListRows out;
  auto str = series_cast(s, DataType::list(DataType::string()), CastMode::Strict);
  EXPECT_TRUE(str.has_value());
  if (!str) return out;
  const auto& c = downcast_series<ListType>(*str);
  for (size_t i = 0; i < c.len(); ++i) {
    std::optional<Series> row = list_row_series(c, i);
    out.push_back(row ? std::optional<Texts>(texts_of(*row)) : std::nullopt);
  }
  return out;
}

// The batched writer's road (one row group per record batch) with pages of `version`.
Result<std::vector<uint8_t>> write_frame_pages(const DataFrame& frame, parquet::DataPageVersion version) {
  // The arrow fields come from the frame's own types, so the written schema describes the
  // categorical items and not plain strings.
  std::vector<arrow::Field> fields;
  for (const Column& c : frame.columns()) fields.push_back(field_to_arrow_field(c.dtype(), c.name()));
  std::vector<std::vector<arrow::ArrayRef>> batches;
  FrameRecordBatches walk = frame_record_batches(frame, kNewestCompatLevel, false);
  while (auto batch = walk.next()) {
    // Three row groups, the later ones starting inside their lists' values.
    const size_t n = batch->height;
    // The step is rounded up so that no fourth slice is left over: 2500 rows give a step of 834
    // and slices of 834, 834 and 832, where a step of 833 would leave one row. Adding 1 also keeps
    // the step above 0 for batches of fewer than three rows.
    for (size_t at = 0; at < n; at += n / 3 + 1) batches.push_back(testing::sliced(batch->arrays, at, std::min(n - at, n / 3 + 1)));
  }
  parquet::PageWriteOptions options = page_write_options(ParquetWriteOptions{});
  options.version = version;
  // A small page size, so that a chunk can spread over more than one data page.
  options.data_page_size = 256;
  return testing::write_arrays(fields, batches, options);
}

// Makes the lists as strings first and casts them to categories, once without the string cache and
// once under a hold. Each page version is then read both serially and by row groups.
TEST(ParquetCategoricalTest, ListsOfCategoriesRoundTrip) {
  const ListRows local_rows = list_rows(2500, 6, "l");
  const ListRows global_rows = list_rows(2500, 200, "a longer global text ");
  Series local_strings = string_lists("local", local_rows, 900);
  Series global_strings = string_lists("global", global_rows, 900);
  ASSERT_OK_AND_ASSIGN(Series local, series_cast(local_strings, DataType::list(DataType::categorical()),
                                                 CastMode::Strict));
  std::optional<StringCacheHolder> hold(std::in_place);
  // The null map leaves it to the cast to build one; as the hold is alive, that map is Global,
  // which is asserted below.
  ASSERT_OK_AND_ASSIGN(Series global,
                       series_cast(global_strings, DataType::list(DataType::categorical(nullptr, CategoryOrder::Lexical)),
                                   CastMode::Strict));
  hold.reset();
  ASSERT_TRUE(local.dtype().inner().category_map()->is_local());
  ASSERT_TRUE(global.dtype().inner().category_map()->is_global());
  DataFrame frame(local_rows.size(), {Column(local), Column(global)});
  for (auto version : {parquet::DataPageVersion::V1, parquet::DataPageVersion::V2}) {
    SCOPED_TRACE(fmt::format("version {}", int(version)));
    ASSERT_OK_AND_ASSIGN(std::vector<uint8_t> bytes, write_frame_pages(frame, version));
    auto md = parquet::read_file_metadata(std::span<const uint8_t>(bytes));
    ASSERT_TRUE(md.has_value());
    // Three groups in all, as when the walk gives the 2500 rows in one batch. Fewer would leave
    // the sliced lists untested.
    EXPECT_EQ(md->row_groups.size(), 3u);
    for (ParquetParallelMode mode : {ParquetParallelMode::None, ParquetParallelMode::RowGroups}) {
      ASSERT_OK_AND_ASSIGN(DataFrame back, read_bytes(bytes, mode));
      const Series l = back.columns()[0].materialized_series();
      const Series g = back.columns()[1].materialized_series();
      ASSERT_EQ(l.dtype().display(), "list[cat]");
      ASSERT_EQ(g.dtype().display(), "list[cat]");
      // Checked apart from the display text, which reads list[cat] for either order.
      EXPECT_EQ(g.dtype().inner().category_order(), CategoryOrder::Lexical);
      EXPECT_EQ(list_rows_of(l), local_rows);
      EXPECT_EQ(list_rows_of(g), global_rows);
    }
  }
}

// ---- Damaged files -----------------------------------------------------------------------------

struct Page {
  // Kept decoded and apart from the payload, so that a case can make the two disagree. join_file
  // writes compressed_page_size as it stands here, so an edit of the payload must keep its length.
  format::PageHeader header;
  std::vector<uint8_t> payload;
};

// The pages of the one column chunk of a one-row-group, one-column file, and its footer.
struct OneChunkFile {
  format::FileMetaData footer;
  std::vector<Page> pages;
};

// Takes a file apart from its end: the footer length, the footer, then the first chunk's pages
// from the offsets the footer gives. It is meant for files this test has just written, and the
// first row group and column must exist.
OneChunkFile split_file(const std::vector<uint8_t>& bytes) {
  OneChunkFile f;
  uint32_t len = 0;
  // A Parquet file ends with the footer's length in four little-endian bytes and the four bytes
  // PAR1, so the length starts 8 bytes before the end.
  std::memcpy(&len, bytes.data() + bytes.size() - 8, 4);
  format::CompactDecoder fdec(std::span<const uint8_t>(bytes).subspan(bytes.size() - 8 - len, len), 1 << 24);
  auto footer = format::read_file_metadata(fdec);
  EXPECT_TRUE(footer.has_value());
  f.footer = std::move(*footer);
  const format::ColumnMetaData& md = *f.footer.row_groups.at(0).columns.at(0).meta_data;
  // A dictionary page comes before the data pages, so the chunk starts there if it has one.
  uint64_t at = uint64_t(md.dictionary_page_offset.value_or(md.data_page_offset));
  // The chunk's compressed size counts the page headers as well as the payloads, so this is the
  // end of its last page.
  const uint64_t end = at + uint64_t(md.total_compressed_size);
  while (at < end) {
    format::CompactDecoder dec(std::span<const uint8_t>(bytes).subspan(at, end - at), 1 << 20);
    auto header = format::read_page_header(dec);
    EXPECT_TRUE(header.has_value());
    // A page header does not store its own length; the decoder's position after reading it tells
    // where the payload starts.
    at += dec.position();
    const auto* p = bytes.data() + at;
    f.pages.push_back(Page{*header, std::vector<uint8_t>(p, p + header->compressed_page_size)});
    at += uint64_t(header->compressed_page_size);
  }
  return f;
}

// Writes the file again around its (edited) pages: offsets and sizes follow the pages, page indexes are left out.
std::vector<uint8_t> join_file(OneChunkFile f) {
  // Takes the parts by value, since the footer is rewritten below while the caller's copy serves
  // further cases.
  std::vector<uint8_t> out = {'P', 'A', 'R', '1'};
  format::ColumnChunk& chunk = f.footer.row_groups.at(0).columns.at(0);
  format::ColumnMetaData& md = *chunk.meta_data;
  // Cleared first and set again only on meeting a dictionary page, so a file whose dictionary page
  // was removed does not point at one.
  md.dictionary_page_offset.reset();
  bool first_data = true;
  const size_t start = out.size();
  for (const Page& p : f.pages) {
    const size_t offset = out.size();
    if (p.header.dictionary_page_header) md.dictionary_page_offset = int64_t(offset);
    // Only the first data page sets the offset; later ones follow it directly.
    if (!p.header.dictionary_page_header && first_data) {
      md.data_page_offset = int64_t(offset);
      first_data = false;
    }
    // The header is encoded again, and its size can change with the edited numbers. That is why
    // offsets are taken from out and not carried over from the old footer.
    format::VecSink sink(out);
    format::CompactEncoder enc(sink);
    EXPECT_TRUE(format::write_page_header(p.header, enc).has_value());
    out.insert(out.end(), p.payload.begin(), p.payload.end());
  }
  md.total_compressed_size = int64_t(out.size() - start);
  // Equal sizes hold only for uncompressed pages, so the files given to split_file and join_file
  // must be written without compression.
  md.total_uncompressed_size = md.total_compressed_size;
  // These would describe the pages before the edit, such as a dictionary page that is now removed.
  md.encoding_stats.reset();
  chunk.file_offset = int64_t(start);
  // The index offsets refer to places in the old file, and the indexes are not written again.
  chunk.offset_index_offset.reset();
  chunk.offset_index_length.reset();
  chunk.column_index_offset.reset();
  chunk.column_index_length.reset();
  f.footer.row_groups[0].file_offset = int64_t(start);
  f.footer.row_groups[0].total_compressed_size = md.total_compressed_size;
  std::vector<uint8_t> footer;
  format::VecSink sink(footer);
  format::CompactEncoder enc(sink);
  EXPECT_TRUE(format::write_file_metadata(f.footer, enc).has_value());
  out.insert(out.end(), footer.begin(), footer.end());
  const uint32_t len = uint32_t(footer.size());
  const auto* l = reinterpret_cast<const uint8_t*>(&len);
  out.insert(out.end(), l, l + 4);
  // Going through std::string leaves out the terminating zero, which a loop over the literal
  // itself would append.
  for (char c : std::string("PAR1")) out.push_back(uint8_t(c));
  return out;
}

// Splits a good file into pages, damages one thing per case, joins it again and expects the error
// for that damage.
TEST(ParquetCategoricalTest, DamagedCategoricalChunksAreErrors) {
  // Uncompressed, without statistics: the dictionary's texts appear once, in its page.
  const Texts values = {"QQQ", "b", std::nullopt, "c", "b", "QQQ"};
  DataFrame frame(values.size(), {Column(wrap_column_as_series(
                                     string_column_to_categorical(strings("c", values), CategoryOrder::Physical)))});
  ParquetWriteOptions options;
  options.compression.kind = WriteCompression::Kind::Uncompressed;
  options.statistics = parquet::StatisticsOptions{false, false, false, false};
  ASSERT_OK_AND_ASSIGN(std::vector<uint8_t> good, write_frame(frame, options));
  // The undamaged file must read correctly first, or an error below would prove nothing about the
  // edit.
  ASSERT_OK_AND_ASSIGN(DataFrame back, read_bytes(good));
  EXPECT_EQ(texts_of(back.columns()[0].materialized_series()), values);
  const OneChunkFile base = split_file(good);
  // The edits address pages by position: 0 is the dictionary, 1 the single data page.
  ASSERT_EQ(base.pages.size(), 2u);
  ASSERT_TRUE(base.pages[0].header.dictionary_page_header.has_value());
  // A V1 page is needed: its payload starts with the length of the definition levels, which one
  // case overwrites.
  ASSERT_TRUE(base.pages[1].header.data_page_header.has_value());

  struct Case {
    const char* name;
    std::function<void(OneChunkFile&)> edit;
    const char* text;
  };
  const std::vector<Case> cases = {
      // The dictionary declares one value fewer than the keys use.
      {"index_at_dictionary_size", [](OneChunkFile& f) { f.pages[0].header.dictionary_page_header->num_values -= 1; },
       "Dictionary Index is out-of-bounds"},
      {"no_dictionary_page", [](OneChunkFile& f) { f.pages.erase(f.pages.begin()); }, "has no dictionary page"},
      {"dictionary_invalid_utf8",
       [](OneChunkFile& f) {
         auto& p = f.pages[0].payload;
         auto it = std::search(p.begin(), p.end(), std::begin("QQQ"), std::end("QQQ") - 1);
         ASSERT_NE(it, p.end());
         // 0xFF occurs in no UTF-8 text, and 0xC3 must be followed by a continuation byte, which Q
         // is not. Both are written over existing bytes, so the lengths in the page still fit and
         // only the text is wrong.
         it[0] = 0xFF;
         it[1] = 0xC3;
       },
       "String data contained invalid UTF-8"},
      // The definition levels take the whole page: nothing is left for the indices' bit width.
      {"data_page_without_bit_width",
       [](OneChunkFile& f) {
         auto& p = f.pages[1].payload;
         // The first four bytes hold the length of the levels behind them. Setting it to
         // everything after those bytes, 8 in a payload of 12, leaves no byte for the indices.
         const uint32_t all = uint32_t(p.size() - 4);
         std::memcpy(p.data(), &all, 4);
       },
       "A dictionary-encoded page lacks the bit width of its indices"},
      {"plain_page",
       [](OneChunkFile& f) { f.pages[1].header.data_page_header->encoding = format::Encoding::PLAIN; },
       "Decoding ByteArray \"Plain\"-encoded optional parquet pages not yet supported"},
  };
  const std::optional<std::string> seeds = env_text("VEXIL_WRITE_FUZZ_SEEDS");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh copy for each case, so that the damage does not add up.
    OneChunkFile f = base;
    c.edit(f);
    const std::vector<uint8_t> bad = join_file(std::move(f));
    // The error must be the same whether the columns are read serially or in parallel.
    for (ParquetParallelMode mode : {ParquetParallelMode::None, ParquetParallelMode::Columns}) {
      EXPECT_ENGINE_ERROR(ComputeError, c.text, read_bytes(bad, mode));
    }
    if (seeds) {
      // A fuzz seed: one option byte, then the file.
      std::ofstream out(*seeds + "/categorical_" + c.name + ".seed", std::ios::binary);
      out.put(0);
      out.write(reinterpret_cast<const char*>(bad.data()), std::streamsize(bad.size()));
    }
  }
  // The rebuilt file itself reads back: the edits, not the rebuilding, make the errors.
  ASSERT_OK_AND_ASSIGN(DataFrame again, read_bytes(join_file(base)));
  EXPECT_EQ(texts_of(again.columns()[0].materialized_series()), values);
}

// The same kinds of damage where the keys are the items of a list, so the leaf also carries
// repetition levels. The default parallel mode is used, and no seeds are written.
TEST(ParquetCategoricalTest, DamagedKeysOfAListOfCategoriesAreErrors) {
  // One row of each shape: a full list, a null row, an empty list, a null between items and a
  // single item.
  const ListRows values = {Texts{"QQQ", "b"}, std::nullopt, Texts{}, Texts{"c", std::nullopt, "QQQ"}, Texts{"b"}};
  ASSERT_OK_AND_ASSIGN(Series cat, series_cast(string_lists("l", values, values.size()),
                                               DataType::list(DataType::categorical()), CastMode::Strict));
  DataFrame frame(values.size(), {Column(cat)});
  ParquetWriteOptions options;
  options.compression.kind = WriteCompression::Kind::Uncompressed;
  options.statistics = parquet::StatisticsOptions{false, false, false, false};
  ASSERT_OK_AND_ASSIGN(std::vector<uint8_t> good, write_frame(frame, options));
  const OneChunkFile base = split_file(good);
  ASSERT_EQ(base.pages.size(), 2u);
  // Read before any damage, to show that splitting and joining alone keep the lists intact.
  ASSERT_OK_AND_ASSIGN(DataFrame again, read_bytes(join_file(base)));
  EXPECT_EQ(list_rows_of(again.columns()[0].materialized_series()), values);
  struct Case {
    const char* name;
    std::function<void(OneChunkFile&)> edit;
    const char* text;
  };
  const std::vector<Case> cases = {
      {"index_at_dictionary_size", [](OneChunkFile& f) { f.pages[0].header.dictionary_page_header->num_values -= 1; },
       "Dictionary Index is out-of-bounds"},
      {"no_dictionary_page", [](OneChunkFile& f) { f.pages.erase(f.pages.begin()); }, "has no dictionary page"},
      {"plain_page",
       [](OneChunkFile& f) { f.pages[1].header.data_page_header->encoding = format::Encoding::PLAIN; },
       "Decoding ByteArray \"Plain\"-encoded optional parquet pages not yet supported"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OneChunkFile f = base;
    c.edit(f);
    EXPECT_ENGINE_ERROR(ComputeError, c.text, read_bytes(join_file(std::move(f))));
  }
}

}  // namespace
}  // namespace vexil::io
