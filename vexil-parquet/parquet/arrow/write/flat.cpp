/// Pages of flat leaves by data type.
#include "vexil-parquet/parquet/arrow/write/flat.h"

#include <cstring>
#include <variant>

#include "vexil-arrow/array/binary/binary.h"
#include "vexil-arrow/array/binview/binview.h"
#include "vexil-arrow/array/boolean/boolean.h"
#include "vexil-arrow/bitmap/iterator.h"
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

// Turns one slice of a flat leaf into one data page by switching on its Arrow type once any
// extension wrapper is removed. Plain numbers go directly to the primitive writer as a pair of
// Arrow type T and physical type P, while text is handed over as binary. Decimals and intervals
// first pass through wide_leaf_values, which yields 32-bit integers, 64-bit integers or
// fixed-length bytes, the last with statistics already computed. The byte conversions and the
// statistics helpers beside them must cut a value to the same width, so that a bound has the same
// form as the stored values. No state is kept between calls.
template <class T, class P>
Result<ExpandedPage> primitive_page(const arrow::Array& leaf, const PageWriteOptions& options, PrimitiveType type,
                                    Encoding encoding) {
  // The extra parentheses keep the preprocessor from splitting the macro's argument at the comma
  // in `<T, P>`.
  VEXIL_ASSIGN_OR_RETURN(ExpandedDataPage page, (primitive_data_page<T, P>(arrow::array_cast<arrow::PrimitiveArray<T>>(leaf),
                                                                           options, std::move(type), encoding)));
  return ExpandedPage(std::move(page));
}

// Lifts a writer's result into the wider page type: an error is passed on unchanged and a page is
// moved, not copied.
Result<ExpandedPage> wrap(Result<ExpandedDataPage> r) {
  if (!r) return std::move(r).error();
  return ExpandedPage(std::move(*r));
}

// The 16-byte big-endian two's-complement form of a decimal.
std::array<uint8_t, 16> big_endian(arrow::i128 v) {
  std::array<uint8_t, 16> out;
  // The unsigned copy has the same bits as the signed value and makes the shift below fill with
  // zeros. For -2 the result is fifteen FF bytes and then FE.
  auto u = (unsigned __int128)v;
  for (int i = 15; i >= 0; --i) {
    out[size_t(i)] = uint8_t(u);
    u >>= 8;
  }
  return out;
}

// The low 32 or 64 bits of each decimal: values fit their precision, so nothing is range-checked.
template <class P, class T>
arrow::PrimitiveArray<P> truncated(const arrow::PrimitiveArray<T>& values) {
  // The capacity equals the number of slots, which is what allows the unchecked pushes below:
  // there is exactly one push per slot.
  arrow::Vec<P> out = arrow::Vec<P>::with_capacity(values.len());
  // Null slots are converted too, whatever they hold, so that positions still line up with the
  // validity passed on at the end.
  for (const T& v : values.values_span()) {
    if constexpr (std::is_same_v<T, arrow::i256>) {
      // Word 0 is the least significant one. In two's complement the low bits alone carry a small
      // negative number: -5 has FFFFFFFFFFFFFFFB there, which becomes -5 again as a 32- or 64-bit
      // integer.
      out.push_back_unchecked(P(v.words[0]));
    } else {
      out.push_back_unchecked(physical_value<P>(v));
    }
  }
  return arrow::PrimitiveArray<P>::new_unchecked(arrow::default_arrow_dtype<P>(), arrow::Buffer<P>(std::move(out)),
                                                 values.optional_validity());
}

arrow::i128 low_128(const arrow::i256& v) {
  // The cast must come before the shift, because shifting a 64-bit word by 64 is undefined. A
  // value that fits 128 signed bits keeps its sign, as bit 127 then equals the sign bit.
  return arrow::i128(((unsigned __int128)v.words[1] << 64) | v.words[0]);
}

// Signed order of 256-bit values: the top word signed, the others unsigned.
bool i256_less(const arrow::i256& a, const arrow::i256& b) {
  if (a.words[3] != b.words[3]) return int64_t(a.words[3]) < int64_t(b.words[3]);
  // Below equal top words, unsigned order is also right for negatives: -2 and -1 differ only in
  // word 0, FF..FE against FF..FF, so -2 is less.
  for (int w = 2; w >= 0; --w) {
    if (a.words[w] != b.words[w]) return a.words[w] < b.words[w];
  }
  return false;
}

std::array<uint8_t, 32> big_endian_256(const arrow::i256& v) {
  std::array<uint8_t, 32> out;
  for (size_t w = 0; w < 4; ++w) {
    // Words and bytes are both taken from the least significant end and placed from the back: word
    // 0 byte 0 lands at index 31, and word 3 byte 7 at 31 - 24 - 7 = 0.
    for (size_t b = 0; b < 8; ++b) out[31 - 8 * w - b] = uint8_t(v.words[w] >> (8 * b));
  }
  return out;
}

// Callers push exactly `width` bytes for each slot, nulls included, so that the number of values
// in `bytes` agrees with the validity.
arrow::FixedSizeBinaryArray fixed_array(arrow::Vec<uint8_t>&& bytes, size_t width,
                                        const std::optional<arrow::Bitmap>& validity) {
  return arrow::FixedSizeBinaryArray::try_new(ArrowDataType::fixed_size_binary(width),
                                              arrow::Buffer<uint8_t>(std::move(bytes)), validity)
      .value();
}

// Leaves both bounds absent and fills in the null count only if it was asked for; the caller adds
// bounds once it has found some.
FixedLenStatistics empty_statistics(PrimitiveType type, size_t null_count, const StatisticsOptions& options) {
  FixedLenStatistics s{std::move(type), std::nullopt, std::nullopt, std::nullopt, std::nullopt};
  if (options.null_count) s.null_count = int64_t(null_count);
  return s;
}

// Bounds of 256-bit decimals in their signed order, each stored by `store`.
template <class Store>
FixedLenStatistics decimal256_bounds(const arrow::PrimitiveArray<arrow::i256>& values, PrimitiveType type,
                                     const StatisticsOptions& options, Store&& store) {
  FixedLenStatistics s = empty_statistics(std::move(type), values.null_count(), options);
  std::optional<arrow::i256> lo, hi;
  // Only valid slots are visited, so the bytes left under a null cannot widen the bounds.
  arrow::for_each_set_index(values.len(), values.optional_validity(), [&](size_t i) {
    const arrow::i256& v = values.values_span()[i];
    // The two tests are independent rather than if/else, because the first valid value has to set
    // both bounds.
    if (!lo || i256_less(v, *lo)) lo = v;
    if (!hi || i256_less(*hi, v)) hi = v;
  });
  // With no valid slot both optionals are still empty, so the bounds stay absent even when
  // requested. Only the two winners are converted by `store`, not each candidate.
  if (hi && options.max_value) s.max_value = store(*hi);
  if (lo && options.min_value) s.min_value = store(*lo);
  return s;
}

EngineError no_route(const ArrowDataType& t) {
  return EngineError::compute("not yet implemented: Writing parquet pages for data type {}", t.debug());
}

}  // namespace

// The two layers of the result differ in meaning: an empty optional says the type does not belong
// here, while an error inside it says the type does but this precision or unit has no route.
std::optional<Result<WideLeaf>> wide_leaf_values(const arrow::Array& leaf, const PrimitiveType& type,
                                                 const PageWriteOptions& options) {
  const ArrowDataType& t = leaf.dtype().strip_extension();
  const bool stats = options.statistics.any();
  switch (t.tag()) {
    case ArrowTypeTag::Decimal: {
      const auto& values = arrow::array_cast<arrow::PrimitiveArray<arrow::i128>>(leaf);
      // Nine digits reach at most 999,999,999, below the 32-bit limit of 2,147,483,647. The
      // statistics stay empty for the integer forms, since they are not fixed-length values.
      if (t.precision() <= 9) return Result<WideLeaf>(WideLeaf{truncated<int32_t>(values), std::nullopt});
      // Eighteen digits reach at most 10^18 - 1, below the 64-bit limit of about 9.22 * 10^18.
      if (t.precision() <= 18) return Result<WideLeaf>(WideLeaf{truncated<int64_t>(values), std::nullopt});
      const size_t width = decimal_byte_width(t.precision());
      // This has to precede the conversion, which works from a 16-byte form and asserts that the
      // width does not exceed it.
      if (width > 16) return Result<WideLeaf>(no_route(t));
      std::optional<FixedLenStatistics> s;
      // The bounds are taken from the integers, not from the converted bytes: compared as unsigned
      // bytes, a negative value starting with FF would sort above every positive one.
      if (stats) s = decimal128_statistics(values, type, width, options.statistics);
      return Result<WideLeaf>(WideLeaf{decimal_to_fixed_bytes(values, width), std::move(s)});
    }
    case ArrowTypeTag::Decimal256: {
      const auto& values = arrow::array_cast<arrow::PrimitiveArray<arrow::i256>>(leaf);
      if (t.precision() <= 9) return Result<WideLeaf>(WideLeaf{truncated<int32_t>(values), std::nullopt});
      if (t.precision() <= 18) return Result<WideLeaf>(WideLeaf{truncated<int64_t>(values), std::nullopt});
      std::optional<FixedLenStatistics> s;
      // A 38-digit value is below 10^38, and 2^127 is about 1.7 * 10^38, so the low 128 bits hold
      // it with its sign and the upper two words can be dropped.
      if (t.precision() <= 38) {
        const size_t width = decimal_byte_width(t.precision());
        if (stats) s = decimal256_statistics_narrow(values, type, width, options.statistics);
        return Result<WideLeaf>(WideLeaf{decimal256_low_to_fixed_bytes(values, width), std::move(s)});
      }
      // From 39 digits on, the full 32 bytes are written, without a computed width.
      if (stats) s = decimal256_statistics(values, type, options.statistics);
      return Result<WideLeaf>(WideLeaf{decimal256_to_fixed_bytes(values), std::move(s)});
    }
    case ArrowTypeTag::Interval: {
      std::optional<arrow::FixedSizeBinaryArray> fixed;
      if (t.interval_unit() == arrow::IntervalUnit::YearMonth) {
        fixed = interval_year_month_to_fixed_bytes(arrow::array_cast<arrow::PrimitiveArray<int32_t>>(leaf));
      } else if (t.interval_unit() == arrow::IntervalUnit::DayTime) {
        fixed = interval_day_time_to_fixed_bytes(arrow::array_cast<arrow::PrimitiveArray<arrow::days_ms>>(leaf));
      } else {
        return Result<WideLeaf>(no_route(t));
      }
      std::optional<FixedLenStatistics> s;
      // Interval statistics are computed from the finished 12-byte records, and must be taken
      // before the array is moved into the result.
      if (stats) s = fixed_size_statistics(*fixed, type, options.statistics);
      return Result<WideLeaf>(WideLeaf{std::move(*fixed), std::move(s)});
    }
    default:
      return std::nullopt;
  }
}


arrow::FixedSizeBinaryArray decimal_to_fixed_bytes(const arrow::PrimitiveArray<arrow::i128>& values, size_t width) {
  // Without this check a width above 16 would make `16 - width` wrap around, since both are
  // unsigned.
  VEXIL_ASSERT(width >= 1 && width <= 16, "assertion failed: width <= 16");
  arrow::Vec<uint8_t> bytes = arrow::Vec<uint8_t>::with_capacity(values.len() * width);
  for (arrow::i128 v : values.values_span()) {
    const auto be = big_endian(v);
    // Drops the leading bytes, which are only copies of the sign as long as the value fits
    // `width`. With width 2, -2 keeps FF FE and 300 keeps 01 2C.
    for (size_t i = 16 - width; i < 16; ++i) bytes.push_back(be[i]);
  }
  return arrow::FixedSizeBinaryArray::try_new(ArrowDataType::fixed_size_binary(width),
                                              arrow::Buffer<uint8_t>(std::move(bytes)), values.optional_validity())
      .value();
}

arrow::FixedSizeBinaryArray interval_year_month_to_fixed_bytes(const arrow::PrimitiveArray<int32_t>& values) {
  arrow::Vec<uint8_t> bytes = arrow::Vec<uint8_t>::with_capacity(values.len() * 12);
  for (int32_t months : values.values_span()) {
    // Zeroing the record first supplies the day and millisecond fields. For 14 months the bytes
    // are 0E 00 00 00 followed by eight zeros.
    uint8_t rec[12] = {};
    std::memcpy(rec, &months, 4);
    for (uint8_t b : rec) bytes.push_back(b);
  }
  return fixed_array(std::move(bytes), 12, values.optional_validity());
}

arrow::FixedSizeBinaryArray interval_day_time_to_fixed_bytes(const arrow::PrimitiveArray<arrow::days_ms>& values) {
  arrow::Vec<uint8_t> bytes = arrow::Vec<uint8_t>::with_capacity(values.len() * 12);
  for (const arrow::days_ms& v : values.values_span()) {
    uint8_t rec[12] = {};
    // The first four bytes, the months, stay zero. Two days and 500 ms give 02 00 00 00 at offset
    // 4 and F4 01 00 00 at offset 8.
    std::memcpy(rec + 4, &v.days, 4);
    std::memcpy(rec + 8, &v.milliseconds, 4);
    for (uint8_t b : rec) bytes.push_back(b);
  }
  return fixed_array(std::move(bytes), 12, values.optional_validity());
}

arrow::FixedSizeBinaryArray decimal256_low_to_fixed_bytes(const arrow::PrimitiveArray<arrow::i256>& values,
                                                          size_t width) {
  VEXIL_ASSERT(width >= 1 && width <= 16, "assertion failed: width <= 16");
  arrow::Vec<uint8_t> bytes = arrow::Vec<uint8_t>::with_capacity(values.len() * width);
  for (const arrow::i256& v : values.values_span()) {
    // The caller must ensure that each valid value fits 128 bits, as wide_leaf_values does by
    // precision; the upper two words are ignored here.
    const auto be = big_endian(low_128(v));
    for (size_t i = 16 - width; i < 16; ++i) bytes.push_back(be[i]);
  }
  return fixed_array(std::move(bytes), width, values.optional_validity());
}

arrow::FixedSizeBinaryArray decimal256_to_fixed_bytes(const arrow::PrimitiveArray<arrow::i256>& values) {
  arrow::Vec<uint8_t> bytes = arrow::Vec<uint8_t>::with_capacity(values.len() * 32);
  for (const arrow::i256& v : values.values_span()) {
    for (uint8_t b : big_endian_256(v)) bytes.push_back(b);
  }
  return fixed_array(std::move(bytes), 32, values.optional_validity());
}

FixedLenStatistics decimal256_statistics_narrow(const arrow::PrimitiveArray<arrow::i256>& values,
                                                PrimitiveType primitive_type, size_t width,
                                                const StatisticsOptions& options) {
  // The comparison still uses all 256 bits; only the chosen bounds are cut down, to the same
  // trailing bytes that decimal256_low_to_fixed_bytes writes. The lambda refers to `width` by
  // reference, which holds because it is not kept after the call.
  return decimal256_bounds(values, std::move(primitive_type), options, [&](const arrow::i256& v) {
    const auto be = big_endian(low_128(v));
    return ByteString(be.begin() + (16 - width), be.end());
  });
}

FixedLenStatistics decimal256_statistics(const arrow::PrimitiveArray<arrow::i256>& values,
                                         PrimitiveType primitive_type, const StatisticsOptions& options) {
  return decimal256_bounds(values, std::move(primitive_type), options, [](const arrow::i256& v) {
    const auto be = big_endian_256(v);
    return ByteString(be.begin(), be.end());
  });
}

FixedLenStatistics decimal128_statistics(const arrow::PrimitiveArray<arrow::i128>& values, PrimitiveType primitive_type,
                                         size_t width, const StatisticsOptions& options) {
  FixedLenStatistics s{std::move(primitive_type), std::nullopt, std::nullopt, std::nullopt, std::nullopt};
  if (options.null_count) s.null_count = int64_t(values.null_count());
  // The pair is ordered minimum, then maximum. If there is no pair, both bounds stay absent while
  // the null count is still reported.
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
      // A null column has no values of its own, so an all-null int32 array of the same length
      // stands in for it. The requested encoding is ignored in favour of Plain.
      const auto nulls = arrow::PrimitiveArray<int32_t>::new_null(ArrowDataType::int32(), leaf.len());
      return wrap(primitive_data_page<int32_t, int32_t>(nulls, options, std::move(type), Encoding::Plain));
    }
    case ArrowTypeTag::Boolean:
      return wrap(boolean_data_page(arrow::array_cast<arrow::BooleanArray>(leaf), options, std::move(type), encoding));
    // There is no physical type narrower than 32 bits among the integers, so the 8- and 16-bit
    // types are written as int32. T stays the Arrow type, so the writer still knows the
    // signedness.
    case ArrowTypeTag::Int8: return primitive_page<int8_t, int32_t>(leaf, options, std::move(type), encoding);
    case ArrowTypeTag::Int16: return primitive_page<int16_t, int32_t>(leaf, options, std::move(type), encoding);
    case ArrowTypeTag::UInt8: return primitive_page<uint8_t, int32_t>(leaf, options, std::move(type), encoding);
    case ArrowTypeTag::UInt16: return primitive_page<uint16_t, int32_t>(leaf, options, std::move(type), encoding);
    case ArrowTypeTag::UInt32: return primitive_page<uint32_t, int32_t>(leaf, options, std::move(type), encoding);
    case ArrowTypeTag::UInt64: return primitive_page<uint64_t, int64_t>(leaf, options, std::move(type), encoding);
    // Dates and times share the in-memory layout of the plain integer, so one instantiation serves
    // them; what the number means travels in `type`.
    case ArrowTypeTag::Int32: case ArrowTypeTag::Date32: case ArrowTypeTag::Time32:
      return primitive_page<int32_t, int32_t>(leaf, options, std::move(type), encoding);
    case ArrowTypeTag::Int64: case ArrowTypeTag::Date64: case ArrowTypeTag::Time64: case ArrowTypeTag::Timestamp:
    case ArrowTypeTag::Duration:
      return primitive_page<int64_t, int64_t>(leaf, options, std::move(type), encoding);
    case ArrowTypeTag::Float32: return primitive_page<float, float>(leaf, options, std::move(type), encoding);
    case ArrowTypeTag::Float64: return primitive_page<double, double>(leaf, options, std::move(type), encoding);
    case ArrowTypeTag::Interval:
    case ArrowTypeTag::Decimal:
    case ArrowTypeTag::Decimal256: {
      // The dereference relies on these three tags being exactly the ones for which
      // wide_leaf_values returns a value; a tag added to this group must be added there as well.
      // `type` is only lent here, because the visitor below still moves it.
      VEXIL_ASSIGN_OR_RETURN(WideLeaf wide, *wide_leaf_values(leaf, type, options));
      // The visitor runs for one alternative only, so `type` and the statistics are moved at most
      // once.
      return std::visit(
          [&]<class A>(A& values) -> Result<ExpandedPage> {
            if constexpr (std::is_same_v<A, arrow::FixedSizeBinaryArray>) {
              // The fixed-length writer takes no encoding, so the requested one matters only for
              // decimals that became integers.
              return wrap(fixed_size_data_page(values, options, std::move(type), std::move(wide.statistics)));
            } else {
              using P = typename A::value_type;
              return wrap(primitive_data_page<P, P>(values, options, std::move(type), encoding));
            }
          },
          wide.values);
    }
    case ArrowTypeTag::FixedSizeBinary: {
      const auto& fixed = arrow::array_cast<arrow::FixedSizeBinaryArray>(leaf);
      std::optional<FixedLenStatistics> stats;
      // Has to come before the next statement, which moves `type` away.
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
    default:
      return no_route(t);
  }
}

}  // namespace vexil::parquet
