/// The choice of value decoder and per-value conversion of a leaf by its physical and logical type
/// and the target type, written once for the flat and the nested page loops: `run` receives the
/// chosen decoder and drives it over the chunk's pages.
#pragma once

#include "vexil-arrow/array/fixed_size_binary/fixed_size_binary.h"
#include "vexil-arrow/array/null/null.h"
#include "vexil-arrow/array/primitive/primitive.h"
#include "vexil-parquet/parquet/arrow/read/deserialize/binview.h"
#include "vexil-parquet/parquet/arrow/read/deserialize/boolean.h"
#include "vexil-parquet/parquet/arrow/read/deserialize/conversions.h"
#include "vexil-parquet/parquet/arrow/read/deserialize/fixed_size_binary.h"
#include "vexil-parquet/parquet/arrow/read/deserialize/primitive.h"
#include "vexil-parquet/parquet/schema/types.h"

namespace vexil::parquet {

/// FLOAT16 values read as fixed 2-byte values and widened to 32-bit floats in one pass.
class Float16Decoder {
 public:
  using Target = FixedBytesTarget;
  using Dict = FixedBytesDecoder::Dict;

  Target make_target(uint64_t n) { return inner_.make_target(n); }
  ParquetResult<Dict> decode_dictionary_page(ExpandedDictPage&& page) {
    return inner_.decode_dictionary_page(std::move(page));
  }
  ParquetResult<void> decode_page(PageState&& st, const Dict* dict, Target& t) {
    return inner_.decode_page(std::move(st), dict, t);
  }
  Result<arrow::ArrayRef> finish_array(const arrow::ArrowDataType& dtype, Target&& t) {
    const uint64_t n = t.len();
    arrow::Vec<float> values = arrow::Vec<float>::with_capacity(n);
    for (uint64_t i = 0; i < n; ++i) values.push_back_unchecked(float16_bytes_to_f32(&t.values[2 * i]));
    VEXIL_ASSIGN_OR_RETURN(auto array, arrow::PrimitiveArray<float>::try_new(
                                           dtype, std::move(values), freeze_validity(std::move(t.validity))));
    return arrow::ArrayRef(std::make_unique<arrow::PrimitiveArray<float>>(std::move(array)));
  }

 private:
  FixedBytesDecoder inner_{2};
};

/// The decoder of Null leaves under a nesting: it only counts the kept slots.
class NullDecoder {
 public:
  struct Target {
    uint64_t count = 0;
    uint64_t len() const { return count; }
  };
  struct Dict {};

  Target make_target(uint64_t) { return {}; }
  ParquetResult<Dict> decode_dictionary_page(ExpandedDictPage&&) { return Dict{}; }
  ParquetResult<void> decode_page(PageState&& st, const Dict*, Target& t) {
    t.count += st.filter ? row_filter_count(*st.filter) : st.num_values;
    return {};
  }
  Result<arrow::ArrayRef> finish_array(const arrow::ArrowDataType& dtype, Target&& t) {
    VEXIL_ASSIGN_OR_RETURN(auto array, arrow::NullArray::try_new(dtype, t.count));
    return arrow::ArrayRef(std::make_unique<arrow::NullArray>(std::move(array)));
  }
};

namespace detail {

inline EngineError leaf_not_implemented(const PrimitiveType& leaf, const arrow::ArrowDataType& target) {
  return EngineError::compute("not implemented: reading parquet type {} to {} still not implemented",
                              leaf.physical_type.debug(), target.debug());
}

inline EngineError leaf_not_built(std::string_view what) {
  return EngineError::invalid_operation("reading {} from Parquet is not built yet", what);
}

// Factor between a Parquet timestamp unit and an Arrow one: positive multiplies, negative
// divides, 1 keeps the value.
inline int64_t timestamp_factor(ParquetTimeUnit from, arrow::TimeUnit to) {
  static constexpr int64_t kPow[] = {1, 1000, 1'000'000, 1'000'000'000};
  const int f = from == ParquetTimeUnit::Milliseconds   ? 1
                : from == ParquetTimeUnit::Microseconds ? 2
                                                        : 3;
  const int t = int(to);
  return t >= f ? kPow[t - f] : -kPow[f - t];
}

}  // namespace detail

/// Chooses the decoder of `leaf` for a target of `dtype` (Extension wrappers looked through) and
/// returns `run(decoder)`. Unsupported pairs are ComputeError "not implemented: reading parquet
/// type {} to {} still not implemented".
template <class Run>
Result<arrow::ArrayRef> dispatch_leaf_decoder(const PrimitiveType& leaf, const arrow::ArrowDataType& dtype,
                                              Run&& run) {
  using arrow::ArrowTypeTag;
  using Kind = ParquetPhysicalType::Kind;
  const arrow::ArrowDataType& target = dtype.strip_extension();
  const Kind phys = leaf.physical_type.kind;
  const auto fixed = [&]<class P, class T, class Conv = CastConversion<T>>(Conv conv = {}) {
    return run(FixedValueDecoder<P, T, Conv>(conv));
  };
  switch (target.tag()) {
    case ArrowTypeTag::Null:
      return run(NullDecoder());
    case ArrowTypeTag::Boolean:
      if (phys == Kind::Boolean) return run(BooleanDecoder());
      break;
    case ArrowTypeTag::Int8:
      if (phys == Kind::Int32) return fixed.template operator()<int32_t, int8_t>();
      break;
    case ArrowTypeTag::Int16:
      if (phys == Kind::Int32) return fixed.template operator()<int32_t, int16_t>();
      break;
    case ArrowTypeTag::UInt8:
      if (phys == Kind::Int32) return fixed.template operator()<int32_t, uint8_t>();
      break;
    case ArrowTypeTag::UInt16:
      if (phys == Kind::Int32) return fixed.template operator()<int32_t, uint16_t>();
      break;
    case ArrowTypeTag::UInt32:
      if (phys == Kind::Int32) return fixed.template operator()<int32_t, uint32_t>();
      if (phys == Kind::Int64) return fixed.template operator()<int64_t, uint32_t>();
      break;
    case ArrowTypeTag::Int32:
    case ArrowTypeTag::Date32:
    case ArrowTypeTag::Time32:
      if (phys == Kind::Int32) return fixed.template operator()<int32_t, int32_t>();
      break;
    case ArrowTypeTag::Date64:
      if (phys == Kind::Int32) return fixed.template operator()<int32_t, int64_t>(DaysToMsConversion{});
      if (phys == Kind::Int64) return fixed.template operator()<int64_t, int64_t>();
      break;
    case ArrowTypeTag::Int64:
    case ArrowTypeTag::Time64:
    case ArrowTypeTag::Duration:
      if (phys == Kind::Int64) return fixed.template operator()<int64_t, int64_t>();
      break;
    case ArrowTypeTag::UInt64:
      if (phys == Kind::Int64) return fixed.template operator()<int64_t, uint64_t>();
      break;
    case ArrowTypeTag::Timestamp:
      if (phys == Kind::Int64) {
        if (!leaf.logical_type || leaf.logical_type->kind != LeafLogicalType::Kind::Timestamp) {
          return fixed.template operator()<int64_t, int64_t>();
        }
        const int64_t factor = detail::timestamp_factor(leaf.logical_type->unit, target.time_unit());
        if (factor == 1) return fixed.template operator()<int64_t, int64_t>();
        if (factor > 0) return fixed.template operator()<int64_t, int64_t>(MultiplyByConversion{factor});
        return fixed.template operator()<int64_t, int64_t>(DivideByConversion{-factor});
      }
      if (phys == Kind::Int96) {
        switch (target.time_unit()) {
          case arrow::TimeUnit::Second: return fixed.template operator()<Int96, int64_t>(Int96Conversion<0>{});
          case arrow::TimeUnit::Millisecond: return fixed.template operator()<Int96, int64_t>(Int96Conversion<1>{});
          case arrow::TimeUnit::Microsecond: return fixed.template operator()<Int96, int64_t>(Int96Conversion<2>{});
          case arrow::TimeUnit::Nanosecond: break;
        }
        return fixed.template operator()<Int96, int64_t>(Int96Conversion<3>{});
      }
      break;
    case ArrowTypeTag::Float32:
      if (phys == Kind::Float) return fixed.template operator()<float, float>();
      if (phys == Kind::FixedLenByteArray && leaf.physical_type.length == 2) return run(Float16Decoder());
      break;
    case ArrowTypeTag::Float64:
      if (phys == Kind::Double) return fixed.template operator()<double, double>();
      break;
    case ArrowTypeTag::Interval:
      if (phys == Kind::FixedLenByteArray && leaf.physical_type.length == 12 &&
          target.interval_unit() != arrow::IntervalUnit::MonthDayNano) {
        return detail::leaf_not_built("interval columns");
      }
      break;
    case ArrowTypeTag::Decimal:
    case ArrowTypeTag::Decimal256:
      if (phys == Kind::Int32 || phys == Kind::Int64 || phys == Kind::FixedLenByteArray) {
        return detail::leaf_not_built("decimal columns");
      }
      break;
    case ArrowTypeTag::FixedSizeBinary:
      if (phys == Kind::FixedLenByteArray) {
        VEXIL_ASSIGN_OR_RETURN(const size_t size, arrow::fixed_size_binary_size(target));
        if (size == 0) return EngineError::compute("cannot read a fixed-size binary column of width 0");
        return run(FixedBytesDecoder(size));
      }
      break;
    case ArrowTypeTag::BinaryView:
    case ArrowTypeTag::Utf8View:
      if (phys == Kind::ByteArray) {
        // Text targets, and String columns whatever their target, check their values as UTF-8.
        const bool string_column =
            (leaf.logical_type && leaf.logical_type->kind == LeafLogicalType::Kind::String) ||
            (leaf.converted_type && leaf.converted_type->kind == LeafConvertedType::Kind::Utf8);
        return run(ViewDecoder(target.is(ArrowTypeTag::Utf8View) || string_column));
      }
      break;
    case ArrowTypeTag::LargeBinary:
    case ArrowTypeTag::LargeUtf8:
      if (phys == Kind::ByteArray) return detail::leaf_not_built("large binary and large text columns");
      break;
    default:
      break;
  }
  return detail::leaf_not_implemented(leaf, target);
}

}  // namespace vexil::parquet
