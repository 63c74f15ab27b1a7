/// The dynamic interface every Arrow array implements, and the validity rules its kinds share.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>
#include <typeinfo>
#include <utility>

#include "vexil-arrow/bitmap/bitmap.h"
#include "vexil-arrow/datatypes/datatype.h"
#include "vexil-error/panic.h"

namespace vexil::arrow {

class Array;

/// A boxed array: owned by its holder, destroyed through the interface. Cloning shares buffers.
using ArrayRef = std::unique_ptr<Array>;
/// A chunk held by several owners at once (read-only; `slice` needs an exclusive ArrayRef).
using SharedArray = std::shared_ptr<const Array>;

/// A pair of boxed halves returned by `split_in_two`: elements [0, p) and [p, len).
using ArrayHalves = std::pair<ArrayRef, ArrayRef>;

/// The interface of every Arrow array (primitive, boolean, binary, view, nested, dictionary, null).
///
/// Arrays are immutable values over shared, reference-counted Buffers and Bitmaps: cloning, slicing, splitting
/// and replacing the validity never copy element data. Every const operation may run concurrently on one
/// object; `slice` and `slice_no_check` need the only access to the object (never to its storages).
/// Bounds tests stop with a panic carrying the assertion text: they guard caller contracts, not input.
/// Concrete kinds are `final`; downcast with `array_as<T>` / `array_cast<T>`.
class Array {
 public:
  virtual ~Array() = default;

  /// Returns a new boxed array of the same kind sharing every storage (the dtype is copied).
  virtual ArrayRef boxed_clone() const = 0;
  /// Same as `boxed_clone`: the clone as a new object.
  ArrayRef clone_array() const { return boxed_clone(); }

  /// Returns the number of elements.
  virtual size_t len() const = 0;
  bool is_empty() const { return len() == 0; }
  /// Returns the data type the array reports (view kinds report their fixed type).
  virtual const ArrowDataType& dtype() const = 0;
  /// Returns the validity bitmap, or null when every element is valid. A set bit marks a valid element.
  virtual const Bitmap* validity() const = 0;

  /// Returns the number of nulls: `len` for the Null type, 0 without validity, else the validity's unset
  /// bits (counted once, then cached in the bitmap; safe under concurrent callers).
  virtual size_t null_count() const;
  bool has_nulls() const { return null_count() != 0; }
  /// Returns whether element `i` is null; panics with "assertion failed: i < self.len()" when i >= len.
  bool is_null(size_t i) const;
  /// Returns whether element `i` is null; the caller guarantees i < len.
  virtual bool is_null_no_check(size_t i) const;
  /// Returns whether element `i` is valid; panics with "assertion failed: i < self.len()" when i >= len.
  bool is_valid(size_t i) const;

  /// Splits into (head [0, offset), tail [offset, len)); this array is unchanged. Panics with
  /// "assertion failed: self.check_bound(offset)" when the kind's bound (offset <= len for most) fails.
  ArrayHalves split_in_two(size_t offset) const;
  /// Splits without the bound test. A half that holds no null keeps no validity.
  virtual ArrayHalves split_in_two_no_check(size_t offset) const = 0;

  /// Narrows this object in place to [offset, offset + length); panics with the kind's bound text
  /// ("offset + length may not exceed length of array" for most kinds) before changing anything.
  void slice(size_t offset, size_t length);
  /// Narrows without the bound test. Afterwards a validity is either absent or has a known, non-zero count.
  virtual void slice_no_check(size_t offset, size_t length) = 0;
  /// Returns a narrowed clone. Length 0 returns a new empty array of `dtype()`, whatever the offset.
  ArrayRef slice_copy(size_t offset, size_t length) const;
  /// Returns a clone narrowed by `slice_no_check`; length 0 still shares the storages.
  ArrayRef slice_copy_no_check(size_t offset, size_t length) const;

  /// Returns a clone whose validity is `validity` (stored as given, even without unset bits). Panics with
  /// "validity must be equal to the array's length" when its length differs from `len`.
  virtual ArrayRef replace_validity(std::optional<Bitmap> validity) const;

 protected:
  Array() = default;
  Array(const Array&) = default;
  Array& operator=(const Array&) = default;

  /// Returns whether `offset` is a valid split position for this kind.
  virtual bool check_bound(size_t offset) const { return offset <= len(); }
  /// Returns the text `slice` stops with when the range exceeds the array.
  virtual std::string_view slice_bound_text() const {
    return "offset + length may not exceed length of array";
  }
  /// Returns a clone whose validity is `validity`; the length has been checked.
  virtual ArrayRef with_validity_unchecked(std::optional<Bitmap> validity) const = 0;
};

/// Returns `array` as the concrete kind `T`, or null when it is another kind or element type.
template <class T>
const T* array_as(const Array& array) {
  return typeid(array) == typeid(T) ? static_cast<const T*>(&array) : nullptr;
}
template <class T>
T* array_as_mut(Array& array) {
  return typeid(array) == typeid(T) ? static_cast<T*>(&array) : nullptr;
}

/// Returns `array` as the concrete kind `T`; panics when it is another kind (a broken invariant).
template <class T>
const T& array_cast(const Array& array) {
  const T* typed = array_as<T>(array);
  if (typed == nullptr) [[unlikely]] {
    panic(std::string("array downcast to an unexpected kind: ") + typeid(array).name());
  }
  return *typed;
}

/// Narrows an optional validity to [offset, offset + length) by the Bitmap narrowing rule, counts its unset
/// bits when the rule leaves the count unknown, and drops it when it holds no unset bit.
void validity_slice_no_check(std::optional<Bitmap>& validity, size_t offset, size_t length);

/// Splits an optional validity at `offset`; each half whose count is unknown is counted, and a half
/// without unset bits becomes absent.
std::pair<std::optional<Bitmap>, std::optional<Bitmap>> validity_split_in_two(
    const std::optional<Bitmap>& validity, size_t offset);

/// Panics with "validity must be equal to the array's length" unless `validity` is absent or `len` bits long.
void check_validity_len(const std::optional<Bitmap>& validity, size_t len);

}  // namespace vexil::arrow
