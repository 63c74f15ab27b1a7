/// The flat leaf dispatch and the Null column reader.
#include "vexil-parquet/parquet/arrow/read/deserialize/leaf.h"

#include <limits>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "vexil-arrow/array/dictionary/dictionary.h"
#include "vexil-arrow/array/fixed_size_binary/fixed_size_binary.h"
#include "vexil-arrow/array/null/null.h"
#include "vexil-compute/cast/cast.h"
#include "vexil-parquet/parquet/arrow/read/deserialize/binview.h"
#include "vexil-parquet/parquet/arrow/read/deserialize/boolean.h"
#include "vexil-parquet/parquet/arrow/read/deserialize/categorical.h"
#include "vexil-parquet/parquet/arrow/read/deserialize/conversions.h"
#include "vexil-parquet/parquet/arrow/read/deserialize/fixed_size_binary.h"
#include "vexil-parquet/parquet/arrow/read/deserialize/flat_chunk_inl.h"
#include "vexil-parquet/parquet/arrow/read/deserialize/primitive.h"
#include "vexil-parquet/parquet/arrow/read/deserialize/leaf_dispatch_inl.h"
#include "vexil-parquet/parquet/arrow/schema.h"

namespace vexil::parquet {

namespace {

using arrow::ArrowDataType;
using arrow::ArrowTypeTag;

Result<arrow::ArrayRef> dispatch(ColumnPages& pages, const PrimitiveType& leaf, const arrow::Field& field,
                                 std::optional<RowFilter> filter) {
  return dispatch_leaf_decoder(leaf, field.dtype, [&](auto decoder) -> Result<arrow::ArrayRef> {
    return decode_flat_chunk(pages, decoder, field.dtype, std::move(filter));
  });
}

// The dictionary the cast of the chunk's texts to `dtype` builds (keys of type K in first-seen
// order over the distinct texts), made from the chunk's dictionary indices without a lookup per
// row: repeated dictionary entries are merged once, then every row takes its entry's key. Absent
// when the key type cannot index the distinct texts (the cast then reports it).
template <class K>
std::optional<arrow::ArrayRef> first_seen_dictionary(const arrow::DictionaryArray<uint32_t>& decoded,
                                                     const ArrowDataType& dtype) {
  const auto& values = static_cast<const arrow::Utf8ViewArray&>(decoded.values());
  const size_t m = values.len();
  std::vector<uint32_t> canonical(m);
  {
    std::unordered_map<std::string_view, uint32_t> first;
    first.reserve(m);
    for (size_t i = 0; i < m; ++i) canonical[i] = first.try_emplace(values.value_unchecked(i), uint32_t(i)).first->second;
  }
  constexpr uint32_t kUnseen = UINT32_MAX;
  constexpr uint64_t kMaxKeys = uint64_t(std::numeric_limits<K>::max()) + 1;
  std::vector<uint32_t> key_of(m, kUnseen);
  arrow::Utf8ViewBuilder distinct;
  const arrow::PrimitiveArray<uint32_t>& indices = decoded.keys();
  const std::span<const uint32_t> idx = indices.values_span();
  const arrow::Bitmap* validity = indices.null_count() == 0 ? nullptr : indices.validity();
  arrow::Vec<K> keys = arrow::Vec<K>::with_capacity(idx.size());
  for (size_t j = 0; j < idx.size(); ++j) {
    if (validity != nullptr && !validity->get_bit_unchecked(j)) {
      keys.push_back_unchecked(K(0));
      continue;
    }
    const uint32_t entry = canonical[idx[j]];
    uint32_t k = key_of[entry];
    if (k == kUnseen) {
      if (distinct.len() == kMaxKeys) return std::nullopt;
      k = uint32_t(distinct.len());
      key_of[entry] = k;
      distinct.push_value(values.value_unchecked(entry));
    }
    keys.push_back_unchecked(K(k));
  }
  std::optional<arrow::Bitmap> key_validity;
  if (validity != nullptr) key_validity = *validity;
  auto key_array = arrow::PrimitiveArray<K>::new_unchecked(arrow::default_arrow_dtype<K>(),
                                                           arrow::Buffer<K>(std::move(keys)), std::move(key_validity));
  auto out = arrow::DictionaryArray<K>::try_new_unchecked_keys(
      dtype, std::move(key_array), std::make_unique<arrow::Utf8ViewArray>(std::move(distinct).finish()));
  if (!out) return std::nullopt;
  return arrow::ArrayRef(std::make_unique<arrow::DictionaryArray<K>>(std::move(*out)));
}

// A text dictionary of another writer's field, from a chunk whose data pages are all
// dictionary-encoded: the indices are decoded and re-keyed; absent whenever that route does not
// apply (any page in another encoding, any damage, a key type without this route), so that the
// texts are decoded and cast instead, with the cast's own result and errors.
std::optional<arrow::ArrayRef> dictionary_from_indices(ColumnPages pages, const arrow::Field& field,
                                                       const std::optional<RowFilter>& filter) {
  const ArrowDataType& target = field.dtype.strip_extension();
  CategoricalDecoder decoder;
  Result<arrow::ArrayRef> decoded = decode_flat_chunk(
      pages, decoder, ArrowDataType::dictionary(arrow::IntegerType::UInt32, ArrowDataType::utf8_view(), false), filter);
  if (!decoded) return std::nullopt;
  const auto& d = static_cast<const arrow::DictionaryArray<uint32_t>&>(**decoded);
  switch (target.dictionary_key()) {
    case arrow::IntegerType::Int8: return first_seen_dictionary<int8_t>(d, field.dtype);
    case arrow::IntegerType::Int16: return first_seen_dictionary<int16_t>(d, field.dtype);
    case arrow::IntegerType::Int32: return first_seen_dictionary<int32_t>(d, field.dtype);
    case arrow::IntegerType::Int64: return first_seen_dictionary<int64_t>(d, field.dtype);
    case arrow::IntegerType::UInt8: return first_seen_dictionary<uint8_t>(d, field.dtype);
    case arrow::IntegerType::UInt16: return first_seen_dictionary<uint16_t>(d, field.dtype);
    case arrow::IntegerType::UInt32: return first_seen_dictionary<uint32_t>(d, field.dtype);
    default: return std::nullopt;
  }
}

// Dictionary targets over text: engine categories are read as keys over the chunk's dictionary;
// other dictionaries are the chunk's texts cast to the requested key type.
Result<arrow::ArrayRef> dictionary_column(ColumnPages& pages, const PrimitiveType& leaf, const arrow::Field& field,
                                          std::optional<RowFilter> filter) {
  const ArrowDataType& target = field.dtype.strip_extension();
  const ArrowDataType& values = target.dictionary_values();
  if (leaf.physical_type.kind != ParquetPhysicalType::Kind::ByteArray) return detail::leaf_not_implemented(leaf, target);
  if (!(values == ArrowDataType::utf8_view())) {
    return EngineError::compute("cannot read a Parquet column as a dictionary of {} values", values.debug());
  }
  if (lacks_category_keys(field.metadata)) {
    // The page source is copied first: the indices route reads the chunk from its start, and the
    // texts route after it does too.
    if (auto fast = dictionary_from_indices(ColumnPages(pages.reader), field, filter)) return std::move(*fast);
    ViewDecoder decoder(true);
    VEXIL_ASSIGN_OR_RETURN(arrow::ArrayRef text,
                           decode_flat_chunk(pages, decoder, ArrowDataType::utf8_view(), std::move(filter)));
    return compute::cast_array(*text, field.dtype, false, false);
  }
  if (target.dictionary_key() != arrow::IntegerType::UInt32) {
    return EngineError::compute("cannot read a categorical Parquet column with {} keys", target.debug());
  }
  CategoricalDecoder decoder;
  return decode_flat_chunk(pages, decoder, field.dtype, std::move(filter));
}

bool is_integer_tag(ArrowTypeTag t) {
  switch (t) {
    case ArrowTypeTag::Int8:
    case ArrowTypeTag::Int16:
    case ArrowTypeTag::Int32:
    case ArrowTypeTag::Int64:
    case ArrowTypeTag::UInt8:
    case ArrowTypeTag::UInt16:
    case ArrowTypeTag::UInt32:
    case ArrowTypeTag::UInt64: return true;
    default: return false;
  }
}

// The tag of the type the Parquet tree gives a leaf, found without building the type for a plain
// INT32 or INT64 leaf (those of most wide files).
ArrowTypeTag leaf_tree_tag(const PrimitiveType& leaf) {
  if (!leaf.logical_type && !leaf.converted_type) {
    if (leaf.physical_type.kind == ParquetPhysicalType::Kind::Int32) return ArrowTypeTag::Int32;
    if (leaf.physical_type.kind == ParquetPhysicalType::Kind::Int64) return ArrowTypeTag::Int64;
  }
  return primitive_node_base_type(leaf, SchemaConversionOptions{}).tag();
}

// The integer type of a leaf's values: the width and sign of its INTEGER logical or converted
// type, else its physical type's own (Int32 or Int64).
ArrowTypeTag leaf_integer_tag(const PrimitiveType& leaf) {
  const ArrowTypeTag own = leaf_tree_tag(leaf);
  if (is_integer_tag(own)) return own;
  return leaf.physical_type.kind == ParquetPhysicalType::Kind::Int64 ? ArrowTypeTag::Int64 : ArrowTypeTag::Int32;
}

}  // namespace

Result<arrow::ArrayRef> decode_null_column(ColumnPages pages, const ArrowDataType& dtype,
                                           std::optional<RowFilter> filter) {
  const auto count = [&]() -> ParquetResult<uint64_t> {
    VEXIL_PARQUET_TRY(next_dict_page_expanded(pages.reader));
    const int64_t total = pages.reader.total_num_values();
    if (total < 0) return parquet_error_from_int_conversion();
    const uint64_t budget = row_filter_count_capped(filter, uint64_t(total));
    uint64_t rows = 0;
    while (rows < budget) {
      VEXIL_PARQUET_ASSIGN_OR_RETURN(auto raw, page_reader_next(pages.reader));
      if (!raw) break;
      VEXIL_PARQUET_ASSIGN_OR_RETURN(const uint64_t n, page_num_values(raw->header));
      auto [head, rest] = detail::split_for_page(filter, n);
      filter = std::move(rest);
      rows += head ? row_filter_count(*head) : n;
    }
    return std::min(rows, budget);
  };
  VEXIL_ASSIGN_OR_RETURN(const uint64_t rows, to_engine_result(count()));
  VEXIL_ASSIGN_OR_RETURN(auto array, arrow::NullArray::try_new(dtype, rows));
  return arrow::ArrayRef(std::make_unique<arrow::NullArray>(std::move(array)));
}

bool leaf_decodes_as(const PrimitiveType& leaf, const ArrowDataType& dtype) {
  const ArrowDataType& target = dtype.strip_extension();
  if (target.is(ArrowTypeTag::Dictionary)) return leaf_decodes_as(leaf, target.dictionary_values());
  // A Null column reads no value: only over the leaf the writer makes for it (an INT32 of the
  // UNKNOWN logical type), so that no leaf's values read as nulls.
  if (target.is(ArrowTypeTag::Null)) {
    return leaf.physical_type.kind == ParquetPhysicalType::Kind::Int32 && leaf.logical_type &&
           leaf.logical_type->kind == LeafLogicalType::Kind::Unknown;
  }
  // The decoders narrow, widen or reinterpret a leaf's values into any integer type, so only the
  // one that reads them as the numbers they are is accepted here; a day count is a Date32 only
  // under a DATE annotation.
  if (is_integer_tag(target.tag()) && target.tag() != leaf_integer_tag(leaf)) return false;
  if (target.is(ArrowTypeTag::Date32) && leaf_tree_tag(leaf) != ArrowTypeTag::Date32) return false;
  // The dispatch itself answers, so that this never disagrees with what a read does.
  Result<arrow::ArrayRef> probe =
      dispatch_leaf_decoder(leaf, dtype, [](auto&&) -> Result<arrow::ArrayRef> { return arrow::ArrayRef(); });
  return probe.has_value() || probe.error().message() != detail::leaf_not_implemented(leaf, target).message();
}

Result<arrow::ArrayRef> decode_leaf_column(ColumnPages pages, const PrimitiveType& leaf,
                                           const arrow::Field& field,
                                           std::optional<RowFilter> filter) {
  const ArrowDataType& target = field.dtype.strip_extension();
  if (target.is(ArrowTypeTag::Null)) return decode_null_column(std::move(pages), field.dtype, std::move(filter));
  // A flat field is one top-level leaf: levels above 1 mean the file's tree does not match it.
  const Descriptor& descr = pages.reader.descriptor();
  if (descr.max_rep_level > 0 || descr.max_def_level > 1) {
    return EngineError::compute("cannot read the nested parquet column {} as {}",
                                leaf.field_info.name.view(), target.debug());
  }
  if (target.is(ArrowTypeTag::Dictionary)) return dictionary_column(pages, leaf, field, std::move(filter));
  return dispatch(pages, leaf, field, std::move(filter));
}

}  // namespace vexil::parquet
