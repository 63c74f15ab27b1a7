/// SeriesWrap<T>: the one SeriesImpl over a ChunkedColumn<T>, for the numeric, Boolean and byte types.
#pragma once

#include <typeinfo>
#include <utility>

#include "vexil-core/series/series.h"

namespace vexil {

/// Implements SeriesImpl for ChunkedColumn<T>. Structural operations are shared by every T; value
/// operations branch with `if constexpr` on the tag (numbers, Boolean, String, Binary). Instantiated once
/// per tag family in series/implementations/*.cpp.
template <SeriesTag T>
class SeriesWrap final : public SeriesImpl {
 public:
  using Col = ChunkedColumn<T>;

  // Takes the column by value and moves it in. `wrap_column_as_series` is the usual way to build a
  // wrapper and put it into a Series.
  explicit SeriesWrap(Col column) : col_(std::move(column)) {}

  const Col& column() const { return col_; }

  Field field() const override { return *col_.field(); }
  const DataType& dtype() const override { return col_.dtype(); }
  void recompute_length() override { col_.recompute_length(); }
  uint32_t read_flags() const override { return col_.flags(); }
  void write_flags(uint32_t flags) override { col_.set_flags(flags); }
  // Two nulls count as equal, and so do two NaNs; a null never equals a value. `other` must hold
  // the same column type.
  bool equal_element(size_t i, size_t j, const Series& other) const override;
  std::unique_ptr<RowEqualizer> into_total_eq_inner() const override;
  std::unique_ptr<RowComparer> into_total_ord_inner() const override;
  Status vec_hash(const HashSeeds& seeds, std::vector<uint64_t>& hashes) const override;
  Status vec_hash_combine(const HashSeeds& seeds, std::span<uint64_t> hashes) const override;
  // The group aggregations fall back to the base class for types that have no aggregation of that
  // kind, for example the sum of strings.
  Series group_min(const GroupIndex& groups) const override;
  Series group_max(const GroupIndex& groups) const override;
  Series group_sum(const GroupIndex& groups) const override;
  Series group_std(const GroupIndex& groups, uint8_t ddof) const override;
  Series group_var(const GroupIndex& groups, uint8_t ddof) const override;
  Result<Series> subtract(const Series& rhs) const override;
  // The meaning depends on the type: numbers add, Booleans add up as UInt32 counts, and String and
  // Binary concatenate.
  Result<Series> add_to(const Series& rhs) const override;
  Result<Series> multiply(const Series& rhs) const override;
  Result<Series> divide(const Series& rhs) const override;
  Result<Series> remainder(const Series& rhs) const override;
  Result<std::shared_ptr<const GroupIndex>> build_groups(bool multithreaded, bool sorted) const override;
  Result<Series> zip_with_same_type(const BooleanColumn& mask, const Series& other) const override;
  Result<IdxColumn> arg_sort_multiple(std::span<const Column> by,
                                      const SortMultipleOptions& options) const override;
  // Numbers and Booleans have a bit form; the byte types answer with the empty alternative, so
  // callers must check for it.
  BitPattern bit_repr() const override;

  void rename(NameStr name) override { col_.rename(std::move(name)); }
  const NameStr& name() const override { return col_.name_str(); }
  const ChunkVec& chunk_list() const override { return col_.chunks(); }
  // Hands out the chunk vector itself, so edits bypass the column. Call `recompute_length` after
  // changing the chunks, or `len` may no longer match them.
  ChunkVec& chunk_list_mut() override { return col_.chunks_mut(); }
  void release_spare_capacity() override { col_.release_spare_capacity(); }
  Series slice(int64_t offset, size_t length) const override;
  std::pair<Series, Series> split_at_offset(int64_t offset) const override;
  size_t len() const override { return col_.len(); }
  Series rechunk() const override;
  std::optional<arrow::Bitmap> merged_validity() const override { return col_.merged_validity(); }
  double sum_as_f64() const override;
  std::optional<double> mean_as_f64() const override;
  // These three give no value for Booleans, although the Scalar versions `std`, `var` and `median`
  // do support them.
  std::optional<double> std_as_f64(uint8_t ddof) const override;
  std::optional<double> var_as_f64(uint8_t ddof) const override;
  std::optional<double> median_as_f64() const override;
  Series repeat_value_at(size_t index, size_t n) const override;
  Result<Series> cast(const DataType& dtype, CastMode mode) const override;
  Result<Series> sort(const SingleSortOptions& options) const override;
  Result<IdxColumn> sort_indices(const SingleSortOptions& options) const override;
  size_t null_count() const override { return col_.null_count(); }
  Result<Series> unique() const override;
  Result<size_t> n_unique() const override;
  Result<IdxColumn> arg_unique() const override;
  BooleanColumn is_null() const override { return col_.is_null(); }
  BooleanColumn is_not_null() const override { return col_.is_not_null(); }
  Result<uintptr_t> as_single_ptr() override;
  Series shift(int64_t periods) const override;
  Result<Scalar> sum() const override;
  Result<Scalar> max() const override;
  Result<Scalar> min() const override;
  Result<Scalar> median() const override;
  Result<Scalar> var(uint8_t ddof) const override;
  Result<Scalar> std(uint8_t ddof) const override;
  Result<Scalar> quantile(double q, QuantileRule rule) const override;
  // The three logical reductions are implemented for Boolean columns; other types get the base
  // class answer.
  Result<Scalar> and_reduce() const override;
  Result<Scalar> or_reduce() const override;
  Result<Scalar> xor_reduce() const override;
  Series clone_into_shared() const override;

  // Names the exact type behind `payload`. The two must stay in step, since a caller can turn the
  // untyped pointer back into a column only by relying on this type.
  const std::type_info& payload_type() const override { return typeid(Col); }
  // Points into this wrapper, so it is valid only while the wrapper lives.
  const void* payload() const override { return &col_; }
  void* payload_mut() override { return &col_; }

 protected:
  // Adds one check for extending String columns and leaves the rest to the base class.
  std::optional<EngineError> check_operand(BinaryOp op, const Series& other) const override;
  Status do_append(const Series& other) override;
  // Takes the series by value so that its column can be taken over instead of being read through a
  // reference.
  Status do_append_owned(Series other) override;
  Status do_extend(const Series& other) override;

 private:
  // The wrapper's only state. Operations returning a Series wrap a new column, while rename, flag
  // writes, append and extend change this one in place.
  Col col_;
};

}  // namespace vexil
