/*
 * Gathers whole Series as the rows of one List column and joins their values only at finish. A
 * push either compares the Series type with the expected one or, under a Categorical inner type,
 * passes it through merge_categories so that all codes refer to one map. The chunks then go to the
 * ListOfArraysBuilder while owned_ holds the Series. Finishing builds the array in the physical
 * child type, puts the logical type back on top and resets the state.
 */
#include "vexil-core/chunked_array/builder/list/anonymous.h"

#include <fmt/format.h>

#include <utility>

#include "vexil-core/chunked_array/ops/full_inl.h"
#include "vexil-core/chunked_array/chunked_array_inl.h"
#include "vexil-core/datatypes/arrow_convert.h"
#include "vexil-core/series/downcast.h"
#include "vexil-error/macros.h"

namespace vexil {

AnonymousListBuilder::AnonymousListBuilder(NameStr name, size_t capacity, std::optional<DataType> inner)
    : name_(std::move(name)), inner_(std::move(inner)), arrays_(capacity) {
  owned_.reserve(capacity);
  if (inner_ && inner_->is(DTag::Categorical)) {
    categories_.emplace(CategoryMerge{inner_->category_map(), inner_->category_order(), std::nullopt, std::nullopt});
    // A Global map starts its merger at once; a Local one waits in `start` until a different map
    // arrives.
    if (categories_->start && categories_->start->is_global()) categories_->global.emplace(categories_->start);
  }
}

// Without a merger or a re-encoded list, every accepted Series used the base map itself, so that
// map is returned unchanged. The default map serves when no map was declared or pushed.
CategoryMapRef AnonymousListBuilder::CategoryMerge::finish() {
  if (global) return std::move(*global).finish();
  if (local) return local->finish();
  return start ? start : category_map_default();
}

Result<Series> AnonymousListBuilder::merge_categories(const Series& s) {
  CategoryMerge& m = *categories_;
  if (!s.dtype().is(DTag::Categorical) || s.dtype().category_map() == nullptr) {
    return EngineError::compute("expected categorical rev-map");
  }
  const CategoryMapRef& map = s.dtype().category_map();
  if (!m.start) {
    // Without a declared map the first pushed one is the base.
    m.start = map;
    if (map->is_global()) m.global.emplace(map);
    return s;
  }
  if (m.global) {
    // A failed merge returns before arrays_ is touched, so the lists already pushed stay as they
    // were.
    VEXIL_TRY(m.global->merge(map));
    return s;
  }
  if (!map->is_local()) return string_cache_mismatch_error();
  // An equal hash is taken as the same categories in the same code order. This stays valid after
  // m.local exists, because the base categories keep its first positions.
  if (map->hash() == m.start->hash()) return s;
  if (!m.local) {
    // The base map's categories lead the list in code order, so its codes stay valid.
    m.local.emplace(m.start->len() + map->len());
    m.local->reencode(m.start->categories());
  }
  // The table maps each old code to its position in the joined list: with base [a, b], a pushed
  // map [b, c] extends the list to [a, b, c] and gives [1, 2], so code 0 becomes 1.
  const std::vector<uint32_t> table = m.local->reencode(map->categories());
  const CategoricalColumn* column = detail::unwrap_invariant(series_as_categorical(s));
  emit_local_remapping_warning();
  return wrap_column_as_series(codes_through_table(*column, table));
}

Status AnonymousListBuilder::push_series(const Series& s) {
  // Tested before any type check, so an empty Series neither fails on its type nor sets seen_. It
  // takes a row without child entries, which rules out the fast explode.
  if (s.is_empty()) {
    fast_explode_ = false;
    arrays_.push_empty();
    return {};
  }
  if (categories_) {
    VEXIL_ASSIGN_OR_RETURN(Series held, merge_categories(s));
    std::vector<const arrow::Array*> parts;
    parts.reserve(held.n_chunks());
    for (const arrow::ArrayRef& c : held.chunks()) parts.push_back(c.get());
    arrays_.push_parts(parts);
    // The held Series may be a re-encoded copy that nothing else owns, so it is kept here rather
    // than `s`.
    owned_.push_back(std::move(held));
    return {};
  }
  // Without a declared inner type the first pushed type is the expected one: children of two types could
  // not be joined at finish.
  const std::optional<DataType>& expected = inner_ ? inner_ : seen_;
  if (expected && !(s.dtype() == *expected)) {
    return EngineError::compute("dtypes don't match, got {}, expected: {}", s.dtype().display(),
                                expected->display());
  }
  if (!inner_ && !seen_) seen_ = s.dtype();
  std::vector<const arrow::Array*> parts;
  parts.reserve(s.n_chunks());
  for (const arrow::ArrayRef& c : s.chunks()) parts.push_back(c.get());
  arrays_.push_parts(parts);
  owned_.push_back(s);
  return {};
}

void AnonymousListBuilder::push_null_list() {
  fast_explode_ = false;
  arrays_.push_null();
}

const Field& AnonymousListBuilder::builder_field() const {
  const std::optional<DataType>& inner = inner_ ? inner_ : seen_;
  // Rebuilt on each call, since the inner type may have become known in between; the next call
  // overwrites the Field returned by this one.
  field_ = Field{name_, DataType::list(inner ? *inner : DataType::null())};
  return *field_;
}

arrow::ArrayRef AnonymousListBuilder::take_list_array() {
  // Only the collected lists are swapped out. inner_, seen_ and categories_ stay, so later pushes
  // are checked and encoded against the same state.
  ListOfArraysBuilder arrays = std::exchange(arrays_, ListOfArraysBuilder(0));
  std::optional<arrow::ArrowDataType> child;
  if (inner_) child = data_type_to_arrow(physical_dtype(*inner_));
  arrow::ArrayRef out = std::make_unique<arrow::LargeListArray>(std::move(arrays).finish(std::move(child)));
  // The array holds its own references to the children now.
  owned_.clear();
  return out;
}

ChunkedColumn<ListType> AnonymousListBuilder::finish() {
  std::optional<DataType> inner = std::exchange(inner_, std::nullopt);
  seen_.reset();
  if (std::optional<CategoryMerge> m = std::exchange(categories_, std::nullopt)) {
    // The merged map replaces the declared one, because pushes may have added categories that the
    // declared map lacks.
    inner = DataType::categorical(m->finish(), m->order);
  }
  ListOfArraysBuilder arrays = std::exchange(arrays_, ListOfArraysBuilder(0));
  NameStr name = std::exchange(name_, NameStr());
  const bool fast = std::exchange(fast_explode_, true);
  std::optional<arrow::ArrowDataType> child;
  if (inner) child = data_type_to_arrow(physical_dtype(*inner));
  arrow::LargeListArray array = std::move(arrays).finish(std::move(child));
  owned_.clear();
  ChunkedColumn<ListType> out = detail::list_column_from_array(NameStr(), std::move(array));
  out.rename(std::move(name));
  // The array was built with physical children, such as codes for a Categorical, so the logical
  // inner type is set afterwards.
  if (inner) out.set_dtype(DataType::list(std::move(*inner)));
  if (fast) out.set_fast_explode();
  return out;
}

}  // namespace vexil
