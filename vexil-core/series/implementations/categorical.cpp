/// The Categorical and Enum SeriesImpl, its cast and its extremes.
#include "vexil-core/series/implementations/categorical.h"

#include "vexil-core/chunked_array/cast.h"
#include "vexil-core/chunked_array/ops/aggregate/reduce.h"
#include "vexil-core/chunked_array/ops/sort/categorical.h"
#include "vexil-core/series/downcast.h"
#include "vexil-error/macros.h"
#include "vexil-error/panic.h"

namespace vexil {

// Runs series operations on dictionary-coded text columns, where each row holds a UInt32 code and
// a map gives the text of each code. Structural operations follow one path: expose the codes as a
// plain UInt32 series, run the numeric operation, then wrap the resulting codes with the same type
// and map again. Appending goes through the categorical helpers, except that two maps from the
// same global cache are merged directly and the codes joined as they are. Casts choose between
// codes and texts by target type, and extremes compare by code or by text depending on the type
// and its category order.
Series wrap_column_as_series(CategoricalColumn column) {
  return Series(std::make_shared<CategoricalWrap>(std::move(column)));
}

namespace {

// Moves the value out of a Result, or panics with the error text. It serves callers whose
// signature has no way to return an error, such as `drop_nulls`, and those that treat a wrong
// operand type as a broken precondition.
template <class R>
auto unwrap_or_panic(R&& r) {
  if (!r) panic(fmt::format("called `Result::unwrap()` on an `Err` value: {}", r.error().debug()));
  return std::move(*r);
}

// Panics if `other` is not a categorical series. The reference comes from the pointer found in
// `other`, so it must not be used after that series is gone.
const CategoricalColumn& other_column(const Series& other) { return *unwrap_or_panic(series_as_categorical(other)); }

}  // namespace

// ---- Physical forms ------------------------------------------------------------------------------

Series CategoricalWrap::physical() const { return wrap_column_as_series(UInt32Column(col_.codes)); }

// Pass `keep_fast_unique` as true only if the new codes contain the same set of categories as the
// old ones. `rechunk` and `reverse` qualify; a slice, filter, gather or shift may lose the last
// row of some category, so these leave it at false.
Series CategoricalWrap::rewrap_codes(UInt32Column codes, bool keep_fast_unique) const {
  return wrap_column_as_series(categorical_from_codes(col_, keep_fast_unique, std::move(codes)));
}

// The series must hold UInt32 codes, as the results of operations on `physical()` do. It is taken
// by value so that its column can be moved out.
Series CategoricalWrap::rewrap(Series codes, bool keep_fast_unique) const {
  return rewrap_codes(take_column_from_owned_series<UInt32Column>(std::move(codes)), keep_fast_unique);
}

// ---- Engine-internal slots -----------------------------------------------------------------------

bool CategoricalWrap::equal_element(size_t i, size_t j, const Series& other) const {
  return physical().impl().equal_element(i, j, other);
}
// Ordering goes through a categorical comparer, unlike equality and hashing, which work on the
// bare codes: code order need not be text order.
std::unique_ptr<RowComparer> CategoricalWrap::into_total_ord_inner() const {
  return categorical_row_comparer(col_);
}
// Hashes the codes and not the texts, so equal texts in two columns hash alike only if both
// columns give them the same code.
Status CategoricalWrap::vec_hash(const HashSeeds& seeds, std::vector<uint64_t>& hashes) const {
  return physical().impl().vec_hash(seeds, hashes);
}
Status CategoricalWrap::vec_hash_combine(const HashSeeds& seeds, std::span<uint64_t> hashes) const {
  return physical().impl().vec_hash_combine(seeds, hashes);
}
Result<std::shared_ptr<const GroupIndex>> CategoricalWrap::build_groups(bool multithreaded, bool sorted) const {
  return physical().impl().build_groups(multithreaded, sorted);
}
Result<Series> CategoricalWrap::zip_with_same_type(const BooleanColumn& mask, const Series& other) const {
  // An operand of another type comes back as an error here, whereas `do_append` and `do_extend`
  // panic on it.
  VEXIL_ASSIGN_OR_RETURN(const CategoricalColumn* o, series_as_categorical(other));
  VEXIL_ASSIGN_OR_RETURN(CategoricalColumn out, categorical_zip_with(col_, mask, *o));
  return wrap_column_as_series(std::move(out));
}
Result<IdxColumn> CategoricalWrap::arg_sort_multiple(std::span<const Column> by,
                                                     const SortMultipleOptions& options) const {
  return categorical_arg_sort_multiple(col_, by, options);
}

// ---- Structure -----------------------------------------------------------------------------------

Series CategoricalWrap::slice(int64_t offset, size_t length) const {
  return rewrap_codes(col_.codes.slice_signed(offset, length));
}
std::pair<Series, Series> CategoricalWrap::split_at_offset(int64_t offset) const {
  // Either half may lack categories that the other half has, so neither keeps the fast-unique
  // claim.
  auto [a, b] = col_.codes.split_at(offset);
  return {rewrap_codes(std::move(a)), rewrap_codes(std::move(b))};
}
Series CategoricalWrap::rechunk() const { return rewrap_codes(col_.codes.rechunk(), true); }
Result<Series> CategoricalWrap::filter(const BooleanColumn& mask) const {
  VEXIL_ASSIGN_OR_RETURN(Series out, physical().filter(mask));
  return rewrap(std::move(out));
}
Series CategoricalWrap::gather_by_column_unchecked(const IdxColumn& indices) const {
  return rewrap(physical().gather_by_column_unchecked(indices));
}
Series CategoricalWrap::gather_by_slice_unchecked(std::span<const uint32_t> indices) const {
  return rewrap(physical().gather_by_slice_unchecked(indices));
}
Series CategoricalWrap::drop_nulls() const {
  if (null_count() == 0) return clone_into_shared();
  // Filtering can return an error but this method cannot, so a failure panics. The early return
  // above leaves the column as it is, fast-unique claim included.
  Result<Series> kept = physical().filter(col_.codes.is_not_null());
  return rewrap(unwrap_or_panic(std::move(kept)));
}
Series CategoricalWrap::repeat_value_at(size_t index, size_t n) const {
  return rewrap(physical().repeat_value_at(index, n));
}
// Reversing moves codes but neither adds nor drops one, so the fast-unique claim still holds.
Series CategoricalWrap::reverse() const { return rewrap(physical().reverse(), true); }
Series CategoricalWrap::shift(int64_t periods) const { return rewrap(physical().shift(periods)); }
Series CategoricalWrap::clone_into_shared() const { return wrap_column_as_series(CategoricalColumn(col_)); }

// ---- Ordering and distinct values ----------------------------------------------------------------

Result<Series> CategoricalWrap::sort(const SingleSortOptions& options) const {
  VEXIL_ASSIGN_OR_RETURN(CategoricalColumn sorted, categorical_sort_with(col_, options));
  return wrap_column_as_series(std::move(sorted));
}
Result<IdxColumn> CategoricalWrap::sort_indices(const SingleSortOptions& options) const {
  return categorical_arg_sort(col_, options);
}

Result<Series> CategoricalWrap::unique() const {
  VEXIL_ASSIGN_OR_RETURN(CategoricalColumn out, categorical_unique(col_));
  return wrap_column_as_series(std::move(out));
}
Result<size_t> CategoricalWrap::n_unique() const { return categorical_n_unique(col_); }
// Row positions do not depend on the map, so the UInt32 result is returned without rewrapping.
Result<IdxColumn> CategoricalWrap::arg_unique() const { return physical().arg_unique(); }

// ---- Append and extend ---------------------------------------------------------------------------

Status CategoricalWrap::do_append(const Series& other) { return categorical_append(col_, other_column(other)); }

Status CategoricalWrap::do_append_owned(Series other) {
  const CategoricalColumn& o = downcast_series<CategoricalColumn>(other.impl(), other.dtype());
  // With a single holder the column can be moved out of `other`. `o` refers into that same series,
  // so it must not be touched after the move; this branch returns at once. A shared series is left
  // intact and appended by reference instead.
  if (other.holder_count() == 1) {
    return categorical_append_owned(col_, take_column_from_owned_series<CategoricalColumn>(std::move(other)));
  }
  return categorical_append(col_, o);
}

Status CategoricalWrap::do_extend(const Series& other) {
  const CategoricalColumn& o = other_column(other);
  const CategoryMapRef& l = categorical_map(col_);
  const CategoryMapRef& r = categorical_map(o);
  // Codes from the same global cache mean the same text on both sides, so they can be joined
  // without recoding. Local maps, or maps of different caches, may use one code for two texts and
  // take the general append below.
  if (l->is_global() && r->is_global() && l->cache_identity() == r->cache_identity()) {
    CategoryMapMerger merger(l);
    // Merging comes before the codes are touched: if it fails, the column still has its old codes
    // and old map. The merged map is installed last, once the codes that need it are in place.
    VEXIL_TRY(merger.merge(r));
    VEXIL_TRY(col_.codes.append(o.codes));
    col_.codes.release_spare_capacity();
    set_category_map(col_, std::move(merger).finish(), false);
    return {};
  }
  return categorical_append(col_, o);
}

// ---- Values --------------------------------------------------------------------------------------

AnyValue CategoricalWrap::get_value_unchecked(size_t index) const {
  const ChunkedIndex at = col_.codes.index_to_chunked_index(index);
  const auto& chunk = col_.codes.chunk(at.chunk);
  // Validity is checked before the code is read, because the slot under a null need not hold a
  // meaningful code.
  if (!chunk.is_valid(at.index)) return AnyValue::null();
  const uint32_t code = chunk.values_span()[at.index];
  // The returned value carries this raw pointer and not a share of the map, so it must not outlive
  // the map.
  const CategoryMap* map = categorical_map(col_).get();
  if (categorical_is_enum(col_)) return AnyValue(av::Enum{code, map, nullptr});
  return AnyValue(av::Categorical{code, map, nullptr});
}

Result<Series> CategoricalWrap::cast(const DataType& target, CastMode mode) const {
  return categorical_cast(col_, target, mode);
}

Result<Scalar> CategoricalWrap::max() const { return categorical_max(col_); }
Result<Scalar> CategoricalWrap::min() const { return categorical_min(col_); }

// ---- Cast ----------------------------------------------------------------------------------------

namespace {

StringColumn texts_of_codes(const CategoricalColumn& column) {
  const CategoryMap& map = *categorical_map(column);
  auto b = arrow::Utf8ViewBuilder::with_capacity(column.len());
  for (size_t c = 0; c < column.codes.n_chunks(); ++c) {
    const auto& chunk = column.codes.chunk(c);
    const auto v = chunk.values_span();
    // A chunk without nulls gets a null pointer here, which spares the bit test for each row.
    const arrow::Bitmap* valid = chunk.null_count() == 0 ? nullptr : chunk.validity();
    for (size_t i = 0; i < v.size(); ++i) {
      if (valid != nullptr && !valid->get_bit_unchecked(i)) {
        b.push_null();
      } else {
        // Only valid rows are looked up; the code under a null might have no entry in the map.
        b.push_value(map.get(v[i]));
      }
    }
  }
  return StringColumn::from_array(column.name(), std::move(b).finish());
}

// A target read from the category texts: numbers other than the codes' own type.
bool read_from_texts(const DataType& t) {
  if (t.is_unknown_of(UnknownTag::Int) || t.is_unknown_of(UnknownTag::Float)) return true;
  // UInt32 is left out because it is the codes' own type: that cast returns the codes, while a
  // cast to Int64 parses the texts.
  return (t.is_numeric() || t.is(DTag::Int128)) && !t.is(DTag::UInt32);
}

}  // namespace

Result<Series> categorical_cast(const CategoricalColumn& column, const DataType& target, CastMode mode) {
  const DataType& own = categorical_dtype(column);
  switch (target.tag()) {
    case DTag::UInt32:
      return wrap_column_as_series(UInt32Column(column.codes));
    case DTag::String:
      return wrap_column_as_series(texts_of_codes(column));
    case DTag::Categorical: {
      // Only the category order is taken from the target here. An Enum column whose target brings
      // no map goes on below, where it is moved to a global or a local map.
      if (own.is(DTag::Categorical) || target.category_map() != nullptr) {
        return wrap_column_as_series(categorical_with_order(column, target.category_order()));
      }
      CategoricalColumn moved;
      // The string cache setting decides the kind of map, so the same cast can give a global or a
      // local one depending on when it runs.
      if (string_cache_enabled()) {
        VEXIL_ASSIGN_OR_RETURN(moved, categorical_to_global(column));
      } else {
        moved = categorical_to_local(column);
      }
      return wrap_column_as_series(categorical_with_order(std::move(moved), target.category_order()));
    }
    case DTag::Enum: {
      const CategoryMapRef& map = target.category_map();
      // An Enum's categories are part of its type, so the target must bring them, and as a map
      // that is not global.
      if (map == nullptr) return EngineError::compute("can not cast to enum without categories present");
      if (map->is_global()) return EngineError::compute("can not cast to enum with global mapping");
      CategoricalColumn out = categorical_to_enum(column, map->categories(), map->hash());
      return wrap_column_as_series(categorical_with_order(std::move(out), target.category_order()));
    }
    default:
      break;
  }
  if (read_from_texts(target)) {
    // Each category is parsed once and the results are spread over the rows by code. The local map
    // comes first because its codes serve as positions in the category array: categories ["10",
    // "7"] with codes [1, 0, 1] parse to [10, 7] and gather to [7, 10, 7].
    const CategoricalColumn local = categorical_to_local(column);
    const StringColumn texts = StringColumn::from_array(column.name(), categorical_map(local)->categories());
    VEXIL_ASSIGN_OR_RETURN(Series values, chunked_cast_string(texts, target, mode));
    return values.gather_by_column_unchecked(local.codes);
  }
  // Every remaining target is cast from the codes, not from the texts.
  return chunked_cast_numeric(column.codes, target, mode);
}

// ---- Extremes ------------------------------------------------------------------------------------

namespace {

// The lexical extreme over the rows' texts (`better(a, b)`: a replaces b).
template <class Better>
std::optional<std::string_view> lexical_extreme(const CategoricalColumn& column, Better better) {
  const CategoryMap& map = *categorical_map(column);
  std::optional<std::string_view> best;
  auto offer = [&](std::optional<std::string_view> t) {
    if (t && (!best || better(*t, *best))) best = t;
  };
  // With a usable fast-unique claim the map's categories are exactly those in the rows, so
  // scanning the map is enough and usually shorter. Otherwise the map may hold texts that no row
  // uses, and the rows must be read.
  if (categorical_fast_unique_usable(column)) {
    for (size_t i = 0; i < map.len(); ++i) offer(map.categories().value_unchecked(i));
    return best;
  }
  for (size_t c = 0; c < column.codes.n_chunks(); ++c) {
    const auto& chunk = column.codes.chunk(c);
    const auto v = chunk.values_span();
    const arrow::Bitmap* valid = chunk.null_count() == 0 ? nullptr : chunk.validity();
    for (size_t i = 0; i < v.size(); ++i) {
      // A code without a text in the map yields an empty optional, which `offer` ignores.
      if (valid == nullptr || valid->get_bit_unchecked(i)) offer(map.get_optional(v[i]));
    }
  }
  return best;
}

template <bool Max>
Scalar categorical_extreme(const CategoricalColumn& column) {
  const DataType& t = categorical_dtype(column);
  const CategoryMapRef& map = t.category_map();
  if (t.is(DTag::Enum)) {
    // Enum values rank by code, the position in the declared categories, and the result stays an
    // Enum.
    const std::optional<uint32_t> code = Max ? chunked_max(column.codes) : chunked_min(column.codes);
    if (!code) return Scalar::null(t);
    if (!map->is_local()) panic("implementation error");
    // The scalar gets the map reference itself, not a raw pointer as in `get_value_unchecked`, so
    // it can outlive the column.
    return Scalar(t, AnyValue(av::EnumOwned{*code, map, nullptr}));
  }
  const DataType str = DataType::string();
  if (column.len() == 0 || column.null_count() == column.len()) return Scalar::null(str);
  std::optional<std::string_view> text;
  if (t.category_order() == CategoryOrder::Physical) {
    // Physical order ranks by code, lexical order by text. With categories ["b", "a"] and both in
    // use, the physical maximum is code 1, \"a\", while the lexical maximum is \"b\".
    const std::optional<uint32_t> code = Max ? chunked_max(column.codes) : chunked_min(column.codes);
    if (code) text = map->get_optional(*code);
  } else if constexpr (Max) {
    text = lexical_extreme(column, [](std::string_view a, std::string_view b) { return b <= a; });
  } else {
    text = lexical_extreme(column, [](std::string_view a, std::string_view b) { return b > a; });
  }
  if (!text) return Scalar::null(str);
  // The view points into the map, so the text is put into an owned string before it leaves.
  return Scalar(str, AnyValue(av::StringOwned{NameStr(*text)}));
}

}  // namespace

Scalar categorical_max(const CategoricalColumn& column) { return categorical_extreme<true>(column); }
Scalar categorical_min(const CategoricalColumn& column) { return categorical_extreme<false>(column); }

}  // namespace vexil
