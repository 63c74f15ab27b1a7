/// Row-by-row reads of a one-chunk Series of a physical type as AnyValues, specialised per element type.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "vexil-arrow/array/binview/binview.h"
#include "vexil-arrow/bitmap/bitmap.h"
#include "vexil-core/series/series.h"

namespace vexil {

/// Yields the rows of one chunk as AnyValues. The form is chosen once: the native numbers, Boolean and String
/// read their buffers directly (a chunk without nulls never reads a validity bit); every other physical type
/// reads through `array_value_to_any_value`. Texts and bytes borrow the chunk: the iterator and its values must
/// not outlive the Series.
class PhysicalValueIter {
 public:
  enum class Form : uint8_t { Int8, Int16, Int32, Int64, UInt32, UInt64, Float32, Float64, Boolean, String, General };

  /// `series` must be of its own physical type and hold exactly one chunk (broken invariants otherwise).
  explicit PhysicalValueIter(const Series& series);

  Form form() const { return form_; }
  size_t remaining() const { return end_ - pos_; }
  /// Returns the next row, or none after the last.
  std::optional<AnyValue> next() {
    if (pos_ == end_) return std::nullopt;
    return read(pos_++);
  }

 private:
  AnyValue read(size_t i) const {
    if (validity_ != nullptr && !validity_->get_bit_unchecked(i)) return AnyValue::null();
    switch (form_) {
      case Form::Int8:
        return AnyValue(static_cast<const int8_t*>(values_)[i]);
      case Form::Int16:
        return AnyValue(static_cast<const int16_t*>(values_)[i]);
      case Form::Int32:
        return AnyValue(static_cast<const int32_t*>(values_)[i]);
      case Form::Int64:
        return AnyValue(static_cast<const int64_t*>(values_)[i]);
      case Form::UInt32:
        return AnyValue(static_cast<const uint32_t*>(values_)[i]);
      case Form::UInt64:
        return AnyValue(static_cast<const uint64_t*>(values_)[i]);
      case Form::Float32:
        return AnyValue(static_cast<const float*>(values_)[i]);
      case Form::Float64:
        return AnyValue(static_cast<const double*>(values_)[i]);
      case Form::Boolean:
        return AnyValue(bits_->get_bit_unchecked(i));
      case Form::String:
        return AnyValue::string(strings_->value_unchecked(i));
      case Form::General:
        break;
    }
    return read_general(i);
  }
  AnyValue read_general(size_t i) const;

  Form form_ = Form::General;
  const arrow::Array* chunk_ = nullptr;
  const DataType* dtype_ = nullptr;
  const void* values_ = nullptr;
  const arrow::Bitmap* bits_ = nullptr;
  const arrow::Utf8ViewArray* strings_ = nullptr;
  // Present only when the chunk has nulls.
  const arrow::Bitmap* validity_ = nullptr;
  size_t pos_ = 0;
  size_t end_ = 0;
};

inline PhysicalValueIter series_physical_iter(const Series& series) { return PhysicalValueIter(series); }

}  // namespace vexil
