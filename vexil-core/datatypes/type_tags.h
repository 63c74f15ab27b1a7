/// The column type tags: for each physical DataType, its native value, chunk array class and DataType.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <type_traits>

#include "vexil-arrow/array/binary/binary.h"
#include "vexil-arrow/array/binview/binview.h"
#include "vexil-arrow/array/boolean/boolean.h"
#include "vexil-arrow/array/list/list.h"
#include "vexil-arrow/array/primitive/primitive.h"
#include "vexil-core/datatypes/dtype.h"

namespace vexil {

/// A tag of a column over PrimitiveArray<N> whose DataType tag is `D`.
///
/// `Native` is the stored element; `Value` is what a row read yields (the same for numbers); `Array` is the
/// concrete chunk class. Every tag also offers `dtype()` (the column's DataType) and `kTag`.
template <class N, DTag D>
struct NumericTypeTag {
  using Native = N;
  using Value = N;
  using Array = arrow::PrimitiveArray<N>;
  static constexpr DTag kTag = D;
  static DataType dtype() { return DataType(D); }
};

using UInt8Type = NumericTypeTag<uint8_t, DTag::UInt8>;
using UInt16Type = NumericTypeTag<uint16_t, DTag::UInt16>;
using UInt32Type = NumericTypeTag<uint32_t, DTag::UInt32>;
using UInt64Type = NumericTypeTag<uint64_t, DTag::UInt64>;
using Int8Type = NumericTypeTag<int8_t, DTag::Int8>;
using Int16Type = NumericTypeTag<int16_t, DTag::Int16>;
using Int32Type = NumericTypeTag<int32_t, DTag::Int32>;
using Int64Type = NumericTypeTag<int64_t, DTag::Int64>;
using Int128Type = NumericTypeTag<__int128, DTag::Int128>;
using Float32Type = NumericTypeTag<float, DTag::Float32>;
using Float64Type = NumericTypeTag<double, DTag::Float64>;

/// Booleans held as BooleanArray bit sequences.
struct BooleanType {
  using Native = bool;
  using Value = bool;
  using Array = arrow::BooleanArray;
  static constexpr DTag kTag = DTag::Boolean;
  static DataType dtype() { return DataType::boolean(); }
};

/// UTF-8 text held as Utf8ViewArray; values borrow the chunk's bytes.
struct StringType {
  using Native = std::string_view;
  using Value = std::string_view;
  using Array = arrow::Utf8ViewArray;
  static constexpr DTag kTag = DTag::String;
  static DataType dtype() { return DataType::string(); }
};

/// Bytes held as BinaryViewArray; values borrow the chunk's bytes.
struct BinaryType {
  using Native = std::span<const uint8_t>;
  using Value = std::span<const uint8_t>;
  using Array = arrow::BinaryViewArray;
  static constexpr DTag kTag = DTag::Binary;
  static DataType dtype() { return DataType::binary(); }
};

/// Bytes held as binary arrays with 64-bit offsets.
struct BinaryOffsetType {
  using Native = std::span<const uint8_t>;
  using Value = std::span<const uint8_t>;
  using Array = arrow::BinaryArray<int64_t>;
  static constexpr DTag kTag = DTag::BinaryOffset;
  static DataType dtype() { return DataType::binary_offset(); }
};

/// Lists held as LargeListArray (64-bit offsets); a row is its list's child slice. The column's DataType
/// carries the inner type, so `dtype()` is only the placeholder of an empty column.
struct ListType {
  using Native = arrow::ArrayRef;
  using Value = arrow::ArrayRef;
  using Array = arrow::LargeListArray;
  static constexpr DTag kTag = DTag::List;
  static DataType dtype() { return DataType::list(DataType()); }
};

// The tag lists. Every typed dispatch, explicit instantiation and typed-test list is generated from
// them (type_visit.h), so adding a type is one line here. UInt8, UInt16 and Int128 have columns but
// no Series form: no SeriesImpl exists for them.

/// Calls X(Tag) for every numeric tag whose columns a Series holds.
#define VEXIL_FOR_EACH_SERIES_NUMERIC_TAG(X) \
  X(UInt32Type)                              \
  X(UInt64Type)                              \
  X(Int8Type)                                \
  X(Int16Type)                               \
  X(Int32Type)                               \
  X(Int64Type)                               \
  X(Float32Type)                             \
  X(Float64Type)

/// Calls X(Tag) for every numeric tag that has columns but no Series form.
#define VEXIL_FOR_EACH_COLUMN_ONLY_NUMERIC_TAG(X) \
  X(UInt8Type)                                   \
  X(UInt16Type)                                  \
  X(Int128Type)

/// Calls X(Tag) for every tag whose chunks are PrimitiveArrays.
#define VEXIL_FOR_EACH_NUMERIC_TAG(X)   \
  VEXIL_FOR_EACH_SERIES_NUMERIC_TAG(X) \
  VEXIL_FOR_EACH_COLUMN_ONLY_NUMERIC_TAG(X)

/// Calls X(Tag) for every tag whose columns a Series holds (one SeriesWrap instantiation each).
#define VEXIL_FOR_EACH_SERIES_TAG(X)   \
  VEXIL_FOR_EACH_SERIES_NUMERIC_TAG(X) \
  X(BooleanType)                       \
  X(StringType)                        \
  X(BinaryType)                        \
  X(BinaryOffsetType)

/// Calls X(Tag) for every column tag with a ChunkedColumn instantiation.
#define VEXIL_FOR_EACH_COLUMN_TAG(X) \
  VEXIL_FOR_EACH_SERIES_TAG(X)       \
  VEXIL_FOR_EACH_COLUMN_ONLY_NUMERIC_TAG(X)

template <class T>
struct IsNumericTag : std::false_type {};
template <class N, DTag D>
struct IsNumericTag<NumericTypeTag<N, D>> : std::true_type {};

/// A tag whose chunks are PrimitiveArray<T::Native>.
template <class T>
concept NumericTag = IsNumericTag<T>::value;
/// A tag whose chunks are view arrays (String, Binary).
template <class T>
concept ViewTag = std::is_same_v<T, StringType> || std::is_same_v<T, BinaryType>;
/// Any column tag of this header.
template <class T>
concept ColumnTag = NumericTag<T> || ViewTag<T> || std::is_same_v<T, BooleanType> ||
                    std::is_same_v<T, BinaryOffsetType> || std::is_same_v<T, ListType>;
/// The List column tag.
template <class T>
concept ListTag = std::is_same_v<T, ListType>;

template <class T>
struct IsSeriesTag : std::false_type {};
#define VEXIL_SERIES_TAG_TRAIT(T) \
  template <>                     \
  struct IsSeriesTag<T> : std::true_type {};
VEXIL_FOR_EACH_SERIES_TAG(VEXIL_SERIES_TAG_TRAIT)
#undef VEXIL_SERIES_TAG_TRAIT

/// A tag whose columns a Series holds.
template <class T>
concept SeriesTag = IsSeriesTag<T>::value;
/// A numeric tag of integers (Int128 included).
template <class T>
concept IntegerTag = NumericTag<T> && !std::is_floating_point_v<typename T::Native>;
/// A numeric tag of floats.
template <class T>
concept FloatTag = NumericTag<T> && std::is_floating_point_v<typename T::Native>;

/// Returns the numeric tag of a native type (`NumericTagOf<int64_t>` is Int64Type).
template <class N>
struct NumericTagFor;
#define VEXIL_NUMERIC_TAG_FOR(T)            \
  template <>                               \
  struct NumericTagFor<typename T::Native> { \
    using type = T;                         \
  };
VEXIL_FOR_EACH_NUMERIC_TAG(VEXIL_NUMERIC_TAG_FOR)
#undef VEXIL_NUMERIC_TAG_FOR
template <class N>
using NumericTagOf = typename NumericTagFor<N>::type;

}  // namespace vexil
