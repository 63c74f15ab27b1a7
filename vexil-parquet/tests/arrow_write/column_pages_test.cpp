/// Tests of the column pages entry (page sizes, fallbacks, required leaves), the dictionary writer
/// and the dictionary trial of plain columns.
#include "vexil-parquet/parquet/arrow/write/column_pages.h"

#include <gtest/gtest.h>

#include "vexil-arrow/array/dictionary/dictionary.h"
#include "vexil-arrow/array/list/list.h"
#include "vexil-arrow/array/new.h"
#include "vexil-arrow/array/null/null.h"
#include "vexil-arrow/array/struct_/struct_.h"
#include "vexil-arrow/bitmap/mutable.h"
#include "vexil-compute/cast/cast.h"
#include "vexil-parquet/parquet/arrow/write/dictionary.h"
#include "vexil-parquet/parquet/arrow/write/schema.h"
#include "vexil-parquet/parquet/arrow/write/utils.h"
#include "vexil-parquet/parquet/encoding/hybrid_rle/encoder.h"
#include "vexil-parquet/parquet/encoding/hybrid_rle/reader.h"
#include "vexil-parquet/tests/arrow_write/support.h"

namespace vexil::parquet {
namespace {

using namespace testing;
using K = ParquetPhysicalType::Kind;
using T = arrow::ArrowDataType;

// Describes a column without nesting as one level. The validity comes from the array and the
// optional flag from the caller, so the two may disagree: an array with nulls under `optional =
// false` is how the required-leaf errors are reached.
Nesting flat_nesting(const arrow::Array& a, bool optional = true) {
  const arrow::Bitmap* v = a.validity();
  return Nesting{PrimitiveLevel{v ? std::optional<arrow::Bitmap>(*v) : std::nullopt, optional, a.len()}};
}

// Takes the stream by value and pulls until next() gives nothing. An item that holds an error
// fails the test but is left out of the result, so later size checks see fewer pages than were
// asked for.
std::vector<ExpandedPage> drain(PageStreamRef s) {
  std::vector<ExpandedPage> out;
  while (auto item = s->next()) {
    EXPECT_TRUE(item->has_value()) << (item->has_value() ? "" : item->error().display());
    if (item->has_value()) out.push_back(std::move(**item));
  }
  return out;
}

// The nesting's optional flag is read from the leaf type before `t` is moved into the call's copy,
// so a required leaf type makes a required level whatever nulls the array holds.
Result<PageStreamRef> pages(const arrow::Array& a, PrimitiveType t, Encoding e, PageWriteOptions o = {}) {
  return encode_column_pages(a, std::move(t), flat_nesting(a, leaf_is_optional(t)), o, e);
}

// Works for data pages with a row count only: std::get throws for a dictionary page, and num_rows
// is dereferenced unchecked.
size_t rows_of(const ExpandedPage& p) { return size_t(*std::get<ExpandedDataPage>(p).num_rows); }

TEST(ColumnPagesTest, RowsPerPage) {
  // The expected values follow limit / (bytes / rows + 1) in whole numbers. Here 8,000,000 /
  // 1,000,000 + 1 is 9 bytes a row, and 1,048,576 / 9 gives 116,508 rows.
  EXPECT_EQ(rows_per_page(8'000'000, 1'000'000, 1'048'576), 116'508u);
  EXPECT_EQ(rows_per_page(0, 10, 1'048'576), 1'048'576u);
  EXPECT_EQ(rows_per_page(1'000'000, 3, 1'048'576), 3u);
  // One row of 100 bytes is over the limit of 50, and 50 / 101 would be 0 rows. The result is
  // raised to 1, or slicing a column into pages would make no progress.
  EXPECT_EQ(rows_per_page(100, 1, 50), 1u);
  // No rows at all must not divide by zero; the row is then counted as one byte, giving 10.
  EXPECT_EQ(rows_per_page(0, 0, 10), 10u);
  PageWriteOptions big;
  // A requested size above the cap is cut to 2^31 - 2^25 bytes, which stays below the largest
  // signed 32-bit number, the type of the sizes in a Parquet page header.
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
  // Eight full pages hold 8 * 116,508 = 932,064 rows, which leaves 67,936 for the ninth.
  EXPECT_EQ(rows_of(all[8]), 67'936u);

  PageWriteOptions one_row;
  // A limit of zero bytes is accepted and falls back to the minimum of one row a page, so three
  // rows make three pages.
  one_row.data_page_size = 0;
  ASSERT_OK_AND_ASSIGN(PageStreamRef ones, pages(prim<int32_t>({1, 2, 3}), leaf_type(K::Int32), Encoding::Plain, one_row));
  EXPECT_EQ(ones->remaining(), 3u);
  // skip() returns how many of the asked pages it could not skip: three of five exist, so 2 are
  // left over and the stream is at its end.
  EXPECT_EQ(ones->skip(5), 2u);
  EXPECT_EQ(ones->remaining(), 0u);
  // A column without rows gives a stream without pages, not one empty page. A consumer has to cope
  // with next() ending at once.
  ASSERT_OK_AND_ASSIGN(PageStreamRef empty, pages(prim<int32_t>({}), leaf_type(K::Int32), Encoding::Plain));
  EXPECT_EQ(empty->remaining(), 0u);
  EXPECT_FALSE(empty->next().has_value());
}

TEST(ColumnPagesTest, RequiredLeavesAndFallbacks) {
  // Nulls in a required column fail the call itself, before any stream exists, unlike the page
  // errors further down.
  EXPECT_ENGINE_ERROR(ComputeError, "required column c contains nulls",
                      pages(prim<int32_t>({5, std::nullopt, 7}), leaf_type(K::Int32, false), Encoding::Plain));
  // A float column asked for a dictionary is written plainly.
  ASSERT_OK_AND_ASSIGN(PageStreamRef f, pages(prim<double>({1, 1, 1}), leaf_type(K::Double), Encoding::RleDictionary));
  auto fp = drain(std::move(f));
  // A single page also shows that no dictionary page was put in front of the data page.
  ASSERT_EQ(fp.size(), 1u);
  EXPECT_EQ(v1(std::get<ExpandedDataPage>(fp[0])).encoding, format::Encoding::PLAIN);
  // A page error is an item: the stream goes on.
  ASSERT_OK_AND_ASSIGN(PageStreamRef bad, pages(prim<int32_t>({1}), leaf_type(K::Int32), Encoding::ByteStreamSplit));
  // Making the stream succeeded, so the unsupported encoding shows only when the page is asked
  // for. The outer optional says that there is an item, the inner result that it failed. drain()
  // is not used because it would report the error as a test failure.
  auto item = bad->next();
  ASSERT_TRUE(item.has_value());
  EXPECT_FALSE(item->has_value());
  EXPECT_FALSE(bad->next().has_value());
}

// Both helpers rely on the order of a dictionary column's stream, dictionary first and keys
// second. The references point into the vector, so it must outlive them; `at` throws when a page
// is absent.
const ExpandedDictPage& dict_page_of(const std::vector<ExpandedPage>& p) { return std::get<ExpandedDictPage>(p.at(0)); }
const ExpandedDataPage& keys_page_of(const std::vector<ExpandedPage>& p) { return std::get<ExpandedDataPage>(p.at(1)); }

TEST(DictionaryPagesTest, KeysPageBytes) {
  const T dict = T::dictionary(arrow::IntegerType::UInt32, T::int64(), false);
  // Four rows with one null, and key 1 and key 3 never used, so the test can tell counts of rows,
  // of stored keys and of dictionary entries apart.
  auto keys = prim<uint32_t>({0, std::nullopt, 2, 2});
  auto values = std::make_unique<arrow::PrimitiveArray<int64_t>>(prim<int64_t>({10, 11, 12, 13}));
  ASSERT_OK_AND_ASSIGN(auto d, arrow::DictionaryArray<uint32_t>::try_new(dict, keys, std::move(values)));
  // Asking for the older PlainDictionary name gives the same layout; the keys page is still
  // labelled RLE_DICTIONARY below.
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
  // The dictionary page is the four values back to back, eight little-endian bytes each, with no
  // length or level in front.
  EXPECT_EQ(payload(dp), values_bytes);
  const ExpandedDataPage& kp = keys_page_of(p);
  EXPECT_EQ(v1(kp).encoding, format::Encoding::RLE_DICTIONARY);
  // The count in the header includes the null row: 4 values, although only three keys are stored.
  EXPECT_EQ(v1(kp).num_values, 4);
  const Bytes kb = payload(kp);
  // A flat optional column has no repetition levels, so the page starts with the four-byte length
  // of the definition levels. Reading only its lowest byte is enough while that section is shorter
  // than 256 bytes.
  const size_t after_levels = 4 + kb[0];
  EXPECT_EQ(kb[after_levels], 2);  // bit width of the largest key
  Bytes runs;
  // The null row appears in the definition levels only, so the key runs hold 0, 2, 2. The largest
  // key is 2 and takes two bits.
  hybrid_rle_encode_u32(runs, std::vector<uint32_t>{0, 2, 2}, 2);
  EXPECT_EQ(tail(kb, after_levels + 1), runs);
  // Statistics cover the whole dictionary; their null count is the rows'.
  EXPECT_EQ(v1(kp).statistics->min_value, le<int64_t>(10));
  // 13 is the entry of key 3, which no row uses. The range may therefore be wider than the rows'
  // values, which still allows skipping pages by statistics.
  EXPECT_EQ(v1(kp).statistics->max_value, le<int64_t>(13));
  EXPECT_EQ(v1(kp).statistics->null_count, 1);

  // A dictionary array is not unpacked to meet a plain encoding; the request is refused by the
  // call.
  EXPECT_ENGINE_ERROR(ComputeError, "not yet implemented: Dictionary arrays only support dictionary encoding",
                      pages(d, leaf_type(K::Int64), Encoding::Plain));
  const T small = T::dictionary(arrow::IntegerType::Int8, T::utf8(), false);
  // The dictionary is empty, so the refusal depends on the value type alone and not on a value
  // that was met while encoding.
  ASSERT_OK_AND_ASSIGN(auto utf8_values, arrow::try_new_empty_array(T::utf8()));
  ASSERT_OK_AND_ASSIGN(auto refused, arrow::DictionaryArray<int8_t>::try_new(small, prim<int8_t>({}), std::move(utf8_values)));
  EXPECT_ENGINE_ERROR(ComputeError, "only support data type Utf8", pages(refused, leaf_type(K::ByteArray),
                                                                         Encoding::RleDictionary));
}

TEST(DictionaryPagesTest, NullValueEntriesAreNullRows) {
  const T dict = T::dictionary(arrow::IntegerType::UInt8, T::int32(), false);
  // Key 1 is itself valid but names a null entry. The row must come out as null, because a Parquet
  // dictionary page has no way to mark an entry as null.
  auto values = std::make_unique<arrow::PrimitiveArray<int32_t>>(prim<int32_t>({7, std::nullopt}));
  ASSERT_OK_AND_ASSIGN(auto d, arrow::DictionaryArray<uint8_t>::try_new(dict, prim<uint8_t>({0, 1, 0}), std::move(values)));
  ASSERT_OK_AND_ASSIGN(PageStreamRef s, pages(d, leaf_type(K::Int32), Encoding::RleDictionary));
  auto p = drain(std::move(s));
  const ExpandedDataPage& kp = keys_page_of(p);
  // The rows read 7, null, 7, so one null is counted although the key array has no nulls of its
  // own.
  EXPECT_EQ(v1(kp).statistics->null_count, 1);
  const Bytes kb = payload(kp);
  const size_t after_levels = 4 + kb[0];
  EXPECT_EQ(kb[after_levels], 0);  // only key 0 is written
  // The check for required columns has to look through the keys to the values as well; a test of
  // the keys' validity alone would let this array pass.
  EXPECT_ENGINE_ERROR(ComputeError, "required column c contains nulls",
                      pages(d, leaf_type(K::Int32, false), Encoding::RleDictionary));
}

// The pages of a top-level column through the leaf split, one encoding for every leaf.
Result<std::vector<std::vector<ExpandedPage>>> column_pages(const arrow::Array& a, const PageWriteOptions& o) {
  // The field is made nullable, so the outermost level is optional in each test that goes through
  // this helper.
  VEXIL_ASSIGN_OR_RETURN(SchemaNode node, arrow_field_to_schema_node(arrow::Field(NameStr("c"), a.dtype(), true)));
  // One encoding is needed for each leaf of the schema; a different count is an error, as the
  // mismatch cases below show. The result is indexed by leaf first and by page second.
  const std::vector<Encoding> encodings(leaf_schema_nodes(node).size(), Encoding::RleDictionary);
  VEXIL_ASSIGN_OR_RETURN(auto streams, array_to_column_pages(a, node, o, encodings));
  std::vector<std::vector<ExpandedPage>> out;
  for (auto& s : streams) out.push_back(drain(std::move(s)));
  return out;
}

// The result is engaged even when all bits are set, so an array can carry a validity bitmap
// without nulls. Pass std::nullopt for an array without one.
std::optional<arrow::Bitmap> bitmap(std::initializer_list<bool> bits) {
  arrow::EditableBitmap b;
  for (bool x : bits) b.push(x);
  return std::move(b).freeze();
}

arrow::ArrayRef large_list(const T& child_type, std::initializer_list<int64_t> offsets, std::optional<arrow::Bitmap> valid,
                           arrow::ArrayRef child, bool child_nullable = true) {
  // Offsets are one more than the rows: {0, 2, 4} makes two lists of two elements. A null row may
  // still span elements, which the tests use to check that such elements are not written.
  arrow::Vec<int64_t> o;
  for (int64_t x : offsets) o.push_back(x);
  return arrow::ListArray<int64_t>::try_new(T::large_list(arrow::Field(NameStr("item"), child_type, child_nullable)),
                                            arrow::OffsetsBuffer<int64_t>::try_from_buffer(std::move(o)).value(),
                                            std::move(child), std::move(valid))
      .value()
      .boxed_clone();
}

// The caller must know `n`: bit-packed groups are padded to eight values, so the bytes alone do
// not tell where the real values end.
std::vector<uint32_t> hybrid_values(std::span<const uint8_t> bytes, uint32_t width, size_t n) {
  std::vector<uint32_t> out(n);
  auto r = HybridRleReader::try_new(bytes, width, n).value();
  EXPECT_TRUE(r.gather(out).has_value());
  return out;
}

// The sections of a nested keys page: repetition and definition levels, the bit width, the keys.
struct KeysPageParts {
  std::vector<uint32_t> rep, def, keys;
  uint8_t width = 0;
  // The number of level pairs, including null and empty lists; it can exceed the number of stored
  // keys.
  size_t num_values = 0;
};
// `keys` is the number of keys the caller expects to be stored, since only pairs at the highest
// definition level have one. The sections are cut off the front in page order, and the versions
// differ only in where the level lengths are found.
KeysPageParts keys_page_parts(const ExpandedDataPage& p, DataPageVersion version, size_t keys) {
  const Bytes b = payload(p);
  std::span<const uint8_t> rest(b);
  std::span<const uint8_t> rep, def;
  KeysPageParts out;
  out.num_values = size_t(p.num_values());
  if (version == DataPageVersion::V1) {
    // In V1 each level section starts with its own four-byte length. It is copied out with memcpy
    // because the second one can sit at any alignment.
    uint32_t n;
    std::memcpy(&n, rest.data(), 4);
    rep = rest.subspan(4, n);
    rest = rest.subspan(4 + n);
    std::memcpy(&n, rest.data(), 4);
    def = rest.subspan(4, n);
    rest = rest.subspan(4 + n);
  } else {
    // In V2 the lengths are in the header, and the levels follow each other without a prefix.
    const auto& h = v2(p);
    rep = rest.subspan(0, size_t(h.repetition_levels_byte_length));
    def = rest.subspan(rep.size(), size_t(h.definition_levels_byte_length));
    rest = rest.subspan(rep.size() + def.size());
  }
  // The widths are for one list level only: repetition goes up to 1, and definition up to 2 or 3
  // depending on whether the element is optional. A deeper nesting would need wider levels here.
  out.rep = hybrid_values(rep, 1, out.num_values);
  out.def = hybrid_values(def, 2, out.num_values);
  // The key section opens with one byte for the bit width, and the runs start right behind it.
  out.width = rest[0];
  out.keys = hybrid_values(rest.subspan(1), out.width, keys);
  return out;
}

TEST(DictionaryPagesTest, NestedKeysPages) {
  // Dictionary "a", null, "c"; before the slice a row [a], then a null list over two keys, [],
  // [null key], [a, c], [the null entry], [c]. The slice drops the first row, so the list's
  // first offset is 1.
  const T dict = T::dictionary(arrow::IntegerType::UInt32, T::utf8_view(), false);
  auto keys = prim<uint32_t>({0, 2, 2, std::nullopt, 0, 2, 1, 2});
  auto values = std::make_unique<arrow::Utf8ViewArray>(texts({"a", std::nullopt, "c"}));
  ASSERT_OK_AND_ASSIGN(auto d, arrow::DictionaryArray<uint32_t>::try_new(dict, keys, std::move(values)));
  // The offsets cut the eight keys into [0], [2, 2], [], [null], [0, 2], [1], [2], and the second
  // list is marked null. Its two keys are valid, so only the list's validity keeps them out of the
  // page.
  arrow::ArrayRef lists = large_list(dict, {0, 1, 3, 3, 4, 6, 7, 8}, bitmap({true, false, true, true, true, true, true}),
                                     d.boxed_clone());
  lists->slice_no_check(1, 6);
  for (auto version : {DataPageVersion::V1, DataPageVersion::V2}) {
    SCOPED_TRACE(int(version));
    PageWriteOptions o;
    o.version = version;
    ASSERT_OK_AND_ASSIGN(auto leaves, column_pages(*lists, o));
    ASSERT_EQ(leaves.size(), 1u);
    ASSERT_EQ(leaves[0].size(), 2u);
    // The dictionary page counts three entries, the null one included. Removing it would shift "c"
    // from key 2 to key 1 and break the stored keys.
    EXPECT_EQ(dict_page_of(leaves[0]).num_values, 3u);
    const ExpandedDataPage& kp = keys_page_of(leaves[0]);
    EXPECT_EQ(kp.num_rows, 6u);
    // Of the five keys in non-null lists after the slice, one is null and one names the null
    // entry, so three are stored.
    const KeysPageParts parts = keys_page_parts(kp, version, 3);
    EXPECT_EQ(parts.num_values, 7u);
    // The single 1 is the second element of [a, c]; each other pair starts a new row. Six rows
    // thus make seven pairs.
    EXPECT_EQ(parts.rep, (std::vector<uint32_t>{0, 0, 0, 0, 1, 0, 0}));
    // The key naming the null entry is a null element.
    EXPECT_EQ(parts.def, (std::vector<uint32_t>{0, 1, 2, 3, 3, 2, 3}));
    EXPECT_EQ(parts.width, 2);
    // Keys are taken from the sliced rows only: 0 and 2 from [a, c] and 2 from [c]. The 0 of the
    // row before the slice must not appear.
    EXPECT_EQ(parts.keys, (std::vector<uint32_t>{0, 2, 2}));
    const auto& header = kp.header;
    if (version == DataPageVersion::V1) {
      EXPECT_EQ(std::get<format::DataPageHeader>(header).encoding, format::Encoding::RLE_DICTIONARY);
    } else {
      EXPECT_EQ(v2(kp).encoding, format::Encoding::RLE_DICTIONARY);
      EXPECT_EQ(v2(kp).num_rows, 6);
      EXPECT_EQ(v2(kp).num_nulls, 4);  // of 7 pairs, 3 keys stored
    }
  }

  // Only null or empty lists: no key at all, bit width 0.
  auto none = prim<uint32_t>({});
  ASSERT_OK_AND_ASSIGN(auto empty_dict, arrow::DictionaryArray<uint32_t>::try_new(
                                            dict, none, std::make_unique<arrow::Utf8ViewArray>(texts({"a"}))));
  // Two rows, null and [], over no elements. Each still needs a level pair, with definition 0 for
  // the null list and 1 for the empty one.
  arrow::ArrayRef empty_lists = large_list(dict, {0, 0, 0}, bitmap({false, true}), empty_dict.boxed_clone());
  ASSERT_OK_AND_ASSIGN(auto e, column_pages(*empty_lists, PageWriteOptions{}));
  const KeysPageParts ep = keys_page_parts(keys_page_of(e[0]), DataPageVersion::V1, 0);
  EXPECT_EQ(ep.def, (std::vector<uint32_t>{0, 1}));
  EXPECT_EQ(ep.width, 0);
  // The payload ends with the width byte: with no key to store, no run follows it.
  EXPECT_EQ(payload(keys_page_of(e[0])).back(), 0);
}

TEST(NestedPagesTest, V2NullCountIsThePairsWithoutAStoredValue) {
  // num_values - num_nulls is the number of values in the data section, so null lists, empty
  // lists and null elements all count; the statistics still count the null leaf slots.
  const T dict = T::dictionary(arrow::IntegerType::UInt8, T::int64(), false);
  // Builds new values on each call, since the dictionary array takes ownership of the box it is
  // given.
  auto one_two = [] {
    return std::make_unique<arrow::PrimitiveArray<int64_t>>(prim<int64_t>({1, 2}));
  };
  ASSERT_OK_AND_ASSIGN(auto keys, arrow::DictionaryArray<uint8_t>::try_new(
                                      dict, prim<uint8_t>({0, std::nullopt, 1}), one_two()));
  // Rows [1, null], null, [], [2].
  const std::optional<arrow::Bitmap> rows_valid = bitmap({true, false, true, true});
  // The counts are kept apart because they answer different questions: num_nulls is about level
  // pairs, statistics_nulls about slots of the leaf array.
  struct Case {
    const char* name;
    arrow::ArrayRef array;
    int32_t num_values, num_nulls;
    int64_t statistics_nulls;
    int32_t plain_values;  // Int64 values after the levels; -1 for a keys page
  };
  // In the first two cases the pairs are 1, null, the null list, the empty list and 2. That is
  // five pairs with two stored values, so num_nulls is 3 while the leaf array has one null slot.
  const Case cases[] = {
      {"plain",
       large_list(T::int64(), {0, 2, 2, 2, 3}, rows_valid,
                  prim<int64_t>({1, std::nullopt, 2}).boxed_clone()),
       5, 3, 1, 2},
      {"dictionary", large_list(dict, {0, 2, 2, 2, 3}, rows_valid, keys.boxed_clone()), 5, 3, 1,
       -1},
      // A null list over two valid values: they are null leaf slots, yet one pair.
      {"null list over values",
       large_list(T::int64(), {0, 2, 4}, bitmap({true, false}),
                  prim<int64_t>({1, 2, 3, 4}).boxed_clone()),
       3, 1, 2, 2},
      {"null leaf type",
       large_list(T::null(), {0, 2, 2}, std::nullopt, arrow::NullArray::of_len(2).boxed_clone()), 3,
       3, 2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PageWriteOptions o;
    o.version = DataPageVersion::V2;
    ASSERT_OK_AND_ASSIGN(auto leaves, column_pages(*c.array, o));
    ASSERT_EQ(leaves.size(), 1u);
    // The last page is the data page in every case; the dictionary case has its dictionary page in
    // front of it.
    const ExpandedDataPage& page = std::get<ExpandedDataPage>(leaves[0].back());
    const auto& h = v2(page);
    EXPECT_EQ(h.num_values, c.num_values);
    EXPECT_EQ(h.num_nulls, c.num_nulls);
    ASSERT_TRUE(h.statistics.has_value());
    EXPECT_EQ(h.statistics->null_count, c.statistics_nulls);
    // column_pages asks for a dictionary encoding on every leaf, yet the arrays that are not
    // dictionaries store plain eight-byte values. The size left after the levels therefore gives
    // the number of stored values: 16 bytes for two of them.
    if (c.plain_values >= 0) {
      const size_t levels =
          size_t(h.repetition_levels_byte_length + h.definition_levels_byte_length);
      EXPECT_EQ(payload(page).size() - levels, size_t(c.plain_values) * 8);
      EXPECT_EQ(c.plain_values, c.num_values - c.num_nulls);
    }
  }
}

TEST(DictionaryPagesTest, RequiredNestedDictionaryLeaves) {
  const T dict = T::dictionary(arrow::IntegerType::UInt8, T::int64(), false);
  // Key 0 names the value 5 and key 1 the null entry, so the choice of keys decides whether a
  // required element is violated.
  auto values = [] { return std::make_unique<arrow::PrimitiveArray<int64_t>>(prim<int64_t>({5, std::nullopt})); };
  // A required element under a null list: its keys there are null, yet no level pair holds them.
  ASSERT_OK_AND_ASSIGN(auto under_null, arrow::DictionaryArray<uint8_t>::try_new(dict, prim<uint8_t>({0, 0, 0}), values()));
  // Two rows, [5] and a null list over two more keys. The last argument makes the element
  // required, so the highest definition level is 2 and not 3.
  arrow::ArrayRef ok = large_list(dict, {0, 1, 3}, bitmap({true, false}), under_null.boxed_clone(), false);
  ASSERT_OK_AND_ASSIGN(auto pages, column_pages(*ok, PageWriteOptions{}));
  const KeysPageParts parts = keys_page_parts(keys_page_of(pages[0]), DataPageVersion::V1, 1);
  // The valid element has level 2, one for the present list and one for being an element. The null
  // list is level 0 and stores nothing, so one key is read back.
  EXPECT_EQ(parts.def, (std::vector<uint32_t>{2, 0}));
  EXPECT_EQ(parts.width, 0);  // the only key written is 0
  // A required element naming the null entry has no level for it.
  ASSERT_OK_AND_ASSIGN(auto null_entry, arrow::DictionaryArray<uint8_t>::try_new(dict, prim<uint8_t>({0, 1}), values()));
  arrow::ArrayRef bad = large_list(dict, {0, 2}, std::nullopt, null_entry.boxed_clone(), false);
  // Here the list is not null, so its second element would need a level below "present" that a
  // required element does not have. The error names the element's field, not the column.
  EXPECT_ENGINE_ERROR(ComputeError, "required column element contains nulls", column_pages(*bad, PageWriteOptions{}));
  // The same under a struct, and a refused value type inside a list is an error too.
  std::vector<arrow::ArrayRef> kids;
  kids.push_back(null_entry.boxed_clone());
  ASSERT_OK_AND_ASSIGN(auto st, arrow::StructArray::try_new(T::struct_({arrow::Field(NameStr("k"), dict, false)}), 2,
                                                            std::move(kids), std::nullopt));
  // The struct adds no repetition, so the check must also work on a path without lists; the error
  // then names field k.
  EXPECT_ENGINE_ERROR(ComputeError, "required column k contains nulls", column_pages(st, PageWriteOptions{}));
  const T utf8_dict = T::dictionary(arrow::IntegerType::UInt8, T::utf8(), false);
  ASSERT_OK_AND_ASSIGN(auto utf8_values, arrow::try_new_empty_array(T::utf8()));
  ASSERT_OK_AND_ASSIGN(auto refused,
                       arrow::DictionaryArray<uint8_t>::try_new(utf8_dict, prim<uint8_t>({}), std::move(utf8_values)));
  arrow::ArrayRef refused_list = large_list(utf8_dict, {0, 0}, std::nullopt, refused.boxed_clone());
  // The only list is empty, so no value is ever read: the value type is checked for nested leaves
  // as well, whatever the data.
  EXPECT_ENGINE_ERROR(ComputeError, "only support data type Utf8", column_pages(*refused_list, PageWriteOptions{}));
}

TEST(ColumnPagesTest, ArraysThatDoNotFitTheirNode) {
  // The node is built from a type of its own and not from the array's, which lets each case pair
  // an array with a schema that does not belong to it.
  auto node_of = [](const T& t) { return arrow_field_to_schema_node(arrow::Field(NameStr("c"), t, true)).value(); };
  const arrow::ArrayRef ints = prim<int64_t>({1, 2}).boxed_clone();
  std::vector<arrow::ArrayRef> two;
  two.push_back(ints->boxed_clone());
  two.push_back(ints->boxed_clone());
  const T two_fields = T::struct_({arrow::Field(NameStr("a"), T::int64(), true), arrow::Field(NameStr("b"), T::int64(), true)});
  ASSERT_OK_AND_ASSIGN(auto st, arrow::StructArray::try_new(two_fields, 2, std::move(two), std::nullopt));
  const T one_field = T::struct_({arrow::Field(NameStr("a"), T::int64(), true)});
  const T ints_list = T::large_list(arrow::Field(NameStr("item"), T::int64(), true));
  arrow::ArrayRef list = large_list(T::int64(), {0, 1, 2}, std::nullopt, ints->boxed_clone());
  const arrow::ArrayRef union_ints = arrow::new_null_array(
      T::union_(arrow::UnionType{{arrow::Field(NameStr("u"), T::int64(), true)}, std::nullopt, arrow::UnionMode::Sparse}), 2);
  // `array` borrows from the locals above, which must live as long as the cases. `encodings` is
  // the number of encodings handed over, right or wrong.
  struct Case {
    const arrow::Array* array;
    T node_type;
    size_t encodings;
    const char* error;
  };
  // The first two cases differ in what is counted: leaf arrays against the schema's leaves, then
  // encodings against columns. The struct against a list node passes the outer group and fails one
  // step further in, which is why its error speaks of the Int64 child.
  const std::vector<Case> cases = {
      {&st, one_field, 1, "the array does not fit its Parquet schema: 2 leaf arrays"},
      {&st, two_fields, 1, "1 encodings for 2 columns"},
      {ints.get(), one_field, 1, "Parquet type must be a primitive for a Int64 array"},
      {list.get(), T::int64(), 1, "Parquet type must be a group for a list array"},
      {&st, ints_list, 1, "Parquet type must be a primitive for a Int64 array"},
      {union_ints.get(), T::int64(), 1, "not yet implemented: Writing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    const SchemaNode node = node_of(c.node_type);
    // A misfit must come back as an error of the call, not as a panic or as a failing page later.
    auto r = array_to_column_pages(*c.array, node, PageWriteOptions{},
                                   std::vector<Encoding>(c.encodings, Encoding::Plain));
    ASSERT_FALSE(r.has_value());
    EXPECT_NE(r.error().display().find(c.error), std::string::npos) << r.error().display();
  }
}

// The dictionary trial: whether it builds, and the dictionary's values.
struct Trial {
  bool built;
  // Zero both for a declined trial and for a built but empty dictionary, so read it together with
  // `built`.
  size_t values;
};
// Two layers are unpacked: an empty optional means that the trial declined and the column should
// be written plainly, while a result inside it can still hold an error. The nesting is optional
// here even for arrays without nulls.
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
  // The range step returns an outcome beside the dictionary; the dictionary is read here only
  // after the outcome is known to be Built.
  const auto [outcome, dict] = build_range_dictionary<int32_t>(a);
  ASSERT_EQ(outcome, RangeDictionaryOutcome::Built);
  const auto& dv = arrow::array_cast<arrow::PrimitiveArray<int32_t>>(dict->values());
  EXPECT_EQ(std::vector<int32_t>(dv.values_span().begin(), dv.values_span().end()),
            (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
  // Row 13 holds 13 % 10 = 3, which is entry 3 of the dictionary.
  EXPECT_EQ(dict->keys().value(13), 3u);

  std::vector<std::optional<int64_t>> distinct, repeated;
  for (int i = 0; i < 10000; ++i) {
    distinct.push_back(i);
    repeated.push_back(int64_t(i % 3000) * 20);
  }
  // Ten thousand different values in as many rows are declined, while 3,000 different values, a
  // share of 0.3, are worth a dictionary.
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
  // The added 0 is already present, so the rows grow to 25 and the distinct values stay at 18: a
  // share of 0.72.
  below.push_back(0);
  EXPECT_EQ(build_range_dictionary<int8_t>(prim<int8_t>(below)).first, RangeDictionaryOutcome::Built);
  const auto [decline, none] = build_range_dictionary<int8_t>(prim<int8_t>(share));
  EXPECT_EQ(decline, RangeDictionaryOutcome::NotWorthIt);

  // An Int8 range wider than the type goes to the hash path: first-appearance order.
  const auto wide = prim<int8_t>({100, -100, 100});
  // From -100 to 100 is a distance of 200, more than an Int8 can hold, so the outcome hands the
  // column on instead of declining it. The trial then still finds the two distinct values.
  EXPECT_EQ(build_range_dictionary<int8_t>(wide).first, RangeDictionaryOutcome::UseHashPath);
  EXPECT_EQ(trial(wide, leaf_type(K::Int32)).values, 2u);

  std::vector<std::optional<std::string>> hundred, thousand;
  for (int i = 0; i < 100; ++i) hundred.push_back("v" + std::to_string(i));
  for (int i = 0; i < 1000; ++i) thousand.push_back("v" + std::to_string(i));
  // A hundred strings without a repeat still build, so a share of 1 alone does not decline a small
  // column here; a thousand different strings do decline.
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
  // An empty Int64 column does build, which shows that the empty decimal column above is declined
  // for its type and not for having no rows.
  EXPECT_TRUE(trial(prim<int64_t>({}), leaf_type(K::Int64)).built);
}

TEST(DictionaryTrialTest, KeyRemapping) {
  // Each key is replaced by table[key - min], so the table needs max - min + 1 entries: three for
  // the range 7 to 9.
  const std::vector<uint16_t> table = {0, 5, 1};
  // Keys 0 and 200 sit at null rows: clamped to the first and last entries.
  const auto k = remap_dictionary_keys<int32_t>(std::vector<int32_t>{7, 9, 8, 0, 200}, 7, 9, table);
  // Key 9 reads table[2] = 1 and key 8 reads table[1] = 5. Without the clamp, the arbitrary values
  // left at null rows would index outside the table.
  EXPECT_EQ(std::vector<uint32_t>(k.span().begin(), k.span().end()), (std::vector<uint32_t>{0, 1, 5, 0, 1}));
  const std::vector<uint16_t> six = {10, 11, 12, 13, 14, 15};
  const auto s = remap_dictionary_keys<int8_t>(std::vector<int8_t>{-3, 2, 0, -128, 127}, -3, 2, six);
  // With a negative minimum, key 0 has index 0 - (-3) = 3 and gives 13. The extremes -128 and 127
  // are clamped before subtracting and give the end entries 10 and 15.
  EXPECT_EQ(std::vector<uint32_t>(s.span().begin(), s.span().end()), (std::vector<uint32_t>{10, 15, 13, 10, 15}));
  std::vector<uint16_t> all(256);
  for (size_t i = 0; i < 256; ++i) all[i] = uint16_t(255 - i);
  const auto u = remap_dictionary_keys<uint8_t>(std::vector<uint8_t>{255, 0, 128}, 0, 255, all);
  // The whole range of the type is in use, so nothing is clamped, and key 128 gives 255 - 128 =
  // 127.
  EXPECT_EQ(std::vector<uint32_t>(u.span().begin(), u.span().end()), (std::vector<uint32_t>{0, 255, 127}));
  // Unsigned 64-bit keys above 2^63 compare and subtract without sign.
  const auto w = remap_dictionary_keys<uint64_t>(std::vector<uint64_t>{(1ULL << 63) + 1, 1ULL << 63, ~0ULL},
                                                 1ULL << 63, (1ULL << 63) + 1, std::vector<uint16_t>{3, 4});
  // The largest 64-bit key is clamped to the maximum, 2^63 + 1, and so shares its entry 4.
  EXPECT_EQ(std::vector<uint32_t>(w.span().begin(), w.span().end()), (std::vector<uint32_t>{4, 3, 4}));
  // Reversed bounds are a broken precondition and panic instead of returning an error.
  EXPECT_PANIC("assertion failed: min <= max", (void)remap_dictionary_keys<int16_t>(std::vector<int16_t>{4}, 4, 3, table));
}

}  // namespace
}  // namespace vexil::parquet
