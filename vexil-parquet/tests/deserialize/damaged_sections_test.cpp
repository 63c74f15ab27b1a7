/// Pages whose value section is not what their levels and header call for: the level bytes of an
/// optional column under a required leaf, V2 headers that count nulls in a required column, value
/// sections of another count, and nested V2 pages whose levels disagree with the header's counts.
/// Each is refused naming the column, never read as values moved to other rows.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vexil-arrow/array/binview/binview.h"
#include "vexil-arrow/array/boolean/boolean.h"
#include "vexil-arrow/array/list/list.h"
#include "vexil-arrow/array/primitive/primitive.h"
#include "vexil-arrow/bitmap/mutable.h"
#include "vexil-parquet/parquet/arrow/read/deserialize/column_reader.h"
#include "vexil-parquet/tests/deserialize/page_fixtures.h"

namespace vexil::parquet {
namespace {

using namespace fixtures;  // NOLINT
using arrow::ArrowDataType;
using arrow::Field;
using K = ParquetPhysicalType::Kind;

const LeafLogicalType kString = LeafLogicalType::of(LeafLogicalType::Kind::String);

// One element of a flat or list array as text ("null" for a null slot).
std::string element_text(const arrow::Array& a, size_t i) {
  if (a.is_null(i)) return "null";
  if (const auto* b = arrow::array_as<arrow::BooleanArray>(a))
    return b->value(i) ? "true" : "false";
  if (const auto* p = arrow::array_as<arrow::PrimitiveArray<int32_t>>(a))
    return std::to_string(p->values()[i]);
  if (const auto* u = arrow::array_as<arrow::Utf8ViewArray>(a)) {
    const auto v = u->value(i);
    return "'" + std::string(reinterpret_cast<const char*>(v.data()), v.size()) + "'";
  }
  if (const auto* l = arrow::array_as<arrow::ListArray<int64_t>>(a)) {
    const auto [start, end] = l->offsets().start_end(i);
    std::string out = "[";
    for (auto j = start; j < end; ++j)
      out += (j > start ? ", " : "") + element_text(l->values(), size_t(j));
    return out + "]";
  }
  ADD_FAILURE() << "no text for " << a.dtype().debug();
  return "?";
}

// The decoded column as "v, v, ..." or "error: " and the error's text.
std::string outcome(const Chunk& chunk, int64_t n, const Descriptor& d, const ArrowDataType& dtype,
                    std::optional<RowFilter> filter = {}) {
  std::vector<ColumnPages> cols;
  cols.push_back(pages_of(chunk, n, d));
  Result<arrow::ArrayRef> r = decode_column(std::move(cols), {&d.primitive_type},
                                            Field("c", dtype, true), std::move(filter));
  if (!r) return "error: " + r.error().display();
  std::string out;
  for (size_t i = 0; i < (*r)->len(); ++i) out += (i > 0 ? ", " : "") + element_text(**r, i);
  return out;
}

struct Case {
  std::string what;
  Chunk chunk;
  int64_t n;
  const Descriptor* d;
  ArrowDataType dtype;
  // The values, or (ending in '.') the error's text after "parquet: File out of specification: ".
  std::string want;
  std::optional<RowFilter> filter = {};
};

void expect_cases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string got = outcome(c.chunk, c.n, *c.d, c.dtype, c.filter);
    if (c.want.ends_with('.')) {
      EXPECT_EQ(
          got, "error: parquet: File out of specification: " + c.want.substr(0, c.want.size() - 1));
    } else {
      EXPECT_EQ(got, c.want);
    }
  }
}

// A V1 page as a writer of an optional column lays it out: the 4-byte length of the definition
// levels, the levels, then the values.
Bytes with_levels(const std::vector<bool>& valid, const Bytes& values) {
  const Bytes def = def_levels(valid);
  Bytes out;
  put_le(out, uint32_t(def.size()));
  out.insert(out.end(), def.begin(), def.end());
  out.insert(out.end(), values.begin(), values.end());
  return out;
}

// RLE booleans as a value section: the 4-byte length of the runs, then the runs.
Bytes rle_bools(const std::vector<bool>& values) {
  const Bytes runs = rle_hybrid(std::vector<uint32_t>(values.begin(), values.end()), 1);
  Bytes out;
  put_le(out, uint32_t(runs.size()));
  out.insert(out.end(), runs.begin(), runs.end());
  return out;
}

TEST(DamagedSectionTest, RequiredLeafPagesHoldingLevelsOrNullsAreRefused) {
  const Descriptor b = leaf(phys(K::Boolean), false);
  const Descriptor s = leaf(phys(K::ByteArray), false, kString);
  const Descriptor i = leaf(phys(K::Int32), false);
  const ArrowDataType bt = ArrowDataType::boolean(), st = ArrowDataType::utf8_view(),
                      it = ArrowDataType::int32();
  const Bytes abc = plain_strings({"ab", "c", "de"});
  const std::vector<bool> all = {true, true, true};
  const auto v1 = [](int32_t n, Encoding e, const Bytes& values) {
    return std::move(Chunk().v1(n, e, values));
  };
  const auto v2 = [](int32_t n, int32_t nulls, Encoding e, const Bytes& values) {
    return std::move(Chunk().v2(n, nulls, e, values));
  };
  // Level bytes (2 bytes of levels behind their 4-byte length) under a required leaf, with the
  // values of the same page as the required leaf writes them.
  std::vector<Case> cases;
  cases.push_back({"booleans", v1(3, Encoding::Plain, plain_bools({true, false, true})), 3, &b, bt,
                   "true, false, true"});
  cases.push_back({"booleans filling a second byte",
                   v1(9, Encoding::Plain, plain_bools(std::vector<bool>(9, true))), 9, &b, bt,
                   "true, true, true, true, true, true, true, true, true"});
  cases.push_back({"booleans behind levels",
                   v1(3, Encoding::Plain, with_levels(all, plain_bools({true, false, true}))), 3,
                   &b, bt,
                   "The page of column c holds 7 value bytes, where its 3 booleans need 1."});
  // RLE booleans: their section has the form of a level section, so its length must span it.
  const std::vector<bool> fft = {false, false, true, false, false, true};
  const std::string fft_text = "false, false, true, false, false, true";
  const char* const rle_behind_levels =
      "The RLE booleans of a page of column c declare 2 bytes of runs, where its value section "
      "holds 8 after their length.";
  Bytes trailing = rle_bools(fft);
  trailing.push_back(0);
  Bytes cut = rle_bools(fft);
  cut.pop_back();
  cases.push_back({"RLE booleans", v1(6, Encoding::Rle, rle_bools(fft)), 6, &b, bt, fft_text});
  cases.push_back({"RLE booleans of two runs",
                   v1(9, Encoding::Rle, rle_bools(std::vector<bool>(9, true))), 9, &b, bt,
                   "true, true, true, true, true, true, true, true, true"});
  cases.push_back(
      {"V2 RLE booleans", v2(6, 0, Encoding::Rle, rle_bools(fft)), 6, &b, bt, fft_text});
  cases.push_back({"RLE booleans behind levels",
                   v1(6, Encoding::Rle, with_levels(std::vector<bool>(6, true), rle_bools(fft))), 6,
                   &b, bt, rle_behind_levels});
  cases.push_back({"RLE booleans behind the levels of two nulls",
                   v1(6, Encoding::Rle,
                      with_levels({true, false, true, true, false, true},
                                  rle_bools({false, true, false, false}))),
                   6, &b, bt, rle_behind_levels});
  cases.push_back({"RLE booleans and a byte after their runs", v1(6, Encoding::Rle, trailing), 6,
                   &b, bt,
                   "The RLE booleans of a page of column c declare 2 bytes of runs, where its "
                   "value section holds 3 after their length."});
  cases.push_back({"RLE booleans cut short", v1(6, Encoding::Rle, cut), 6, &b, bt,
                   "The RLE booleans of a page of column c declare 2 bytes of runs, where its "
                   "value section holds 1 after their length."});
  cases.push_back({"texts", v1(3, Encoding::Plain, abc), 3, &s, st, "'ab', 'c', 'de'"});
  cases.push_back({"texts behind levels", v1(3, Encoding::Plain, with_levels(all, abc)), 3, &s, st,
                   "The page of column c holds 6 value bytes past its 3 values."});
  cases.push_back({"texts behind levels, the first row kept",
                   v1(3, Encoding::Plain, with_levels(all, abc)), 3, &s, st,
                   "The page of column c holds 6 value bytes past its 3 values.", RowRange{0, 1}});
  cases.push_back({"texts behind the levels of two nulls",
                   v1(3, Encoding::Plain, with_levels({true, false, false}, plain_strings({"ab"}))),
                   3, &s, st,
                   "The page holds fewer values than its rows need: the page of column c ends "
                   "within value 3 of 3."});
  cases.push_back({"texts cut short", v1(3, Encoding::Plain, plain_strings({"ab", "c"})), 3, &s, st,
                   "The page holds fewer values than its rows need: the page of column c ends "
                   "within value 3 of 3."});
  // V2 pages keep their levels apart, but count the nulls a required leaf cannot have.
  const char* const v2_nulls =
      "The V2 page of column c holds 1 null values by its header, but the column is required.";
  cases.push_back({"V2 integers with a null", v2(3, 1, Encoding::Plain, plain<int32_t>({1, 2})), 3,
                   &i, it, v2_nulls});
  cases.push_back({"V2 booleans with a null", v2(3, 1, Encoding::Plain, plain_bools({true, true})),
                   3, &b, bt, v2_nulls});
  cases.push_back({"V2 texts with a null", v2(3, 1, Encoding::Plain, plain_strings({"ab", "de"})),
                   3, &s, st, v2_nulls});
  cases.push_back(
      {"V2 texts without nulls", v2(3, 0, Encoding::Plain, abc), 3, &s, st, "'ab', 'c', 'de'"});
  // Sections whose own encoding counts other values than the page has.
  cases.push_back(
      {"delta integers", v1(2, Encoding::DeltaBinaryPacked, delta({5, 6, 7})), 2, &i, it,
       "The value section of a page of column c holds 3 values, where the page needs 2."});
  cases.push_back(
      {"delta lengths",
       v1(2, Encoding::DeltaLengthByteArray, delta_length_strings({"ab", "c", "de"})), 2, &s, st,
       "The value section of a page of column c holds 3 values, where the page needs 2."});
  cases.push_back(
      {"delta texts", v1(2, Encoding::DeltaByteArray, delta_byte_array({"ab", "c", "de"})), 2, &s,
       st, "The value section of a page of column c holds 3 values, where the page needs 2."});
  cases.push_back({"delta texts, all of them",
                   v1(3, Encoding::DeltaByteArray, delta_byte_array({"ab", "c", "de"})), 3, &s, st,
                   "'ab', 'c', 'de'"});
  expect_cases(cases);
}

// ---------------------------------------------------------------------------------------------
// Flat V2 pages whose header counts disagree with their levels or with each other.

TEST(DamagedSectionTest, FlatV2PagesReadTheNullsTheirLevelsHoldWhateverTheHeaderCounts) {
  const Descriptor b = leaf(phys(K::Boolean), true);
  const Descriptor s = leaf(phys(K::ByteArray), true, kString);
  const Descriptor i = leaf(phys(K::Int32), true);
  const ArrowDataType bt = ArrowDataType::boolean(), st = ArrowDataType::utf8_view(),
                      it = ArrowDataType::int32();
  const Bytes one_null = def_levels({true, false, true});
  const auto v2 = [](int32_t n, int32_t nulls, Encoding e, const Bytes& values, const Bytes& def) {
    return std::move(Chunk().v2(n, nulls, e, values, def));
  };
  // Row 4 of five null, the other four one dictionary entry.
  Chunk dict;
  dict.dict(1, plain_strings({"abc"}))
      .v2(5, 0, Encoding::RleDictionary, dict_indices({0, 0, 0, 0}, 1),
          def_levels({true, true, true, false, true}));
  std::vector<Case> cases;
  cases.push_back({"integers, no null counted",
                   v2(3, 0, Encoding::Plain, plain<int32_t>({1, 3}), one_null), 3, &i, it,
                   "1, null, 3"});
  cases.push_back({"integers, no null counted, under a range",
                   v2(3, 0, Encoding::Plain, plain<int32_t>({1, 3}), one_null), 3, &i, it,
                   "null, 3", RowRange{1, 3}});
  cases.push_back({"booleans, no null counted",
                   v2(3, 0, Encoding::Plain, plain_bools({true, true}), one_null), 3, &b, bt,
                   "true, null, true"});
  cases.push_back({"dictionary texts, no null counted", std::move(dict), 5, &s, st,
                   "'abc', 'abc', 'abc', null, 'abc'"});
  cases.push_back(
      {"texts, one null counted of two",
       v2(3, 1, Encoding::Plain, plain_strings({"ab"}), def_levels({true, false, false})), 3, &s,
       st, "'ab', null, null"});
  cases.push_back({"integers, two nulls counted of one",
                   v2(3, 2, Encoding::Plain, plain<int32_t>({1, 3}), one_null), 3, &i, it,
                   "1, null, 3"});
  cases.push_back(
      {"integers, no null counted or stored",
       v2(3, 0, Encoding::Plain, plain<int32_t>({1, 2, 3}), def_levels({true, true, true})), 3, &i,
       it, "1, 2, 3"});
  // Without levels the header's count is all there is.
  cases.push_back({"integers without levels, no null counted",
                   v2(3, 0, Encoding::Plain, plain<int32_t>({1, 2, 3}), {}), 3, &i, it, "1, 2, 3"});
  expect_cases(cases);
}

TEST(DamagedSectionTest, FlatV2PagesOfOtherValueCountsThanRowsAreRefused) {
  const Descriptor i = leaf(phys(K::Int32), false), oi = leaf(phys(K::Int32), true);
  const ArrowDataType it = ArrowDataType::int32();
  // A V2 page of a flat leaf: `n` values in `rows` rows.
  const auto page = [](Chunk& c, int32_t n, int32_t rows, Encoding e, const Bytes& values,
                       const Bytes& def = {}) -> Chunk& {
    return c.v2_levels(n, 0, rows, e, values, {}, def);
  };
  struct Section {
    const char* name;
    Encoding encoding;
    Bytes values;
    bool dictionary;
  };
  const std::vector<Section> sections = {
      {"plain", Encoding::Plain, plain<int32_t>({7, 8, 9}), false},
      {"delta", Encoding::DeltaBinaryPacked, delta({7, 8, 9}), false},
      {"dictionary", Encoding::RleDictionary, dict_indices({0, 1, 2}, 2), true},
  };
  std::vector<Case> cases;
  for (const Section& sec : sections) {
    for (const int32_t n : {2, 4}) {
      Chunk c;
      if (sec.dictionary) c.dict(3, plain<int32_t>({7, 8, 9}));
      page(c, n, 3, sec.encoding, sec.values);
      cases.push_back({fmt::format("{}, {} values", sec.name, n), std::move(c), 3, &i, it,
                       fmt::format("Page 1 of column c declares {} values in 3 rows, where a flat "
                                   "column has one value per row.",
                                   n)});
    }
  }
  Chunk optional;
  page(optional, 4, 3, Encoding::Plain, plain<int32_t>({7, 9}), def_levels({true, false, true}));
  cases.push_back({"optional", std::move(optional), 3, &oi, it,
                   "Page 1 of column c declares 4 values in 3 rows, where a flat column has one "
                   "value per row."});
  // The second page is named, also under the range the engine reads a row group with.
  Chunk second;
  page(second, 2, 2, Encoding::Plain, plain<int32_t>({1, 2}));
  page(second, 3, 2, Encoding::Plain, plain<int32_t>({3, 4, 5}));
  cases.push_back({"a second page", std::move(second), 4, &i, it,
                   "Page 2 of column c declares 3 values in 2 rows, where a flat column has one "
                   "value per row.",
                   RowRange{0, 4}});
  // Counts that agree, but pages that pass the chunk's rows: the rows after the first page
  // would move down.
  for (const bool ranged : {false, true}) {
    Chunk passing;
    page(passing, 2, 2, Encoding::Plain, plain<int32_t>({1, 2}));
    page(passing, 2, 2, Encoding::Plain, plain<int32_t>({3, 4}));
    cases.push_back(
        {ranged ? "pages past the chunk's rows, under a range" : "pages past the chunk's rows",
         std::move(passing), 3, &i, it,
         "Page 2 of column c ends at row 4, past the 3 rows of its column chunk.",
         ranged ? std::optional<RowFilter>(RowRange{0, 3}) : std::nullopt});
  }
  Chunk fits;
  page(fits, 2, 2, Encoding::Plain, plain<int32_t>({1, 2}));
  page(fits, 1, 1, Encoding::Plain, plain<int32_t>({3}));
  cases.push_back(
      {"pages of the chunk's rows", std::move(fits), 3, &i, it, "1, 2, 3", RowRange{0, 3}});
  expect_cases(cases);
}

// ---------------------------------------------------------------------------------------------
// Nested pages: an optional list of optional leaves (definition levels 0..3, repetition 0..1).

Descriptor list_leaf(K kind, std::optional<LeafLogicalType> logical = std::nullopt) {
  auto t = PrimitiveType::try_new("element", NodeRepetition::Optional, std::nullopt, logical,
                                  phys(kind), std::nullopt);
  return Descriptor{std::move(t).value(), 3, 1};
}

ArrowDataType list_of(ArrowDataType inner) {
  return ArrowDataType::large_list(Field("element", std::move(inner), true));
}

Bytes levels(const std::vector<uint32_t>& v, unsigned width) { return rle_hybrid(v, width); }

TEST(DamagedSectionTest, NestedV2PagesWhoseLevelsDisagreeWithTheHeaderAreRefused) {
  const Descriptor i = list_leaf(K::Int32), s = list_leaf(K::ByteArray, kString);
  const ArrowDataType it = list_of(ArrowDataType::int32()),
                      st = list_of(ArrowDataType::utf8_view());
  // Rows [1, 2, 3], null, null, [1, 2, 3], [1, 2]: ten level pairs, eight values, five rows.
  const Bytes rep = levels({0, 1, 1, 0, 0, 0, 1, 1, 0, 1}, 1),
              def = levels({3, 3, 3, 0, 0, 3, 3, 3, 3, 3}, 2);
  const Bytes ints = plain<int32_t>({1, 2, 3, 1, 2, 3, 1, 2});
  // The second and third values' levels damaged: the list of the first row null, its entries
  // left continuing it.
  const Bytes damaged_def = levels({3, 0, 0, 0, 0, 3, 3, 3, 3, 3}, 2);
  ASSERT_EQ(damaged_def.size(), def.size());
  // One damaged repetition level: rows 3 and 4 become one.
  const Bytes damaged_rep = levels({0, 1, 1, 0, 0, 0, 1, 1, 1, 1}, 1);
  const auto v2 = [](int32_t n, int32_t rows, Encoding e, const Bytes& values, const Bytes& r,
                     const Bytes& d) {
    return std::move(Chunk().v2_levels(n, 2, rows, e, values, r, d));
  };
  const std::string ok = "[1, 2, 3], null, null, [1, 2, 3], [1, 2]";
  std::vector<Case> cases;
  cases.push_back({"as written", v2(10, 5, Encoding::Plain, ints, rep, def), 10, &i, it, ok});
  cases.push_back({"as written, under a range", v2(10, 5, Encoding::Plain, ints, rep, def), 10, &i,
                   it, "null, [1, 2, 3]", RowRange{2, 4}});
  cases.push_back({"a header of fewer rows", v2(10, 4, Encoding::Plain, ints, rep, def), 10, &i, it,
                   "The repetition levels of page 1 of column element start 5 rows, where its "
                   "header declares 4."});
  // The walk stops once a mask is used up; the rows after it are counted all the same.
  arrow::EditableBitmap first;
  first.push(true);
  cases.push_back(
      {"a header of fewer rows, under a mask of the first row",
       v2(10, 4, Encoding::Plain, ints, rep, def), 10, &i, it,
       "The repetition levels of page 1 of column element start 5 rows, where its header "
       "declares 4.",
       RowFilter(RowMask{std::move(first).freeze()})});
  cases.push_back(
      {"a header of fewer rows, under a range", v2(10, 4, Encoding::Plain, ints, rep, def), 10, &i,
       it,
       "The repetition levels of page 1 of column element start 5 rows, where its header "
       "declares 4.",
       RowRange{1, 2}});
  cases.push_back({"a damaged repetition level", v2(10, 5, Encoding::Plain, ints, damaged_rep, def),
                   10, &i, it,
                   "The repetition levels of page 1 of column element start 4 rows, where its "
                   "header declares 5."});
  cases.push_back(
      {"a header of more values than levels", v2(20, 5, Encoding::Plain, ints, rep, def), 20, &i,
       it,
       "Bitpacked Hybrid-RLE ran out before all values were served: the levels of page 1 of column "
       "element hold 16 entries, where its header declares 20."});
  // The damaged definition levels call for six values where the section holds eight.
  cases.push_back(
      {"damaged levels over plain integers", v2(10, 5, Encoding::Plain, ints, rep, damaged_def), 10,
       &i, it,
       "The page of column element holds 32 value bytes, where its 6 values of 4 bytes need 24."});
  cases.push_back(
      {"damaged levels over delta integers",
       v2(10, 5, Encoding::DeltaBinaryPacked, delta({1, 2, 3, 1, 2, 3, 1, 2}), rep, damaged_def),
       10, &i, it,
       "The value section of a page of column element holds 8 values, where the page needs 6."});
  cases.push_back({"damaged levels over texts",
                   v2(10, 5, Encoding::Plain,
                      plain_strings({"a", "b", "c", "a", "b", "c", "a", "b"}), rep, damaged_def),
                   10, &s, st,
                   "The page of column element holds 10 value bytes past its 6 values."});
  // The second page is named.
  Chunk two;
  two.v2_levels(2, 0, 1, Encoding::Plain, plain<int32_t>({4, 5}), levels({0, 1}, 1),
                levels({3, 3}, 2));
  two.v2_levels(10, 2, 4, Encoding::Plain, ints, rep, def);
  cases.push_back({"a second page of fewer rows", std::move(two), 12, &i, it,
                   "The repetition levels of page 2 of column element start 5 rows, where its "
                   "header declares 4."});
  expect_cases(cases);
}

}  // namespace
}  // namespace vexil::parquet
