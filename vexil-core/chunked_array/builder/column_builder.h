/// Typed column builders: values appended one at a time (or in bulk) and finished into a one-chunk column.
#pragma once

#include <optional>
#include <span>
#include <string_view>
#include <type_traits>
#include <utility>

#include "vexil-arrow/array/binview/mutable.h"
#include "vexil-arrow/array/boolean/boolean.h"
#include "vexil-arrow/array/primitive/builder.h"
#include "vexil-core/chunked_array/chunked_array.h"
#include "vexil-core/datatypes/arrow_convert.h"

namespace vexil {

/// Builds a numeric column of tag T. The validity costs nothing until the first null; nulls hold 0.
/// Appends are inline and never allocate past the reserved capacity per value. Not thread-safe; finish once.
template <NumericTag T>
class PrimitiveColumnBuilder {
 public:
  using Native = typename T::Native;

  /// Reserves room for `capacity` values; the chunk carries the Arrow type of T's DataType.
  PrimitiveColumnBuilder(NameStr name, size_t capacity)
      : name_(std::move(name)),
        builder_(arrow::PrimitiveArrayBuilder<Native>::with_capacity(capacity)
                     .with_dtype(data_type_to_arrow(T::dtype()))) {}

  void append_value(Native v) { builder_.push_value(v); }
  void append_null() { builder_.push_null(); }
  void append_option(std::optional<Native> v) { builder_.push(v); }
  /// Appends every value as valid.
  void append_values(std::span<const Native> values) { builder_.extend_from_slice(values); }
  void reserve(size_t additional) { builder_.reserve(additional); }
  size_t len() const { return builder_.len(); }
  /// Returns the array builder for bulk appends by readers.
  arrow::PrimitiveArrayBuilder<Native>& array_builder() { return builder_; }

  /// Returns the one-chunk column (values moved, a created validity kept); flags 0.
  ChunkedColumn<T> finish() && {
    ChunkVec chunks;
    chunks.push_back(builder_.take_boxed());
    return ChunkedColumn<T>::from_name_chunks_dtype(std::move(name_), std::move(chunks), T::dtype());
  }
  /// As `finish`, with the column length limit as ComputeError.
  Result<ChunkedColumn<T>> try_finish() && {
    ChunkVec chunks;
    chunks.push_back(builder_.take_boxed());
    return ChunkedColumn<T>::try_from_name_chunks_dtype(std::move(name_), std::move(chunks), T::dtype());
  }

 private:
  NameStr name_;
  arrow::PrimitiveArrayBuilder<Native> builder_;
};

/// Builds a Boolean column. The validity costs nothing until the first null; nulls hold false.
class BooleanColumnBuilder {
 public:
  /// Reserves ceil(capacity / 8) bytes of value bits (nothing for 0).
  BooleanColumnBuilder(NameStr name, size_t capacity)
      : name_(std::move(name)), builder_(arrow::MutableBooleanArray::with_capacity(capacity)) {}

  void append_value(bool v) { builder_.push_value(v); }
  void append_null() { builder_.push_null(); }
  void append_option(std::optional<bool> v) { builder_.push(v); }
  size_t len() const { return builder_.len(); }
  arrow::MutableBooleanArray& array_builder() { return builder_; }

  BooleanColumn finish() && {
    ChunkVec chunks;
    chunks.push_back(builder_.take_boxed());
    return BooleanColumn::from_chunks(std::move(name_), std::move(chunks));
  }
  Result<BooleanColumn> try_finish() && {
    ChunkVec chunks;
    chunks.push_back(builder_.take_boxed());
    return BooleanColumn::try_from_chunks(std::move(name_), std::move(chunks));
  }

 private:
  NameStr name_;
  arrow::MutableBooleanArray builder_;
};

/// Builds a String (T = StringType) or Binary (T = BinaryType) column over a view builder: values of at most
/// 12 bytes live in their View, longer ones are copied into shared data buffers. Nulls hold an empty View.
template <ViewTag T>
class ViewColumnBuilder {
 public:
  using Builder = std::conditional_t<std::is_same_v<T, StringType>, arrow::Utf8ViewBuilder,
                                     arrow::BinaryViewBuilder>;
  using Value = typename T::Value;

  /// Reserves `capacity` Views.
  ViewColumnBuilder(NameStr name, size_t capacity)
      : field_(std::make_shared<const Field>(Field{std::move(name), T::dtype()})),
        builder_(Builder::with_capacity(capacity)) {}

  /// Appends a value; for String the caller guarantees UTF-8.
  void append_value(Value v) { builder_.push_value(v); }
  void append_null() { builder_.push_null(); }
  void append_option(std::optional<Value> v) { v ? builder_.push_value(*v) : builder_.push_null(); }
  size_t len() const { return builder_.len(); }
  Builder& array_builder() { return builder_; }

  ChunkedColumn<T> finish() && {
    ChunkVec chunks;
    chunks.push_back(builder_.take_boxed());
    return ChunkedColumn<T>::from_field_and_chunks(std::move(field_), std::move(chunks));
  }
  Result<ChunkedColumn<T>> try_finish() && {
    ChunkVec chunks;
    chunks.push_back(builder_.take_boxed());
    return ChunkedColumn<T>::try_from_field_and_chunks(std::move(field_), std::move(chunks));
  }

 private:
  FieldRef field_;
  Builder builder_;
};

using StringColumnBuilder = ViewColumnBuilder<StringType>;
using BinaryColumnBuilder = ViewColumnBuilder<BinaryType>;

}  // namespace vexil
