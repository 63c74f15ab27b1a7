/// Scan predicates as the readers' pushed predicates.
#include "vexil-mem-engine/executors/scan/scan_filter.h"

#include "vexil-expr/expressions/scan_predicate.h"

namespace vexil::mem {

namespace {

// Forwards row evaluation, input column names and the statistics checker to one scan predicate, so
// readers can use a planned expression through io::PushedPredicate; to_scan_predicate is the way
// in.
class ScanRowPredicate final : public io::PushedPredicate {
 public:
  explicit ScanRowPredicate(expr::ScanPredicateRef inner) : inner_(std::move(inner)) {}
  Result<Series> evaluate(const DataFrame& frame) const override { return inner_->evaluate_predicate(frame); }
  void add_live_columns(std::vector<NameStr>& names) const override {
    expr::NameSet set;
    inner_->collect_input_columns(set);
    // The caller's list may already hold some of these names, and none is added twice: [a] with
    // inputs {a, b} becomes [a, b].
    for (const NameStr& n : set) {
      if (std::find(names.begin(), names.end(), n) == names.end()) names.push_back(n);
    }
  }
  const io::StatsChecker* stats_checker() const override { return inner_->as_stats_checker(); }

 private:
  expr::ScanPredicateRef inner_;
};

}  // namespace

std::shared_ptr<const io::PushedPredicate> to_scan_predicate(const EvalExprRef& predicate) {
  if (!predicate) return nullptr;
  return std::make_shared<ScanRowPredicate>(expr::wrap_scan_predicate(predicate));
}

}  // namespace vexil::mem
