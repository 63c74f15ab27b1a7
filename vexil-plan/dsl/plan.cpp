/// QueryPlan special members: guarded copies and iterative release of deep plans.
#include "vexil-plan/dsl/plan.h"

#include <atomic>

#include "vexil-utils/stack_guard.h"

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
QueryPlan::QueryPlan(const QueryPlan& other) : v(stack_guard([&] { return other.v; })) {}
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

// Releases chains of plans iteratively: inputs held only here are moved to a work list before
// their blocks go, so no destructor recurses into a deep input.
QueryPlan::~QueryPlan() {
  std::vector<Storage> work;
  auto on_ref = [&](QueryPlanRef& ref) {
    if (!ref) return;
    if (ref.use_count() == 1) {
      std::atomic_thread_fence(std::memory_order_acquire);
      work.push_back(std::move(const_cast<QueryPlan&>(*ref).v));
    }
    ref.reset();
  };
  auto on_list = [&](std::vector<QueryPlan>& list) {
    for (auto& p : list) work.push_back(std::move(p.v));
    list.clear();
  };
  try {
    visit_inputs(v, on_ref, on_list);
    while (!work.empty()) {
      Storage s = std::move(work.back());
      work.pop_back();
      visit_inputs(s, on_ref, on_list);
    }
  } catch (...) {
    // Out of memory for the work list: what is left is released by the ordinary destructors.
  }
}

QueryPlan take_or_clone(QueryPlanRef&& ref) {
  QueryPlanRef r = std::move(ref);
  if (r.use_count() == 1) {
    std::atomic_thread_fence(std::memory_order_acquire);
    return QueryPlan(std::move(const_cast<QueryPlan&>(*r)));
  }
  return QueryPlan(*r);
}

}  // namespace vexil::plan
