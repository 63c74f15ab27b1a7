/// The filter executor: whole-frame or row-part filtering by a predicate.
#include "vexil-mem-engine/executors/filter.h"

#include <cstdio>
#include <optional>
#include <vector>

#include "vexil-core/frame/layout.h"
#include "vexil-core/frame/rows.h"
#include "vexil-core/frame/stack.h"
#include "vexil-core/series/downcast.h"
#include "vexil-error/macros.h"
#include "vexil-utils/diagnostics.h"
#include "vexil-utils/worker_pool.h"

namespace vexil::mem {

Result<BooleanColumn> predicate_mask(const Column& result) {
  const Series& s = result.materialized_series();
  Result<const BooleanColumn*> bits = series_as_boolean(s);
  if (!bits) return EngineError::compute("filter predicate must be of type `Boolean`, got `{}`", s.dtype().display());
  return **bits;
}

Result<DataFrame> FilterExecNode::execute(expr::RunState& state) {
  VEXIL_TRY(state.should_stop());
  VEXIL_ASSIGN_OR_RETURN(DataFrame frame, input_->execute(state));
  // The input may have taken long (a large scan): a stop asked meanwhile ends the run here.
  VEXIL_TRY(state.should_stop());
  Result<DataFrame> out = filter_frame(std::move(frame), state);
  if (state.verbose()) write_diagnostic("dataframe filtered\n");
  return out;
}

// 1. An element-wise predicate on rows: one part per chunk of a chunked frame, else one part per thread for a
// frame at least as wide as the pool; 2. anything else on the whole frame.
Result<DataFrame> FilterExecNode::filter_frame(DataFrame frame, expr::RunState& state) const {
  if (elementwise_predicate_ && frame.height() > 0) {
    const Column* first = nullptr;
    for (const Column& c : frame.columns()) {
      if (c.is_series()) {
        first = &c;
        break;
      }
    }
    if (first != nullptr && first->materialized_series().n_chunks() >= 2) {
      // The split aligns the columns' chunk layouts first, so every part holds whole chunks of every column.
      return filter_frame_parts(frame_split_chunks(frame), state);
    }
    const size_t threads = thread_count();
    if (frame.width() >= threads && threads > 1) {
      const size_t height = frame.height();
      const size_t each = height / threads;
      std::vector<DataFrame> parts(threads);
      worker_pool().install([&] {
        worker_pool().parallel_for_each(threads, [&](size_t i) {
          const size_t length = i + 1 == threads ? height - each * i : each;
          parts[i] = frame_slice(frame, static_cast<int64_t>(each * i), length);
        });
      });
      return filter_frame_parts(std::move(parts), state);
    }
  }
  return filter_whole_frame(frame, state);
}

Result<DataFrame> FilterExecNode::filter_whole_frame(const DataFrame& frame, expr::RunState& state) const {
  if (window_in_predicate_) state.set_has_window();
  VEXIL_ASSIGN_OR_RETURN(Column result, predicate_->eval_on_frame(frame, state));
  if (window_in_predicate_) state.clear_window_cache();
  VEXIL_ASSIGN_OR_RETURN(BooleanColumn mask, predicate_mask(result));
  return frame_filter(frame, mask);
}

Result<DataFrame> FilterExecNode::filter_frame_parts(std::vector<DataFrame> parts,
                                                     const expr::RunState& state) const {
  std::vector<std::optional<Result<DataFrame>>> results(parts.size());
  worker_pool().install([&] {
    worker_pool().parallel_for_each(parts.size(), [&](size_t i) {
      results[i].emplace([&]() -> Result<DataFrame> {
        VEXIL_ASSIGN_OR_RETURN(Column result, predicate_->eval_on_frame(parts[i], state));
        VEXIL_ASSIGN_OR_RETURN(BooleanColumn mask, predicate_mask(result));
        return frame_filter(parts[i], mask);
      }());
    });
  });
  std::vector<DataFrame> kept;
  kept.reserve(parts.size());
  for (auto& r : results) {
    if (!r->has_value()) return std::move(*r).error();
    kept.push_back(std::move(**r));
  }
  return accumulate_frames_vertical_unchecked(std::move(kept));
}

}  // namespace vexil::mem
