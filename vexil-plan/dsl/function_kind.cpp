/// Display names of function kinds.
#include "vexil-plan/dsl/function_kind.h"

#include <fmt/format.h>

namespace vexil::plan {

bool format_function_kind(const FunctionKind& kind, TextSink& sink) {
  static constexpr std::string_view kBoolean[] = {
      "any",    "all",        "is_null",        "is_not_null",    "is_finite", "is_infinite",
      "is_nan", "is_not_nan", "all_horizontal", "any_horizontal", "not"};
  if (kind.tag == FunctionKind::kBooleanTag && kind.sub < std::size(kBoolean))
    return sink.write(kBoolean[kind.sub]);
  if (kind.is_negate()) return sink.write("negate");
  // The other groups' names come with the function layer; until then the kind shows its bytes.
  return sink.write(fmt::format("function[{}:{}]", kind.tag, kind.sub));
}

}  // namespace vexil::plan
