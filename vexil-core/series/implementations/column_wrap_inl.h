/// Bodies of SeriesWrap<T>; included only by the per-family instantiation units.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "vexil-arrow/array/growable/growable.h"
#include "vexil-core/chunked_array/any_value_access.h"
#include "vexil-core/chunked_array/builder/column_builder.h"
#include "vexil-core/chunked_array/cast.h"
#include "vexil-core/chunked_array/chunked_array_inl.h"
#include "vexil-core/chunked_array/ops/sort/arg_sort_multiple.h"
#include "vexil-core/chunked_array/ops/sort/sort.h"
#include "vexil-core/chunked_array/ops/unique.h"
#include "vexil-core/chunked_array/ops/aggregate/column_quantile.h"
#include "vexil-core/chunked_array/ops/aggregate/reduce.h"
#include "vexil-core/chunked_array/ops/statistics.h"
#include "vexil-core/chunked_array/ops/shift.h"
#include "vexil-core/chunked_array/ops/zip.h"
#include "vexil-core/frame/group_by/aggregations/aggregations.h"
#include "vexil-core/frame/group_by/into_groups.h"
#include "vexil-core/hashing/vector_hasher.h"
#include "vexil-core/series/downcast.h"
#include "vexil-core/series/implementations/column_wrap.h"
#include "vexil-core/series/implementations/numeric_arith_inl.h"
#include "vexil-core/series/implementations/value_ops.h"
#include "vexil-core/series/row_comparer.h"
#include "vexil-core/series/row_comparer_layouts.h"

namespace vexil {

// Implements the typed series operations by unwrapping to a chunked column, calling the matching
// kernel and wrapping the resulting column again. The choice of kernel is made at compile time
// from the column's tag, and a type without its own kernel mostly falls back to the base class.
// Operands arrive as untyped series and are downcast to this column type, so the binary operations
// depend on matching types unless their kernel checks them itself. Strings borrow the binary
// kernels for grouping and distinct values, and Booleans borrow numeric ones for variance,
// deviation and median by being converted to 1 and 0.
template <SeriesTag T>
Series wrap_column_as_series(ChunkedColumn<T> column) {
  return Series(std::make_shared<SeriesWrap<T>>(std::move(column)));
}

namespace detail {

// Equality in which every value equals itself. Plain `==` would make NaN differ from NaN, so a row
// holding NaN would not even match itself.
template <class V>
bool total_eq(const V& a, const V& b) {
  if constexpr (std::is_floating_point_v<V>) {
    return a == b || (std::isnan(a) && std::isnan(b));
  } else if constexpr (std::is_same_v<V, std::span<const uint8_t>>) {
    // Sizes are compared first, so `memcmp` never reads past the shorter value. Empty spans skip
    // it because their data pointer may be null, which `memcmp` does not allow even for length 0.
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size()) == 0);
  } else {
    return a == b;
  }
}

}  // namespace detail

// ---- Engine-internal operations ------------------------------------------------------------------

template <SeriesTag T>
bool SeriesWrap<T>::equal_element(size_t i, size_t j, const Series& other) const {
  // `i` indexes this column and `j` the other one. The downcast comes first, so `other` must have
  // this column type even if the row turns out to be null.
  const Col& o = downcast_series<Col>(other.impl(), col_.dtype());
  auto a = col_.get(i);
  auto b = o.get(j);
  if (!a || !b) return !a && !b;
  return detail::total_eq(*a, *b);
}

template <SeriesTag T>
std::unique_ptr<RowEqualizer> SeriesWrap<T>::into_total_eq_inner() const {
  return make_row_equalizer(col_);
}

template <SeriesTag T>
std::unique_ptr<RowComparer> SeriesWrap<T>::into_total_ord_inner() const {
  return make_row_comparer(col_);
}

// The kernel reports no failure, so success is returned; the Status is there for the shared
// interface.
template <SeriesTag T>
Status SeriesWrap<T>::vec_hash(const HashSeeds& seeds, std::vector<uint64_t>& hashes) const {
  column_vec_hash(col_, seeds, hashes);
  return {};
}

// Works on hashes that already exist, one span for the caller's rows, whereas `vec_hash` is given
// a vector to fill.
template <SeriesTag T>
Status SeriesWrap<T>::vec_hash_combine(const HashSeeds& seeds, std::span<uint64_t> hashes) const {
  column_vec_hash_combine(col_, seeds, hashes);
  return {};
}

namespace detail {

// Int8 and Int16 values as Int64 (widening never changes a value).
template <NumericTag T>
Int64Column widen_to_int64(const ChunkedColumn<T>& column) {
  using N = typename T::Native;
  ChunkVec chunks;
  column.for_each_chunk([&](const arrow::PrimitiveArray<N>& a) {
    arrow::Vec<int64_t> out(a.len());
    // Slots under nulls are widened as well, which is harmless because the chunk's validity is
    // passed on with the new buffer.
    for (size_t i = 0; i < a.len(); ++i) out[i] = int64_t(a.value_unchecked(i));
    chunks.push_back(std::make_unique<arrow::PrimitiveArray<int64_t>>(
        arrow::PrimitiveArray<int64_t>::with_default_dtype(arrow::Buffer<int64_t>(std::move(out)), a.optional_validity())));
  });
  return Int64Column::from_chunks(column.name_str(), std::move(chunks));
}

// Booleans as Float64: true 1.0, false 0.0, nulls kept.
inline Float64Column boolean_as_float64(const BooleanColumn& column) {
  ChunkVec chunks;
  column.for_each_chunk([&](const arrow::BooleanArray& a) {
    arrow::Vec<double> out(a.len());
    // The bit under a null is converted too, and the validity passed on below keeps it out of the
    // statistics.
    for (size_t i = 0; i < a.len(); ++i) out[i] = a.value_unchecked(i) ? 1.0 : 0.0;
    chunks.push_back(std::make_unique<arrow::PrimitiveArray<double>>(
        arrow::PrimitiveArray<double>::with_default_dtype(arrow::Buffer<double>(std::move(out)), a.optional_validity())));
  });
  return Float64Column::from_chunks(column.name_str(), std::move(chunks));
}

}  // namespace detail

// Per-group aggregations. Types without one answer with the all-null default of their own type.
template <SeriesTag T>
Series SeriesWrap<T>::group_min(const GroupIndex& g) const {
  // In these chains the first branch that matches the tag returns. The branches exclude one
  // another, so the base call at the end is reached only by types that match none.
  if constexpr (NumericTag<T>) return typed_group_min(col_, g);
  if constexpr (std::is_same_v<T, BooleanType>) return boolean_group_min(col_, g);
  if constexpr (std::is_same_v<T, StringType>) return string_group_min(col_, g);
  if constexpr (std::is_same_v<T, BinaryType>) return binary_group_min(col_, g);
  return SeriesImpl::group_min(g);
}
template <SeriesTag T>
Series SeriesWrap<T>::group_max(const GroupIndex& g) const {
  if constexpr (NumericTag<T>) return typed_group_max(col_, g);
  if constexpr (std::is_same_v<T, BooleanType>) return boolean_group_max(col_, g);
  if constexpr (std::is_same_v<T, StringType>) return string_group_max(col_, g);
  if constexpr (std::is_same_v<T, BinaryType>) return binary_group_max(col_, g);
  return SeriesImpl::group_max(g);
}
template <SeriesTag T>
Series SeriesWrap<T>::group_sum(const GroupIndex& g) const {
  if constexpr (NumericTag<T>) {
    // Picks the 8-bit and 16-bit types. Two Int8 values of 100 add up to 200, beyond the Int8
    // maximum of 127, but fit easily once widened. Types of 4 bytes or more are summed from the
    // column as it is.
    if constexpr (sizeof(typename T::Native) < 4) {
      // Narrow integers are summed as Int64, so their sums do not wrap in 8 or 16 bits.
      return typed_group_sum(detail::widen_to_int64(col_), g);
    } else {
      return typed_group_sum(col_, g);
    }
  }
  if constexpr (std::is_same_v<T, BooleanType>) return boolean_group_sum(col_, g);
  return SeriesImpl::group_sum(g);
}
template <SeriesTag T>
Series SeriesWrap<T>::group_std(const GroupIndex& g, uint8_t ddof) const {
  if constexpr (NumericTag<T>) return typed_group_std(col_, g, ddof);
  // With true as 1.0 and false as 0.0, a group of two trues and two falses has mean 0.5 and
  // squared deviations adding up to 1, so its variance with ddof 1 is 1/3.
  if constexpr (std::is_same_v<T, BooleanType>) return typed_group_std(detail::boolean_as_float64(col_), g, ddof);
  return SeriesImpl::group_std(g, ddof);
}
template <SeriesTag T>
Series SeriesWrap<T>::group_var(const GroupIndex& g, uint8_t ddof) const {
  if constexpr (NumericTag<T>) return typed_group_var(col_, g, ddof);
  if constexpr (std::is_same_v<T, BooleanType>) return typed_group_var(detail::boolean_as_float64(col_), g, ddof);
  return SeriesImpl::group_var(g, ddof);
}

// ---- Arithmetic --------------------------------------------------------------------------------

namespace detail {
// Refusal of the byte types for every arithmetic operation but addition: it names both operand types.
inline EngineError two_type_refusal(std::string_view op, const DataType& a, const DataType& b) {
  return EngineError::invalid_operation("{} operation not supported for dtypes `{}` and `{}`", op, a, b);
}
}  // namespace detail

template <SeriesTag T>
Result<Series> SeriesWrap<T>::add_to(const Series& rhs) const {
  if constexpr (NumericTag<T>) {
    return numeric_series_arith<ElementwiseOp::Add>(col_, rhs);
  } else if constexpr (std::is_same_v<T, BooleanType>) {
    // The operand must be Boolean as well; the helper returns a schema mismatch otherwise, so no
    // downcast is needed here.
    return boolean_add_counts(col_, rhs);
  } else if constexpr (ViewTag<T>) {
    return view_concat(col_, rhs);
  } else {
    return SeriesImpl::add_to(rhs);
  }
}

template <SeriesTag T>
Result<Series> SeriesWrap<T>::subtract(const Series& rhs) const {
  if constexpr (NumericTag<T>) return numeric_series_arith<ElementwiseOp::Sub>(col_, rhs);
  // String and Binary are refused here with both operand types named. Boolean and BinaryOffset go
  // on to the base class.
  if constexpr (ViewTag<T>) return detail::two_type_refusal("sub", dtype(), rhs.dtype());
  return SeriesImpl::subtract(rhs);
}
template <SeriesTag T>
Result<Series> SeriesWrap<T>::multiply(const Series& rhs) const {
  if constexpr (NumericTag<T>) return numeric_series_arith<ElementwiseOp::Mul>(col_, rhs);
  if constexpr (ViewTag<T>) return detail::two_type_refusal("mul", dtype(), rhs.dtype());
  return SeriesImpl::multiply(rhs);
}
template <SeriesTag T>
Result<Series> SeriesWrap<T>::divide(const Series& rhs) const {
  if constexpr (NumericTag<T>) return numeric_series_arith<ElementwiseOp::Div>(col_, rhs);
  if constexpr (ViewTag<T>) return detail::two_type_refusal("div", dtype(), rhs.dtype());
  return SeriesImpl::divide(rhs);
}
template <SeriesTag T>
Result<Series> SeriesWrap<T>::remainder(const Series& rhs) const {
  if constexpr (NumericTag<T>) return numeric_series_arith<ElementwiseOp::Rem>(col_, rhs);
  if constexpr (ViewTag<T>) return detail::two_type_refusal("rem", dtype(), rhs.dtype());
  return SeriesImpl::remainder(rhs);
}

template <SeriesTag T>
Result<std::shared_ptr<const GroupIndex>> SeriesWrap<T>::build_groups(bool multithreaded, bool sorted) const {
  // The lambda gives the per-type kernels one common Result type, so the error check and the
  // sharing step below are written once.
  Result<GroupIndex> groups = [&] {
    if constexpr (NumericTag<T>) {
      return build_numeric_groups(col_, multithreaded, sorted);
    } else if constexpr (std::is_same_v<T, BooleanType>) {
      return group_boolean_keys(col_, multithreaded, sorted);
    } else if constexpr (std::is_same_v<T, StringType>) {
      // Strings are grouped by their bytes, which gives the same groups as comparing the texts.
      return group_binary_keys(string_column_to_binary(col_), multithreaded, sorted);
    } else {
      return group_binary_keys(col_, multithreaded, sorted);
    }
  }();
  if (!groups) return std::move(groups).error();
  // The index is moved into shared ownership because the interface hands out a shared, read-only
  // pointer.
  return share_group_index(std::move(*groups));
}

template <SeriesTag T>
Result<Series> SeriesWrap<T>::zip_with_same_type(const BooleanColumn& mask, const Series& other) const {
  // The `else` matters: it keeps the zip kernel from being instantiated for BinaryOffset, which
  // goes to the base class.
  if constexpr (std::is_same_v<T, BinaryOffsetType>) {
    return SeriesImpl::zip_with_same_type(mask, other);
  } else {
    VEXIL_ASSIGN_OR_RETURN(Col out, chunked_zip_with(col_, mask, downcast_series<Col>(other.impl(), col_.dtype())));
    return wrap_column_as_series(std::move(out));
  }
}

template <SeriesTag T>
Result<IdxColumn> SeriesWrap<T>::arg_sort_multiple(std::span<const Column> by,
                                                   const SortMultipleOptions& options) const {
  return chunked_arg_sort_multiple(col_, by, options);
}

template <SeriesTag T>
BitPattern SeriesWrap<T>::bit_repr() const {
  if constexpr (NumericTag<T>) {
    return numeric_bit_repr<T>(col_);
  } else if constexpr (std::is_same_v<T, BooleanType>) {
    return boolean_bit_repr(col_);
  } else {
    return std::monostate{};
  }
}

// ---- Structure -----------------------------------------------------------------------------------

template <SeriesTag T>
Series SeriesWrap<T>::slice(int64_t offset, size_t length) const {
  return wrap_column_as_series(col_.slice_signed(offset, length));
}

template <SeriesTag T>
std::pair<Series, Series> SeriesWrap<T>::split_at_offset(int64_t offset) const {
  // The structured binding names two columns that are local here, so both can be moved into their
  // new wrappers.
  auto [a, b] = col_.split_at(offset);
  return {wrap_column_as_series(std::move(a)), wrap_column_as_series(std::move(b))};
}

template <SeriesTag T>
Series SeriesWrap<T>::rechunk() const {
  return wrap_column_as_series(col_.rechunk());
}

template <SeriesTag T>
Series SeriesWrap<T>::repeat_value_at(size_t index, size_t n) const {
  // An empty column has no row to repeat and comes back empty whatever `n` is. This must stay
  // ahead of the index lookup, which needs an existing row.
  if (col_.is_empty()) return clone_into_shared();
  ChunkedIndex at = col_.index_to_chunked_index(index);
  const arrow::Array* src = col_.chunks()[at.chunk].get();
  // A null needs no source value, so it becomes a column of `n` nulls. After this line the row is
  // known to be valid.
  if (src->is_null_no_check(at.index)) return wrap_column_as_series(Col::full_null_like(col_, n));
  // The growable is given just the chunk holding the row, so `at.index` is a position within that
  // chunk and the source number is 0. Repeating row 2 of [5, 7, 9] three times gives one chunk [9,
  // 9, 9].
  auto grow = growable_for_arrays(std::span<const arrow::Array* const>(&src, 1), false, n);
  if (!grow) panic(fmt::format("repeating a value failed: {}", grow.error().display()));
  (*grow)->append_range_repeated(0, at.index, 1, n);
  ChunkVec chunks;
  chunks.push_back((*grow)->finish_boxed());
  // Reusing the field keeps the name and data type of the source column.
  return wrap_column_as_series(Col::from_field_and_chunks(col_.field(), std::move(chunks)));
}

template <SeriesTag T>
Series SeriesWrap<T>::shift(int64_t periods) const {
  // Without a fill no member fails.
  return wrap_column_as_series(detail::unwrap_invariant(chunked_shift(col_, periods)));
}

template <SeriesTag T>
Series SeriesWrap<T>::clone_into_shared() const {
  // Wraps a copy of the column, so the result is a separate implementation object with its own
  // holder count.
  return wrap_column_as_series(Col(col_));
}

template <SeriesTag T>
Result<uintptr_t> SeriesWrap<T>::as_single_ptr() {
  if constexpr (NumericTag<T>) {
    return col_.as_single_ptr();
  } else {
    return SeriesImpl::as_single_ptr();
  }
}

// ---- Append and extend ---------------------------------------------------------------------------

template <SeriesTag T>
std::optional<EngineError> SeriesWrap<T>::check_operand(BinaryOp op, const Series& other) const {
  if constexpr (std::is_same_v<T, StringType>) {
    // Applies to Extend alone, so appending strings is judged by the base class. If the types do
    // match, the base check still runs afterwards.
    if (op == BinaryOp::Extend && !datatype_eq(dtype(), other.dtype())) {
      return EngineError::schema_mismatch("cannot extend Series: data types don't match");
    }
  }
  return SeriesImpl::check_operand(op, other);
}

template <SeriesTag T>
Status SeriesWrap<T>::do_append(const Series& other) {
  // The downcast relies on `other` having this column type.
  return col_.append(downcast_series<Col>(other.impl(), col_.dtype()));
}

template <SeriesTag T>
Status SeriesWrap<T>::do_append_owned(Series other) {
  // Moves the column out of the series where it can, so nothing may use `other` afterwards.
  return col_.append_owned(take_column_from_owned_series<Col>(std::move(other)));
}

template <SeriesTag T>
Status SeriesWrap<T>::do_extend(const Series& other) {
  const Col& o = downcast_series<Col>(other.impl(), col_.dtype());
  if constexpr (ViewTag<T> || std::is_same_v<T, BinaryOffsetType>) {
    // Extended byte columns never keep an order claim.
    col_.set_flags(col_.flags() & kFlagFastExplode);
    // Byte columns are appended to, not extended within a chunk. The flags were reduced
    // beforehand, so the append starts without any claim but fast-explode.
    return col_.append(o);
  } else if constexpr (std::is_same_v<T, BooleanType>) {
    // A Boolean column grown within its one chunk keeps no order claim either.
    const bool one_chunk = col_.chunks().size() == 1;
    // The chunk count is read before this call because extending may change it, and the question
    // is whether the column had one chunk to begin with.
    VEXIL_TRY(col_.extend(o));
    // A column that started with several chunks keeps whatever order flag `extend` left behind.
    if (one_chunk) col_.set_sorted_flag(Sortedness::Not);
    return {};
  } else {
    // Keep one chunk: grown in place when it holds its memory alone, else copied.
    return col_.extend(o);
  }
}

// ---- Casts, sorting and distinct values ------------------------------------------------------------

template <SeriesTag T>
Result<Series> SeriesWrap<T>::cast(const DataType& target, CastMode mode) const {
  // Numbers and strings have their own cast kernels; Boolean and both binary types use the base
  // class.
  if constexpr (NumericTag<T>) {
    return chunked_cast_numeric(col_, target, mode);
  } else if constexpr (std::is_same_v<T, StringType>) {
    return chunked_cast_string(col_, target, mode);
  } else {
    return SeriesImpl::cast(target, mode);
  }
}

template <SeriesTag T>
Result<Series> SeriesWrap<T>::sort(const SingleSortOptions& options) const {
  return wrap_column_as_series(sort_with(col_, options));
}

template <SeriesTag T>
Result<IdxColumn> SeriesWrap<T>::sort_indices(const SingleSortOptions& options) const {
  return chunked_arg_sort(col_, options);
}

template <SeriesTag T>
Result<Series> SeriesWrap<T>::unique() const {
  if constexpr (std::is_same_v<T, BooleanType>) {
    return wrap_column_as_series(boolean_unique(col_));
  } else if constexpr (NumericTag<T> || std::is_same_v<T, BinaryType>) {
    return wrap_column_as_series(chunked_unique(col_));
  } else if constexpr (std::is_same_v<T, StringType>) {
    // Strings are reduced to distinct values as bytes. The unchecked way back is valid because
    // whole values are kept or dropped and none is altered, so the bytes are still valid UTF-8.
    return wrap_column_as_series(binary_column_to_string_unchecked(chunked_unique(string_column_to_binary(col_))));
  } else {
    return SeriesImpl::unique();
  }
}

template <SeriesTag T>
Result<size_t> SeriesWrap<T>::n_unique() const {
  if constexpr (std::is_same_v<T, BooleanType>) {
    // Counts the first rows of false, true and null, so a null counts as a distinct value: [true,
    // null, true] gives 2.
    return boolean_arg_unique(col_).len();
  } else if constexpr (NumericTag<T> || std::is_same_v<T, BinaryType>) {
    return chunked_n_unique(col_);
  } else if constexpr (std::is_same_v<T, StringType>) {
    return chunked_n_unique(string_column_to_binary(col_));
  } else {
    // BinaryOffset: the number of groups of its byte strings.
    VEXIL_ASSIGN_OR_RETURN(std::shared_ptr<const GroupIndex> groups, build_groups(true, false));
    // Each distinct byte string forms one group, so the length of the index is the count. An error
    // while grouping has already been returned above.
    return groups->len();
  }
}

template <SeriesTag T>
Result<IdxColumn> SeriesWrap<T>::arg_unique() const {
  if constexpr (std::is_same_v<T, BooleanType>) {
    return boolean_arg_unique(col_);
  } else if constexpr (NumericTag<T> || std::is_same_v<T, BinaryType>) {
    return chunked_arg_unique(col_);
  } else if constexpr (std::is_same_v<T, StringType>) {
    return chunked_arg_unique(string_column_to_binary(col_));
  } else {
    // BinaryOffset has no kernel for positions, although `n_unique` can count its values through
    // grouping.
    return SeriesImpl::arg_unique();
  }
}

// ---- Reductions --------------------------------------------------------------------------------

template <SeriesTag T>
double SeriesWrap<T>::sum_as_f64() const {
  // Each true adds 1, so the sum is the count of trues, and a column without any gives 0.0.
  if constexpr (std::is_same_v<T, BooleanType>) return double(boolean_true_count(col_));
  if constexpr (NumericTag<T>) return chunked_sum_as_f64(col_);
  return SeriesImpl::sum_as_f64();
}

template <SeriesTag T>
std::optional<double> SeriesWrap<T>::mean_as_f64() const {
  if constexpr (std::is_same_v<T, BooleanType>) {
    const size_t valid = col_.len() - col_.null_count();
    // Without this check a column that is empty or has nothing but nulls would divide 0 by 0.
    // Nulls count in neither part: [true, null, false, true] gives 2/3.
    if (valid == 0) return std::nullopt;
    return double(boolean_true_count(col_)) / double(valid);
  }
  if constexpr (NumericTag<T>) return chunked_mean(col_);
  return std::nullopt;
}

template <SeriesTag T>
std::optional<double> SeriesWrap<T>::std_as_f64(uint8_t ddof) const {
  // Booleans have no branch here and get no value; their deviation is available as a Scalar
  // through `std`.
  if constexpr (NumericTag<T>) return chunked_std(col_, ddof);
  return std::nullopt;
}
template <SeriesTag T>
std::optional<double> SeriesWrap<T>::var_as_f64(uint8_t ddof) const {
  if constexpr (NumericTag<T>) return chunked_var(col_, ddof);
  return std::nullopt;
}
template <SeriesTag T>
std::optional<double> SeriesWrap<T>::median_as_f64() const {
  if constexpr (NumericTag<T>) return chunked_median(col_);
  return std::nullopt;
}

template <SeriesTag T>
Result<Scalar> SeriesWrap<T>::sum() const {
  if constexpr (std::is_same_v<T, BooleanType>) {
    // The scalar is UInt32, the type that Boolean addition also counts in.
    return Scalar(DataType::uint32(), AnyValue(uint32_t(boolean_true_count(col_))));
  } else if constexpr (std::is_same_v<T, StringType>) {
    // Strings get their own message with a hint at what may be meant instead; the other byte types
    // get the base class answer.
    return EngineError::invalid_operation(
        "`sum` operation not supported for dtype `{}`\n\nHint: you may mean to call `str.concat` or `list.join`",
        dtype());
  } else if constexpr (NumericTag<T>) {
    return sum_as_scalar(col_);
  } else {
    return SeriesImpl::sum();
  }
}

template <SeriesTag T>
Result<Scalar> SeriesWrap<T>::max() const {
  if constexpr (std::is_same_v<T, BooleanType>) return boolean_extreme(col_, true);
  // Covers String and Binary. BinaryOffset matches none of these branches and goes to the base
  // class.
  if constexpr (ViewTag<T>) return view_extreme(col_, true);
  if constexpr (NumericTag<T>) return max_as_scalar(col_);
  return SeriesImpl::max();
}

template <SeriesTag T>
Result<Scalar> SeriesWrap<T>::min() const {
  if constexpr (std::is_same_v<T, BooleanType>) return boolean_extreme(col_, false);
  if constexpr (ViewTag<T>) return view_extreme(col_, false);
  if constexpr (NumericTag<T>) return min_as_scalar(col_);
  return SeriesImpl::min();
}

namespace detail {

// A variance or standard deviation as a Scalar: Float32 columns give Float32, every other type Float64.
template <SeriesTag T>
Scalar dispersion_scalar(std::optional<double> v) {
  // The statistic is computed as double for every type and narrowed to float at this last step. A
  // missing statistic becomes a null of the same result type, so the type does not depend on the
  // data.
  if constexpr (std::is_same_v<T, Float32Type>) {
    return v ? Scalar(DataType::float32(), AnyValue(float(*v))) : Scalar::null(DataType::float32());
  } else {
    return v ? Scalar(DataType::float64(), AnyValue(*v)) : Scalar::null(DataType::float64());
  }
}

// A Boolean statistic is the statistic of the column as Int8 (true 1, false 0), given as Float64.
template <class F>
Result<Scalar> boolean_via_int8(const BooleanColumn& column, F&& statistic) {
  // The conversion from Boolean to Int8 is expected to succeed for any column, so its failure
  // panics. An error from the statistic itself is passed on to the caller instead.
  Result<Series> ints =
      series_from_arrow_with_dtype(column.name_str(), column.chunks(), DataType::int8(), CastMode::Overflowing);
  if (!ints) panic(fmt::format("casting a Boolean column to Int8 failed: {}", ints.error().display()));
  VEXIL_ASSIGN_OR_RETURN(Scalar s, statistic(*ints));
  static const DataType kFloat64 = DataType::float64();
  // Brings the result to Float64 whatever type the Int8 statistic has; a value that cannot be
  // converted becomes null. For [true, true, false] the mean is 2/3 and the squared deviations add
  // up to 2/3, so the variance with ddof 1 is 1/3.
  std::optional<AnyValue> v = cast_value_strict(s.value, kFloat64);
  return Scalar(kFloat64, v ? std::move(*v) : AnyValue::null());
}

}  // namespace detail

// Boolean statistics go through an Int8 cast and the numeric ones through the quantile layer.
template <SeriesTag T>
Result<Scalar> SeriesWrap<T>::median() const {
  if constexpr (NumericTag<T>) {
    return chunked_median_scalar(col_);
  } else if constexpr (std::is_same_v<T, BooleanType>) {
    // Calls the public reduction on the Int8 series, which leads back to the numeric branch above,
    // so the conversion happens once.
    return detail::boolean_via_int8(col_, [](const Series& s) { return s.median_reduce(); });
  } else {
    return SeriesImpl::median();
  }
}

template <SeriesTag T>
Result<Scalar> SeriesWrap<T>::var(uint8_t ddof) const {
  if constexpr (NumericTag<T>) {
    // The tag is passed on explicitly because the optional double no longer shows whether the
    // column was Float32.
    return detail::dispersion_scalar<T>(chunked_var(col_, ddof));
  } else if constexpr (std::is_same_v<T, BooleanType>) {
    return detail::boolean_via_int8(col_, [&](const Series& s) { return s.var_reduce(ddof); });
  } else {
    return SeriesImpl::var(ddof);
  }
}
template <SeriesTag T>
Result<Scalar> SeriesWrap<T>::std(uint8_t ddof) const {
  if constexpr (NumericTag<T>) {
    return detail::dispersion_scalar<T>(chunked_std(col_, ddof));
  } else if constexpr (std::is_same_v<T, BooleanType>) {
    return detail::boolean_via_int8(col_, [&](const Series& s) { return s.std_reduce(ddof); });
  } else {
    return SeriesImpl::std(ddof);
  }
}
template <SeriesTag T>
Result<Scalar> SeriesWrap<T>::quantile(double q, QuantileRule rule) const {
  // Numeric only: a Boolean quantile goes to the base class, even though `median` handles Booleans
  // through Int8.
  if constexpr (NumericTag<T>) return chunked_quantile_scalar(col_, q, rule);
  return SeriesImpl::quantile(q, rule);
}

template <SeriesTag T>
Result<Scalar> SeriesWrap<T>::and_reduce() const {
  // Gives null if any row is null or the column is empty; otherwise it is true when every row is
  // true. The other two reductions follow the same null rule.
  if constexpr (std::is_same_v<T, BooleanType>) return boolean_logic_reduce(col_, LogicOp::And);
  return SeriesImpl::and_reduce();
}
template <SeriesTag T>
Result<Scalar> SeriesWrap<T>::or_reduce() const {
  if constexpr (std::is_same_v<T, BooleanType>) return boolean_logic_reduce(col_, LogicOp::Or);
  return SeriesImpl::or_reduce();
}
template <SeriesTag T>
Result<Scalar> SeriesWrap<T>::xor_reduce() const {
  if constexpr (std::is_same_v<T, BooleanType>) return boolean_logic_reduce(col_, LogicOp::Xor);
  return SeriesImpl::xor_reduce();
}

}  // namespace vexil
