/// The executors of vertical and horizontal concatenations.
#include "vexil-mem-engine/executors/concat.h"

#include <optional>

#include "vexil-core/frame/layout.h"
#include "vexil-core/frame/rows.h"
#include "vexil-core/frame/stack.h"
#include "vexil-error/macros.h"
#include "vexil-utils/diagnostics.h"
#include "vexil-utils/worker_pool.h"

namespace vexil::mem {

namespace {

// Takes the node by value, so the input and everything below it are released when the call
// returns. The branch works on its own split state, which keeps its index apart from those of its
// siblings.
Result<DataFrame> run_on_branch(ExecNodePtr input, const expr::RunState& state, size_t k) {
  expr::RunState branch = state.split();
  branch.set_branch_index(branch.branch_index() + k);
  return input->execute(branch);
}

}  // namespace

Result<std::vector<DataFrame>> run_inputs_in_parallel(std::vector<ExecNodePtr>& inputs,
                                                      const expr::RunState& state) {
  std::vector<DataFrame> frames;
  frames.reserve(inputs.size());
  // With 4 threads a group is 12 inputs, so 30 inputs run as 12, 12 and 6. A group starts only
  // after the previous one has finished without an error.
  const size_t group = 3 * thread_count();
  for (size_t start = 0; start < inputs.size(); start += group) {
    const size_t n = std::min(group, inputs.size() - start);
    // One slot per task: each task writes only its own, so no lock is needed. The optional is
    // empty until its task has run.
    std::vector<std::optional<Result<DataFrame>>> done(n);
    worker_pool().install([&] {
      worker_pool().parallel_for_each(n, [&](size_t i) {
        done[i].emplace(run_on_branch(take_input(inputs[start + i]), state, i));
      });
    });
    // Slots are read in input order, so with several failures the error of the earliest input in
    // the group is returned, whichever finished first.
    for (auto& r : done) {
      if (!r->has_value()) return std::move(*r).error();
      frames.push_back(std::move(**r));
    }
  }
  return frames;
}

Result<DataFrame> UnionExecNode::execute(expr::RunState& state) {
  VEXIL_TRY(state.should_stop());
  std::vector<ExecNodePtr> inputs = std::move(inputs_);
  inputs_.clear();
  const std::optional<plan::SliceArgs>& slice = options_.slice;
  // A negative offset depends on the total height, so it cannot be resolved while the inputs are
  // still running.
  const bool sliced = slice && slice->first >= 0;
  std::vector<DataFrame> kept;
  // The first frame run, kept to give an emptied union its columns.
  std::optional<DataFrame> first;
  if (!options_.parallel || sliced) {
    if (state.verbose())
      write_diagnostic(options_.parallel ? "UNION: `slice is set` union is run sequentially\n"
                                         : "UNION: `parallel=false` union is run sequentially\n");
    uint64_t offset = sliced ? static_cast<uint64_t>(slice->first) : 0;
    uint64_t length = sliced ? slice->second : UINT64_MAX;
    for (size_t k = 0; k < inputs.size(); ++k) {
      VEXIL_ASSIGN_OR_RETURN(DataFrame frame, run_on_branch(std::move(inputs[k]), state, k));
      // Taken before the frame is moved away, so the columns survive even if every row is skipped.
      if (!first) first = frame_clear(frame);
      if (!sliced) {
        kept.push_back(std::move(frame));
        continue;
      }
      const uint64_t h = frame.height();
      // With offset 5, length 4 and heights 3, 4, 10: the first frame is skipped (offset 2), the
      // second gives its last 2 rows (length 2, offset 0), and the third gives 2 rows and ends the
      // loop, so later inputs never run.
      if (h < offset) {
        offset -= h;
      } else if (h - offset >= length) {
        // h is at least offset here, so the unsigned subtraction in the condition cannot wrap.
        kept.push_back(frame_slice(frame, static_cast<int64_t>(offset), length));
        break;
      } else {
        length -= h - offset;
        kept.push_back(offset == 0 ? std::move(frame)
                                   : frame_slice(frame, static_cast<int64_t>(offset), UINT64_MAX));
        offset = 0;
      }
    }
  } else {
    if (state.verbose()) write_diagnostic("UNION: union is run in parallel\n");
    VEXIL_ASSIGN_OR_RETURN(kept, run_inputs_in_parallel(inputs, state));
    if (!kept.empty()) first = frame_clear(kept.front());
  }
  DataFrame result;
  if (kept.empty()) {
    // Without any input there is no first frame either, and the result stays a default DataFrame.
    if (first) result = std::move(*first);
  } else {
    VEXIL_ASSIGN_OR_RETURN(result, accumulate_frames_vertical(std::move(kept)));
  }
  // A slice from the end applies to the stacked frame, on either path.
  if (slice && slice->first < 0) result = frame_slice(result, slice->first, slice->second);
  // Runs after slicing, so rows that the slice dropped are not merged.
  if (options_.rechunk) frame_rechunk_parallel(result);
  return result;
}

Result<DataFrame> HConcatExecNode::execute(expr::RunState& state) {
  std::vector<ExecNodePtr> inputs = std::move(inputs_);
  inputs_.clear();
  std::vector<DataFrame> frames;
  if (options_.parallel) {
    if (state.verbose()) write_diagnostic("HCONCAT: hconcat is run in parallel\n");
    VEXIL_ASSIGN_OR_RETURN(frames, run_inputs_in_parallel(inputs, state));
  } else {
    if (state.verbose())
      write_diagnostic("HCONCAT: `parallel=false` hconcat is run sequentially\n");
    // No input can be skipped, since each contributes columns; only an error ends the loop early.
    for (size_t k = 0; k < inputs.size(); ++k) {
      VEXIL_ASSIGN_OR_RETURN(DataFrame frame, run_on_branch(std::move(inputs[k]), state, k));
      frames.push_back(std::move(frame));
    }
  }
  return frame_concat_horizontal(frames, false);
}

}  // namespace vexil::mem
