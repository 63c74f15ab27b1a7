/// Scan predicates as CSV reader row filters, and filtering a frame by one after its read.
#include "vexil-mem-engine/executors/scan/scan_filter.h"

#include "vexil-core/frame/rows.h"
#include "vexil-core/series/downcast.h"
#include "vexil-error/macros.h"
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

Result<DataFrame> filter_frame_by_predicate(DataFrame frame, const io::CsvRowPredicate& predicate) {
  if (frame.width() == 0) return frame;
  VEXIL_ASSIGN_OR_RETURN(Series mask, predicate.evaluate(frame));
  VEXIL_ENSURE(mask.dtype().is(DTag::Boolean), SchemaMismatch,
               "invalid series dtype: expected `Boolean`, got `{}` for series with name `{}`", mask.dtype().display(),
               mask.name().view());
  VEXIL_ASSIGN_OR_RETURN(const BooleanColumn* bits, series_as_boolean(mask));
  return frame_filter(frame, *bits);
}

}  // namespace vexil::mem
