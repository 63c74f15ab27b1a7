/// The pipeline constructors and the run loop over sources, sink stages and chained pipelines.
#include "vexil-pipe/pipeline/dispatcher/pipeline.h"

#include <cstdio>

#include "vexil-core/frame/stack.h"
#include "vexil-error/macros.h"
#include "vexil-error/panic.h"
#include "vexil-pipe/executors/sources/frame.h"
#include "vexil-pipe/pipeline/forks.h"
#include "vexil-utils/diagnostics.h"
#include "vexil-utils/worker_pool.h"

namespace vexil::pipe {

namespace {

[[noreturn]] void unreachable() { panic("internal error: entered unreachable code"); }

PipeLine take_last(std::vector<PipeLine>& queue) {
  VEXIL_ASSERT(!queue.empty(), "a pipeline is queued");
  PipeLine p = std::move(queue.back());
  queue.pop_back();
  return p;
}

// Merges the forks pairwise on the WorkerPool, the lower slot absorbing the higher, until one is
// left; the absorbed forks are released as they go.
PipeSinkPtr merge_forks(std::vector<PipeSinkPtr> forks) {
  VEXIL_ASSERT(!forks.empty(), "a sink slot holds a fork per thread slot");
  while (forks.size() > 1) {
    const size_t pairs = forks.size() / 2;
    worker_pool().install([&] {
      worker_pool().parallel_for_each(pairs, [&](size_t i) {
        forks[2 * i]->merge_from(*forks[2 * i + 1]);
        forks[2 * i + 1].reset();
      });
    });
    std::vector<PipeSinkPtr> kept;
    kept.reserve((forks.size() + 1) / 2);
    for (size_t i = 0; i < forks.size(); i += 2) kept.push_back(std::move(forks[i]));
    forks = std::move(kept);
  }
  return std::move(forks.front());
}

}  // namespace

PipeLine new_pipeline(std::vector<PipeSourcePtr> sources, std::vector<PipeOperatorPtr> operators,
                      std::vector<SinkSlot> sink_slots, bool verbose) {
  const size_t n = thread_count();
  PipeLine p;
  p.sources = std::move(sources);
  p.operators = fork_chain_per_thread(operators, 0, n);
  p.sink_slots = std::move(sink_slots);
  p.verbose = verbose;
  return p;
}

SinkSlot new_sink_slot(PipeSinkPtr sink, SinkCountRef count, size_t operator_end) {
  SinkSlot slot;
  slot.forks = fork_sink_per_thread(*sink, 0, thread_count());
  slot.initial_count = count->count;
  slot.shared_count = std::move(count);
  slot.operator_end = operator_end;
  return slot;
}

PipeLine new_simple_pipeline(std::vector<PipeSourcePtr> sources, std::vector<PipeOperatorPtr> operators,
                             PipeSinkPtr sink, bool verbose) {
  const size_t end = operators.size();
  std::vector<SinkSlot> slots;
  slots.push_back(new_sink_slot(std::move(sink), std::make_shared<SinkCount>(SinkCount{1}), end));
  return new_pipeline(std::move(sources), std::move(operators), std::move(slots), verbose);
}

void replace_sources(PipeLine& pipeline, PipeSourcePtr source) {
  pipeline.sources.clear();
  pipeline.sources.push_back(std::move(source));
}

std::string pipeline_text(const PipeLine& pipeline) {
  VEXIL_ASSERT(!pipeline.sources.empty() && !pipeline.operators.empty(),
               "a pipeline has a source and an operator row");
  std::string out(pipeline.sources.front()->kind_name());
  size_t start = 0;
  for (const SinkSlot& slot : pipeline.sink_slots) {
    out += " -> ";
    for (size_t i = start; i < slot.operator_end; ++i) {
      out += pipeline.operators.front()[i]->kind_name();
      out += " -> ";
    }
    VEXIL_ASSERT(!slot.forks.empty(), "a sink slot holds a fork per thread slot");
    out += slot.forks.front()->kind_name();
    start = slot.operator_end;
  }
  return out;
}

std::string pipeline_list_text(const std::vector<PipeLine>& pipelines) {
  std::string out = "[";
  for (size_t i = 0; i < pipelines.size(); ++i) {
    if (i > 0) out += ", ";
    out += pipeline_text(pipelines[i]);
  }
  return out + "]";
}

Result<std::pair<uint32_t, PipeSinkPtr>> run_stages(PipeLine& pipeline, PipeContext& context,
                                                    std::vector<PipeLine>& queue) {
  std::vector<SinkSlot> slots = std::move(pipeline.sink_slots);
  VEXIL_ASSERT(!slots.empty(), "a pipeline has a sink slot");
  size_t operator_start = 0;
  bool sink_finished = false;
  std::optional<std::pair<uint32_t, PipeSinkPtr>> output;

  for (size_t s = 0; s < slots.size(); ++s) {
    SinkSlot& slot = slots[s];
    // 1. Every source in turn, batch by batch; the next batch is fetched while one is processed.
    std::vector<PipeSourcePtr> sources = std::move(pipeline.sources);
    pipeline.sources.clear();
    for (PipeSourcePtr& source : sources) {
      std::atomic<bool> must_drain{false};
      VEXIL_ASSIGN_OR_RETURN(SourcePoll poll, source->next_batches(context));
      bool stopped = false;
      while (!poll.is_exhausted()) {
        VEXIL_TRY(context.state.should_stop());
        VEXIL_ASSIGN_OR_RETURN(BatchStep step,
                               process_batch(std::move(poll.chunks()), slot.forks, context, pipeline.operators,
                                             operator_start, slot.operator_end, *source, must_drain));
        if (step.answer == SinkProgress::Finished) {
          sink_finished = true;
          stopped = true;
          break;  // the batch fetched meanwhile goes with `step`
        }
        poll = std::move(step.next);
      }
      // Operators are asked at the end of every source, not only after a chunk: a fork that saw no
      // chunk (fewer chunks than forks, an empty source) may still hold rows to hand out.
      if (!stopped && !sink_finished &&
          (must_drain.load() || any_needs_drain(pipeline.operators, operator_start, slot.operator_end))) {
        VEXIL_TRY(drain_operators(slot.forks, context, pipeline.operators, operator_start, slot.operator_end));
      }
    }
    sources.clear();
    VEXIL_TRY(context.state.should_stop());

    // 2. One sink out of the forks; then the other pipelines that feed the same sink.
    const bool allow_merging = slot.initial_count == slot.shared_count->count;
    PipeSinkPtr sink = merge_forks(std::move(slot.forks));
    operator_start = slot.operator_end;
    VEXIL_ASSERT(slot.shared_count->count > 0, "a sink count covers this pipeline");
    uint32_t count = --slot.shared_count->count;
    if (allow_merging) {
      while (count > 0 && !sink_finished) {
        PipeLine other = take_last(queue);
        VEXIL_ASSIGN_OR_RETURN(auto other_out, run_stages(other, context, queue));
        PipeSinkPtr& other_sink = other_out.second;
        if (other_sink->builds_join_table() &&
            (!sink->builds_join_table() || sink->join_node_id() != other_sink->join_node_id())) {
          // A join build finished here hands its probe operator to a later pipeline.
          VEXIL_ASSIGN_OR_RETURN(SinkOutput out, other_sink->finish(context));
          if (!std::holds_alternative<SinkOutput::Operator>(out.v)) unreachable();
        } else {
          sink->merge_from(*other_sink);
          count = other_out.first;
        }
      }
    }

    // 3. The last slot hands its sink to the caller; earlier slots feed the next one.
    if (s + 1 == slots.size()) {
      output.emplace(count, std::move(sink));
    } else {
      VEXIL_ASSIGN_OR_RETURN(SinkOutput out, sink->finish(context));
      if (auto* src = std::get_if<PipeSourcePtr>(&out.v)) {
        replace_sources(pipeline, std::move(*src));
      } else if (auto* frame = std::get_if<DataFrame>(&out.v)) {
        // The stage's result, one part per thread slot, is the next stage's only source.
        replace_sources(pipeline, std::make_unique<FrameSource>(std::move(*frame)));
      } else {
        unreachable();
      }
    }
    slot.shared_count.reset();
  }
  return std::move(*output);
}

Result<SinkOutput> run_pipeline(PipeLine pipeline, PipeContext& context, std::vector<PipeLine>& queue) {
  VEXIL_ASSIGN_OR_RETURN(auto out, run_stages(pipeline, context, queue));
  VEXIL_ASSERT(out.first == 0, "every pipeline feeding the final sink has delivered");
  PipeSinkPtr sink = std::move(out.second);
  return sink->finish(context);
}

Result<DataFrame> execute_pipelines(const expr::RunState& state, std::vector<PipeLine>& pipelines,
                                    const SchemaRef& schema) {
  PipeLine last = take_last(pipelines);
  PipeContext context{state, last.verbose};
  VEXIL_ASSIGN_OR_RETURN(SinkOutput out, run_pipeline(std::move(last), context, pipelines));
  while (true) {
    if (auto* frame = std::get_if<DataFrame>(&out.v)) return std::move(*frame);
    if (auto* src = std::get_if<PipeSourcePtr>(&out.v)) {
      // A result source is pulled empty and its frames stacked in order.
      std::vector<DataFrame> frames;
      frames.reserve(32);
      while (true) {
        VEXIL_ASSIGN_OR_RETURN(SourcePoll poll, (*src)->next_batches(context));
        if (poll.is_exhausted()) break;
        for (ChunkBatch& c : poll.chunks()) frames.push_back(std::move(c.frame));
      }
      if (frames.empty()) return schema ? frame_empty_from_schema(*schema) : DataFrame();
      return accumulate_frames_vertical(std::move(frames));
    }
    VEXIL_ASSIGN_OR_RETURN(out, run_pipeline(take_last(pipelines), context, pipelines));
  }
}

Result<DataFrame> run_streaming_pipelines(std::vector<PipeLine> pipelines, DataFrame input,
                                          const SchemaRef& schema) {
  { DataFrame unused = std::move(input); }
  expr::RunState state;
  if (state.verbose()) {
    write_diagnostic("RUN STREAMING PIPELINE\n" + pipeline_list_text(pipelines) + "\n");
  }
  return execute_pipelines(state, pipelines, schema);
}

}  // namespace vexil::pipe
