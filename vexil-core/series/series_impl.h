/// SeriesImpl: the per-DataType table of column operations behind a Series handle, and its default bodies.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <ranges>
#include <span>
#include <typeinfo>
#include <utility>
#include <variant>
#include <vector>

#include "vexil-arrow/bitmap/bitmap.h"
#include "vexil-core/chunked_array/chunked_array.h"
#include "vexil-core/chunked_array/ops/aggregate/quantile.h"
#include "vexil-core/chunked_array/ops/sort/sort_options.h"
#include "vexil-core/datatypes/any_value.h"
#include "vexil-core/datatypes/dtype.h"
#include "vexil-core/frame/column/scalar.h"
#include "vexil-error/result.h"
#include "vexil-utils/hash_seeds.h"
#include "vexil-utils/vx_str/name_str.h"

namespace vexil {

class Series;
class Column;
// Types of the grouping and row-comparison layers; only referred to here (GroupIndex is
// vexil-core/frame/group_by/group_index.h: a reference is all this layer needs of it).
struct GroupIndex;
class RowEqualizer;
class RowComparer;

/// How a cast treats values the target cannot hold: fail, make them null, or wrap numbers around.
enum class CastMode : uint8_t { Strict, NonStrict, Overflowing };

/// The values of a column reinterpreted as unsigned integers of the same width (absent: no fixed width).
using BitPattern = std::variant<std::monostate, UInt32Column, UInt64Column>;

/// The engine-level Null column: only a name and a length; its chunks are Null arrays.
struct NullColumn {
  ChunkVec chunks;
  NameStr name;
  size_t length = 0;

  NullColumn() = default;
  /// Builds one Null chunk of `length` rows.
  NullColumn(NameStr name, size_t length);
  NullColumn(const NullColumn& other);
  NullColumn& operator=(const NullColumn& other);
  NullColumn(NullColumn&&) noexcept = default;
  NullColumn& operator=(NullColumn&&) noexcept = default;
};

/// Returns a Null column of one chunk (`null_column_new`).
NullColumn null_column_new(NameStr name, size_t length);

/// The type-erased column implementation: one subclass per DataType. An object is immutable while shared;
/// the operations marked exclusive change it in place and are reached only through `series_inner_mut`, which
/// copies a shared object first. Read-only operations may run on many threads at once.
///
/// Binary operations that need a matching operand type (append, extend) are non-virtual: they check the
/// other Series' type and then call the protected `do_*` hook, so no subclass can forget the check.
class SeriesImpl {
 public:
  virtual ~SeriesImpl() = default;
  SeriesImpl(const SeriesImpl&) = delete;
  SeriesImpl& operator=(const SeriesImpl&) = delete;

  // ---- Engine-internal operations (reached through the Series layer) --------------------------

  /// Returns the column's name and DataType.
  virtual Field field() const = 0;
  /// Returns the column's DataType (a process-wide constant for fixed types).
  virtual const DataType& dtype() const = 0;
  /// Recounts length and null count from the chunks. Exclusive.
  virtual void recompute_length() = 0;
  /// Returns the validated ColumnFlags word.
  virtual uint32_t read_flags() const = 0;
  /// Stores the ColumnFlags word. Exclusive.
  virtual void write_flags(uint32_t flags) = 0;
  /// Returns whether row `i` here equals row `j` of `other` (same type; null equals null).
  virtual bool equal_element(size_t i, size_t j, const Series& other) const;
  virtual std::unique_ptr<RowEqualizer> into_total_eq_inner() const;
  virtual std::unique_ptr<RowComparer> into_total_ord_inner() const;
  /// Replaces `hashes` by one hash per row (null rows get the null hash).
  virtual Status vec_hash(const HashSeeds& seeds, std::vector<uint64_t>& hashes) const;
  /// Folds each row's hash into the entry at its position (one entry per row).
  virtual Status vec_hash_combine(const HashSeeds& seeds, std::span<uint64_t> hashes) const;
  virtual Series group_min(const GroupIndex& groups) const;
  virtual Series group_max(const GroupIndex& groups) const;
  virtual Series group_sum(const GroupIndex& groups) const;
  virtual Series group_std(const GroupIndex& groups, uint8_t ddof) const;
  virtual Series group_var(const GroupIndex& groups, uint8_t ddof) const;
  virtual Series group_list(const GroupIndex& groups) const;
  virtual Result<Series> subtract(const Series& rhs) const;
  virtual Result<Series> add_to(const Series& rhs) const;
  virtual Result<Series> multiply(const Series& rhs) const;
  virtual Result<Series> divide(const Series& rhs) const;
  virtual Result<Series> remainder(const Series& rhs) const;
  /// Groups the rows by value. The grouping layer defines GroupIndex, so the result is held by pointer here.
  virtual Result<std::shared_ptr<const GroupIndex>> build_groups(bool multithreaded, bool sorted) const;
  /// Returns this column's value where `mask` is true and `other`'s elsewhere.
  virtual Result<Series> zip_with_same_type(const BooleanColumn& mask, const Series& other) const;
  virtual Result<IdxColumn> arg_sort_multiple(std::span<const Column> by,
                                              const SortMultipleOptions& options) const;
  /// Returns the bit pattern of the values (monostate: the type has none).
  virtual BitPattern bit_repr() const { return std::monostate{}; }

  // ---- Public operations --------------------------------------------------------------------

  /// Replaces the name. Exclusive.
  virtual void rename(NameStr name) = 0;
  virtual const NameStr& name() const = 0;
  virtual const ChunkVec& chunk_list() const = 0;
  /// Returns the chunks for in-place changes; call `recompute_length` afterwards. Exclusive.
  virtual ChunkVec& chunk_list_mut() = 0;
  size_t chunk_count() const { return chunk_list().size(); }
  /// Returns the length of each chunk, lazily, in chunk order.
  auto chunk_length_iter() const {
    return chunk_list() | std::views::transform([](const arrow::ArrayRef& c) { return c->len(); });
  }
  /// Merges the chunks into one in place. Exclusive.
  virtual void release_spare_capacity() = 0;
  /// Returns the first `n` rows.
  Series limit(size_t n) const;
  /// Returns at most `length` rows from `offset` (negative counts from the end), sharing buffers.
  virtual Series slice(int64_t offset, size_t length) const = 0;
  /// Returns the rows before and from `offset` (negative counts from the end); flags kept.
  virtual std::pair<Series, Series> split_at_offset(int64_t offset) const = 0;

  /// Appends `other`'s chunks (shared). Exclusive. SchemaMismatch on another DataType (unchanged then).
  Status append(const Series& other);
  /// As `append`, consuming `other` (its chunks are moved when it was their only holder).
  Status append_owned_series(Series other);
  /// Appends `other`'s values into this column's chunk. Exclusive. SchemaMismatch on another DataType.
  Status extend(const Series& other);

  /// Returns the rows where `mask` is true (null is false); a one-row mask keeps all or none.
  virtual Result<Series> filter(const BooleanColumn& mask) const;
  /// Returns the rows at `indices`; OutOfBounds "gather indices are out of bounds" past the end.
  Result<Series> gather_by_column(const IdxColumn& indices) const;
  /// As `gather_by_column`; the caller guarantees the bounds (nulls in `indices` give null rows).
  virtual Series gather_by_column_unchecked(const IdxColumn& indices) const;
  /// Returns the rows at `indices`; OutOfBounds "indices are out of bounds" past the end.
  Result<Series> gather_by_slice(std::span<const uint32_t> indices) const;
  virtual Series gather_by_slice_unchecked(std::span<const uint32_t> indices) const;
  virtual size_t len() const = 0;
  bool is_empty() const { return len() == 0; }
  /// Returns the same rows in one chunk; flags kept.
  virtual Series rechunk() const = 0;
  /// Returns one validity over all rows (absent when no row is null, or the single chunk's own).
  virtual std::optional<arrow::Bitmap> merged_validity() const;
  /// Returns the rows that are not null.
  virtual Series drop_nulls() const;
  virtual double sum_as_f64() const;
  virtual std::optional<double> mean_as_f64() const { return std::nullopt; }
  virtual std::optional<double> std_as_f64(uint8_t /*ddof*/) const { return std::nullopt; }
  virtual std::optional<double> var_as_f64(uint8_t /*ddof*/) const { return std::nullopt; }
  virtual std::optional<double> median_as_f64() const { return std::nullopt; }
  /// Returns `n` rows, each the value at `index` (the caller guarantees index < len() unless empty).
  virtual Series repeat_value_at(size_t index, size_t n) const = 0;
  /// Converts the column to `dtype` (non-strict or overflowing; strictness is the Series layer's).
  virtual Result<Series> cast(const DataType& dtype, CastMode mode) const;
  /// Returns the value at `index`; OutOfBounds "index {} is out of bounds for sequence of length {}".
  virtual Result<AnyValue> get_value(size_t index) const;
  /// Returns the value at `index` (borrowing the chunk); the caller guarantees index < len().
  virtual AnyValue get_value_unchecked(size_t index) const;
  virtual Result<Series> sort(const SingleSortOptions& options) const;
  /// The sort permutation; fails with the interrupted error when the call was asked to stop before
  /// it was whole.
  virtual Result<IdxColumn> sort_indices(const SingleSortOptions& options) const;
  virtual size_t null_count() const = 0;
  bool has_nulls() const { return null_count() != 0; }
  virtual Result<Series> unique() const;
  virtual Result<size_t> n_unique() const;
  virtual Result<IdxColumn> arg_unique() const;
  virtual BooleanColumn is_null() const = 0;
  virtual BooleanColumn is_not_null() const = 0;
  virtual Series reverse() const;
  /// Merges the column into one chunk in place and returns its value buffer's address. Exclusive.
  virtual Result<uintptr_t> as_single_ptr();
  /// Moves values by `periods` rows, opening null rows; all null when |periods| >= len().
  virtual Series shift(int64_t periods) const = 0;
  virtual Result<Scalar> sum() const;
  virtual Result<Scalar> max() const;
  virtual Result<Scalar> min() const;
  virtual Result<Scalar> median() const;
  virtual Result<Scalar> var(uint8_t ddof) const;
  virtual Result<Scalar> std(uint8_t ddof) const;
  virtual Result<Scalar> quantile(double q, QuantileRule rule) const;
  virtual Result<Scalar> and_reduce() const;
  virtual Result<Scalar> or_reduce() const;
  virtual Result<Scalar> xor_reduce() const;
  /// Returns row 0 as an owned Scalar (null when empty).
  Scalar first() const;
  /// Returns the last row as an owned Scalar (null when empty).
  Scalar last() const;
  /// Returns a new Series over a copy of this object (chunks shared, no value copied).
  virtual Series clone_into_shared() const = 0;

  /// Returns the type of the typed column this object wraps (ChunkedColumn<T>, NullColumn, ...).
  virtual const std::type_info& payload_type() const = 0;
  /// Returns the address of the typed column (of `payload_type()`).
  virtual const void* payload() const = 0;
  /// Returns the typed column for exclusive changes or for moving it out of a last-held object.
  virtual void* payload_mut() = 0;

 protected:
  SeriesImpl() = default;

  /// The operand checks of the non-virtual binary operations.
  enum class BinaryOp : uint8_t { Append, Extend };
  /// Returns the error for an operand this type refuses, or nothing when it accepts it.
  virtual std::optional<EngineError> check_operand(BinaryOp op, const Series& other) const;
  virtual Status do_append(const Series& other) = 0;
  virtual Status do_append_owned(Series other) = 0;
  virtual Status do_extend(const Series& other) = 0;
};

/// Returns InvalidOperation "`{op}` operation not supported for dtype `{dtype}`".
EngineError op_not_supported(std::string_view op, const DataType& dtype);
/// Panics with the same text (for operations without an error result).
[[noreturn]] void op_not_supported_panic(std::string_view op, const DataType& dtype);

}  // namespace vexil
