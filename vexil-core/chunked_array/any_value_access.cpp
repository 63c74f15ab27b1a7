/// Reading one row of a chunk as an AnyValue.
#include "vexil-core/chunked_array/any_value_access.h"

#include <fmt/format.h>

#include <atomic>

#include "vexil-arrow/array/binary/binary.h"
#include "vexil-arrow/array/binview/binview.h"
#include "vexil-arrow/array/boolean/boolean.h"
#include "vexil-arrow/array/primitive/primitive.h"
#include "vexil-error/panic.h"

namespace vexil {

namespace {

std::atomic<ListRowReader> g_list_row_reader{nullptr};

template <class N>
N primitive_at(const arrow::Array& chunk, size_t index) {
  return arrow::array_cast<arrow::PrimitiveArray<N>>(chunk).value_unchecked(index);
}

template <int Kind>
AnyValue categorical_at(const arrow::Array& chunk, size_t index, const DataType& dtype) {
  if (dtype.category_map() == nullptr) [[unlikely]] panic("called `Option::unwrap()` on a `None` value");
  return av::CategoricalBorrowed<Kind>{primitive_at<uint32_t>(chunk, index), dtype.category_map().get(), nullptr};
}

}  // namespace

void register_list_row_reader(ListRowReader reader) { g_list_row_reader.store(reader, std::memory_order_release); }

Result<AnyValue> array_value_to_any_value(const arrow::Array& chunk, size_t index, const DataType& dtype) {
  if (chunk.is_null(index)) return AnyValue::null();
  switch (dtype.tag()) {
    case DTag::Boolean:
      return AnyValue(arrow::array_cast<arrow::BooleanArray>(chunk).value_unchecked(index));
    case DTag::UInt8:
      return AnyValue(primitive_at<uint8_t>(chunk, index));
    case DTag::UInt16:
      return AnyValue(primitive_at<uint16_t>(chunk, index));
    case DTag::UInt32:
      return AnyValue(primitive_at<uint32_t>(chunk, index));
    case DTag::UInt64:
      return AnyValue(primitive_at<uint64_t>(chunk, index));
    case DTag::Int8:
      return AnyValue(primitive_at<int8_t>(chunk, index));
    case DTag::Int16:
      return AnyValue(primitive_at<int16_t>(chunk, index));
    case DTag::Int32:
      return AnyValue(primitive_at<int32_t>(chunk, index));
    case DTag::Int64:
      return AnyValue(primitive_at<int64_t>(chunk, index));
    case DTag::Int128:
      return AnyValue(primitive_at<__int128>(chunk, index));
    case DTag::Float32:
      return AnyValue(primitive_at<float>(chunk, index));
    case DTag::Float64:
      return AnyValue(primitive_at<double>(chunk, index));
    case DTag::String:
      return AnyValue(av::String{arrow::array_cast<arrow::Utf8ViewArray>(chunk).value_unchecked(index)});
    case DTag::Binary:
      return AnyValue(av::Binary{arrow::array_cast<arrow::BinaryViewArray>(chunk).value_unchecked(index)});
    case DTag::BinaryOffset:
      return AnyValue(av::Binary{arrow::array_cast<arrow::BinaryArray<int64_t>>(chunk).value_unchecked(index)});
    case DTag::Date:
      return AnyValue(av::Date{primitive_at<int32_t>(chunk, index)});
    case DTag::Datetime: {
      std::optional<std::string_view> zone;
      if (dtype.time_zone()) zone = dtype.time_zone()->view();
      return AnyValue(av::Datetime{primitive_at<int64_t>(chunk, index), dtype.time_unit(), zone});
    }
    case DTag::Duration:
      return AnyValue(av::Duration{primitive_at<int64_t>(chunk, index), dtype.time_unit()});
    case DTag::Time:
      return AnyValue(av::Time{primitive_at<int64_t>(chunk, index)});
    case DTag::List: {
      ListRowReader reader = g_list_row_reader.load(std::memory_order_acquire);
      if (reader == nullptr) return EngineError::invalid_operation("reading list rows as values is not built yet");
      return reader(chunk, index, dtype);
    }
    case DTag::Null:
      return AnyValue::null();
    case DTag::Categorical:
      return categorical_at<0>(chunk, index, dtype);
    case DTag::Enum:
      return categorical_at<1>(chunk, index, dtype);
    case DTag::Unknown:
      break;
  }
  panic(fmt::format("not implemented for {}", dtype.debug()));
}

}  // namespace vexil
