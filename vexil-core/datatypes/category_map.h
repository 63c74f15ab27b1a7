/// The category map seen from the data types: an opaque shared handle and the few queries types and values ask of it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "vexil-error/result.h"

namespace vexil {

/// The shared mapping of categorical codes to texts (Global: string-cache identity; Local: 128-bit identity).
/// Defined by the categorical layer; the data types only hold it by shared reference and never change it.
class CategoryMap;

/// The array of category texts that a categorical value may index directly. Defined by the categorical layer;
/// values compare it by identity only.
class CategoryArray;

/// A shared, immutable category map.
using CategoryMapRef = std::shared_ptr<const CategoryMap>;

// The queries below are implemented by the categorical layer
// (vexil-core/chunked_array/logical/categorical/categorical.h).

/// The multi-line message of a StringCacheMismatch (it begins with a line break).
std::string_view string_cache_mismatch_text();

/// Returns true when both maps list the same categories in the same order.
bool category_map_categories_equal(const CategoryMap& a, const CategoryMap& b);

/// Returns true when both maps are of the same source (both Global with equal cache identities, or both Local
/// with equal 128-bit identities).
bool category_map_same_source(const CategoryMap& a, const CategoryMap& b);

/// Returns "local" or "global".
std::string_view category_map_debug_label(const CategoryMap& map);

/// Returns true for a Local map, false for a Global one.
bool category_map_is_local(const CategoryMap& map);

/// Merges two Global maps of the same cache into a new shared map.
Result<CategoryMapRef> category_map_merge(const CategoryMap& left, const CategoryMap& right);

/// Returns a new shared map of the same form as `map` (identities and categories kept).
CategoryMapRef category_map_clone(const CategoryMap& map);

/// Returns the category texts of `map` in the order of its category array.
std::vector<std::string> category_map_categories(const CategoryMap& map);

/// Returns the text of `code`; asserts "assertion failed: i < self.len()" when the code is out of range.
std::string_view category_map_get(const CategoryMap& map, uint32_t code);

/// Builds a new Local map over `categories`.
Result<CategoryMapRef> category_map_local_from_categories(const std::vector<std::string>& categories);

/// Returns the text of `code` read directly from a categories array; asserts "assertion failed: i < self.len()".
std::string_view category_array_get(const CategoryArray& array, uint32_t code);

}  // namespace vexil
