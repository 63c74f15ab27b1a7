/// Scalar: one owned value together with the DataType it stands for, and its one-row Series.
#pragma once

#include <utility>

#include "vexil-core/datatypes/any_value.h"
#include "vexil-core/datatypes/dtype.h"
#include "vexil-utils/vx_str/name_str.h"

namespace vexil {

class Series;

/// One value and its DataType. `value` is Null or representable as a value of `dtype`, and it never borrows:
/// every payload is owned or shared, so a Scalar outlives the column it was read from. A plain value, safe to
/// copy between threads.
struct Scalar {
  DataType dtype;
  AnyValue value;

  Scalar() = default;
  /// Builds a Scalar from a type and a value; borrowed payloads of `v` are copied into owned storage.
  Scalar(DataType t, AnyValue v) : dtype(std::move(t)), value(value_into_owned(std::move(v))) {}

  /// Builds a null Scalar of `t`.
  static Scalar null(DataType t) { return Scalar(std::move(t), AnyValue::null()); }

  bool is_null() const { return value.is_null(); }
};

/// Returns the value converted to the Scalar's DataType where the strict value conversion gives one, else a copy
/// of the value itself.
AnyValue scalar_value_as_dtype(const Scalar& scalar);

/// Returns a Series named `name` holding the Scalar's value once, of type `scalar.dtype`.
Series scalar_to_series(Scalar scalar, NameStr name);

}  // namespace vexil
