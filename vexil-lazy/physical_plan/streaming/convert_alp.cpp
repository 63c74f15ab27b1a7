/// The streaming walk of an optimised plan.
#include "vexil-lazy/physical_plan/streaming/convert_alp.h"

#include "vexil-core/chunked_array/logical/categorical/string_cache.h"
#include "vexil-error/macros.h"
#include "vexil-lazy/physical_plan/streaming/construct_pipeline.h"
#include "vexil-pipe/executors/sinks/group_by/aggregates/convert.h"
#include "vexil-pipe/executors/sinks/joins/setup.h"
#include "vexil-pipe/pipeline/convert/tree.h"
#include "vexil-plan/plans/aexpr/expr_inputs.h"
#include "vexil-plan/plans/functions/plan_function.h"
#include "vexil-plan/plans/ir/inputs.h"
#include "vexil-plan/plans/ir/row_estimates.h"

namespace vexil::lazy {

namespace {

using plan::IR;
using plan::IRKind;
using plan::Node;
using pipe::Branch;
using pipe::PipelineNode;
using Kind = PipelineNode::Kind;

// One step of the walk: the branch carried down to `node`.
struct Frame {
  Branch branch;
  Node node;
  size_t tree = 0;
  bool insert_sink = false;
};

bool all_streamable(std::span<const plan::ExprIR> exprs, const plan::NodeArena<plan::ExprNode>& arena) {
  for (const plan::ExprIR& e : exprs)
    if (!expr_is_streamable(e.node(), arena)) return false;
  return true;
}

// The type under a type's List layers.
const DataType& list_leaf(const DataType& dtype) {
  const DataType* t = &dtype;
  while (t->is(DTag::List)) t = &t->inner();
  return *t;
}

// Whether the Categorical values of a type (looking through lists) have codes that name one text in every
// chunk and frame: only under the string cache, and not for a Local map (a frame cast before the cache was
// enabled), whose codes another frame's map reads as other texts. A map the plan does not know (a cast per
// chunk) is the cache's. Enum codes index the type's own categories.
bool category_codes_stream(const DataType& dtype) {
  const DataType& t = list_leaf(dtype);
  if (!t.is(DTag::Categorical)) return true;
  if (!string_cache_enabled()) return false;
  return t.category_map() == nullptr || !category_map_is_local(*t.category_map());
}

bool leaf_is_categorical(const DataType& dtype) { return list_leaf(dtype).is(DTag::Categorical); }

// The column types a streaming group-by can hold (looking through lists).
bool group_by_type_streams(const DataType& dtype) {
  const DataType* t = &list_leaf(dtype);
  if (t->is(DTag::Int128) || t->is(DTag::Unknown)) return false;
  return !t->is_categorical_kind() || (string_cache_enabled() && category_codes_stream(dtype));
}

// The column an expression passes on unchanged (under aliases too), when it is a bare column.
std::optional<std::string_view> passed_column(Node node,
                                              const plan::NodeArena<plan::ExprNode>& exprs) {
  while (const auto* a = exprs.get(node).get_if<plan::an::Alias>()) node = a->input;
  if (const auto* c = exprs.get(node).get_if<plan::an::Column>()) return c->name.view();
  return std::nullopt;
}

// The columns of one step of the walk: per column asked about, its name at this node, or none once
// it is no longer followed.
using FollowedNames = std::vector<std::optional<std::string_view>>;

// Calls `f` with a schema and the names to read in it for every frame that feeds the columns
// `names` of `node`: each input of a union gives its own (the union's schema shows only its first
// input's). Nodes that keep their input's columns are walked through, and projections for the
// columns they pass on as bare columns (followed by their input names); a column a projection
// computes is judged by its own schema.
template <class F>
bool for_each_feeding_schema(Node node, std::span<const std::string_view> names,
                             const plan::NodeArena<IR>& plans,
                             const plan::NodeArena<plan::ExprNode>& exprs, F&& f) {
  std::vector<std::pair<Node, FollowedNames>> stack;
  stack.emplace_back(node, FollowedNames(names.begin(), names.end()));
  while (!stack.empty()) {
    const Node n = stack.back().first;
    FollowedNames at = std::move(stack.back().second);
    stack.pop_back();
    const IR& ir = plans.get(n);
    auto pass = [&](Node input) { stack.emplace_back(input, at); };
    // A projection: `keeps_others` when the columns it does not name pass through (a with_columns).
    auto project = [&](Node input, std::span<const plan::ExprIR> projected, bool keeps_others) {
      FollowedNames below(at.size()), here(at.size());
      bool any_below = false, any_here = false;
      for (size_t i = 0; i < at.size(); ++i) {
        if (!at[i]) continue;
        const plan::ExprIR* out = nullptr;
        for (const plan::ExprIR& e : projected) {
          if (e.output_name_inner().kind != plan::ExprOutputName::Kind::None &&
              e.output_name().view() == *at[i]) {
            out = &e;
          }
        }
        if (out == nullptr) {
          if (keeps_others) below[i] = at[i];
        } else if (std::optional<std::string_view> from = passed_column(out->node(), exprs)) {
          below[i] = from;
        } else {
          here[i] = at[i];
        }
        any_below |= below[i].has_value();
        any_here |= here[i].has_value();
      }
      if (any_here) {
        auto schema = plan::ir_output_schema(n, plans);
        if (!schema || !f(**schema, here)) return false;
      }
      if (any_below) stack.emplace_back(input, std::move(below));
      return true;
    };
    switch (ir.kind()) {
      case IRKind::Union:
        for (Node in : std::get<plan::ir::Union>(ir.v).inputs) pass(in);
        continue;
      case IRKind::Slice: pass(std::get<plan::ir::Slice>(ir.v).input); continue;
      case IRKind::Filter: pass(std::get<plan::ir::Filter>(ir.v).input); continue;
      case IRKind::Sort: pass(std::get<plan::ir::Sort>(ir.v).input); continue;
      case IRKind::Cache: pass(std::get<plan::ir::Cache>(ir.v).input); continue;
      case IRKind::Distinct: pass(std::get<plan::ir::Distinct>(ir.v).input); continue;
      case IRKind::SimpleProjection: {
        const auto& p = std::get<plan::ir::SimpleProjection>(ir.v);
        for (std::optional<std::string_view>& name : at) {
          if (name && p.columns->get(*name) == nullptr) name.reset();
        }
        pass(p.input);
        continue;
      }
      case IRKind::HStack: {
        const auto& p = std::get<plan::ir::HStack>(ir.v);
        if (!project(p.input, p.exprs, true)) return false;
        continue;
      }
      case IRKind::Select: {
        const auto& p = std::get<plan::ir::Select>(ir.v);
        if (!project(p.input, p.expr, false)) return false;
        continue;
      }
      case IRKind::MapFunction: {
        const auto& m = std::get<plan::ir::MapFunction>(ir.v);
        if (m.function->kind() == plan::PlanFunctionKind::Rechunk) {
          pass(m.input);
          continue;
        }
        break;
      }
      default: break;
    }
    auto schema = plan::ir_output_schema(n, plans);
    if (!schema || !f(**schema, at)) return false;
  }
  return true;
}

// Whether the columns `names` have codes that stream in every frame that feeds `node`. With `one_map`, the
// frames must also agree on the map a column's type names, when they name one: a sink that takes its
// output's map from the plan would read the codes of another frame's map under it.
bool feeding_category_codes_stream(Node node, std::span<const std::string_view> names,
                                   const plan::NodeArena<IR>& plans,
                                   const plan::NodeArena<plan::ExprNode>& exprs,
                                   bool one_map = false) {
  if (names.empty()) return true;
  std::vector<const CategoryMap*> maps(names.size(), nullptr);
  return for_each_feeding_schema(
      node, names, plans, exprs, [&](const Schema& schema, const FollowedNames& at) {
        for (size_t i = 0; i < at.size(); ++i) {
          if (!at[i]) continue;
          const DataType* t = schema.get(*at[i]);
          if (t == nullptr) continue;
          if (!category_codes_stream(*t)) return false;
          if (!one_map) continue;
          t = &list_leaf(*t);
          const CategoryMap* map = t->is(DTag::Categorical) ? t->category_map().get() : nullptr;
          if (map == nullptr) continue;
          if (maps[i] != nullptr && maps[i] != map) return false;
          maps[i] = map;
        }
        return true;
      });
}

// The names of the columns an expression reads.
void collect_column_names(Node node, const plan::NodeArena<plan::ExprNode>& exprs, std::vector<std::string_view>& out) {
  std::vector<Node> stack{node};
  while (!stack.empty()) {
    const plan::ExprNode& e = exprs.get(stack.back());
    stack.pop_back();
    if (const auto* c = e.get_if<plan::an::Column>()) out.push_back(c->name.view());
    plan::expr_node_collect_inputs(e, stack);
  }
}

// The input of an aggregation, past its aliases, when it is one.
std::optional<Node> aggregation_input(Node n, const plan::NodeArena<plan::ExprNode>& exprs) {
  while (const auto* a = exprs.get(n).get_if<plan::an::Alias>()) n = a->input;
  if (const auto* agg = exprs.get(n).get_if<plan::an::Agg>()) return agg->agg.input;
  return std::nullopt;
}

bool group_by_streams(const plan::ir::GroupBy& g, const plan::NodeArena<IR>& plans,
                      const plan::NodeArena<plan::ExprNode>& exprs) {
  if (g.maintain_order || g.apply) return false;
  // Partitions cannot count a slice from the end.
  if (g.options && g.options->slice && g.options->slice->first < 0) return false;
  if (!all_streamable(g.keys, exprs)) return false;
  for (const plan::ExprIR& key : g.keys) {
    if (key.output_name_inner().kind == plan::ExprOutputName::Kind::None) return false;
    const DataType* t = g.schema->get(key.output_name().view());
    if (t == nullptr || t->is(DTag::List)) return false;
  }
  for (const auto& [name, dtype] : *g.schema)
    if (!group_by_type_streams(dtype)) return false;
  auto input = plan::ir_output_schema(g.input, plans);
  if (!input) return false;
  // Under the cache, the frames of a union may still hold the columns that Categorical outputs read under
  // Local maps of their own, or under two maps the union would merge.
  if (string_cache_enabled()) {
    std::vector<std::string_view> columns;
    auto read_by_categorical_output = [&](const plan::ExprIR& e) {
      if (e.output_name_inner().kind == plan::ExprOutputName::Kind::None) return;
      const DataType* t = g.schema->get(e.output_name().view());
      if (t != nullptr && leaf_is_categorical(*t)) collect_column_names(e.node(), exprs, columns);
    };
    for (const plan::ExprIR& key : g.keys) read_by_categorical_output(key);
    for (const plan::ExprIR& a : g.aggs) read_by_categorical_output(a);
    if (!feeding_category_codes_stream(g.input, columns, plans, exprs, true)) return false;
  }
  // Only aggregations the streaming group-by computes exactly as the in-memory one does.
  for (const plan::ExprIR& a : g.aggs) {
    if (!pipe::can_stream_aggregate(a.node(), exprs, **input)) return false;
    if (auto in = aggregation_input(a.node(), exprs); in && !expr_is_streamable(*in, exprs)) return false;
  }
  return true;
}

bool sort_streams(const plan::ir::Sort& s, const plan::NodeArena<plan::ExprNode>& exprs) {
  if (s.sort_options.maintain_order) return false;
  if (s.slice && s.slice->first < 0) return false;
  for (const plan::ExprIR& e : s.by_column)
    if (exprs.get(e.node()).kind() != plan::ExprNodeKind::Column) return false;
  return true;
}

// Whether the keys of one join input are computed row by row and encode alike in every chunk and on
// both sides. Categorical keys (looking through lists) are encoded by their codes, which name one text
// only under the string cache's maps: a key without the cache (a map per chunk or per frame), of a Local
// map, or read from such a column, runs in memory, where keys of two maps are re-encoded into one.
bool join_keys_stream(std::span<const plan::ExprIR> keys, Node input, const plan::NodeArena<IR>& plans,
                      const plan::NodeArena<plan::ExprNode>& exprs) {
  if (!all_streamable(keys, exprs)) return false;
  auto schema = plan::ir_output_schema(input, plans);
  if (!schema) return false;
  std::vector<std::string_view> columns;
  for (const plan::ExprIR& k : keys) {
    Result<Field> f = plan::expr_node_field(k.node(), **schema, plan::FieldContext::Default, exprs);
    if (!f) return false;
    if (!leaf_is_categorical(f->dtype)) continue;
    if (!category_codes_stream(f->dtype)) return false;
    // A cast keeps the map of the column it reads, which the key's type does not show.
    collect_column_names(k.node(), exprs, columns);
  }
  return feeding_category_codes_stream(input, columns, plans, exprs);
}

// Whether a Join can run as a build sink and a probe operator. Right and Cross joins, validations
// other than "m:m", an inner join keeping both key columns, a slice (the probe pipeline would have
// to cut the joined rows) and a requested row order (the probes emit rows in their partitions'
// order) stay in memory, as do keys that would not encode alike in every chunk.
bool join_streams(const plan::ir::Join& j, const plan::NodeArena<IR>& plans,
                  const plan::NodeArena<plan::ExprNode>& exprs) {
  const ops::JoinArgs& a = j.options->args;
  switch (a.how) {
    case ops::JoinKind::Inner:
      if (a.coalesce == ops::KeyMergeRule::KeepColumns) return false;
      break;
    case ops::JoinKind::Left:
    case ops::JoinKind::Full: break;
    case ops::JoinKind::Right:
    case ops::JoinKind::Cross: return false;
  }
  if (a.validation != ops::JoinValidation::AnyToAny || a.slice || a.maintain_order != ops::JoinOrder::None) return false;
  return join_keys_stream(j.left_on, j.input_left, plans, exprs) &&
         join_keys_stream(j.right_on, j.input_right, plans, exprs);
}

// Whether a Union can be one source: no slice, every input a scan or a rechunk over a scan.
bool union_is_source(const plan::ir::Union& u, const plan::NodeArena<IR>& plans) {
  if (u.options.slice) return false;
  for (Node in : u.inputs) {
    const IR& n = plans.get(in);
    if (n.kind() == IRKind::Scan) continue;
    const auto* m = n.get_if<plan::ir::MapFunction>();
    if (m && m->function->kind() == plan::PlanFunctionKind::Rechunk && plans.get(m->input).kind() == IRKind::Scan)
      continue;
    return false;
  }
  return true;
}

}  // namespace

bool expr_is_streamable(Node node, const plan::NodeArena<plan::ExprNode>& exprs) {
  std::vector<Node> stack{node};
  while (!stack.empty()) {
    const plan::ExprNode& e = exprs.get(stack.back());
    stack.pop_back();
    switch (e.kind()) {
      case plan::ExprNodeKind::Alias:
      case plan::ExprNodeKind::Column:
      case plan::ExprNodeKind::BinaryOp:
      case plan::ExprNodeKind::Cast:
      case plan::ExprNodeKind::Ternary: break;
      case plan::ExprNodeKind::Literal: {
        const auto k = std::get<plan::an::Literal>(e.v).value.kind();
        if (k == plan::LitKind::Range || k == plan::LitKind::Series) return false;
        break;
      }
      case plan::ExprNodeKind::Function:
      case plan::ExprNodeKind::OpaqueFunction: {
        const plan::FunctionOptions& o = e.kind() == plan::ExprNodeKind::Function
                                             ? std::get<plan::an::Function>(e.v).options
                                             : std::get<plan::an::OpaqueFunction>(e.v).options;
        if (o.collect_groups == plan::ApplyKind::GroupWise) return false;
        if ((o.flags & (plan::FunctionOptions::kChangesLength | plan::FunctionOptions::kReturnsScalar)) != 0)
          return false;
        break;
      }
      default: return false;
    }
    plan::expr_node_collect_inputs(e, stack);
  }
  return true;
}

Result<std::optional<std::vector<pipe::PipelineTree>>> collect_pipeline_trees(Node root, plan::NodeArena<IR>& plans,
                                                                             plan::NodeArena<plan::ExprNode>& exprs,
                                                                             std::vector<Node>& scratch,
                                                                             bool allow_partial, bool row_estimate) {
  // The join rule compares the inputs' row counts and estimates.
  if (row_estimate) VEXIL_TRY(plan::estimate_row_counts(root, plans, exprs, 0, scratch));
  scratch.clear();
  // Pipelines end in a sink: a root that is none gets a memory sink on top.
  if (plans.get(root).kind() != IRKind::Sink) {
    root = plans.add(IR{plan::ir::Sink{root, plan::SinkTarget{plan::SinkTarget::Memory{}}}});
  }
  std::vector<pipe::PipelineTree> trees(1);
  std::vector<Frame> stack;
  stack.reserve(16);
  stack.push_back(Frame{Branch{}, root, 0, false});
  uint32_t popped = 0;

  while (!stack.empty()) {
    Frame f = std::move(stack.back());
    stack.pop_back();
    f.branch.execution_id = popped++;
    Node node = f.node;
    if (f.insert_sink && plans.get(node).kind() != IRKind::Sink) {
      node = plans.add(IR{plan::ir::Sink{node, plan::SinkTarget{plan::SinkTarget::Memory{}}}});
    }
    auto push_input = [&](Kind kind, Node input) {
      f.branch.operators_sinks.push_back(PipelineNode{kind, node});
      f.branch.streamable = true;
      stack.push_back(Frame{std::move(f.branch), input, f.tree, false});
    };
    auto record_source = [&] {
      f.branch.sources.push_back(node);
      if (f.branch.streamable) trees[f.tree].push_back(std::move(f.branch));
    };

    const IR& ir = plans.get(node);
    bool refused = false;
    switch (ir.kind()) {
      case IRKind::Slice: {
        const auto& s = std::get<plan::ir::Slice>(ir.v);
        if (s.offset >= 0) push_input(Kind::Sink, s.input);
        else refused = true;
        break;
      }
      case IRKind::Filter: {
        const auto& p = std::get<plan::ir::Filter>(ir.v);
        if (expr_is_streamable(p.predicate.node(), exprs)) push_input(Kind::Operator, p.input);
        else refused = true;
        break;
      }
      case IRKind::Scan: {
        const auto& s = std::get<plan::ir::Scan>(ir.v);
        const bool anonymous = std::holds_alternative<plan::ScanKind::Anonymous>(s.scan_type.v);
        if (!anonymous && (!s.file_options.slice || s.file_options.slice->first >= 0)) record_source();
        else refused = true;
        break;
      }
      case IRKind::DataFrameScan: record_source(); break;
      case IRKind::SimpleProjection:
        push_input(Kind::Operator, std::get<plan::ir::SimpleProjection>(ir.v).input);
        break;
      case IRKind::Select: {
        const auto& p = std::get<plan::ir::Select>(ir.v);
        if (all_streamable(p.expr, exprs)) push_input(Kind::Operator, p.input);
        else refused = true;
        break;
      }
      case IRKind::HStack: {
        const auto& p = std::get<plan::ir::HStack>(ir.v);
        if (all_streamable(p.exprs, exprs)) push_input(Kind::Operator, p.input);
        else refused = true;
        break;
      }
      case IRKind::Sort: {
        const auto& p = std::get<plan::ir::Sort>(ir.v);
        if (sort_streams(p, exprs)) push_input(Kind::Sink, p.input);
        else refused = true;
        break;
      }
      case IRKind::GroupBy: {
        const auto& p = std::get<plan::ir::GroupBy>(ir.v);
        if (group_by_streams(p, plans, exprs)) push_input(Kind::Sink, p.input);
        else refused = true;
        break;
      }
      case IRKind::Distinct: {
        const auto& p = std::get<plan::ir::Distinct>(ir.v);
        if (!p.options.maintain_order && p.options.keep_strategy != plan::KeepRule::None &&
            !(p.options.slice && p.options.slice->first < 0)) {
          push_input(Kind::Sink, p.input);
        } else {
          refused = true;
        }
        break;
      }
      case IRKind::Union: {
        const auto& u = std::get<plan::ir::Union>(ir.v);
        if (union_is_source(u, plans)) {
          record_source();
        } else if (u.options.slice) {
          // The branches would not apply the union's slice: it runs in memory.
          refused = true;
        } else {
          // Input 0 continues the branch; the others start from its last sink. The last input is
          // walked first, so its pipeline is listed first and input 0's runs first: the shared
          // sink numbers the chunks of the inputs in input order.
          f.branch.streamable = true;
          Branch base = f.branch;
          for (size_t i = 0; i < u.inputs.size(); ++i) {
            Branch b = i == 0 ? base : pipe::branch_split(base);
            if (i == 0) {
              b.split_count += static_cast<uint32_t>(u.inputs.size() - 1);
            } else {
              b.split_count = 0;
            }
            b.operators_sinks.push_back(PipelineNode{Kind::Union, node});
            stack.push_back(Frame{std::move(b), u.inputs[i], f.tree, false});
          }
        }
        break;
      }
      case IRKind::MapFunction: {
        const auto& m = std::get<plan::ir::MapFunction>(ir.v);
        switch (m.function->kind()) {
          case plan::PlanFunctionKind::RowIndex:
          case plan::PlanFunctionKind::Pipeline: refused = true; break;
          case plan::PlanFunctionKind::Rechunk:
            f.branch.streamable = true;
            stack.push_back(Frame{std::move(f.branch), m.input, f.tree, false});
            break;
          case plan::PlanFunctionKind::Opaque:
            if (std::get<plan::pf::Opaque>(m.function->v).streamable) push_input(Kind::Operator, m.input);
            else refused = true;
            break;
          default: push_input(Kind::Operator, m.input); break;
        }
        break;
      }
      case IRKind::Sink: push_input(Kind::Sink, std::get<plan::ir::Sink>(ir.v).input); break;
      case IRKind::Join: {
        const auto& j = std::get<plan::ir::Join>(ir.v);
        if (!join_streams(j, plans, exprs)) {
          refused = true;
          break;
        }
        const bool build_right = pipe::join_builds_right(*j.options);
        f.branch.streamable = true;
        ++f.branch.split_count;
        // The build input ends in the join's build sink, a pipeline of its own.
        Branch build;
        build.operators_sinks.push_back(PipelineNode{Kind::Sink, node});
        build.execution_id = f.branch.execution_id;
        build.split_count = f.branch.split_count;
        build.streamable = true;
        stack.push_back(Frame{std::move(build), build_right ? j.input_right : j.input_left, f.tree, false});
        // The probe input continues the branch; pushed last, it is walked and listed first, so the
        // build pipeline runs before it.
        Branch probe = std::move(f.branch);
        probe.operators_sinks.push_back(PipelineNode{Kind::JoinProbe, node});
        probe.split_count = 0;
        stack.push_back(Frame{std::move(probe), build_right ? j.input_left : j.input_right, f.tree, false});
        break;
      }
      case IRKind::Cache:
      case IRKind::HConcat:
      case IRKind::ExtContext:
      case IRKind::Invalid: refused = true; break;
    }
    if (!refused) continue;

    // The node stays in memory; each of its inputs may start a tree of its own.
    if (!allow_partial) return std::optional<std::vector<pipe::PipelineTree>>();
    std::vector<Node> inputs;
    plan::copy_inputs(ir, inputs);
    for (size_t i = inputs.size(); i-- > 0;) {
      if (f.branch.streamable) {
        ++f.tree;
        trees.emplace_back();
      }
      stack.push_back(Frame{Branch{}, inputs[i], f.tree, true});
    }
  }

  return std::optional<std::vector<pipe::PipelineTree>>(std::move(trees));
}

Result<bool> mark_streamable(Node root, plan::NodeArena<IR>& plans, plan::NodeArena<plan::ExprNode>& exprs,
                             std::vector<Node>& scratch, bool fmt, bool allow_partial, bool row_estimate) {
  VEXIL_ASSIGN_OR_RETURN(std::optional<std::vector<pipe::PipelineTree>> trees,
                         collect_pipeline_trees(root, plans, exprs, scratch, allow_partial, row_estimate));
  if (!trees) return false;
  bool placed = false;
  for (const pipe::PipelineTree& tree : *trees) {
    if (!pipe::is_valid_tree(tree)) continue;
    VEXIL_ASSIGN_OR_RETURN(std::optional<Node> top, construct_pipeline(tree, plans, exprs, fmt));
    placed |= top.has_value();
  }
  return placed;
}

}  // namespace vexil::lazy
