/// CategoryMap: the two forms, their lookups and the queries the data types ask of a map.
#include "vexil-core/chunked_array/logical/categorical/categorical.h"
#include "vexil-core/chunked_array/logical/categorical/string_cache.h"
#include "vexil-error/macros.h"
#include "vexil-error/panic.h"
#include "vexil-utils/hash_seeds.h"

namespace vexil {

namespace {

std::string_view view_text(const arrow::Utf8ViewArray& a, size_t i) { return a.value_unchecked(i); }

[[noreturn]] void unwrap_none() { panic("called `Option::unwrap()` on a `None` value"); }

}  // namespace

CategoryMap::CategoryMap(Form form, uint32_t identity, CodeTable table, arrow::Utf8ViewArray categories,
                         CategoryHash hash)
    : form_(form), identity_(identity), table_(std::move(table)), categories_(std::move(categories)), hash_(hash) {}

// A Global map gets a default hash because its source is told by the cache identity instead.
CategoryMapRef CategoryMap::make_global(uint32_t identity, CodeTable table, arrow::Utf8ViewArray categories) {
  return std::make_shared<const CategoryMap>(Form::Global, identity, std::move(table), std::move(categories),
                                             CategoryHash{});
}

CategoryMapRef CategoryMap::make_local(arrow::Utf8ViewArray categories) {
  // The hash has to be taken before the texts are moved into the map.
  const CategoryHash h = category_hash(categories);
  return make_local_with_hash(std::move(categories), h);
}

// The given hash must belong to these categories: Local maps are compared by it alone, without
// looking at the texts. The table stays empty because a Local code is itself the position.
CategoryMapRef CategoryMap::make_local_with_hash(arrow::Utf8ViewArray categories, CategoryHash hash) {
  return std::make_shared<const CategoryMap>(Form::Local, 0, CodeTable(), std::move(categories), hash);
}

// Each text's cache hash is folded into a running state together with its length, so that adjacent texts
// ("ab","c" against "a","bc") give different fingerprints.
CategoryHash category_hash(const arrow::Utf8ViewArray& categories) {
  uint64_t state = kFoldMultiplier;
  // The texts are folded in order, because the position is the code: "a", "b" and "b", "a" must
  // not count as the same encoding.
  for (size_t i = 0; i < categories.len(); ++i) {
    const std::string_view t = view_text(categories, i);
    state = folded_multiply(state ^ string_cache_hash(t), kFoldMultiplier) ^ (uint64_t(t.size()) | 0xFF00000000000000ULL);
    state = folded_multiply(state, kFoldMultiplier ^ 0xFF);
  }
  return CategoryHash{state, categories.total_buffer_bytes()};
}

// Only the position check is left out: a Local code must be below len(), while a Global code
// missing from the table still panics.
std::string_view CategoryMap::get_unchecked(uint32_t code) const {
  if (is_local()) return view_text(categories_, code);
  auto it = table_.find(code);
  if (it == table_.end()) unwrap_none();
  return view_text(categories_, it->second);
}

std::string_view CategoryMap::get(uint32_t code) const {
  if (is_local()) {
    if (code >= len()) panic("assertion failed: i < self.len()");
    return view_text(categories_, code);
  }
  auto it = table_.find(code);
  if (it == table_.end()) unwrap_none();
  // A Global code passes two checks: it must be in the table, and the position found there must
  // lie within the texts.
  if (it->second >= len()) panic("assertion failed: i < self.len()");
  return view_text(categories_, it->second);
}

// Gives no text, instead of a panic, for an unknown Global code, a position past the end or a null
// category.
std::optional<std::string_view> CategoryMap::get_optional(uint32_t code) const {
  size_t pos = code;
  if (is_global()) {
    auto it = table_.find(code);
    if (it == table_.end()) return std::nullopt;
    pos = it->second;
  }
  if (pos >= len()) return std::nullopt;
  const arrow::Bitmap* v = categories_.validity();
  if (v != nullptr && !v->get_bit_unchecked(pos)) return std::nullopt;
  return view_text(categories_, pos);
}

// Returns a code, not always a position: for a Local map it is the index of the first equal text,
// found by a linear scan, and for a Global map it is the cache-wide code.
std::optional<uint32_t> CategoryMap::find(std::string_view text) const {
  if (is_local()) {
    for (size_t i = 0; i < len(); ++i) {
      if (view_text(categories_, i) == text) return uint32_t(i);
    }
    return std::nullopt;
  }
  if (string_cache_enabled()) {
    bool answered = false;
    std::optional<uint32_t> found;
    string_cache_read([&](const StringCacheView& cache) {
      // A cache with another identity numbers its texts differently, so its answer would be
      // meaningless here. `answered` separates that case from a matching cache that does not know
      // the text, whose empty result is final.
      if (cache.identity() != identity_) return;
      answered = true;
      found = cache.find(text);
    });
    if (answered) return found;
  }
  // Without a matching cache, the map's own table is searched entry by entry.
  for (const auto& [global, pos] : table_) {
    if (view_text(categories_, pos) == text) return global;
  }
  return std::nullopt;
}

CategoryMapRef category_map_from_local_categories(arrow::Utf8ViewArray categories) {
  return CategoryMap::make_local(std::move(categories));
}

CategoryMapRef category_map_default() {
  arrow::Utf8ViewArray empty = arrow::Utf8ViewBuilder::with_capacity(0).finish();
  if (!string_cache_enabled()) return CategoryMap::make_local(std::move(empty));
  // Carrying the current identity lets this empty map pass the identity check when it is merged
  // with other maps of the same cache.
  return CategoryMap::make_global(string_cache_identity(), CodeTable(), std::move(empty));
}

// ---- The queries of the data types ----------------------------------------------------------------------

bool category_map_categories_equal(const CategoryMap& a, const CategoryMap& b) {
  // Compares position by position, so the same texts in another order are not equal.
  if (a.len() != b.len()) return false;
  for (size_t i = 0; i < a.len(); ++i) {
    if (view_text(a.categories(), i) != view_text(b.categories(), i)) return false;
  }
  return true;
}

bool category_map_same_source(const CategoryMap& a, const CategoryMap& b) {
  // Global maps with one identity agree on their codes even if they hold different categories.
  // Local maps need equal fingerprints, and a mixed pair never matches.
  if (a.is_global() && b.is_global()) return a.cache_identity() == b.cache_identity();
  if (a.is_local() && b.is_local()) return a.hash() == b.hash();
  return false;
}

bool category_map_is_local(const CategoryMap& map) { return map.is_local(); }

std::string_view category_map_debug_label(const CategoryMap& map) { return map.debug_label(); }

Result<CategoryMapRef> category_map_merge(const CategoryMap& left, const CategoryMap& right) {
  // Both maps must be owned by a shared_ptr, or shared_from_this throws. A Local `left` panics in
  // the merger's constructor, while a Local `right` comes back as an error.
  CategoryMapMerger merger(left.shared_from_this());
  VEXIL_TRY(merger.merge(right.shared_from_this()));
  return std::move(merger).finish();
}

CategoryMapRef category_map_clone(const CategoryMap& map) {
  // The stored hash is passed on and not computed again. The copy is a new object, so checks that
  // compare map pointers see a different map.
  return std::make_shared<const CategoryMap>(map.form(), map.cache_identity(), map.global_to_local(),
                                             map.categories(), map.hash());
}

std::vector<std::string> category_map_categories(const CategoryMap& map) {
  std::vector<std::string> out;
  out.reserve(map.len());
  for (size_t i = 0; i < map.len(); ++i) out.emplace_back(view_text(map.categories(), i));
  return out;
}

std::string_view category_map_get(const CategoryMap& map, uint32_t code) { return map.get(code); }

Result<CategoryMapRef> category_map_local_from_categories(const std::vector<std::string>& categories) {
  arrow::Utf8ViewBuilder b = arrow::Utf8ViewBuilder::with_capacity(categories.size());
  // Order is kept: the string at index i gets code i.
  for (const std::string& c : categories) b.push_value(std::string_view(c));
  return category_map_from_local_categories(std::move(b).finish());
}

std::string_view category_array_get(const CategoryArray& array, uint32_t code) {
  // The code is used directly as a position, and view_text does not check its range, so the check
  // has to come first.
  if (code >= array.array().len()) panic("assertion failed: i < self.len()");
  return view_text(array.array(), code);
}

}  // namespace vexil
