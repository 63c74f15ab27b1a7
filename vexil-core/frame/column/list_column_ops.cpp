/// List column operations (declared; they arrive with the List columns).
#include "vexil-core/frame/column/list_column_ops.h"

#include <string_view>

#include "vexil-error/error.h"

namespace vexil {

namespace {

EngineError not_built(std::string_view what) {
  return EngineError::invalid_operation("{} is not built yet", what);
}

}  // namespace

Result<Column> column_group_list(const Column&, const GroupIndex&) {
  return not_built("the per-group list aggregation");
}

Result<std::vector<uint32_t>> column_list_lengths(const Column&) { return not_built("reading list lengths"); }

}  // namespace vexil
