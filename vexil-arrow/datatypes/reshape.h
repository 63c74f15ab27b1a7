/// Shapes of nested fixed-size lists: reshape dimensions, reshaping a flat array into fixed-size lists,
/// reading the shape back and pushing list nulls down into the child.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "vexil-arrow/array/array.h"
#include "vexil-arrow/array/fixed_size_list/fixed_size_list.h"
#include "vexil-error/result.h"

namespace vexil::arrow {

/// One dimension of a shape, stored as one word: 0 is "inferred" (worked out from the length), size + 1 a
/// given size.
struct ReshapeDimension {
  uint64_t word = 0;

  static constexpr ReshapeDimension infer() { return ReshapeDimension{0}; }
  /// Panics "assertion failed: v <= i64::MAX as u64" for a size that a signed 64-bit value cannot hold.
  static ReshapeDimension specified(uint64_t size);
  constexpr bool is_infer() const { return word == 0; }
  /// Returns the size of a given dimension (the caller checks `is_infer` first).
  constexpr uint64_t size() const { return word - 1; }
  /// Returns "inferred" or the size in decimal.
  std::string text() const;
};

/// Returns the text of a shape: "(2, 3)", "(inferred, 3)", "(3)".
std::string shape_text(std::span<const ReshapeDimension> shape);

/// Wraps `leaf` into as many levels of fixed-size lists as `shape` has dimensions beyond the first (each
/// level's child field "item", nullable), sharing every storage. The first dimension takes part only in the
/// size checks. One dimension returns the leaf itself. InvalidOperation "at least one dimension must be
/// specified", "can only specify one inferred dimension", "cannot reshape empty array into shape without zero
/// dimension: {}", "cannot reshape non-empty array into shape containing a zero dimension: {}", "cannot
/// reshape array of size {} into shape {}".
Result<ArrayRef> reshape_into_fixed_size_lists(ArrayRef leaf, std::span<const ReshapeDimension> shape);

/// Returns [length, size] of `array` followed by the size of every nested fixed-size list level.
std::vector<ReshapeDimension> fixed_size_list_dimensions(const FixedSizeListArray& array);

/// Returns a copy whose child is null under every null list (the child's own nulls kept), with the same
/// type, length, width and validity.
FixedSizeListArray fixed_size_list_push_validity_down(const FixedSizeListArray& array);

}  // namespace vexil::arrow
