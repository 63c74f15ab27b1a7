/// The List SeriesImpl: row operations forwarded to the List column, and the refusals of lists.
#include "vexil-core/series/implementations/list.h"

#include <algorithm>

#include "vexil-arrow/array/growable/growable.h"
#include "vexil-compute/comparisons/list.h"
#include "vexil-core/chunked_array/cast.h"
#include "vexil-core/chunked_array/chunked_array_inl.h"
#include "vexil-core/chunked_array/list/list.h"
#include "vexil-core/chunked_array/logical/categorical/categorical.h"
#include "vexil-core/chunked_array/ops/row_encode.h"
#include "vexil-core/chunked_array/ops/shift.h"
#include "vexil-core/chunked_array/ops/zip.h"
#include "vexil-core/frame/column/column.h"
#include "vexil-core/frame/group_by/aggregations/aggregations.h"
#include "vexil-core/frame/group_by/group_index.h"
#include "vexil-core/frame/group_by/into_groups.h"
#include "vexil-core/series/downcast.h"
#include "vexil-core/series/row_comparer.h"
#include "vexil-error/macros.h"
#include "vexil-error/panic.h"
#include "vexil-utils/worker_pool.h"

namespace vexil {

Series wrap_column_as_series(ListColumn column) { return Series(std::make_shared<ListSeries>(std::move(column))); }

namespace {

[[noreturn]] void list_arithmetic_refused() { panic("activate 'list_arithmetic, ' feature"); }

// Numbers, as distinct lists and first occurrences require of the inner type.
bool numeric_inner(const DataType& inner) {
  return inner.is_numeric() || inner.is(DTag::UInt8) || inner.is(DTag::UInt16) || inner.is(DTag::Int128) ||
         inner.is_unknown_of(UnknownTag::Int) || inner.is_unknown_of(UnknownTag::Float);
}

// Two list rows are equal when both are null, or both present with pairwise equal elements (null equals
// null, NaN equals NaN). The column is held in one chunk, so a row is found without a search.
class ListRowEqualizer final : public RowEqualizer {
 public:
  explicit ListRowEqualizer(const ListColumn& column) : col_(column.rechunk()) {}

  bool equal(size_t a, size_t b) const override {
    const arrow::LargeListArray& array = col_.chunk(0);
    const bool va = !array.is_null_no_check(a), vb = !array.is_null_no_check(b);
    if (!va || !vb) return va == vb;
    auto [as, ae] = array.range(a);
    auto [bs, be] = array.range(b);
    if (ae - as != be - bs) return false;
    if (a == b) return true;
    arrow::ArrayRef row = array.slice_copy_no_check(a, 1);
    arrow::ArrayRef other = array.values().slice_copy_no_check(bs, be - bs);
    const auto& one = static_cast<const arrow::LargeListArray&>(*row);
    return compute::total_eq_scalar(one, *other).get_bit_unchecked(0);
  }

 private:
  ListColumn col_;
};

// Appends `other` to `column`. Categorical values inside the lists take `column`'s map merged with theirs, as a
// categorical append merges them (or its refusal, `column` left as it was); lists of other values append as
// they are.
Status append_list(ListColumn& column, ListColumn other) {
  if (contains_categoricals(column.dtype())) {
    VEXIL_ASSIGN_OR_RETURN(auto merged, make_right_list_categoricals_compatible(column, other));
    column = std::move(merged.first);
    other = std::move(merged.second);
  }
  return column.append_owned(std::move(other));
}

}  // namespace

bool ListSeries::equal_element(size_t, size_t, const Series&) const { panic("not implemented"); }

std::unique_ptr<RowEqualizer> ListSeries::into_total_eq_inner() const {
  if (col_.n_chunks() == 0) return std::make_unique<ListRowEqualizer>(ListColumn::full_null_like(col_, 0));
  return std::make_unique<ListRowEqualizer>(col_);
}

Result<Series> ListSeries::subtract(const Series&) const { list_arithmetic_refused(); }
Result<Series> ListSeries::add_to(const Series&) const { list_arithmetic_refused(); }
Result<Series> ListSeries::multiply(const Series&) const { list_arithmetic_refused(); }
Result<Series> ListSeries::divide(const Series&) const { list_arithmetic_refused(); }
Result<Series> ListSeries::remainder(const Series&) const { list_arithmetic_refused(); }

Result<Series> ListSeries::zip_with_same_type(const BooleanColumn& mask, const Series& other) const {
  VEXIL_ASSIGN_OR_RETURN(ListColumn out,
                         chunked_zip_with(col_, mask, downcast_series<ListColumn>(other.impl(), col_.dtype())));
  return wrap_column_as_series(std::move(out));
}

Series ListSeries::slice(int64_t offset, size_t length) const {
  return wrap_column_as_series(col_.slice_signed(offset, length));
}

std::pair<Series, Series> ListSeries::split_at_offset(int64_t offset) const {
  auto [a, b] = col_.split_at(offset);
  return {wrap_column_as_series(std::move(a)), wrap_column_as_series(std::move(b))};
}

Series ListSeries::rechunk() const { return wrap_column_as_series(col_.rechunk()); }

Series ListSeries::repeat_value_at(size_t index, size_t n) const {
  if (col_.is_empty()) return clone_into_shared();
  ChunkedIndex at = col_.index_to_chunked_index(index);
  const arrow::Array* src = col_.chunks()[at.chunk].get();
  if (src->is_null_no_check(at.index)) return wrap_column_as_series(ListColumn::full_null_like(col_, n));
  auto grow = arrow::growable_for_arrays(std::span<const arrow::Array* const>(&src, 1), false, n);
  if (!grow) panic(fmt::format("repeating a value failed: {}", grow.error().display()));
  (*grow)->append_range_repeated(0, at.index, 1, n);
  ChunkVec chunks;
  chunks.push_back((*grow)->finish_boxed());
  ListColumn out = ListColumn::from_field_and_chunks(col_.field(), std::move(chunks));
  // Copies of one list explode without nulls when that list has values.
  auto [s, e] = static_cast<const arrow::LargeListArray&>(*src).range(at.index);
  if (e > s) out.set_fast_explode();
  return wrap_column_as_series(std::move(out));
}

Result<Series> ListSeries::cast(const DataType& target, CastMode mode) const {
  return chunked_cast_list(col_, target, mode);
}

// Grouping, distinct lists and sorting run on the row encoding of the list rows.
Result<std::shared_ptr<const GroupIndex>> ListSeries::build_groups(bool multithreaded, bool sorted) const {
  const Column key(clone_into_shared());
  const bool parallel = multithreaded && worker_pool().thread_count() > 1;
  Result<BinaryOffsetColumn> rows = parallel ? encode_key_rows_parallel(std::span<const Column>(&key, 1))
                                             : encode_key_rows_unordered_named(NameStr(), std::span<const Column>(&key, 1));
  if (!rows) return std::move(rows).error();
  VEXIL_ASSIGN_OR_RETURN(GroupIndex groups, group_binary_keys(*rows, parallel, sorted));
  return share_group_index(std::move(groups));
}

Result<Series> ListSeries::sort(const SingleSortOptions& options) const {
  VEXIL_ASSIGN_OR_RETURN(IdxColumn order, arg_sort_list_by_encoded_rows(Column(clone_into_shared()), options.descending,
                                                                        options.nulls_last, options.multithreaded));
  return clone_into_shared().gather_by_column_unchecked(order);
}

Result<IdxColumn> ListSeries::sort_indices(const SingleSortOptions& options) const {
  // An encoding failure or a stop is the caller's error.
  return arg_sort_list_by_encoded_rows(Column(clone_into_shared()), options.descending,
                                       options.nulls_last, options.multithreaded);
}

Result<Series> ListSeries::unique() const {
  if (!numeric_inner(list_inner_dtype(col_))) return op_not_supported("unique", dtype());
  if (col_.len() <= 1) return clone_into_shared();
  VEXIL_ASSIGN_OR_RETURN(auto groups, build_groups(!worker_pool().is_worker_thread(), false));
  return series_take_nullable_indices(clone_into_shared(), *groups);
}

Result<size_t> ListSeries::n_unique() const {
  if (col_.len() <= 1) return col_.len();
  VEXIL_ASSIGN_OR_RETURN(auto groups, build_groups(!worker_pool().is_worker_thread(), false));
  return groups->len();
}

Result<IdxColumn> ListSeries::arg_unique() const {
  if (!numeric_inner(list_inner_dtype(col_))) return op_not_supported("arg_unique", dtype());
  if (col_.len() == 1) return IdxColumn::from_slice(col_.name_str(), std::vector<uint32_t>{0});
  VEXIL_ASSIGN_OR_RETURN(auto groups, build_groups(!worker_pool().is_worker_thread(), true));
  std::vector<uint32_t> firsts = take_group_firsts(GroupIndex(*groups));
  std::sort(firsts.begin(), firsts.end());
  return IdxColumn::from_slice(col_.name_str(), firsts);
}

Series ListSeries::shift(int64_t periods) const {
  // Without a fill the List shift does not fail.
  return wrap_column_as_series(detail::unwrap_invariant(chunked_shift(col_, periods)));
}

Result<Scalar> ListSeries::sum() const {
  return EngineError::invalid_operation(
      "`sum` operation not supported for dtype `{}`\n\nHint: you may mean to call `concat_list`", dtype());
}

Series ListSeries::clone_into_shared() const { return wrap_column_as_series(ListColumn(col_)); }

Status ListSeries::do_append(const Series& other) {
  return append_list(col_, downcast_series<ListColumn>(other.impl(), col_.dtype()));
}

Status ListSeries::do_append_owned(Series other) {
  return append_list(col_, take_column_from_owned_series<ListColumn>(std::move(other)));
}

Status ListSeries::do_extend(const Series& other) {
  // An extended column keeps no order claim; whether it explodes fast is the append's to say.
  col_.set_flags(col_.flags() & kFlagFastExplode);
  return append_list(col_, downcast_series<ListColumn>(other.impl(), col_.dtype()));
}

}  // namespace vexil
