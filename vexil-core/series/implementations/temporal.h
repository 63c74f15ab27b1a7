/// TemporalWrap<K>: the SeriesImpl of Date, Datetime, Duration and Time columns over their physical integers.
#pragma once

#include <typeinfo>
#include <utility>

#include "vexil-core/chunked_array/logical/logical.h"
#include "vexil-core/series/series.h"

namespace vexil {

/// Implements SeriesImpl for a LogicalColumn<K>. Structural, hashing, grouping and ordering slots run the
/// physical integer column's operation and give a column result the logical type back; arithmetic, casts and
/// reductions follow the temporal rules of each kind. Instantiated once per kind in temporal.cpp.
template <TemporalKind K>
class TemporalWrap final : public SeriesImpl {
 public:
  using Col = LogicalColumn<K>;
  using Phys = typename Col::Phys;

  explicit TemporalWrap(Col column) : col_(std::move(column)) {}

  const Col& column() const { return col_; }

  Field field() const override { return Field{col_.physical.name_str(), col_.logical_dtype()}; }
  const DataType& dtype() const override { return col_.logical_dtype(); }
  void recompute_length() override { col_.physical.recompute_length(); }
  uint32_t read_flags() const override { return col_.physical.flags(); }
  void write_flags(uint32_t flags) override { col_.physical.set_flags(flags); }
  std::unique_ptr<RowEqualizer> into_total_eq_inner() const override;
  std::unique_ptr<RowComparer> into_total_ord_inner() const override;
  Status vec_hash(const HashSeeds& seeds, std::vector<uint64_t>& hashes) const override;
  Status vec_hash_combine(const HashSeeds& seeds, std::span<uint64_t> hashes) const override;
  Series group_min(const GroupIndex& groups) const override;
  Series group_max(const GroupIndex& groups) const override;
  Series group_sum(const GroupIndex& groups) const override;
  Series group_std(const GroupIndex& groups, uint8_t ddof) const override;
  Series group_var(const GroupIndex& groups, uint8_t ddof) const override;
  Result<Series> subtract(const Series& rhs) const override;
  Result<Series> add_to(const Series& rhs) const override;
  Result<Series> multiply(const Series& rhs) const override;
  Result<Series> divide(const Series& rhs) const override;
  Result<Series> remainder(const Series& rhs) const override;
  Result<std::shared_ptr<const GroupIndex>> build_groups(bool multithreaded, bool sorted) const override;
  Result<Series> zip_with_same_type(const BooleanColumn& mask, const Series& other) const override;
  Result<IdxColumn> arg_sort_multiple(std::span<const Column> by, const SortMultipleOptions& options) const override;
  BitPattern bit_repr() const override;

  void rename(NameStr name) override { col_.physical.rename(std::move(name)); }
  const NameStr& name() const override { return col_.physical.name_str(); }
  const ChunkVec& chunk_list() const override { return col_.physical.chunks(); }
  ChunkVec& chunk_list_mut() override { return col_.physical.chunks_mut(); }
  void release_spare_capacity() override { col_.physical.release_spare_capacity(); }
  Series slice(int64_t offset, size_t length) const override;
  std::pair<Series, Series> split_at_offset(int64_t offset) const override;
  size_t len() const override { return col_.physical.len(); }
  Series rechunk() const override;
  std::optional<arrow::Bitmap> merged_validity() const override { return col_.physical.merged_validity(); }
  Result<Series> filter(const BooleanColumn& mask) const override;
  Series gather_by_column_unchecked(const IdxColumn& indices) const override;
  Series gather_by_slice_unchecked(std::span<const uint32_t> indices) const override;
  Series drop_nulls() const override;
  double sum_as_f64() const override;
  std::optional<double> mean_as_f64() const override;
  std::optional<double> median_as_f64() const override;
  Series repeat_value_at(size_t index, size_t n) const override;
  Result<Series> cast(const DataType& dtype, CastMode mode) const override;
  Result<Series> sort(const SingleSortOptions& options) const override;
  Result<IdxColumn> sort_indices(const SingleSortOptions& options) const override;
  size_t null_count() const override { return col_.physical.null_count(); }
  Result<Series> unique() const override;
  Result<size_t> n_unique() const override;
  Result<IdxColumn> arg_unique() const override;
  BooleanColumn is_null() const override { return col_.physical.is_null(); }
  BooleanColumn is_not_null() const override { return col_.physical.is_not_null(); }
  Series reverse() const override;
  Result<uintptr_t> as_single_ptr() override { return col_.physical.as_single_ptr(); }
  Series shift(int64_t periods) const override;
  Result<Scalar> sum() const override;
  Result<Scalar> max() const override;
  Result<Scalar> min() const override;
  Result<Scalar> median() const override;
  Result<Scalar> var(uint8_t ddof) const override;
  Result<Scalar> std(uint8_t ddof) const override;
  Result<Scalar> quantile(double q, QuantileRule rule) const override;
  Series clone_into_shared() const override;

  const std::type_info& payload_type() const override { return typeid(Col); }
  const void* payload() const override { return &col_; }
  void* payload_mut() override { return &col_; }

 protected:
  Status do_append(const Series& other) override;
  Status do_append_owned(Series other) override;
  Status do_extend(const Series& other) override;

 private:
  // The physical column as a Series of its own (chunks shared).
  Series physical() const;
  // A physical result of this column's type given the logical type back.
  Series rewrap(Series physical_result) const;
  // A Float64 spread of the physical values as a Duration of the same unit.
  Series duration_of_spread(Series spread) const;
  Series rewrap_column(Phys physical_result) const;

  Col col_;
};

/// Moves a temporal column into a new Series of its kind.
template <TemporalKind K>
Series wrap_logical_as_series(LogicalColumn<K> column);

/// Builds a temporal Series of `dtype` over physical Int32 (Date) or Int64 chunks; Time values outside one day
/// become null.
Series temporal_series_from_chunks(NameStr name, ChunkVec chunks, const DataType& dtype);

/// Returns the physical Int32 or Int64 column of a temporal Series (a copy sharing the chunks).
Int32Column date_series_physical(const Series& s);
Int64Column int64_temporal_series_physical(const Series& s);

}  // namespace vexil
