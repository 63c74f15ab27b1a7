/*
 * Builds List columns whose entries are category codes. Every builder checks the map of a pushed
 * Series, hands the codes to the shared codes_ builder, and at finish replaces the plain integer
 * inner type with the logical one. They differ in how codes come to share a map: Local maps are
 * re-encoded into one growing category list, Global maps are merged with their codes kept, and
 * Enum maps must already have the same source.
 */
#include "vexil-core/chunked_array/builder/list/categorical.h"

#include "vexil-core/chunked_array/chunked_array_inl.h"
#include "vexil-core/series/downcast.h"
#include "vexil-error/macros.h"
#include "vexil-error/panic.h"

namespace vexil {

namespace {

// True when every code maps to itself, as in [0, 1, 2] but not [1, 0]; an empty table also counts.
bool is_identity(std::span<const uint32_t> table) {
  for (size_t i = 0; i < table.size(); ++i) {
    if (table[i] != i) return false;
  }
  return true;
}

[[noreturn]] void not_implemented() { panic("not implemented"); }

}  // namespace

// ---- Shared --------------------------------------------------------------------------------------

CategoricalListBuilderBase::CategoricalListBuilderBase(NameStr name, size_t list_capacity, size_t values_capacity,
                                                       CategoryOrder order)
    : codes_(std::move(name), list_capacity, values_capacity, DataType::uint32()), order_(order) {}

// The shared base supports none of these three queries: calling one panics, so these builders can
// only be used through push_series and finish_list.
const Field& CategoricalListBuilderBase::builder_field() const { not_implemented(); }
arrow::ArrayRef CategoricalListBuilderBase::take_list_array() { not_implemented(); }
bool CategoricalListBuilderBase::fast_explode_ok() const { not_implemented(); }

// Only the type changes here; the stored codes are left as they are, so the map in `dtype` must
// already fit all of them.
ChunkedColumn<ListType> CategoricalListBuilderBase::finish_as(DataType dtype) {
  ChunkedColumn<ListType> out = codes_.finish_list();
  out.set_dtype(DataType::list(std::move(dtype)));
  return out;
}

// ---- Local maps ----------------------------------------------------------------------------------

LocalCategoricalListBuilder::LocalCategoricalListBuilder(NameStr name, size_t list_capacity, size_t values_capacity,
                                                         const CategoryMap& map, CategoryOrder order)
    : CategoricalListBuilderBase(std::move(name), list_capacity, values_capacity, order),
      categories_(list_capacity),
      map_hash_(map.hash()) {}

Status LocalCategoricalListBuilder::push_series(const Series& s) {
  if (!s.dtype().is(DTag::Categorical) || s.dtype().category_map() == nullptr) {
    return EngineError::compute("expected categorical type");
  }
  const CategoryMap& map = *s.dtype().category_map();
  if (!map.is_local()) return string_cache_mismatch_error();
  const CategoricalColumn* column = detail::unwrap_invariant(series_as_categorical(s));
  // The codes of the builder's own map are positions already once its categories lead the list in code
  // order; a Series of that map re-encoded after another one would otherwise take the wrong texts.
  const bool own = map.hash() == map_hash_;
  // Skips both the lookup and the rewriting of codes. An undecided placement counts as false, so
  // the first Series of the own map takes the slow path.
  if (own && own_map_in_place_.value_or(false)) return codes_.push_series(s);
  const std::vector<uint32_t> table = categories_.reencode(map.categories());
  // Decided once, at the first Series of the own map. If that map is [a, b] and comes first, the
  // table is [0, 1] and later Series pass straight through. If a map [b] came before it, the list
  // is [b, a], the table is [1, 0], and each later Series of the own map is re-encoded too.
  if (own && !own_map_in_place_) own_map_in_place_ = is_identity(table);
  return codes_.push_series(wrap_column_as_series(codes_through_table(*column, table)));
}

ChunkedColumn<ListType> LocalCategoricalListBuilder::finish_list() {
  CategoryMapRef map = categories_.finish();
  // The placement was found against the category list just finished, so the next build has to
  // determine it again.
  own_map_in_place_.reset();
  return finish_as(DataType::categorical(std::move(map), order_));
}

// ---- Global maps ---------------------------------------------------------------------------------

GlobalCategoricalListBuilder::GlobalCategoricalListBuilder(NameStr name, size_t list_capacity, size_t values_capacity,
                                                           CategoryMapRef map, CategoryOrder order)
    : CategoricalListBuilderBase(std::move(name), list_capacity, values_capacity, order),
      start_(map),
      merger_(std::in_place, std::move(map)) {}

Status GlobalCategoricalListBuilder::push_series(const Series& s) {
  if (!s.dtype().is(DTag::Categorical) || s.dtype().category_map() == nullptr) {
    return EngineError::compute("expected categorical type");
  }
  // Merging comes first so that a map that cannot be merged returns its error before any codes are
  // appended.
  VEXIL_TRY(merger_->merge(s.dtype().category_map()));
  return codes_.push_series(s);
}

ChunkedColumn<ListType> GlobalCategoricalListBuilder::finish_list() {
  // Finishing consumes the merger, so a fresh one based on the starting map takes its place and
  // the builder can collect lists again.
  CategoryMapRef map = std::move(*std::exchange(merger_, CategoryMapMerger(start_))).finish();
  return finish_as(DataType::categorical(std::move(map), order_));
}

// ---- Enum ----------------------------------------------------------------------------------------

EnumListBuilder::EnumListBuilder(NameStr name, size_t list_capacity, size_t values_capacity, CategoryMapRef map,
                                 CategoryOrder order)
    : CategoricalListBuilderBase(std::move(name), list_capacity, values_capacity, order), map_(std::move(map)) {}

Status EnumListBuilder::push_series(const Series& s) {
  if (!s.dtype().is(DTag::Enum) || s.dtype().category_map() == nullptr) {
    return EngineError::compute("expected enum type");
  }
  // Codes are appended unchanged below, which is only correct when both maps come from the same
  // source.
  if (!category_map_same_source(*s.dtype().category_map(), *map_)) {
    return EngineError::compute("incompatible enum types");
  }
  return codes_.push_series(s);
}

ChunkedColumn<ListType> EnumListBuilder::finish_list() {
  // The result type gets a clone of the map, so map_ remains for checking later pushes.
  return finish_as(DataType::enum_(category_map_clone(*map_), order_));
}

}  // namespace vexil
