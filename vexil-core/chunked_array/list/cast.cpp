/// Casts of List columns: the inner values are cast, the lists keep their offsets and validity.
#include <functional>

#include "vexil-core/chunked_array/cast.h"
#include "vexil-core/chunked_array/chunked_array_inl.h"
#include "vexil-core/chunked_array/list/list.h"
#include "vexil-core/series/ops/cast.h"
#include "vexil-error/macros.h"

namespace vexil {

namespace {

using InnerCast = std::function<Result<Series>(const Series&, const DataType&)>;

// Casts the values the lists reach (a sliced chunk's unreached values are left out, so they cannot fail a
// strict cast) and puts the lists back over them.
Result<Series> cast_inner(const ListColumn& column, const DataType& inner, const InnerCast& cast) {
  if (column.n_chunks() == 0 || column.is_empty()) {
    return series_full_null(column.name_str(), 0, DataType::list(inner));
  }
  const ListColumn one = column.rechunk();
  const arrow::LargeListArray& a = one.chunk(0);
  const int64_t first = a.offsets().first();
  const int64_t last = a.offsets().last();
  ChunkVec values;
  values.push_back(a.values().slice_copy_no_check(size_t(first), size_t(last - first)));
  VEXIL_ASSIGN_OR_RETURN(
      Series cast_values,
      cast(series_from_chunks_and_dtype("", std::move(values), list_inner_dtype(one)), inner));
  if (cast_values.len() != size_t(last - first)) {
    return EngineError::compute("the cast of the list values changed their number");
  }
  Series flat = cast_values.rechunk();
  arrow::ArrayRef child = flat.n_chunks() == 0 ? arrow::new_empty_array(data_type_to_arrow(physical_dtype(flat.dtype())))
                                               : flat.chunks()[0]->boxed_clone();
  arrow::OffsetsBuffer<int64_t> offsets = a.offsets();
  if (first != 0) {
    arrow::Vec<int64_t> rebased(offsets.size());
    std::span<const int64_t> src = offsets.span();
    for (size_t i = 0; i < src.size(); ++i) rebased[i] = src[i] - first;
    offsets = arrow::OffsetsBuffer<int64_t>::new_unchecked(arrow::Buffer<int64_t>(std::move(rebased)));
  }
  arrow::ArrowDataType child_dtype = child->dtype();
  ChunkVec chunks;
  chunks.push_back(std::make_unique<arrow::LargeListArray>(arrow::LargeListArray::new_checked(
      arrow::large_list_dtype_of(std::move(child_dtype)), std::move(offsets), std::move(child), a.optional_validity())));
  ListColumn out =
      ListColumn::from_name_chunks_dtype(column.name_str(), std::move(chunks), DataType::list(flat.dtype()));
  // The lists are where they were: a column without null or empty lists still has none.
  if (column.can_fast_explode()) out.set_fast_explode();
  return wrap_column_as_series(std::move(out));
}

Result<Series> cast_list(const ListColumn& column, const DataType& target, const InnerCast& cast) {
  const DataType& old = list_inner_dtype(column);
  if (!target.is(DTag::List)) {
    return EngineError::invalid_operation("cannot cast List type (inner: '{}', to: '{}')", old.debug(), target.debug());
  }
  const DataType& inner = target.inner();
  // Categorical types compare equal whatever their order and map: another order, or a given map, is a cast.
  const bool same_categories = !old.is_categorical_kind() ||
                               (old.category_order() == inner.category_order() &&
                                (inner.category_map() == nullptr || inner.category_map() == old.category_map()));
  if (datatype_eq(old, inner) && same_categories) return wrap_column_as_series(ListColumn(column));
  const bool to_categories = (inner.is(DTag::Categorical) && inner.category_map() == nullptr) || inner.is(DTag::Enum);
  if (to_categories && !(old.is(DTag::Null) || old.is_categorical_kind() || old.is(DTag::String))) {
    return EngineError::invalid_operation("cannot cast List inner type: '{}' to Categorical", old.debug());
  }
  return cast_inner(column, inner, cast);
}

}  // namespace

Result<Series> chunked_cast_list(const ListColumn& column, const DataType& dtype, CastMode mode) {
  return cast_list(column, dtype, [mode](const Series& s, const DataType& to) { return series_cast(s, to, mode); });
}

Result<Series> chunked_cast_list_unchecked(const ListColumn& column, const DataType& dtype) {
  if (!dtype.is(DTag::List)) return chunked_cast_list(column, dtype, CastMode::Overflowing);
  return cast_list(column, dtype, [](const Series& s, const DataType& to) { return series_cast_unchecked(s, to); });
}

}  // namespace vexil
