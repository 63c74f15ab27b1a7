/*
 * Appends the values of a pushed Series to one shared values builder, then closes the list, so a
 * Series becomes one list however many chunks it has. The typed kinds first take a Null-typed
 * Series as that many null values, then check the type, and only then append. A refused Series
 * therefore leaves no stray values to slip into the next list. Empty lists clear the fast-explode
 * flag along the way, except in the kind for lists of nulls, which only counts its values.
 */
#include "vexil-core/chunked_array/builder/list/typed.h"

#include <fmt/format.h>

#include "vexil-core/datatypes/arrow_convert.h"
#include "vexil-core/datatypes/type_visit.h"
#include "vexil-core/series/downcast.h"
#include "vexil-error/macros.h"

namespace vexil {

// ---- Numbers -------------------------------------------------------------------------------------

template <ColumnTag T>
PrimitiveListBuilder<T>::PrimitiveListBuilder(NameStr name, size_t list_capacity, size_t values_capacity,
                                              DataType inner)
    : Base(std::move(name), std::move(inner),
           arrow::PrimitiveArrayBuilder<typename T::Native>::with_capacity(values_capacity,
                                                                           data_type_to_arrow(T::dtype())),
           list_capacity) {}

template <ColumnTag T>
void PrimitiveListBuilder<T>::push_null_values(size_t n) {
  auto& values = this->lists_.values();
  for (size_t i = 0; i < n; ++i) values.push_null();
}

template <ColumnTag T>
Status PrimitiveListBuilder<T>::push_series(const Series& s) {
  using Native = typename T::Native;
  // An empty Series clears the flag also when it is then refused.
  this->note_length(s.len());
  // Comes before the type check, which a Null Series would fail. The result is a valid list of
  // nulls, not a null list: a Null Series of length 3 gives [null, null, null], one of length 0
  // gives [].
  if (this->push_if_null_series(s)) return {};
  // Only physical types are compared, so a Date Series fits an Int32 builder; the finished column
  // takes its logical type from the builder's field, not from the Series.
  const Series p = series_to_physical(s);
  if (!(p.dtype() == T::dtype())) {
    return EngineError::schema_mismatch("cannot build list with different dtypes \n\nExpected {}, got {}.",
                                        this->field_->dtype.display(), s.dtype().display());
  }
  auto& values = this->lists_.values();
  values.reserve(p.len());
  // The type check above is what makes the unchecked downcast of each chunk valid.
  for (const arrow::ArrayRef& chunk : p.chunks()) {
    const auto& a = static_cast<const arrow::PrimitiveArray<Native>&>(*chunk);
    if (a.null_count() == 0) {
      // One block; a validity made by earlier nulls is extended with set bits.
      values.extend_from_slice(a.values().span());
      continue;
    }
    for (size_t i = 0; i < a.len(); ++i) values.push(a.get(i));
  }
  // Closed once, after the last chunk: chunks of 2 and 3 values form one list of 5.
  this->close_list();
  return {};
}

// The member definitions live in this file, so the types listed here must cover the tags
// new_list_builder can choose; UInt32 also holds the codes of the categorical builders.
#define VEXIL_INSTANTIATE_PRIMITIVE_LIST_BUILDER(T) template class PrimitiveListBuilder<T>;
VEXIL_INSTANTIATE_PRIMITIVE_LIST_BUILDER(UInt32Type)
VEXIL_INSTANTIATE_PRIMITIVE_LIST_BUILDER(UInt64Type)
VEXIL_INSTANTIATE_PRIMITIVE_LIST_BUILDER(Int8Type)
VEXIL_INSTANTIATE_PRIMITIVE_LIST_BUILDER(Int16Type)
VEXIL_INSTANTIATE_PRIMITIVE_LIST_BUILDER(Int32Type)
VEXIL_INSTANTIATE_PRIMITIVE_LIST_BUILDER(Int64Type)
VEXIL_INSTANTIATE_PRIMITIVE_LIST_BUILDER(Float32Type)
VEXIL_INSTANTIATE_PRIMITIVE_LIST_BUILDER(Float64Type)
#undef VEXIL_INSTANTIATE_PRIMITIVE_LIST_BUILDER

// ---- Booleans ------------------------------------------------------------------------------------

BooleanListBuilder::BooleanListBuilder(NameStr name, size_t list_capacity, size_t values_capacity)
    : TypedListBuilder(std::move(name), DataType::boolean(), arrow::MutableBooleanArray::with_capacity(values_capacity),
                       list_capacity) {}

void BooleanListBuilder::push_null_values(size_t n) {
  for (size_t i = 0; i < n; ++i) lists_.values().push_null();
}

Status BooleanListBuilder::push_series(const Series& s) {
  // The length is noted only once the Series is accepted, so a refused empty Series leaves the
  // fast-explode flag alone, unlike in the numeric and view builders.
  if (push_if_null_series(s)) {
    note_length(s.len());
    return {};
  }
  VEXIL_ASSIGN_OR_RETURN(const BooleanColumn* column, series_as_boolean(s));
  note_length(column->len());
  arrow::MutableBooleanArray& values = lists_.values();
  values.reserve(column->len());
  column->for_each_chunk([&](const arrow::BooleanArray& a) {
    if (a.null_count() == 0) {
      for (size_t i = 0; i < a.len(); ++i) values.push_value(a.value(i));
    } else {
      for (size_t i = 0; i < a.len(); ++i) values.push(a.get(i));
    }
  });
  close_list();
  return {};
}

// ---- Byte strings and texts ----------------------------------------------------------------------

template <class K>
ViewListBuilder<K>::ViewListBuilder(NameStr name, size_t list_capacity, size_t views_capacity)
    : Base(std::move(name), std::is_same_v<K, arrow::TextKind> ? DataType::string() : DataType::binary(),
           arrow::ViewArrayBuilder<K>::with_capacity(views_capacity), list_capacity) {}

template <class K>
void ViewListBuilder<K>::push_null_values(size_t n) {
  for (size_t i = 0; i < n; ++i) this->lists_.values().push_null();
}

template <class K>
Status ViewListBuilder<K>::push_series(const Series& s) {
  constexpr bool kText = std::is_same_v<K, arrow::TextKind>;
  this->note_length(s.len());
  if (this->push_if_null_series(s)) return {};
  using Column = std::conditional_t<kText, StringColumn, BinaryColumn>;
  // The branch is chosen at compile time because the two downcasts yield different column types
  // and only one matches `Column`.
  Result<const Column*> typed = [&] {
    if constexpr (kText) {
      return series_as_string(s);
    } else {
      return series_as_binary(s);
    }
  }();
  if (!typed) return typed.error();
  arrow::ViewArrayBuilder<K>& values = this->lists_.values();
  (*typed)->for_each_chunk([&](const arrow::BinaryViewArrayGeneric<K>& a) {
    values.reserve(a.len());
    // Raw views are taken only while neither the chunk nor the builder has a validity to keep in
    // step. After ["a", null] has been pushed, even a null-free ["b"] goes through the loop with
    // push_optional below.
    if (a.null_count() == 0 && !values.validity()) {
      // Views of at most 12 bytes are copied as they are, longer values into the builder's buffers.
      const arrow::Buffer<uint8_t>* buffers = a.buffers_span().data();
      // A long view names its buffer by an index into its own chunk's buffers, so `buffers` must
      // come from the same chunk as `v`.
      for (const arrow::View& v : a.views().span()) values.push_view(v, buffers);
      return;
    }
    for (size_t i = 0; i < a.len(); ++i) values.push_optional(a.get(i));
  });
  this->close_list();
  return {};
}

template class ViewListBuilder<arrow::BytesKind>;
template class ViewListBuilder<arrow::TextKind>;

// ---- Nulls ---------------------------------------------------------------------------------------

NullListBuilder::NullListBuilder(NameStr name, size_t list_capacity)
    : TypedListBuilder(std::move(name), DataType::null(), arrow::NullValuesBuilder(), list_capacity, false) {}

// Neither the type nor the values of `s` are looked at: an Int32 Series of 3 numbers becomes a
// list of 3 nulls.
Status NullListBuilder::push_series(const Series& s) {
  push_nulls_list(s.len());
  return {};
}

// With `n` of 0 this still closes a list, which is empty and valid; a null list comes only from
// push_null_list.
void NullListBuilder::push_nulls_list(size_t n) {
  lists_.values().extend_nulls(n);
  close_list();
}

}  // namespace vexil
