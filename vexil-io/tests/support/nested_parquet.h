/// Test support: Arrow arrays (nested ones included) written as one Parquet file in memory, one
/// row group per batch, and the nested arrays the writer tests use.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "vexil-arrow/array/array.h"
#include "vexil-arrow/array/binview/binview.h"
#include "vexil-arrow/array/binview/mutable.h"
#include "vexil-arrow/array/boolean/boolean.h"
#include "vexil-arrow/array/dictionary/dictionary.h"
#include "vexil-arrow/array/fixed_size_list/fixed_size_list.h"
#include "vexil-arrow/array/list/list.h"
#include "vexil-arrow/array/map/map.h"
#include "vexil-arrow/array/primitive/primitive.h"
#include "vexil-arrow/array/struct_/struct_.h"
#include "vexil-arrow/bitmap/mutable.h"
#include "vexil-error/macros.h"
#include "vexil-io/parquet/write/batched_writer.h"
#include "vexil-io/parquet/write/encodings.h"
#include "vexil-parquet-format/thrift/protocol/byte_sink.h"
#include "vexil-parquet/parquet/arrow/write/schema.h"

namespace vexil::io::testing {

/// Writes `batches` (each one array per field) under `fields` into file bytes, with the leaf
/// encodings given (one list per field) or else those the writer chooses.
inline Result<std::vector<uint8_t>> write_arrays(
    const std::vector<arrow::Field>& fields, const std::vector<std::vector<arrow::ArrayRef>>& batches,
    parquet::PageWriteOptions options,
    const std::optional<std::vector<std::vector<parquet::Encoding>>>& leaf_encodings = std::nullopt) {
  IndexedSchema<arrow::Field> schema;
  for (const arrow::Field& f : fields) schema.insert(f.name, f);
  VEXIL_ASSIGN_OR_RETURN(parquet::SchemaDescriptor descr, parquet::schema_descriptor_from_arrow(schema));
  VEXIL_ASSIGN_OR_RETURN(auto encodings, parquet_schema_encodings(schema));
  if (leaf_encodings) encodings = *leaf_encodings;
  auto out = std::make_shared<std::vector<uint8_t>>();
  struct Sink final : parquet::format::ByteSink {
    std::shared_ptr<std::vector<uint8_t>> out;
    std::expected<void, IoError> write_all(std::span<const uint8_t> bytes) override {
      out->insert(out->end(), bytes.begin(), bytes.end());
      return {};
    }
  };
  auto sink = std::make_unique<Sink>();
  sink->out = out;
  parquet::ParquetFileWriter writer(std::move(sink), descr, schema, options, std::string("Vexil"));
  for (const auto& arrays : batches) {
    VEXIL_ASSIGN_OR_RETURN(auto group, serialize_row_group(arrays, descr.fields(), encodings, options));
    VEXIL_TRY(writer.write(std::move(group)));
  }
  VEXIL_TRY(writer.end(std::nullopt));
  return std::move(*out);
}

using arrow::ArrayRef;
using arrow::ArrowDataType;
using arrow::Field;
template <class T>
using Opt = std::optional<T>;

inline std::optional<arrow::Bitmap> bits(const std::vector<bool>& v) {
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
inline ArrayRef large_list(const std::vector<int>& counts, ArrayRef child, bool child_nullable = true) {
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
inline ArrayRef strs(const std::vector<Opt<std::string>>& v) {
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
inline Rows rows(size_t begin, size_t end) {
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
inline std::vector<ArrayRef> list_columns(size_t begin, size_t end) {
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


// A dictionary array of key type K over `values`.
template <class K>
ArrayRef dictionary_of(arrow::IntegerType key_type, const std::vector<Opt<K>>& keys, ArrayRef values) {
  const ArrowDataType dtype = ArrowDataType::dictionary(key_type, values->dtype(), false);
  return arrow::DictionaryArray<K>::try_new(dtype, arrow::PrimitiveArray<K>::from_options(keys), std::move(values))
      .value()
      .boxed_clone();
}

// Lists of dictionary leaves over the rows of `rows(0, n)`, and the same values as plain lists:
// LargeList(Dictionary(UInt32, Utf8View)) whose dictionary holds a null entry that some keys
// name, LargeList(Dictionary(Int8, Int64)) and LargeList(LargeList(Dictionary(UInt16, Utf8View))).
struct DictionaryListColumns {
  std::vector<ArrayRef> dictionary, plain;
};
inline DictionaryListColumns dictionary_list_columns(size_t n) {
  const Rows r = rows(0, n);
  const std::vector<Opt<std::string>> words = {"red", "green", std::nullopt, "blue", "a longer text value"};
  const std::vector<Opt<int64_t>> numbers = {-7, 0, 42, int64_t(1) << 40};
  std::vector<Opt<uint32_t>> word_keys;
  std::vector<Opt<int8_t>> number_keys;
  std::vector<Opt<std::string>> plain_words;
  std::vector<Opt<int64_t>> plain_numbers;
  for (size_t k = 0; k < r.element_key.size(); ++k) {
    const bool v = r.element_valid[k];
    const uint64_t key = r.element_key[k];
    word_keys.push_back(v ? Opt<uint32_t>(uint32_t(key % 5)) : std::nullopt);
    plain_words.push_back(v ? words[key % 5] : std::nullopt);
    number_keys.push_back(v ? Opt<int8_t>(int8_t(key % 4)) : std::nullopt);
    plain_numbers.push_back(v ? numbers[key % 4] : std::nullopt);
  }
  DictionaryListColumns out;
  out.dictionary.push_back(large_list(r.counts, dictionary_of<uint32_t>(arrow::IntegerType::UInt32, word_keys, strs(words))));
  out.plain.push_back(large_list(r.counts, strs(plain_words)));
  out.dictionary.push_back(large_list(
      r.counts, dictionary_of<int8_t>(arrow::IntegerType::Int8, number_keys, prim<int64_t>(numbers, ArrowDataType::int64()))));
  out.plain.push_back(large_list(r.counts, prim<int64_t>(plain_numbers, ArrowDataType::int64())));
  // Each element of the outer list is a list of (key % 4) - 1 words (-1: null), the second null.
  std::vector<int> inner;
  std::vector<Opt<uint16_t>> inner_keys;
  std::vector<Opt<std::string>> inner_words;
  for (size_t k = 0; k < r.element_key.size(); ++k) {
    const int m = int(r.element_key[k] % 4) - 1;
    inner.push_back(m);
    for (int j = 0; j < m; ++j) {
      const size_t w = (k + size_t(j)) % 5;
      inner_keys.push_back(j == 1 ? std::nullopt : Opt<uint16_t>(uint16_t(w)));
      inner_words.push_back(j == 1 ? std::nullopt : words[w]);
    }
  }
  out.dictionary.push_back(
      large_list(r.counts, large_list(inner, dictionary_of<uint16_t>(arrow::IntegerType::UInt16, inner_keys, strs(words)))));
  out.plain.push_back(large_list(r.counts, large_list(inner, strs(inner_words))));
  return out;
}

// Rows [offset, offset + length) of every array, sharing their buffers (a list keeps its whole child).
inline std::vector<ArrayRef> sliced(const std::vector<ArrayRef>& arrays, size_t offset, size_t length) {
  std::vector<ArrayRef> out;
  for (const ArrayRef& a : arrays) {
    out.push_back(a->boxed_clone());
    out.back()->slice_no_check(offset, length);
  }
  return out;
}

// A struct {a: Int64, b: LargeList<Utf8View>}, a fixed-size list of width 3, a map of text keys
// to Int64 values and a list of structs, each with a null row.
inline std::vector<ArrayRef> struct_columns() {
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
  // A list of structs {x: Int32, y: Float64}: a null struct, a null list and an empty one.
  std::vector<ArrayRef> xy;
  xy.push_back(prim<int32_t>({1, std::nullopt, 3, 4}, ArrowDataType::int32()));
  xy.push_back(prim<double>({0.5, 1.5, std::nullopt, 4.5}, ArrowDataType::float64()));
  const ArrowDataType xy_t =
      ArrowDataType::struct_({Field("x", ArrowDataType::int32(), true), Field("y", ArrowDataType::float64(), true)});
  ArrayRef structs =
      arrow::StructArray::try_new(xy_t, 4, std::move(xy), bits({true, false, true, true})).value().boxed_clone();
  ArrayRef ls = large_list({3, -1, 0, 1}, std::move(structs));
  std::vector<ArrayRef> out;
  out.push_back(std::move(s));
  out.push_back(std::move(fsl));
  out.push_back(std::move(m));
  out.push_back(std::move(ls));
  return out;
}

}  // namespace vexil::io::testing
