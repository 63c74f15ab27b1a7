/// The list-of-arrays builder: a large list built from child arrays that arrive one list at a time, and the
/// list collections built on it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "vexil-arrow/array/list/list.h"
#include "vexil-arrow/bitmap/builder.h"
#include "vexil-arrow/vec/vec.h"
#include "vexil-error/result.h"

namespace vexil::arrow {

/// Collects child arrays as the elements of one ListArray<int64_t>, concatenated once at the finish.
///
/// Pushes record references and offsets only: the builder borrows every pushed array, and the caller keeps
/// them alive until `finish` returns. The validity is created at the first null list. Used by one thread.
class ListOfArraysBuilder {
 public:
  /// Reserves room for `capacity` lists.
  explicit ListOfArraysBuilder(size_t capacity);

  /// Appends one list holding the elements of `array`.
  void push(const Array& array);
  /// Appends one list holding the elements of every array in order (none: an empty list).
  void push_multiple(std::span<const Array* const> arrays);
  /// Appends a null list (the validity is created at the first one).
  void push_null();
  /// Appends an empty, valid list; never creates a validity.
  void push_empty();
  /// Returns the number of lists pushed.
  size_t len() const { return offsets_.size() - 1; }

  /// Builds the list array: the children concatenated (children of a null-only type are first retyped to the
  /// first other child's type), typed LargeList of a nullable "item" of `inner` (or of the first child's
  /// type; Null without children). Returns InvalidOperation "It is not possible to concatenate arrays of
  /// different data types." for children of two types, ComputeError of the list constructor when `inner`
  /// differs from the children's type, or a growable's refusal.
  Result<ListArray<int64_t>> finish(std::optional<ArrowDataType> inner) &&;

 private:
  void init_validity();

  std::vector<const Array*> children_;
  Vec<int64_t> offsets_;
  std::optional<BitmapBuilder> validity_;
  int64_t total_ = 0;
};

/// Returns the large list whose row i is rows[i] (a null row where it is null). `target` must be a List,
/// FixedSizeList or LargeList type (else the stop "expected nested type in ListArray collect"); the child
/// takes the storage form of its element type. Rows of another element type stop (an internal fault).
ListArray<int64_t> list_array_from_optional_arrays(const ArrowDataType& target, std::span<const Array* const> rows);

/// Returns a large list of no list or of the one list `child`, typed by the storage form of the element
/// type of `list_type` (List, FixedSizeList or LargeList, else the stop above).
ListArray<int64_t> list_array_from_optional_child(const ArrowDataType& list_type, const Array* child);

}  // namespace vexil::arrow
