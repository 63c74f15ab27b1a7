/// Projection executors and the evaluation, checking and broadcasting of projection results.
#include "vexil-mem-engine/executors/projection.h"

#include <absl/container/flat_hash_map.h>
#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <string>
#include <unordered_set>

#include "vexil-core/frame/column/column_ops.h"
#include "vexil-core/frame/layout.h"
#include "vexil-core/frame/stack.h"
#include "vexil-error/env.h"
#include "vexil-error/macros.h"
#include "vexil-expr/expressions/kinds.h"
#include "vexil-plan/dsl/expr.h"
#include "vexil-plan/plans/conversion/expr_traversal.h"
#include "vexil-plan/plans/aexpr/output_names.h"
#include "vexil-utils/worker_pool.h"

namespace vexil::mem {

namespace {

// assemble_projection looks for this prefix on the last input column only. A match waives the
// scalar check for length-one results, so a column carrying it has an effect there only when it
// closes the frame.
constexpr std::string_view kCsePrefix = "__VEXIL_CSER_";

EngineError length_mismatch(size_t len, size_t height) {
  return EngineError::shape_mismatch("Series length {} doesn't match the DataFrame height of {}", len, height);
}

/// Length-one results may be repeated only when the expression yields one value per frame.
Status check_scalar(const Column& result, const expr::EvalExpr& e, bool verify_scalar, size_t shown_height) {
  // Any one of three things waives the check: the caller turned it off, the expression itself
  // promises a scalar, or the environment switch is set. Otherwise a column that merely happens to
  // have one row, such as a filter that kept a single value, would be repeated silently over the
  // whole frame.
  if (!verify_scalar || e.returns_scalar() || env_is_one("VEXIL_ALLOW_NON_SCALAR_EXP")) return {};
  const plan::Expr* source = e.source_expr();
  const std::string what = source ? "expression: " + source->display() : std::string("this Series");
  return EngineError::shape_mismatch(
      "Series {}, length {} doesn't match the DataFrame height of {}\n\nIf you want {} to be broadcasted, ensure "
      "it is a scalar (for instance by adding '.first()').",
      result.name(), result.len(), shown_height, what);
}

// Stops at the first failing expression, so those after it are not evaluated; the parallel variant
// below runs them all before it looks for errors.
Result<std::vector<Column>> eval_exprs_sequential(const DataFrame& frame, std::span<const EvalExprRef> exprs,
                                                  const expr::RunState& state) {
  std::vector<Column> out;
  out.reserve(exprs.size());
  for (const EvalExprRef& e : exprs) {
    VEXIL_ASSIGN_OR_RETURN(Column c, e->eval_on_frame(frame, state));
    out.push_back(std::move(c));
  }
  return out;
}

Result<std::vector<Column>> eval_exprs_parallel(const DataFrame& frame, std::span<const EvalExprRef> exprs,
                                                const expr::RunState& state) {
  // One slot per expression, sized before the tasks start: each task writes only its own slot, so
  // no lock is needed. The optional lets a slot exist before it has a result.
  std::vector<std::optional<Result<Column>>> results(exprs.size());
  worker_pool().install([&] {
    worker_pool().parallel_for_each(exprs.size(), [&](size_t i) { results[i].emplace(exprs[i]->eval_on_frame(frame, state)); });
  });
  std::vector<Column> out;
  out.reserve(exprs.size());
  for (auto& r : results) {
    // Slots are read in list order, so when several expressions fail, the error returned does not
    // depend on which task finished first.
    if (!r->has_value()) return std::move(*r).error();
    out.push_back(std::move(**r));
  }
  return out;
}

// The first Window node of `e` in walk order, or null.
const plan::ex::Window* first_window(const plan::Expr& e) {
  plan::ExprWalk walk(e);
  while (const plan::Expr* n = walk.next())
    if (const auto* w = n->get_if<plan::ex::Window>()) return w;
  return nullptr;
}

// Counts all Window nodes the walk yields, not just whether there is one: eval_window_partition
// fills caches only if each expression holds exactly one.
size_t count_windows(const plan::Expr& e) {
  size_t n = 0;
  plan::ExprWalk walk(e);
  while (const plan::Expr* x = walk.next()) n += x->kind() == plan::ExprKind::Window ? 1 : 0;
  return n;
}

using Positioned = std::vector<std::pair<uint32_t, Column>>;
using PartitionList = std::vector<std::pair<uint32_t, EvalExprRef>>;

// Pairs each result with the position its expression had in the full list, because the lists
// passed here are subsets of it; eval_exprs_with_windows sorts by that position at the end.
Result<Positioned> eval_positioned(const DataFrame& frame, std::span<const std::pair<uint32_t, EvalExprRef>> list,
                                   const expr::RunState& state, bool parallel) {
  std::vector<std::optional<Result<Column>>> results(list.size());
  auto one = [&](size_t i) { results[i].emplace(list[i].second->eval_on_frame(frame, state)); };
  if (parallel && list.size() > 1) {
    worker_pool().install([&] { worker_pool().parallel_for_each(list.size(), one); });
  } else {
    for (size_t i = 0; i < list.size(); ++i) one(i);
  }
  Positioned out;
  out.reserve(list.size());
  for (size_t i = 0; i < list.size(); ++i) {
    if (!results[i]->has_value()) return std::move(*results[i]).error();
    out.emplace_back(list[i].first, std::move(**results[i]));
  }
  return out;
}

}  // namespace

Result<std::vector<std::pair<uint32_t, Column>>> eval_window_partition(
    const DataFrame& frame, std::span<const std::pair<uint32_t, EvalExprRef>> list, const expr::RunState& state,
    bool try_cache_fill, bool parallel_rest) {
  // The window flags are set on a split copy, so partitions that run at the same time do not
  // switch each other's caching on or off.
  expr::RunState own = state.split();
  own.set_has_window();
  bool fill = try_cache_fill && list.size() >= 2;
  // One unsuitable expression turns cache filling off for the whole partition. With window counts
  // 1, 2, 1 the loop ends after the second, `fill` is false, and all three are evaluated with
  // caching off.
  for (size_t i = 0; fill && i < list.size(); ++i) {
    const plan::Expr* src = list[i].second->source_expr();
    fill = src != nullptr && count_windows(*src) == 1;
  }
  std::optional<std::pair<uint32_t, Column>> first;
  std::span<const std::pair<uint32_t, EvalExprRef>> rest = list;
  if (fill) {
    // The first window fills the partition's caches alone; the others then read them.
    VEXIL_ASSIGN_OR_RETURN(Column c, list[0].second->eval_on_frame(frame, own));
    first.emplace(list[0].first, std::move(c));
    own.set_cache_window();
    rest = list.subspan(1);
  } else {
    own.clear_cache_window();
  }
  VEXIL_ASSIGN_OR_RETURN(Positioned out, eval_positioned(frame, rest, own, parallel_rest));
  // The first window's result goes to the back, so the output is not in position order: positions
  // 0, 3, 5 come back as 3, 5, 0 after a cache fill. Callers have to sort.
  if (first) out.push_back(std::move(*first));
  return out;
}

Result<std::vector<Column>> eval_exprs_with_windows(const DataFrame& frame, std::span<const EvalExprRef> exprs,
                                                    const expr::RunState& state) {
  PartitionList other;
  absl::flat_hash_map<std::string, PartitionList> partitions;
  // Keys in the order they were first seen. The hash map's own iteration order is unspecified, so
  // running partitions and picking errors by it would not be repeatable.
  std::vector<std::string> order;
  for (size_t i = 0; i < exprs.size(); ++i) {
    const plan::Expr* src = exprs[i]->source_expr();
    // Only the first window decides the partition: an expression with two different windows is
    // filed under the key of the one met first. Expressions with no source expression are treated
    // as having no window.
    const plan::ex::Window* w = src != nullptr ? first_window(*src) : nullptr;
    if (w == nullptr) {
      other.emplace_back(uint32_t(i), exprs[i]);
      continue;
    }
    std::string key = expr::window_partition_key(*w);
    auto [it, inserted] = partitions.try_emplace(key);
    // The key may be moved from here because try_emplace was given an lvalue and stored its own
    // copy.
    if (inserted) order.push_back(std::move(key));
    it->second.emplace_back(uint32_t(i), exprs[i]);
  }
  // Expressions without windows are evaluated first, so an error among them returns before any
  // window is computed.
  VEXIL_ASSIGN_OR_RETURN(Positioned results, eval_positioned(frame, other, state, true));
  if (!partitions.empty()) {
    size_t largest = 0;
    for (const auto& [key, list] : partitions) largest = std::max(largest, list.size());
    const size_t threads = worker_pool().thread_count();
    // Chooses where the parallelism goes. Many small partitions run side by side without cache
    // filling; otherwise partitions run one after another, each able to fill its caches and spread
    // its remaining expressions over the pool. With 8 threads, 5 partitions of at most 3
    // expressions run side by side, while 2 partitions of 2 do not, since 2 < 2 is false.
    if (largest < threads && largest < partitions.size()) {
      std::vector<std::optional<Result<Positioned>>> parts(order.size());
      worker_pool().install([&] {
        worker_pool().parallel_for_each(order.size(), [&](size_t p) {
          // The tasks only look keys up and the map gains no entries by now, so they can share it
          // without a lock.
          parts[p].emplace(eval_window_partition(frame, partitions.at(order[p]), state, false, true));
        });
      });
      for (auto& r : parts) {
        if (!r->has_value()) return std::move(*r).error();
        for (auto& pc : **r) results.push_back(std::move(pc));
      }
    } else {
      for (const std::string& key : order) {
        VEXIL_ASSIGN_OR_RETURN(Positioned part, eval_window_partition(frame, partitions.at(key), state, true, true));
        for (auto& pc : part) results.push_back(std::move(pc));
      }
    }
  }
  // Each expression index went into exactly one list, so positions are unique and an unstable sort
  // still gives one definite order.
  std::sort(results.begin(), results.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<Column> out;
  out.reserve(results.size());
  for (auto& [pos, c] : results) out.push_back(std::move(c));
  return out;
}

Result<DataFrame> SimpleProjectionExecNode::execute(expr::RunState& state) {
  VEXIL_TRY(state.should_stop());
  std::vector<NameStr> names;
  names.reserve(columns_->len());
  for (const auto& entry : *columns_) names.push_back(entry.first);
  VEXIL_ASSIGN_OR_RETURN(DataFrame frame, input_->execute(state));
  VEXIL_ASSIGN_OR_RETURN(std::vector<Column> columns, frame_select_columns(frame, names));
  // The height is taken from the input frame rather than from the selected columns, so it is known
  // even if the column list is empty.
  return frame_new_unchecked(frame.height(), std::move(columns));
}

Result<DataFrame> SelectExecNode::execute(expr::RunState& state) {
  VEXIL_TRY(state.should_stop());
  VEXIL_ASSIGN_OR_RETURN(DataFrame frame, input_->execute(state));
  // Element-wise expressions over a frame of several chunks: each chunk is evaluated on its own.
  if (parallel_by_rows_ && options_.run_parallel && frame_n_chunks(frame) >= 2 &&
      frame.height() > 2 * thread_count()) {
    // The height test is strict: with a thread count of 8, a frame of 16 rows is evaluated whole
    // and one of 17 is split. The frame is handed over by value because the callee may rechunk it.
    return select_by_chunks(std::move(frame), state);
  }
  VEXIL_ASSIGN_OR_RETURN(std::vector<Column> results,
                         evaluate_projection(frame, exprs_, state, window_in_exprs_, options_.run_parallel));
  const bool zero_length = frame.height() == 0 || frame.width() == 0;
  return assemble_projection(frame, exprs_, std::move(results), zero_length, options_);
}

Result<DataFrame> SelectExecNode::select_by_chunks(DataFrame frame, expr::RunState& state) const {
  // Rechunking has to come before the split, since the split follows the chunk layout and each
  // part becomes one task.
  if (frame_should_rechunk(frame)) frame_rechunk_parallel(frame);
  std::vector<DataFrame> parts = frame_split_chunks(frame);
  std::vector<std::optional<Result<DataFrame>>> done(parts.size());
  worker_pool().install([&] {
    worker_pool().parallel_for_each(parts.size(), [&](size_t i) {
      const DataFrame& part = parts[i];
      Result<std::vector<Column>> results = evaluate_projection(part, exprs_, state, window_in_exprs_, true);
      if (!results.has_value()) {
        done[i].emplace(std::move(results).error());
        return;
      }
      const bool zero_length = part.height() == 0 || part.width() == 0;
      // Lengths are settled per chunk, not per frame. For chunks of 6 and 4 rows, a scalar next to
      // a full-length column is repeated 6 times in one part and 4 in the other, and stacking them
      // gives 10 rows.
      done[i].emplace(assemble_projection(part, exprs_, std::move(*results), zero_length, options_));
    });
  });
  std::vector<DataFrame> frames;
  frames.reserve(done.size());
  for (std::optional<Result<DataFrame>>& r : done) {
    if (!r->has_value()) return std::move(*r).error();
    frames.push_back(std::move(**r));
  }
  return accumulate_frames_vertical_unchecked(std::move(frames));
}

Result<std::vector<Column>> evaluate_projection(const DataFrame& frame, std::span<const EvalExprRef> exprs,
                                                const expr::RunState& state, bool window_in_exprs,
                                                bool run_parallel) {
  // Windows take precedence: a list with windows goes to the partitioning path, which uses the
  // pool whatever `run_parallel` says. A single expression without windows is evaluated directly
  // on the calling thread.
  Result<std::vector<Column>> out = window_in_exprs ? eval_exprs_with_windows(frame, exprs, state)
                                    : (exprs.size() >= 2 && run_parallel) ? eval_exprs_parallel(frame, exprs, state)
                                                                          : eval_exprs_sequential(frame, exprs, state);
  if (out.has_value() && window_in_exprs) state.clear_window_cache();
  return out;
}

// `results` and `exprs` must match index by index, as the scalar check looks up `exprs[i]` for
// column i. The target height is the longest result, not the input's height: lengths 5, 1, 5 give
// 5 rows with the middle value repeated.
Result<DataFrame> assemble_projection(const DataFrame& input, std::span<const EvalExprRef> exprs,
                                      std::vector<Column> results, bool zero_length,
                                      const plan::ProjectionOptions& options) {
  if (results.empty()) return DataFrame();
  const size_t first_len = results.front().len();
  // The width test comes first because calling back() on an empty column list is undefined.
  const bool verify_scalar =
      input.width() == 0 || !input.columns().back().name().starts_with(kCsePrefix);

  bool has_empty = false;
  bool all_equal = true;
  size_t height = 0;
  // Holds views into the result columns' names, so the columns must not be replaced or moved while
  // the loop below is still inserting.
  std::unordered_set<std::string_view> names;
  if (options.duplicate_check) names.reserve(results.size());
  for (const Column& c : results) {
    const size_t len = c.len();
    has_empty |= len == 0;
    height = std::max(height, len);
    all_equal &= len == first_len;
    if (options.duplicate_check && !names.insert(c.name()).second) {
      return plan::duplicate_projection_name(c.name());
    }
  }

  if (!all_equal && options.should_broadcast) {
    for (size_t i = 0; i < results.size(); ++i) {
      Column& c = results[i];
      const size_t len = c.len();
      if (len == 0) {
        // An empty result can stand beside other empty or length-one results only; lengths 0 and 5
        // are an error.
        if (height > 1) return length_mismatch(0, height);
      } else if (len == 1) {
        if (has_empty) {
          if (height != 1) return length_mismatch(1, height);
          VEXIL_TRY(check_scalar(c, *exprs[i], verify_scalar, 0));
          // Next to an empty result, a length-one column shrinks instead of growing: lengths 0 and
          // 1 give height 1, and repeating the value zero times makes both columns empty.
          c = column_repeat_first_value(c, 0);
        } else if (height != 1) {
          VEXIL_TRY(check_scalar(c, *exprs[i], verify_scalar, height));
          c = column_repeat_first_value(c, height);
        }
      } else if (len != height) {
        // Neither 1 nor the full height, for example 3 beside 5, so there is no rule for
        // stretching it.
        return length_mismatch(len, height);
      }
    }
  }

  if (!all_equal && !options.should_broadcast) {
    // Without broadcasting, results of other lengths cannot form one frame.
    for (const Column& c : results)
      if (c.len() != height) return length_mismatch(c.len(), height);
  }

  // Read before the move below, because the order in which function arguments are evaluated is
  // unspecified. Any column would do here, as the checks above leave them all with one length.
  const size_t frame_height = results.front().len();
  DataFrame out = frame_new_unchecked(frame_height, std::move(results));
  if (zero_length && out.width() > 0) {
    size_t shortest = frame_height;
    for (const Column& c : out.columns()) shortest = std::min(shortest, c.len());
    if (shortest < frame_height) {
      auto& cols = out.columns_mut();
      for (Column& c : cols) c = column_slice(c, 0, shortest);
    }
    out.set_height(std::min(frame_height, shortest));
  }
  return out;
}

}  // namespace vexil::mem
