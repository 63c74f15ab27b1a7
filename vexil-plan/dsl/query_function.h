/// QueryFunction: the whole-frame function a query-language MapFunction node applies to its input.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "vexil-plan/dsl/expr.h"
#include "vexil-plan/dsl/scan_options.h"
#include "vexil-plan/dsl/statistic.h"
#include "vexil-utils/vx_str/name_str.h"

namespace vexil::plan {

class PlanFunction;

/// The kinds of QueryFunction, each with its payload. The lowering turns Plan, RowIndex, Rename
/// and Unnest into a PlanFunction; Explode into the explode PlanFunction; Stats, FillNan and Drop
/// into ordinary plan nodes.
namespace qf {
/// A PlanFunction already built.
struct Plan {
  std::shared_ptr<const PlanFunction> function;
};
struct RowIndex {
  NameStr name;
  std::optional<uint32_t> offset;
};
struct Explode {
  std::vector<SelectorTree> columns;
  bool allow_empty = false;
};
struct Rename {
  std::shared_ptr<const std::vector<NameStr>> existing;
  std::shared_ptr<const std::vector<NameStr>> new_names;
  bool strict = false;
};
/// No column type of this engine can be unnested: no builder makes this kind.
struct Unnest {
  std::vector<SelectorTree> columns;
};
struct Stats {
  Statistic statistic;
};
struct FillNan {
  Expr value;
};
struct Drop {
  std::vector<SelectorTree> columns;
  bool strict = false;
};
}  // namespace qf

enum class QueryFunctionKind : uint8_t {
  Plan,
  RowIndex,
  Explode,
  Rename,
  Unnest,
  Stats,
  FillNan,
  Drop
};

/// The payload of a query-language MapFunction node; immutable once built and shared by plan
/// copies.
class QueryFunction {
 public:
  using Storage = std::variant<qf::Plan, qf::RowIndex, qf::Explode, qf::Rename, qf::Unnest,
                               qf::Stats, qf::FillNan, qf::Drop>;

  template <class P>
  requires std::is_constructible_v<Storage, P&&> &&
      (!std::is_same_v<std::decay_t<P>, QueryFunction>)QueryFunction(P&& payload)
      : v(std::forward<P>(payload)) {}  // NOLINT: implicit by design

  QueryFunctionKind kind() const { return static_cast<QueryFunctionKind>(v.index()); }
  template <class P>
  const P* get_if() const {
    return std::get_if<P>(&v);
  }
  /// Returns the name the lowering's error context gives this function ("'explode'", ...).
  const char* context_label() const;

  Storage v;
};

/// Returns a shared selector tree list naming `names` (one column selector each).
std::vector<SelectorTree> selectors_of_names(std::span<const NameStr> names);

}  // namespace vexil::plan
