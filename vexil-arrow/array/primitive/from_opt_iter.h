/// Primitive arrays collected from sources of optional values: values and validity filled in one pass.
#pragma once

#include <cstddef>
#include <optional>
#include <utility>

#include "vexil-arrow/array/primitive/primitive.h"
#include "vexil-arrow/bitmap/builder.h"
#include "vexil-arrow/vec/vec.h"

namespace vexil::arrow {

/// Builds a PrimitiveArray of T's default data type from exactly `n` optional values. `item(i, slot)` is
/// called for i = 0 .. n - 1 in order; it writes the value of item i into `slot` and returns whether the item
/// is present. A null item's slot is overwritten with zero whatever the callback left there, so null rows
/// always hold 0 (+0.0 for floats). The validity is absent when every item is present (and for n = 0),
/// otherwise it has exactly n bits and a known unset count. One pass, no capacity check per item.
template <NativeType T, class F>
PrimitiveArray<T> primitive_array_from_trusted_opt_iter(size_t n, F&& item) {
  Vec<T> values = Vec<T>::with_capacity(n);
  BitmapBuilder validity = BitmapBuilder::with_capacity(n);
  T* out = values.data();
  for (size_t i = 0; i < n; ++i) {
    T v{};
    const bool present = item(i, v);
    out[i] = present ? v : T{};
    validity.push_unchecked(present);
  }
  values.set_len(n);
  return PrimitiveArray<T>::with_default_dtype(Buffer<T>(std::move(values)), std::move(validity).into_validity());
}

/// As `primitive_array_from_trusted_opt_iter` for a source that only hints at its length: `next(slot)`
/// returns nothing at the end, else whether the item is present (its value written into `slot`). The value
/// vector starts from `hint` and grows by doubling; the result holds the items actually yielded.
template <NativeType T, class F>
PrimitiveArray<T> primitive_array_from_opt_iter(size_t hint, F&& next) {
  Vec<T> values = Vec<T>::with_capacity(hint);
  BitmapBuilder validity = BitmapBuilder::with_capacity(hint);
  for (;;) {
    T v{};
    const std::optional<bool> present = next(v);
    if (!present) break;
    values.push_back(*present ? v : T{});
    validity.push(*present);
  }
  return PrimitiveArray<T>::with_default_dtype(Buffer<T>(std::move(values)), std::move(validity).into_validity());
}

}  // namespace vexil::arrow
