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
#include "vexil-parquet/parquet/arrow/schema.h"

namespace vexil::parquet {

namespace {

using arrow::ArrowDataType;
using arrow::ArrowTypeTag;
using arrow::TimeUnit;
using Kind = ParquetPhysicalType::Kind;

template <class P, class T, class Conv = CastConversion<T>>
Result<arrow::ArrayRef> fixed(ColumnPages& pages, const ArrowDataType& dtype,
                              std::optional<RowFilter> filter, Conv conv = {}) {
  FixedValueDecoder<P, T, Conv> decoder(conv);
  return decode_flat_chunk(pages, decoder, dtype, std::move(filter));
}

EngineError not_implemented(const PrimitiveType& leaf, const ArrowDataType& target) {
  return EngineError::compute("not implemented: reading parquet type {} to {} still not implemented",
                              leaf.physical_type.debug(), target.debug());
}

EngineError not_built(std::string_view what) {
  return EngineError::invalid_operation("reading {} from Parquet is not built yet", what);
}

// Factor between a Parquet timestamp unit and an Arrow one: positive multiplies, negative
// divides, 1 keeps the value.
int64_t timestamp_factor(ParquetTimeUnit from, TimeUnit to) {
  static constexpr int64_t kPow[] = {1, 1000, 1'000'000, 1'000'000'000};
  const int f = from == ParquetTimeUnit::Milliseconds   ? 1
                : from == ParquetTimeUnit::Microseconds ? 2
                                                        : 3;
  const int t = int(to);
  return t >= f ? kPow[t - f] : -kPow[f - t];
}

Result<arrow::ArrayRef> timestamp_from_int64(ColumnPages& pages, const PrimitiveType& leaf,
                                             const ArrowDataType& dtype, TimeUnit unit,
                                             std::optional<RowFilter> filter) {
  if (!leaf.logical_type || leaf.logical_type->kind != LeafLogicalType::Kind::Timestamp) {
    return fixed<int64_t, int64_t>(pages, dtype, std::move(filter));
  }
  const int64_t factor = timestamp_factor(leaf.logical_type->unit, unit);
  if (factor == 1) return fixed<int64_t, int64_t>(pages, dtype, std::move(filter));
  if (factor > 0) {
    return fixed<int64_t, int64_t>(pages, dtype, std::move(filter), MultiplyByConversion{factor});
  }
  return fixed<int64_t, int64_t>(pages, dtype, std::move(filter), DivideByConversion{-factor});
}

Result<arrow::ArrayRef> timestamp_from_int96(ColumnPages& pages, const ArrowDataType& dtype,
                                             TimeUnit unit, std::optional<RowFilter> filter) {
  switch (unit) {
    case TimeUnit::Second:
      return fixed<Int96, int64_t>(pages, dtype, std::move(filter), Int96Conversion<0>{});
    case TimeUnit::Millisecond:
      return fixed<Int96, int64_t>(pages, dtype, std::move(filter), Int96Conversion<1>{});
    case TimeUnit::Microsecond:
      return fixed<Int96, int64_t>(pages, dtype, std::move(filter), Int96Conversion<2>{});
    case TimeUnit::Nanosecond:
      break;
  }
  return fixed<Int96, int64_t>(pages, dtype, std::move(filter), Int96Conversion<3>{});
}

// FLOAT16 values read as fixed 2-byte values, widened in one pass; the validity is moved over.
Result<arrow::ArrayRef> float16_column(ColumnPages& pages, const ArrowDataType& dtype,
                                       std::optional<RowFilter> filter) {
  FixedBytesDecoder decoder(2);
  VEXIL_ASSIGN_OR_RETURN(auto target,
                         to_engine_result(collect_flat_chunk(pages, decoder, std::move(filter))));
  const uint64_t n = target.len();
  arrow::Vec<float> values = arrow::Vec<float>::with_capacity(n);
  for (uint64_t i = 0; i < n; ++i) values.push_back_unchecked(float16_bytes_to_f32(&target.values[2 * i]));
  VEXIL_ASSIGN_OR_RETURN(auto array, arrow::PrimitiveArray<float>::try_new(
                                         dtype, std::move(values),
                                         freeze_validity(std::move(target.validity))));
  return arrow::ArrayRef(std::make_unique<arrow::PrimitiveArray<float>>(std::move(array)));
}

Result<arrow::ArrayRef> dispatch(ColumnPages& pages, const PrimitiveType& leaf,
                                 const arrow::Field& field, std::optional<RowFilter> filter) {
  const ArrowDataType& dtype = field.dtype;
  const ArrowDataType& target = dtype.strip_extension();
  const Kind phys = leaf.physical_type.kind;
  auto f = std::move(filter);
  switch (target.tag()) {
    case ArrowTypeTag::Boolean:
      if (phys == Kind::Boolean) {
        BooleanDecoder decoder;
        return decode_flat_chunk(pages, decoder, dtype, std::move(f));
      }
      break;
    case ArrowTypeTag::Int8:
      if (phys == Kind::Int32) return fixed<int32_t, int8_t>(pages, dtype, std::move(f));
      break;
    case ArrowTypeTag::Int16:
      if (phys == Kind::Int32) return fixed<int32_t, int16_t>(pages, dtype, std::move(f));
      break;
    case ArrowTypeTag::UInt8:
      if (phys == Kind::Int32) return fixed<int32_t, uint8_t>(pages, dtype, std::move(f));
      break;
    case ArrowTypeTag::UInt16:
      if (phys == Kind::Int32) return fixed<int32_t, uint16_t>(pages, dtype, std::move(f));
      break;
    case ArrowTypeTag::UInt32:
      if (phys == Kind::Int32) return fixed<int32_t, uint32_t>(pages, dtype, std::move(f));
      if (phys == Kind::Int64) return fixed<int64_t, uint32_t>(pages, dtype, std::move(f));
      break;
    case ArrowTypeTag::Int32:
    case ArrowTypeTag::Date32:
    case ArrowTypeTag::Time32:
      if (phys == Kind::Int32) return fixed<int32_t, int32_t>(pages, dtype, std::move(f));
      break;
    case ArrowTypeTag::Date64:
      if (phys == Kind::Int32) {
        return fixed<int32_t, int64_t>(pages, dtype, std::move(f), DaysToMsConversion{});
      }
      if (phys == Kind::Int64) return fixed<int64_t, int64_t>(pages, dtype, std::move(f));
      break;
    case ArrowTypeTag::Int64:
    case ArrowTypeTag::Time64:
    case ArrowTypeTag::Duration:
      if (phys == Kind::Int64) return fixed<int64_t, int64_t>(pages, dtype, std::move(f));
      break;
    case ArrowTypeTag::UInt64:
      if (phys == Kind::Int64) return fixed<int64_t, uint64_t>(pages, dtype, std::move(f));
      break;
    case ArrowTypeTag::Timestamp:
      if (phys == Kind::Int64) {
        return timestamp_from_int64(pages, leaf, dtype, target.time_unit(), std::move(f));
      }
      if (phys == Kind::Int96) return timestamp_from_int96(pages, dtype, target.time_unit(), std::move(f));
      break;
    case ArrowTypeTag::Float32:
      if (phys == Kind::Float) return fixed<float, float>(pages, dtype, std::move(f));
      if (phys == Kind::FixedLenByteArray && leaf.physical_type.length == 2) {
        return float16_column(pages, dtype, std::move(f));
      }
      break;
    case ArrowTypeTag::Float64:
      if (phys == Kind::Double) return fixed<double, double>(pages, dtype, std::move(f));
      break;
    case ArrowTypeTag::Interval:
      if (phys == Kind::FixedLenByteArray && leaf.physical_type.length == 12 &&
          target.interval_unit() != arrow::IntervalUnit::MonthDayNano) {
        return not_built("interval columns");
      }
      break;
    case ArrowTypeTag::Decimal:
    case ArrowTypeTag::Decimal256:
      if (phys == Kind::Int32 || phys == Kind::Int64 || phys == Kind::FixedLenByteArray) {
        return not_built("decimal columns");
      }
      break;
    case ArrowTypeTag::FixedSizeBinary:
      if (phys == Kind::FixedLenByteArray) {
        VEXIL_ASSIGN_OR_RETURN(const size_t size, arrow::fixed_size_binary_size(target));
        if (size == 0) {
          return EngineError::compute("cannot read a fixed-size binary column of width 0");
        }
        FixedBytesDecoder decoder(size);
        return decode_flat_chunk(pages, decoder, dtype, std::move(f));
      }
      break;
    case ArrowTypeTag::BinaryView:
    case ArrowTypeTag::Utf8View:
      if (phys == Kind::ByteArray) {
        // Text targets, and String columns whatever their target, check their values as UTF-8.
        const bool string_column =
            (leaf.logical_type && leaf.logical_type->kind == LeafLogicalType::Kind::String) ||
            (leaf.converted_type && leaf.converted_type->kind == LeafConvertedType::Kind::Utf8);
        ViewDecoder decoder(target.is(ArrowTypeTag::Utf8View) || string_column);
        return decode_flat_chunk(pages, decoder, dtype, std::move(f));
      }
      break;
    case ArrowTypeTag::LargeBinary:
    case ArrowTypeTag::LargeUtf8:
      if (phys == Kind::ByteArray) return not_built("large binary and large text columns");
      break;
    default:
      break;
  }
  return not_implemented(leaf, target);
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
  if (leaf.physical_type.kind != Kind::ByteArray) return not_implemented(leaf, target);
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
