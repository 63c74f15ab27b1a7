/// CategoricalWrap: the one SeriesImpl of Categorical and Enum columns, over their UInt32 codes.
#pragma once

#include <typeinfo>
#include <utility>

#include "vexil-core/chunked_array/logical/categorical/categorical.h"
#include "vexil-core/series/series.h"

namespace vexil {

/// Most slots run the UInt32 operation on the codes and rebuild a column of the same type and shared map;
/// combining two columns brings them to one map first, and casts and extremes read the texts.
class CategoricalWrap final : public SeriesImpl {
 public:
  explicit CategoricalWrap(CategoricalColumn column) : col_(std::move(column)) {}

  const CategoricalColumn& column() const { return col_; }

  Field field() const override { return categorical_field(col_); }
  const DataType& dtype() const override { return categorical_dtype(col_); }
  void recompute_length() override { col_.codes.recompute_length(); }
  uint32_t read_flags() const override { return col_.codes.flags(); }
  void write_flags(uint32_t flags) override { categorical_set_flags(col_, flags); }
  bool equal_element(size_t i, size_t j, const Series& other) const override;
  std::unique_ptr<RowComparer> into_total_ord_inner() const override;
  Status vec_hash(const HashSeeds& seeds, std::vector<uint64_t>& hashes) const override;
  Status vec_hash_combine(const HashSeeds& seeds, std::span<uint64_t> hashes) const override;
  Result<std::shared_ptr<const GroupIndex>> build_groups(bool multithreaded, bool sorted) const override;
  Result<Series> zip_with_same_type(const BooleanColumn& mask, const Series& other) const override;
  Result<IdxColumn> arg_sort_multiple(std::span<const Column> by, const SortMultipleOptions& options) const override;
  BitPattern bit_repr() const override { return UInt32Column(col_.codes); }

  void rename(NameStr name) override { col_.codes.rename(std::move(name)); }
  const NameStr& name() const override { return col_.codes.name_str(); }
  const ChunkVec& chunk_list() const override { return col_.codes.chunks(); }
  ChunkVec& chunk_list_mut() override { return col_.codes.chunks_mut(); }
  void release_spare_capacity() override { col_.codes.release_spare_capacity(); }
  Series slice(int64_t offset, size_t length) const override;
  std::pair<Series, Series> split_at_offset(int64_t offset) const override;
  size_t len() const override { return col_.codes.len(); }
  Series rechunk() const override;
  std::optional<arrow::Bitmap> merged_validity() const override { return col_.codes.merged_validity(); }
  Result<Series> filter(const BooleanColumn& mask) const override;
  Series gather_by_column_unchecked(const IdxColumn& indices) const override;
  Series gather_by_slice_unchecked(std::span<const uint32_t> indices) const override;
  Series drop_nulls() const override;
  Series repeat_value_at(size_t index, size_t n) const override;
  Result<Series> cast(const DataType& dtype, CastMode mode) const override;
  AnyValue get_value_unchecked(size_t index) const override;
  Result<Series> sort(const SingleSortOptions& options) const override;
  Result<IdxColumn> sort_indices(const SingleSortOptions& options) const override;
  size_t null_count() const override { return col_.codes.null_count(); }
  Result<Series> unique() const override;
  Result<size_t> n_unique() const override;
  Result<IdxColumn> arg_unique() const override;
  BooleanColumn is_null() const override { return col_.codes.is_null(); }
  BooleanColumn is_not_null() const override { return col_.codes.is_not_null(); }
  Series reverse() const override;
  Result<uintptr_t> as_single_ptr() override { return col_.codes.as_single_ptr(); }
  Series shift(int64_t periods) const override;
  Result<Scalar> max() const override;
  Result<Scalar> min() const override;
  Series clone_into_shared() const override;

  const std::type_info& payload_type() const override { return typeid(CategoricalColumn); }
  const void* payload() const override { return &col_; }
  void* payload_mut() override { return &col_; }

 protected:
  Status do_append(const Series& other) override;
  Status do_append_owned(Series other) override;
  Status do_extend(const Series& other) override;

 private:
  // The codes as a UInt32 Series of their own (chunks shared).
  Series physical() const;
  // A column of this type and map over codes from a UInt32 result.
  Series rewrap(Series codes, bool keep_fast_unique = false) const;
  Series rewrap_codes(UInt32Column codes, bool keep_fast_unique = false) const;

  CategoricalColumn col_;
};

/// The cast of a Categorical or Enum column (codes, texts, another order or map, numbers read from the texts).
Result<Series> categorical_cast(const CategoricalColumn& column, const DataType& target, CastMode mode);
/// The extremes: a String Scalar of the text for Categorical, an Enum Scalar of the code for Enum.
Scalar categorical_max(const CategoricalColumn& column);
Scalar categorical_min(const CategoricalColumn& column);

}  // namespace vexil
