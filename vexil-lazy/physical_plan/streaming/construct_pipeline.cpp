/// Pipeline construction and the STREAMING plan function.
#include "vexil-lazy/physical_plan/streaming/construct_pipeline.h"

#include <absl/container/flat_hash_map.h>

#include "vexil-error/env.h"
#include "vexil-error/macros.h"
#include "vexil-error/panic.h"
#include "vexil-pipe/executors/operators/placeholder.h"
#include "vexil-pipe/pipeline/convert/convert.h"
#include "vexil-pipe/pipeline/dispatcher/pipeline.h"
#include "vexil-plan/plans/functions/plan_function.h"

namespace vexil::lazy {

namespace {

using plan::IR;
using plan::Node;
using Kind = pipe::PipelineNode::Kind;

// The run of a tree's pipelines; a pipeline node runs once, as the plan executes once.
class StreamingFunction final : public plan::FrameFunction {
 public:
  // `schema` is the output schema of the replaced plan node, worked out before the replacement and
  // handed to the run together with the input frame.
  StreamingFunction(std::vector<pipe::PipeLine> pipelines, SchemaRef schema)
      : pipelines_(std::move(pipelines)), schema_(std::move(schema)) {}
  Result<DataFrame> call(DataFrame frame) override {
    // The pipelines are consumed by the run, so they leave the member first. The explicit clear
    // makes the member surely empty, and a second call then fails the assertion instead of running
    // half-moved pipelines.
    std::vector<pipe::PipeLine> taken = std::move(pipelines_);
    pipelines_.clear();
    VEXIL_ASSERT(!taken.empty(), "a streaming plan node runs once");
    return pipe::run_streaming_pipelines(std::move(taken), std::move(frame), schema_);
  }

 private:
  std::vector<pipe::PipeLine> pipelines_;
  SchemaRef schema_;
};

}  // namespace

// Returns the Sink node that ends the tree, or nullopt when no branch ends in one. The returned
// node is not always the slot that was replaced: for a memory sink that slot is its input.
Result<std::optional<Node>> construct_pipeline(const pipe::PipelineTree& tree, plan::NodeArena<IR>& plans,
                                               plan::NodeArena<plan::ExprNode>& exprs, bool fmt) {
  const bool verbose = env_is_one("VEXIL_VERBOSE");
  const bool shared_sinks = tree.size() >= 2;

  // 1. With several branches, a sink's count is the number of branches that feed it, and every
  //    join gets the placeholder its build sink and its probe pipeline share.
  absl::flat_hash_map<uint64_t, pipe::SinkCountRef> counts;
  pipe::JoinCallbacks callbacks;
  if (shared_sinks) {
    for (const pipe::Branch& b : tree) {
      for (const pipe::PipelineNode& step : b.operators_sinks) {
        if (step.kind == Kind::Sink) {
          // All branches that reach one sink node share one cell. If two branches list node 7, the
          // first creates the cell and the second raises its count to 2.
          auto& cell = counts[step.node.idx];
          if (!cell) cell = std::make_shared<pipe::SinkCount>();
          ++cell->count;
        } else if (step.kind == Kind::JoinProbe) {
          // This pass covers the whole tree before any operator is built, so the build side and
          // the probe side look up the same placeholder whichever branch comes first.
          callbacks[step.node.idx] = pipe::new_placeholder();
        }
      }
    }
  }

  // 2. One PipeLine per branch: steps walked from the deepest (first to run) up.
  std::optional<Node> final_sink;
  std::vector<pipe::PipeLine> pipelines;
  // Declared outside the loop because all branches of the tree must hand the same cache to
  // `assemble_pipeline`.
  pipe::SinkCache cache;
  for (const pipe::Branch& b : tree) {
    // A first sink of another kind, such as one inside the plan, does not count as the end of the
    // tree.
    if (std::optional<Node> first = pipe::branch_first_sink(b); first && plans.get(*first).kind() == plan::IRKind::Sink) {
      final_sink = first;
    }
    std::vector<pipe::SinkEntry> sinks;
    std::vector<pipe::PipeOperatorPtr> operators;
    // The test comes before the decrement: three steps are visited as 2, 1, 0, and an empty list
    // is skipped without the unsigned index wrapping.
    for (size_t i = b.operators_sinks.size(); i-- > 0;) {
      const pipe::PipelineNode& step = b.operators_sinks[i];
      switch (step.kind) {
        case Kind::Sink: {
          pipe::SinkCountRef cell =
              shared_sinks ? counts.at(step.node.idx) : std::make_shared<pipe::SinkCount>(pipe::SinkCount{1});
          // The offset is the number of operators already placed before the sink: after two
          // operators it is 2. Steps must therefore be pushed in running order.
          sinks.push_back(pipe::SinkEntry{operators.size(), step.node, std::move(cell)});
          break;
        }
        case Kind::JoinProbe: {
          // A sliced join is never streamed, so no slice sink follows the probe.
          VEXIL_ASSERT(!std::get<plan::ir::Join>(plans.get(step.node).v).options->args.slice,
                       "a streamed join carries no slice");
          // Placeholders are made only for trees of two or more branches, so a probe in a
          // single-branch tree stops at the assertion.
          const auto placeholder = callbacks.find(step.node.idx);
          VEXIL_ASSERT(placeholder != callbacks.end(), "a probed join has its placeholder");
          operators.push_back(std::make_unique<pipe::PlaceholderPipeOp>(placeholder->second));
          break;
        }
        case Kind::Operator:
        case Kind::Union: {
          VEXIL_ASSIGN_OR_RETURN(pipe::PipeOperatorPtr op, pipe::operator_for_node(step.node, plans, exprs));
          operators.push_back(std::move(op));
          break;
        }
      }
    }
    VEXIL_ASSIGN_OR_RETURN(pipe::PipeLine p, pipe::assemble_pipeline(b.sources, std::move(operators), std::move(sinks),
                                                                     plans, exprs, verbose, cache, callbacks));
    pipelines.push_back(std::move(p));
  }
  // Without a final sink the built pipelines are dropped and no slot is replaced.
  if (!final_sink) return std::optional<Node>();

  // 3. The slot that takes the pipeline node: an added memory sink's input, or the file sink.
  const auto* sink = plans.get(*final_sink).get_if<plan::ir::Sink>();
  if (sink == nullptr) panic("internal error: entered unreachable code");
  // A memory sink stays in the plan and reads from the pipeline node, while a file sink's own slot
  // is overwritten. `sink` in collect.cpp relies on the latter: it takes a root that is no longer
  // a Sink as proof that the whole query streams.
  const Node insertion = sink->payload.is_memory() ? sink->input : *final_sink;
  std::shared_ptr<const plan::StreamedPlan> replaced;
  // Taken before the replacement below, while `insertion` still leads to the nodes that the
  // pipelines stand for.
  if (fmt) replaced = std::make_shared<const plan::StreamedPlan>(plan::StreamedPlan{plans, exprs, insertion});
  // The schema must also be read now, since the slot's old content is gone after `replace`.
  VEXIL_ASSIGN_OR_RETURN(SchemaRef schema, plan::ir_output_schema(insertion, plans));

  // A MapFunction node needs an input. The pipelines have their own sources, so an empty frame
  // with an empty schema fills the place.
  const Node dummy = plans.add(IR{plan::ir::DataFrameScan{std::make_shared<const DataFrame>(),
                                                          std::make_shared<const Schema>(), nullptr}});
  auto function = std::make_shared<plan::LockedFrameFunction>(
      std::make_unique<StreamingFunction>(std::move(pipelines), schema));
  auto pipeline_fn =
      std::make_shared<const plan::PlanFunction>(plan::pf::Pipeline{std::move(function), std::move(schema), std::move(replaced)});
  // Replacing the content in place keeps the index valid, so parents that point at `insertion` now
  // read the pipeline's result without being changed.
  plans.replace(insertion, IR{plan::ir::MapFunction{dummy, std::move(pipeline_fn)}});
  return final_sink;
}

}  // namespace vexil::lazy
