/// Files of the engine's writer whose pages no longer say what their schema or header says: an
/// optional leaf relabelled required over pages that hold its levels, a required column whose
/// statistics count nulls, and nested V2 pages whose levels or counts were damaged after writing.
/// Each is refused naming the column (the statistics only set aside), never read as other values.
#include <gtest/gtest.h>

#include <algorithm>

#include "vexil-io/parquet/read/row_group.h"
#include "vexil-io/tests/support/nested_parquet.h"
#include "vexil-io/tests/support/parquet_footer_edit.h"
#include "vexil-io/tests/support/parquet_read_text.h"
#include "vexil-parquet/parquet/arrow/schema.h"
#include "vexil-parquet/parquet/page/reader.h"
#include "vexil-parquet/parquet/read/metadata.h"

namespace vexil::io {
namespace {

using namespace vexil::io::testing;
namespace pf = parquet::format;
using V = parquet::DataPageVersion;
using parquet::Encoding;

// ---------------------------------------------------------------------------------------------
// Optional leaves relabelled required: booleans and texts, with and without nulls. Texts are
// written plainly (a dictionary page has its own check). Lists relabelled so read levels above the
// column's maximum, refused by the level check.

std::vector<uint8_t> leaves_file(V version) {
  const ArrowDataType b = ArrowDataType::boolean(), t = ArrowDataType::utf8_view();
  const auto bools = [](std::vector<Opt<bool>> v) {
    return arrow::BooleanArray::from_options(v).boxed_clone();
  };
  std::vector<std::vector<ArrayRef>> batches(1);
  std::vector<ArrayRef>& a = batches[0];
  a.push_back(bools({true, false, true, true, false, true}));
  a.push_back(strs({"ab", "c", "de", "f", "gh", "i"}));
  a.push_back(bools({true, std::nullopt, false, true, std::nullopt, true}));
  a.push_back(strs({"ab", std::nullopt, "de", "f", std::nullopt, "i"}));
  parquet::PageWriteOptions options;
  options.version = version;
  const std::vector<Field> fields = {Field("b", b, true), Field("t", t, true), Field("bn", b, true),
                                     Field("tn", t, true)};
  auto file = write_arrays(fields, batches, options,
                           std::vector<std::vector<Encoding>>(4, {Encoding::Plain}));
  EXPECT_TRUE(file.has_value());
  return std::move(*file);
}

TEST(ParquetDamagedPagesTest, OptionalLeavesRelabelledRequiredAreRefusedNamingTheColumn) {
  struct Case {
    const char* name;
    const char* leaf;
    const char* v1;  // the error of V1 pages
    const char*
        v2;  // the error of V2 pages; null: they keep their levels apart and read as written
  };
  const Case cases[] = {
      {"bool", "b", "The page of column b holds 7 value bytes, where its 6 booleans need 1",
       nullptr},
      {"text", "t", "The page of column t holds 5 value bytes past its 6 values", nullptr},
      {"bool_with_nulls", "bn",
       "The page of column bn holds 7 value bytes, where its 6 booleans need 1",
       "The V2 page of column bn holds 2 null values by its header, but the column is required"},
      {"text_with_nulls", "tn",
       "The page holds fewer values than its rows need: the page of column tn ends within value 6 "
       "of 6",
       "The V2 page of column tn holds 2 null values by its header, but the column is required"},
  };
  for (const V version : {V::V1, V::V2}) {
    const std::vector<uint8_t> good = leaves_file(version);
    const std::string as_written = read_text(good);
    ASSERT_FALSE(as_written.starts_with("error")) << as_written;
    for (const Case& c : cases) {
      SCOPED_TRACE(fmt::format("{}, V{}", c.name, version == V::V1 ? 1 : 2));
      const std::vector<uint8_t> bad = edited(good, [&](pf::FileMetaData& f) {
        element(f, c.leaf).repetition_type = pf::FieldRepetitionType::REQUIRED;
        f.key_value_metadata.reset();
      });
      const char* const text = version == V::V1 ? c.v1 : c.v2;
      if (text == nullptr) {
        // The stored schema is gone: the required leaf reads as the same values.
        const std::string want =
            read_text(edited(good, [](pf::FileMetaData& f) { f.key_value_metadata.reset(); }));
        expect_read_at_both_thread_counts(bad, [&](const std::string& got) { return got == want; });
        continue;
      }
      expect_read_at_both_thread_counts(
          bad, [&](const std::string& got) { return got == kOutOfSpec + std::string(text); });
      write_fuzz_seed(
          fmt::format("relabelled_{}_as_required{}", c.name, version == V::V1 ? "" : "_v2"), bad);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Statistics that count nulls in a required column are set aside; the column still reads.

TEST(ParquetDamagedPagesTest, RequiredColumnStatisticsCountingNullsAreSetAside) {
  std::vector<std::vector<ArrayRef>> batches(1);
  batches[0].push_back(prim<int32_t>({4, 5, 6}, ArrowDataType::int32()));
  batches[0].push_back(prim<int32_t>({1, std::nullopt, 3}, ArrowDataType::int32()));
  const std::vector<Field> fields = {Field("id", ArrowDataType::int32(), false),
                                     Field("x", ArrowDataType::int32(), true)};
  auto good = write_arrays(fields, batches, parquet::PageWriteOptions{});
  ASSERT_TRUE(good.has_value());
  // Every row of `id` counted null: the statistics say no row could match a bound on it.
  const std::vector<uint8_t> bad = edited(*good, [](pf::FileMetaData& f) {
    pf::ColumnMetaData& md = *f.row_groups[0].columns[0].meta_data;
    ASSERT_TRUE(md.statistics.has_value());
    md.statistics->null_count = 3;
  });
  expect_read_at_both_thread_counts(
      bad, [&](const std::string& got) { return got == read_text(*good); });
  // The file as written keeps the statistics of `id`, the edited one only those of `x`.
  for (const std::vector<uint8_t>* file :
       {static_cast<const std::vector<uint8_t>*>(&*good), &bad}) {
    SCOPED_TRACE(file == &bad ? "edited" : "as written");
    const bool id_kept = file != &bad;
    ASSERT_OK_AND_ASSIGN(parquet::FileMetadata md,
                         parquet::read_file_metadata(std::span<const uint8_t>(*file)));
    ASSERT_OK_AND_ASSIGN(parquet::ArrowFieldSchema schema, parquet::arrow_schema_of_file(md));
    ASSERT_OK_AND_ASSIGN(std::vector<ColumnStats> stats,
                         collect_batch_stats(md.row_groups.at(0), schema));
    ASSERT_EQ(stats.size(), 2u);
    EXPECT_EQ(stats[0].null_count != nullptr, id_kept);
    EXPECT_EQ(stats[0].min_value != nullptr && stats[0].max_value != nullptr, id_kept);
    EXPECT_NE(stats[1].null_count, nullptr);
    EXPECT_NE(stats[1].min_value, nullptr);
  }
  write_fuzz_seed("required_statistics_counting_nulls", bad);
}

// ---------------------------------------------------------------------------------------------
// Nested V2 pages damaged after writing: rows [1, 2, 3], null, null, [1, 2, 3], [1, 2] (ten level
// pairs, eight values, five rows) of integers and of texts.

std::vector<uint8_t> lists_file() {
  std::vector<std::vector<ArrayRef>> batches(1);
  batches[0].push_back(large_list({3, -1, -1, 3, 2},
                                  prim<int32_t>({1, 2, 3, 1, 2, 3, 1, 2}, ArrowDataType::int32())));
  batches[0].push_back(
      large_list({3, -1, -1, 3, 2}, strs({"a", "b", "c", "a", "b", "c", "a", "b"})));
  parquet::PageWriteOptions options;
  options.version = V::V2;
  const std::vector<Field> fields = {
      Field("e", ArrowDataType::large_list(Field("item", ArrowDataType::int32(), true)), true),
      Field("w", ArrowDataType::large_list(Field("item", ArrowDataType::utf8_view(), true)), true)};
  auto file = write_arrays(fields, batches, options,
                           std::vector<std::vector<Encoding>>(2, {Encoding::Plain}));
  EXPECT_TRUE(file.has_value());
  return std::move(*file);
}

// The offsets of the first data page of leaf `column`: its header, then its definition levels.
struct PageAt {
  size_t header = 0;
  size_t def = 0;
  size_t def_len = 0;
};
PageAt first_page(const std::vector<uint8_t>& file, size_t column) {
  const pf::FileMetaData f = footer_record(file);
  PageAt at;
  at.header = size_t(f.row_groups[0].columns[column].meta_data->data_page_offset);
  size_t pos = at.header;
  auto h = parquet::decode_page_header(file, pos, 1 << 20);
  EXPECT_TRUE(h.has_value() && h->data_page_header_v2.has_value());
  if (!h || !h->data_page_header_v2) return at;
  at.def = pos + size_t(h->data_page_header_v2->repetition_levels_byte_length);
  at.def_len = size_t(h->data_page_header_v2->definition_levels_byte_length);
  return at;
}

// Sets the row count of the first page of a column of lists_file (below 64) in its header.
void set_first_page_rows(std::vector<uint8_t>& f, const PageAt& at, uint8_t n) {
  // The header's counts as written: 10 values, 2 of them without a value (the null lists), 5 rows.
  const std::vector<uint8_t> counts = {0x15, 0x14, 0x15, 0x04, 0x15, 0x0a};
  const auto it = std::search(f.begin() + std::ptrdiff_t(at.header),
                              f.begin() + std::ptrdiff_t(at.def), counts.begin(), counts.end());
  ASSERT_NE(it, f.begin() + std::ptrdiff_t(at.def));
  *(it + 5) = uint8_t(n << 1);
}

TEST(ParquetDamagedPagesTest, NestedV2PagesWhoseLevelsDisagreeWithTheHeaderAreRefused) {
  // The writer's levels of both columns: bit-packed definition levels 3 3 3 0 | 0 3 3 3 | 3 3.
  const std::vector<uint8_t> def_as_written = {0x05, 0x3f, 0xfc, 0x0f, 0x00};
  struct Case {
    const char* name;
    size_t column;
    // Changes the file, given its first page of the column.
    std::function<void(std::vector<uint8_t>&, const PageAt&)> damage;
    const char* text;
  };
  // One flipped bit of the second group of levels: the fourth value of a row ends its row as a null
  // list, and the section holds one value more than the levels place.
  const auto flip = [](std::vector<uint8_t>& f, const PageAt& at) { f[at.def + 2] ^= 0x80; };
  // The first byte of the levels flipped: the run of the levels reads as one of other length.
  const auto flip_run = [](std::vector<uint8_t>& f, const PageAt& at) { f[at.def] ^= 0x80; };
  const auto rows = [](uint8_t n) {
    return [n](std::vector<uint8_t>& f, const PageAt& at) { set_first_page_rows(f, at, n); };
  };
  const Case cases[] = {
      {"nested_v2_levels_flipped_texts", 1, flip,
       "The page of column element holds 5 value bytes past its 7 values"},
      {"nested_v2_levels_flipped_integers", 0, flip,
       "The page of column element holds 32 value bytes, where its 7 values of 4 bytes need 28"},
      {"nested_v2_level_run_flipped_texts", 1, flip_run,
       "The page of column element holds 15 value bytes past its 5 values"},
      {"nested_v2_rows_fewer", 1, rows(4),
       "The repetition levels of page 1 of column element start 5 rows, where its header declares "
       "4"},
      {"nested_v2_rows_more", 0, rows(6),
       "The repetition levels of page 1 of column element start 5 rows, where its header declares "
       "6"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> file = lists_file();
    ASSERT_FALSE(read_text(file).starts_with("error")) << read_text(file);
    const PageAt at = first_page(file, c.column);
    ASSERT_EQ(std::vector<uint8_t>(file.begin() + std::ptrdiff_t(at.def),
                                   file.begin() + std::ptrdiff_t(at.def + at.def_len)),
              def_as_written);
    c.damage(file, at);
    expect_read_at_both_thread_counts(
        file, [&](const std::string& got) { return got == kOutOfSpec + std::string(c.text); });
    write_fuzz_seed(c.name, file);
  }
}

// Another writer's V2 pages of repeated columns declare their level count as their row count: the
// levels decide the rows then, and the file reads as written.
TEST(ParquetDamagedPagesTest, NestedV2PagesDeclaringTheirLevelCountAsRowsReadAsWritten) {
  const std::vector<uint8_t> good = lists_file();
  const std::string as_written = read_text(good);
  ASSERT_FALSE(as_written.starts_with("error")) << as_written;
  std::vector<uint8_t> file = good;
  for (const size_t column : {size_t(0), size_t(1)})
    set_first_page_rows(file, first_page(good, column), 10);
  expect_read_at_both_thread_counts(file,
                                    [&](const std::string& got) { return got == as_written; });
  write_fuzz_seed("nested_v2_rows_as_level_count", file);
}

}  // namespace
}  // namespace vexil::io
