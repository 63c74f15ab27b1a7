/// Series: the shared, copy-on-write handle of a type-erased column, its constructors and in-place changes.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "vexil-core/series/series_impl.h"

namespace vexil {

/// A type-erased column: a shared handle to one SeriesImpl. Copies share the object; an object is never
/// changed while shared, because every in-place change goes through `series_inner_mut`, which copies a
/// shared object first (the chunks' buffers stay shared).
///
/// Rule: never hold a std::weak_ptr to a SeriesImpl. The exclusivity test counts strong holders only, which
/// is sound because no weak holder can come back to life between the test and the change.
///
/// A handle may move between threads; one handle is used by one thread at a time.
class Series {
 public:
  /// Wraps an implementation object (non-null).
  explicit Series(std::shared_ptr<SeriesImpl> impl);
  Series(const Series&) = default;
  Series(Series&&) noexcept = default;
  Series& operator=(const Series&) = default;
  Series& operator=(Series&&) noexcept = default;

  const SeriesImpl& impl() const { return *impl_; }
  /// Returns the shared object (for values that hold a Series, such as List rows).
  const std::shared_ptr<SeriesImpl>& shared_impl() const { return impl_; }
  /// Returns true when both handles denote the same object.
  bool same_object(const Series& other) const { return impl_ == other.impl_; }
  /// Returns the number of handles sharing the object.
  long holder_count() const { return impl_.use_count(); }

  // ---- Accessors ----------------------------------------------------------------------------

  const NameStr& name() const { return impl_->name(); }
  const DataType& dtype() const { return impl_->dtype(); }
  Field field() const { return impl_->field(); }
  size_t len() const { return impl_->len(); }
  bool is_empty() const { return impl_->is_empty(); }
  size_t null_count() const { return impl_->null_count(); }
  bool has_nulls() const { return impl_->has_nulls(); }
  const ChunkVec& chunks() const { return impl_->chunk_list(); }
  size_t n_chunks() const { return impl_->chunk_count(); }
  uint32_t flags() const { return impl_->read_flags(); }

  // ---- In-place changes (copy-on-write) -----------------------------------------------------

  /// Returns exclusive access to the object, copying it first when it is shared.
  SeriesImpl& make_mut();
  /// Renames in place (other handles keep the old name).
  void rename(NameStr name);
  /// Returns this Series renamed.
  Series with_name(NameStr name) &&;
  /// Stores the flags word in place.
  void set_flags(uint32_t flags);
  /// Appends `other` in place (see `series_extend`).
  Status extend(const Series& other);

  // ---- Forwarded operations -----------------------------------------------------------------

  Series limit(size_t n) const { return impl_->limit(n); }
  Series slice(int64_t offset, size_t length) const { return impl_->slice(offset, length); }
  std::pair<Series, Series> split_at(int64_t offset) const { return impl_->split_at_offset(offset); }
  Series rechunk() const { return impl_->rechunk(); }
  Result<Series> filter(const BooleanColumn& mask) const { return impl_->filter(mask); }
  Result<Series> gather_by_column(const IdxColumn& idx) const { return impl_->gather_by_column(idx); }
  Series gather_by_column_unchecked(const IdxColumn& idx) const { return impl_->gather_by_column_unchecked(idx); }
  Result<Series> gather_by_slice(std::span<const uint32_t> idx) const { return impl_->gather_by_slice(idx); }
  Series gather_by_slice_unchecked(std::span<const uint32_t> idx) const {
    return impl_->gather_by_slice_unchecked(idx);
  }
  Series reverse() const { return impl_->reverse(); }
  Series shift(int64_t periods) const { return impl_->shift(periods); }
  Series drop_nulls() const { return impl_->drop_nulls(); }
  Series repeat_value_at(size_t index, size_t n) const { return impl_->repeat_value_at(index, n); }
  Result<Series> unique() const { return impl_->unique(); }
  Result<size_t> n_unique() const { return impl_->n_unique(); }
  Result<IdxColumn> arg_unique() const { return impl_->arg_unique(); }
  Result<Series> sort(const SingleSortOptions& options) const { return impl_->sort(options); }
  BooleanColumn is_null() const { return impl_->is_null(); }
  BooleanColumn is_not_null() const { return impl_->is_not_null(); }
  std::optional<arrow::Bitmap> merged_validity() const { return impl_->merged_validity(); }
  Result<AnyValue> get_value(size_t index) const { return impl_->get_value(index); }
  AnyValue get_value_unchecked(size_t index) const { return impl_->get_value_unchecked(index); }
  Scalar first() const { return impl_->first(); }
  Scalar last() const { return impl_->last(); }
  Result<Scalar> sum_reduce() const { return impl_->sum(); }
  Result<Scalar> max_reduce() const { return impl_->max(); }
  Result<Scalar> min_reduce() const { return impl_->min(); }
  Result<Scalar> median_reduce() const { return impl_->median(); }
  Result<Scalar> var_reduce(uint8_t ddof) const { return impl_->var(ddof); }
  Result<Scalar> std_reduce(uint8_t ddof) const { return impl_->std(ddof); }
  Result<Scalar> and_reduce() const { return impl_->and_reduce(); }
  Result<Scalar> or_reduce() const { return impl_->or_reduce(); }
  Result<Scalar> xor_reduce() const { return impl_->xor_reduce(); }

 private:
  std::shared_ptr<SeriesImpl> impl_;
};

// ---- Construction ------------------------------------------------------------------------------

/// Moves a finished typed column into a new Series of its type's implementation.
template <SeriesTag T>
Series wrap_column_as_series(ChunkedColumn<T> column);
Series wrap_column_as_series(NullColumn column);
/// Moves a List column into a new Series of the List implementation.
Series wrap_column_as_series(ListColumn column);
struct CategoricalColumn;
/// Moves a Categorical or Enum column into a new Series of the categorical implementation.
Series wrap_column_as_series(CategoricalColumn column);

/// Builds a Series of `dtype` directly over `chunks`, which must already have the physical layout of `dtype`
/// (not checked). A type no Series holds (UInt8, UInt16, Int128, Unknown) is a broken caller invariant and
/// panics; outside data goes through the checked Arrow conversion instead.
Series series_from_chunks_and_dtype(NameStr name, ChunkVec chunks, const DataType& dtype);
/// Builds a Categorical or Enum Series over UInt32 code chunks; a type without a map takes an empty one
/// (its codes must then be empty).
Series categorical_series_from_chunks(NameStr name, ChunkVec chunks, const DataType& dtype);
/// Returns `length` nulls of `dtype`; Unknown types become their concrete type first (Null when none).
/// UInt8, UInt16 and Int128 panic "not implemented for dtype {}".
Series series_full_null(NameStr name, size_t length, const DataType& dtype);
/// Returns a Null Series of `length` rows.
Series series_new_null(NameStr name, size_t length);
/// Returns one chunk's Series and, through exclusive access, the slot of that chunk; flags cleared. The
/// slot stays valid while the Series is neither copied-and-changed nor dropped.
std::pair<Series, arrow::ArrayRef*> series_single_chunk_container(NameStr name, arrow::ArrayRef array,
                                                                  const DataType& dtype);

/// Builds a Series of `dtype` from `values` (strict or lenient; see series/from_any_values.h).
Result<Series> series_from_any_values_and_dtype(NameStr name, std::span<const AnyValue> values,
                                                const DataType& dtype, bool strict);
/// The name the frame layer uses for `series_from_any_values_and_dtype`.
inline Result<Series> series_from_values(NameStr name, std::span<const AnyValue> values, const DataType& dtype,
                                         bool strict) {
  return series_from_any_values_and_dtype(std::move(name), values, dtype, strict);
}

// ---- Exclusive access and in-place changes -------------------------------------------------------

/// Returns exclusive access to `s`'s object, copying it first when it is shared.
SeriesImpl& series_inner_mut(Series& s);
/// Returns the chunk list for changes; the caller restores the counts with `series_recompute_length`.
ChunkVec& series_chunks_mut(Series& s);
void series_clear_flags(Series& s);
/// Replaces every Series of exactly one row by an empty Series of its name and type; others stay.
void clear_unit_length_series(std::span<Series> list);
void series_recompute_length(Series& s);
void series_release_spare_capacity(Series& s);
/// Takes the chunks out of `s` (another holder keeps its own).
ChunkVec series_into_chunks(Series s);
void series_rename(Series& s, NameStr name);
Series series_with_name(Series s, NameStr name);
/// Returns the order recorded in the flags (shorter than 2 rows: Ascending).
Sortedness series_sortedness(const Series& s);
/// Replaces the order bits of the flags; the fast-explode bit is kept.
void series_set_sortedness(Series& s, Sortedness sortedness);
/// Appends `other` (shared chunks). A Null `other` (or List nesting ending in Null) is cast to `s`'s type
/// first; other mismatches give SchemaMismatch "type {} is incompatible with expected type {}".
Status series_append(Series& s, const Series& other);
Status series_append_owned(Series& s, Series other);
/// As `series_append`, adding the values into the existing chunk where the type allows.
Status series_extend(Series& s, const Series& other);
/// Reserves room for `additional` more chunks (appending then never reallocates the list).
void series_reserve_chunks(Series& s, size_t additional);

/// Moves the typed column out of `s` when it is the only holder, else copies it (buffers shared). `s`
/// must be of the column's type: another type is a broken invariant (panic).
template <class Col>
Col take_column_from_owned_series(Series s);

// ---- Casts -------------------------------------------------------------------------------------

/// Casts `s` to `dtype`. An equal type (or an unresolved target `s` satisfies) returns `s` itself; an all-null
/// Series becomes nulls of `dtype` without any conversion; strict mode fails when values became null.
Result<Series> series_cast(const Series& s, const DataType& dtype, CastMode mode);
/// The engine's default cast: values the target cannot hold become null.
inline Result<Series> series_cast_non_strict(const Series& s, const DataType& dtype) {
  return series_cast(s, dtype, CastMode::NonStrict);
}
inline Result<Series> series_cast_strict(const Series& s, const DataType& dtype) {
  return series_cast(s, dtype, CastMode::Strict);
}

// ---- Physical and logical forms ------------------------------------------------------------------

/// Returns the physical form (the input itself when already physical).
Series series_to_physical(const Series& s);
/// Returns the logical form `dtype` of a physical Series (the same Series when the types are equal).
Result<Series> series_from_physical(const Series& s, const DataType& dtype);

namespace detail {
[[noreturn]] void payload_type_mismatch(const std::type_info& wanted, const SeriesImpl& impl);
}  // namespace detail

template <class Col>
Col take_column_from_owned_series(Series s) {
  const SeriesImpl& impl = s.impl();
  if (impl.payload_type() != typeid(Col)) detail::payload_type_mismatch(typeid(Col), impl);
  // The only holder may give its column away; a shared object must stay intact for the other holders.
  if (s.holder_count() == 1) return std::move(*static_cast<Col*>(s.make_mut().payload_mut()));
  return *static_cast<const Col*>(impl.payload());
}

}  // namespace vexil

#include "vexil-core/series/ops/extend.h"
#include "vexil-core/series/ops/select.h"
