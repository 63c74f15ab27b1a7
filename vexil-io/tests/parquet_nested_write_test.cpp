/// Nested columns written by the engine's writer (lists of every leaf kind, lists of lists,
/// structs, fixed-size lists, maps; nulls and empty lists at every level; several pages and row
/// groups; V1 and V2 pages) and read back by the engine's reader.
#include <gtest/gtest.h>

#include "vexil-arrow/array/binview/binview.h"
#include "vexil-arrow/array/binview/mutable.h"
#include "vexil-arrow/array/boolean/boolean.h"
#include "vexil-arrow/array/dictionary/dictionary.h"
#include "vexil-arrow/array/equal/equal.h"
#include "vexil-arrow/array/fixed_size_list/fixed_size_list.h"
#include "vexil-arrow/array/list/list.h"
#include "vexil-arrow/array/map/map.h"
#include "vexil-arrow/array/primitive/primitive.h"
#include "vexil-arrow/array/struct_/struct_.h"
#include "vexil-arrow/bitmap/mutable.h"
#include "vexil-core/chunked_array/cast.h"
#include "vexil-core/frame/frame.h"
#include "vexil-core/series/from_arrow_chunks.h"
#include "vexil-io/parquet/read/file_reader.h"
#include "vexil-io/tests/support/nested_parquet.h"
#include "vexil-parquet/parquet/arrow/read/deserialize/column_reader.h"
#include "vexil-parquet/parquet/arrow/schema.h"
#include "vexil-parquet/parquet/encoding/hybrid_rle/reader.h"
#include "vexil-parquet/parquet/page/expand.h"
#include "vexil-parquet/parquet/read/metadata.h"
#include "vexil-testing/testing.h"

namespace vexil::io {
namespace {

using namespace testing;  // NOLINT

using arrow::ArrayRef;
using arrow::ArrowDataType;
using arrow::Field;
template <class T>
using Opt = std::optional<T>;

// Declared ahead of its body because list_text and text_of call each other: a list's text is built
// from its elements, which may be lists again.
std::string text_of(const arrow::Array& a, size_t i);

// Writes row i as the texts of its child slots from s up to, not including, e. An empty range
// gives "[]", which stays distinct from the "null" that text_of returns for a null row, so a
// reader that mixes up the two cannot pass.
template <class L>
std::string list_text(const L& l, size_t i) {
  // The offsets index the child directly, so a sliced list whose first offset is not zero is read
  // properly without rebasing. With offsets 5, 7, 7, row 0 covers slots 5 and 6 and row 1 is
  // empty.
  const auto [s, e] = l.offsets().start_end(i);
  std::string out = "[";
  for (auto k = s; k < e; ++k) out += (k == s ? "" : ", ") + text_of(l.values(), size_t(k));
  return out + "]";
}

// Turns one row of an array into text by trying each known array type in turn and recursing into
// children. The text holds values, nulls and nesting but no type or field names: 1 as a 32-bit and
// as a 64-bit integer both read "1". That is what lets a dictionary array be compared with a plain
// one.
std::string text_of(const arrow::Array& a, size_t i) {
  // Must come before any value is read: a null slot may still hold some value, which is not part
  // of the data. It also hides everything below a null struct, list or map row, so two arrays that
  // differ only there have equal texts.
  if (a.is_null(i)) return "null";
  if (const auto* p = arrow::array_as<arrow::PrimitiveArray<int64_t>>(a)) return std::to_string(p->values()[i]);
  if (const auto* p = arrow::array_as<arrow::PrimitiveArray<int32_t>>(a)) return std::to_string(p->values()[i]);
  if (const auto* p = arrow::array_as<arrow::PrimitiveArray<double>>(a)) return fmt::format("{}", p->values()[i]);
  if (const auto* p = arrow::array_as<arrow::BooleanArray>(a)) return p->value(i) ? "true" : "false";
  // The quotes keep the string "null" apart from a null and make an empty string visible as ''.
  if (const auto* p = arrow::array_as<arrow::Utf8ViewArray>(a)) {
    const auto v = p->value(i);
    return "'" + std::string(reinterpret_cast<const char*>(v.data()), v.size()) + "'";
  }
  // The key's integer type is known only at run time, so the visitor passes it in as K. Looking up
  // the key gives the text of the plain value: keys 0, 1, null, 0 over "x", "y" read as 'x', 'y',
  // null, 'x', the null having been caught above.
  if (a.dtype().strip_extension().is(arrow::ArrowTypeTag::Dictionary)) {
    return arrow::visit_dictionary_key(a.dtype().strip_extension().dictionary_key(), [&]<class K>(std::type_identity<K>) {
      const auto& d = arrow::array_cast<arrow::DictionaryArray<K>>(a);
      return text_of(d.values(), size_t(d.key_index(i)));
    });
  }
  if (const auto* l = arrow::array_as<arrow::ListArray<int64_t>>(a)) return list_text(*l, i);
  if (const auto* l = arrow::array_as<arrow::ListArray<int32_t>>(a)) return list_text(*l, i);
  // Each entry is one row of the inner struct array, so a row with two entries reads like [{'k1',
  // 'y'}, {'k2', null}]. There is no map marker, so the text equals that of a list of structs.
  if (const auto* l = arrow::array_as<arrow::MapArray>(a)) {
    const auto [s, e] = l->offsets().start_end(i);
    std::string out = "[";  // the reader's schema gives a stored map as a list of its entries
    for (auto k = s; k < e; ++k) out += (k == s ? "" : ", ") + text_of(l->field(), size_t(k));
    return out + "]";
  }
  // There are no offsets here: row i starts at slot i * w of the child, so with width 2 row 2 is
  // made of slots 4 and 5. The "fixed" prefix keeps the result apart from a variable-size list
  // with the same elements.
  if (const auto* l = arrow::array_as<arrow::FixedSizeListArray>(a)) {
    const size_t w = l->dtype().strip_extension().fixed_size();
    std::string out = "fixed[";
    for (size_t k = 0; k < w; ++k) out += (k == 0 ? "" : ", ") + text_of(l->values(), i * w + k);
    return out + "]";
  }
  // A struct's children are parallel to it, so the same index i is used in each of them.
  if (const auto* s = arrow::array_as<arrow::StructArray>(a)) {
    std::string out = "{";
    for (size_t k = 0; k < s->children().size(); ++k) {
      out += fmt::format("{}{}", k == 0 ? "" : ", ", text_of(*s->children()[k], i));
    }
    return out + "}";
  }
  // Any other array type gets this one text whatever its value, so a column of a new leaf type
  // needs its own branch above before its values can be compared.
  return "?";
}

std::vector<std::string> texts_of(const arrow::Array& a) {
  std::vector<std::string> out;
  for (size_t i = 0; i < a.len(); ++i) out.push_back(text_of(a, i));
  return out;
}

// Pairs each name with the type of the array at the same position and marks the top-level field
// nullable. Nullability further down comes from the array's own dtype. There must be at least as
// many arrays as names.
std::vector<Field> fields_of(const std::vector<std::string>& names, const std::vector<ArrayRef>& arrays) {
  std::vector<Field> out;
  for (size_t i = 0; i < names.size(); ++i) out.emplace_back(NameStr(names[i]), arrays[i]->dtype(), true);
  return out;
}

// Reads every field of every row group back and checks it against `want` (per row group, per
// field), both as values and as arrays.
// With `read_as`, the fields are read as those fields (of other types) instead of the stored ones.
void expect_read_back(const std::vector<uint8_t>& file, const std::vector<Field>& fields,
                      const std::vector<std::vector<ArrayRef>>& want, bool same_arrays = true,
                      const std::vector<Field>* read_as = nullptr) {
  // A failed ASSERT in this helper returns only from the helper; the calling test carries on with
  // its next statement.
  auto md = parquet::read_file_metadata(std::span<const uint8_t>(file));
  ASSERT_TRUE(md.has_value()) << md.error().display();
  // Has to stop here on a mismatch, since the loop below indexes the file's row groups by the
  // positions in `want`.
  ASSERT_EQ(md->row_groups.size(), want.size());
  auto schema = parquet::arrow_schema_of_file(*md).value();
  if (read_as != nullptr) {
    for (const Field& f : *read_as) schema.insert(f.name, f);
  }
  for (size_t rg = 0; rg < want.size(); ++rg) {
    const auto& group = md->row_groups[rg];
    for (size_t f = 0; f < fields.size(); ++f) {
      SCOPED_TRACE(fmt::format("row group {}, column {}", rg, fields[f].name.view()));
      // One nested field can be stored as several leaf columns, such as a map's keys and values.
      // All leaves under the root name are gathered, because the decoder needs them together to
      // rebuild the field.
      const auto under = group.columns_under_root(fields[f].name.view());
      std::vector<parquet::ChunkBytes> chunks;
      for (const auto* c : *under) {
        const auto [s, e] = c->byte_range();
        // The chunk's bytes are borrowed from `file`, not owned, so `file` has to stay alive and
        // unchanged while the field is decoded.
        chunks.emplace_back(c, SharedBytes::borrowed(std::span<const uint8_t>(file).subspan(s, e - s)));
      }
      auto got = parquet::decode_field_from_chunks(std::move(chunks), *schema.get(fields[f].name.view()), std::nullopt,
                                                   group.num_rows());
      ASSERT_TRUE(got.has_value()) << got.error().display();
      EXPECT_EQ(texts_of(**got), texts_of(*want[rg][f]));
      // The stricter check, in addition to the texts. Callers switch it off where the arrays may
      // rightly differ though the values agree, as with dictionary against plain leaves or slots
      // hidden under a null row.
      if (same_arrays) {
        EXPECT_TRUE(arrow::arrays_equal(**got, *want[rg][f]));
      }
    }
  }
}

// Checks every data page of `file` (all V2): num_values - num_nulls is the number of pairs at the
// maximum definition level, that is of the values the page stores.
void expect_v2_null_counts(const std::vector<uint8_t>& file) {
  auto md = parquet::read_file_metadata(std::span<const uint8_t>(file));
  ASSERT_TRUE(md.has_value()) << md.error().display();
  size_t pages_seen = 0;
  for (const auto& group : md->row_groups) {
    for (const auto& chunk : group.columns()) {
      const auto [s, e] = chunk.byte_range();
      parquet::ColumnPageReader reader = parquet::column_page_reader_from_meta(
          SharedBytes::borrowed(std::span<const uint8_t>(file).subspan(s, e - s)), chunk,
          parquet::ColumnPageReader::kNoPageLimit);
      // Read here because the reader is moved into the decompressor below.
      const auto max_def = uint32_t(reader.descriptor().max_def_level);
      // The dictionary page, if there is one, comes before the data pages in a chunk, so it is
      // taken off first and the loop meets data pages only.
      ASSERT_TRUE(parquet::next_dict_page_expanded(reader).has_value());
      parquet::PageDecompressor pages(std::move(reader));
      for (;;) {
        auto raw = parquet::page_reader_next(pages.reader);
        ASSERT_TRUE(raw.has_value()) << raw.error().display();
        // An empty optional marks the end of the chunk, as opposed to an error, which the line
        // above catches.
        if (!*raw) break;
        ASSERT_OK_AND_ASSIGN(parquet::ExpandedDataPage page,
                             parquet::expand_data_page(std::move(**raw), pages));
        const auto* h = std::get_if<parquet::format::DataPageHeaderV2>(&page.header);
        ASSERT_NE(h, nullptr);
        // Starting at the maximum covers columns with no definition levels: nothing is decoded for
        // them and every value counts as present.
        std::vector<uint32_t> def(size_t(h->num_values), max_def);
        if (max_def > 0) {
          // The body of a V2 page is the repetition levels, then the definition levels, then the
          // values, and the header gives the byte length of both level runs. With lengths 10 and
          // 6, the definition levels are bytes 10 to 15.
          const auto bytes = page.bytes().subspan(size_t(h->repetition_levels_byte_length),
                                                  size_t(h->definition_levels_byte_length));
          // Levels are packed in just enough bits for the maximum: 2 bits for a maximum of 3, 3
          // bits for a maximum of 4.
          ASSERT_OK_AND_ASSIGN(auto levels, parquet::HybridRleReader::try_new(
                                                bytes, std::bit_width(max_def), def.size()));
          ASSERT_TRUE(levels.gather(def).has_value());
        }
        // Empty lists and null lists count as nulls here too, since each takes a level pair but
        // stores no value. For nullable lists of nullable elements the rows [1, null], [], null,
        // [2] give levels 3, 2, 1, 0, 3 with a maximum of 3: five values, three nulls, two stored.
        EXPECT_EQ(h->num_values - h->num_nulls, std::count(def.begin(), def.end(), max_def))
            << "page " << pages_seen << " of column "
            << chunk.descriptor().path_in_schema.back().view();
        ++pages_seen;
      }
    }
  }
  // Without this, a file in which no page was found would pass.
  EXPECT_GT(pages_seen, 0u);
}

TEST(ParquetNestedWriteTest, ListColumnsOverPagesAndRowGroups) {
  const std::vector<std::string> names = {"l_i64", "l_f64", "l_str", "l_bool", "l_date", "ll"};
  std::vector<std::vector<ArrayRef>> batches;
  // Each batch becomes one row group. The arguments are a start row and an end row, so the second
  // batch has 1100 rows, not 4100.
  batches.push_back(list_columns(0, 3000));
  batches.push_back(list_columns(3000, 4100));
  const auto fields = fields_of(names, batches[0]);
  for (auto version : {parquet::DataPageVersion::V1, parquet::DataPageVersion::V2}) {
    // The empty option leaves the page size to the writer and shows as 0 in the trace; 512 is
    // small enough against thousands of rows to split columns over pages, so lists have to be
    // joined again across page starts.
    for (std::optional<uint64_t> page_size : {std::optional<uint64_t>(), std::optional<uint64_t>(512)}) {
      SCOPED_TRACE(fmt::format("version {}, page size {}", int(version), page_size.value_or(0)));
      parquet::PageWriteOptions options;
      options.version = version;
      options.data_page_size = page_size;
      options.compression = parquet::PageCompression(parquet::PageCodec::Zstd);
      auto file = testing::write_arrays(fields, batches, options);
      ASSERT_TRUE(file.has_value()) << file.error().display();
      expect_read_back(*file, fields, batches);
      if (version == parquet::DataPageVersion::V2) expect_v2_null_counts(*file);
    }
  }
}

TEST(ParquetNestedWriteTest, ListsOfDictionaryLeaves) {
  // Two row groups cut from one array, so the second one's lists start inside their child.
  const std::vector<std::string> names = {"ld_str", "ld_i64", "lld_str"};
  // Holds the same rows twice, with dictionary leaves and with plain ones. Both are sliced alike
  // below, so batches[rg] and want[rg] describe the same rows.
  const DictionaryListColumns columns = dictionary_list_columns(4100);
  std::vector<std::vector<ArrayRef>> batches, want;
  for (auto [offset, length] : {std::pair<size_t, size_t>{0, 3000}, std::pair<size_t, size_t>{3000, 1100}}) {
    batches.push_back(sliced(columns.dictionary, offset, length));
    want.push_back(sliced(columns.plain, offset, length));
  }
  const auto fields = fields_of(names, batches[0]);
  // The reader gives dictionary leaves inside lists plainly.
  const auto plain_fields = fields_of(names, want[0]);
  for (auto version : {parquet::DataPageVersion::V1, parquet::DataPageVersion::V2}) {
    SCOPED_TRACE(fmt::format("version {}", int(version)));
    parquet::PageWriteOptions options;
    options.version = version;
    options.data_page_size = 512;
    options.compression = parquet::PageCompression(parquet::PageCodec::Zstd);
    auto file = testing::write_arrays(fields, batches, options);
    ASSERT_TRUE(file.has_value()) << file.error().display();
    expect_read_back(*file, fields, want, true, &plain_fields);
    if (version == parquet::DataPageVersion::V2) expect_v2_null_counts(*file);
    // Under the stored schema the leaves are dictionaries again, of the same texts.
    expect_read_back(*file, fields, want, false);
    // A frame gives the text dictionaries as categories and the number dictionary as its values.
    ParquetFileReader reader(SharedBytes::from_vector(*file));
    ASSERT_OK_AND_ASSIGN(DataFrame frame, reader.read_to_frame());
    EXPECT_EQ(frame.columns()[0].dtype().display(), "list[cat]");
    EXPECT_EQ(frame.columns()[1].dtype().display(), "list[i64]");
    EXPECT_EQ(frame.columns()[2].dtype().display(), "list[list[cat]]");
    // Categories have to be cast to strings before their texts can be compared with the plain
    // arrays.
    const std::vector<DataType> as_texts = {DataType::list(DataType::string()), DataType::list(DataType::int64()),
                                            DataType::list(DataType::list(DataType::string()))};
    for (size_t c = 0; c < names.size(); ++c) {
      SCOPED_TRACE(names[c]);
      std::vector<std::string> got, expected;
      ASSERT_OK_AND_ASSIGN(Series plain, series_cast(frame.columns()[c].materialized_series(), as_texts[c],
                                                     CastMode::Strict));
      ASSERT_OK_AND_ASSIGN(ChunkVec chunks, series_to_arrow_chunks(plain));
      // The frame's chunks need not line up with the row groups, so both sides are flattened to
      // one run of rows before comparing.
      for (const auto& chunk : chunks) {
        for (const auto& t : texts_of(*chunk)) got.push_back(t);
      }
      for (const auto& group : want) {
        for (const auto& t : texts_of(*group[c])) expected.push_back(t);
      }
      EXPECT_EQ(got, expected);
    }
    // Each chunk is a dictionary page and one keys page.
    auto md = parquet::read_file_metadata(std::span<const uint8_t>(*file));
    for (size_t rg = 0; rg < md->row_groups.size(); ++rg) {
      for (const auto& chunk : md->row_groups[rg].columns()) {
        // Equal values alone would not show how they were stored; this checks that the leaves were
        // written as dictionary keys.
        const auto& e = chunk.metadata().encodings;
        EXPECT_NE(std::find(e.begin(), e.end(), parquet::format::Encoding::RLE_DICTIONARY), e.end());
      }
      // The null count is the chunk's null elements, not those of the child outside its rows.
      const auto& l = arrow::array_cast<arrow::ListArray<int64_t>>(*want[rg][0]);
      int64_t nulls = 0;
      // Counts only the slots between the first and last offset of this slice. With offsets 5, 7,
      // 7, 9 these are slots 5 to 8; nulls before or after belong to other rows.
      for (int64_t i = l.offsets().first(); i < l.offsets().last(); ++i) nulls += l.values().is_null(size_t(i));
      const auto& stats = md->row_groups[rg].columns()[0].metadata().statistics;
      ASSERT_TRUE(stats.has_value());
      EXPECT_EQ(stats->null_count, nulls);
    }
  }
}

// A single row group with the default options, so the page version is all that changes between the
// two passes.
TEST(ParquetNestedWriteTest, StructsFixedSizeListsAndMaps) {
  std::vector<std::vector<ArrayRef>> batches;
  batches.push_back(struct_columns());
  const auto fields = fields_of({"s", "fsl", "m", "ls"}, batches[0]);
  for (auto version : {parquet::DataPageVersion::V1, parquet::DataPageVersion::V2}) {
    parquet::PageWriteOptions options;
    options.version = version;
    auto file = testing::write_arrays(fields, batches, options);
    ASSERT_TRUE(file.has_value()) << file.error().display();
    // Values under a null struct row are not stored: compare the values only.
    expect_read_back(*file, fields, batches, false);
    if (version == parquet::DataPageVersion::V2) expect_v2_null_counts(*file);
  }
}

TEST(ParquetNestedWriteTest, DictionaryLeavesUnderStructsFixedSizeListsAndMaps) {
  // Each column twice: with dictionary leaves (written) and plain (read back as).
  std::vector<ArrayRef> dictionary, plain;
  const auto words = [] { return strs({"x", "y"}); };
  // Both passes build the same three columns, and the literals of the two branches must be kept in
  // step: each plain array is the dictionary one with its keys looked up.
  for (bool dict : {true, false}) {
    auto& out = dict ? dictionary : plain;
    std::vector<ArrayRef> kids;
    // Row 1 is null in the struct itself and row 2 only in its child, so the texts are {'x'},
    // null, {null}, {'x'}. The 'y' under row 1 is never compared.
    kids.push_back(dict ? dictionary_of<int32_t>(arrow::IntegerType::Int32, {0, 1, std::nullopt, 0}, words())
                        : strs({"x", "y", std::nullopt, "x"}));
    const ArrowDataType st = ArrowDataType::struct_({Field("d", kids[0]->dtype(), true)});
    out.push_back(arrow::StructArray::try_new(st, 4, std::move(kids), bits({true, false, true, true})).value().boxed_clone());
    // Three rows of width 2 need six slots, also for the null row. Row 1 is null but still owns
    // slots 2 and 3 (20 and null), so the texts are fixed[10, 20], null, fixed[10, 10].
    ArrayRef fixed_values =
        dict ? dictionary_of<uint8_t>(arrow::IntegerType::UInt8, {0, 1, 1, std::nullopt, 0, 0},
                                      prim<int64_t>({10, 20}, ArrowDataType::int64()))
             : prim<int64_t>({10, 20, 20, std::nullopt, 10, 10}, ArrowDataType::int64());
    // The type is taken from the values before they are moved into the array.
    const ArrowDataType fixed = ArrowDataType::fixed_size_list(Field("item", fixed_values->dtype(), true), 2);
    out.push_back(arrow::FixedSizeListArray::try_new(fixed, 3, std::move(fixed_values), bits({true, false, true}))
                      .value()
                      .boxed_clone());
    std::vector<ArrayRef> kv;
    kv.push_back(strs({"k1", "k2", "k3"}));
    kv.push_back(dict ? dictionary_of<uint32_t>(arrow::IntegerType::UInt32, {1, std::nullopt, 0}, words())
                      : strs({"y", std::nullopt, "x"}));
    const ArrowDataType entries = ArrowDataType::struct_(
        {Field("key", ArrowDataType::utf8_view(), false), Field("value", kv[1]->dtype(), true)});
    ArrayRef e = arrow::StructArray::try_new(entries, 3, std::move(kv), std::nullopt).value().boxed_clone();
    arrow::Vec<int32_t> o;
    // Row 0 has entries 0 and 1, row 1 has none and is null, and row 2 has entry 2.
    for (int32_t x : {0, 2, 2, 3}) o.push_back(x);
    out.push_back(arrow::MapArray::try_new(ArrowDataType::map(Field("entries", entries, false), false),
                                           arrow::OffsetsBuffer<int32_t>::try_from_buffer(std::move(o)).value(),
                                           std::move(e), bits({true, false, true}))
                      .value()
                      .boxed_clone());
  }
  const std::vector<std::string> names = {"s", "fsl", "m"};
  for (auto version : {parquet::DataPageVersion::V1, parquet::DataPageVersion::V2}) {
    // Each column goes into a file of its own because the lengths differ: the struct has four
    // rows, the other two have three.
    for (size_t c = 0; c < names.size(); ++c) {
      SCOPED_TRACE(fmt::format("version {}, column {}", int(version), names[c]));
      std::vector<std::vector<ArrayRef>> batches(1), want(1);
      // Cloned because the same arrays are used again for the other page version.
      batches[0].push_back(dictionary[c]->boxed_clone());
      want[0].push_back(plain[c]->boxed_clone());
      const auto fields = fields_of({names[c]}, batches[0]);
      const auto plain_fields = fields_of({names[c]}, want[0]);
      parquet::PageWriteOptions options;
      options.version = version;
      auto file = testing::write_arrays(fields, batches, options);
      ASSERT_TRUE(file.has_value()) << file.error().display();
      expect_read_back(*file, fields, want, false, &plain_fields);
      if (version == parquet::DataPageVersion::V2) expect_v2_null_counts(*file);
    }
  }
}

TEST(ParquetNestedWriteTest, RequiredLeafUnderANullableStruct) {
  // The child is required; the struct's null row holds a value that no level pair stores.
  std::vector<ArrayRef> kids;
  kids.push_back(prim<int64_t>({1, 2, 3}, ArrowDataType::int64()));
  const ArrowDataType st = ArrowDataType::struct_({Field("a", ArrowDataType::int64(), false)});
  std::vector<std::vector<ArrayRef>> batches(1);
  // The leaf adds no definition level of its own, so absence can come only from the struct: the
  // levels are 1, 0, 1 and the stored values 1 and 3. A writer that copied the child whole would
  // store the 2 as well and shift what follows.
  batches[0].push_back(arrow::StructArray::try_new(st, 3, std::move(kids), bits({true, false, true})).value().boxed_clone());
  const auto fields = fields_of({"s"}, batches[0]);
  auto file = testing::write_arrays(fields, batches, parquet::PageWriteOptions{});
  ASSERT_TRUE(file.has_value()) << file.error().display();
  expect_read_back(*file, fields, batches, false);
}

TEST(ParquetNestedWriteTest, FramesWithListColumnsThroughTheBatchedWriter) {
  // Two chunks per column: two row groups, each over more than one page.
  const std::vector<std::string> names = {"l_i64", "l_f64", "l_str", "l_bool", "l_date", "ll"};
  std::vector<ArrayRef> first = list_columns(0, 2500), second = list_columns(2500, 6000);
  std::vector<Column> columns;
  std::vector<std::vector<std::string>> want(names.size());
  for (size_t i = 0; i < names.size(); ++i) {
    // The texts are taken before the arrays are moved into the chunks below.
    want[i] = texts_of(*first[i]);
    for (auto& t : texts_of(*second[i])) want[i].push_back(t);
    ChunkVec chunks;
    chunks.push_back(std::move(first[i]));
    chunks.push_back(std::move(second[i]));
    ASSERT_OK_AND_ASSIGN(Series s, series_try_from_arrow_chunks(NameStr(names[i]), std::move(chunks)));
    columns.emplace_back(std::move(s));
  }
  // The height must equal the rows of both chunks, 2500 and 3500.
  const DataFrame frame(6000, std::move(columns));
  {
    ParquetWriteOptions options;
    options.data_page_size = 4096;
    std::vector<uint8_t> bytes;
    // The sink writes into `bytes`, which is declared first so that it outlives the writer.
    ASSERT_OK_AND_ASSIGN(auto writer, ParquetBatchedWriter::try_new(std::make_unique<parquet::format::VecSink>(bytes),
                                                                    *frame.schema(), options));
    ASSERT_OK_AND_ASSIGN(auto groups, writer->encode_frame(frame));
    // One encoded row group per chunk of the frame.
    ASSERT_EQ(groups.size(), 2u);
    ASSERT_OK(writer->write_row_groups(std::move(groups)));
    // Must come before the bytes are read: a Parquet file ends with its footer, and the reader
    // finds the row groups through it.
    ASSERT_OK(writer->finish());
    ParquetFileReader reader(SharedBytes::from_vector(bytes));
    ASSERT_OK_AND_ASSIGN(DataFrame back, reader.read_to_frame());
    ASSERT_EQ(back.height(), 6000u);
    for (size_t i = 0; i < names.size(); ++i) {
      SCOPED_TRACE(names[i]);
      ASSERT_EQ(std::string(back.columns()[i].name()), names[i]);
      ASSERT_OK_AND_ASSIGN(ChunkVec chunks, series_to_arrow_chunks(back.columns()[i].materialized_series()));
      std::vector<std::string> got;
      // The texts are joined over all chunks, so the check does not depend on how the reader
      // splits the column.
      for (const auto& chunk : chunks) {
        for (auto& t : texts_of(*chunk)) got.push_back(t);
      }
      EXPECT_EQ(got, want[i]);
    }
  }
}

}  // namespace
}  // namespace vexil::io
