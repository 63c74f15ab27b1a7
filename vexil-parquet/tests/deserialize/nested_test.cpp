/*
 * Checks how nested Parquet columns become Arrow arrays, from whole files down to single steps of
 * the decoder. File tests go through read_column, which hands the column chunks under one root
 * field to the field decoder, and page tests build level and value bytes by hand and go through
 * decode_list. The walk and assembly tests skip pages and drive the nesting state directly.
 * Expected results are either arrays built by the helpers and compared with expect_equal, or
 * strings compared with the output of texts_of, so text_of has to render null, empty and nested
 * values distinctly.
 */
#include "vexil-parquet/parquet/arrow/read/deserialize/nested.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "vexil-arrow/array/binview/binview.h"
#include "vexil-arrow/array/binview/mutable.h"
#include "vexil-arrow/array/boolean/boolean.h"
#include "vexil-arrow/array/equal/equal.h"
#include "vexil-arrow/array/fixed_size_list/fixed_size_list.h"
#include "vexil-arrow/array/list/list.h"
#include "vexil-arrow/array/map/map.h"
#include "vexil-arrow/array/null/null.h"
#include "vexil-arrow/array/primitive/primitive.h"
#include "vexil-arrow/array/struct_/struct_.h"
#include "vexil-parquet/parquet/arrow/schema.h"
#include "vexil-parquet/parquet/read/metadata.h"
#include "vexil-parquet/tests/deserialize/page_fixtures.h"
#include "vexil-parquet/tests/support/page_walk.h"
#include "vexil-testing/testing.h"

namespace vexil::parquet {
namespace {

using namespace fixtures;  // NOLINT
using arrow::ArrayRef;
using arrow::ArrowDataType;
using arrow::Field;
using K = ParquetPhysicalType::Kind;
// An empty optional stands for a null slot, so test data can be written inline with std::nullopt
// where a null belongs.
template <class T>
using Opts = std::vector<std::optional<T>>;

// ---------------------------------------------------------------------------------------------
// Text of array values, for readable failures and for the formula-built expectations.

std::string text_of(const arrow::Array& a, size_t i);

// Renders the child entries from s up to but not including e. It and text_of call each other,
// which is why text_of is declared first; the recursion handles lists inside lists. Works for both
// offset widths.
template <class L>
std::string list_text(const L& l, size_t i) {
  const auto [s, e] = l.offsets().start_end(i);
  std::string out = "[";
  // The separator goes before each entry except the first, so an empty range yields exactly "[]".
  for (auto k = s; k < e; ++k) out += (k == s ? "" : ", ") + text_of(l.values(), size_t(k));
  return out + "]";
}

std::string text_of(const arrow::Array& a, size_t i) {
  // Must come before the type checks: a null list usually spans no child entries and would
  // otherwise print as "[]", the same as an empty list.
  if (a.is_null(i)) return "null";
  if (const auto* p = arrow::array_as<arrow::PrimitiveArray<int64_t>>(a)) return std::to_string(p->values()[i]);
  // Goes by the storage type, so a date32 column also lands here and prints as its day number.
  if (const auto* p = arrow::array_as<arrow::PrimitiveArray<int32_t>>(a)) return std::to_string(p->values()[i]);
  if (const auto* p = arrow::array_as<arrow::PrimitiveArray<double>>(a)) return fmt::format("{}", p->values()[i]);
  if (const auto* p = arrow::array_as<arrow::BooleanArray>(a)) return p->value(i) ? "true" : "false";
  if (const auto* p = arrow::array_as<arrow::Utf8ViewArray>(a)) {
    const auto v = p->value(i);
    // The quotes keep a string that spells null apart from a null slot.
    return "'" + std::string(reinterpret_cast<const char*>(v.data()), v.size()) + "'";
  }
  if (const auto* l = arrow::array_as<arrow::ListArray<int64_t>>(a)) return list_text(*l, i);
  if (const auto* l = arrow::array_as<arrow::ListArray<int32_t>>(a)) return list_text(*l, i);
  // Map entries are structs, so each one prints as {key: value} under its own field names, and the
  // "map" prefix tells it from a plain list.
  if (const auto* l = arrow::array_as<arrow::MapArray>(a)) {
    const auto [s, e] = l->offsets().start_end(i);
    std::string out = "map[";
    for (auto k = s; k < e; ++k) out += (k == s ? "" : ", ") + text_of(l->field(), size_t(k));
    return out + "]";
  }
  if (const auto* l = arrow::array_as<arrow::FixedSizeListArray>(a)) {
    // A fixed-size list has no offsets. List i owns the w child slots from i * w, so with w = 3
    // list 2 covers slots 6 to 8. Null lists take up w slots too, which is what keeps this formula
    // right.
    const size_t w = l->dtype().strip_extension().fixed_size();
    std::string out = "fixed[";
    for (size_t k = 0; k < w; ++k) out += (k == 0 ? "" : ", ") + text_of(l->values(), i * w + k);
    return out + "]";
  }
  if (const auto* s = arrow::array_as<arrow::StructArray>(a)) {
    std::string out = "{";
    for (size_t k = 0; k < s->children().size(); ++k) {
      // Children are as long as the struct, so the same i addresses every child.
      out += fmt::format("{}{}: {}", k == 0 ? "" : ", ", s->fields()[k].name.view(), text_of(*s->children()[k], i));
    }
    return out + "}";
  }
  // Reached only if is_null answers false for a slot of a null array.
  if (arrow::array_as<arrow::NullArray>(a)) return "null";
  return "?";
}

// One string per row. Comparing these vectors lets a test state its expectation without building
// an array, but it does not compare types.
std::vector<std::string> texts_of(const arrow::Array& a) {
  std::vector<std::string> out;
  for (size_t i = 0; i < a.len(); ++i) out.push_back(text_of(a, i));
  return out;
}

// arrays_equal decides the result; the texts are built only when the check fails. Both types are
// printed as well, since two arrays can read the same and still differ in type, such as List
// against LargeList.
void expect_equal(const arrow::Array& got, const arrow::Array& want) {
  EXPECT_TRUE(arrow::arrays_equal(got, want)) << "got  " << fmt::format("{}", fmt::join(texts_of(got), " | "))
                                              << "\nwant " << fmt::format("{}", fmt::join(texts_of(want), " | "))
                                              << "\ngot type " << got.dtype().debug() << "\nwant type "
                                              << want.dtype().debug();
}

// ---------------------------------------------------------------------------------------------
// Arrays built by hand.

template <class T>
ArrayRef prim(const Opts<T>& v, ArrowDataType dtype) {
  // Built under the native type of T first and then relabelled, so an int32 vector can become
  // date32. T has to be the storage type of dtype, otherwise value() fails.
  auto a = arrow::PrimitiveArray<T>::from_options(v);
  return std::move(a).retype(std::move(dtype)).value().boxed_clone();
}
ArrayRef i64s(const Opts<int64_t>& v) { return prim<int64_t>(v, ArrowDataType::int64()); }
ArrayRef i32s(const Opts<int32_t>& v) { return prim<int32_t>(v, ArrowDataType::int32()); }
ArrayRef f64s(const Opts<double>& v) { return prim<double>(v, ArrowDataType::float64()); }
ArrayRef bools(const Opts<bool>& v) { return arrow::BooleanArray::from_options(v).boxed_clone(); }
ArrayRef strs(const Opts<std::string>& v) {
  arrow::Utf8ViewBuilder b;
  // The conditional is used as a statement: a present string is pushed as a value, an empty
  // optional as a null.
  for (const auto& s : v) s ? b.push_value(std::string_view(*s)) : b.push_null();
  return std::move(b).finish().boxed_clone();
}

std::optional<arrow::Bitmap> validity_of(const std::vector<bool>& v) {
  // An empty vector means no bitmap at all, which is how callers say that nothing is null. Callers
  // that dereference the result must therefore pass at least one entry.
  if (v.empty()) return std::nullopt;
  arrow::EditableBitmap b;
  for (bool x : v) b.push(x);
  return std::move(b).freeze();
}

/// A list of `dtype` (List or LargeList) over `child` with `offsets`; `valid` empty means no nulls.
ArrayRef list_of(const ArrowDataType& dtype, std::vector<int64_t> offsets, std::vector<bool> valid, ArrayRef child) {
  // The type, not the caller, picks the offset width. Offsets are always written as int64 in the
  // tests and narrowed here for List, so they must fit in 32 bits. There is one more offset than
  // there are lists, and valid, when given, has one entry per list.
  if (dtype.strip_extension().is(arrow::ArrowTypeTag::List)) {
    arrow::Vec<int32_t> o;
    for (int64_t x : offsets) o.push_back(int32_t(x));
    return arrow::ListArray<int32_t>::try_new(dtype, arrow::OffsetsBuffer<int32_t>::try_from_buffer(std::move(o)).value(),
                                              std::move(child), validity_of(valid))
        .value()
        .boxed_clone();
  }
  arrow::Vec<int64_t> o;
  for (int64_t x : offsets) o.push_back(x);
  return arrow::ListArray<int64_t>::try_new(dtype, arrow::OffsetsBuffer<int64_t>::try_from_buffer(std::move(o)).value(),
                                            std::move(child), validity_of(valid))
      .value()
      .boxed_clone();
}

// Takes exactly two children in the order of the fields of dtype, each with n entries. The length
// is passed on its own and also has to match valid when that is not empty.
ArrayRef struct_of(const ArrowDataType& dtype, size_t n, ArrayRef a, ArrayRef b, std::vector<bool> valid) {
  std::vector<ArrayRef> children;
  children.push_back(std::move(a));
  children.push_back(std::move(b));
  return arrow::StructArray::try_new(dtype, n, std::move(children), validity_of(valid)).value().boxed_clone();
}

// ---------------------------------------------------------------------------------------------
// Files DuckDB wrote (see nested_files/write_nested_files.mjs).

std::vector<uint8_t> file_bytes(const std::string& name) {
  const auto path = std::filesystem::path(VEXIL_NESTED_FILES_DIR) / name;
  std::ifstream in(path, std::ios::binary);
  // The extra parentheses around the first iterator stop the line from being parsed as a function
  // declaration.
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Does not stop the test, but it prints the path before parsing the metadata of an empty buffer
  // fails with a less helpful message.
  EXPECT_FALSE(bytes.empty()) << path;
  return bytes;
}

// Members are initialised in declaration order and each one is computed from the one before:
// bytes, then metadata, then schema. Reordering the fields would read an uninitialised member.
struct FileRead {
  explicit FileRead(const std::string& name)
      : bytes(file_bytes(name)),
        md(read_file_metadata(std::span<const uint8_t>(bytes)).value()),
        schema(arrow_schema_of_file(md).value()) {}
  std::vector<uint8_t> bytes;
  FileMetadata md;
  ArrowFieldSchema schema;
};

FileRead open_file(const std::string& name) { return FileRead(name); }

Result<ArrayRef> read_column(const FileRead& f, size_t row_group, std::string_view name,
                             std::optional<RowFilter> filter = {}) {
  const RowGroupMetadata& rg = f.md.row_groups[row_group];
  std::vector<ChunkBytes> chunks;
  // A nested root has one chunk per leaf: a struct of an integer and a list of strings gives two.
  // All of them go to a single decode call, which needs every leaf to rebuild the field. The name
  // must exist in the file, as neither lookup is checked.
  const auto under = rg.columns_under_root(name);
  for (const ColumnChunkMetadata* c : *under) {
    const auto [s, e] = c->byte_range();
    // The chunk gets a span over f.bytes, not its own copy, so f must stay alive while the column
    // is decoded. byte_range gives start and end, hence e - s for the length.
    chunks.emplace_back(c, SharedBytes::borrowed(std::span<const uint8_t>(f.bytes).subspan(s, e - s)));
  }
  auto r = decode_field_from_chunks(std::move(chunks), *f.schema.get(name), std::move(filter), rg.num_rows());
  EXPECT_TRUE(r.has_value()) << name << ": " << (r ? std::string() : r.error().display());
  return r;
}

// Returns a reference into the schema held by f, so f has to outlive the result.
const ArrowDataType& child_type(const FileRead& f, std::string_view name) { return f.schema.get(name)->dtype.child().dtype; }

TEST(NestedFileTest, ListsOfEveryLeafKindInV1AndV2Pages) {
  for (const char* file : {"lists_v1.parquet", "lists_v2.parquet"}) {
    SCOPED_TRACE(file);
    const FileRead f = open_file(file);
    const auto col = [&](std::string_view name) { return read_column(f, 0, name).value(); };
    // The explicit return type matters: without it the lambda would return a copy instead of a
    // reference to the type in the schema.
    const auto& t = [&](std::string_view name) -> const ArrowDataType& { return f.schema.get(name)->dtype; };
    expect_equal(*col("id"), *i32s({0, 1, 2, 3, 4}));
    // Rows are [1, 2, 3], null, [], [null] and [-9223372036854775807, 0]. Rows 1 and 2 both start
    // and end at offset 3, so only the validity entry tells the null list from the empty one.
    expect_equal(*col("l_i64"), *list_of(t("l_i64"), {0, 3, 3, 3, 4, 6}, {true, false, true, true, true},
                                         i64s({1, 2, 3, std::nullopt, -9223372036854775807, 0})));
    expect_equal(*col("l_f64"), *list_of(t("l_f64"), {0, 2, 2, 2, 4, 5}, {true, true, false, true, true},
                                         f64s({1.5, std::nullopt, std::nullopt, -0.25, 2.0})));
    // Mixes strings short enough to sit inside a view with one over twelve bytes, which a view has
    // to keep in a separate buffer.
    expect_equal(*col("l_str"),
                 *list_of(t("l_str"), {0, 2, 2, 2, 5, 6}, {true, false, true, true, true},
                          strs({"a", "bc", std::nullopt, "", "long text value over twelve bytes", "a"})));
    expect_equal(*col("l_bool"), *list_of(t("l_bool"), {0, 3, 3, 3, 4, 6}, {true, true, false, true, true},
                                          bools({true, std::nullopt, false, false, true, true})));
    // date32 counts days from the epoch, so -1 is a real value, the day before it, and must stay
    // distinct from the null next to it.
    expect_equal(*col("l_date"),
                 *list_of(t("l_date"), {0, 1, 1, 1, 3, 5}, {true, false, true, true, true},
                          prim<int32_t>({18262, std::nullopt, -1, 19782, 19783}, ArrowDataType::date32())));
    const ArrowDataType& inner = child_type(f, "ll");
    // Row 0 is [[1, 2], [], null, [null, 3]], row 1 null, row 2 [], row 3 [null] and row 4 [[]].
    // Together they cover null and empty at both depths: outer offsets index the six inner lists,
    // inner offsets the four integers.
    expect_equal(*col("ll"), *list_of(t("ll"), {0, 4, 4, 4, 5, 6}, {true, false, true, true, true},
                                      list_of(inner, {0, 2, 2, 2, 4, 4, 4}, {true, true, false, true, false, true},
                                              i64s({1, 2, std::nullopt, 3}))));
  }
}

TEST(NestedFileTest, StructsMapsAndListsOfStructs) {
  const FileRead f = open_file("struct_map.parquet");
  const ArrowDataType& s = f.schema.get("s")->dtype;
  const ArrowDataType& b = s.fields()[1].dtype;
  // Rows are {1, [x, y]}, null, {null, null} and {3, []}. In the null struct of row 1 both
  // children are null as well, while row 2 is a present struct with two null fields.
  expect_equal(*read_column(f, 0, "s").value(),
               *struct_of(s, 4,
                          i64s({1, std::nullopt, std::nullopt, 3}),
                          list_of(b, {0, 2, 2, 2, 2}, {true, false, false, true}, strs({"x", "y"})),
                          {true, false, true, true}));
  const ArrowDataType& ls = f.schema.get("ls")->dtype;
  const ArrowDataType& xy = ls.child().dtype;
  // Row 0 holds three entries: {1, 0.5}, a null struct and {null, 2.5}. The null struct still
  // takes a slot in both children, so the child arrays have four entries, as many as there are
  // structs.
  expect_equal(*read_column(f, 0, "ls").value(),
               *list_of(ls, {0, 3, 3, 3, 4}, {true, false, true, true},
                        struct_of(xy, 4, i32s({1, std::nullopt, std::nullopt, 4}), f64s({0.5, std::nullopt, 2.5, std::nullopt}),
                                  {true, false, true, true})));
  const ArrowDataType& m = f.schema.get("m")->dtype;
  ASSERT_TRUE(m.is(arrow::ArrowTypeTag::Map));
  const ArrowDataType& kv = m.child().dtype;
  // Entries get an empty validity because only whole maps are null here. Offsets {0, 2, 2, 2, 3}
  // give two entries, a null map, an empty map and one entry.
  ArrayRef entries = struct_of(kv, 3, strs({"k1", "k2", "k3"}), i64s({10, std::nullopt, 30}), {});
  arrow::Vec<int32_t> o;
  for (int32_t x : {0, 2, 2, 2, 3}) o.push_back(x);
  expect_equal(*read_column(f, 0, "m").value(),
               arrow::MapArray::try_new(m, arrow::OffsetsBuffer<int32_t>::try_from_buffer(std::move(o)).value(),
                                        std::move(entries), validity_of({true, false, true, true}))
                   .value());
}

// Row i of the big files: i % 7 values, a null list when i % 11 == 0; element j is i * 10 + j,
// null when (i + j) % 13 == 0.
std::string big_row(uint64_t i, int kind) {
  // Null wins over the length rule: row 11 would have 4 values but is null. Row 7 is an empty
  // list, and row 12 reads [120, null, 122, 123, 124] since 12 + 1 is divisible by 13.
  if (i % 11 == 0) return "null";
  std::string out = "[";
  for (uint64_t j = 0; j < i % 7; ++j) {
    if (j > 0) out += ", ";
    if ((i + j) % 13 == 0) {
      out += "null";
    } else if (kind == 0) {
      out += std::to_string(i * 10 + j);
    } else if (kind == 1) {
      // Only three distinct strings occur for this kind, whereas the next one gives every element
      // its own, since j stays below 7 and i * 10 + j never repeats.
      out += "'few " + std::to_string((i + j) % 3) + "'";
    } else {
      out += "'many " + std::to_string(i * 10 + j) + "'";
    }
  }
  return out + "]";
}

TEST(NestedFileTest, ListsAcrossPagesAndRowGroupsWithRangesAndMasks) {
  for (const char* file : {"big_lists_v1.parquet", "big_lists_v2.parquet", "paged_lists.parquet"}) {
    SCOPED_TRACE(file);
    const FileRead f = open_file(file);
    ASSERT_GT(f.md.row_groups.size(), 1u);
    const bool paged = std::string_view(file) == "paged_lists.parquet";
    if (paged) {
      const testing::PageWalk walk = testing::walk_file(f.bytes).value();
      // Requires more than four v2 pages per row group on average, so that a range or mask really
      // has page borders to cross.
      ASSERT_GT(walk.v2_pages, 4 * f.md.row_groups.size());
    }
    // big_row numbers rows through the whole file while each row group is decoded from row 0, so
    // the index of the group's first row is carried along.
    uint64_t first = 0;
    for (size_t rg = 0; rg < f.md.row_groups.size(); ++rg) {
      const uint64_t n = f.md.row_groups[rg].num_rows();
      const char* names[] = {"l_i64", "t_few", "t_many"};
      // The paged file is tested with l_i64 only, the first name; kind indexes names and also
      // selects the formula in big_row.
      for (int kind = 0; kind < (paged ? 1 : 3); ++kind) {
        SCOPED_TRACE(names[kind]);
        std::vector<std::string> want;
        for (uint64_t i = first; i < first + n; ++i) want.push_back(big_row(i, kind));
        EXPECT_EQ(texts_of(*read_column(f, rg, names[kind]).value()), want);
        // A range that starts and ends inside pages.
        const uint64_t s = 1234, e = n - 777;  // inside pages
        std::vector<std::string> ranged(want.begin() + ptrdiff_t(s), want.begin() + ptrdiff_t(e));
        EXPECT_EQ(texts_of(*read_column(f, rg, names[kind], RowRange{s, e}).value()), ranged);
        // A mask keeping runs of rows of changing lengths.
        arrow::EditableBitmap mask;
        std::vector<std::string> masked;
        for (uint64_t i = 0; i < n; ++i) {
          // Drops every fifth row and also rows 97 to 193 of each 291. That leaves runs such as 1
          // to 4, a single row 96, and then a long gap, so whole stretches of values have to be
          // skipped.
          const bool keep = (i / 97) % 3 != 1 && i % 5 != 0;
          mask.push(keep);
          if (keep) masked.push_back(want[i]);
        }
        EXPECT_EQ(texts_of(*read_column(f, rg, names[kind], RowMask{std::move(mask).freeze()}).value()), masked);
      }
      first += n;
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Hand-made pages: an optional list of optional int32 (definition levels 0..3, repetition 0..1).

Descriptor list_leaf(int16_t max_def = 3, int16_t max_rep = 1, bool optional = true) {
  // For this shape definition level 0 is a null list, 1 an empty list, 2 a null element and 3 a
  // present value. Tests pass other maxima to make the descriptor disagree with the Arrow type.
  auto t = PrimitiveType::try_new("element", optional ? NodeRepetition::Optional : NodeRepetition::Required,
                                  std::nullopt, std::nullopt, phys(K::Int32), std::nullopt);
  return Descriptor{std::move(t).value(), max_def, max_rep};
}

// Width is the number of bits for the highest level: 1 for repetition up to 1, 2 for definition up
// to 3.
Bytes levels(const std::vector<uint32_t>& v, unsigned width) { return rle_hybrid(v, width); }

const ArrowDataType kListI32 = ArrowDataType::large_list(Field("element", ArrowDataType::int32(), true));

// n counts level entries, not rows: a null or empty list has one entry and a list of two has two.
// The leaf type is passed by pointer, so d must live through the call. The field is nullable,
// which accounts for definition level 0.
Result<ArrayRef> decode_list(const Chunk& chunk, int64_t n, const Descriptor& d, std::optional<RowFilter> filter = {},
                             const ArrowDataType& dtype = kListI32) {
  std::vector<ColumnPages> cols;
  cols.push_back(pages_of(chunk, n, d));
  return decode_column(std::move(cols), {&d.primitive_type}, Field("c", dtype, true), std::move(filter));
}

TEST(NestedPageTest, LevelTableOfAnOptionalListOfOptionalIntegers) {
  // Rows: null, [], [null], [1, 2].
  const Descriptor d = list_leaf();
  for (bool v2 : {false, true}) {
    Chunk c;
    const Bytes rep = levels({0, 0, 0, 0, 1}, 1), def = levels({0, 1, 2, 3, 3}, 2);
    if (v2) {
      // The v2 header counts are 5 level entries, 3 of them without a value (null, [] and the null
      // element) and 4 rows. Only the two entries at level 3 have a value in the page.
      c.v2_levels(5, 3, 4, Encoding::Plain, plain<int32_t>({1, 2}), rep, def);
    } else {
      c.v1_levels(5, Encoding::Plain, plain<int32_t>({1, 2}), rep, def);
    }
    expect_equal(*decode_list(c, 5, d).value(),
                 *list_of(kListI32, {0, 0, 0, 1, 3}, {false, true, true, true}, i32s({std::nullopt, 1, 2})));
  }
}

TEST(NestedPageTest, RowsSpanningPagesUnderRangesAndMasks) {
  // Rows: [0, 1, 2], [3], null, [4, 5, 6, 7], []; row 0 and row 3 continue on the next page.
  const Descriptor d = list_leaf();
  Chunk c;
  c.v1_levels(2, Encoding::Plain, plain<int32_t>({0, 1}), levels({0, 1}, 1), levels({3, 3}, 2));
  // Starts with repetition level 1, so its first value, 2, still belongs to row 0 of the previous
  // page. The null row takes a level entry but no value, hence five levels and four values.
  c.v1_levels(5, Encoding::Plain, plain<int32_t>({2, 3, 4, 5}), levels({1, 0, 0, 0, 1}, 1),
              levels({3, 3, 0, 3, 3}, 2));
  c.v1_levels(3, Encoding::Plain, plain<int32_t>({6, 7}), levels({1, 1, 0}, 1), levels({3, 3, 1}, 2));
  const std::vector<std::string> all = {"[0, 1, 2]", "[3]", "null", "[4, 5, 6, 7]", "[]"};
  EXPECT_EQ(texts_of(*decode_list(c, 10, d).value()), all);
  struct Case {
    std::optional<RowFilter> filter;
    std::vector<std::string> want;
  };
  // Dereferences the bitmap, so v must not be empty.
  const auto mask = [](std::vector<bool> v) { return RowFilter(RowMask{*validity_of(v)}); };
  // Besides rows that span pages, these cover the limits: a range end past the last row stops at
  // row 5, a start after the end selects nothing, and rows beyond the end of a short mask are
  // dropped.
  const Case cases[] = {
      {RowRange{0, 1}, {all[0]}},
      {RowRange{1, 4}, {all[1], all[2], all[3]}},
      {RowRange{3, 9}, {all[3], all[4]}},
      {RowRange{4, 2}, {}},
      {mask({false, true, false, true, true}), {all[1], all[3], all[4]}},
      {mask({true, false, false}), {all[0]}},
      {mask({false, false, false, true}), {all[3]}},
  };
  for (const Case& k : cases) EXPECT_EQ(texts_of(*decode_list(c, 10, d, k.filter).value()), k.want);
}

TEST(NestedPageTest, DictionaryPagesUnderANesting) {
  const Descriptor d = list_leaf();
  Chunk c;
  c.dict(2, plain<int32_t>({70, 80}));
  // Three indices serve four level entries because the null element stores none. Indices 1, 0, 1
  // pick 80, 70 and then 80 for the second row.
  c.v1_levels(4, Encoding::RleDictionary, dict_indices({1, 0, 1}, 1), levels({0, 1, 1, 0}, 1),
              levels({3, 3, 2, 3}, 2));
  EXPECT_EQ(texts_of(*decode_list(c, 4, d).value()), (std::vector<std::string>{"[80, 70, null]", "[80]"}));
}

TEST(NestedPageTest, EmptyDictionaryUnderBitPackedIndicesInAList) {
  // One row of eight present elements whose indices form one bit-packed run over no dictionary.
  Bytes packed{1};
  const Bytes run = rle_bitpacked({0, 0, 0, 0, 0, 0, 0, 0}, 1);
  packed.insert(packed.end(), run.begin(), run.end());
  const Bytes rep = levels({0, 1, 1, 1, 1, 1, 1, 1}, 1), def = levels({3, 3, 3, 3, 3, 3, 3, 3}, 2);
  for (const K k : {K::Int32, K::Int64}) {
    auto t = PrimitiveType::try_new("element", NodeRepetition::Optional, std::nullopt, std::nullopt, phys(k),
                                    std::nullopt);
    const Descriptor d{std::move(t).value(), 3, 1};
    const ArrowDataType inner = k == K::Int32 ? ArrowDataType::int32() : ArrowDataType::int64();
    Chunk c;
    // The dictionary has no entries, so even index 0 is out of range. The decoder has to report
    // that as an error for both value widths instead of reading an entry.
    c.dict(0, Bytes{}).v1_levels(8, Encoding::RleDictionary, packed, rep, def);
    auto r = decode_list(c, 8, d, {}, ArrowDataType::large_list(Field("element", inner, true)));
    ASSERT_FALSE(r.has_value());
    EXPECT_NE(r.error().display().find("Dictionary Index is out-of-bounds"), std::string::npos)
        << r.error().display();
  }
}

TEST(NestedPageTest, CorruptLevelsAreErrors) {
  const Descriptor d = list_leaf();
  struct Case {
    const char* what;
    Chunk chunk;
    std::string message;
    // Level entries announced for the chunk. It has to equal the count given to v1, so cases with
    // pages of 3 or 4 entries set it themselves.
    int64_t values = 2;
  };
  // Takes levels before values, while v1_levels wants the values first.
  const auto v1 = [&](int32_t n, Bytes rep, Bytes def, Bytes values) {
    Chunk c;
    c.v1_levels(n, Encoding::Plain, values, rep, def);
    return c;
  };
  std::vector<Case> cases;
  // Two bits cannot express 4 in a bit-packed run, but a repeated run stores its value in a whole
  // byte, so the level can exceed the maximum. The next case does the same with 2 in a width of 1.
  cases.push_back({"definition level above its maximum", v1(2, levels({0, 0}, 1), rle_repeated(4, 2, 2), plain<int32_t>({1})),
                   "A level of 4 is above the column's maximum level of 3"});
  cases.push_back({"repetition level above its maximum", v1(2, rle_repeated(2, 2, 1), levels({3, 3}, 2), plain<int32_t>({1, 2})),
                   "A level of 2 is above the column's maximum level of 1"});
  cases.push_back({"fewer repetition levels", v1(4, rle_repeated(0, 2, 1), levels({3, 3, 3, 3}, 2), plain<int32_t>({1, 2, 3, 4})),
                   "the number of repetition levels (2) differs from the number of definition levels (4)", 4});
  // Both runs hold 2 of 4 levels, so their counts agree and the mismatch check of the previous
  // case cannot catch it; the shortage itself must.
  cases.push_back({"both level runs truncated", v1(4, rle_repeated(0, 2, 1), rle_repeated(3, 2, 2), plain<int32_t>({1, 2})),
                   "Bitpacked Hybrid-RLE ran out before all values were served", 4});
  // Header 0x04 has its low bit clear, which means a repeated run, and a count of 4 >> 1 = 2. The
  // byte with the repeated value is absent.
  cases.push_back({"a repeated run without its value", v1(2, Bytes{0x04}, levels({3, 3}, 2), plain<int32_t>({1, 2})),
                   "Not enough bytes for RLE encoded data"});
  cases.push_back({"fewer values than levels", v1(3, levels({0, 0, 0}, 1), levels({3, 3, 3}, 2), plain<int32_t>({1, 2})),
                   "parquet: ", 3});
  cases.push_back({"a first row that continues", v1(2, levels({1, 0}, 1), levels({3, 3}, 2), plain<int32_t>({1, 2})),
                   "The first level of a column chunk continues a row"});
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    auto r = decode_list(k.chunk, k.values, d);
    ASSERT_FALSE(r.has_value());
    EXPECT_NE(r.error().display().find(k.message), std::string::npos) << r.error().display();
  }
  // A type whose levels differ from the column's.
  Chunk ok = v1(1, levels({0}, 1), levels({3}, 2), plain<int32_t>({1}));
  // The nullable list, its repetition and the nullable element add up to definition level 3, but
  // this descriptor claims 2. The page itself is valid, so the error comes from comparing the two.
  auto r = decode_list(ok, 1, list_leaf(2, 1));
  ASSERT_FALSE(r.has_value());
  EXPECT_NE(r.error().display().find("do not match its type"), std::string::npos) << r.error().display();
}

// ---------------------------------------------------------------------------------------------
// The level walk and the state of every level.

struct WalkCase {
  const char* what;
  std::vector<NestingLevelSpec> specs;
  // Parallel arrays with one definition and one repetition level per entry.
  std::vector<uint16_t> def, rep;
  // Per level above the leaf: length, offsets, validity text ('1' valid, '0' null, "" none).
  std::vector<std::tuple<uint64_t, std::vector<int64_t>, std::string>> levels;
  uint64_t leaf_length;
  // One character per leaf slot, including slots that exist only to fill a null fixed-size list.
  std::string slot_validity;
};

std::string bits_text(const arrow::EditableBitmap& b) {
  std::string s;
  for (uint64_t i = 0; i < b.len(); ++i) s += b.get(i) ? '1' : '0';
  return s;
}

TEST(NestedWalkTest, LevelTables) {
  using NK = NestingKind;
  const NestingLevelSpec opt_list{NK::List, true, 0}, opt_leaf{NK::Primitive, true, 0};
  // Offsets here are list starts without a closing end. In the width 3 case the row is [null, [a,
  // b, c]]: the null inner list has one level entry but fills three leaf slots, giving 6 slots and
  // "000111". With width 0 the same null fills none.
  const WalkCase cases[] = {
      {"list: null, [], [null], [1, 2]", {opt_list, opt_leaf}, {0, 1, 2, 3, 3}, {0, 0, 0, 0, 1},
       {{4, {0, 0, 0, 1}, "0111"}}, 3, "011"},
      {"struct only: no repetition", {{NK::Struct, true, 0}, opt_leaf}, {0, 1, 2}, {0, 0, 0},
       {{3, {}, "011"}}, 3, "001"},
      {"null fixed-size list of width 3 under a list",
       {opt_list, {NK::FixedSizeList, true, 3}, {NK::Primitive, false, 0}}, {2, 4, 4, 4}, {0, 1, 2, 2},
       {{1, {0}, "1"}, {2, {}, "01"}}, 6, "000111"},
      {"null fixed-size list of width 0", {opt_list, {NK::FixedSizeList, true, 0}, opt_leaf}, {2}, {0},
       {{1, {0}, "1"}, {1, {}, "0"}}, 0, ""},
      {"null struct above a list", {{NK::Struct, true, 0}, opt_list, opt_leaf}, {0, 4, 4}, {0, 0, 1},
       {{2, {}, "01"}, {2, {0, 0}, "01"}}, 2, "11"},
      {"required leaf under an optional list", {opt_list, {NK::Primitive, false, 0}}, {2, 0, 1, 2, 2},
       {0, 0, 0, 0, 1}, {{4, {0, 1, 1, 1}, "1011"}}, 3, "111"},
  };
  for (const WalkCase& k : cases) {
    SCOPED_TRACE(k.what);
    NestingState state = init_nesting_state(k.specs, 4);
    const DepthBounds b = max_levels_per_depth(state);
    // No filter is given, so every slot must be kept; the unset count of 0 below checks that.
    auto [cursor, mask] = nested_row_selection(std::nullopt);
    LeafSlotCollector slots;
    walk_levels(k.def, k.rep, slots, state, cursor, mask, b);
    // Finishes the collector before its validity is read.
    slots.flush();
    EXPECT_EQ(bits_text(slots.validity), k.slot_validity);
    EXPECT_EQ(slots.filter.unset_count(), 0u);
    EXPECT_EQ(nesting_pop(state)->length, k.leaf_length);
    // Levels come off the state from the leaf upwards, while the table lists them from the outside
    // in, so the table is read backwards.
    for (size_t i = k.levels.size(); i-- > 0;) {
      PoppedLevel l = *nesting_pop(state);
      const auto& [len, offsets, valid] = k.levels[i];
      EXPECT_EQ(l.length, len) << "level " << i;
      EXPECT_EQ(l.offsets, offsets) << "level " << i;
      EXPECT_EQ(l.validity ? bits_text(*l.validity) : "", valid) << "level " << i;
    }
    EXPECT_FALSE(nesting_pop(state).has_value());
  }
}

TEST(NestedWalkTest, InitialStateAndBounds) {
  EXPECT_TRUE(init_nesting_state({}, 10).levels.empty());
  const std::vector<NestingLevelSpec> specs = {{NestingKind::List, true, 0},
                                               {NestingKind::FixedSizeList, false, 4},
                                               {NestingKind::Struct, true, 0},
                                               {NestingKind::Primitive, false, 0}};
  NestingState s = init_nesting_state(specs, 10);
  EXPECT_GE(s.levels[0].offsets.capacity(), 10u);
  // Ten rows need two whole bytes of validity, which is 16 bits.
  EXPECT_GE(s.levels[0].validity->capacity_bits(), 16u);
  EXPECT_EQ(s.levels[1].width, 4u);
  EXPECT_FALSE(s.levels[1].validity.has_value());
  EXPECT_FALSE(s.levels[3].validity.has_value());
  const DepthBounds b = max_levels_per_depth(s);
  // Entry 0 is the state above the first level, then each level adds to the sum. A nullable level
  // adds one definition level, and a list or fixed-size list adds one more plus a repetition
  // level: 2 for the list, 3 for the required fixed-size list, 4 for the struct, and nothing for
  // the required leaf.
  EXPECT_EQ(b.max_def, (std::vector<uint16_t>{0, 2, 3, 4, 4}));
  EXPECT_EQ(b.max_rep, (std::vector<uint16_t>{0, 1, 2, 2, 2}));
}

// ---------------------------------------------------------------------------------------------
// List and map assembly, and refused types.

TEST(NestedAssemblyTest, ListLevelsBecomeArrays) {
  const std::vector<NestingLevelSpec> specs = {{NestingKind::List, true, 0}};
  // Pushes one start per list, so valid needs a character for each offset. No end is stored: a
  // list ends where the next starts, and the last ends at the length of the child.
  const auto state_with = [&](std::vector<int64_t> offsets, std::string valid) {
    NestingState s = init_nesting_state(specs, 0);
    for (size_t i = 0; i < offsets.size(); ++i) {
      valid[i] == '1' ? s.levels[0].push_valid(offsets[i]) : s.levels[0].push_invalid(offsets[i]);
    }
    return s;
  };
  NestingState s = state_with({0, 2, 2}, "111");
  ArrayRef l = build_list_array(kListI32, s, i32s({1, 2, 3, 4, 5})).value();
  EXPECT_EQ(texts_of(*l), (std::vector<std::string>{"[1, 2]", "[]", "[3, 4, 5]"}));
  // With no null among the lists the array carries no bitmap at all, even though the state tracked
  // validity.
  EXPECT_EQ(l->validity(), nullptr);
  s = state_with({0, 2, 2}, "101");
  EXPECT_EQ(build_list_array(kListI32, s, i32s({1, 2, 3, 4, 5})).value()->null_count(), 1u);

  // 32-bit offsets hold at most 2^31 - 1 child entries; 64-bit ones more.
  const ArrowDataType list_null = ArrowDataType::list(Field("item", ArrowDataType::null(), true));
  const ArrowDataType large_null = ArrowDataType::large_list(Field("item", ArrowDataType::null(), true));
  // A null array has a length but no buffers, so two billion child entries cost no memory.
  const auto nulls = [](size_t n) { return arrow::NullArray::try_new(ArrowDataType::null(), n).value().boxed_clone(); };
  s = state_with({0}, "1");
  EXPECT_TRUE(build_list_array(list_null, s, nulls(size_t(INT32_MAX))).has_value());
  s = state_with({0}, "1");
  // The single list would end at 2^31, one past the largest int32, so the build must fail and not
  // wrap the offset.
  EXPECT_ENGINE_ERROR(ComputeError, "i64 offsets do not fit in i32 offsets",
                      build_list_array(list_null, s, nulls(size_t(INT32_MAX) + 1)));
  s = state_with({0}, "1");
  EXPECT_EQ(build_list_array(large_null, s, nulls(size_t(INT32_MAX) + 1)).value()->len(), 1u);

  // A fixed-size list of width 3 with 4 lists over 12 values.
  const ArrowDataType fixed = ArrowDataType::fixed_size_list(Field("item", ArrowDataType::int32(), true), 3);
  NestingState fs = init_nesting_state(std::vector<NestingLevelSpec>{{NestingKind::FixedSizeList, false, 3}}, 0);
  // The start passed is always 0, as positions follow from the width. What counts is the number of
  // pushes: 4 lists times width 3 matches the 12 values.
  for (int i = 0; i < 4; ++i) fs.levels[0].push_valid(0);
  EXPECT_EQ(build_list_array(fixed, fs, i32s({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12})).value()->len(), 4u);

  // A map over entries of any two field names.
  const ArrowDataType entries_t = ArrowDataType::struct_(
      {Field("k", ArrowDataType::utf8_view(), false), Field("v", ArrowDataType::int64(), true)});
  const ArrowDataType map_t = ArrowDataType::map(Field("entries", entries_t, false), false);
  s = state_with({0, 1}, "11");
  // The second map runs from entry 1 to the end of the entries. Key 'a' appears in both, which is
  // fine because they are different maps.
  ArrayRef m = build_map_array(map_t, s, struct_of(entries_t, 2, strs({"a", "a"}), i64s({1, 2}), {})).value();
  EXPECT_EQ(texts_of(*m), (std::vector<std::string>{"map[{k: 'a', v: 1}]", "map[{k: 'a', v: 2}]"}));
}

TEST(NestedAssemblyTest, RefusedTypesAndCounts) {
  // Counts leaves, not fields: the integer gives one and the list gives one through its element.
  // An empty struct has none and still gets an answer of 0.
  EXPECT_EQ(leaf_column_count(ArrowDataType::struct_({Field("a", ArrowDataType::int64(), true),
                                                      Field("b", kListI32, true)})),
            std::optional<size_t>(2));
  EXPECT_EQ(leaf_column_count(ArrowDataType::struct_({})), std::optional<size_t>(0));
  const Descriptor d = list_leaf();
  Chunk c;
  c.v1_levels(1, Encoding::Plain, plain<int32_t>({1}), levels({0}, 1), levels({3}, 2));
  const auto refused = [&](const ArrowDataType& dtype) {
    auto r = decode_list(c, 1, d, std::nullopt, dtype);
    EXPECT_FALSE(r.has_value());
    // An unexpected success yields an empty string, so the comparison at the call fails too and no
    // error is read from a good result.
    return r.has_value() ? std::string() : std::string(r.error().message());
  };
  EXPECT_EQ(refused(ArrowDataType::large_list(Field("element", ArrowDataType::fixed_size_binary(16), true))),
            "Deserializing type FixedSizeBinary(16) from parquet");
  // The page is valid in all of these cases; it is the requested Arrow type that gets refused.
  EXPECT_EQ(refused(ArrowDataType::struct_({})), "parquet: Not yet supported: Struct has zero fields");
  std::vector<ColumnPages> cols;
  cols.push_back(pages_of(c, 1, d));
  const ArrowDataType u = ArrowDataType::union_(
      arrow::UnionType{{Field("a", ArrowDataType::int32(), true)}, std::vector<int32_t>{0}, arrow::UnionMode::Sparse});
  auto r = decode_column(std::move(cols), {&d.primitive_type}, Field("c", u, true), std::nullopt);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(std::string(r.error().message()), fmt::format("Deserializing type {} from parquet", u.debug()));
}

}  // namespace
}  // namespace vexil::parquet
