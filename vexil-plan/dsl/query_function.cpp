/// QueryFunction: context labels and selector helpers.
#include "vexil-plan/dsl/query_function.h"

#include "vexil-error/panic.h"
#include "vexil-plan/dsl/builders.h"

namespace vexil::plan {

// The result follows the alternative held in `v`: kind() casts the variant index to the enum, so
// the enumerators and the alternatives of Storage must keep the same order. The single quotes are
// part of the returned text.
const char* QueryFunction::context_label() const {
  switch (kind()) {
    case QueryFunctionKind::Plan:
      return "'map_function'";
    case QueryFunctionKind::RowIndex:
      return "'with_row_index'";
    case QueryFunctionKind::Explode:
      return "'explode'";
    case QueryFunctionKind::Rename:
      return "'rename'";
    case QueryFunctionKind::Unnest:
      return "'unnest'";
    case QueryFunctionKind::Stats:
      return "'stats'";
    case QueryFunctionKind::FillNan:
      return "'fill_nan'";
    case QueryFunctionKind::Drop:
      return "'drop'";
  }
  VEXIL_UNREACHABLE();
}

std::vector<SelectorTree> selectors_of_names(std::span<const NameStr> names) {
  std::vector<SelectorTree> out;
  out.reserve(names.size());
  for (const NameStr& n : names) {
    // Only the root is set, one tree per name, so order and duplicates of `names` carry over.
    SelectorTree t;
    t.root = col(n);
    out.push_back(std::move(t));
  }
  return out;
}

}  // namespace vexil::plan
