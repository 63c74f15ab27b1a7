/// ListSeries: the SeriesImpl of DataType List(inner) over a List ChunkedColumn.
#pragma once

#include "vexil-core/series/series.h"

namespace vexil {

/// The List implementation: row operations forward to the List column; lists take no part in arithmetic,
/// hashing, element comparison or the numeric reductions. Grouping, distinct values and sorting of lists run
/// on the row encoding of the list rows.
class ListSeries final : public SeriesImpl {
 public:
  // Taken by value and moved, so a caller that moves its column in hands over the chunks without a
  // copy.
  explicit ListSeries(ListColumn column) : col_(std::move(column)) {}

  const ListColumn& column() const { return col_; }

  Field field() const override { return *col_.field(); }
  const DataType& dtype() const override { return col_.dtype(); }
  // Code that edits the vector returned by `chunk_list_mut` must call this afterwards, since
  // changing the chunks through that reference cannot update a stored length.
  void recompute_length() override { col_.recompute_length(); }
  uint32_t read_flags() const override { return col_.flags(); }
  void write_flags(uint32_t flags) override { col_.set_flags(flags); }
  // Panics when called; row equality for lists goes through `into_total_eq_inner`.
  bool equal_element(size_t i, size_t j, const Series& other) const override;
  // The returned object keeps its own single-chunk column, so it does not refer back to this
  // series. A column with no chunks is replaced by an empty one first, because the comparison
  // reads chunk 0.
  std::unique_ptr<RowEqualizer> into_total_eq_inner() const override;
  // This and the four operations below panic instead of returning an error, despite the `Result`
  // type.
  Result<Series> subtract(const Series& rhs) const override;
  Result<Series> add_to(const Series& rhs) const override;
  Result<Series> multiply(const Series& rhs) const override;
  Result<Series> divide(const Series& rhs) const override;
  Result<Series> remainder(const Series& rhs) const override;
  Result<Series> zip_with_same_type(const BooleanColumn& mask, const Series& other) const override;

  void rename(NameStr name) override { col_.rename(std::move(name)); }
  const NameStr& name() const override { return col_.name_str(); }
  const ChunkVec& chunk_list() const override { return col_.chunks(); }
  ChunkVec& chunk_list_mut() override { return col_.chunks_mut(); }
  void release_spare_capacity() override { col_.release_spare_capacity(); }
  Series slice(int64_t offset, size_t length) const override;
  std::pair<Series, Series> split_at_offset(int64_t offset) const override;
  size_t len() const override { return col_.len(); }
  Series rechunk() const override;
  std::optional<arrow::Bitmap> merged_validity() const override { return col_.merged_validity(); }
  // An empty column is returned as it is, whatever `n` says; a null row gives `n` nulls.
  Series repeat_value_at(size_t index, size_t n) const override;
  Result<Series> cast(const DataType& dtype, CastMode mode) const override;
  Result<std::shared_ptr<const GroupIndex>> build_groups(bool multithreaded, bool sorted) const override;
  Result<Series> sort(const SingleSortOptions& options) const override;
  Result<IdxColumn> sort_indices(const SingleSortOptions& options) const override;
  size_t null_count() const override { return col_.null_count(); }
  // Returns an error unless the inner type is numeric, as does `arg_unique`; `n_unique` makes no
  // such check.
  Result<Series> unique() const override;
  Result<size_t> n_unique() const override;
  Result<IdxColumn> arg_unique() const override;
  BooleanColumn is_null() const override { return col_.is_null(); }
  BooleanColumn is_not_null() const override { return col_.is_not_null(); }
  Series shift(int64_t periods) const override;
  Result<Scalar> sum() const override;
  Series clone_into_shared() const override;

  // Must name the exact type that `payload` and `payload_mut` point to, since a `void*` carries no
  // type for the reader to check.
  const std::type_info& payload_type() const override { return typeid(ListColumn); }
  const void* payload() const override { return &col_; }
  void* payload_mut() override { return &col_; }

 protected:
  Status do_append(const Series& other) override;
  Status do_append_owned(Series other) override;
  // Unlike the two appends, drops every flag except fast-explode before appending.
  Status do_extend(const Series& other) override;

 private:
  ListColumn col_;
};

}  // namespace vexil
