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

/// Values read as fixed `width`-byte values (FLOAT16, INTERVAL and FIXED_LEN_BYTE_ARRAY decimals),
/// then converted piece by piece into native T in one pass. A conversion with a `check` member
/// refuses pieces it cannot convert without loss.
template <class T, class Conv>
class FixedBytesPassDecoder {
 public:
  using Target = FixedBytesTarget;
  using Dict = FixedBytesDecoder::Dict;

  FixedBytesPassDecoder(size_t width, Conv conv) : inner_(width), width_(width), conv_(std::move(conv)) {}

  Target make_target(uint64_t n) { return inner_.make_target(n); }
  ParquetResult<Dict> decode_dictionary_page(ExpandedDictPage&& page) {
    return inner_.decode_dictionary_page(std::move(page));
  }
  ParquetResult<void> decode_page(PageState&& st, const Dict* dict, Target& t) {
    return inner_.decode_page(std::move(st), dict, t);
  }
  Result<arrow::ArrayRef> finish_array(const arrow::ArrowDataType& dtype, Target&& t) {
    const uint64_t n = t.len();
    const uint8_t* bytes = t.values.data();
    if constexpr (requires { conv_.check(bytes); }) {
      // Null slots hold zero bytes, which every conversion accepts.
      for (uint64_t i = 0; i < n; ++i) VEXIL_TRY(conv_.check(bytes + i * width_));
    }
    arrow::Vec<T> values = arrow::Vec<T>::with_capacity(n);
    for (uint64_t i = 0; i < n; ++i) values.push_back_unchecked(conv_(bytes + i * width_));
    VEXIL_ASSIGN_OR_RETURN(auto array, arrow::PrimitiveArray<T>::try_new(
                                           dtype, std::move(values), freeze_validity(std::move(t.validity))));
    return arrow::ArrayRef(std::make_unique<arrow::PrimitiveArray<T>>(std::move(array)));
  }

 private:
  FixedBytesDecoder inner_;
  size_t width_;
  Conv conv_;
};

struct Float16BytesConversion {
  float operator()(const uint8_t* b) const { return float16_bytes_to_f32(b); }
};

template <class T>
struct DecimalBytesConversion {
  size_t width;
  T operator()(const uint8_t* b) const {
    if constexpr (std::is_same_v<T, arrow::i256>) {
      return width <= 16 ? arrow::i256_from_i128(decimal_from_be_bytes_128(b, width))
                         : decimal_from_be_bytes_256(b, width);
    } else {
      return decimal_from_be_bytes_128(b, width);
    }
  }
};

/// INTERVAL records into Interval(YearMonth) or Interval(DayTime): the fields the unit has no room
/// for must be zero, else the column fails instead of losing them.
struct IntervalMonthsConversion {
  std::string_view column;
  int32_t operator()(const uint8_t* b) const { return interval_months_from_bytes(b); }
  Status check(const uint8_t* b) const {
    const arrow::days_ms rest = interval_days_ms_from_bytes(b);
    if (rest.days != 0 || rest.milliseconds != 0) {
      return EngineError::compute("cannot read INTERVAL column {} as Interval(YearMonth): a value has days or milliseconds",
                                  column);
    }
    return {};
  }
};

struct IntervalDaysMsConversion {
  std::string_view column;
  arrow::days_ms operator()(const uint8_t* b) const { return interval_days_ms_from_bytes(b); }
  Status check(const uint8_t* b) const {
    if (interval_months_from_bytes(b) != 0) {
      return EngineError::compute("cannot read INTERVAL column {} as Interval(DayTime): a value has months", column);
    }
    return {};
  }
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

inline EngineError zero_width() {
  return EngineError::compute("cannot read a fixed-size binary column of width 0");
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
  // Text targets, and String columns whatever their target, check their values as UTF-8.
  const auto string_column = [&] {
    return (leaf.logical_type && leaf.logical_type->kind == LeafLogicalType::Kind::String) ||
           (leaf.converted_type && leaf.converted_type->kind == LeafConvertedType::Kind::Utf8);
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
      if (phys == Kind::FixedLenByteArray && leaf.physical_type.length == 2) {
        return run(FixedBytesPassDecoder<float, Float16BytesConversion>(2, {}));
      }
      break;
    case ArrowTypeTag::Float64:
      if (phys == Kind::Double) return fixed.template operator()<double, double>();
      break;
    case ArrowTypeTag::Interval:
      if (phys == Kind::FixedLenByteArray && leaf.physical_type.length == 12) {
        const std::string_view column = leaf.field_info.name.view();
        if (target.interval_unit() == arrow::IntervalUnit::YearMonth) {
          return run(FixedBytesPassDecoder<int32_t, IntervalMonthsConversion>(12, {column}));
        }
        if (target.interval_unit() == arrow::IntervalUnit::DayTime) {
          return run(FixedBytesPassDecoder<arrow::days_ms, IntervalDaysMsConversion>(12, {column}));
        }
      }
      break;
    case ArrowTypeTag::Decimal:
      if (phys == Kind::Int32) return fixed.template operator()<int32_t, arrow::i128>(SignExtendConversion<arrow::i128>{});
      if (phys == Kind::Int64) return fixed.template operator()<int64_t, arrow::i128>(SignExtendConversion<arrow::i128>{});
      if (phys == Kind::FixedLenByteArray) {
        const size_t n = size_t(leaf.physical_type.length);
        if (n > 16) {
          return EngineError::compute("not implemented: can't decode Decimal128 type from Fixed Size Byte Array of len {}",
                                      n);
        }
        if (n == 0) return detail::zero_width();
        return run(FixedBytesPassDecoder<arrow::i128, DecimalBytesConversion<arrow::i128>>(n, {n}));
      }
      break;
    case ArrowTypeTag::Decimal256:
      if (phys == Kind::Int32) return fixed.template operator()<int32_t, arrow::i256>(SignExtendConversion<arrow::i256>{});
      if (phys == Kind::Int64) return fixed.template operator()<int64_t, arrow::i256>(SignExtendConversion<arrow::i256>{});
      if (phys == Kind::FixedLenByteArray) {
        const size_t n = size_t(leaf.physical_type.length);
        if (n > 32) return EngineError::compute("Can't decode Decimal256 type from Fixed Size Byte Array of len {}", n);
        if (n == 0) return detail::zero_width();
        return run(FixedBytesPassDecoder<arrow::i256, DecimalBytesConversion<arrow::i256>>(n, {n}));
      }
      break;
    case ArrowTypeTag::FixedSizeBinary:
      if (phys == Kind::FixedLenByteArray) {
        VEXIL_ASSIGN_OR_RETURN(const size_t size, arrow::fixed_size_binary_size(target));
        if (size == 0) return detail::zero_width();
        return run(FixedBytesDecoder(size));
      }
      break;
    case ArrowTypeTag::BinaryView:
    case ArrowTypeTag::Utf8View:
      if (phys == Kind::ByteArray) {
        return run(ViewDecoder(target.is(ArrowTypeTag::Utf8View) || string_column()));
      }
      break;
    case ArrowTypeTag::LargeBinary:
    case ArrowTypeTag::LargeUtf8:
      if (phys == Kind::ByteArray) return run(ViewDecoder(target.is(ArrowTypeTag::LargeUtf8) || string_column()));
      break;
    default:
      break;
  }
  return detail::leaf_not_implemented(leaf, target);
}

}  // namespace vexil::parquet
