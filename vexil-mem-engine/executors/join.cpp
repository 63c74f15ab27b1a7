/// The join executor: both inputs, the keys of each side, then the frame join.
#include "vexil-mem-engine/executors/join.h"

#include <cstdio>
#include <optional>

#include <fmt/format.h>

#include "vexil-core/frame/layout.h"
#include "vexil-core/frame/rows.h"
#include "vexil-error/macros.h"
#include "vexil-core/series/downcast.h"
#include "vexil-utils/diagnostics.h"
#include "vexil-utils/worker_pool.h"

namespace vexil::mem {

namespace {

// Runs both inputs of a join and combines their frames, either by keys or as a cross join. For a
// keyed join, the key expressions of each side are evaluated on that side's frame, a single value
// being spread over all rows, and the frame join does the matching. A cross join builds row
// positions for every pair and gathers both sides by them. A compiled predicate filters the joined
// frame in both cases, and the slice must then come after it, since it counts the rows that were
// kept.
Result<std::vector<Series>> eval_keys(const std::vector<EvalExprRef>& keys, const DataFrame& frame,
                                      const expr::RunState& state) {
  std::vector<Series> out;
  out.reserve(keys.size());
  for (const EvalExprRef& k : keys) {
    VEXIL_ASSIGN_OR_RETURN(Column c, k->eval_on_frame(frame, state));
    // A one-value key (a literal) stands for every row of its side.
    if (c.len() == 1 && frame.height() != 1) c = column_broadcast_first(c, frame.height());
    out.push_back(std::move(c).take_materialized_series());
  }
  return out;
}

}  // namespace

// The RunState sits behind a shared pointer that the closure owns, so it outlives this call, and
// all copies of the std::function evaluate with the same state, apart from that of the join.
CrossJoinFilter::Fn compile_join_filter(EvalExprRef predicate) {
  auto state = std::make_shared<expr::RunState>();
  return [predicate = std::move(predicate), state](const DataFrame& frame) -> Result<DataFrame> {
    VEXIL_ASSIGN_OR_RETURN(Column keep, predicate->eval_on_frame(frame, *state));
    const Series s = std::move(keep).take_materialized_series();
    // The mask points into s, so s has to live until the rows are filtered.
    Result<const BooleanColumn*> mask = series_as_boolean(s);
    if (!mask)
      return EngineError::schema_mismatch("invalid series dtype: expected `Boolean`, got `{}` for series with name `{}`",
                                          s.dtype().display(), s.name().view());
    return frame_filter_sequential(frame, **mask);
  };
}

Result<DataFrame> cross_join_frames(const DataFrame& left, const DataFrame& right, const ops::JoinArgs& args,
                                    const CrossJoinFilter* filter) {
  VEXIL_TRY(ops::check_validation_for_join(args.validation, ops::JoinKind::Cross));
  const uint64_t nl = left.height();
  const uint64_t nr = right.height();
  // Dividing the limit avoids overflow in the product. With nr = 2 the quotient is 2147483647, so
  // 2147483648 left rows are refused. Passing this check also means that every row position fits
  // in uint32_t.
  if (nr != 0 && nl > 4294967294ull / nr)
    return EngineError::compute("a cross join of {} and {} rows would produce more than 4294967294 rows", nl, nr);
  const uint64_t total = nl * nr;
  // Without a filter the slice is taken before the pairs are gathered.
  size_t start = 0, stop = total;
  if (args.slice && filter == nullptr) {
    const RowRange r = normalize_slice(args.slice->first, args.slice->second, total);
    start = r.start;
    stop = r.stop;
  }
  std::vector<uint32_t> lpos, rpos;
  lpos.reserve(stop - start);
  rpos.reserve(stop - start);
  for (size_t i = start; i < stop; ++i) {
    // With nr = 3, pair 4 is left row 1 and right row 1. An empty right side makes total 0, so the
    // loop never divides by zero.
    lpos.push_back(static_cast<uint32_t>(i / nr));
    rpos.push_back(static_cast<uint32_t>(i % nr));
  }
  // Left positions never decrease and can be declared ascending; right positions start again for
  // each left row, so they carry no such flag.
  DataFrame l = frame_gather_rows(left, lpos, true, Sortedness::Ascending);
  DataFrame r = frame_gather_rows_unflagged(right, rpos, true);
  VEXIL_ASSIGN_OR_RETURN(DataFrame joined, ops::combine_join_results(std::move(l), std::move(r), args.suffix));
  if (filter == nullptr) return joined;
  VEXIL_ASSIGN_OR_RETURN(DataFrame kept, filter->join_filter(joined));
  if (args.slice) return frame_slice(kept, args.slice->first, args.slice->second);
  return kept;
}

// Consumes its inputs: they are moved out of the node, so it can run only once.
Result<DataFrame> JoinExecNode::execute(expr::RunState& state) {
  VEXIL_TRY(state.should_stop());
  if (state.verbose()) write_diagnostic(parallel_ ? "join parallel: true\n" : "join parallel: false\n");
  VEXIL_ASSERT(input_left_ && input_right_, "a join node runs once");
  ExecNodePtr left_input = std::move(input_left_);
  ExecNodePtr right_input = std::move(input_right_);
  std::optional<Result<DataFrame>> left, right;
  if (parallel_) {
    // Each branch gets its own state, as both run at the same time; the right one is told apart by
    // its branch index.
    expr::RunState right_state = state.split();
    right_state.set_branch_index(right_state.branch_index() + 1);
    expr::RunState left_state = state.split();
    join(
        [&] {
          left.emplace(left_input->execute(left_state));
          // Released inside the task, so an input that finishes early does not wait for the other
          // side.
          left_input.reset();
        },
        [&] {
          right.emplace(right_input->execute(right_state));
          right_input.reset();
        });
  } else {
    left.emplace(left_input->execute(state));
    right.emplace(right_input->execute(state));
    left_input.reset();
    right_input.reset();
  }
  // Both inputs have run by now, even if the left one failed; the left error takes precedence.
  if (!*left) return std::unexpected(std::move(left->error()));
  if (!*right) return std::unexpected(std::move(right->error()));
  // The lambda catches early returns in out, so the inputs are released and the closing message is
  // written after a failed join too.
  Result<DataFrame> out = [&]() -> Result<DataFrame> {
    if (args_.how == ops::JoinKind::Cross)
      return cross_join_frames(**left, **right, args_, dynamic_cast<const CrossJoinFilter*>(options_.get()));
    VEXIL_ASSIGN_OR_RETURN(std::vector<Series> lk, eval_keys(left_on_, **left, state));
    VEXIL_ASSIGN_OR_RETURN(std::vector<Series> rk, eval_keys(right_on_, **right, state));
    // The frame join never reads a predicate; one left on a keyed join (a collapsed cross join) filters its
    // result here, and the slice waits for it.
    const auto* filter = dynamic_cast<const CrossJoinFilter*>(options_.get());
    ops::JoinArgs args = args_;
    // Only the local copy loses its slice; args_ still holds it for the cut after the filter.
    if (filter != nullptr) args.slice.reset();
    VEXIL_ASSIGN_OR_RETURN(DataFrame joined, ops::join_data_frames(**left, **right, std::move(lk), std::move(rk),
                                                                   std::move(args), options_, true, state.verbose()));
    if (filter == nullptr) return joined;
    VEXIL_ASSIGN_OR_RETURN(DataFrame kept, filter->join_filter(joined));
    if (args_.slice) return frame_slice(kept, args_.slice->first, args_.slice->second);
    return kept;
  }();
  // With the inputs gone, gathered texts stop keeping every input buffer alive for the rows they kept.
  left.reset();
  right.reset();
  if (out) frame_compact_views(*out);
  if (state.verbose()) write_diagnostic(fmt::format("{} join dataframes finished\n", ops::join_kind_text(args_.how)));
  return out;
}

}  // namespace vexil::mem
