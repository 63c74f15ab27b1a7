/// Row-group statistics into arrays: the per-type conversion of a leaf's bounds and the walk of a
/// field's type over its leaf chunks.
#include "vexil-parquet/parquet/arrow/read/statistics.h"

#include <fmt/format.h>

#include <cstring>
#include <limits>
#include <optional>

#include "vexil-arrow/array/binview/mutable.h"
#include "vexil-arrow/array/boolean/boolean.h"
#include "vexil-arrow/array/fixed_size_binary/fixed_size_binary.h"
#include "vexil-arrow/array/primitive/primitive.h"
#include "vexil-error/utf8.h"
#include "vexil-parquet/parquet/arrow/read/deserialize/conversions.h"

namespace vexil::parquet {

namespace {

using arrow::ArrayRef;
using arrow::ArrowDataType;
using arrow::ArrowTypeTag;

// Builds a one-element array without validity. The unchecked constructor leaves it to the caller
// to pair T with the storage type of `dtype`, which the cases of `convert_bounds` do.
template <class T>
ArrayRef one_value(const ArrowDataType& dtype, T v) {
  // The capacity must be there before the unchecked push.
  arrow::Vec<T> values = arrow::Vec<T>::with_capacity(1);
  values.push_back_unchecked(v);
  return std::make_unique<arrow::PrimitiveArray<T>>(arrow::PrimitiveArray<T>::new_unchecked(
      dtype, arrow::Buffer<T>(std::move(values)), std::nullopt));
}

// Both bounds of a primitive variant through `conv`, into arrays of element type T.
template <class T, class P, class Conv>
void primitive_bounds(const PrimitiveStatistics<P>& s, const ArrowDataType& dtype, Conv conv,
                      LeafStatsArrays& out) {
  // Each bound is handled on its own: one that the statistics lack stays unset in `out` while the
  // other is still converted.
  if (s.min_value) out.min_value = one_value<T>(dtype, conv(*s.min_value));
  if (s.max_value) out.max_value = one_value<T>(dtype, conv(*s.max_value));
}

// The stored value in `from` turned into the field's unit: divisions truncate; a product past the 64-bit
// range is none, since a wrapped bound could skip a row group that holds matches.
std::optional<int64_t> rescale(int64_t v, ParquetTimeUnit from, arrow::TimeUnit to) {
  // Ticks per second. `want` indexes this table with the enum value of `to`, so the order here
  // must match arrow::TimeUnit, from seconds to nanoseconds.
  static constexpr int64_t kScale[] = {1, 1000, 1000000, 1000000000};
  // A unit other than milliseconds or microseconds counts as nanoseconds.
  const int64_t have = from == ParquetTimeUnit::Milliseconds   ? kScale[1]
                       : from == ParquetTimeUnit::Microseconds ? kScale[2]
                                                               : kScale[3];
  const int64_t want = kScale[static_cast<size_t>(to)];
  if (have == want) return v;
  // Integer division goes toward zero: 1500 ms becomes 1 s and -1500 ms becomes -1 s.
  if (have > want) return v / (have / want);
  int64_t out = 0;
  // From milliseconds to nanoseconds the factor is 1000000, so a value of 10000000000000 would
  // need 10^19, which is past the signed 64-bit maximum, and gives no bound.
  if (__builtin_mul_overflow(v, want / have, &out)) return std::nullopt;
  return out;
}

int64_t int96_in_unit(const Int96& v, arrow::TimeUnit unit) {
  switch (unit) {
    case arrow::TimeUnit::Second:
      return int96_timestamp_s(v);
    case arrow::TimeUnit::Millisecond:
      return int96_timestamp_ms(v);
    case arrow::TimeUnit::Microsecond:
      return int96_timestamp_us(v);
    case arrow::TimeUnit::Nanosecond:
      return int96_timestamp_ns(v);
  }
  // Reached only by an enum value outside the cases above.
  return int96_timestamp_ns(v);
}

// Reads a big-endian two's complement number of at most 16 bytes; a longer string would make the
// offset `16 - b.size()` wrap. The caller ensures this by checking the column's width and then
// that the bound has exactly that width.
arrow::i128 decimal_from_be(const ByteString& b) {
  // Sign-extended from the first byte's top bit.
  uint8_t wide[16];
  // The bytes FF 38 have the top bit set, so the 14 bytes in front become FF and the result is
  // -200. With a fill of zeros it would be 65336.
  const uint8_t fill = !b.empty() && (b[0] & 0x80) ? 0xFF : 0x00;
  std::memset(wide, fill, 16);
  // Right-aligned, so that the last byte of the bound is the lowest byte of the result.
  std::memcpy(wide + 16 - b.size(), b.data(), b.size());
  unsigned __int128 v = 0;
  // Shifting in the most significant byte first gives the same value on any host byte order, and
  // the unsigned type keeps the shifts free of signed overflow.
  for (uint8_t byte : wide) v = (v << 8) | byte;
  return static_cast<arrow::i128>(v);
}

// Takes only the kind, not the field's type: Binary and LargeBinary bounds come out as the same
// view arrays as BinaryView ones, and the text types likewise share one form.
template <class K>
ArrayRef one_view(const ByteString& b) {
  auto builder = arrow::ViewArrayBuilder<K>::with_capacity(1);
  builder.push_value(std::span<const uint8_t>(b.data(), b.size()));
  return builder.take_boxed();
}

// Fills the bounds by the table of Arrow type and physical type; leaves them absent for a pair it
// does not know or a variant that does not fit the type (the row group is then read).
ParquetResult<void> convert_bounds(const LeafChunkStatistics& in, LeafStatsArrays& out) {
  const ArrowDataType& dtype = in.field.dtype;
  const ParquetPhysicalType::Kind phys = in.physical_type.kind;
  // Each pointer is null unless the statistics hold exactly that variant. The cases below test the
  // pointer before use, so a mismatch between field type and statistics ends in absent bounds, not
  // in a failed read.
  const auto* i32 = std::get_if<PrimitiveStatistics<int32_t>>(&in.statistics.base());
  const auto* i64 = std::get_if<PrimitiveStatistics<int64_t>>(&in.statistics.base());
  const auto* fixed = std::get_if<FixedLenStatistics>(&in.statistics.base());
  const auto* binary = std::get_if<BinaryStatistics>(&in.statistics.base());
  const auto same = [](auto v) { return v; };
  switch (dtype.tag()) {
    case ArrowTypeTag::Null:
      return {};
    case ArrowTypeTag::Boolean:
      if (const auto* b = std::get_if<BooleanStatistics>(&in.statistics.base())) {
        if (b->min_value)
          out.min_value =
              std::make_unique<arrow::BooleanArray>(arrow::BooleanArray::full(1, *b->min_value));
        if (b->max_value)
          out.max_value =
              std::make_unique<arrow::BooleanArray>(arrow::BooleanArray::full(1, *b->max_value));
      }
      return {};
    case ArrowTypeTag::Int8:
      if (i32)
        primitive_bounds<int8_t>(
            *i32, dtype, [](int32_t v) { return static_cast<int8_t>(v); }, out);
      return {};
    case ArrowTypeTag::Int16:
      if (i32)
        primitive_bounds<int16_t>(
            *i32, dtype, [](int32_t v) { return static_cast<int16_t>(v); }, out);
      return {};
    case ArrowTypeTag::Int32:
    case ArrowTypeTag::Date32:
    case ArrowTypeTag::Time32:
      if (i32) primitive_bounds<int32_t>(*i32, dtype, same, out);
      return {};
    case ArrowTypeTag::Date64:
      if (phys == ParquetPhysicalType::Kind::Int32 && i32) {
        // Days become milliseconds. Widening before the multiplication matters: day 20000 is
        // 1728000000000 ms, far past 32 bits, while any 32-bit day count fits the 64-bit product.
        primitive_bounds<int64_t>(
            *i32, dtype, [](int32_t d) { return int64_t{d} * 86400000; }, out);
      } else if (phys == ParquetPhysicalType::Kind::Int64 && i64) {
        primitive_bounds<int64_t>(*i64, dtype, same, out);
      }
      return {};
    case ArrowTypeTag::Int64:
    case ArrowTypeTag::Time64:
    case ArrowTypeTag::Duration:
      if (i64) primitive_bounds<int64_t>(*i64, dtype, same, out);
      return {};
    case ArrowTypeTag::UInt8:
      if (i32)
        primitive_bounds<uint8_t>(
            *i32, dtype, [](int32_t v) { return static_cast<uint8_t>(v); }, out);
      return {};
    case ArrowTypeTag::UInt16:
      if (i32)
        primitive_bounds<uint16_t>(
            *i32, dtype, [](int32_t v) { return static_cast<uint16_t>(v); }, out);
      return {};
    case ArrowTypeTag::UInt32:
      if (phys == ParquetPhysicalType::Kind::Int32 && i32) {
        // The physical type is signed, so the cast restores the unsigned value: a stored -1 stands
        // for 4294967295.
        primitive_bounds<uint32_t>(
            *i32, dtype, [](int32_t v) { return static_cast<uint32_t>(v); }, out);
      } else if (phys == ParquetPhysicalType::Kind::Int64 && i64) {
        primitive_bounds<uint32_t>(
            *i64, dtype, [](int64_t v) { return static_cast<uint32_t>(v); }, out);
      }
      return {};
    case ArrowTypeTag::UInt64:
      if (i64)
        primitive_bounds<uint64_t>(
            *i64, dtype, [](int64_t v) { return static_cast<uint64_t>(v); }, out);
      return {};
    case ArrowTypeTag::Timestamp: {
      const arrow::TimeUnit unit = dtype.time_unit();
      // Only a Timestamp annotation tells the unit of the stored number. Without one the INT64
      // value is taken as already being in the field's unit.
      const bool annotated =
          in.logical_type && in.logical_type->kind == LeafLogicalType::Kind::Timestamp;
      const auto to_field = [&](int64_t v) -> std::optional<int64_t> {
        return annotated ? rescale(v, in.logical_type->unit, unit) : std::optional<int64_t>(v);
      };
      if (phys == ParquetPhysicalType::Kind::Int96) {
        // Converted to the field's unit as the column decoder converts the values, so the
        // bounds compare with what the read produces.
        if (const auto* s = std::get_if<PrimitiveStatistics<Int96>>(&in.statistics.base())) {
          primitive_bounds<int64_t>(
              *s, dtype, [&](const Int96& v) { return int96_in_unit(v, unit); }, out);
        }
      } else if (phys == ParquetPhysicalType::Kind::Int64 && i64) {
        // A bound without a value in the field's unit is left out.
        if (i64->min_value) {
          // The two bounds are rescaled separately, so an overflow in one does not cost the other.
          if (const std::optional<int64_t> v = to_field(*i64->min_value)) out.min_value = one_value<int64_t>(dtype, *v);
        }
        if (i64->max_value) {
          if (const std::optional<int64_t> v = to_field(*i64->max_value)) out.max_value = one_value<int64_t>(dtype, *v);
        }
      }
      return {};
    }
    case ArrowTypeTag::Float32:
      // Half floats are read into Float32 fields, so the logical type has to be tested before the
      // plain float statistics.
      if (in.logical_type && in.logical_type->kind == LeafLogicalType::Kind::Float16) {
        if (phys == ParquetPhysicalType::Kind::FixedLenByteArray && in.physical_type.length == 2 &&
            fixed) {
          const auto half = [](const ByteString& b) { return float16_bytes_to_f32(b.data()); };
          // The conversion gets a bare pointer without a length, so the two bytes must be
          // confirmed first.
          if (fixed->min_value && fixed->min_value->size() == 2)
            out.min_value = one_value<float>(dtype, half(*fixed->min_value));
          if (fixed->max_value && fixed->max_value->size() == 2)
            out.max_value = one_value<float>(dtype, half(*fixed->max_value));
        }
        // A half-float column ends here even without usable bounds and does not go on to the float
        // statistics below.
        return {};
      }
      if (const auto* s = std::get_if<PrimitiveStatistics<float>>(&in.statistics.base())) {
        primitive_bounds<float>(*s, dtype, same, out);
      }
      return {};
    case ArrowTypeTag::Float64:
      if (const auto* s = std::get_if<PrimitiveStatistics<double>>(&in.statistics.base())) {
        primitive_bounds<double>(*s, dtype, same, out);
      }
      return {};
    case ArrowTypeTag::Decimal:
      if (phys == ParquetPhysicalType::Kind::FixedLenByteArray) {
        const uint64_t n = in.physical_type.length;
        // 16 bytes is the width of i128. A wider column is an error for the whole conversion,
        // unlike a bound of the wrong length, which is merely left out.
        if (n > 16) {
          return ParquetFormatError::feature_not_supported(
              fmt::format("Can't decode Decimal128 type from Fixed Size Byte Array of len {}", n));
        }
        if (fixed && n > 0) {
          // The exact length also keeps the bound within the 16 bytes that `decimal_from_be` can
          // hold.
          if (fixed->min_value && fixed->min_value->size() == n) {
            out.min_value = one_value<arrow::i128>(dtype, decimal_from_be(*fixed->min_value));
          }
          if (fixed->max_value && fixed->max_value->size() == n) {
            out.max_value = one_value<arrow::i128>(dtype, decimal_from_be(*fixed->max_value));
          }
        }
      } else if (i32) {
        // Decimals stored as plain integers need only a sign-preserving widening; the scale stays
        // in `dtype`.
        primitive_bounds<arrow::i128>(
            *i32, dtype, [](int32_t v) { return arrow::i128{v}; }, out);
      } else if (i64) {
        primitive_bounds<arrow::i128>(
            *i64, dtype, [](int64_t v) { return arrow::i128{v}; }, out);
      }
      return {};
    case ArrowTypeTag::Decimal256:
      // No engine type compares 256-bit decimals: the counts alone, after the width check.
      if (phys == ParquetPhysicalType::Kind::FixedLenByteArray && in.physical_type.length > 32) {
        return ParquetFormatError::feature_not_supported(
            fmt::format("Can't decode Decimal256 type from Fixed Size Byte Array of len {}",
                        in.physical_type.length));
      }
      return {};
    case ArrowTypeTag::Binary:
    case ArrowTypeTag::LargeBinary:
    case ArrowTypeTag::BinaryView:
      if (binary) {
        if (binary->min_value) out.min_value = one_view<arrow::BytesKind>(*binary->min_value);
        if (binary->max_value) out.max_value = one_view<arrow::BytesKind>(*binary->max_value);
      }
      return {};
    case ArrowTypeTag::Utf8:
    case ArrowTypeTag::LargeUtf8:
    case ArrowTypeTag::Utf8View:
      if (binary) {
        // Both bounds are checked before either is converted. Invalid text fails the call instead
        // of leaving the bound out.
        for (const std::optional<ByteString>* b : {&binary->min_value, &binary->max_value}) {
          if (*b && !is_valid_utf8((*b)->data(), (*b)->size())) {
            return ParquetFormatError::out_of_spec("Invalid UTF8 in Statistics");
          }
        }
        if (binary->min_value) out.min_value = one_view<arrow::TextKind>(*binary->min_value);
        if (binary->max_value) out.max_value = one_view<arrow::TextKind>(*binary->max_value);
      }
      return {};
    case ArrowTypeTag::FixedSizeBinary:
      if (fixed) {
        const size_t n = dtype.fixed_size();
        const auto make = [&](const ByteString& b) -> ArrayRef {
          arrow::Vec<uint8_t> v;
          v.extend(std::span<const uint8_t>(b.data(), b.size()));
          auto a = arrow::FixedSizeBinaryArray::try_new(dtype, arrow::Buffer<uint8_t>(std::move(v)),
                                                        std::nullopt);
          // A null array reads the same as an absent bound, so a refused construction does not
          // fail the call.
          if (!a) return nullptr;
          return std::make_unique<arrow::FixedSizeBinaryArray>(std::move(*a));
        };
        // Only a bound of exactly the field's width can form one element; one of another length is
        // left out.
        if (n > 0 && fixed->min_value && fixed->min_value->size() == n)
          out.min_value = make(*fixed->min_value);
        if (n > 0 && fixed->max_value && fixed->max_value->size() == n)
          out.max_value = make(*fixed->max_value);
      }
      return {};
    default:
      // Intervals, Int128, Float16 arrays, nested and extension types: no bounds.
      return {};
  }
}

ParquetFormatError damaged_positions(const char* what) {
  return ParquetFormatError::out_of_spec(fmt::format("The row group's column lookup {}", what));
}

// Visits the type depth first and takes one cursor position for each leaf, so the order of
// `cursor.positions` must match the order of leaves. `dtype` is passed apart from `field` because
// an extension type is unwrapped while the field's name, nullability and metadata are kept.
ParquetResult<FieldStatisticsBox> walk(const arrow::Field& field, const ArrowDataType& dtype,
                                       StatisticsCursor& cursor) {
  switch (dtype.tag()) {
    case ArrowTypeTag::Extension:
      // The same field goes on with the inner type, so a leaf below records the storage type and
      // `convert_bounds` can match it.
      return walk(field, dtype.extension_type().inner, cursor);
    case ArrowTypeTag::List:
    case ArrowTypeTag::LargeList:
    // A map has a single child here too, so it yields a List node like the list types.
    case ArrowTypeTag::Map: {
      VEXIL_PARQUET_ASSIGN_OR_RETURN(FieldStatisticsBox child,
                                     walk(dtype.child(), dtype.child().dtype, cursor));
      return std::make_unique<FieldStatistics>(
          FieldStatistics{FieldStatistics::List{std::move(child)}});
    }
    case ArrowTypeTag::FixedSizeList: {
      VEXIL_PARQUET_ASSIGN_OR_RETURN(FieldStatisticsBox child,
                                     walk(dtype.child(), dtype.child().dtype, cursor));
      return std::make_unique<FieldStatistics>(
          FieldStatistics{FieldStatistics::FixedSizeList{std::move(child), dtype.fixed_size()}});
    }
    case ArrowTypeTag::Struct: {
      FieldStatistics::Struct node;
      node.children.reserve(dtype.fields().size());
      // The declared order of the fields decides which position each child's leaves take.
      for (const arrow::Field& f : dtype.fields()) {
        VEXIL_PARQUET_ASSIGN_OR_RETURN(FieldStatisticsBox child, walk(f, f.dtype, cursor));
        node.children.push_back(std::move(child));
      }
      return std::make_unique<FieldStatistics>(FieldStatistics{std::move(node)});
    }
    case ArrowTypeTag::Dictionary: {
      // The values of a dictionary have no field of their own, so a nameless nullable one stands
      // in. It may be local because the leaf copies what it needs.
      const arrow::Field values(NameStr(""), dtype.dictionary_values(), true);
      VEXIL_PARQUET_ASSIGN_OR_RETURN(FieldStatisticsBox child, walk(values, values.dtype, cursor));
      return std::make_unique<FieldStatistics>(FieldStatistics{FieldStatistics::Dictionary{
          dtype.dictionary_key(), std::move(child), dtype.dictionary_sorted()}});
    }
    default:
      break;
  }
  if (cursor.next >= cursor.positions.size())
    return damaged_positions("lists fewer columns than the field has leaves");
  // The position is used up before the statistics are looked at. A leaf without statistics
  // therefore still takes its place, and the next leaf reads its own chunk.
  const size_t pos = cursor.positions[cursor.next++];
  const auto& chunks = cursor.row_group->columns();
  if (pos >= chunks.size()) return damaged_positions("points past the row group's column chunks");
  const ColumnChunkMetadata& chunk = chunks[pos];
  VEXIL_PARQUET_ASSIGN_OR_RETURN(auto stats, chunk.statistics());
  // A null box means the leaf has no statistics at all, which differs from a Leaf node whose
  // bounds are absent.
  if (!stats) return FieldStatisticsBox();
  // A column without definition levels holds no nulls: statistics that count some describe other
  // values (an optional column relabelled required) and are set aside, the chunk still read.
  const std::optional<int64_t> nulls =
      std::visit([](const auto& s) { return s.null_count; }, (*stats)->base());
  // Only a positive count sets the statistics aside; a missing null count is treated as 0 and
  // keeps them.
  if (chunk.descriptor().descriptor.max_def_level == 0 && nulls.value_or(0) > 0)
    return FieldStatisticsBox();
  const PrimitiveType& leaf = chunk.descriptor().descriptor.primitive_type;
  // Built from the `dtype` argument and not `field.dtype`, which would still be the extension type
  // after unwrapping.
  arrow::Field copy(field.name, dtype, field.is_nullable, field.metadata);
  return std::make_unique<FieldStatistics>(FieldStatistics{FieldStatistics::Leaf{
      LeafChunkStatistics{std::move(copy), leaf.logical_type, leaf.physical_type, **stats}}});
}

uint64_t as_count(int64_t v) { return static_cast<uint64_t>(v); }

}  // namespace

// Copies the counts before converting the bounds, so a type for which `convert_bounds` knows no
// bounds, such as Decimal256, still reports its null and distinct counts. If the conversion fails,
// the error is returned and the counts are dropped with it.
ParquetResult<LeafStatsArrays> statistics_to_arrays(LeafChunkStatistics stats) {
  LeafStatsArrays out;
  std::visit(
      [&](const auto& s) {
        if (s.null_count) out.null_count = as_count(*s.null_count);
        if (s.distinct_count) out.distinct_count = as_count(*s.distinct_count);
      },
      stats.statistics.base());
  VEXIL_PARQUET_TRY(convert_bounds(stats, out));
  // Writers leave NaN out of float bounds, and NaN sorts above every number in the engine: the
  // stored maximum bounds the numbers only, so the maximum that bounds the values is NaN.
  const arrow::ArrowTypeTag tag = stats.field.dtype.tag();
  // For the values 1, 3 and NaN the stored maximum is 3. A test for values above 5 would then rule
  // out the row group although NaN sorts above 5. A missing maximum stays missing, the minimum is
  // kept, and half floats are covered because their field type is Float32.
  if (out.max_value &&
      (tag == arrow::ArrowTypeTag::Float32 || tag == arrow::ArrowTypeTag::Float64)) {
    out.max_value =
        tag == arrow::ArrowTypeTag::Float32
            ? one_value<float>(stats.field.dtype, std::numeric_limits<float>::quiet_NaN())
            : one_value<double>(stats.field.dtype, std::numeric_limits<double>::quiet_NaN());
  }
  return out;
}

// Leaves the cursor after the last leaf of this field. Calls that share a cursor must therefore
// take the fields in the order in which the positions list them.
ParquetResult<FieldStatisticsBox> field_statistics(const arrow::Field& field,
                                                   StatisticsCursor& cursor) {
  return walk(field, field.dtype, cursor);
}

}  // namespace vexil::parquet
