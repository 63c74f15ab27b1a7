/// The choice of value decoder and per-value conversion of a leaf by its physical and logical type
/// and the target type, written once for the flat and the nested page loops: `run` receives the
/// chosen decoder and drives it over the chunk's pages.
#pragma once

#include "vexil-arrow/array/fixed_size_binary/fixed_size_binary.h"
#include "vexil-arrow/array/null/null.h"
#include "vexil-arrow/array/primitive/primitive.h"
#include "vexil-parquet/parquet/arrow/read/deserialize/binview.h"
#include "vexil-parquet/parquet/arrow/read/deserialize/boolean.h"
#include "vexil-parquet/parquet/arrow/read/deserialize/column_reader.h"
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

  // `width` is both the size `inner_` reads per value and the stride `finish_array` walks by, so
  // the two copies must stay equal. The dispatch turns a width of 0 away before it builds this
  // decoder.
  FixedBytesPassDecoder(size_t width, Conv conv, std::string_view column = {})
      : inner_(width, column), width_(width), conv_(std::move(conv)) {}

  // The target is the inner decoder's raw byte buffer. Pages and dictionaries are handled as
  // bytes, and T first appears in `finish_array`.
  Target make_target(uint64_t n) { return inner_.make_target(n); }
  ParquetResult<Dict> decode_dictionary_page(ExpandedDictPage&& page) {
    return inner_.decode_dictionary_page(std::move(page));
  }
  ParquetResult<void> decode_page(PageState&& st, const Dict* dict, Target& t) {
    return inner_.decode_page(std::move(st), dict, t);
  }
  // Runs once the pages are in: value i starts at byte i * width_, so with 12-byte values the
  // third one starts at byte 24. The check pass comes before the conversion pass, so a refused
  // value costs no allocation of T values.
  Result<arrow::ArrayRef> finish_array(const arrow::ArrowDataType& dtype, Target&& t) {
    const uint64_t n = t.len();
    const uint8_t* bytes = t.values.data();
    // Tested at compile time and not evaluated, so it reads no byte even when n is 0. A conversion
    // without `check` gets no loop here.
    if constexpr (requires { conv_.check(bytes); }) {
      // Null slots hold zero bytes, which every conversion accepts.
      for (uint64_t i = 0; i < n; ++i) VEXIL_TRY(conv_.check(bytes + i * width_));
    }
    // The capacity of n is what allows the unchecked pushes: the loop makes exactly n of them.
    arrow::Vec<T> values = arrow::Vec<T>::with_capacity(n);
    for (uint64_t i = 0; i < n; ++i) values.push_back_unchecked(conv_(bytes + i * width_));
    // Only the validity is moved out of `t`; the values were already converted through `bytes`,
    // which points into `t.values`.
    VEXIL_ASSIGN_OR_RETURN(auto array, arrow::PrimitiveArray<T>::try_new(
                                           dtype, std::move(values), freeze_validity(std::move(t.validity))));
    return arrow::ArrayRef(std::make_unique<arrow::PrimitiveArray<T>>(std::move(array)));
  }

 private:
  FixedBytesDecoder inner_;
  size_t width_;
  Conv conv_;
};

// Every half-precision value has an exact single-precision equal, so this conversion needs no
// `check`.
struct Float16BytesConversion {
  float operator()(const uint8_t* b) const { return float16_bytes_to_f32(b); }
};

// Parquet stores these decimals as big-endian two's complement, so the two bytes FF 85 are -123.
// `width` must be 1 to 16 for i128 and 1 to 32 for i256, which the dispatch ensures before
// building one.
template <class T>
struct DecimalBytesConversion {
  size_t width;
  T operator()(const uint8_t* b) const {
    // For a 256-bit target, values of up to 16 bytes are read as 128 bits and widened; only longer
    // ones take the 256-bit read.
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
  // A view, not a copy: the leaf's name must outlive the conversion.
  std::string_view column;
  int32_t operator()(const uint8_t* b) const { return interval_months_from_bytes(b); }
  // The call operator returns the months alone, so this has to pass first. A value of 1 month, 0
  // days and 0 milliseconds becomes 1, while 1 month and 5 days fails the column.
  Status check(const uint8_t* b) const {
    const arrow::days_ms rest = interval_days_ms_from_bytes(b);
    if (rest.days != 0 || rest.milliseconds != 0) {
      return EngineError::compute("cannot read INTERVAL column {} as Interval(YearMonth): a value has days or milliseconds",
                                  column);
    }
    return {};
  }
};

// The mirror of the months conversion. A month has no fixed number of days, so a nonzero month
// count cannot be folded into the days and is refused.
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
  // The count stands in for values and validity, so a chunk of nulls needs no buffer however long
  // it is.
  struct Target {
    uint64_t count = 0;
    uint64_t len() const { return count; }
  };
  struct Dict {};

  Target make_target(uint64_t) { return {}; }
  // A dictionary page is accepted and dropped, so a chunk that has one still decodes.
  ParquetResult<Dict> decode_dictionary_page(ExpandedDictPage&&) { return Dict{}; }
  // With a filter the page adds the rows the filter keeps, otherwise all its values: a page of 100
  // values whose filter keeps 30 adds 30.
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

// The dispatch passes the stripped target, so the message names the storage type and not the
// Extension around it.
inline EngineError leaf_not_implemented(const PrimitiveType& leaf, const arrow::ArrowDataType& target) {
  return EngineError::compute("not implemented: reading parquet type {} to {} still not implemented",
                              leaf.physical_type.debug(), target.debug());
}

inline EngineError zero_width() {
  return EngineError::compute("cannot read a fixed-size binary column of width 0");
}

// A time of day of `unit` as h:mm:ss with the unit's fraction; hours may exceed 23.
inline std::string time_of_day_text(int64_t v, arrow::TimeUnit unit) {
  // Both tables are indexed by the numeric value of TimeUnit, so their order must follow second,
  // millisecond, microsecond, nanosecond.
  static constexpr int64_t kPerSecond[] = {1, 1'000, 1'000'000, 1'000'000'000};
  static constexpr int kDigits[] = {0, 3, 6, 9};
  const int64_t per = kPerSecond[int(unit)];
  const bool negative = v < 0;
  // Negated in 128 bits because the smallest int64_t has no positive counterpart in 64 bits.
  const unsigned __int128 m = negative ? (unsigned __int128)(-(__int128)v) : (unsigned __int128)v;
  const uint64_t seconds = uint64_t(m / uint64_t(per));
  const uint64_t fraction = uint64_t(m % uint64_t(per));
  // Hours are not wrapped at 24, so that an error shows how far off the value is: 90,061,500
  // milliseconds gives 25:01:01.500.
  std::string out = fmt::format("{}{:02}:{:02}:{:02}", negative ? "-" : "", seconds / 3600, seconds / 60 % 60,
                                seconds % 60);
  // The fraction is padded to the unit's digits, so 5 milliseconds print as .005 and not as .5. A
  // zero fraction is left out.
  if (fraction != 0) out += fmt::format(".{:0{}}", fraction, kDigits[int(unit)]);
  return out;
}

/// Checks that every value of a Time32 or Time64 array lies in [00:00:00, 24:00:00): the engine's
/// Time holds no other value (24:00:00 included), and such a value would come back as a null.
/// Null slots hold 0 and pass.
template <class T>
Status check_times_within_day(const arrow::Array& array, std::string_view column) {
  // Ticks in one day, in TimeUnit order.
  static constexpr int64_t kPerDay[] = {86'400, 86'400'000, 86'400'000'000, 86'400'000'000'000};
  // The unit comes from the array's own type, so the values must already be in the target's unit.
  // T must match the array's native type, as the cast below is not checked.
  const arrow::TimeUnit unit = array.dtype().strip_extension().time_unit();
  const int64_t per_day = kPerDay[int(unit)];
  for (const T v : static_cast<const arrow::PrimitiveArray<T>&>(array).values_span()) {
    // The first value outside the day fails the whole column. In milliseconds 86,399,999 passes
    // and 86,400,000 is refused.
    if (v < 0 || int64_t(v) >= per_day) {
      return EngineError::compute("cannot read TIME column {}: its value {} ({}) is not a time of day from 00:00:00 "
                                  "to before 24:00:00",
                                  column, int64_t(v), time_of_day_text(int64_t(v), unit));
    }
  }
  return {};
}

// The names are singular; the INT96 error message adds the plural s itself.
inline std::string_view time_unit_name(arrow::TimeUnit unit) {
  static constexpr std::string_view kNames[] = {"second", "millisecond", "microsecond", "nanosecond"};
  return kNames[int(unit)];
}

// Factor between a Parquet timestamp unit and an Arrow one: positive multiplies, negative
// divides, 1 keeps the value.
inline int64_t timestamp_factor(ParquetTimeUnit from, arrow::TimeUnit to) {
  static constexpr int64_t kPow[] = {1, 1000, 1'000'000, 1'000'000'000};
  // Puts both units on one scale where each step is a factor of 1000. Parquet has no second unit,
  // so this side starts at 1 while the Arrow side starts at 0.
  const int f = from == ParquetTimeUnit::Milliseconds   ? 1
                : from == ParquetTimeUnit::Microseconds ? 2
                                                        : 3;
  const int t = int(to);
  // Milliseconds to nanoseconds is kPow[2], a factor of 1,000,000; milliseconds to seconds is
  // -1000. Equal units give 1, and 0 or -1 cannot come out, so callers may test just the sign and
  // the value 1.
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
  // Wrappers are removed for the choice alone. `run` gets no type from here, so the caller brings
  // the full type to `finish_array` itself.
  const arrow::ArrowDataType& target = dtype.strip_extension();
  const Kind phys = leaf.physical_type.kind;
  // P is the stored type and T the native type of the array. Neither can be deduced from an
  // argument, hence the explicit `template operator()` at each call.
  const auto fixed = [&]<class P, class T, class Conv = CastConversion<T>>(Conv conv = {}) {
    return run(FixedValueDecoder<P, T, Conv>(conv, leaf.field_info.name.view()));
  };
  // Times of day in the target's unit (a stored Time32(Second) over TIME(MILLIS) values, as Arrow
  // writers store it), checked once decoded.
  const auto times = [&]<class P, class T>() -> Result<arrow::ArrayRef> {
    const auto decode = [&]() -> Result<arrow::ArrayRef> {
      // Without a TIME annotation there is no source unit to convert from, so the stored counts
      // are taken as being in the target's unit.
      if (leaf.logical_type && leaf.logical_type->kind == LeafLogicalType::Kind::Time) {
        const int64_t factor = detail::timestamp_factor(leaf.logical_type->unit, target.time_unit());
        if (factor > 1) return fixed.template operator()<P, T>(MultiplyByConversion{factor});
        // The factor is negated to give a positive divisor: 3,600,500 from TIME(MILLIS) into
        // seconds has factor -1000 and is divided by 1000.
        if (factor < 0) return fixed.template operator()<P, T>(DivideByConversion{-factor});
      }
      return fixed.template operator()<P, T>();
    };
    VEXIL_ASSIGN_OR_RETURN(arrow::ArrayRef array, decode());
    // Comes after the unit conversion because the limit is in the target's unit. A null ArrayRef
    // from `run` is passed on without being dereferenced.
    if (array) VEXIL_TRY(detail::check_times_within_day<T>(*array, leaf.field_info.name.view()));
    return array;
  };
  // INT96 timestamps whose count of the target unit would wrap are refused, not read as other dates.
  const auto int96 = [&]<int kUnit>() -> Result<arrow::ArrayRef> {
    // A per-value conversion has no way to return an error, so it reports through this flag. It is
    // held by pointer so that copies of the conversion made on the way into the decoder still set
    // the same flag.
    bool out_of_range = false;
    VEXIL_ASSIGN_OR_RETURN(arrow::ArrayRef array,
                           (fixed.template operator()<Int96, int64_t>(Int96Conversion<kUnit>{&out_of_range})));
    // The flag has its final value only after `run` has returned. When it is set, the decoded
    // array is dropped and the column fails.
    if (out_of_range) {
      return EngineError::compute("{}an INT96 timestamp of column {} does not fit a 64-bit count of {}s since 1970 "
                                  "(nanoseconds reach from the year 1677 to 2262)",
                                  kValueOutOfRangePrefix, leaf.field_info.name.view(),
                                  detail::time_unit_name(target.time_unit()));
    }
    return array;
  };
  // Text targets, and String columns whatever their target, check their values as UTF-8.
  const auto string_column = [&] {
    // Either annotation is enough, since a file may carry only the older converted type.
    return (leaf.logical_type && leaf.logical_type->kind == LeafLogicalType::Kind::String) ||
           (leaf.converted_type && leaf.converted_type->kind == LeafConvertedType::Kind::Utf8);
  };
  // A case returns once it has a decoder or an error of its own. A pair it does not cover breaks
  // out to the not implemented error at the end.
  switch (target.tag()) {
    case ArrowTypeTag::Null:
      // The leaf's physical type is not consulted: no value is read.
      return run(NullDecoder());
    case ArrowTypeTag::Boolean:
      if (phys == Kind::Boolean) return run(BooleanDecoder());
      break;
    case ArrowTypeTag::Int8:
      // Parquet has no 8-bit or 16-bit physical type; such integers are stored as INT32 and
      // narrowed here.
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
      // An unsigned 32-bit value occupies the same bits of an INT32, so 4,294,967,295 is stored as
      // -1 and has to come back as unsigned.
      if (phys == Kind::Int32) return fixed.template operator()<int32_t, uint32_t>();
      if (phys == Kind::Int64) return fixed.template operator()<int64_t, uint32_t>();
      break;
    case ArrowTypeTag::Int32:
    case ArrowTypeTag::Date32:
      // Arrow's Date32 and Parquet's DATE both count days since 1970 in 32 bits, so dates need no
      // conversion of their own.
      if (phys == Kind::Int32) return fixed.template operator()<int32_t, int32_t>();
      break;
    case ArrowTypeTag::Time32:
      if (phys == Kind::Int32) return times.template operator()<int32_t, int32_t>();
      break;
    case ArrowTypeTag::Date64:
      // An INT32 date counts days while Date64 counts milliseconds, so day 1 becomes 86,400,000.
      // INT64 values are taken as milliseconds already.
      if (phys == Kind::Int32) return fixed.template operator()<int32_t, int64_t>(DaysToMsConversion{});
      if (phys == Kind::Int64) return fixed.template operator()<int64_t, int64_t>();
      break;
    case ArrowTypeTag::Int64:
    case ArrowTypeTag::Duration:
      if (phys == Kind::Int64) return fixed.template operator()<int64_t, int64_t>();
      break;
    case ArrowTypeTag::Time64:
      if (phys == Kind::Int64) return times.template operator()<int64_t, int64_t>();
      break;
    case ArrowTypeTag::UInt64:
      if (phys == Kind::Int64) return fixed.template operator()<int64_t, uint64_t>();
      break;
    case ArrowTypeTag::Timestamp:
      if (phys == Kind::Int64) {
        // With no TIMESTAMP annotation the stored unit is unknown, and the counts are kept as
        // counts of the target's unit.
        if (!leaf.logical_type || leaf.logical_type->kind != LeafLogicalType::Kind::Timestamp) {
          return fixed.template operator()<int64_t, int64_t>();
        }
        const int64_t factor = detail::timestamp_factor(leaf.logical_type->unit, target.time_unit());
        if (factor == 1) return fixed.template operator()<int64_t, int64_t>();
        if (factor > 0) return fixed.template operator()<int64_t, int64_t>(MultiplyByConversion{factor});
        // Only negative factors are left here. Nanoseconds to milliseconds gives -1,000,000, hence
        // a divisor of 1,000,000.
        return fixed.template operator()<int64_t, int64_t>(DivideByConversion{-factor});
      }
      if (phys == Kind::Int96) {
        // The unit is a template argument of the conversion, so the run-time unit has to be mapped
        // to a constant. Nanosecond breaks out to the shared return below, which also gives every
        // path a result.
        switch (target.time_unit()) {
          case arrow::TimeUnit::Second: return int96.template operator()<0>();
          case arrow::TimeUnit::Millisecond: return int96.template operator()<1>();
          case arrow::TimeUnit::Microsecond: return int96.template operator()<2>();
          case arrow::TimeUnit::Nanosecond: break;
        }
        return int96.template operator()<3>();
      }
      break;
    case ArrowTypeTag::Float32:
      if (phys == Kind::Float) return fixed.template operator()<float, float>();
      // Chosen by the length of 2 alone; the logical type is not looked at.
      if (phys == Kind::FixedLenByteArray && leaf.physical_type.length == 2) {
        return run(FixedBytesPassDecoder<float, Float16BytesConversion>(2, {}, leaf.field_info.name.view()));
      }
      break;
    case ArrowTypeTag::Float64:
      if (phys == Kind::Double) return fixed.template operator()<double, double>();
      break;
    case ArrowTypeTag::Interval:
      // A Parquet INTERVAL is 12 bytes: months, days and milliseconds, 4 bytes each. Any other
      // interval unit of the target leaves the switch as not implemented.
      if (phys == Kind::FixedLenByteArray && leaf.physical_type.length == 12) {
        const std::string_view column = leaf.field_info.name.view();
        if (target.interval_unit() == arrow::IntervalUnit::YearMonth) {
          return run(FixedBytesPassDecoder<int32_t, IntervalMonthsConversion>(12, {column}, column));
        }
        if (target.interval_unit() == arrow::IntervalUnit::DayTime) {
          return run(FixedBytesPassDecoder<arrow::days_ms, IntervalDaysMsConversion>(12, {column}, column));
        }
      }
      break;
    case ArrowTypeTag::Decimal:
      // Short decimals are stored as plain unscaled integers: 1.23 at scale 2 is 123. The sign is
      // extended and the scale stays with the array's type.
      if (phys == Kind::Int32) return fixed.template operator()<int32_t, arrow::i128>(SignExtendConversion<arrow::i128>{});
      if (phys == Kind::Int64) return fixed.template operator()<int64_t, arrow::i128>(SignExtendConversion<arrow::i128>{});
      if (phys == Kind::FixedLenByteArray) {
        const size_t n = size_t(leaf.physical_type.length);
        // 16 bytes are all an i128 can hold. This limit and the zero test below keep the width
        // within what the byte conversion accepts.
        if (n > 16) {
          return EngineError::compute("not implemented: can't decode Decimal128 type from Fixed Size Byte Array of len {}",
                                      n);
        }
        if (n == 0) return detail::zero_width();
        // The same n goes to the byte reader and to the conversion, which needs it to find the
        // sign byte and the length.
        return run(FixedBytesPassDecoder<arrow::i128, DecimalBytesConversion<arrow::i128>>(n, {n}, leaf.field_info.name.view()));
      }
      break;
    case ArrowTypeTag::Decimal256:
      if (phys == Kind::Int32) return fixed.template operator()<int32_t, arrow::i256>(SignExtendConversion<arrow::i256>{});
      if (phys == Kind::Int64) return fixed.template operator()<int64_t, arrow::i256>(SignExtendConversion<arrow::i256>{});
      if (phys == Kind::FixedLenByteArray) {
        const size_t n = size_t(leaf.physical_type.length);
        // The 256-bit counterpart of the limit above: 32 bytes fill an i256.
        if (n > 32) return EngineError::compute("Can't decode Decimal256 type from Fixed Size Byte Array of len {}", n);
        if (n == 0) return detail::zero_width();
        return run(FixedBytesPassDecoder<arrow::i256, DecimalBytesConversion<arrow::i256>>(n, {n}, leaf.field_info.name.view()));
      }
      break;
    case ArrowTypeTag::FixedSizeBinary:
      if (phys == Kind::FixedLenByteArray) {
        // The width comes from the target type, and a failure to get it is returned before a
        // decoder is built.
        VEXIL_ASSIGN_OR_RETURN(const size_t size, arrow::fixed_size_binary_size(target));
        if (size == 0) return detail::zero_width();
        return run(FixedBytesDecoder(size, leaf.field_info.name.view()));
      }
      break;
    case ArrowTypeTag::BinaryView:
    case ArrowTypeTag::Utf8View:
      if (phys == Kind::ByteArray) {
        // The flag turns on the UTF-8 check. A BinaryView target over a String column therefore
        // still has its bytes checked.
        return run(ViewDecoder(target.is(ArrowTypeTag::Utf8View) || string_column()));
      }
      break;
    case ArrowTypeTag::LargeBinary:
    case ArrowTypeTag::LargeUtf8:
      if (phys == Kind::ByteArray) return run(ViewDecoder(target.is(ArrowTypeTag::LargeUtf8) || string_column()));
      break;
    // Struct, list and dictionary targets have no case here; the nested walk takes them apart
    // before it reaches a leaf.
    default:
      break;
  }
  return detail::leaf_not_implemented(leaf, target);
}

}  // namespace vexil::parquet
