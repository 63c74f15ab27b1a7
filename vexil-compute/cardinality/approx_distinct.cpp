/// Approximate distinct counts: every value through the sketch's typed add.
#include "vexil-compute/cardinality/approx_distinct.h"

#include <fmt/format.h>

#include <bit>
#include <cmath>

#include "vexil-arrow/array/binary/binary.h"
#include "vexil-arrow/array/binview/binview.h"
#include "vexil-arrow/array/boolean/boolean.h"
#include "vexil-arrow/array/fixed_size_binary/fixed_size_binary.h"
#include "vexil-arrow/array/primitive/primitive.h"
#include "vexil-compute/cardinality/hyperloglog.h"
#include "vexil-error/panic.h"

namespace vexil::compute {

namespace {

using arrow::PhysicalType;

// The canonical word of a value: integers zero-extended, floats with one NaN and one zero.
template <class T>
uint64_t canonical_word(T v) {
  if constexpr (std::is_same_v<T, float>) {
    // NaNs can differ in sign and payload. Without this they would hash apart and be counted as
    // several values.
    if (std::isnan(v)) return 0x7fc00000u;
    // Adding positive zero turns -0.0 into +0.0 and leaves other numbers unchanged, so both zeros
    // share one word.
    return std::bit_cast<uint32_t>(v + 0.0f);
  } else if constexpr (std::is_same_v<T, double>) {
    if (std::isnan(v)) return 0x7ff8000000000000ull;
    return std::bit_cast<uint64_t>(v + 0.0);
  } else if constexpr (std::is_same_v<T, arrow::float16>) {
    const uint16_t b = v.bits;
    // All exponent bits set with a nonzero mantissa is a NaN, so 0x7e01 becomes 0x7e00. Infinity,
    // 0x7c00, has a zero mantissa and passes through.
    if ((b & 0x7c00) == 0x7c00 && (b & 0x03ff) != 0) return 0x7e00;
    if (b == 0x8000) return 0;
    return b;
  } else {
    // Going through the unsigned type of the same width stops sign extension: int8_t -1 becomes
    // 255, not a word of 64 set bits.
    return uint64_t(std::make_unsigned_t<T>(v));
  }
}

template <class T>
void add_primitive(HyperLogLog& sketch, const arrow::PrimitiveArray<T>& a) {
  const auto values = a.values_span();
  const arrow::Bitmap* v = a.validity();
  // A bitmap without unset bits is treated like no bitmap, which spares the lookup per row.
  const bool nulls = v != nullptr && v->unset_bits() != 0;
  auto add = [&](T x) {
    if constexpr (std::is_same_v<T, arrow::i128>) {
      // A 128-bit value does not fit one word, so both halves are hashed together. Hashing only
      // the low half would merge values that differ in the high one.
      const auto u = (unsigned __int128)x;
      sketch.add_block(uint64_t(u), uint64_t(u >> 64));
    } else {
      sketch.add_word(canonical_word(x));
    }
  };
  // A null is added as T{} because its slot may hold any leftover value. Nulls therefore share one
  // hash with a real zero, and the two count once together.
  for (size_t i = 0; i < values.size(); ++i) add(nulls && !v->get_bit_unchecked(i) ? T{} : values[i]);
}

template <class A>
void add_byte_values(HyperLogLog& sketch, const A& a) {
  const arrow::Bitmap* v = a.validity();
  const bool nulls = v != nullptr && v->unset_bits() != 0;
  for (size_t i = 0; i < a.len(); ++i) {
    if (nulls && !v->get_bit_unchecked(i)) {
      // A null hashes like an empty string, so an array holding both counts them as one value.
      sketch.add_bytes({});
    } else {
      sketch.add_bytes(arrow::value_bytes(a.value_unchecked(i)));
    }
  }
}

uint64_t boolean_estimate(const arrow::BooleanArray& a) {
  const uint64_t n = a.null_count() > 0 ? 1 : 0;
  const arrow::Bitmap& values = a.values();
  // The value bits are not scanned for an estimate. Without a cached count both truth values are
  // taken to be present, plus one if there are nulls.
  if (!values.has_known_unset_count()) return 2 + n;
  const uint64_t u = uint64_t(values.cached_unset_count());
  return 1 + n + (u != a.len() ? 1 : 0);
}

}  // namespace

uint64_t approx_distinct_count(const arrow::Array& array) {
  // This test must come before the all-null one: an empty array has 0 nulls and length 0, so it
  // would otherwise return 1.
  if (array.is_empty()) return 0;
  if (array.null_count() == array.len()) return 1;
  const arrow::PhysicalKind kind = array.dtype().to_physical_type();
  HyperLogLog sketch;
  switch (kind.type) {
    case PhysicalType::Null:
      return 1;
    case PhysicalType::Boolean:
      return boolean_estimate(arrow::array_cast<arrow::BooleanArray>(array));
    case PhysicalType::Primitive: {
      const arrow::PrimitiveType p = kind.primitive_type();
      // These kinds are rejected before the visitor runs, so add_primitive is not reached with
      // them.
      switch (p) {
        case arrow::PrimitiveType::Int256: case arrow::PrimitiveType::UInt128:
        case arrow::PrimitiveType::DaysMs: case arrow::PrimitiveType::MonthDayNano:
          panic(fmt::format("operator does not support primitive `{}`", arrow::primitive_type_name(p)));
        default:
          break;
      }
      arrow::visit_primitive(p, [&]<class T>(std::type_identity<T>) -> Result<int> {
        add_primitive(sketch, arrow::array_cast<arrow::PrimitiveArray<T>>(array));
        // The visitor has to return a Result, so this 0 is a placeholder. The real effect is on
        // the captured sketch.
        return 0;
      }).value();
      break;
    }
    case PhysicalType::Binary: add_byte_values(sketch, arrow::array_cast<arrow::BinaryArray<int32_t>>(array)); break;
    case PhysicalType::LargeBinary: add_byte_values(sketch, arrow::array_cast<arrow::BinaryArray<int64_t>>(array)); break;
    case PhysicalType::Utf8: add_byte_values(sketch, arrow::array_cast<arrow::Utf8Array<int32_t>>(array)); break;
    case PhysicalType::LargeUtf8: add_byte_values(sketch, arrow::array_cast<arrow::Utf8Array<int64_t>>(array)); break;
    case PhysicalType::FixedSizeBinary:
      add_byte_values(sketch, arrow::array_cast<arrow::FixedSizeBinaryArray>(array));
      break;
    case PhysicalType::BinaryView: add_byte_values(sketch, arrow::array_cast<arrow::BinaryViewArray>(array)); break;
    case PhysicalType::Utf8View: add_byte_values(sketch, arrow::array_cast<arrow::Utf8ViewArray>(array)); break;
    default:
      panic("not implemented");
  }
  return sketch.estimate();
}

}  // namespace vexil::compute
