/// WindowEval: a function evaluated per partition of the frame's rows and mapped back onto the rows (explode,
/// as is, row map or join back by key), sharing partition groups, join positions and take indexes through the
/// RunState's window caches.
#include <fmt/format.h>

#include <optional>
#include <string>
#include <vector>

#include "vexil-core/chunked_array/list/list.h"
#include "vexil-core/chunked_array/logical/categorical/string_cache.h"
#include "vexil-core/datatypes/type_visit.h"
#include "vexil-core/fmt/value_text.h"
#include "vexil-core/frame/column/column_forward.h"
#include "vexil-core/frame/column/column_ops.h"
#include "vexil-core/frame/column/column_views.h"
#include "vexil-core/frame/column/list_column_ops.h"
#include "vexil-core/frame/group_by/frame_group_by.h"
#include "vexil-core/series/series_impl.h"
#include "vexil-error/error.h"
#include "vexil-error/macros.h"
#include "vexil-expr/expressions/kinds.h"
#include "vexil-ops/frame/join/hash_join.h"
#include "vexil-ops/frame/join/join.h"
#include "vexil-plan/plans/conversion/expr_traversal.h"
#include "vexil-plan/plans/conversion/expr_schema.h"
#include "vexil-utils/worker_pool.h"

namespace vexil::expr {

// Values outside the three enumerators fall through to the last return and read as GroupsToRows.
// The names become part of window_partition_key, so renaming one changes those keys.
std::string_view window_mapping_name(plan::WindowMapping m) {
  switch (m) {
    case plan::WindowMapping::GroupsToRows: return "groups_to_rows";
    case plan::WindowMapping::Explode: return "explode";
    case plan::WindowMapping::Join: return "join";
  }
  return "groups_to_rows";
}

// Sets apart windows that share their partitions but order the rows inside them differently. Both
// sort flags belong in the text because sort_groups_by_key takes them, and they change the stored
// row order of a group. window_partition_key and WindowEval::cache_key both append this suffix.
std::string window_order_suffix(const plan::Expr& order_expr, const SingleSortOptions& options) {
  return fmt::format("_VX_{}{}_{}", order_expr.display(), options.descending, options.nulls_last);
}

// Joins the display texts in the order the keys were written, so the same keys in another order
// give another text. An empty partition list gives "[]".
std::string window_partition_text(const plan::ex::Window& w) {
  std::string out = "[";
  for (size_t i = 0; i < w.partition_by.size(); ++i) {
    if (i != 0) out += ", ";
    out += w.partition_by[i].display();
  }
  out += "]";
  return out;
}

// Built from the same pieces as WindowEval::cache_key, but this key names the mapping and has no
// branch index, so the two strings are not interchangeable.
std::string window_partition_key(const plan::ex::Window& w) {
  std::string out = window_partition_text(w);
  out += "_";
  out += window_mapping_name(w.options.mapping);
  if (w.order_by) out += window_order_suffix(*w.order_by->first, w.order_by->second);
  return out;
}

namespace {

// Facts of the window functions of `expr` that decide how groups are made and results mapped back.
struct WindowFacts {
  // The function's top node, below aliases, is an Implode aggregation, so its lists were asked for
  // explicitly.
  bool explicit_list = false;
  // The top node is a plain column. Each row's result is then its own value, which lets
  // eval_on_frame return the flat values without mapping them back.
  bool simple_column = false;
  // The top node is an aggregation of some kind, Implode included.
  bool is_aggregation = false;
  // A binary operation or ternary occurs together with a step that reduces a group to one value.
  // This forces sorted groups, whatever the other facts say.
  bool mixes_aggregation = false;
};

// Walks the chain of a window function's top nodes, passing over aliases; `hit` says whether a node counts
// (and the walk goes on through its children) or ends the walk.
template <class Hit>
bool top_chain_has(const plan::Expr& function, Hit&& hit) {
  // Children are pushed before the node is tested, so an alias can be skipped and its input still
  // reached. For Alias(Sum(Column)), a test for Agg passes the alias, counts the sum and stops at
  // the column with true; a test for Column stops at the sum with false.
  bool found = false;
  plan::ExprStack stack;
  stack.push_back(&function);
  while (!stack.empty()) {
    const plan::Expr* e = stack.back();
    stack.pop_back();
    plan::expr_push_children(*e, stack);
    if (e->kind() == plan::ExprKind::Alias) continue;
    if (!hit(*e)) break;
    found = true;
  }
  return found;
}

// Inspects the Window nodes found inside the expression and skips the rest, so an expression
// without a window leaves all facts false.
WindowFacts window_facts(const plan::Expr& expr) {
  WindowFacts facts;
  bool arity = false;
  bool aggregation = false;
  plan::ExprWalk walk(expr);
  while (const plan::Expr* e = walk.next()) {
    const auto* w = e->get_if<plan::ex::Window>();
    if (w == nullptr) continue;
    const plan::Expr& f = *w->function;
    facts.explicit_list = top_chain_has(f, [](const plan::Expr& n) {
      const auto* a = n.get_if<plan::ex::Agg>();
      return a != nullptr && a->kind == plan::AggKind::Implode;
    });
    facts.simple_column |= top_chain_has(f, [](const plan::Expr& n) { return n.kind() == plan::ExprKind::Column; });
    facts.is_aggregation |= top_chain_has(f, [](const plan::Expr& n) { return n.kind() == plan::ExprKind::Agg; });
    // This second walk covers the function's whole tree, not just its top chain, because an
    // aggregation nested deep under an operator matters as much as one at the top.
    plan::ExprWalk inner(f);
    while (const plan::Expr* n = inner.next()) {
      switch (n->kind()) {
        case plan::ExprKind::BinaryOp:
        case plan::ExprKind::Ternary: arity = true; break;
        case plan::ExprKind::Agg: aggregation = true; break;
        case plan::ExprKind::Function: {
          const plan::FunctionOptions& o = n->get_if<plan::ex::Function>()->options;
          // A function counts as an aggregation under two conditions together: it returns a scalar
          // and it is applied group by group. A scalar flag alone is not enough.
          if ((o.flags & plan::FunctionOptions::kReturnsScalar) && o.collect_groups == plan::ApplyKind::GroupWise)
            aggregation = true;
          break;
        }
        case plan::ExprKind::OpaqueFunction: {
          const plan::FunctionOptions& o = n->get_if<plan::ex::OpaqueFunction>()->options;
          if ((o.flags & plan::FunctionOptions::kReturnsScalar) && o.collect_groups == plan::ApplyKind::GroupWise)
            aggregation = true;
          break;
        }
        default: break;
      }
    }
  }
  // For `a - a.mean()` the subtraction sets arity and the mean sets aggregation, so the result is
  // true. For `a - b` just arity is set and it stays false.
  facts.mixes_aggregation = arity && aggregation;
  return facts;
}

// One value, or none, has no order to break. For longer columns the sorted flag decides, and a
// flag other than Not is accepted, so keys that happen to be in order but carry no flag count as
// unsorted.
bool column_counts_as_sorted(const Column& c) {
  if (c.is_scalar() || c.len() < 2) return true;
  return column_is_sorted_flag(c) != Sortedness::Not;
}

// The rows of group g of `groups` in stored order.
template <class F>
void for_each_group_row(const GroupIndexView& groups, size_t g, F&& f) {
  // A slice holds a start and a length: {4, 3} yields rows 4, 5 and 6. Row lists are followed as
  // stored, which after an order-by is the sorted order and not the frame's.
  if (groups.is_slices()) {
    const GroupSlice s = groups.slices()[g];
    for (uint32_t r = s[0]; r < s[0] + s[1]; ++r) f(r);
  } else {
    for (uint32_t r : groups.row_lists()[g]) f(r);
  }
}

template <class T>
struct ScatterTagPred : std::bool_constant<NumericTag<T> && IsSeriesTag<T>::value> {};

// Writes one value per group onto every row of its group; none for non-numeric physical types.
std::optional<Column> scatter_group_values(const Column& values, const GroupIndexView& groups, size_t height) {
  // The decision rests on the physical type, so a logical type stored as one of the listed
  // integers or floats is scattered too and cast back at the end. Types outside the list return
  // none, and join_results then takes the join path.
  const DataType dtype = values.dtype();
  const DataType physical = physical_dtype(dtype);
  switch (physical.tag()) {
    case DTag::UInt32: case DTag::UInt64: case DTag::Int8: case DTag::Int16: case DTag::Int32:
    case DTag::Int64: case DTag::Float32: case DTag::Float64: break;
    default: return std::nullopt;
  }
  // The loops below index values by group number, so there must be exactly one value per group.
  if (values.len() != groups.len()) return std::nullopt;
  const Column phys = column_to_physical(values);
  const NameStr name(values.name());
  return visit_tags_where<ScatterTagPred>(
      physical,
      [&]<class T>(std::type_identity<T>) -> std::optional<Column> {
        using Native = typename T::Native;
        const ChunkedColumn<T> typed = *column_as<T>(phys).value();
        const size_t n = groups.len();
        Series out = [&]() -> Series {
          // Without nulls the values can be written as plain natives into one buffer. Rechunking
          // comes first because contiguous_values needs a single run of memory to index by group.
          if (typed.null_count() == 0) {
            const ChunkedColumn<T> one = typed.rechunk();
            const std::span<const Native> v = one.contiguous_values().value();
            arrow::Vec<Native> buf = arrow::Vec<Native>::with_capacity(height);
            // The length is set before anything is written, so the buffer's contents mean nothing
            // until the loop fills them. This relies on the groups covering each row of the frame;
            // a row outside them would keep an undefined value.
            buf.set_len(height);
            Native* dst = buf.data();
            // Tasks split the groups, not the rows. They can write to the same buffer without
            // locks because no row belongs to two groups.
            worker_pool().install([&] {
              worker_pool().parallel_for(
                  0, n,
                  [&](size_t lo, size_t hi) {
                    for (size_t g = lo; g < hi; ++g) {
                      const Native x = v[g];
                      if (groups.is_slices()) {
                        const GroupSlice s = groups.slices()[g];
                        std::fill(dst + s[0], dst + s[0] + s[1], x);
                      } else {
                        for (uint32_t r : groups.row_lists()[g]) dst[r] = x;
                      }
                    }
                  },
                  1024);
            });
            return wrap_column_as_series(ChunkedColumn<T>::from_vec(name, std::move(buf)));
          }
          const std::vector<std::optional<Native>> v = typed.to_options();
          // Slots start out empty, and a group whose value is null writes an empty option, so its
          // rows come out null.
          std::vector<std::optional<Native>> rows(height);
          worker_pool().install([&] {
            worker_pool().parallel_for(
                0, n,
                [&](size_t lo, size_t hi) {
                  for (size_t g = lo; g < hi; ++g) for_each_group_row(groups, g, [&](uint32_t r) { rows[r] = v[g]; });
                },
                1024);
          });
          return wrap_column_as_series(ChunkedColumn<T>::from_options(name, rows));
        }();
        // The buffer holds physical values, so a logical type needs a cast to get its dtype back.
        // If that cast fails, none is returned and the caller falls back to the join instead of
        // reporting an error.
        if (dtype == physical) return column_from_series(std::move(out));
        Result<Series> cast = series_cast(out, dtype, CastMode::NonStrict);
        if (!cast) return std::nullopt;
        return column_from_series(std::move(*cast));
      },
      [] { return std::optional<Column>(); });
}

Column renamed(Column c, const std::optional<NameStr>& name) {
  if (name) c.rename(*name);
  return c;
}

class WindowEval final : public EvalExpr {
 public:
  // The facts are read from spec_, not from the parameter, which has been moved from by then. That
  // works because spec_ is declared before facts_ and so is initialized first.
  explicit WindowEval(WindowSpec spec) : spec_(std::move(spec)), facts_(window_facts(spec_.expr)) {}

  const plan::Expr* source_expr() const override { return &spec_.expr; }

  // Evaluates the partition keys, finds or builds the groups, runs the function once over them,
  // and then picks the way back to rows from the mapping and the state of the result. The cached
  // groups must be stored in sorted form before the function sees them.
  Result<Column> eval_on_frame(const DataFrame& frame, const RunState& state) const override {
    // With no rows there is nothing to group, so the result is an empty column with the function's
    // own name and dtype. Schema errors still surface here.
    if (frame.height() == 0 || frame.width() == 0) {
      VEXIL_ASSIGN_OR_RETURN(Field f, spec_.function->output_field(*frame.schema()));
      return column_full_null(f.name, 0, f.dtype);
    }
    std::vector<Column> keys;
    keys.reserve(spec_.partition_by.size());
    for (const EvalExprRef& k : spec_.partition_by) {
      VEXIL_ASSIGN_OR_RETURN(Column c, k->eval_on_frame(frame, state));
      keys.push_back(std::move(c));
    }
    const bool sorted_keys = std::all_of(keys.begin(), keys.end(), column_counts_as_sorted);
    // Explode emits its results partition after partition, so the order of the partitions is the
    // order of the output and has to be fixed. For the other mappings sorting is requested when
    // the keys already count as sorted and the function is neither a plain column, an explicit
    // list nor an aggregation.
    bool sort_groups = spec_.mapping == plan::WindowMapping::Explode ||
                       (!facts_.simple_column && sorted_keys && !facts_.explicit_list && !facts_.is_aggregation);
    if (facts_.mixes_aggregation) sort_groups = true;

    std::string key_text;
    std::optional<GroupIndexView> groups;
    const bool cache = state.cache_window();
    if (cache) {
      VEXIL_ASSIGN_OR_RETURN(key_text, cache_key(state));
      groups = state.get_window_groups(key_text);
    }
    if (!groups) {
      VEXIL_ASSIGN_OR_RETURN(GroupIndexView made, make_groups(frame, keys, sort_groups, state));
      groups = std::move(made);
    }
    // Cached groups are sorted even if this window does not need it. The key says nothing of
    // sort_groups, and the cached take indexes and join positions count partitions by position, so
    // windows sharing a key must see one partition order.
    if (sort_groups || cache) {
      groups->sort_by_first_row();
      if (cache) state.insert_window_groups(key_text, *groups);
    }
    // Held until the method returns, so it spans both the function's evaluation and the mapping
    // back to rows.
    StringCacheHolder hold;
    VEXIL_ASSIGN_OR_RETURN(GroupEvalContext ctx, spec_.function->eval_on_groups(frame, *groups, state));
    using plan::WindowMapping;
    const AggState st = ctx.state();
    // Tested before the aggregation state, so an Explode mapping flattens scalars, lists and
    // literals alike and does not check the result against the frame's height.
    if (spec_.mapping == WindowMapping::Explode) return explode(ctx);
    switch (st) {
      case AggState::AggregatedList:
        if (spec_.mapping == WindowMapping::Join) return join_results(frame.height(), keys, *groups, ctx, key_text, state);
        return map_results(frame.height(), keys, *groups, ctx, key_text, state);
      case AggState::AggregatedScalar:
        return join_results(frame.height(), keys, *groups, ctx, key_text, state);
      case AggState::NotAggregated:
        if (spec_.mapping == WindowMapping::Join) return join_results(frame.height(), keys, *groups, ctx, key_text, state);
        // The flat values still stand in frame order, so no take is needed. An order-by changes
        // nothing here: sending each value to its row would give back the same column.
        if (facts_.simple_column) return renamed(ctx.flat_values(), spec_.out_name);
        return map_results(frame.height(), keys, *groups, ctx, key_text, state);
      // The value does not depend on the partitions, so the first one is repeated to the frame's
      // height.
      case AggState::Literal:
        return renamed(column_repeat_first_value(ctx.values(), frame.height()), spec_.out_name);
    }
    VEXIL_UNREACHABLE();
  }

  Result<GroupEvalContext> eval_on_groups(const DataFrame&, const GroupIndexView&, const RunState&) const override {
    return EngineError::invalid_operation("window expression not allowed in aggregation");
  }

  Result<Field> output_field(const Schema& schema) const override {
    // function_expr has had its outer alias removed during planning, so the aliased name is put
    // back from out_name.
    VEXIL_ASSIGN_OR_RETURN(Field f, plan::expr_to_field(spec_.function_expr, schema, plan::FieldContext::Default));
    if (spec_.out_name) f.name = *spec_.out_name;
    return f;
  }

  void collect_input_columns(NameSet& names) const override {
    for (const EvalExprRef& k : spec_.partition_by) k->collect_input_columns(names);
    if (spec_.order_by) spec_.order_by->first->collect_input_columns(names);
    spec_.function->collect_input_columns(names);
  }

 private:
  // The cache key: the branch, the partition expressions' texts and the order-by suffix. Keys of one name but
  // different expressions (`a` and `a * 2`) must not share entries.
  Result<std::string> cache_key(const RunState& state) const {
    const auto* w = spec_.expr.get_if<plan::ex::Window>();
    std::string out = std::to_string(state.branch_index());
    if (w != nullptr) {
      out += window_partition_text(*w);
    } else {
      for (const EvalExprRef& k : spec_.partition_by) out += expr_display(k->source_expr());
    }
    if (spec_.order_by) {
      // The order expression enters the key through its source text. An evaluator without one
      // cannot be told apart from others, so it is refused instead of risking a shared entry.
      const plan::Expr* src = spec_.order_by->first->source_expr();
      if (src == nullptr) return EngineError::invalid_operation("cannot order by this expression in window function");
      out += window_order_suffix(*src, spec_.order_by->second);
    }
    return out;
  }

  Result<GroupIndexView> make_groups(const DataFrame& frame, const std::vector<Column>& keys, bool sort_groups,
                                     const RunState& state) const {
    // Grouping uses the partition keys alone. An order-by then rearranges the rows inside the
    // groups, which changes what order-dependent functions see and also where map_take_index sends
    // their results.
    VEXIL_ASSIGN_OR_RETURN(FrameGroupBy grouping, frame_group_by_keys(frame, keys, true, sort_groups));
    GroupIndexView groups = std::move(grouping.groups);
    if (!spec_.order_by) return groups;
    VEXIL_ASSIGN_OR_RETURN(Column order, spec_.order_by->first->eval_on_frame(frame, state));
    // Group rows are used as positions into this column, so it needs one value per frame row. A
    // single scalar is rejected too unless the frame has one row.
    if (order.len() != frame.height()) {
      return EngineError::shape_mismatch(
          "the order by expression evaluated to a length: {} that doesn't match the input DataFrame: {}", order.len(),
          frame.height());
    }
    VEXIL_ASSIGN_OR_RETURN(GroupIndex sorted,
                           sort_groups_by_key(groups, order.materialized_series(),
                                              spec_.order_by->second.descending, spec_.order_by->second.nulls_last));
    return GroupIndexView::share(std::move(sorted));
  }

  Result<Column> explode(GroupEvalContext& ctx) const {
    VEXIL_ASSIGN_OR_RETURN(Column lists, ctx.values_by_group());
    VEXIL_ASSIGN_OR_RETURN(Column flat, column_explode(lists));
    return renamed(std::move(flat), spec_.out_name);
  }

  // Looks for the first partition whose list length differs from its row count and names its key,
  // both lengths and the output. If the results are not lists, or no such partition is found, the
  // shorter message is returned.
  EngineError group_length_error(const std::vector<Column>& keys, const GroupIndexView& groups,
                                 const Column& aggregated) const {
    const std::string origin = origin_suffix(&spec_.expr);
    Result<const ListColumn*> lists = column_as_list(aggregated);
    if (lists) {
      const size_t n = std::min((*lists)->len(), groups.len());
      for (size_t g = 0; g < n; ++g) {
        std::optional<Series> row = list_row_series(**lists, g);
        if (!row || row->len() == groups.group_len(g)) continue;
        std::string key = "(";
        for (size_t k = 0; k < keys.size(); ++k) {
          if (k != 0) key += ", ";
          const Column& c = keys[k];
          // A key of length 1 applies to the whole frame, so it is read at 0; other keys are read
          // at the partition's first row.
          Result<AnyValue> v = column_get(c, c.len() == 1 ? 0 : groups.first_row(g));
          key += v ? any_value_display_text(*v) : std::string("?");
        }
        key += ")";
        std::string output;
        if (!format_series(*row, output)) output.clear();
        return EngineError::compute(
            "the length of the window expression did not match that of the group\n> group: {}\n> group length: "
            "{}\n> output: '{}'{}",
            key, groups.group_len(g), output, origin);
      }
    }
    return EngineError::compute("the length of the window expression did not match that of the group{}", origin);
  }

  // The k-th row of a partition (in the partition's stored order) receives the k-th value of its results.
  static IdxColumn map_take_index(const GroupIndexView& groups, size_t height) {
    const size_t n = groups.len();
    std::vector<size_t> starts(n + 1, 0);
    // Running offsets of the partitions in the flattened results, so tasks can fill their
    // partitions independently. For groups {0, 2} and {1, 3}, starts is 0, 2, 4 and the index
    // becomes [0, 2, 1, 3]: row 1 takes flattened value 2, the first result of the second group.
    for (size_t g = 0; g < n; ++g) starts[g + 1] = starts[g] + groups.group_len(g);
    arrow::Vec<uint32_t> take = arrow::Vec<uint32_t>::with_capacity(height);
    take.set_len(height);
    uint32_t* dst = take.data();
    worker_pool().install([&] {
      worker_pool().parallel_for(
          0, n,
          [&](size_t lo, size_t hi) {
            for (size_t g = lo; g < hi; ++g) {
              uint32_t p = uint32_t(starts[g]);
              for_each_group_row(groups, g, [&](uint32_t r) { dst[r] = p++; });
            }
          },
          1024);
    });
    return IdxColumn::from_vec(NameStr(), std::move(take));
  }

  Result<Column> map_results(size_t height, const std::vector<Column>& keys, const GroupIndexView& groups,
                             GroupEvalContext& ctx, const std::string& key_text, const RunState& state) const {
    VEXIL_ASSIGN_OR_RETURN(Column aggregated, ctx.values_by_group());
    VEXIL_ASSIGN_OR_RETURN(Column flattened, column_explode(aggregated));
    bool lengths_match = flattened.len() == height;
    if (lengths_match) {
      // Each list must fill its partition, not only the total match the frame: a missing or empty list
      // explodes to one null row.
      VEXIL_ASSIGN_OR_RETURN(const ListColumn* lists, column_as_list(aggregated));
      VEXIL_ASSIGN_OR_RETURN(std::vector<uint32_t> lengths, column_list_lengths(aggregated));
      lengths_match = lengths.size() == groups.len();
      for (size_t g = 0; g < lengths.size() && lengths_match; ++g) {
        const bool present = lengths[g] > 0 && list_row_series(*lists, g).has_value();
        // A missing or empty list counts as 1, matching the null row it explodes to. Lists of 1
        // and 3 values for groups of 3 and 1 rows add up to the right 4, yet fail here on the
        // first group.
        lengths_match = (present ? lengths[g] : 1u) == groups.group_len(g);
      }
    }
    if (!lengths_match) return group_length_error(keys, groups, aggregated);
    std::shared_ptr<const IdxColumn> take;
    // The index depends on the groups and not on the values, so windows with one key can share it
    // whatever function they run.
    if (state.cache_window()) take = state.get_window_map(key_text);
    if (!take) {
      take = std::make_shared<const IdxColumn>(map_take_index(groups, height));
      if (state.cache_window()) state.insert_window_map(key_text, take);
    }
    return column_take(flattened, *take);
  }

  Result<std::shared_ptr<const WindowJoinIds>> join_back_positions(const std::vector<Column>& keys,
                                                                    const GroupIndexView& groups) const {
    std::vector<Column> group_keys;
    // Takes the key values of each group, giving a right side with one row per group. A matched
    // right position is therefore a group number.
    for (const Column& k : keys) group_keys.emplace_back(group_keys_of_column(k.materialized_series(), groups));
    ops::LeftJoinIds ids;
    if (keys.size() == 1) {
      Series left = keys[0].materialized_series();
      Series right = group_keys[0].materialized_series();
      if (left.dtype().is(DTag::List)) {
        VEXIL_ASSIGN_OR_RETURN(left, ops::encode_join_keys(std::span<const Series>(&left, 1), true));
        VEXIL_ASSIGN_OR_RETURN(right, ops::encode_join_keys(std::span<const Series>(&right, 1), true));
      } else {
        // Both sides are converted alike, so the join compares the same representation of a
        // logical type. List keys are instead encoded into a single join key column.
        left = column_to_physical(Column(left)).materialized_series();
        right = column_to_physical(Column(right)).materialized_series();
      }
      VEXIL_ASSIGN_OR_RETURN(ids, ops::hash_join_left_dispatch(left, right, ops::JoinValidation::AnyToAny, true));
    } else {
      VEXIL_ASSIGN_OR_RETURN(DataFrame left, frame_new(keys));
      VEXIL_ASSIGN_OR_RETURN(DataFrame right, frame_new(group_keys));
      VEXIL_ASSIGN_OR_RETURN(ids, ops::left_join_multiple_keys(left, right, true));
    }
    // Rearranges the join's pairs into one entry per frame row. Rows that get no pair keep
    // kNoPartner.
    std::vector<uint32_t> per_row(keys.empty() ? 0 : keys[0].len(), ops::kNoPartner);
    for (size_t i = 0; i < ids.left.size(); ++i) {
      if (ids.left[i] < per_row.size()) per_row[ids.left[i]] = ids.right[i];
    }
    return std::make_shared<const WindowJoinIds>(std::move(per_row));
  }

  Result<Column> join_results(size_t height, const std::vector<Column>& keys, const GroupIndexView& groups,
                              GroupEvalContext& ctx, const std::string& key_text, const RunState& state) const {
    VEXIL_ASSIGN_OR_RETURN(Column aggregated, ctx.values_by_group());
    if (ctx.pending_update() == GroupUpdate::None && aggregated.len() == groups.len()) {
      // One value per partition, written straight onto the partition's rows: every row belongs to exactly one
      // partition, so every row is written once.
      if (std::optional<Column> scattered = scatter_group_values(aggregated, groups, height)) {
        Column out = std::move(*scattered);
        out.rename(NameStr(aggregated.name()));
        return out;
      }
    }
    std::shared_ptr<const WindowJoinIds> ids;
    if (state.cache_window()) ids = state.get_window_join(key_text);
    if (!ids) {
      std::vector<Column> full_keys;
      // A scalar key is repeated to the frame's height, because the join must yield one position
      // for each frame row and the groups index keys by row.
      for (const Column& k : keys) full_keys.push_back(k.len() == height ? k : column_repeat_first_value(k, height));
      VEXIL_ASSIGN_OR_RETURN(ids, join_back_positions(full_keys, groups));
      if (state.cache_window()) state.insert_window_join(key_text, ids);
    }
    const auto& rows = std::get<std::vector<uint32_t>>(*ids);
    std::vector<std::optional<uint32_t>> take(rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
      // The marker for no partner becomes an empty option, so the take yields null for that row
      // instead of reading at an invalid position.
      if (rows[i] != ops::kNoPartner) take[i] = rows[i];
    }
    const IdxColumn idx = IdxColumn::from_options(NameStr(), take);
    return renamed(column_take(aggregated, idx), spec_.out_name);
  }

  // Must stay above facts_, whose initializer reads it.
  WindowSpec spec_;
  WindowFacts facts_;
};

}  // namespace

EvalExprRef make_window_eval(WindowSpec spec) { return std::make_shared<WindowEval>(std::move(spec)); }

}  // namespace vexil::expr
