/// Reading one row of a chunk as an AnyValue.
#include "vexil-core/chunked_array/any_value_access.h"

#include <fmt/format.h>

#include "vexil-arrow/array/binary/binary.h"
#include "vexil-arrow/array/binview/binview.h"
#include "vexil-arrow/array/boolean/boolean.h"
#include "vexil-arrow/array/list/list.h"
#include "vexil-arrow/array/primitive/primitive.h"
#include "vexil-core/datatypes/type_visit.h"
#include "vexil-core/series/series.h"
#include "vexil-error/panic.h"

namespace vexil {

namespace {

// Reads the physical value without looking at validity, so the row must already be known to be
// valid. N has to be the storage type of the chunk, such as int32_t for a Date or int64_t for a
// Time.
template <class N>
N primitive_at(const arrow::Array& chunk, size_t index) {
  return arrow::array_cast<arrow::PrimitiveArray<N>>(chunk).value_unchecked(index);
}

// Kind is 0 for Categorical and 1 for Enum. The result holds the row's code and the raw map
// pointer, which takes no reference of its own, so the DataType has to keep the map alive.
template <int Kind>
AnyValue categorical_at(const arrow::Array& chunk, size_t index, const DataType& dtype) {
  if (dtype.category_map() == nullptr) [[unlikely]] panic("called `Option::unwrap()` on a `None` value");
  return av::CategoricalBorrowed<Kind>{primitive_at<uint32_t>(chunk, index), dtype.category_map().get(), nullptr};
}

// Rows of the DataTypes that are not plain column tags: logical types over their physical chunks, Null.
Result<AnyValue> logical_value_to_any_value(const arrow::Array& chunk, size_t index, const DataType& dtype) {
  switch (dtype.tag()) {
    case DTag::Date:
      return AnyValue(av::Date{primitive_at<int32_t>(chunk, index)});
    case DTag::Datetime: {
      std::optional<std::string_view> zone;
      // The zone is a view into the text held by `dtype`, not a copy.
      if (dtype.time_zone()) zone = dtype.time_zone()->view();
      return AnyValue(av::Datetime{primitive_at<int64_t>(chunk, index), dtype.time_unit(), zone});
    }
    case DTag::Duration:
      return AnyValue(av::Duration{primitive_at<int64_t>(chunk, index), dtype.time_unit()});
    case DTag::Time:
      return AnyValue(av::Time{primitive_at<int64_t>(chunk, index)});
    case DTag::List: {
      ChunkVec row;
      // The row's child array becomes the single chunk of an unnamed Series, and the inner
      // DataType gives those physical values their logical meaning.
      row.push_back(arrow::array_cast<arrow::LargeListArray>(chunk).value_unchecked(index));
      Series s = series_from_chunks_and_dtype(NameStr(), std::move(row), dtype.inner());
      return AnyValue(av::List{s.shared_impl()});
    }
    case DTag::Null:
      return AnyValue::null();
    case DTag::Categorical:
      return categorical_at<0>(chunk, index, dtype);
    case DTag::Enum:
      return categorical_at<1>(chunk, index, dtype);
    default:
      break;
  }
  panic(fmt::format("not implemented for {}", dtype.debug()));
}

}  // namespace

Result<AnyValue> array_value_to_any_value(const arrow::Array& chunk, size_t index, const DataType& dtype) {
  // This must come first: the reads below are unchecked, and a null row returns here even under a
  // type that would panic further down.
  if (chunk.is_null(index)) return AnyValue::null();
  return visit_column_tag(
      dtype,
      [&]<class T>(std::type_identity<T>) -> Result<AnyValue> {
        const auto value = arrow::array_cast<typename T::Array>(chunk).value_unchecked(index);
        // Strings and bytes need their own wrappers to pick the AnyValue kind; the other column
        // tags convert straight from their native value.
        if constexpr (std::is_same_v<T, StringType>) {
          return AnyValue(av::String{value});
        } else if constexpr (std::is_same_v<typename T::Native, std::span<const uint8_t>>) {
          return AnyValue(av::Binary{value});
        } else {
          return AnyValue(value);
        }
      },
      [&]() -> Result<AnyValue> { return logical_value_to_any_value(chunk, index, dtype); });
}

}  // namespace vexil
