/// Template bodies of ChunkedColumn<T>: construction, counts, flags, relabelling and row access.
#pragma once

#include <fmt/format.h>

#include <algorithm>
#include <cstring>

#include "vexil-arrow/array/concat.h"
#include "vexil-arrow/array/new.h"
#include "vexil-arrow/ffi/borrowed.h"
#include "vexil-core/chunked_array/chunk_ops.h"
#include "vexil-core/chunked_array/chunked_array.h"
#include "vexil-core/datatypes/arrow_convert.h"
#include "vexil-error/macros.h"
#include "vexil-error/panic.h"

namespace vexil {

namespace detail {

// Unwraps a Result that fails only on a broken invariant.
template <class R>
auto unwrap_invariant(R&& r) {
  // A failed result never reaches the next line, because the panic carries the error's debug text
  // out with it.
  if (!r) [[unlikely]] panic("called `Result::unwrap()` on an `Err` value: " + r.error().debug());
  // The value is moved out even when `r` was passed as an lvalue, so the caller must not read that
  // result again.
  return std::move(r).value();
}

}  // namespace detail

// ---- Construction ------------------------------------------------------------------------------

template <ColumnTag T>
ChunkedColumn<T>::ChunkedColumn() : field_(std::make_shared<const Field>(Field{NameStr(), T::dtype()})) {}

// Counts rows and nulls before the chunks move into the column, and hands a counting error back to
// the caller. The counts sit in a local because reading `chunks` in the same call that moves it
// would depend on argument evaluation order.
template <ColumnTag T>
Result<ChunkedColumn<T>> ChunkedColumn<T>::try_from_field_and_chunks(FieldRef field, ChunkVec chunks) {
  VEXIL_ASSIGN_OR_RETURN(ChunkCounts counts, count_chunks(chunks));
  return ChunkedColumn(std::move(field), std::move(chunks), counts.length, counts.null_count);
}

// Same path as `try_from_field_and_chunks`, except that a failed count panics. Use it where the
// total length is already known to be acceptable.
template <ColumnTag T>
ChunkedColumn<T> ChunkedColumn<T>::from_field_and_chunks(FieldRef field, ChunkVec chunks) {
  ChunkCounts counts = count_chunks_or_panic(chunks);
  return ChunkedColumn(std::move(field), std::move(chunks), counts.length, counts.null_count);
}

template <ColumnTag T>
ChunkedColumn<T> ChunkedColumn<T>::from_name_chunks_dtype(NameStr name, ChunkVec chunks, DataType dtype) {
  return from_field_and_chunks(std::make_shared<const Field>(Field{std::move(name), std::move(dtype)}),
                               std::move(chunks));
}

template <ColumnTag T>
Result<ChunkedColumn<T>> ChunkedColumn<T>::try_from_name_chunks_dtype(NameStr name, ChunkVec chunks,
                                                                      DataType dtype) {
  return try_from_field_and_chunks(std::make_shared<const Field>(Field{std::move(name), std::move(dtype)}),
                                   std::move(chunks));
}

// Takes the dtype from the tag alone. A column whose dtype differs from `T::dtype()` has to go
// through `from_name_chunks_dtype`, or that difference is lost.
template <ColumnTag T>
ChunkedColumn<T> ChunkedColumn<T>::from_chunks(NameStr name, ChunkVec chunks) {
  return from_name_chunks_dtype(std::move(name), std::move(chunks), T::dtype());
}

template <ColumnTag T>
Result<ChunkedColumn<T>> ChunkedColumn<T>::try_from_chunks(NameStr name, ChunkVec chunks) {
  return try_from_name_chunks_dtype(std::move(name), std::move(chunks), T::dtype());
}

template <ColumnTag T>
ChunkedColumn<T> ChunkedColumn<T>::from_array(NameStr name, ArrayT array) {
  ChunkVec chunks;
  chunks.reserve(1);
  chunks.push_back(std::make_unique<ArrayT>(std::move(array)));
  return from_chunks(std::move(name), std::move(chunks));
}

template <ColumnTag T>
ChunkedColumn<T> ChunkedColumn<T>::from_field_and_array(FieldRef field, ArrayT array) {
  // The field arrives ready-made, so its tag is compared with T's before the array is wrapped; a
  // mismatch would label the values with a type they are not stored as.
  if (field->dtype.tag() != T::kTag) [[unlikely]] {
    panic(fmt::format("assertion `left == right` failed\n  left: {}\n right: {}", dtag_name(field->dtype.tag()),
                      dtag_name(T::kTag)));
  }
  ChunkVec chunks;
  chunks.push_back(std::make_unique<ArrayT>(std::move(array)));
  return from_field_and_chunks(std::move(field), std::move(chunks));
}

// Gives a column only if every array is present; one missing entry yields nullopt for the whole.
// An empty vector is not a missing entry: it gives a column with no chunks.
template <ColumnTag T>
std::optional<ChunkedColumn<T>> ChunkedColumn<T>::from_optional_chunks(
    NameStr name, std::vector<std::optional<ArrayT>> arrays) {
  ChunkVec chunks;
  chunks.reserve(arrays.size());
  for (auto& a : arrays) {
    // Arrays before the gap have already been moved into `chunks` and are dropped with it, which
    // is harmless to the caller because `arrays` is held by value.
    if (!a) return std::nullopt;
    chunks.push_back(std::make_unique<ArrayT>(std::move(*a)));
  }
  return from_chunks(std::move(name), std::move(chunks));
}

template <ColumnTag T>
ChunkedColumn<T> ChunkedColumn<T>::full_null_like(const ChunkedColumn& like, size_t length) {
  ChunkVec chunks;
  // The null array is laid out for the physical type, while the field built on the next line keeps
  // the dtype of `like`, so a logical column gets storage of the right shape under its own label.
  chunks.push_back(arrow::new_null_array(data_type_to_arrow(physical_dtype(like.dtype())), length));
  return from_name_chunks_dtype(like.name_str(), std::move(chunks), like.dtype());
}

template <ColumnTag T>
ChunkedColumn<T> ChunkedColumn<T>::from_vec(NameStr name, arrow::Vec<Native> values)
  requires NumericTag<T>
{
  return from_array(std::move(name), ArrayT::from_vec(std::move(values)));
}

template <ColumnTag T>
ChunkedColumn<T> ChunkedColumn<T>::over_borrowed_slice(NameStr name, std::span<const Native> values)
  requires NumericTag<T>
{
  // A borrowed storage never counts as exclusively owned, so nothing ever writes into the caller's memory in
  // place, and its last holder frees nothing of it.
  return from_array(std::move(name), arrow::primitive_array_over_memory<Native>(values));
}

// Shares the immutable field and clones the chunks one by one. Length, null count and flags are
// taken over without recounting, which holds because the clones have the same rows in the same
// order.
template <ColumnTag T>
ChunkedColumn<T>::ChunkedColumn(const ChunkedColumn& other)
    : field_(other.field_), length_(other.length_), null_count_(other.null_count_), flags_(other.flags()) {
  chunks_.reserve(other.chunks_.size());
  for (const auto& c : other.chunks_) chunks_.push_back(c->boxed_clone());
}

template <ColumnTag T>
ChunkedColumn<T>& ChunkedColumn<T>::operator=(const ChunkedColumn& other) {
  // The copy is completed before the move assignment replaces anything, so an exception while
  // cloning leaves this column as it was. The self test only saves a needless clone.
  if (this != &other) *this = ChunkedColumn(other);
  return *this;
}

// Must run after any direct change to `chunks_`, since `length_` and `null_count_` are cached and
// the row access below relies on them. The flags are left alone, so a change that breaks the sort
// order has to update them separately.
template <ColumnTag T>
void ChunkedColumn<T>::recompute_length() {
  ChunkCounts counts = count_chunks_or_panic(chunks_);
  length_ = counts.length;
  null_count_ = counts.null_count;
}

template <ColumnTag T>
Status ChunkedColumn<T>::try_recompute_length() {
  // Returns before either member is written, so on an error the old length and null count both
  // stay in place.
  VEXIL_ASSIGN_OR_RETURN(ChunkCounts counts, count_chunks(chunks_));
  length_ = counts.length;
  null_count_ = counts.null_count;
  return {};
}

// Carries the flags over without checking them against the new chunks. The caller must pass chunks
// for which they still hold, for example the same rows split differently.
template <ColumnTag T>
ChunkedColumn<T> ChunkedColumn<T>::copy_with_chunks(ChunkVec chunks) const {
  uint32_t word = flags();
  ChunkedColumn out = from_field_and_chunks(field_, std::move(chunks));
  out.flags_ = word;
  return out;
}

// ---- Flags -------------------------------------------------------------------------------------

template <ColumnTag T>
std::optional<size_t> ChunkedColumn<T>::first_non_null() const {
  // Covers the empty column as well as the all-null one, since both counts are then 0.
  if (null_count_ == length_) return std::nullopt;
  if (null_count_ == 0) return 0;
  if (is_sorted_any()) {
    // Sorted columns keep their nulls at one end.
    return chunks_is_null_at(chunks_, index_to_chunked_index(0)) ? null_count_ : 0;
  }
  return first_valid_position(chunks_);
}

template <ColumnTag T>
std::optional<size_t> ChunkedColumn<T>::last_non_null() const {
  // Besides all-null columns this catches length 0, where the `length_ - 1` below would wrap
  // around.
  if (null_count_ == length_) return std::nullopt;
  if (null_count_ == 0) return length_ - 1;
  if (is_sorted_any()) {
    // Row 0 tells which end holds the nulls. With 10 rows and 3 nulls, nulls first puts the last
    // value at row 9, and nulls last puts it at 10 - 3 - 1 = 6.
    return chunks_is_null_at(chunks_, index_to_chunked_index(0)) ? length_ - 1 : length_ - null_count_ - 1;
  }
  return last_valid_position(chunks_, length_);
}

// ---- Relabelling -------------------------------------------------------------------------------

template <ColumnTag T>
void ChunkedColumn<T>::rename(NameStr name) {
  // Builds a new field instead of editing the old one, because copies of this column share the
  // same const field and must keep their name.
  field_ = std::make_shared<const Field>(Field{std::move(name), field_->dtype});
}

// Changes the label only: the chunks are neither cast nor checked, so the new dtype must fit the
// storage they already have.
template <ColumnTag T>
void ChunkedColumn<T>::set_dtype(DataType dtype) {
  field_ = std::make_shared<const Field>(Field{field_->name, std::move(dtype)});
}

template <ColumnTag T>
ChunkedColumn<T> ChunkedColumn<T>::with_name(NameStr name) && {
  rename(std::move(name));
  return std::move(*this);
}

// The result has no rows but still one chunk, so its array type stays readable. That type comes
// from the first existing chunk, and only a column without chunks derives it from the dtype.
template <ColumnTag T>
ChunkedColumn<T> ChunkedColumn<T>::clear() const {
  ChunkVec chunks;
  if (chunks_.empty()) {
    chunks.push_back(arrow::new_empty_array(data_type_to_arrow(dtype())));
  } else {
    chunks.push_back(arrow::new_empty_array(chunks_.front()->dtype()));
  }
  return copy_with_chunks(std::move(chunks));
}

// Merges several chunks into one; a column with one chunk or none returns untouched. Rows keep
// their order, so length, null count and flags need no update, but references into the old chunks
// dangle afterwards.
template <ColumnTag T>
void ChunkedColumn<T>::release_spare_capacity() {
  if (chunks_.size() <= 1) return;
  arrow::ArrayRef merged = detail::unwrap_invariant(concat_chunks(chunks_));
  chunks_.clear();
  chunks_.push_back(std::move(merged));
}

// ---- Row access --------------------------------------------------------------------------------

template <ColumnTag T>
ChunkedIndex ChunkedColumn<T>::index_to_chunked_index(size_t index) const {
  return locate_row(chunks_, length_, index);
}

// Reads the slot without testing bounds or validity: `index` must be below the length, and a null
// row returns whatever its slot holds.
template <ColumnTag T>
typename ChunkedColumn<T>::Value ChunkedColumn<T>::raw_value(size_t index) const {
  ChunkedIndex at = index_to_chunked_index(index);
  return chunk(at.chunk).value_unchecked(at.index);
}

template <ColumnTag T>
std::optional<typename ChunkedColumn<T>::Value> ChunkedColumn<T>::get(size_t index) const {
  ChunkedIndex at = index_to_chunked_index(index);
  // The chunk number is tested first, since the second test already indexes `chunks_` with it.
  if (at.chunk >= chunks_.size() || at.index >= chunks_[at.chunk]->len()) [[unlikely]] {
    panic(fmt::format("index: {} out of bounds for len: {}", index, length_));
  }
  const ArrayT& a = chunk(at.chunk);
  // A missing bitmap means that the chunk has no nulls.
  if (const arrow::Bitmap* v = a.validity(); v != nullptr && !v->get_bit_unchecked(at.index)) return std::nullopt;
  return a.value_unchecked(at.index);
}

template <ColumnTag T>
Result<std::optional<typename ChunkedColumn<T>::Value>> ChunkedColumn<T>::try_get(size_t index) const {
  // Turns a bad index into an error before `get` can panic on it.
  VEXIL_ENSURE(index < length_, OutOfBounds, "index {} is out of bounds for sequence of length {}", index,
               length_);
  return get(index);
}

template <ColumnTag T>
std::optional<typename ChunkedColumn<T>::Value> ChunkedColumn<T>::first_value() const {
  for (size_t i = 0; i < chunks_.size(); ++i) {
    // Empty chunks are skipped, so with chunk lengths 0, 0 and 4 the value comes from the third. A
    // column without rows falls out of the loop and panics.
    if (chunks_[i]->len() == 0) continue;
    const ArrayT& a = chunk(i);
    if (const arrow::Bitmap* v = a.validity(); v != nullptr && !v->get_bit_unchecked(0)) return std::nullopt;
    return a.value_unchecked(0);
  }
  panic(fmt::format("index: {} out of bounds for len: {}", 0, length_));
}

template <ColumnTag T>
Result<std::span<const typename ChunkedColumn<T>::Native>> ChunkedColumn<T>::contiguous_values() const
  requires NumericTag<T>
{
  if (chunks_.size() != 1 || chunks_[0]->null_count() != 0) {
    // Several chunks, no chunk, or a single null all end here; unlike `as_single_ptr`, this const
    // method does not merge.
    return EngineError::compute("chunked array is not contiguous");
  }
  return chunk(0).values_span();
}

// A column without chunks counts as `ManyNoNulls`, because the loop finds nothing.
template <ColumnTag T>
ChunkNullLayout ChunkedColumn<T>::chunk_null_layout() const {
  if (chunks_.size() == 1) {
    return chunks_[0]->null_count() == 0 ? ChunkNullLayout::SingleNoNulls : ChunkNullLayout::SingleWithNulls;
  }
  for (const auto& c : chunks_) {
    if (c->null_count() != 0) return ChunkNullLayout::ManyWithNulls;
  }
  return ChunkNullLayout::ManyNoNulls;
}

// May merge the chunks first, hence non-const. The address covers values only, so nulls are not
// visible through it, and it is good only while that chunk stays in place.
template <ColumnTag T>
uintptr_t ChunkedColumn<T>::as_single_ptr()
  requires NumericTag<T>
{
  release_spare_capacity();
  if (chunks_.empty()) [[unlikely]] panic("called `Option::unwrap()` on a `None` value");
  return reinterpret_cast<uintptr_t>(chunk(0).values().data());
}

// ---- Vectors -----------------------------------------------------------------------------------

template <ColumnTag T>
std::variant<std::vector<typename ChunkedColumn<T>::Native>,
             std::vector<std::optional<typename ChunkedColumn<T>::Native>>>
ChunkedColumn<T>::to_vec_null_aware() const
  requires NumericTag<T>
{
  if (null_count_ == 0) {
    // Sized from the cached length, which must equal the sum of the chunk lengths, or the copies
    // below would run past the end. Chunks of 3 and 2 rows land at offsets 0 and 3.
    std::vector<Native> out(length_);
    size_t at = 0;
    for_each_chunk([&](const ArrayT& a) {
      std::span<const Native> v = a.values_span();
      // An empty span may hold a null pointer, which `memcpy` must not be given even for zero
      // bytes.
      if (!v.empty()) std::memcpy(out.data() + at, v.data(), v.size_bytes());
      at += v.size();
    });
    return out;
  }
  std::vector<std::optional<Native>> out;
  out.reserve(length_);
  for_each_chunk([&](const ArrayT& a) {
    for (size_t i = 0; i < a.len(); ++i) out.push_back(a.get(i));
  });
  return out;
}

// Unlike `to_vec_null_aware`, the element type is optional even when the column has no nulls, and
// the method is open to tags that are not numeric.
template <ColumnTag T>
std::vector<std::optional<typename ChunkedColumn<T>::Value>> ChunkedColumn<T>::to_options() const {
  std::vector<std::optional<Value>> out;
  out.reserve(length_);
  for_each_chunk([&](const ArrayT& a) {
    const arrow::Bitmap* v = a.validity();
    for (size_t i = 0; i < a.len(); ++i) {
      if (v != nullptr && !v->get_bit_unchecked(i)) {
        out.emplace_back(std::nullopt);
      } else {
        out.emplace_back(a.value_unchecked(i));
      }
    }
  });
  return out;
}

}  // namespace vexil
