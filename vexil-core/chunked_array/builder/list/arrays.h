/// ListOfArraysBuilder: assembles one LargeListArray from whole child arrays, one list per push.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "vexil-arrow/array/list/list.h"
#include "vexil-arrow/bitmap/builder.h"
#include "vexil-arrow/offset/offsets.h"

namespace vexil {

/// Collects lists as child arrays (clones sharing their storages) and concatenates them once, at finish.
/// The validity stays absent until the first null list. Not thread-safe; finish once.
class ListOfArraysBuilder {
 public:
  explicit ListOfArraysBuilder(size_t capacity = 0);

  /// Appends one present list holding every entry of each of `parts`, in order.
  void push_parts(const std::vector<const arrow::Array*>& parts);
  /// Appends one present list holding every entry of `values`.
  void push_array(const arrow::Array& values) { push_parts({&values}); }
  /// Appends an empty, present list.
  void push_empty();
  /// Appends a null list.
  void push_null();
  size_t len() const { return offsets_.len_proxy(); }

  /// Builds the array: LargeList of a nullable "item" Field. The child type is `child_dtype` when given,
  /// else that of the first non-Null child, else Null. Null-typed children become nulls of the child type.
  /// A validity without an unset bit is dropped. Panics when children of two other types meet.
  arrow::LargeListArray finish(std::optional<arrow::ArrowDataType> child_dtype) &&;

 private:
  void push_validity(bool valid);

  std::vector<arrow::ArrayRef> children_;
  arrow::Offsets<int64_t> offsets_;
  std::optional<arrow::BitmapBuilder> validity_;
  int64_t total_ = 0;
};

}  // namespace vexil
