/// Nested columns written by the engine's writer (lists of every leaf kind, lists of lists,
/// structs, fixed-size lists, maps; nulls and empty lists at every level; several pages and row
/// groups; V1 and V2 pages) and read back by the engine's reader.
#include <gtest/gtest.h>

#include "vexil-arrow/array/binview/binview.h"
#include "vexil-arrow/array/binview/mutable.h"
#include "vexil-arrow/array/boolean/boolean.h"
#include "vexil-arrow/array/equal/equal.h"
#include "vexil-arrow/array/fixed_size_list/fixed_size_list.h"
#include "vexil-arrow/array/list/list.h"
#include "vexil-arrow/array/map/map.h"
#include "vexil-arrow/array/primitive/primitive.h"
#include "vexil-arrow/array/struct_/struct_.h"
#include "vexil-arrow/bitmap/mutable.h"
#include "vexil-io/tests/support/nested_parquet.h"
#include "vexil-parquet/parquet/arrow/read/deserialize/column_reader.h"
#include "vexil-parquet/parquet/arrow/schema.h"
#include "vexil-parquet/parquet/read/metadata.h"
#include "vexil-testing/testing.h"

namespace vexil::io {
namespace {

using arrow::ArrayRef;
using arrow::ArrowDataType;
using arrow::Field;
template <class T>
using Opt = std::optional<T>;

std::string text_of(const arrow::Array& a, size_t i);

template <class L>
std::string list_text(const L& l, size_t i) {
  const auto [s, e] = l.offsets().start_end(i);
  std::string out = "[";
  for (auto k = s; k < e; ++k) out += (k == s ? "" : ", ") + text_of(l.values(), size_t(k));
  return out + "]";
}

std::string text_of(const arrow::Array& a, size_t i) {
  if (a.is_null(i)) return "null";
  if (const auto* p = arrow::array_as<arrow::PrimitiveArray<int64_t>>(a)) return std::to_string(p->values()[i]);
  if (const auto* p = arrow::array_as<arrow::PrimitiveArray<int32_t>>(a)) return std::to_string(p->values()[i]);
  if (const auto* p = arrow::array_as<arrow::PrimitiveArray<double>>(a)) return fmt::format("{}", p->values()[i]);
  if (const auto* p = arrow::array_as<arrow::BooleanArray>(a)) return p->value(i) ? "true" : "false";
  if (const auto* p = arrow::array_as<arrow::Utf8ViewArray>(a)) {
    const auto v = p->value(i);
    return "'" + std::string(reinterpret_cast<const char*>(v.data()), v.size()) + "'";
  }
  if (const auto* l = arrow::array_as<arrow::ListArray<int64_t>>(a)) return list_text(*l, i);
  if (const auto* l = arrow::array_as<arrow::ListArray<int32_t>>(a)) return list_text(*l, i);
  if (const auto* l = arrow::array_as<arrow::MapArray>(a)) {
    const auto [s, e] = l->offsets().start_end(i);
    std::string out = "[";  // the reader's schema gives a stored map as a list of its entries
    for (auto k = s; k < e; ++k) out += (k == s ? "" : ", ") + text_of(l->field(), size_t(k));
    return out + "]";
  }
  if (const auto* l = arrow::array_as<arrow::FixedSizeListArray>(a)) {
    const size_t w = l->dtype().strip_extension().fixed_size();
    std::string out = "fixed[";
    for (size_t k = 0; k < w; ++k) out += (k == 0 ? "" : ", ") + text_of(l->values(), i * w + k);
    return out + "]";
  }
  if (const auto* s = arrow::array_as<arrow::StructArray>(a)) {
    std::string out = "{";
    for (size_t k = 0; k < s->children().size(); ++k) {
      out += fmt::format("{}{}", k == 0 ? "" : ", ", text_of(*s->children()[k], i));
    }
    return out + "}";
  }
  return "?";
}

std::vector<std::string> texts_of(const arrow::Array& a) {
  std::vector<std::string> out;
  for (size_t i = 0; i < a.len(); ++i) out.push_back(text_of(a, i));
  return out;
}

std::optional<arrow::Bitmap> bits(const std::vector<bool>& v) {
  bool any_null = false;
  arrow::EditableBitmap b;
  for (bool x : v) {
    b.push(x);
    any_null |= !x;
  }
  if (!any_null) return std::nullopt;
  return std::move(b).freeze();
}

// A LargeList over `child` from per-row element counts (-1: a null list).
ArrayRef large_list(const std::vector<int>& counts, ArrayRef child, bool child_nullable = true) {
  arrow::Vec<int64_t> o;
  o.push_back(0);
  std::vector<bool> valid;
  for (int c : counts) {
    o.push_back(o.back() + std::max(c, 0));
    valid.push_back(c >= 0);
  }
  const ArrowDataType dtype = ArrowDataType::large_list(Field("item", child->dtype(), child_nullable));
  return arrow::ListArray<int64_t>::try_new(dtype, arrow::OffsetsBuffer<int64_t>::try_from_buffer(std::move(o)).value(),
                                            std::move(child), bits(valid))
      .value()
      .boxed_clone();
}

template <class T>
ArrayRef prim(const std::vector<Opt<T>>& v, ArrowDataType dtype) {
  return arrow::PrimitiveArray<T>::from_options(v).retype(std::move(dtype)).value().boxed_clone();
}
ArrayRef strs(const std::vector<Opt<std::string>>& v) {
  arrow::Utf8ViewBuilder b;
  for (const auto& s : v) s ? b.push_value(std::string_view(*s)) : b.push_null();
  return std::move(b).finish().boxed_clone();
}

// Row i: i % 5 elements (a null list when i % 9 == 4, an empty one when i % 5 == 0); element j
// null when (i + j) % 7 == 3.
struct Rows {
  std::vector<int> counts;
  std::vector<bool> element_valid;
  std::vector<uint64_t> element_key;  // i * 10 + j
};
Rows rows(size_t begin, size_t end) {
  Rows r;
  for (size_t i = begin; i < end; ++i) {
    const int n = i % 9 == 4 ? -1 : int(i % 5);
    r.counts.push_back(n);
    for (int j = 0; j < n; ++j) {
      r.element_valid.push_back((i + size_t(j)) % 7 != 3);
      r.element_key.push_back(i * 10 + size_t(j));
    }
  }
  return r;
}

// The list columns of rows [begin, end): Int64, Float64, Utf8View, Boolean, Date32 and
// List(List(Int64)).
std::vector<ArrayRef> list_columns(size_t begin, size_t end) {
  const Rows r = rows(begin, end);
  std::vector<Opt<int64_t>> i64;
  std::vector<Opt<double>> f64;
  std::vector<Opt<std::string>> s;
  std::vector<Opt<bool>> b;
  std::vector<Opt<int32_t>> d;
  for (size_t k = 0; k < r.element_key.size(); ++k) {
    const bool v = r.element_valid[k];
    const uint64_t key = r.element_key[k];
    i64.push_back(v ? Opt<int64_t>(int64_t(key) - 5000) : std::nullopt);
    f64.push_back(v ? Opt<double>(double(key) / 4) : std::nullopt);
    s.push_back(v ? Opt<std::string>(key % 3 ? "t" + std::to_string(key % 3) : "long text " + std::to_string(key))
                  : std::nullopt);
    b.push_back(v ? Opt<bool>(key % 3 == 0) : std::nullopt);
    d.push_back(v ? Opt<int32_t>(int32_t(key % 20000) - 3000) : std::nullopt);
  }
  std::vector<ArrayRef> out;
  out.push_back(large_list(r.counts, prim<int64_t>(i64, ArrowDataType::int64())));
  out.push_back(large_list(r.counts, prim<double>(f64, ArrowDataType::float64())));
  out.push_back(large_list(r.counts, strs(s)));
  out.push_back(large_list(r.counts, arrow::BooleanArray::from_options(b).boxed_clone()));
  out.push_back(large_list(r.counts, prim<int32_t>(d, ArrowDataType::date32())));
  // Each element of the outer list is itself a list of (key % 4) - 1 values (-1: null).
  std::vector<int> inner;
  std::vector<Opt<int64_t>> inner_values;
  for (size_t k = 0; k < r.element_key.size(); ++k) {
    const int n = int(r.element_key[k] % 4) - 1;
    inner.push_back(n);
    for (int j = 0; j < n; ++j) inner_values.push_back(j == 1 ? std::nullopt : Opt<int64_t>(int64_t(k) + j));
  }
  out.push_back(large_list(r.counts, large_list(inner, prim<int64_t>(inner_values, ArrowDataType::int64()))));
  return out;
}

std::vector<Field> fields_of(const std::vector<std::string>& names, const std::vector<ArrayRef>& arrays) {
  std::vector<Field> out;
  for (size_t i = 0; i < names.size(); ++i) out.emplace_back(NameStr(names[i]), arrays[i]->dtype(), true);
  return out;
}

// Reads every field of every row group back and checks it against `want` (per row group, per
// field), both as values and as arrays.
void expect_read_back(const std::vector<uint8_t>& file, const std::vector<Field>& fields,
                      const std::vector<std::vector<ArrayRef>>& want, bool same_arrays = true) {
  auto md = parquet::read_file_metadata(std::span<const uint8_t>(file));
  ASSERT_TRUE(md.has_value()) << md.error().display();
  ASSERT_EQ(md->row_groups.size(), want.size());
  auto schema = parquet::arrow_schema_of_file(*md).value();
  for (size_t rg = 0; rg < want.size(); ++rg) {
    const auto& group = md->row_groups[rg];
    for (size_t f = 0; f < fields.size(); ++f) {
      SCOPED_TRACE(fmt::format("row group {}, column {}", rg, fields[f].name.view()));
      const auto under = group.columns_under_root(fields[f].name.view());
      std::vector<parquet::ChunkBytes> chunks;
      for (const auto* c : *under) {
        const auto [s, e] = c->byte_range();
        chunks.emplace_back(c, SharedBytes::borrowed(std::span<const uint8_t>(file).subspan(s, e - s)));
      }
      auto got = parquet::decode_field_from_chunks(std::move(chunks), *schema.get(fields[f].name.view()), std::nullopt,
                                                   group.num_rows());
      ASSERT_TRUE(got.has_value()) << got.error().display();
      EXPECT_EQ(texts_of(**got), texts_of(*want[rg][f]));
      if (same_arrays) {
        EXPECT_TRUE(arrow::arrays_equal(**got, *want[rg][f]));
      }
    }
  }
}

TEST(ParquetNestedWriteTest, ListColumnsOverPagesAndRowGroups) {
  const std::vector<std::string> names = {"l_i64", "l_f64", "l_str", "l_bool", "l_date", "ll"};
  std::vector<std::vector<ArrayRef>> batches;
  batches.push_back(list_columns(0, 3000));
  batches.push_back(list_columns(3000, 4100));
  const auto fields = fields_of(names, batches[0]);
  for (auto version : {parquet::DataPageVersion::V1, parquet::DataPageVersion::V2}) {
    for (std::optional<uint64_t> page_size : {std::optional<uint64_t>(), std::optional<uint64_t>(512)}) {
      SCOPED_TRACE(fmt::format("version {}, page size {}", int(version), page_size.value_or(0)));
      parquet::PageWriteOptions options;
      options.version = version;
      options.data_page_size = page_size;
      options.compression = parquet::PageCompression(parquet::PageCodec::Zstd);
      auto file = testing::write_arrays(fields, batches, options);
      ASSERT_TRUE(file.has_value()) << file.error().display();
      expect_read_back(*file, fields, batches);
    }
  }
}

TEST(ParquetNestedWriteTest, StructsFixedSizeListsAndMaps) {
  // A struct {a: Int64, b: LargeList<Utf8View>} with a null row whose children hold values.
  std::vector<ArrayRef> kids;
  kids.push_back(prim<int64_t>({1, 2, std::nullopt, 4}, ArrowDataType::int64()));
  kids.push_back(large_list({2, 0, -1, 1}, strs({"x", "y", "z"})));
  const ArrowDataType st = ArrowDataType::struct_({Field("a", kids[0]->dtype(), true), Field("b", kids[1]->dtype(), true)});
  ArrayRef s = arrow::StructArray::try_new(st, 4, std::move(kids), bits({true, false, true, true})).value().boxed_clone();
  // A fixed-size list of width 3 with a null entry.
  const ArrowDataType fixed = ArrowDataType::fixed_size_list(Field("item", ArrowDataType::int32(), true), 3);
  ArrayRef fsl = arrow::FixedSizeListArray::try_new(
                     fixed, 4, prim<int32_t>({1, 2, 3, 4, 5, 6, 7, std::nullopt, 9, 10, 11, 12}, ArrowDataType::int32()),
                     bits({true, true, false, true}))
                     .value()
                     .boxed_clone();
  // A map of text keys to Int64 values, with a null and an empty map.
  std::vector<ArrayRef> kv;
  kv.push_back(strs({"k1", "k2", "k3"}));
  kv.push_back(prim<int64_t>({10, std::nullopt, 30}, ArrowDataType::int64()));
  const ArrowDataType entries =
      ArrowDataType::struct_({Field("key", ArrowDataType::utf8_view(), false), Field("value", ArrowDataType::int64(), true)});
  ArrayRef e = arrow::StructArray::try_new(entries, 3, std::move(kv), std::nullopt).value().boxed_clone();
  arrow::Vec<int32_t> o;
  for (int32_t x : {0, 2, 2, 2, 3}) o.push_back(x);
  ArrayRef m = arrow::MapArray::try_new(ArrowDataType::map(Field("entries", entries, false), false),
                                        arrow::OffsetsBuffer<int32_t>::try_from_buffer(std::move(o)).value(), std::move(e),
                                        bits({true, false, true, true}))
                   .value()
                   .boxed_clone();
  std::vector<std::vector<ArrayRef>> batches(1);
  batches[0].push_back(std::move(s));
  batches[0].push_back(std::move(fsl));
  batches[0].push_back(std::move(m));
  const auto fields = fields_of({"s", "fsl", "m"}, batches[0]);
  for (auto version : {parquet::DataPageVersion::V1, parquet::DataPageVersion::V2}) {
    parquet::PageWriteOptions options;
    options.version = version;
    auto file = testing::write_arrays(fields, batches, options);
    ASSERT_TRUE(file.has_value()) << file.error().display();
    // Values under a null struct row are not stored: compare the values only.
    expect_read_back(*file, fields, batches, false);
  }
}

TEST(ParquetNestedWriteTest, RequiredLeafUnderANullableStruct) {
  // The child is required; the struct's null row holds a value that no level pair stores.
  std::vector<ArrayRef> kids;
  kids.push_back(prim<int64_t>({1, 2, 3}, ArrowDataType::int64()));
  const ArrowDataType st = ArrowDataType::struct_({Field("a", ArrowDataType::int64(), false)});
  std::vector<std::vector<ArrayRef>> batches(1);
  batches[0].push_back(arrow::StructArray::try_new(st, 3, std::move(kids), bits({true, false, true})).value().boxed_clone());
  const auto fields = fields_of({"s"}, batches[0]);
  auto file = testing::write_arrays(fields, batches, parquet::PageWriteOptions{});
  ASSERT_TRUE(file.has_value()) << file.error().display();
  expect_read_back(*file, fields, batches, false);
}

}  // namespace
}  // namespace vexil::io
