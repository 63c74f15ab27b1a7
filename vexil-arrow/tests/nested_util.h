/// Small builders of nested arrays for the nested-array tests.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "vexil-arrow/array/binview/mutable.h"
#include "vexil-arrow/array/boolean/boolean.h"
#include "vexil-arrow/array/fixed_size_list/fixed_size_list.h"
#include "vexil-arrow/array/list/list.h"
#include "vexil-arrow/array/map/map.h"
#include "vexil-arrow/array/primitive/primitive.h"
#include "vexil-arrow/array/struct_/struct_.h"
#include "vexil-arrow/array/union/union.h"
#include "vexil-arrow/bitmap/builder.h"

namespace vexil::arrow::test {

using T = ArrowDataType;
using OptI64 = std::vector<std::optional<int64_t>>;

// Turns plain vectors of optionals, offsets and bools into Arrow arrays, and reads arrays back
// into vectors that a test can compare in one line. The leaf builders return a boxed ArrayRef,
// which the list and struct builders take over as their child. Those derive the data type from the
// child, so a test never has to spell it out, and go through new_checked.
inline Field item(ArrowDataType t) { return Field("item", std::move(t), true); }

// A true entry becomes a set bit, which in a validity bitmap marks a row as present.
inline Bitmap bits(const std::vector<bool>& b) {
  BitmapBuilder out = BitmapBuilder::with_capacity(b.size());
  for (bool x : b) out.push(x);
  return std::move(out).freeze();
}

inline ArrayRef i64s(const OptI64& v) {
  return std::make_unique<PrimitiveArray<int64_t>>(PrimitiveArray<int64_t>::from_options(v));
}
inline ArrayRef i32s(const std::vector<std::optional<int32_t>>& v) {
  return std::make_unique<PrimitiveArray<int32_t>>(PrimitiveArray<int32_t>::from_options(v));
}
inline ArrayRef f64s(const std::vector<std::optional<double>>& v) {
  return std::make_unique<PrimitiveArray<double>>(PrimitiveArray<double>::from_options(v));
}
inline ArrayRef texts(const std::vector<std::optional<std::string>>& v) {
  Utf8ViewBuilder b = Utf8ViewBuilder::with_capacity(v.size());
  for (const auto& s : v) {
    // Only nullopt becomes a null; an empty string is pushed as a value.
    if (s) {
      b.push_value(std::string_view(*s));
    } else {
      b.push_null();
    }
  }
  return std::make_unique<Utf8ViewArray>(std::move(b).finish());
}

template <class O>
OffsetsBuffer<O> offsets_of(const std::vector<O>& v) {
  // Nothing is checked at this point, so the caller must pass at least one entry and keep the
  // entries from decreasing; n lists need n + 1 entries.
  return OffsetsBuffer<O>::new_unchecked(Buffer<O>::from_slice(v));
}

/// A large list over `child` (type from the child) with the given offsets and optional validity bits.
inline LargeListArray large_list(ArrayRef child, const std::vector<int64_t>& offsets,
                                 std::optional<std::vector<bool>> valid = std::nullopt) {
  // The type is read before the child is moved from; doing it inside the call below would leave
  // the order of the two open.
  ArrowDataType dtype = large_list_dtype_of(child->dtype());
  std::optional<Bitmap> v;
  if (valid) v = bits(*valid);
  return LargeListArray::new_checked(std::move(dtype), offsets_of<int64_t>(offsets), std::move(child), std::move(v));
}

inline FixedSizeListArray fixed_list(ArrayRef child, size_t width,
                                     std::optional<std::vector<bool>> valid = std::nullopt) {
  ArrowDataType dtype = fixed_size_list_dtype_of(child->dtype(), width);
  // Width 0 would divide by zero, so it yields 0 rows. Otherwise 6 child values of width 3 give 2
  // rows.
  const size_t n = width == 0 ? 0 : child->len() / width;
  std::optional<Bitmap> v;
  if (valid) v = bits(*valid);
  return FixedSizeListArray::new_checked(std::move(dtype), n, std::move(child), std::move(v));
}

/// Returns the boxed arrays as one vector.
template <class... A>
std::vector<ArrayRef> arrays(A&&... a) {
  // The fold pushes from left to right, so argument k ends up at index k and lines up with the
  // names given to struct_of.
  std::vector<ArrayRef> out;
  (out.push_back(std::forward<A>(a)), ...);
  return out;
}

/// A struct of the named children (all of one length); the length comes from the validity when given.
inline StructArray struct_of(const std::vector<std::string>& names, std::vector<ArrayRef> values,
                             std::optional<std::vector<bool>> valid = std::nullopt) {
  std::vector<Field> fields;
  size_t n = 0;
  for (size_t k = 0; k < names.size(); ++k) {
    fields.emplace_back(NameStr(names[k]), values[k]->dtype(), true);
    // The last child's length wins, and no comparison with the earlier ones is made in this loop.
    n = values[k]->len();
  }
  std::optional<Bitmap> v;
  if (valid) {
    v = bits(*valid);
    // For a struct without fields the loop leaves n at 0, so the validity is the one way to give
    // it rows: two bits make 2 rows.
    n = valid->size();
  }
  return StructArray::new_checked(T::struct_(std::move(fields)), n, std::move(values), std::move(v));
}

/// Reads back an Int64 array as optional values.
inline OptI64 read_i64(const Array& a) {
  // The array must be an Int64 primitive array, so a list's child is passed here and not the list
  // itself.
  const auto& t = array_cast<PrimitiveArray<int64_t>>(a);
  OptI64 out;
  for (size_t i = 0; i < t.len(); ++i) out.push_back(t.get(i));
  return out;
}

/// Reads back the offsets of a list array.
template <class O>
std::vector<O> offsets_vec(const OffsetsBuffer<O>& o) {
  return std::vector<O>(o.span().begin(), o.span().end());
}

}  // namespace vexil::arrow::test
