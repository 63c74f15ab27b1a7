/// Tests of the column pages entry (page sizes, fallbacks, required leaves), the dictionary writer
/// and the dictionary trial of plain columns.
#include "vexil-parquet/parquet/arrow/write/column_pages.h"

#include <gtest/gtest.h>

#include "vexil-arrow/array/dictionary/dictionary.h"
#include "vexil-arrow/array/new.h"
#include "vexil-parquet/parquet/arrow/write/utils.h"
#include "vexil-compute/cast/cast.h"
#include "vexil-parquet/parquet/arrow/write/dictionary.h"
#include "vexil-parquet/parquet/encoding/hybrid_rle/encoder.h"
#include "vexil-parquet/tests/arrow_write/support.h"

namespace vexil::parquet {
namespace {

using namespace testing;
using K = ParquetPhysicalType::Kind;
using T = arrow::ArrowDataType;

Nesting flat_nesting(const arrow::Array& a, bool optional = true) {
  const arrow::Bitmap* v = a.validity();
  return Nesting{PrimitiveLevel{v ? std::optional<arrow::Bitmap>(*v) : std::nullopt, optional, a.len()}};
}

std::vector<ExpandedPage> drain(PageStreamRef s) {
  std::vector<ExpandedPage> out;
  while (auto item = s->next()) {
    EXPECT_TRUE(item->has_value()) << (item->has_value() ? "" : item->error().display());
    if (item->has_value()) out.push_back(std::move(**item));
  }
  return out;
}

Result<PageStreamRef> pages(const arrow::Array& a, PrimitiveType t, Encoding e, PageWriteOptions o = {}) {
  return encode_column_pages(a, std::move(t), flat_nesting(a, leaf_is_optional(t)), o, e);
}

size_t rows_of(const ExpandedPage& p) { return size_t(*std::get<ExpandedDataPage>(p).num_rows); }

TEST(ColumnPagesTest, RowsPerPage) {
  EXPECT_EQ(rows_per_page(8'000'000, 1'000'000, 1'048'576), 116'508u);
  EXPECT_EQ(rows_per_page(0, 10, 1'048'576), 1'048'576u);
  EXPECT_EQ(rows_per_page(1'000'000, 3, 1'048'576), 3u);
  EXPECT_EQ(rows_per_page(100, 1, 50), 1u);
  EXPECT_EQ(rows_per_page(0, 0, 10), 10u);
  PageWriteOptions big;
  big.data_page_size = 3'000'000'000ull;
  EXPECT_EQ(big.page_size_limit(), 2'113'929'216u);
  EXPECT_EQ(PageWriteOptions{}.page_size_limit(), 1'048'576u);

  // A million Int64 rows: nine pages, the last with the rest.
  arrow::Vec<int64_t> v = arrow::Vec<int64_t>::with_capacity(1'000'000);
  for (int64_t i = 0; i < 1'000'000; ++i) v.push_back(i);
  const auto million = arrow::PrimitiveArray<int64_t>::from_vec(std::move(v));
  ASSERT_OK_AND_ASSIGN(PageStreamRef s, pages(million, leaf_type(K::Int64), Encoding::Plain));
  EXPECT_EQ(s->remaining(), 9u);
  auto all = drain(std::move(s));
  ASSERT_EQ(all.size(), 9u);
  EXPECT_EQ(rows_of(all[0]), 116'508u);
  EXPECT_EQ(rows_of(all[8]), 67'936u);

  PageWriteOptions one_row;
  one_row.data_page_size = 0;
  ASSERT_OK_AND_ASSIGN(PageStreamRef ones, pages(prim<int32_t>({1, 2, 3}), leaf_type(K::Int32), Encoding::Plain, one_row));
  EXPECT_EQ(ones->remaining(), 3u);
  EXPECT_EQ(ones->skip(5), 2u);
  EXPECT_EQ(ones->remaining(), 0u);
  ASSERT_OK_AND_ASSIGN(PageStreamRef empty, pages(prim<int32_t>({}), leaf_type(K::Int32), Encoding::Plain));
  EXPECT_EQ(empty->remaining(), 0u);
  EXPECT_FALSE(empty->next().has_value());
}

TEST(ColumnPagesTest, RequiredLeavesAndFallbacks) {
  EXPECT_ENGINE_ERROR(ComputeError, "required column c contains nulls",
                      pages(prim<int32_t>({5, std::nullopt, 7}), leaf_type(K::Int32, false), Encoding::Plain));
  // A float column asked for a dictionary is written plainly.
  ASSERT_OK_AND_ASSIGN(PageStreamRef f, pages(prim<double>({1, 1, 1}), leaf_type(K::Double), Encoding::RleDictionary));
  auto fp = drain(std::move(f));
  ASSERT_EQ(fp.size(), 1u);
  EXPECT_EQ(v1(std::get<ExpandedDataPage>(fp[0])).encoding, format::Encoding::PLAIN);
  // A page error is an item: the stream goes on.
  ASSERT_OK_AND_ASSIGN(PageStreamRef bad, pages(prim<int32_t>({1}), leaf_type(K::Int32), Encoding::ByteStreamSplit));
  auto item = bad->next();
  ASSERT_TRUE(item.has_value());
  EXPECT_FALSE(item->has_value());
  EXPECT_FALSE(bad->next().has_value());
}

const ExpandedDictPage& dict_page_of(const std::vector<ExpandedPage>& p) { return std::get<ExpandedDictPage>(p.at(0)); }
const ExpandedDataPage& keys_page_of(const std::vector<ExpandedPage>& p) { return std::get<ExpandedDataPage>(p.at(1)); }

TEST(DictionaryPagesTest, KeysPageBytes) {
  const T dict = T::dictionary(arrow::IntegerType::UInt32, T::int64(), false);
  auto keys = prim<uint32_t>({0, std::nullopt, 2, 2});
  auto values = std::make_unique<arrow::PrimitiveArray<int64_t>>(prim<int64_t>({10, 11, 12, 13}));
  ASSERT_OK_AND_ASSIGN(auto d, arrow::DictionaryArray<uint32_t>::try_new(dict, keys, std::move(values)));
  ASSERT_OK_AND_ASSIGN(PageStreamRef s, pages(d, leaf_type(K::Int64), Encoding::PlainDictionary));
  EXPECT_EQ(s->remaining(), 2u);
  auto p = drain(std::move(s));
  ASSERT_EQ(p.size(), 2u);
  const ExpandedDictPage& dp = dict_page_of(p);
  EXPECT_EQ(dp.num_values, 4u);  // every entry, used or not
  EXPECT_FALSE(dp.is_sorted);
  Bytes values_bytes;
  for (int64_t x : {10, 11, 12, 13}) {
    const Bytes b = le(x);
    values_bytes.insert(values_bytes.end(), b.begin(), b.end());
  }
  EXPECT_EQ(payload(dp), values_bytes);
  const ExpandedDataPage& kp = keys_page_of(p);
  EXPECT_EQ(v1(kp).encoding, format::Encoding::RLE_DICTIONARY);
  EXPECT_EQ(v1(kp).num_values, 4);
  const Bytes kb = payload(kp);
  const size_t after_levels = 4 + kb[0];
  EXPECT_EQ(kb[after_levels], 2);  // bit width of the largest key
  Bytes runs;
  hybrid_rle_encode_u32(runs, std::vector<uint32_t>{0, 2, 2}, 2);
  EXPECT_EQ(tail(kb, after_levels + 1), runs);
  // Statistics cover the whole dictionary; their null count is the rows'.
  EXPECT_EQ(v1(kp).statistics->min_value, le<int64_t>(10));
  EXPECT_EQ(v1(kp).statistics->max_value, le<int64_t>(13));
  EXPECT_EQ(v1(kp).statistics->null_count, 1);

  EXPECT_ENGINE_ERROR(ComputeError, "not yet implemented: Dictionary arrays only support dictionary encoding",
                      pages(d, leaf_type(K::Int64), Encoding::Plain));
  const T small = T::dictionary(arrow::IntegerType::Int8, T::utf8(), false);
  ASSERT_OK_AND_ASSIGN(auto utf8_values, arrow::try_new_empty_array(T::utf8()));
  ASSERT_OK_AND_ASSIGN(auto refused, arrow::DictionaryArray<int8_t>::try_new(small, prim<int8_t>({}), std::move(utf8_values)));
  EXPECT_ENGINE_ERROR(ComputeError, "only support data type Utf8", pages(refused, leaf_type(K::ByteArray),
                                                                         Encoding::RleDictionary));
}

TEST(DictionaryPagesTest, NullValueEntriesAreNullRows) {
  const T dict = T::dictionary(arrow::IntegerType::UInt8, T::int32(), false);
  auto values = std::make_unique<arrow::PrimitiveArray<int32_t>>(prim<int32_t>({7, std::nullopt}));
  ASSERT_OK_AND_ASSIGN(auto d, arrow::DictionaryArray<uint8_t>::try_new(dict, prim<uint8_t>({0, 1, 0}), std::move(values)));
  ASSERT_OK_AND_ASSIGN(PageStreamRef s, pages(d, leaf_type(K::Int32), Encoding::RleDictionary));
  auto p = drain(std::move(s));
  const ExpandedDataPage& kp = keys_page_of(p);
  EXPECT_EQ(v1(kp).statistics->null_count, 1);
  const Bytes kb = payload(kp);
  const size_t after_levels = 4 + kb[0];
  EXPECT_EQ(kb[after_levels], 0);  // only key 0 is written
  EXPECT_ENGINE_ERROR(ComputeError, "required column c contains nulls",
                      pages(d, leaf_type(K::Int32, false), Encoding::RleDictionary));
}

// The dictionary trial: whether it builds, and the dictionary's values.
struct Trial {
  bool built;
  size_t values;
};
Trial trial(const arrow::Array& a, PrimitiveType t) {
  auto r = plain_array_to_dictionary_pages(a, flat_nesting(a), std::move(t), PageWriteOptions{});
  if (!r) return {false, 0};
  EXPECT_TRUE(r->has_value());
  auto p = drain(std::move(**r));
  return {true, size_t(dict_page_of(p).num_values)};
}

TEST(DictionaryTrialTest, RangeStepAndHashPath) {
  std::vector<std::optional<int32_t>> tens;
  for (int i = 0; i < 1000; ++i) tens.push_back(i % 10);
  const auto a = prim<int32_t>(tens);
  const auto [outcome, dict] = build_range_dictionary<int32_t>(a);
  ASSERT_EQ(outcome, RangeDictionaryOutcome::Built);
  const auto& dv = arrow::array_cast<arrow::PrimitiveArray<int32_t>>(dict->values());
  EXPECT_EQ(std::vector<int32_t>(dv.values_span().begin(), dv.values_span().end()),
            (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
  EXPECT_EQ(dict->keys().value(13), 3u);

  std::vector<std::optional<int64_t>> distinct, repeated;
  for (int i = 0; i < 10000; ++i) {
    distinct.push_back(i);
    repeated.push_back(int64_t(i % 3000) * 20);
  }
  EXPECT_FALSE(trial(prim<int64_t>(distinct), leaf_type(K::Int64)).built);
  EXPECT_EQ(trial(prim<int64_t>(repeated), leaf_type(K::Int64)).values, 3000u);
  std::vector<std::optional<uint8_t>> bytes;
  for (int i = 0; i < 256; ++i) bytes.push_back(uint8_t(i));
  EXPECT_FALSE(trial(prim<uint8_t>(bytes), leaf_type(K::Int32)).built);

  // The share test is strict: 18 distinct of 24 rows (exactly 0.75) above the small-distinct limit declines,
  // 18 of 25 builds.
  std::vector<std::optional<int8_t>> share;
  for (int i = 0; i < 24; ++i) share.push_back(int8_t(i % 18));
  std::vector<std::optional<int8_t>> below = share;
  below.push_back(0);
  EXPECT_EQ(build_range_dictionary<int8_t>(prim<int8_t>(below)).first, RangeDictionaryOutcome::Built);
  const auto [decline, none] = build_range_dictionary<int8_t>(prim<int8_t>(share));
  EXPECT_EQ(decline, RangeDictionaryOutcome::NotWorthIt);

  // An Int8 range wider than the type goes to the hash path: first-appearance order.
  const auto wide = prim<int8_t>({100, -100, 100});
  EXPECT_EQ(build_range_dictionary<int8_t>(wide).first, RangeDictionaryOutcome::UseHashPath);
  EXPECT_EQ(trial(wide, leaf_type(K::Int32)).values, 2u);

  std::vector<std::optional<std::string>> hundred, thousand;
  for (int i = 0; i < 100; ++i) hundred.push_back("v" + std::to_string(i));
  for (int i = 0; i < 1000; ++i) thousand.push_back("v" + std::to_string(i));
  EXPECT_EQ(trial(texts(hundred), leaf_type(K::ByteArray)).values, 100u);
  EXPECT_FALSE(trial(large_texts(thousand), leaf_type(K::ByteArray)).built);
  // Every row null: no minimum, the hash path builds an empty dictionary.
  EXPECT_EQ(trial(prim<int64_t>({std::nullopt, std::nullopt}), leaf_type(K::Int64)).values, 0u);
  // A Date32 column through the range step has plain Int32 values.
  const auto dates = prim_typed<int32_t>({1, 2, 1}, T::date32());
  const auto [d_outcome, d_dict] = build_range_dictionary<int32_t>(dates);
  EXPECT_EQ(d_dict->values().dtype(), T::int32());
  // Decimals cannot be packed: plain pages, also for an empty column.
  EXPECT_FALSE(trial(prim_typed<arrow::i128>({1, 2}, T::decimal(10, 0)), leaf_type(K::Int64)).built);
  EXPECT_FALSE(trial(prim_typed<arrow::i128>({}, T::decimal(10, 0)), leaf_type(K::Int64)).built);
  EXPECT_TRUE(trial(prim<int64_t>({}), leaf_type(K::Int64)).built);
}

}  // namespace
}  // namespace vexil::parquet
