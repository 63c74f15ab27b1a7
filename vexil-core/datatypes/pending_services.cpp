/// Stand-ins for the category-map and Series services until the categorical and series layers provide them.
// No CategoryMap, CategoryArray or SeriesImpl object can exist before those layers do, so data never reaches
// these bodies; the one constructor that outside input can reach fails with an error instead. The layers that
// define the real services remove this file from the build.
#include "vexil-core/datatypes/any_value.h"
#include "vexil-core/datatypes/category_map.h"
#include "vexil-error/panic.h"

namespace vexil {

namespace {
[[noreturn]] void not_built(const char* what) { panic(std::string("not implemented: ") + what + " not built yet"); }
}  // namespace

bool category_map_categories_equal(const CategoryMap&, const CategoryMap&) { not_built("category maps are"); }
bool category_map_same_source(const CategoryMap&, const CategoryMap&) { not_built("category maps are"); }
bool category_map_is_local(const CategoryMap&) { not_built("category maps are"); }
Result<CategoryMapRef> category_map_merge(const CategoryMap&, const CategoryMap&) {
  not_built("category maps are");
}
CategoryMapRef category_map_clone(const CategoryMap&) { not_built("category maps are"); }
std::vector<std::string> category_map_categories(const CategoryMap&) { not_built("category maps are"); }
std::string_view category_map_get(const CategoryMap&, uint32_t) { not_built("category maps are"); }
Result<CategoryMapRef> category_map_local_from_categories(const std::vector<std::string>&) {
  return EngineError::invalid_operation("enum categories cannot be loaded: category maps are not built yet");
}
std::string_view category_array_get(const CategoryArray&, uint32_t) { not_built("category arrays are"); }


}  // namespace vexil
