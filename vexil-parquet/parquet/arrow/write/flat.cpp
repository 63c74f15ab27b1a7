/// Pages of flat leaves by data type.
#include "vexil-parquet/parquet/arrow/write/flat.h"

#include <cstring>

#include "vexil-arrow/array/binary/binary.h"
#include "vexil-arrow/array/binview/binview.h"
#include "vexil-arrow/array/boolean/boolean.h"
#include "vexil-parquet/parquet/arrow/write/binary/basic.h"
#include "vexil-parquet/parquet/arrow/write/boolean/basic.h"
#include "vexil-parquet/parquet/arrow/write/fixed_size_binary/basic.h"
#include "vexil-parquet/parquet/arrow/write/primitive/basic.h"
#include "vexil-parquet/parquet/arrow/write/schema.h"
#include "vexil-parquet/parquet/arrow/write/utils.h"

namespace vexil::parquet {

namespace {

using arrow::ArrowDataType;
using arrow::ArrowTypeTag;

template <class T, class P>
Result<ExpandedPage> primitive_page(const arrow::Array& leaf, const PageWriteOptions& options, PrimitiveType type,
                                    Encoding encoding) {
  VEXIL_ASSIGN_OR_RETURN(ExpandedDataPage page, (primitive_data_page<T, P>(arrow::array_cast<arrow::PrimitiveArray<T>>(leaf),
                                                                           options, std::move(type), encoding)));
  return ExpandedPage(std::move(page));
}

Result<ExpandedPage> wrap(Result<ExpandedDataPage> r) {
  if (!r) return std::move(r).error();
  return ExpandedPage(std::move(*r));
}

// The 16-byte big-endian two's-complement form of a decimal.
std::array<uint8_t, 16> big_endian(arrow::i128 v) {
  std::array<uint8_t, 16> out;
  auto u = (unsigned __int128)v;
  for (int i = 15; i >= 0; --i) {
    out[size_t(i)] = uint8_t(u);
    u >>= 8;
  }
  return out;
}

template <class P>
arrow::PrimitiveArray<P> truncated(const arrow::PrimitiveArray<arrow::i128>& values) {
  // Decimal values fit their precision, so the low bits are the value; nothing is range-checked.
  arrow::Vec<P> out = arrow::Vec<P>::with_capacity(values.len());
  for (arrow::i128 v : values.values_span()) out.push_back(physical_value<P>(v));
  return arrow::PrimitiveArray<P>::new_unchecked(arrow::default_arrow_dtype<P>(), arrow::Buffer<P>(std::move(out)),
                                                 values.optional_validity());
}

Result<ExpandedPage> decimal_page(const arrow::PrimitiveArray<arrow::i128>& values, size_t precision,
                                  const PageWriteOptions& options, PrimitiveType type, Encoding encoding) {
  if (precision <= 9) {
    const auto narrow = truncated<int32_t>(values);
    return wrap(primitive_data_page<int32_t, int32_t>(narrow, options, std::move(type), encoding));
  }
  if (precision <= 18) {
    const auto narrow = truncated<int64_t>(values);
    return wrap(primitive_data_page<int64_t, int64_t>(narrow, options, std::move(type), encoding));
  }
  const size_t width = decimal_byte_width(precision);
  std::optional<FixedLenStatistics> stats;
  if (options.statistics.any()) stats = decimal128_statistics(values, type, width, options.statistics);
  return wrap(fixed_size_data_page(decimal_to_fixed_bytes(values, width), options, std::move(type), std::move(stats)));
}

EngineError no_route(const ArrowDataType& t) {
  return EngineError::compute("not yet implemented: Writing parquet pages for data type {}", t.debug());
}

}  // namespace

arrow::FixedSizeBinaryArray decimal_to_fixed_bytes(const arrow::PrimitiveArray<arrow::i128>& values, size_t width) {
  VEXIL_ASSERT(width >= 1 && width <= 16, "assertion failed: width <= 16");
  arrow::Vec<uint8_t> bytes = arrow::Vec<uint8_t>::with_capacity(values.len() * width);
  for (arrow::i128 v : values.values_span()) {
    const auto be = big_endian(v);
    for (size_t i = 16 - width; i < 16; ++i) bytes.push_back(be[i]);
  }
  return arrow::FixedSizeBinaryArray::try_new(ArrowDataType::fixed_size_binary(width),
                                              arrow::Buffer<uint8_t>(std::move(bytes)), values.optional_validity())
      .value();
}

arrow::FixedSizeBinaryArray interval_year_month_to_fixed_bytes(const arrow::PrimitiveArray<int32_t>& values) {
  arrow::Vec<uint8_t> bytes = arrow::Vec<uint8_t>::with_capacity(values.len() * 12);
  for (int32_t months : values.values_span()) {
    uint8_t rec[12] = {};
    std::memcpy(rec, &months, 4);
    for (uint8_t b : rec) bytes.push_back(b);
  }
  return arrow::FixedSizeBinaryArray::try_new(ArrowDataType::fixed_size_binary(12),
                                              arrow::Buffer<uint8_t>(std::move(bytes)), values.optional_validity())
      .value();
}

FixedLenStatistics decimal128_statistics(const arrow::PrimitiveArray<arrow::i128>& values, PrimitiveType primitive_type,
                                         size_t width, const StatisticsOptions& options) {
  FixedLenStatistics s{std::move(primitive_type), std::nullopt, std::nullopt, std::nullopt, std::nullopt};
  if (options.null_count) s.null_count = int64_t(values.null_count());
  const auto bounds = integer_min_max(values);
  auto fixed = [&](arrow::i128 v) {
    const auto be = big_endian(v);
    return ByteString(be.begin() + (16 - width), be.end());
  };
  if (bounds && options.max_value) s.max_value = fixed(bounds->second);
  if (bounds && options.min_value) s.min_value = fixed(bounds->first);
  return s;
}

Result<ExpandedPage> encode_flat_page(const arrow::Array& leaf, PrimitiveType type, const PageWriteOptions& options,
                                      Encoding encoding) {
  const ArrowDataType& t = leaf.dtype().strip_extension();
  switch (t.tag()) {
    case ArrowTypeTag::Null: {
      const auto nulls = arrow::PrimitiveArray<int32_t>::new_null(ArrowDataType::int32(), leaf.len());
      return wrap(primitive_data_page<int32_t, int32_t>(nulls, options, std::move(type), Encoding::Plain));
    }
    case ArrowTypeTag::Boolean:
      return wrap(boolean_data_page(arrow::array_cast<arrow::BooleanArray>(leaf), options, std::move(type), encoding));
    case ArrowTypeTag::Int8: return primitive_page<int8_t, int32_t>(leaf, options, std::move(type), encoding);
    case ArrowTypeTag::Int16: return primitive_page<int16_t, int32_t>(leaf, options, std::move(type), encoding);
    case ArrowTypeTag::UInt8: return primitive_page<uint8_t, int32_t>(leaf, options, std::move(type), encoding);
    case ArrowTypeTag::UInt16: return primitive_page<uint16_t, int32_t>(leaf, options, std::move(type), encoding);
    case ArrowTypeTag::UInt32: return primitive_page<uint32_t, int32_t>(leaf, options, std::move(type), encoding);
    case ArrowTypeTag::UInt64: return primitive_page<uint64_t, int64_t>(leaf, options, std::move(type), encoding);
    case ArrowTypeTag::Int32: case ArrowTypeTag::Date32: case ArrowTypeTag::Time32:
      return primitive_page<int32_t, int32_t>(leaf, options, std::move(type), encoding);
    case ArrowTypeTag::Int64: case ArrowTypeTag::Date64: case ArrowTypeTag::Time64: case ArrowTypeTag::Timestamp:
    case ArrowTypeTag::Duration:
      return primitive_page<int64_t, int64_t>(leaf, options, std::move(type), encoding);
    case ArrowTypeTag::Float32: return primitive_page<float, float>(leaf, options, std::move(type), encoding);
    case ArrowTypeTag::Float64: return primitive_page<double, double>(leaf, options, std::move(type), encoding);
    case ArrowTypeTag::Interval: {
      // Only year-month intervals have arrays (32-bit month counts).
      if (t.interval_unit() != arrow::IntervalUnit::YearMonth) return no_route(t);
      const auto& months = arrow::array_cast<arrow::PrimitiveArray<int32_t>>(leaf);
      const auto fixed = interval_year_month_to_fixed_bytes(months);
      std::optional<FixedLenStatistics> stats;
      if (options.statistics.any()) stats = fixed_size_statistics(fixed, type, options.statistics);
      return wrap(fixed_size_data_page(fixed, options, std::move(type), std::move(stats)));
    }
    case ArrowTypeTag::FixedSizeBinary: {
      const auto& fixed = arrow::array_cast<arrow::FixedSizeBinaryArray>(leaf);
      std::optional<FixedLenStatistics> stats;
      if (options.statistics.any()) stats = fixed_size_statistics(fixed, type, options.statistics);
      return wrap(fixed_size_data_page(fixed, options, std::move(type), std::move(stats)));
    }
    case ArrowTypeTag::LargeBinary:
      return wrap(binary_data_page(arrow::array_cast<arrow::BinaryArray<int64_t>>(leaf), options, std::move(type),
                                   encoding));
    case ArrowTypeTag::LargeUtf8: {
      // The text's bytes under the binary type: offsets, values and validity shared.
      const auto& text = arrow::array_cast<arrow::Utf8Array<int64_t>>(leaf);
      const auto bytes = arrow::BinaryArray<int64_t>::new_unchecked(ArrowDataType::large_binary(), text.offsets(),
                                                                    text.values(), text.optional_validity());
      return wrap(binary_data_page(bytes, options, std::move(type), encoding));
    }
    case ArrowTypeTag::BinaryView:
      return wrap(binview_data_page(arrow::array_cast<arrow::BinaryViewArray>(leaf), options, std::move(type), encoding));
    case ArrowTypeTag::Utf8View: {
      const auto bytes = arrow::utf8_view_to_binary_view(arrow::array_cast<arrow::Utf8ViewArray>(leaf));
      return wrap(binview_data_page(bytes, options, std::move(type), encoding));
    }
    case ArrowTypeTag::Decimal:
      return decimal_page(arrow::array_cast<arrow::PrimitiveArray<arrow::i128>>(leaf), t.precision(), options,
                          std::move(type), encoding);
    default:
      return no_route(t);
  }
}

}  // namespace vexil::parquet
