/// NullSeries: the SeriesImpl of DataType Null, which answers from its length alone.
#pragma once

#include "vexil-core/series/series.h"

namespace vexil {

/// The Null implementation: every row is null; arithmetic and zip-with accept any operand type and only
/// look at lengths; append accepts only Null, extend anything.
class NullSeries final : public SeriesImpl {
 public:
  explicit NullSeries(NullColumn column) : col_(std::move(column)) {}

  const NullColumn& column() const { return col_; }

  Field field() const override { return Field{col_.name, DataType::null()}; }
  const DataType& dtype() const override;
  void recompute_length() override;
  // No flags are stored: a read gives 0 whatever was passed to write_flags, so code that marks
  // this column as sorted cannot read the mark back.
  uint32_t read_flags() const override { return 0; }
  void write_flags(uint32_t) override {}
  std::unique_ptr<RowEqualizer> into_total_eq_inner() const override;
  Status vec_hash(const HashSeeds& seeds, std::vector<uint64_t>& hashes) const override;
  Status vec_hash_combine(const HashSeeds& seeds, std::span<uint64_t> hashes) const override;
  Series group_min(const GroupIndex& groups) const override;
  Series group_max(const GroupIndex& groups) const override;
  Series group_sum(const GroupIndex& groups) const override;
  Series group_std(const GroupIndex& groups, uint8_t ddof) const override;
  Series group_var(const GroupIndex& groups, uint8_t ddof) const override;
  // The five operators differ only in the name they hand to arith, so a change to the shared rule
  // belongs there and not in these lines.
  Result<Series> subtract(const Series& rhs) const override { return arith("subtract", rhs); }
  Result<Series> add_to(const Series& rhs) const override { return arith("add_to", rhs); }
  Result<Series> multiply(const Series& rhs) const override { return arith("multiply", rhs); }
  Result<Series> divide(const Series& rhs) const override { return arith("divide", rhs); }
  Result<Series> remainder(const Series& rhs) const override { return arith("remainder", rhs); }
  Result<std::shared_ptr<const GroupIndex>> build_groups(bool multithreaded, bool sorted) const override;
  Result<Series> zip_with_same_type(const BooleanColumn& mask, const Series& other) const override;
  BitPattern bit_repr() const override;

  void rename(NameStr name) override { col_.name = std::move(name); }
  const NameStr& name() const override { return col_.name; }
  const ChunkVec& chunk_list() const override { return col_.chunks; }
  // Changing chunks through this reference leaves col_.length as it was, while len, null_count,
  // unique and rechunk answer from that stored length. The two have to be brought back in step
  // afterwards (see recompute_length).
  ChunkVec& chunk_list_mut() override { return col_.chunks; }
  void release_spare_capacity() override {}
  Series slice(int64_t offset, size_t length) const override;
  std::pair<Series, Series> split_at_offset(int64_t offset) const override;
  Result<Series> filter(const BooleanColumn& mask) const override;
  Series gather_by_column_unchecked(const IdxColumn& indices) const override;
  Series gather_by_slice_unchecked(std::span<const uint32_t> indices) const override;
  size_t len() const override { return col_.length; }
  // Builds a new column from the length instead of merging chunks, as there are no values to carry
  // over.
  Series rechunk() const override { return of_len(col_.length); }
  std::optional<arrow::Bitmap> merged_validity() const override;
  // Every row is null, so nothing survives; the result keeps the name and has 0 rows.
  Series drop_nulls() const override { return of_len(0); }
  // The index is ignored and not checked, because all rows are alike: n = 3 gives three null rows
  // even for an index past the end.
  Series repeat_value_at(size_t, size_t n) const override { return of_len(n); }
  Result<Series> cast(const DataType& dtype, CastMode mode) const override;
  Result<AnyValue> get_value(size_t index) const override;
  AnyValue get_value_unchecked(size_t) const override { return AnyValue::null(); }
  // Equal rows are in order however they stand, so the options have no effect and the column is
  // returned unchanged.
  Result<Series> sort(const SingleSortOptions&) const override { return clone_into_shared(); }
  Result<IdxColumn> sort_indices(const SingleSortOptions& options) const override;
  Result<IdxColumn> arg_sort_multiple(std::span<const Column> by, const SortMultipleOptions& options) const override;
  // The same field as len(), so a caller computing len() - null_count() gets 0 valid rows.
  size_t null_count() const override { return col_.length; }
  // Null counts as one distinct value: 5 rows give 1 row, 0 rows give 0. n_unique uses the same
  // test and must stay in agreement.
  Result<Series> unique() const override { return of_len(col_.length == 0 ? 0 : 1); }
  Result<size_t> n_unique() const override { return size_t(col_.length == 0 ? 0 : 1); }
  Result<IdxColumn> arg_unique() const override;
  BooleanColumn is_null() const override;
  BooleanColumn is_not_null() const override;
  Series reverse() const override { return clone_into_shared(); }
  // Rows moved in from outside would be null like those already there, so the distance does not
  // matter.
  Series shift(int64_t) const override { return clone_into_shared(); }
  Series clone_into_shared() const override;

  // Names the type behind the two untyped pointers below; all three must change together, or a
  // caller would cast to the wrong type.
  const std::type_info& payload_type() const override { return typeid(NullColumn); }
  const void* payload() const override { return &col_; }
  void* payload_mut() override { return &col_; }

 protected:
  std::optional<EngineError> check_operand(BinaryOp op, const Series& other) const override;
  Status do_append(const Series& other) override;
  Status do_append_owned(Series other) override;
  Status do_extend(const Series& other) override;

 private:
  // Returns a new Null column of this name and `n` rows.
  Series of_len(size_t n) const;
  Result<Series> arith(std::string_view op, const Series& rhs) const;

  NullColumn col_;
};

}  // namespace vexil
