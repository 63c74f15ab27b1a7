/// The with-columns executor.
#include "vexil-mem-engine/executors/with_columns.h"

#include <optional>

#include "vexil-core/frame/edit.h"
#include "vexil-core/frame/layout.h"
#include "vexil-core/frame/stack.h"
#include "vexil-error/env.h"
#include "vexil-error/macros.h"
#include "vexil-mem-engine/executors/projection.h"
#include "vexil-plan/dsl/expr.h"
#include "vexil-utils/worker_pool.h"

namespace vexil::mem {

namespace {

// Evaluates expressions over the input's frame and adds the results to it, on the whole frame or
// chunk by chunk on the worker pool. execute runs the input, picks the path and clears the window
// cache at the end. by_chunks extends each part on its own and stacks the parts again in order,
// while whole checks result lengths before it adds the columns.
constexpr std::string_view kCsePrefix = "__VEXIL_CSER_";

// A length-one result is repeated only when its expression yields one value per frame.
Status check_length_one(const DataFrame& frame, std::span<const EvalExprRef> exprs,
                        std::span<const Column> results) {
  // Only the last column's name counts: a frame that ends in a kCsePrefix column skips the check
  // for all results.
  const bool verify_scalar =
      frame.width() == 0 || !frame.columns().back().name().starts_with(kCsePrefix);
  if (!verify_scalar || frame.height() == 1 || frame.width() == 0) return {};
  for (size_t i = 0; i < results.size(); ++i) {
    // With a height of 5, a non-scalar result of length 1 is refused, while one of length 4 passes
    // here, as this check is about repeating single values only.
    if (results[i].len() != 1 || exprs[i]->returns_scalar() ||
        env_is_one("VEXIL_ALLOW_NON_SCALAR_EXP"))
      continue;
    const plan::Expr* source = exprs[i]->source_expr();
    const std::string what =
        source ? "expression: " + source->display() : std::string("this Series");
    return EngineError::invalid_operation(
        "Series {}, length {} doesn't match the DataFrame height of {}\n\nIf you want {} to be "
        "broadcasted, ensure "
        "it is a scalar (for instance by adding '.first()').",
        results[i].name(), results[i].len(), frame.height(), what);
  }
  return {};
}

// Looks no further than the first column held as a Series; a frame without one counts as
// unchunked.
bool first_series_has_chunks(const DataFrame& frame) {
  for (const Column& c : frame.columns()) {
    if (const Series* s = c.as_series_column()) return s->chunks().size() >= 2;
  }
  return false;
}

}  // namespace

Result<DataFrame> WithColumnsExecNode::execute(expr::RunState& state) {
  VEXIL_TRY(state.should_stop());
  VEXIL_ASSIGN_OR_RETURN(DataFrame frame, input_->execute(state));
  const bool chunked = parallel_by_rows_ && frame.height() > 0 && options_.run_parallel &&
                       first_series_has_chunks(frame);
  VEXIL_ASSIGN_OR_RETURN(
      DataFrame out, chunked ? by_chunks(std::move(frame), state) : whole(std::move(frame), state));
  // Cached window values belong to this frame, so they are dropped before another executor uses
  // the state.
  state.clear_window_cache();
  return out;
}

Result<DataFrame> WithColumnsExecNode::by_chunks(DataFrame frame,
                                                 const expr::RunState& state) const {
  if (frame_should_rechunk(frame)) frame_rechunk_parallel(frame);
  std::vector<DataFrame> parts = frame_split_chunks(frame);
  // Each job writes only its own slot, so no lock is needed and the parts keep their row order.
  std::vector<std::optional<Result<DataFrame>>> done(parts.size());
  worker_pool().install([&] {
    worker_pool().parallel_for_each(parts.size(), [&](size_t i) {
      done[i].emplace([&]() -> Result<DataFrame> {
        VEXIL_ASSIGN_OR_RETURN(
            std::vector<Column> results,
            evaluate_projection(parts[i], exprs_, state, window_in_exprs_, options_.run_parallel));
        VEXIL_TRY(frame_add_columns_with_schema(parts[i], std::move(results), *output_schema_));
        return std::move(parts[i]);
      }());
    });
  });
  std::vector<DataFrame> extended;
  extended.reserve(done.size());
  for (auto& r : done) {
    // The error returned is that of the first failing part in chunk order, whichever job finished
    // first.
    if (!r->has_value()) return std::move(*r).error();
    extended.push_back(std::move(**r));
  }
  return accumulate_frames_vertical_unchecked(std::move(extended));
}

Result<DataFrame> WithColumnsExecNode::whole(DataFrame frame, const expr::RunState& state) const {
  VEXIL_ASSIGN_OR_RETURN(
      std::vector<Column> results,
      evaluate_projection(frame, exprs_, state, window_in_exprs_, options_.run_parallel));
  if (options_.should_broadcast) {
    VEXIL_TRY(check_length_one(frame, exprs_, results));
    VEXIL_TRY(frame_add_columns_with_schema(frame, std::move(results), *output_schema_));
    return frame;
  }
  // Without broadcasting every result must already have the frame's height.
  for (const Column& c : results) {
    if (frame.width() > 0 && c.len() != frame.height())
      return EngineError::shape_mismatch(
          "unable to add a column of length {} to a DataFrame of height {}", c.len(),
          frame.height());
  }
  // The unchecked push relies on the length loop above; output_schema_ plays no part on this path.
  for (Column& c : results) frame_push_column_unchecked(frame, std::move(c));
  return frame;
}

}  // namespace vexil::mem
