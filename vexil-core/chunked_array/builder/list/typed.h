/// The list builders that copy values: primitive numbers, Boolean, Binary, String and lists of nulls.
#pragma once

#include <utility>

#include "vexil-arrow/array/list/builder.h"
#include "vexil-core/chunked_array/builder/list/list_builder.h"
#include "vexil-error/panic.h"

namespace vexil {

/// What the copying kinds share: the list array under construction over a values builder `VB`, the Field
/// (name, List(logical inner)) and the fast-explode flag. The values are held in physical form.
template <class VB>
class TypedListBuilder : public ListColumnBuilder {
 public:
  void push_null_list() override {
    fast_explode_ = false;
    lists_.push_null();
  }
  const Field& builder_field() const override { return *field_; }
  arrow::ArrayRef take_list_array() override { return lists_.take_boxed(); }
  bool fast_explode_ok() const override { return fast_explode_ && tracks_fast_explode_; }
  ChunkedColumn<ListType> finish_list() override {
    ChunkVec chunks;
    chunks.push_back(lists_.take_boxed());
    auto out = ChunkedColumn<ListType>::from_field_and_chunks(field_, std::move(chunks));
    if (fast_explode_ && tracks_fast_explode_) out.set_fast_explode();
    return out;
  }

 protected:
  TypedListBuilder(NameStr name, DataType inner, VB values, size_t list_capacity, bool tracks_fast_explode = true)
      : lists_(arrow::ListArrayBuilder<VB>::with_capacity(std::move(values), list_capacity)),
        field_(std::make_shared<const Field>(Field{std::move(name), DataType::list(std::move(inner))})),
        tracks_fast_explode_(tracks_fast_explode) {}

  /// Closes the list of the values appended since the last one. Values only grow, so it cannot fail.
  void close_list() {
    if (Status st = lists_.try_push_valid(); !st) [[unlikely]] {
      panic("called `Result::unwrap()` on an `Err` value: " + st.error().debug());
    }
  }
  /// Clears the flag for an empty list.
  void note_length(size_t n) {
    if (n == 0) fast_explode_ = false;
  }
  /// Appends `n` nulls as values (a Null Series pushed into a typed builder).
  virtual void push_null_values(size_t n) = 0;
  /// Appends the nulls of a Null-typed Series as one list; returns false for any other Series.
  bool push_if_null_series(const Series& s) {
    if (!s.dtype().is(DTag::Null)) return false;
    push_null_values(s.len());
    close_list();
    return true;
  }

  arrow::ListArrayBuilder<VB> lists_;
  FieldRef field_;
  bool fast_explode_ = true;
  bool tracks_fast_explode_;
};

/// Lists of numbers of the tag `T` (its physical type); the column keeps the logical inner type given (Date
/// over Int32, Datetime over Int64, ...). A Series is pushed in physical form: its physical type must be T's.
template <ColumnTag T>
class PrimitiveListBuilder final : public TypedListBuilder<arrow::PrimitiveArrayBuilder<typename T::Native>> {
  using Base = TypedListBuilder<arrow::PrimitiveArrayBuilder<typename T::Native>>;

 public:
  PrimitiveListBuilder(NameStr name, size_t list_capacity, size_t values_capacity, DataType inner);
  /// SchemaMismatch "cannot build list with different dtypes \n\nExpected {}, got {}." for another physical type.
  Status push_series(const Series& s) override;

 private:
  void push_null_values(size_t n) override;
};

/// Lists of Boolean values.
class BooleanListBuilder final : public TypedListBuilder<arrow::MutableBooleanArray> {
 public:
  BooleanListBuilder(NameStr name, size_t list_capacity, size_t values_capacity);
  /// SchemaMismatch of the Boolean view for a Series of another type.
  Status push_series(const Series& s) override;

 private:
  void push_null_values(size_t n) override;
};

/// Lists of byte strings or texts held as views (`K` is BytesKind for Binary, TextKind for String).
template <class K>
class ViewListBuilder final : public TypedListBuilder<arrow::ViewArrayBuilder<K>> {
  using Base = TypedListBuilder<arrow::ViewArrayBuilder<K>>;

 public:
  /// `views_capacity` is the room in views.
  ViewListBuilder(NameStr name, size_t list_capacity, size_t views_capacity);
  /// SchemaMismatch of the Binary or String view for a Series of another type.
  Status push_series(const Series& s) override;

 private:
  void push_null_values(size_t n) override;
};
using BinaryListBuilder = ViewListBuilder<arrow::BytesKind>;
using StringListBuilder = ViewListBuilder<arrow::TextKind>;

/// Lists of nulls: only the number of values is kept, so a Series of any type is taken as that many nulls. Its
/// column is List(Null) and never marked `can_fast_explode`.
class NullListBuilder final : public TypedListBuilder<arrow::NullValuesBuilder> {
 public:
  NullListBuilder(NameStr name, size_t list_capacity);
  Status push_series(const Series& s) override;
  /// Appends a list of `n` nulls.
  void push_nulls_list(size_t n);

 private:
  void push_null_values(size_t n) override { lists_.values().extend_nulls(n); }
};

}  // namespace vexil
