/// The batch and drain steps of the operator driver.
#include "vexil-pipe/pipeline/dispatcher/drive_operator.h"

#include <utility>

#include "vexil-error/macros.h"
#include "vexil-error/panic.h"
#include "vexil-utils/worker_pool.h"

namespace vexil::pipe {

namespace {

// One outcome per task, read after the scope has ended.
using TaskResult = std::optional<Result<SinkProgress>>;

// The first error by index wins, then `Finished` (no error is ever replaced by another task's
// wish to stop, so a failed run is never reported as an early success).
Result<std::optional<SinkProgress>> combine(std::vector<TaskResult>& results) {
  // Only noted, not returned at once: for the outcomes Finished, then an error, the scan must
  // still reach the error.
  bool finished = false;
  for (TaskResult& r : results) {
    if (!r) continue;
    if (!*r) return std::move(*r).error();
    finished |= **r == SinkProgress::Finished;
  }
  // An empty answer means that no fork asked to stop, so the run loop goes on to the batch it has
  // just fetched.
  return finished ? std::optional<SinkProgress>(SinkProgress::Finished) : std::nullopt;
}

}  // namespace

// The explicit stack replaces recursion. With operators A and B, an A that has more output leaves
// (0, input) below (1, output); the output passes B and the sink before A sees its input again.
Result<SinkProgress> walk_operator_row(ChunkBatch chunk, const PipeContext& context,
                                       std::span<PipeOperatorPtr> operators, PipeSink& sink,
                                       std::atomic<bool>& must_drain) {
  const size_t n = operators.size();
  // Work stack of (operator index, chunk), last in first out; index n is the sink.
  std::vector<std::pair<size_t, ChunkBatch>> stack;
  stack.emplace_back(0, std::move(chunk));
  while (!stack.empty()) {
    auto [i, c] = std::move(stack.back());
    stack.pop_back();
    if (i == n) {
      VEXIL_ASSIGN_OR_RETURN(SinkProgress p, sink.push_chunk(context, std::move(c)));
      // Whatever is still stacked is dropped here, as the sink wants no more rows.
      if (p == SinkProgress::Finished) return p;
      continue;
    }
    VEXIL_ASSIGN_OR_RETURN(OperatorOutcome out, operators[i]->process_chunk(context, c));
    switch (out.kind) {
      case OperatorOutcome::Kind::NeedsNewData: break;
      case OperatorOutcome::Kind::HaveMoreOutput:
        // The input goes on first so that the output is popped first; swapped, A would be asked
        // again and its outputs would pile up and arrive in reverse.
        stack.emplace_back(i, std::move(c));
        stack.emplace_back(i + 1, std::move(*out.chunk));
        break;
      case OperatorOutcome::Kind::Finished:
        if (operators[i]->needs_drain()) {
          bool expected = false;
          // The flag is shared by all rows of the batch and only ever goes from false to true, so
          // a failed exchange means that another task has already set it.
          must_drain.compare_exchange_strong(expected, true);
        }
        stack.emplace_back(i + 1, std::move(*out.chunk));
        break;
    }
  }
  return SinkProgress::CanHaveMoreInput;
}

Result<SinkProgress> drain_operator_row(const PipeContext& context, std::span<PipeOperatorPtr> operators,
                                        PipeSink& sink) {
  const size_t n = operators.size();
  // Pipeline order matters: what operator d hands out still runs through the later operators,
  // which may hold some of it back until their own turn to drain.
  for (size_t d = 0; d < n; ++d) {
    if (!operators[d]->needs_drain()) continue;
    // Entries without a chunk are drain requests for their operator.
    std::vector<std::pair<size_t, std::optional<ChunkBatch>>> stack;
    stack.emplace_back(d, std::nullopt);
    while (!stack.empty()) {
      auto [j, item] = std::move(stack.back());
      stack.pop_back();
      if (!item) {
        VEXIL_ASSIGN_OR_RETURN(OperatorOutcome out, operators[j]->drain());
        switch (out.kind) {
          // A drain has no input to wait for, so each answer must carry a chunk.
          case OperatorOutcome::Kind::NeedsNewData: panic("internal error: entered unreachable code");
          case OperatorOutcome::Kind::HaveMoreOutput:
            // The repeated request lies below the chunk, so this output is carried onward before
            // the operator is drained again.
            stack.emplace_back(j, std::nullopt);
            stack.emplace_back(j + 1, std::move(out.chunk));
            break;
          case OperatorOutcome::Kind::Finished: stack.emplace_back(j + 1, std::move(out.chunk)); break;
        }
        continue;
      }
      if (j == n) {
        VEXIL_ASSIGN_OR_RETURN(SinkProgress p, sink.push_chunk(context, std::move(*item)));
        if (p == SinkProgress::Finished) return p;
        continue;
      }
      // Drained chunks take the ordinary path from here. No drain flag is needed, because the
      // outer loop asks each later operator itself.
      VEXIL_ASSIGN_OR_RETURN(OperatorOutcome out, operators[j]->process_chunk(context, *item));
      switch (out.kind) {
        case OperatorOutcome::Kind::NeedsNewData: break;
        case OperatorOutcome::Kind::HaveMoreOutput:
          // The moved optional still holds its chunk, so the entry comes back as input and not as
          // a drain request.
          stack.emplace_back(j, std::move(item));
          stack.emplace_back(j + 1, std::move(out.chunk));
          break;
        case OperatorOutcome::Kind::Finished: stack.emplace_back(j + 1, std::move(out.chunk)); break;
      }
    }
  }
  return SinkProgress::Finished;
}

Result<BatchStep> process_batch(std::vector<ChunkBatch> chunks, std::span<PipeSinkPtr> sinks,
                                const PipeContext& context, OperatorRows& rows, size_t start,
                                size_t end, PipeSource& source, std::atomic<bool>& must_drain) {
  // A source hands out at most one chunk per thread slot; a surplus chunk would be lost.
  VEXIL_ASSERT(chunks.size() <= sinks.size() && chunks.size() <= rows.size(),
               "a batch holds no more chunks than the pipeline has thread slots");
  // Sized up front so that each task writes only its own element, without a lock or a
  // reallocation.
  std::vector<TaskResult> results(chunks.size());
  std::optional<Result<SourcePoll>> fetched;
  worker_pool().scope([&](Scope& scope) {
    for (size_t k = 0; k < chunks.size(); ++k) {
      std::vector<PipeOperatorPtr>& row = rows[k];
      VEXIL_ASSERT(start <= end && end <= row.size(), "the operator range lies inside the row");
      scope.spawn([&, k, chunk = std::move(chunks[k])]() mutable {
        // Each sink stage uses its own part of the row: with operator ends 2 and 5, the second
        // stage gets start 2 and a span of three operators.
        std::span<PipeOperatorPtr> ops(row.data() + start, end - start);
        if (ops.empty()) {
          results[k].emplace(sinks[k]->push_chunk(context, std::move(chunk)));
        } else {
          results[k].emplace(walk_operator_row(std::move(chunk), context, ops, *sinks[k], must_drain));
        }
      });
    }
    // Runs beside the pushes, so the source advances by one batch even when a sink finishes during
    // this step.
    scope.spawn([&] { fetched.emplace(source.next_batches(context)); });
  });
  VEXIL_ASSERT(fetched.has_value(), "the fetch task has answered");
  // Read only after the scope, so the chunks of this batch have already been processed when a
  // fetch error is returned.
  if (!*fetched) return std::move(*fetched).error();
  VEXIL_ASSIGN_OR_RETURN(std::optional<SinkProgress> answer, combine(results));
  return BatchStep{answer, std::move(**fetched)};
}

bool any_needs_drain(const OperatorRows& rows, size_t start, size_t end) {
  // Every row is asked, since forks of one operator can differ in what they hold.
  for (const std::vector<PipeOperatorPtr>& row : rows) {
    VEXIL_ASSERT(start <= end && end <= row.size(), "the operator range lies inside the row");
    for (size_t i = start; i < end; ++i) {
      if (row[i]->needs_drain()) return true;
    }
  }
  return false;
}

Status drain_operators(std::span<PipeSinkPtr> sinks, const PipeContext& context, OperatorRows& rows,
                       size_t start, size_t end) {
  // Operators that keep per-fork partitions (a full join's unmatched build rows) hand out each
  // partition from its own fork: one row per sink fork.
  VEXIL_ASSERT(sinks.size() == rows.size(), "a pipeline has one operator row per sink fork");
  const size_t n = rows.size();
  std::vector<TaskResult> results(n);
  worker_pool().scope([&](Scope& scope) {
    for (size_t k = 0; k < n; ++k) {
      VEXIL_ASSERT(start <= end && end <= rows[k].size(), "the operator range lies inside the row");
      scope.spawn([&, k] {
        std::span<PipeOperatorPtr> ops(rows[k].data() + start, end - start);
        results[k].emplace(drain_operator_row(context, ops, *sinks[k]));
      });
    }
  });
  // Only an error matters here. A drained row reports Finished even when its sink could take more,
  // so that answer must not stop the remaining sources.
  VEXIL_TRY(combine(results));
  return ok();
}

}  // namespace vexil::pipe
