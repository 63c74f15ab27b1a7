/// Template bodies of the value-built columns: full, full-null, and columns from slices and optional values.
#pragma once

#include <type_traits>

#include "vexil-arrow/array/binview/mutable.h"
#include "vexil-core/chunked_array/builder/list/arrays.h"
#include "vexil-core/chunked_array/chunked_array_inl.h"

namespace vexil {

namespace detail {

// Refuses a row count past the column limit before anything is allocated for it.
inline void check_requested_length(size_t n) {
  if (n > kMaxColumnLength) [[unlikely]] panic(std::string(kMaxLengthText));
}

// These two overloads let String and Binary values share the byte-based builder code below.
inline std::span<const uint8_t> as_bytes(std::string_view v) { return arrow::value_bytes(v); }
inline std::span<const uint8_t> as_bytes(std::span<const uint8_t> v) { return v; }

template <class T>
using ViewBuilderOf = std::conditional_t<std::is_same_v<T, StringType>, arrow::Utf8ViewBuilder,
                                         arrow::BinaryViewBuilder>;

// Builds a 64-bit-offset binary chunk from `n` optional values given by `at(i)`.
template <class At>
arrow::BinaryArray<int64_t> build_binary_offset(size_t n, size_t bytes_hint, At&& at) {
  // `bytes_hint` only sizes the reservation; the rows themselves come from `at`, called once for
  // each index in order.
  auto b = arrow::LargeBinaryBuilder::with_capacity(n, bytes_hint);
  for (size_t i = 0; i < n; ++i) {
    std::optional<std::span<const uint8_t>> v = at(i);
    // 64-bit offsets cannot overflow below the column limit of bytes a process can hold.
    if (!v) {
      b.push_null();
    } else if (Status st = b.try_push(*v); !st) [[unlikely]] {
      panic("called `Result::unwrap()` on an `Err` value: " + st.error().debug());
    }
  }
  return b.freeze();
}

// Returns a one-chunk List column over `array`, its DataType read from the chunk's Arrow type.
inline ChunkedColumn<ListType> list_column_from_array(NameStr name, arrow::LargeListArray array) {
  // Reading the type back from the finished chunk keeps column and chunk in agreement, whatever
  // child type the builder settled on. A type that cannot be converted breaks an invariant.
  DataType dtype = unwrap_invariant(dtype_from_arrow_type(array.dtype()));
  ChunkVec chunks;
  chunks.push_back(std::make_unique<arrow::LargeListArray>(std::move(array)));
  return ChunkedColumn<ListType>::from_name_chunks_dtype(std::move(name), std::move(chunks), std::move(dtype));
}

}  // namespace detail

// Repeats one value `length` times in a single chunk. Lists return early from their branch; the
// other types fall through to the shared sorted flag at the end.
template <ColumnTag T>
ChunkedColumn<T> ChunkedColumn<T>::full(NameStr name, Value value, size_t length) {
  detail::check_requested_length(length);
  ChunkedColumn out;
  if constexpr (ListTag<T>) {
    ListOfArraysBuilder b(length);
    for (size_t i = 0; i < length; ++i) b.push_array(*value);
    // The child type is passed explicitly so that a column of length 0, where no array was pushed,
    // still gets the value's type.
    out = detail::list_column_from_array(std::move(name), std::move(b).finish(value->dtype()));
    // Repeats of one list cannot be ordered, but they explode without nulls when the list has values.
    if (value->len() != 0) out.set_fast_explode();
    // Leaves before the sorted flag is set below, which must not reach list columns.
    return out;
  } else if constexpr (NumericTag<T>) {
    arrow::Vec<Native> values;
    values.reserve_exact(length);
    // The unchecked push relies on the exact reservation just above; changing one means changing
    // the other.
    for (size_t i = 0; i < length; ++i) values.push_back_unchecked(value);
    out = from_vec(std::move(name), std::move(values));
  } else if constexpr (std::is_same_v<T, BooleanType>) {
    out = from_array(std::move(name), arrow::BooleanArray::full(length, value));
  } else if constexpr (ViewTag<T>) {
    auto b = detail::ViewBuilderOf<T>::with_capacity(length);
    b.extend_constant(length, detail::as_bytes(value));
    out = from_array(std::move(name), std::move(b).finish());
  } else {
    // The value's bytes times the row count: refuse a product that does not fit before reserving it.
    size_t bytes = 0;
    // A value of 2^40 bytes repeated 2^24 times needs 2^64 bytes, which wraps to 0 in a 64-bit
    // size and would otherwise reserve nothing.
    if (__builtin_mul_overflow(value.size(), length, &bytes)) [[unlikely]] panic("capacity overflow");
    // The callback ignores its index, so every row gets the same bytes and none is null.
    out = from_array(std::move(name), detail::build_binary_offset(length, bytes, [&](size_t) {
                       return std::optional<std::span<const uint8_t>>(value);
                     }));
  }
  // Equal values count as ascending, and so do empty and one-row columns, so the flag holds for
  // any length.
  out.set_sorted_flag(Sortedness::Ascending);
  return out;
}

template <ColumnTag T>
ChunkedColumn<T> ChunkedColumn<T>::full_null(NameStr name, size_t length) {
  detail::check_requested_length(length);
  if constexpr (ListTag<T>) {
    // The type comes from the tag alone, so a caller cannot choose the list's inner type here.
    return from_array(std::move(name), ArrayT::new_null(data_type_to_arrow(T::dtype()), length));
  } else if constexpr (NumericTag<T>) {
    return from_array(std::move(name), ArrayT::new_null(data_type_to_arrow(T::dtype()), length));
  } else if constexpr (std::is_same_v<T, BooleanType>) {
    // The Boolean constructor returns a result where the others return the array directly, hence
    // the unwrap.
    return from_array(std::move(name), detail::unwrap_invariant(
                                           ArrayT::try_new_null(arrow::ArrowDataType::boolean(), length)));
  } else if constexpr (ViewTag<T>) {
    return from_array(std::move(name), ArrayT::new_null(ArrayT::kind_dtype(), length));
  } else {
    return from_array(std::move(name), ArrayT::new_null(ArrayT::default_dtype(), length));
  }
}

template <ColumnTag T>
ChunkedColumn<T> ChunkedColumn<T>::from_slice(NameStr name, std::span<const Value> values) {
  detail::check_requested_length(values.size());
  if constexpr (ListTag<T>) {
    ListOfArraysBuilder b(values.size());
    // Each value is dereferenced without a test, so list entries must point to an array. Null rows
    // need `from_options`.
    for (const Value& v : values) b.push_array(*v);
    std::optional<arrow::ArrowDataType> child;
    // The first array sets the child type; with no values it stays unset and the choice is left to
    // the builder.
    if (!values.empty()) child = values.front()->dtype();
    return detail::list_column_from_array(std::move(name), std::move(b).finish(std::move(child)));
  } else if constexpr (NumericTag<T>) {
    return from_array(std::move(name), ArrayT::from_slice(values));
  } else if constexpr (std::is_same_v<T, BooleanType>) {
    return from_array(std::move(name), ArrayT::from_values(values));
  } else if constexpr (ViewTag<T>) {
    auto b = detail::ViewBuilderOf<T>::with_capacity(values.size());
    for (const Value& v : values) b.push_value(v);
    return from_array(std::move(name), std::move(b).finish());
  } else {
    size_t bytes = 0;
    // A first pass sums the sizes so that the data is reserved in one go: "ab", "" and "cde" give
    // 5 bytes.
    for (const Value& v : values) bytes += v.size();
    // A slice has no missing values, so each is wrapped in a filled optional to fit the shared
    // builder.
    return from_array(std::move(name), detail::build_binary_offset(values.size(), bytes, [&](size_t i) {
                        return std::optional<std::span<const uint8_t>>(values[i]);
                      }));
  }
}

template <ColumnTag T>
ChunkedColumn<T> ChunkedColumn<T>::from_options(NameStr name, std::span<const std::optional<Value>> values) {
  detail::check_requested_length(values.size());
  if constexpr (ListTag<T>) {
    ListOfArraysBuilder b(values.size());
    std::optional<arrow::ArrowDataType> child;
    for (const auto& v : values) {
      // The null test has to come first, because both the type lookup and the push dereference the
      // array.
      if (!v) {
        b.push_null();
        continue;
      }
      // Leading nulls carry no type, so the first present array decides it. An all-null input
      // leaves `child` unset.
      if (!child) child = (*v)->dtype();
      b.push_array(**v);
    }
    return detail::list_column_from_array(std::move(name), std::move(b).finish(std::move(child)));
  } else if constexpr (NumericTag<T> || std::is_same_v<T, BooleanType>) {
    return from_array(std::move(name), ArrayT::from_options(values));
  } else if constexpr (ViewTag<T>) {
    auto b = detail::ViewBuilderOf<T>::with_capacity(values.size());
    for (const auto& v : values) b.push_optional(v);
    return from_array(std::move(name), std::move(b).finish());
  } else {
    size_t bytes = 0;
    // Missing values add no bytes but still take a row.
    for (const auto& v : values) bytes += v ? v->size() : 0;
    return from_array(std::move(name), detail::build_binary_offset(values.size(), bytes, [&](size_t i) {
                        // An empty optional is passed through unchanged and becomes a null in
                        // `build_binary_offset`, while an empty value stays a valid row of zero
                        // bytes.
                        return values[i];
                      }));
  }
}

}  // namespace vexil
