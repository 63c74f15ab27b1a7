/// Scan predicates as CSV reader row filters.
#include "vexil-mem-engine/executors/scan/scan_filter.h"

#include "vexil-expr/expressions/scan_predicate.h"

namespace vexil::mem {

namespace {

class ScanRowPredicate final : public io::CsvRowPredicate {
 public:
  explicit ScanRowPredicate(expr::ScanPredicateRef inner) : inner_(std::move(inner)) {}
  Result<Series> evaluate(const DataFrame& frame) const override { return inner_->evaluate_predicate(frame); }

 private:
  expr::ScanPredicateRef inner_;
};

}  // namespace

std::shared_ptr<const io::CsvRowPredicate> to_csv_row_predicate(const EvalExprRef& predicate) {
  if (!predicate) return nullptr;
  return std::make_shared<ScanRowPredicate>(expr::wrap_scan_predicate(predicate));
}

}  // namespace vexil::mem
