/// QueryPlan special members: guarded copies and iterative release of deep plans.
#include "vexil-plan/dsl/plan.h"

#include "vexil-plan/dsl/shared_tree.h"

namespace vexil::plan {

namespace {

// Calls `on_ref` for every shared input and `on_list` for every list of input plans of `s`.
template <class S, class R, class L>
void visit_inputs(S& s, R&& on_ref, L&& on_list) {
  std::visit(
      [&]<class P>(P& p) {
        using T = std::remove_const_t<P>;
        if constexpr (std::is_same_v<T, qp::Join>) {
          on_ref(p.input_left);
          on_ref(p.input_right);
        } else if constexpr (std::is_same_v<T, qp::Union> || std::is_same_v<T, qp::HConcat>) {
          on_list(p.inputs);
        } else if constexpr (std::is_same_v<T, qp::ExtContext>) {
          on_ref(p.input);
          on_list(p.contexts);
        } else if constexpr (std::is_same_v<T, qp::Lowered>) {
          on_ref(p.plan);
        } else if constexpr (requires { p.input; }) {
          on_ref(p.input);
        }
      },
      s);
}

}  // namespace

CachedIr::CachedIr() = default;
CachedIr::~CachedIr() = default;

// Input lists are copied plan by plan, so each level runs under the stack guard.
QueryPlan::QueryPlan(const QueryPlan& other) : v(detail::copy_tree_storage(other.v)) {}
QueryPlan::QueryPlan(QueryPlan&& other) noexcept = default;
QueryPlan& QueryPlan::operator=(const QueryPlan& other) {
  if (this != &other) *this = QueryPlan(other);
  return *this;
}
QueryPlan& QueryPlan::operator=(QueryPlan&& other) noexcept {
  if (this != &other) {
    QueryPlan old(std::move(*this));
    v = std::move(other.v);
  }
  return *this;
}

// Released iteratively, so that no destructor recurses into a deep input.
QueryPlan::~QueryPlan() {
  detail::release_tree(v, &QueryPlan::v,
                       [](Storage& s, auto& on_ref, auto& on_list) { visit_inputs(s, on_ref, on_list); });
}

QueryPlan take_or_clone(QueryPlanRef&& ref) { return detail::take_or_clone_node(std::move(ref)); }

}  // namespace vexil::plan
