/// Categorical column operations: all-null columns, append, row choice, distinct codes and the Arrow export.
#include <absl/container/flat_hash_set.h>

#include <algorithm>

#include "vexil-arrow/array/binary/binary.h"
#include "vexil-arrow/array/dictionary/dictionary.h"
#include "vexil-core/chunked_array/logical/categorical/categorical.h"
#include "vexil-error/macros.h"
#include "vexil-error/panic.h"

namespace vexil {

namespace {

// The distinct codes of the valid rows.
absl::flat_hash_set<uint32_t> distinct_valid_codes(const UInt32Column& codes) {
  absl::flat_hash_set<uint32_t> seen;
  for (size_t c = 0; c < codes.n_chunks(); ++c) {
    const auto& chunk = codes.chunk(c);
    const auto v = chunk.values_span();
    const arrow::Bitmap* valid = chunk.null_count() == 0 ? nullptr : chunk.validity();
    for (size_t i = 0; i < v.size(); ++i) {
      // The number stored under a null row is no category and must not be counted.
      if (valid == nullptr || valid->get_bit_unchecked(i)) seen.insert(v[i]);
    }
  }
  return seen;
}

// The distinct codes in ascending order, one null first when any row is null.
UInt32Column codes_unique(const UInt32Column& codes) {
  const absl::flat_hash_set<uint32_t> seen = distinct_valid_codes(codes);
  std::vector<uint32_t> sorted(seen.begin(), seen.end());
  // Hash set iteration has no defined order, so the sort is what justifies the Ascending flag set
  // below. The codes 4, null, 1, 4 give null, 1, 4, ordered by code and not by text.
  std::sort(sorted.begin(), sorted.end());
  std::vector<std::optional<uint32_t>> out;
  out.reserve(sorted.size() + 1);
  if (codes.null_count() != 0) out.emplace_back();
  for (uint32_t c : sorted) out.emplace_back(c);
  UInt32Column u = UInt32Column::from_options(codes.name_str(), out);
  u.set_sorted_flag(Sortedness::Ascending);
  return u;
}

size_t codes_n_unique(const UInt32Column& codes) {
  // All nulls together count as one value: the codes 4, null, 1, 4 give 3.
  return distinct_valid_codes(codes).size() + (codes.null_count() != 0 ? 1 : 0);
}

// Joins the chunks without merging maps, which works because no valid row refers to a category.
// The column keeps its own map, and even a Local and a Global map can meet here without an error.
void append_all_null(CategoricalColumn& column, const CategoricalColumn& other) {
  size_t total = 0;
  // `total` serves only this check, which rejects both a wrapped sum and more than UINT32_MAX rows
  // before any chunk is touched.
  if (__builtin_add_overflow(column.len(), other.len(), &total) || total > size_t{UINT32_MAX}) {
    panic("Vexil' maximum length reached. Consider compiling with 'bigidx' feature.");
  }
  ChunkVec& chunks = column.codes.chunks_mut();
  // An empty column's single placeholder chunk is replaced, not followed. Empty chunks of `other`
  // are copied in this branch, so the column still has a chunk when `other` is empty too; the
  // other branch skips them.
  if (column.len() == 0 && chunks.size() == 1) {
    chunks.clear();
    for (const arrow::ArrayRef& c : other.codes.chunks()) chunks.push_back(c->boxed_clone());
  } else {
    for (const arrow::ArrayRef& c : other.codes.chunks()) {
      if (c->len() != 0) chunks.push_back(c->boxed_clone());
    }
  }
  // The chunks were edited directly, so the length and null count kept by the column have to be
  // brought up to date.
  column.codes.recompute_length();
}

// An empty column passes as well, since 0 equals 0.
bool all_null(const CategoricalColumn& c) { return c.null_count() == c.len(); }

}  // namespace

// Null rows refer to no category, so an empty default map is enough. Whether that map is Local or
// Global depends on the string cache being enabled at the time of the call.
CategoricalColumn categorical_full_null(NameStr name, bool is_enum, size_t length, CategoryOrder order) {
  return categorical_from_codes_and_map(UInt32Column::full_null(std::move(name), length), category_map_default(),
                                        is_enum, order);
}

Status categorical_append(CategoricalColumn& column, const CategoricalColumn& other) {
  if (all_null(column) && all_null(other)) {
    append_all_null(column, other);
    return {};
  }
  // The result is built apart and assigned only on success, so an error leaves `column` unchanged.
  VEXIL_ASSIGN_OR_RETURN(CategoricalColumn merged, merge_categorical_columns(column, other, MergeAppend{}));
  column = std::move(merged);
  return {};
}

Status categorical_append_owned(CategoricalColumn& column, CategoricalColumn other) {
  return categorical_append(column, other);
}

Result<CategoricalColumn> categorical_zip_with(const CategoricalColumn& column, const BooleanColumn& mask,
                                               const CategoricalColumn& other) {
  // The operation carries just a pointer to the mask, which needs to stay valid only for this
  // call.
  return merge_categorical_columns(column, other, MergeZipWith{&mask});
}

Result<CategoricalColumn> categorical_unique(const CategoricalColumn& column) {
  const CategoryMapRef& map = categorical_map(column);
  const bool is_enum = categorical_is_enum(column);
  const CategoryOrder order = categorical_order(column);
  // Handled before the fast path, which would list every category of the map even though there are
  // no rows.
  if (column.len() == 0) {
    return categorical_from_codes_and_map(UInt32Column::full_null(column.name(), 0), map, is_enum, order);
  }
  // The fast path reads no rows: it returns every code of the map, relying on
  // categorical_fast_unique_usable to say that this matches the column.
  if (categorical_fast_unique_usable(column)) {
    std::vector<uint32_t> codes;
    codes.reserve(map->len());
    // Local codes are the positions 0 to len - 1. Global codes are the keys of the table and come
    // out in the order it is walked, so this path promises no sorted result.
    if (map->is_local()) {
      for (uint32_t i = 0; i < map->len(); ++i) codes.push_back(i);
    } else {
      for (const auto& [global, pos] : map->global_to_local()) codes.push_back(global);
    }
    CategoricalColumn out = categorical_from_codes_and_map(
        UInt32Column::from_slice(column.name(), std::span<const uint32_t>(codes)), map, is_enum, order);
    // The result again holds every category of its map, so a later distinct query can take the
    // fast path too.
    out.flags = kFastUnique;
    return out;
  }
  return categorical_from_codes_and_map(codes_unique(column.codes), map, is_enum, order);
}

Result<size_t> categorical_n_unique(const CategoricalColumn& column) {
  // Each category of the map counts once, so the length answers without a scan of the rows.
  if (categorical_fast_unique_usable(column)) return categorical_map(column)->len();
  return codes_n_unique(column.codes);
}

// Any level other than 0 keeps the view layout; level 0 copies the texts into a LargeUtf8 array.
arrow::ArrayRef categories_to_arrow(const arrow::Utf8ViewArray& categories, uint16_t compat_level) {
  if (compat_level != 0) return categories.boxed_clone();
  // A first pass adds up the text sizes so that the builder can reserve its space before the copy.
  size_t bytes = 0;
  for (size_t i = 0; i < categories.len(); ++i) bytes += categories.value_unchecked(i).size();
  auto b = arrow::LargeUtf8Builder::with_capacity(categories.len(), bytes);
  for (size_t i = 0; i < categories.len(); ++i) {
    // A null category comes back empty here and is pushed as a null, so positions, and with them
    // the dictionary keys, do not shift.
    std::optional<std::string_view> t = categories.get(i);
    if (t) {
      if (Status s = b.try_push(*t); !s) panic(fmt::format("called `Result::unwrap()` on an `Err` value: {}", s.error().debug()));
    } else {
      b.push_null();
    }
  }
  return b.take_boxed();
}

// Dictionary keys must be positions in the values array. Local codes already are; Global codes are
// translated through the table, so a global code 7 stored at position 2 becomes key 2.
arrow::ArrayRef categorical_to_arrow(const CategoricalColumn& column, uint16_t compat_level, bool as_i64) {
  const CategoryMapRef& map = categorical_map(column);
  const arrow::ArrowDataType values_type =
      compat_level != 0 ? arrow::ArrowDataType::utf8_view() : arrow::ArrowDataType::large_utf8();
  const arrow::ArrowDataType type = arrow::ArrowDataType::dictionary(
      as_i64 ? arrow::IntegerType::Int64 : arrow::IntegerType::UInt32, values_type, false);
  // A dictionary array has a single keys array, so the chunks are joined first. `codes` refers
  // into `one`, which must stay alive until the export is done.
  const UInt32Column one = column.codes.rechunk();
  const arrow::PrimitiveArray<uint32_t>& codes = one.chunk(0);
  arrow::ArrayRef values = categories_to_arrow(map->categories(), compat_level);
  auto unwrap = [](auto r) {
    if (!r) panic(fmt::format("called `Result::unwrap()` on an `Err` value: {}", r.error().debug()));
    return std::make_unique<std::decay_t<decltype(*r)>>(std::move(*r));
  };
  if (as_i64) {
    arrow::PrimitiveArray<int64_t> keys = [&] {
      if (map->is_global()) return remap_category_codes<int64_t>(codes, map->global_to_local());
      std::vector<int64_t> wide(codes.values_span().begin(), codes.values_span().end());
      // Widening copies every slot, including those under nulls, so the validity is passed along
      // separately to keep these rows null.
      return arrow::PrimitiveArray<int64_t>::with_default_dtype(arrow::Buffer<int64_t>(arrow::Vec<int64_t>::from_span(std::span<const int64_t>(wide))),
                                                                codes.optional_validity());
    }();
    return unwrap(arrow::DictionaryArray<int64_t>::try_new_unchecked_keys(type, std::move(keys), std::move(values)));
  }
  arrow::PrimitiveArray<uint32_t> keys =
      map->is_global() ? remap_category_codes<uint32_t>(codes, map->global_to_local()) : codes;
  return unwrap(arrow::DictionaryArray<uint32_t>::try_new_unchecked_keys(type, std::move(keys), std::move(values)));
}

}  // namespace vexil
