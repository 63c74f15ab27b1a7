/// ChunkedColumn<T>: the typed column of chunks, its construction, row access, flags and structural operations.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <variant>
#include <vector>

#include "vexil-arrow/array/array.h"
#include "vexil-arrow/bitmap/bitmap.h"
#include "vexil-arrow/vec/vec.h"
#include "vexil-core/chunked_array/flags.h"
#include "vexil-core/datatypes/dtype.h"
#include "vexil-core/datatypes/type_tags.h"
#include "vexil-error/result.h"
#include "vexil-utils/vx_str/name_str.h"

namespace vexil {

/// The list of a column's chunks, in row order. Every chunk is of the column tag's array class.
using ChunkVec = std::vector<arrow::ArrayRef>;

/// The largest number of rows a column may hold; 4294967295 stays free as the "missing row" marker.
inline constexpr uint64_t kMaxColumnLength = 4294967294ULL;
/// The text of the length-limit failure.
inline constexpr std::string_view kMaxLengthText =
    "Vexil' maximum length reached. Consider compiling with 'bigidx' feature.";

/// A row position resolved to (chunk number, position inside that chunk).
struct ChunkedIndex {
  size_t chunk = 0;
  size_t index = 0;
  bool operator==(const ChunkedIndex&) const = default;
};

/// Layouts of a column's chunks by the presence of nulls (the list iterator picks its kind by it).
enum class ChunkNullLayout : uint8_t {
  SingleNoNulls,    ///< one chunk without nulls
  SingleWithNulls,  ///< one chunk with at least one null
  ManyNoNulls,      ///< zero or several chunks, none with a null
  ManyWithNulls,    ///< several chunks, at least one with a null
};

template <ColumnTag T>
class ColumnIter;

/// One logical column of one physical type: an ordered list of chunks plus a shared Field, the cached total
/// length and null count, and the ColumnFlags word.
///
/// Invariants: `len()` is the sum of the chunks' lengths and at most kMaxColumnLength; `null_count()` the sum
/// of their null counts; every chunk is a `T::Array`; the flags word is valid (checked on every read).
/// A column has one owner at a time and is not locked; it may be moved to and read from any thread. The Field
/// block and the buffers are shared (atomically counted) and never changed: rename and retype make a new
/// Field. Copying a column clones every chunk box (buffers stay shared) and copies the flags.
/// Constructors set the flags to 0. The `try_` constructors report the length limit as ComputeError (for
/// outside data); the others panic with the same text (for data the engine made itself).
template <ColumnTag T>
class ChunkedColumn {
 public:
  using Tag = T;
  using ArrayT = typename T::Array;
  using Native = typename T::Native;
  /// The value of one row (a number, a bool, or bytes borrowed from the chunk).
  using Value = typename T::Value;

  // ---- Construction --------------------------------------------------------------------------

  /// Builds an empty column without chunks, named "" and of T's DataType.
  ChunkedColumn();
  /// Builds from a shared Field and chunks: counts rows and nulls; panics past kMaxColumnLength.
  static ChunkedColumn from_field_and_chunks(FieldRef field, ChunkVec chunks);
  /// As `from_field_and_chunks`, with the length limit as ComputeError.
  static Result<ChunkedColumn> try_from_field_and_chunks(FieldRef field, ChunkVec chunks);
  /// Builds a new Field of (dtype, name), then `from_field_and_chunks`.
  static ChunkedColumn from_name_chunks_dtype(NameStr name, ChunkVec chunks, DataType dtype);
  static Result<ChunkedColumn> try_from_name_chunks_dtype(NameStr name, ChunkVec chunks, DataType dtype);
  /// Builds with T's own DataType.
  static ChunkedColumn from_chunks(NameStr name, ChunkVec chunks);
  static Result<ChunkedColumn> try_from_chunks(NameStr name, ChunkVec chunks);
  /// Builds a one-chunk column of T's DataType.
  static ChunkedColumn from_array(NameStr name, ArrayT array);
  /// Builds a one-chunk column over `field`, whose DataType tag must be T's (equality-assertion panic).
  static ChunkedColumn from_field_and_array(FieldRef field, ArrayT array);
  /// Boxes every array of `arrays` (moved) as a chunk, in order; T's DataType.
  template <class Range>
  static ChunkedColumn from_chunk_iter(NameStr name, Range&& arrays) {
    return from_chunks(std::move(name), box_all(std::forward<Range>(arrays)));
  }
  /// Builds with the name and DataType of `like` (flags 0, not carried).
  template <class Range>
  static ChunkedColumn from_chunk_iter_like(const ChunkedColumn& like, Range&& arrays) {
    return from_name_chunks_dtype(like.name(), box_all(std::forward<Range>(arrays)), like.dtype());
  }
  /// Builds from optional arrays; the first absent one makes the result absent.
  static std::optional<ChunkedColumn> from_optional_chunks(NameStr name, std::vector<std::optional<ArrayT>> arrays);
  /// Returns `length` nulls with the name and DataType of `like`, in one chunk.
  static ChunkedColumn full_null_like(const ChunkedColumn& like, size_t length);

  /// Takes `values` over without copying: one chunk, no validity.
  static ChunkedColumn from_vec(NameStr name, arrow::Vec<Native> values) requires NumericTag<T>;
  /// Copies `values` into one chunk without validity.
  static ChunkedColumn from_slice(NameStr name, std::span<const Value> values);
  /// Copies optional values into one chunk (validity only when one is absent).
  static ChunkedColumn from_options(NameStr name, std::span<const std::optional<Value>> values);
  /// Builds a column over memory the caller keeps alive and unchanged while the column or a slice lives.
  static ChunkedColumn over_borrowed_slice(NameStr name, std::span<const Native> values)
    requires NumericTag<T>;

  /// Returns `length` copies of `value` in one chunk, flagged sorted ascending.
  static ChunkedColumn full(NameStr name, Value value, size_t length);
  /// Returns `length` nulls in one chunk, flags 0.
  static ChunkedColumn full_null(NameStr name, size_t length);

  ChunkedColumn(const ChunkedColumn& other);
  ChunkedColumn& operator=(const ChunkedColumn& other);
  ChunkedColumn(ChunkedColumn&&) noexcept = default;
  ChunkedColumn& operator=(ChunkedColumn&&) noexcept = default;
  ~ChunkedColumn() = default;

  // ---- Plain accessors -----------------------------------------------------------------------

  const ChunkVec& chunks() const { return chunks_; }
  /// Returns the chunks for in-place changes; call `recompute_length` afterwards when lengths change.
  ChunkVec& chunks_mut() { return chunks_; }
  size_t n_chunks() const { return chunks_.size(); }
  /// Returns chunk `i` as its concrete class (the caller guarantees i < n_chunks()).
  const ArrayT& chunk(size_t i) const { return static_cast<const ArrayT&>(*chunks_[i]); }
  /// Calls `f(const ArrayT&)` for every chunk in order.
  template <class F>
  void for_each_chunk(F&& f) const {
    for (const auto& c : chunks_) f(static_cast<const ArrayT&>(*c));
  }

  const FieldRef& field() const { return field_; }
  std::string_view name() const { return field_->name.view(); }
  const NameStr& name_str() const { return field_->name; }
  const DataType& dtype() const { return field_->dtype; }
  size_t len() const { return length_; }
  bool is_empty() const { return length_ == 0; }
  size_t null_count() const { return null_count_; }
  bool has_nulls() const { return null_count_ != 0; }

  /// Recounts length and null count from the chunks (panics past kMaxColumnLength).
  void recompute_length();
  /// As `recompute_length`, with the length limit as ComputeError (the column keeps its old counts).
  Status try_recompute_length();

  // ---- Flags ---------------------------------------------------------------------------------

  /// Returns the validated flags word (a word of 8 or more panics).
  uint32_t flags() const { return validated_flags(flags_); }
  /// Stores `word` as given; it is checked at the next read.
  void set_flags(uint32_t word) { flags_ = word; }
  /// Returns the Sortedness; both order bits set panics with "assertion failed: !is_sorted_asc || !is_sorted_dsc".
  Sortedness is_sorted_flag() const { return flags_sortedness(flags_); }
  /// Returns true when either order bit is set (no both-bits assertion).
  bool is_sorted_any() const { return (flags() & (kFlagSortedAsc | kFlagSortedDsc)) != 0; }
  /// Replaces the order bits; bit 2 is kept.
  void set_sorted_flag(Sortedness s) { flags_ = flags_with_sortedness(flags_, s); }
  /// Returns true when bit 2 (`can_fast_explode`) is set.
  bool can_fast_explode() const { return (flags() & kFlagFastExplode) != 0; }
  void set_fast_explode() { flags_ = flags() | kFlagFastExplode; }
  /// Returns the first row that holds a value (absent for an all-null or empty column).
  std::optional<size_t> first_non_null() const;
  /// Returns the last row that holds a value.
  std::optional<size_t> last_non_null() const;

  // ---- Relabelling and copies ----------------------------------------------------------------

  /// Gives the column a new Field of (current DataType, `name`); other holders keep the old one.
  void rename(NameStr name);
  /// Gives the column a new Field of (`dtype`, current name); the caller guarantees the chunks fit.
  void set_dtype(DataType dtype);
  /// Returns the column renamed.
  ChunkedColumn with_name(NameStr name) &&;
  /// Returns an empty column: one empty chunk of the first chunk's Arrow type, same Field, flags carried.
  /// Without chunks, the empty chunk has T's Arrow type.
  ChunkedColumn clear() const;
  /// Merges all chunks into one in place (counts and flags unchanged); a column without chunks is unchanged.
  void release_spare_capacity();

  // ---- Row access ----------------------------------------------------------------------------

  /// Resolves row `index` to a chunk and a position; past the end the chunk is out of range.
  ChunkedIndex index_to_chunked_index(size_t index) const;
  /// Returns row `index`, absent when null; panics "index: {} out of bounds for len: {}" past the end.
  std::optional<Value> get(size_t index) const;
  /// Returns row `index` as OutOfBounds "index {} is out of bounds for sequence of length {}" past the end.
  Result<std::optional<Value>> try_get(size_t index) const;
  /// Returns row `index` without the validity test; the caller guarantees index < len().
  Value raw_value(size_t index) const;
  /// Returns row 0; panics with the index text when the column is empty.
  std::optional<Value> first_value() const;
  /// Returns the values of the single null-free chunk, else ComputeError "chunked array is not contiguous".
  Result<std::span<const Native>> contiguous_values() const requires NumericTag<T>;
  /// Returns a column split along `lengths` (whose sum the caller keeps at most len()); flags 0.
  ChunkedColumn match_chunks(std::span<const size_t> lengths) const;
  /// Classifies the chunks by the presence of nulls.
  ChunkNullLayout chunk_null_layout() const;
  /// Returns an iterator over the rows (front and back). The column must outlive it.
  ColumnIter<T> iter() const;
  /// Returns the address of the first value after merging the chunks into one in place.
  uintptr_t as_single_ptr() requires NumericTag<T>;

  // ---- Vectors -------------------------------------------------------------------------------

  /// Copies the values: a plain vector when there is no null, else a vector of optional values.
  std::variant<std::vector<Native>, std::vector<std::optional<Native>>> to_vec_null_aware() const
    requires NumericTag<T>;
  /// Copies every row as an optional value (borrowed bytes for the view and offset kinds).
  std::vector<std::optional<Value>> to_options() const;

  // ---- Structure -----------------------------------------------------------------------------

  /// Returns rows [offset, offset + length) clipped to the column; Field shared, flags copied.
  ChunkedColumn slice(size_t offset, size_t length) const;
  /// Returns rows with a signed offset (negative counts from the end, saturating), as the Series slice does.
  ChunkedColumn slice_signed(int64_t offset, size_t length) const;
  /// Returns (rows before `offset`, rows from `offset`); a negative offset counts from the end and
  /// saturates. Both halves share the Field and copy the flags.
  std::pair<ChunkedColumn, ChunkedColumn> split_at(int64_t offset) const;
  /// Returns a column of exactly one chunk (a one-chunk column is copied), Field shared, flags copied.
  ChunkedColumn rechunk() const;
  /// Returns one validity over all rows (absent when no row is null).
  std::optional<arrow::Bitmap> merged_validity() const;
  /// ANDs every chunk's validity with that of `other[i]` (as many chunks, equal lengths), then recounts.
  void merge_validities(const ChunkVec& other);
  /// Cuts the column into `n` parts for parallel work; n = 0 panics with "attempt to divide by zero".
  std::vector<ChunkedColumn> split_into_parts(size_t n) const;

  // ---- Append --------------------------------------------------------------------------------

  /// Appends `other`'s chunks (shared) after this column's; updates the order flags; empty chunks of an
  /// empty column are dropped. ComputeError "...maximum length..." when the total would pass the limit
  /// (the column is unchanged then).
  Status append(const ChunkedColumn& other);
  Status append_owned(ChunkedColumn other);
  /// Appends `other`'s rows and keeps one chunk: a numeric column of one chunk that holds its memory alone grows
  /// it in place; otherwise the chunks are appended and merged. Errors and flags as `append`.
  Status extend(const ChunkedColumn& other);
  /// Sets this column's order bits as appending `other` leaves them (bit 2 kept; `other` unchanged).
  void append_update_sorted_flag(const ChunkedColumn& other);

  // ---- Null masks ----------------------------------------------------------------------------

  /// Returns a Boolean column, true where a row is null (named like this column).
  ChunkedColumn<BooleanType> is_null() const;
  /// Returns a Boolean column, true where a row holds a value.
  ChunkedColumn<BooleanType> is_not_null() const;

 private:
  ChunkedColumn(FieldRef field, ChunkVec chunks, size_t length, size_t null_count)
      : chunks_(std::move(chunks)), field_(std::move(field)), length_(length), null_count_(null_count) {}

  template <class Range>
  static ChunkVec box_all(Range&& arrays) {
    ChunkVec out;
    for (auto&& a : arrays) out.push_back(std::make_unique<ArrayT>(std::move(a)));
    return out;
  }

  // Returns a column over `chunks` sharing this column's Field, with this column's flags.
  ChunkedColumn copy_with_chunks(ChunkVec chunks) const;

  ChunkVec chunks_;
  FieldRef field_;
  size_t length_ = 0;
  size_t null_count_ = 0;
  uint32_t flags_ = 0;
};

/// Column aliases used across the engine.
using BooleanColumn = ChunkedColumn<BooleanType>;
using UInt8Column = ChunkedColumn<UInt8Type>;
using UInt16Column = ChunkedColumn<UInt16Type>;
using UInt32Column = ChunkedColumn<UInt32Type>;
using UInt64Column = ChunkedColumn<UInt64Type>;
using Int8Column = ChunkedColumn<Int8Type>;
using Int16Column = ChunkedColumn<Int16Type>;
using Int32Column = ChunkedColumn<Int32Type>;
using Int64Column = ChunkedColumn<Int64Type>;
using Int128Column = ChunkedColumn<Int128Type>;
using Float32Column = ChunkedColumn<Float32Type>;
using Float64Column = ChunkedColumn<Float64Type>;
using StringColumn = ChunkedColumn<StringType>;
using BinaryColumn = ChunkedColumn<BinaryType>;
using BinaryOffsetColumn = ChunkedColumn<BinaryOffsetType>;
using ListColumn = ChunkedColumn<ListType>;
/// A column of row positions.
using IdxColumn = ChunkedColumn<UInt32Type>;

/// Returns a UInt32 column of row positions over `values` without copying.
inline IdxColumn row_idx_column_from_vec(NameStr name, arrow::Vec<uint32_t> values) {
  return IdxColumn::from_vec(std::move(name), std::move(values));
}

/// Returns the number of rows that are valid and true.
uint64_t boolean_true_count(const BooleanColumn& column);

/// Returns a String column over the same views and buffers (the caller guarantees UTF-8); flags copied.
StringColumn binary_column_to_string_unchecked(const BinaryColumn& column);
/// Returns a Binary column over the same views and buffers; flags copied.
BinaryColumn string_column_to_binary(const StringColumn& column);

/// Checks the total of the lengths against kMaxColumnLength without wrapping.
Status check_column_length(uint64_t a, uint64_t b);

/// Returns a new column holding copies of `first`'s chunks and then `second`'s (`append`'s length error).
template <ColumnTag T>
Result<ChunkedColumn<T>> concat_column_copies(const ChunkedColumn<T>& first, const ChunkedColumn<T>& second) {
  ChunkedColumn<T> out(first);
  if (Status s = out.append(second); !s) return s.error();
  return out;
}

#define VEXIL_EXTERN_CHUNKED(T) extern template class ChunkedColumn<T>;
VEXIL_FOR_EACH_COLUMN_TAG(VEXIL_EXTERN_CHUNKED)
#undef VEXIL_EXTERN_CHUNKED

}  // namespace vexil

#include "vexil-core/chunked_array/iterator.h"
