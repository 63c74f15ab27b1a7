/// The join build sink of a Join plan node.
#include "vexil-pipe/executors/sinks/joins/setup.h"

#include "vexil-error/macros.h"
#include "vexil-error/panic.h"
#include "vexil-ops/frame/join/join.h"
#include "vexil-pipe/expressions/pipe_expr.h"
#include "vexil-pipe/executors/sinks/joins/build.h"
#include "vexil-pipe/pipeline/convert/convert.h"

namespace vexil::pipe {

// Turns a planned keyed join into the sink that takes in its build side. The choice of side comes
// from the join kind and the row counts, and it fixes how left and right map onto build and probe.
// join_build_sink_for_node first settles everything that can fail (join kind, placeholder, key
// planning, key types) and only then fills the config that new_join_build_sink consumes. The
// join's placeholder must therefore be registered before this runs.
bool join_builds_right(const plan::JoinOptions& options) {
  if (options.args.how == ops::JoinKind::Left) return true;
  const auto& [left_known, left_estimate] = options.rows_left;
  const auto& [right_known, right_estimate] = options.rows_right;
  if (left_known && right_known) return *left_known > *right_known;
  return left_estimate > right_estimate;
}

Result<PipeSinkPtr> join_build_sink_for_node(plan::Node node,
                                             const plan::NodeArena<plan::IR>& plans,
                                             const plan::NodeArena<plan::ExprNode>& exprs,
                                             const JoinCallbacks& callbacks) {
  const auto& join = std::get<plan::ir::Join>(plans.get(node).v);
  const plan::JoinOptions& options = *join.options;
  const ops::JoinKind how = options.args.how;
  if (how != ops::JoinKind::Inner && how != ops::JoinKind::Left && how != ops::JoinKind::Full) {
    panic("not implemented");
  }
  VEXIL_ASSERT(!options.args.slice.has_value(), "assertion failed: options.args.slice.is_none()");
  const auto placeholder = callbacks.find(node.idx);
  VEXIL_ASSERT(placeholder != callbacks.end(), "called `Option::unwrap()` on a `None` value");

  VEXIL_ASSIGN_OR_RETURN(SchemaRef left_schema, plan::ir_output_schema(join.input_left, plans));
  VEXIL_ASSIGN_OR_RETURN(SchemaRef right_schema, plan::ir_output_schema(join.input_right, plans));
  VEXIL_ASSIGN_OR_RETURN(std::vector<PipeExprRef> left_keys,
                         pipe_exprs_for(join.left_on, exprs, left_schema));
  VEXIL_ASSIGN_OR_RETURN(std::vector<PipeExprRef> right_keys,
                         pipe_exprs_for(join.right_on, exprs, right_schema));
  // The loop below indexes right_keys with positions of left_keys, so unequal lengths would read
  // past the end.
  VEXIL_ASSERT(!left_keys.empty() && left_keys.size() == right_keys.size(),
               "join keys of both inputs");

  // Keys of two types are refused as the in-memory join refuses them; category keys whose codes
  // name different texts are refused, since a stream's batches cannot share one merged map.
  for (size_t i = 0; i < left_keys.size(); ++i) {
    VEXIL_ASSIGN_OR_RETURN(Field l, left_keys[i]->output_field(*left_schema));
    VEXIL_ASSIGN_OR_RETURN(Field r, right_keys[i]->output_field(*right_schema));
    VEXIL_TRY(ops::join_key_types_check(l, r));
    VEXIL_TRY(ops::categorical_source_check(l.dtype, r.dtype));
  }

  JoinBuildConfig config;
  config.args = options.args;
  config.suffix = ops::join_suffix(options.args);
  // Every build or probe choice below follows this one flag. With exact counts of 1000 left and 10
  // right, an inner join gets true and the right input builds; at 10 and 10 it gets false.
  config.swapped = join_builds_right(options);
  config.join_nulls = options.args.join_nulls;
  // The moves leave left_keys and right_keys empty, so from here on the keys are reached only
  // through these shared, read-only lists.
  auto left_list = std::make_shared<const std::vector<PipeExprRef>>(std::move(left_keys));
  auto right_list = std::make_shared<const std::vector<PipeExprRef>>(std::move(right_keys));
  config.build_key_exprs = config.swapped ? right_list : left_list;
  config.probe_key_exprs = config.swapped ? left_list : right_list;
  const bool full = how == ops::JoinKind::Full;
  // Only a full join coalesces its keys by name; every key's field was found above.
  config.key_names_left = full ? expression_output_names(*left_list, *left_schema)
                               : std::make_shared<const std::vector<NameStr>>();
  // The names stay by plan side, left and right, while the key expressions go by build and probe;
  // a full join can have either input as its build side.
  config.key_names_right = full ? expression_output_names(*right_list, *right_schema)
                                : std::make_shared<const std::vector<NameStr>>();
  config.join_node = node;
  config.placeholder = placeholder->second;
  // The schemas must swap together with the key expressions, because each key was planned over its
  // own input's schema.
  config.build_schema = config.swapped ? right_schema : left_schema;
  config.probe_schema = config.swapped ? left_schema : right_schema;
  return new_join_build_sink(std::move(config));
}

}  // namespace vexil::pipe
