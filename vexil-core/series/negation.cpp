/// Not, negation and index positions of Series.
#include "vexil-core/series/negation.h"

#include <limits>
#include <span>

#include "vexil-arrow/bitmap/ops.h"
#include "vexil-compute/arity/arithmetic.h"
#include "vexil-compute/arity/kernel.h"
#include "vexil-core/chunked_array/ops/arity.h"
#include "vexil-core/datatypes/type_visit.h"
#include "vexil-core/series/downcast.h"
#include "vexil-error/macros.h"

namespace vexil {

namespace {

// Picks the tags series_not may complement: integer tags that also satisfy IsSeriesTag. The second
// condition matters because the visiting lambda instantiates downcast_series<T> for each tag
// accepted here.
template <class T>
struct SeriesIntegerPred : std::bool_constant<IntegerTag<T> && IsSeriesTag<T>::value> {};

}  // namespace

Result<Series> series_not(const Series& s) {
  const DataType& dtype = s.dtype();
  if (dtype.is(DTag::Boolean)) {
    const BooleanColumn& col = downcast_series<BooleanType>(s);
    return wrap_column_as_series(
        apply_chunkwise<BooleanType>(col, [](const arrow::BooleanArray& a) {
          // Value bits are flipped without looking at validity, so bits under nulls flip too; that
          // is harmless because the input's validity is attached unchanged to the result.
          return arrow::BooleanArray::new_unchecked(arrow::ArrowDataType::boolean(),
                                                    arrow::bitmap_not(a.values()),
                                                    a.optional_validity());
        }));
  }
  return visit_tags_where<SeriesIntegerPred>(
      dtype,
      [&]<class T>(std::type_identity<T>) -> Result<Series> {
        using N = typename T::Native;
        return wrap_column_as_series(
            apply_chunkwise<T>(downcast_series<T>(s), [](const arrow::PrimitiveArray<N>& a) {
              // The cast back to N is needed because ~ promotes narrow integers to int. For UInt8,
              // ~5 is the int -6, which narrows to 250; for Int8 the result stays -6.
              return compute::unary_values_kernel(a, [](N x) { return N(~x); });
            }));
      },
      [&]() -> Result<Series> {
        return EngineError::invalid_operation("dtype {} not supported in 'not' operation",
                                              dtype.debug());
      });
}

Result<Series> series_neg(const Series& s) {
  const DataType& dtype = s.dtype();
  // T appears only in the body, so it cannot be deduced from the argument and each case below
  // names it explicitly. T must match the physical type of the Series passed, since the downcast
  // relies on it.
  auto negate = [&]<class T>(const Series& physical) -> Series {
    using N = typename T::Native;
    return wrap_column_as_series(apply_chunkwise<T>(
        downcast_series<T>(physical),
        [](const arrow::PrimitiveArray<N>& a) { return compute::neg_array(a); }));
  };
  switch (dtype.tag()) {
    case DTag::Int32:
      return negate.template operator()<Int32Type>(s);
    case DTag::Int64:
      return negate.template operator()<Int64Type>(s);
    case DTag::Float32:
      return negate.template operator()<Float32Type>(s);
    case DTag::Float64:
      return negate.template operator()<Float64Type>(s);
    case DTag::Duration: {
      // The kernel works on plain integers, so a Duration is negated through its physical Int64
      // values and then cast to the original dtype, which carries the unit. Returning `out`
      // directly would hand back an Int64 Series.
      const Series out = negate.template operator()<Int64Type>(series_to_physical(s));
      return series_cast(out, dtype, CastMode::NonStrict);
    }
    default:
      break;
  }
  return EngineError::invalid_operation("`neg` operation not supported for dtype `{}`", dtype);
}

namespace {

// Marks an index that maps to no row. It is the largest uint32_t, so it fails a bounds check
// against any column of at most 4294967295 rows.
constexpr uint32_t kNoRow = std::numeric_limits<uint32_t>::max();

// Resolves signed indices chunk by chunk, keeping the chunk layout and validity. With target_len
// 5, index -2 becomes 3, while -7 becomes -2 after the addition and is therefore stored as kNoRow.
// An index of 9 stays 9, because the upper bound is left to the gather.
template <class T>
IdxColumn signed_positions(const ChunkedColumn<T>& index, uint64_t target_len) {
  using N = typename T::Native;
  if (index.null_count() == index.len()) return IdxColumn::full_null(index.name_str(), index.len());
  // Clamping keeps the length representable as int64_t. As len is then never negative, adding it
  // to a negative v cannot overflow, even for the smallest Int64.
  const int64_t len =
      int64_t(std::min<uint64_t>(target_len, uint64_t(std::numeric_limits<int64_t>::max())));
  return apply_chunkwise<UInt32Type>(index, [len](const arrow::PrimitiveArray<N>& a) {
    const size_t n = a.len();
    arrow::Vec<uint32_t> out = arrow::Vec<uint32_t>::with_capacity(n);
    const N* src = a.values().data();
    uint32_t* dst = out.data();
    for (size_t i = 0; i < n; ++i) {
      const int64_t v = int64_t(src[i]);
      const int64_t p = v < 0 ? v + len : v;
      // Both tests must come before the narrowing cast: without them -1 or 4294967296 would wrap,
      // the latter to row 0, and silently select a wrong row.
      dst[i] = (p < 0 || p > int64_t(kNoRow)) ? kNoRow : uint32_t(p);
    }
    // The vector was created with capacity but no length and filled through its raw pointer, so
    // the length is set once all n slots are written. Slots under nulls are computed as well,
    // which leaves none uninitialised.
    out.set_len(n);
    return arrow::PrimitiveArray<uint32_t>::with_default_dtype(
        arrow::Buffer<uint32_t>(std::move(out)), a.optional_validity());
  });
}

}  // namespace

Result<IdxColumn> index_to_row_positions(const Series& index, uint64_t target_len) {
  const DataType& dtype = index.dtype();
  if (dtype.is_unsigned_integer()) {
    VEXIL_ASSIGN_OR_RETURN(Series cast,
                           series_cast(index, DataType::uint32(), CastMode::NonStrict));
    // A non-strict cast turns a value that does not fit into null instead of failing, so a changed
    // null count reveals the overflow. For example, a UInt64 index [1, 4294967296] without nulls
    // comes back with one null and is rejected.
    if (cast.null_count() != index.null_count()) {
      return EngineError::out_of_bounds("some integers did not fit vexil' index size");
    }
    return downcast_series<UInt32Type>(cast);
  }
  switch (dtype.tag()) {
    // Widening to Int32 loses nothing and lets these types share the Int32 instantiation of
    // signed_positions.
    case DTag::Int8:
    case DTag::Int16: {
      VEXIL_ASSIGN_OR_RETURN(Series wide,
                             series_cast(index, DataType::int32(), CastMode::NonStrict));
      return signed_positions(downcast_series<Int32Type>(wide), target_len);
    }
    case DTag::Int32:
      return signed_positions(downcast_series<Int32Type>(index), target_len);
    case DTag::Int64:
      return signed_positions(downcast_series<Int64Type>(index), target_len);
    default:
      break;
  }
  return EngineError::invalid_operation("expected integers as index");
}

namespace {

// Scans in blocks of 1024: the inner loop has no branch on the data, which suits vectorisation,
// and the exit test runs once per block. A negative at row 10 of 3000 ends the scan after the
// first block. Validity is not consulted, so a negative left under a null gives false, and an
// empty column gives true.
template <class T>
bool no_negative_values(const ChunkedColumn<T>& column) {
  using N = typename T::Native;
  constexpr size_t kBlock = 1024;
  for (const auto& chunk : column.chunks()) {
    const auto& a = static_cast<const arrow::PrimitiveArray<N>&>(*chunk);
    const N* v = a.values().data();
    const size_t n = a.len();
    for (size_t start = 0; start < n; start += kBlock) {
      const size_t end = std::min(n, start + kBlock);
      bool all = true;
      for (size_t i = start; i < end; ++i) all &= v[i] >= 0;
      if (!all) return false;
    }
  }
  return true;
}

}  // namespace

bool index_surely_non_negative(const Series& index) {
  const DataType& dtype = index.dtype();
  if (dtype.is_unsigned_integer()) return true;
  switch (dtype.tag()) {
    case DTag::Int8:
      return no_negative_values(downcast_series<Int8Type>(index));
    case DTag::Int16:
      return no_negative_values(downcast_series<Int16Type>(index));
    case DTag::Int32:
      return no_negative_values(downcast_series<Int32Type>(index));
    case DTag::Int64:
      return no_negative_values(downcast_series<Int64Type>(index));
    default:
      break;
  }
  return false;
}

}  // namespace vexil
