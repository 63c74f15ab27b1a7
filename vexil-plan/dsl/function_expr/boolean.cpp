/// The Boolean group of function expressions.
#include "vexil-plan/dsl/function_expr/boolean.h"

#include <atomic>
#include <optional>

#include "vexil-core/chunked_array/ops/boolean_logic.h"
#include "vexil-core/frame/column/column_binary.h"
#include "vexil-core/frame/column/column_ops.h"
#include "vexil-core/series/downcast.h"
#include "vexil-core/series/negation.h"
#include "vexil-error/macros.h"
#include "vexil-utils/worker_pool.h"

namespace vexil::plan {
namespace {

using B = FunctionKind::Boolean;

// One row named like the input: the Kleene answer, null when undecided.
Column one_row(const Column& input, std::optional<bool> answer) {
  // An empty `answer` becomes the null row, so an undecided result and a decided one share this
  // single path.
  std::optional<bool> v[] = {answer};
  return Column(wrap_column_as_series(BooleanColumn::from_options(NameStr(input.name()), v)));
}

// Views the input as Boolean without a cast, so a column of another type returns the view's error.
// Over [false, null], any gives false when nulls are skipped and null when they are not, because
// the null could still have been true.
Result<Column> any_all(const Column& input, bool all, bool ignore_nulls) {
  VEXIL_ASSIGN_OR_RETURN(const BooleanColumn* b, series_as_boolean(input.materialized_series()));
  if (ignore_nulls) return one_row(input, all ? boolean_column_all(*b) : boolean_column_any(*b));
  return one_row(input, all ? boolean_column_all_kleene(*b) : boolean_column_any_kleene(*b));
}

Result<Column> null_test(const Column& input, bool want_null) {
  if (const ScalarColumn* s = input.as_scalar()) {
    // One comparison answers for the whole column, so a scalar is not expanded to rows first. A
    // null scalar tested with `want_null` false gives true == false, hence false in every row.
    const bool v = s->scalar().is_null() == want_null;
    return column_from_series(
        wrap_column_as_series(BooleanColumn::full(NameStr(input.name()), v, input.len())));
  }
  const Series& series = input.materialized_series();
  return column_from_series(wrap_column_as_series(want_null ? series.is_null() : series.is_not_null()));
}

// Takes only the four floating-point tests that `call_boolean_function` groups together; `default`
// stands for IsNotNan, so another member passed here would silently run that test.
Result<Column> value_test(const Column& input, B sub) {
  Result<BooleanColumn> r = [&] {
    switch (sub) {
      case B::IsFinite: return column_is_finite(input);
      case B::IsInfinite: return column_is_infinite(input);
      case B::IsNan: return column_is_nan(input);
      default: return column_is_not_nan(input);
    }
  }();
  VEXIL_TRY(r);
  return column_from_series(wrap_column_as_series(std::move(*r)));
}

// The and/or of inputs [lo, hi) from the identity, halved recursively over the pool; the left part
// always comes first and its error wins. `failed` holds the lowest input known to fail: inputs past it
// are skipped, those before it still run, so the error returned is that of the first failing input.
Result<BooleanColumn> fold_range(std::span<const Column> inputs, size_t lo, size_t hi, bool all,
                                 std::atomic<size_t>& failed) {
  auto combine = [all](const BooleanColumn& l, const BooleanColumn& r) {
    return all ? chunked_bool_and(l, r) : chunked_bool_or(l, r);
  };
  // Lowers `failed` to `i` unless a lower index is already there. A lost exchange reloads `seen`,
  // so the loop ends once another thread has stored a smaller index: with 12 stored, 5 replaces
  // it, and a later 9 changes nothing. Relaxed order is enough because only the index is shared
  // this way; results travel through `left` and `right`.
  auto mark = [&failed](size_t i) {
    size_t seen = failed.load(std::memory_order_relaxed);
    while (i < seen && !failed.compare_exchange_weak(seen, i, std::memory_order_relaxed)) {
    }
  };
  // Ranges of up to 8 inputs are folded in sequence. 20 inputs split into 10 and 10, then each
  // into 5 and 5, giving four leaves.
  constexpr size_t kGrain = 8;
  if (hi - lo <= kGrain) {
    bool identity[] = {all};
    BooleanColumn acc = BooleanColumn::from_slice(NameStr(""), identity);
    for (size_t i = lo; i < hi; ++i) {
      // Leaving early returns a partial `acc` as a success. That is harmless because the lower
      // failing input lies in a range further left, whose error is returned before the partial
      // value could be used.
      if (i > failed.load(std::memory_order_relaxed)) break;
      Result<Column> cast = column_cast(inputs[i], DataType::boolean());
      if (!cast) {
        mark(i);
        return std::move(cast).error();
      }
      // `b` points into the series held by `cast`, so `cast` has to live until `combine` has run.
      Result<const BooleanColumn*> b = series_as_boolean(cast->materialized_series());
      Result<BooleanColumn> next = b ? combine(acc, **b) : Result<BooleanColumn>(std::move(b).error());
      if (!next) {
        mark(i);
        return std::move(next).error();
      }
      acc = std::move(*next);
    }
    return acc;
  }
  const size_t mid = lo + (hi - lo) / 2;
  std::optional<Result<BooleanColumn>> left, right;
  join([&] { left.emplace(fold_range(inputs, lo, mid, all, failed)); },
       [&] { right.emplace(fold_range(inputs, mid, hi, all, failed)); });
  // Testing left before right is what makes the lowest failing input win, whichever task finished
  // first.
  VEXIL_TRY(*left);
  VEXIL_TRY(*right);
  return combine(**left, **right);
}

Result<Column> horizontal(std::span<const Column> inputs, bool all) {
  VEXIL_ASSERT(!inputs.empty());
  // SIZE_MAX means that no input has failed yet, as no index is greater than it.
  std::atomic<size_t> failed{SIZE_MAX};
  Result<BooleanColumn> r = install([&] { return fold_range(inputs, 0, inputs.size(), all, failed); });
  VEXIL_TRY(r);
  BooleanColumn out = std::move(*r).with_name(NameStr(inputs[0].name()));
  return column_from_series(wrap_column_as_series(std::move(out)));
}

}  // namespace

Result<Column> call_boolean_function(B sub, bool ignore_nulls, std::span<Column> inputs) {
  VEXIL_ASSERT(!inputs.empty());
  const Column& first = inputs[0];
  // `ignore_nulls` reaches only Any and All. The horizontal members read the whole span, the
  // others just `first`.
  switch (sub) {
    case B::Any: return any_all(first, false, ignore_nulls);
    case B::All: return any_all(first, true, ignore_nulls);
    case B::IsNull: return null_test(first, true);
    case B::IsNotNull: return null_test(first, false);
    case B::IsFinite:
    case B::IsInfinite:
    case B::IsNan:
    case B::IsNotNan: return value_test(first, sub);
    case B::AllHorizontal: return horizontal(inputs, true);
    case B::AnyHorizontal: return horizontal(inputs, false);
    case B::Not: {
      VEXIL_ASSIGN_OR_RETURN(Series out, series_not(first.materialized_series()));
      return column_from_series(std::move(out));
    }
  }
  VEXIL_UNREACHABLE();
}

}  // namespace vexil::plan
