/// AggregationEval: one aggregation of one input, reduced over a whole frame or per group, with its partial and
/// finishing steps for the partitioned group-by.
#include <fmt/format.h>

#include <optional>
#include <vector>

#include "vexil-arrow/array/new.h"
#include "vexil-core/chunked_array/list/list.h"
#include "vexil-core/datatypes/arrow_convert.h"
#include "vexil-core/frame/column/column_forward.h"
#include "vexil-core/frame/column/column_group_agg.h"
#include "vexil-core/frame/column/column_views.h"
#include "vexil-core/frame/group_by/group_rows.h"
#include "vexil-core/series/downcast.h"
#include "vexil-core/frame/column/column_ops.h"
#include "vexil-core/frame/column/list_column_ops.h"
#include "vexil-core/frame/split.h"
#include "vexil-core/series/series_impl.h"
#include "vexil-error/macros.h"
#include "vexil-error/panic.h"
#include "vexil-expr/expressions/kinds.h"
#include "vexil-utils/worker_pool.h"

namespace vexil::expr {

// The enumerator's numeric value is the index into the table, so the entries must stay in the
// enumerators' order. A kind that is added or moved needs the same change here, because no bounds
// check stands before the lookup.
std::string_view group_agg_kind_name(GroupAggKind kind) {
  static constexpr std::string_view kNames[] = {
      "min",    "nan_min",  "max",      "nan_max", "median", "mean", "first", "last",
      "sum",    "groups",   "n_unique", "quantile", "count", "list", "std",  "var",
  };
  return kNames[static_cast<size_t>(kind)];
}

namespace {

// Larger columns are reduced piecewise on the pool by Min, Max and Sum.
constexpr size_t kSplitMinRows = 100000;

// The scalar's dtype becomes the column's dtype, so a null scalar still gives a typed row.
Column one_row(NameStr name, Scalar s) { return Column(ScalarColumn(std::move(name), std::move(s), 1)); }

// Takes the column by value, so callers can rename a fresh result inside a return statement. They
// pass the name saved from the input, which keeps the output name independent of what an
// aggregation helper puts on its result.
Column named(Column c, NameStr name) {
  c.rename(std::move(name));
  return c;
}

// The index column holds 32-bit values, so the count must fit in 32 bits.
Column one_u32(NameStr name, size_t v) {
  arrow::Vec<uint32_t> values;
  values.push_back(uint32_t(v));
  return column_from_series(wrap_column_as_series(IdxColumn::from_vec(std::move(name), std::move(values))));
}

EngineError no_propagating_extremes() {
  return EngineError::invalid_operation("activate 'propagate_nans' feature");
}

// A value whose type is still unknown but tagged as float counts as float here, so the NaN-aware
// kinds are not turned into the plain ones for it.
bool is_float_like(const DataType& t) {
  return t.is_float() || t.is_unknown_of(UnknownTag::Float);
}

// Reduces `c` by `f`, cutting a large column into one piece per pool thread and reducing the partial results again
// (so a float sum adds per-piece sums).
template <class F>
Result<Scalar> split_reduce(const Column& c, bool single_pass, F f) {
  // A column of 99,999 rows goes to `f` in one call, one of 100,000 rows may be split. A call that
  // already runs on a pool thread does not split again, so pool tasks do not wait on further pool
  // tasks of their own.
  if (single_pass || c.len() < kSplitMinRows || worker_pool().is_worker_thread()) return f(c);
  const size_t k = thread_count();
  if (k < 2) return f(c);
  // Each piece is an offset and a length. `f` must give the right answer when applied to its own
  // partial results: a minimum of minimums or a sum of sums does, a mean of means would not.
  const auto pieces = even_split_offsets(c.len(), k);
  // One slot per piece: each task writes just its own slot, so no lock is needed. The optional is
  // there because a slot has no result until its task has run.
  std::vector<std::optional<Result<Scalar>>> partial(pieces.size());
  worker_pool().install([&] {
    worker_pool().parallel_for_each(pieces.size(), [&](size_t i) {
      partial[i].emplace(f(column_slice(c, int64_t(pieces[i].first), pieces[i].second)));
    });
  });
  // Errors are looked for in piece order, so the one returned does not depend on which task
  // finished first.
  for (auto& r : partial) {
    if (!r->has_value()) return std::move(*r).error();
  }
  // The dtype comes from a partial result, not from `c`, because a reduction may return another
  // dtype than its input. It must be read before the loop below moves the scalars out.
  const DataType dtype = (**partial[0]).dtype;
  std::optional<Series> joined;
  for (auto& r : partial) {
    // Partials are appended in their physical form and the logical dtype is put back afterwards.
    // With four pieces this builds a four-row column, which the last call of `f` reduces to the
    // final scalar.
    Series s = series_to_physical(scalar_to_series(std::move(**r), NameStr(c.name())));
    if (!joined) {
      joined = std::move(s);
    } else {
      VEXIL_TRY(series_append(*joined, s));
    }
  }
  VEXIL_ASSIGN_OR_RETURN(Series logical, series_from_physical(*joined, dtype));
  return f(column_from_series(std::move(logical)));
}

// Evaluates its input first and then lets the kind in the spec choose the reduction. Whole-frame
// evaluation yields one row, grouped evaluation one row per group. The partitioned group-by
// instead calls aggregate_partition on each partition and finish_partitions on the collected
// partial rows; the two must support the same kinds, and a partial must have the shape that the
// finishing step expects.
class AggregationEval final : public PartitionedAggExpr {
 public:
  AggregationEval(std::optional<Field> field, EvalExprRef input, GroupAggSpec spec, bool single_pass)
      : field_(std::move(field)), input_(std::move(input)), spec_(spec), single_pass_(single_pass) {}

  // No plan expression is kept here, so callers must be ready for a null pointer.
  const plan::Expr* source_expr() const override { return nullptr; }

  Result<Column> eval_on_frame(const DataFrame& frame, const RunState& state) const override {
    VEXIL_ASSIGN_OR_RETURN(Column c, input_->eval_on_frame(frame, state));
    GroupAggKind kind = spec_.kind;
    // Values that are not floats cannot be NaN, so the NaN-aware extremes equal the plain ones and
    // are mapped to them. For floats the kind stays as it is and ends in the error below.
    if (!is_float_like(c.dtype())) {
      if (kind == GroupAggKind::NanMin) kind = GroupAggKind::Min;
      if (kind == GroupAggKind::NanMax) kind = GroupAggKind::Max;
    }
    const NameStr name(c.name());
    switch (kind) {
      case GroupAggKind::Min:
      case GroupAggKind::Max: {
        auto f = [kind](const Column& x) {
          return kind == GroupAggKind::Min ? column_min_reduce(x) : column_max_reduce(x);
        };
        // A flag for either sort direction counts. Such a column, like a scalar or one with fewer
        // than two rows, goes to the reduction whole, with its flag intact, instead of being cut
        // into pieces.
        const bool sorted = column_is_sorted_flag(c) != Sortedness::Not;
        if (c.is_scalar() || c.len() < 2 || sorted) {
          VEXIL_ASSIGN_OR_RETURN(Scalar s, f(c));
          return one_row(name, std::move(s));
        }
        VEXIL_ASSIGN_OR_RETURN(Scalar s, split_reduce(c, single_pass_, f));
        return one_row(name, std::move(s));
      }
      case GroupAggKind::Sum: {
        auto sum = [](const Column& x) { return column_sum_reduce(x); };
        // Float addition is not associative, so a split sum can differ in its last digits from a
        // sum made in one call, and can vary with the number of threads. With `single_pass_` set,
        // the whole column goes to one call.
        VEXIL_ASSIGN_OR_RETURN(Scalar s, split_reduce(c, single_pass_, sum));
        return one_row(name, std::move(s));
      }
      case GroupAggKind::Median: {
        VEXIL_ASSIGN_OR_RETURN(Scalar s, column_median_reduce(c));
        return one_row(name, std::move(s));
      }
      case GroupAggKind::Mean:
        return one_row(name, column_mean_reduce(c));
      case GroupAggKind::Std:
      case GroupAggKind::Var: {
        VEXIL_ASSIGN_OR_RETURN(Scalar s, kind == GroupAggKind::Std ? column_std_reduce(c, spec_.param)
                                                                   : column_var_reduce(c, spec_.param));
        return one_row(name, std::move(s));
      }
      case GroupAggKind::First:
        // The head of an empty column would have no rows, so an empty input gives one typed null
        // instead. This keeps the result at exactly one row, as returns_scalar promises; Last does
        // the same.
        return c.is_empty() ? column_full_null(name, 1, c.dtype()) : column_head(c, 1);
      case GroupAggKind::Last:
        return c.is_empty() ? column_full_null(name, 1, c.dtype()) : column_tail(c, 1);
      case GroupAggKind::NUnique: {
        VEXIL_ASSIGN_OR_RETURN(size_t n, column_n_unique(c));
        return one_u32(name, n);
      }
      case GroupAggKind::Count:
        // A non-zero parameter means that nulls are counted. For five rows with two nulls the
        // result is 5 with it and 3 without it.
        return one_u32(name, spec_.param != 0 ? c.len() : c.len() - c.null_count());
      case GroupAggKind::Implode:
        return Column(wrap_column_as_series(column_implode(c).with_name(name)));
      case GroupAggKind::NanMin:
      case GroupAggKind::NanMax:
        return no_propagating_extremes();
      // Neither kind is evaluated on a whole frame, so both leave the switch and reach the panic
      // below.
      case GroupAggKind::Groups:
      case GroupAggKind::Quantile:
        break;
    }
    panic(fmt::format("internal error: the {} aggregation is never evaluated on a whole frame",
                      group_agg_kind_name(kind)));
  }

  Result<GroupEvalContext> eval_on_groups(const DataFrame& frame, const GroupIndexView& groups,
                                          const RunState& state) const override {
    VEXIL_ASSIGN_OR_RETURN(GroupEvalContext ctx, input_->eval_on_groups(frame, groups, state));
    if (ctx.state() == AggState::Literal) return EngineError::compute("cannot aggregate a literal");
    // Implode is let through because it can wrap the single value of each group in a list; for the
    // other kinds a second aggregation is an error.
    if (ctx.state() == AggState::AggregatedScalar && spec_.kind != GroupAggKind::Implode) {
      return EngineError::compute("cannot aggregate as {}, the column is already aggregated",
                                  group_agg_kind_name(spec_.kind));
    }
    // The name is copied now because the default case below moves the context away.
    const NameStr name(ctx.values().name());
    // A placeholder: each case that does not return or panic assigns `out` before the switch ends.
    Column out = Column(series_new_null(NameStr(), 0));
    switch (spec_.kind) {
      case GroupAggKind::Count: {
        VEXIL_ASSIGN_OR_RETURN(out, count_per_group(ctx, name));
        break;
      }
      case GroupAggKind::Implode: {
        // Each group's row becomes [[its values]]: the finished context explodes one level away.
        if (ctx.state() == AggState::AggregatedScalar) {
          // One value per group becomes one list of length 1 per group: the rows 7, 8, 9 turn into
          // [7], [8], [9].
          const ReshapeDimension dims[] = {ReshapeDimension::infer(), ReshapeDimension::specified(1)};
          VEXIL_ASSIGN_OR_RETURN(out, column_reshape_list(ctx.values(), dims));
        } else {
          // The input's values are first gathered into one list per group, and each of those rows
          // is then wrapped in a list of its own, so a group holding 1 and 2 becomes [[1, 2]].
          VEXIL_ASSIGN_OR_RETURN(Column lists, ctx.values_by_group());
          out = Column(wrap_column_as_series(column_as_list_rows(lists)));
        }
        break;
      }
      case GroupAggKind::Groups:
        // The rows come from the context's current groups and not from the `groups` argument,
        // because the input may have changed its groups while it was evaluated.
        out = Column(wrap_column_as_series(group_index_as_list(*ctx.current_groups().as_index())));
        break;
      case GroupAggKind::NanMin:
      case GroupAggKind::NanMax:
        return no_propagating_extremes();
      case GroupAggKind::Quantile:
        panic("internal error: a quantile aggregation is planned as a quantile expression");
      default: {
        // The values and the groups are taken out together because the row numbers in the groups
        // refer to exactly these values. The context is moved from here and must not be read
        // afterwards.
        VEXIL_ASSIGN_OR_RETURN(auto flat, std::move(ctx).final_values_and_groups());
        const std::shared_ptr<const GroupIndex> g = flat.second.as_index();
        VEXIL_ASSIGN_OR_RETURN(out, aggregate_values(flat.first, *g));
        break;
      }
    }
    // The finished column has one row per group, so it is paired with the caller's groups, even if
    // the input's context had replaced its own.
    return GroupEvalContext(named(std::move(out), name), groups, true);
  }

  Result<Field> output_field(const Schema& schema) const override {
    // The planned field wins. The fallback is the input's field unchanged, so a caller that needs
    // the dtype after aggregation has to supply a field.
    if (field_) return *field_;
    return input_->output_field(schema);
  }

  void collect_input_columns(NameSet& names) const override { input_->collect_input_columns(names); }
  bool returns_scalar() const override { return true; }

  Result<Column> aggregate_partition(const DataFrame& frame, const GroupIndexView& groups,
                                     const RunState& state) const override {
    // The input must have a partitioned form itself. Kinds whose partial rows cannot simply be
    // reduced again end in the panic below: the means of {1, 2} and {6} are 1.5 and 6, whose mean
    // is 3.75, while the mean of the three values is 3.
    VEXIL_ASSIGN_OR_RETURN(Column c, expect_partitioned(*input_).aggregate_partition(frame, groups, state));
    const std::shared_ptr<const GroupIndex> g = groups.as_index();
    const NameStr name(c.name());
    switch (spec_.kind) {
      case GroupAggKind::Min: return named(column_agg_min(c, *g), name);
      case GroupAggKind::Max: return named(column_agg_max(c, *g), name);
      case GroupAggKind::First: return named(column_agg_first(c, *g), name);
      case GroupAggKind::Last: return named(column_agg_last(c, *g), name);
      case GroupAggKind::Sum: return named(column_agg_sum(c, *g), name);
      case GroupAggKind::Count:
        // With nulls counted, the group lengths are the answer and the values are not needed. A
        // count of valid values has no partitioned form here and falls through to the panic.
        if (spec_.param != 0) return group_index_lengths(*g, name);
        break;
      case GroupAggKind::Implode:
        // One plain list per group, without the extra list level; finish_partitions adds that
        // level after joining the partial lists.
        return named(column_from_series(c.materialized_series().impl().group_list(*g)), name);
      default:
        break;
    }
    no_partitioned_form();
  }

  Result<Column> finish_partitions(Column partial, const GroupIndexView& groups, const RunState&) const override {
    // These groups number the rows of `partial`, not rows of the original frame: they gather the
    // partial results that belong to one final group.
    const std::shared_ptr<const GroupIndex> g = groups.as_index();
    const NameStr name(partial.name());
    switch (spec_.kind) {
      case GroupAggKind::Min: return named(column_agg_min(partial, *g), name);
      case GroupAggKind::Max: return named(column_agg_max(partial, *g), name);
      // First and Last depend on order: the partial rows of a group must be listed in the order of
      // the partitions, or the value of a wrong partition is picked.
      case GroupAggKind::First: return named(column_agg_first(partial, *g), name);
      case GroupAggKind::Last: return named(column_agg_last(partial, *g), name);
      case GroupAggKind::Sum: return named(column_agg_sum(partial, *g), name);
      case GroupAggKind::Count:
        // The partial counts add up.
        if (spec_.param != 0) return named(column_agg_sum(partial, *g), name);
        break;
      case GroupAggKind::Implode:
        return combine_partial_lists(partial, *g, name);
      default:
        break;
    }
    no_partitioned_form();
  }

 private:
  // Every final group's partial lists joined into one list, then packed as [[values]].
  static Result<Column> combine_partial_lists(const Column& partial, const GroupIndex& g, const NameStr& name) {
    VEXIL_ASSIGN_OR_RETURN(const ListColumn* lists, column_as_list(partial));
    const Series all = wrap_column_as_series(ListColumn(*lists));
    // `rows.rows` holds the partial row numbers laid out group after group, and `rows.offsets`
    // marks where each group starts and ends in that layout, with one entry more than there are
    // groups.
    GatheredGroupRows rows = gather_group_rows(g, lists->len());
    const IdxColumn idx = IdxColumn::from_slice(NameStr(), rows.rows);
    // One gather of every group's partial lists, in final group order; their values laid end to end.
    const Series gathered = all.impl().gather_by_column_unchecked(idx);
    const ListColumn& ordered = downcast_series<ListType>(gathered);
    // One chunk gives one offsets buffer for all gathered rows, so a group boundary can be used
    // directly as an index into it.
    const ListColumn one = ordered.rechunk();
    std::vector<int64_t> offsets;
    offsets.reserve(rows.offsets.size());
    ChunkVec values;
    if (one.n_chunks() != 0) {
      const arrow::LargeListArray& a = one.chunk(0);
      std::span<const int64_t> o = a.offsets().span();
      // An array may begin in the middle of its values buffer. Subtracting the first offset, and
      // copying the values from that point, makes both start at zero.
      const int64_t base = o.front();
      // The offset at each group boundary is kept and those between are dropped, which joins the
      // lists. Gathered lists [1, 2], [3], [4, 5, 6] have the offsets 0, 2, 3, 6; with the group
      // boundaries 0, 2, 3 the kept offsets are 0, 3, 6, which gives [1, 2, 3] and [4, 5, 6].
      for (int64_t r : rows.offsets) offsets.push_back(o[size_t(r)] - base);
      values.push_back(a.values().slice_copy_no_check(size_t(base), size_t(o.back() - base)));
    } else {
      // Without a chunk there are no values, so equal offsets give each group an empty list.
      offsets.assign(rows.offsets.size(), 0);
    }
    // A list array needs a child even when it has no values; this one is empty but carries the
    // physical inner type.
    if (values.empty()) values.push_back(arrow::new_empty_array(data_type_to_arrow(physical_dtype(lists->dtype().inner()))));
    arrow::ArrayRef child = std::move(values[0]);
    arrow::ArrowDataType child_dtype = child->dtype();
    arrow::Vec<int64_t> off = arrow::Vec<int64_t>::from_span(offsets);
    ChunkVec chunks;
    // The unchecked offsets rely on the construction above: they start at zero, do not decrease
    // and end at the child's length. No validity is passed, so no joined list is null.
    chunks.push_back(std::make_unique<arrow::LargeListArray>(arrow::LargeListArray::new_checked(
        arrow::large_list_dtype_of(std::move(child_dtype)),
        arrow::OffsetsBuffer<int64_t>::new_unchecked(arrow::Buffer<int64_t>(std::move(off))), std::move(child),
        std::nullopt)));
    // The child holds physical values, so the list dtype of the partials is given explicitly to
    // restore the logical type.
    ListColumn joined = ListColumn::from_name_chunks_dtype(name, std::move(chunks), lists->dtype());
    return Column(wrap_column_as_series(series_as_list_rows(wrap_column_as_series(std::move(joined)))));
  }

  // Being noreturn, this lets both partition methods end with the call and no return value.
  [[noreturn]] void no_partitioned_form() const {
    panic(fmt::format("not implemented: the {} aggregation has no partitioned form", group_agg_kind_name(spec_.kind)));
  }

  Result<Column> aggregate_values(const Column& v, const GroupIndex& g) const {
    // Covers the kinds that eval_on_groups sends to its default case; it handles or rejects the
    // others itself, so they do not reach the end of this function.
    switch (spec_.kind) {
      case GroupAggKind::Min: return column_agg_min(v, g);
      case GroupAggKind::Max: return column_agg_max(v, g);
      case GroupAggKind::Median: return column_agg_median(v, g);
      case GroupAggKind::Mean: return column_agg_mean(v, g);
      case GroupAggKind::Sum: return column_agg_sum(v, g);
      case GroupAggKind::First: return column_agg_first(v, g);
      case GroupAggKind::Last: return column_agg_last(v, g);
      case GroupAggKind::NUnique: return column_agg_n_unique(v, g);
      case GroupAggKind::Std: return column_agg_std(v, g, spec_.param);
      case GroupAggKind::Var: return column_agg_var(v, g, spec_.param);
      default: break;
    }
    VEXIL_UNREACHABLE();
  }

  // Whether a value of the context is null: for lists, a missing list or a null inside one.
  static Result<bool> holds_null_values(const GroupEvalContext& ctx) {
    // The column's own null count sees missing rows but not nulls inside a list, so list contexts
    // need the second look below.
    if (ctx.values().null_count() != 0) return true;
    if (ctx.state() != AggState::AggregatedList) return false;
    VEXIL_ASSIGN_OR_RETURN(const ListColumn* lists, column_as_list(ctx.values()));
    bool nulls = false;
    // The check may also see a null that no row's range covers. That is harmless: it sends the
    // caller to the exact count instead of the shortcut by lengths.
    lists->for_each_chunk([&](const arrow::LargeListArray& a) { nulls = nulls || a.values().null_count() != 0; });
    return nulls;
  }

  // The number of values per group: group lengths when nulls count or there are none, else the valid values.
  Result<Column> count_per_group(GroupEvalContext& ctx, const NameStr& name) const {
    const bool include_nulls = spec_.param != 0;
    bool lengths_count = include_nulls;
    if (!include_nulls) {
      VEXIL_ASSIGN_OR_RETURN(const bool nulls, holds_null_values(ctx));
      lengths_count = !nulls;
    }
    if (lengths_count) {
      // A pending update says how the groups would have to be rebuilt. Each case reads the lengths
      // from the cheapest source that is already correct, and FromValueLengths takes them from the
      // lists themselves.
      switch (ctx.pending_update()) {
        case GroupUpdate::None:
          return group_index_lengths(*ctx.current_groups().as_index(), name);
        case GroupUpdate::FromGroupLengths:
          // The update keeps the lengths, so the stored groups answer without being rebuilt.
          return group_index_lengths(*ctx.raw_groups().as_index(), name);
        case GroupUpdate::FromValueLengths: {
          VEXIL_ASSERT(ctx.values().dtype().is(DTag::List), "impl error, should be a list at this point");
          VEXIL_ASSIGN_OR_RETURN(std::vector<uint32_t> lengths, column_list_lengths(ctx.values()));
          arrow::Vec<uint32_t> v = arrow::Vec<uint32_t>::from_span(lengths);
          return column_from_series(wrap_column_as_series(IdxColumn::from_vec(name, std::move(v))));
        }
      }
    }
    // Reached when nulls must be left out and some may exist. Literals and aggregated scalars
    // cannot get here, since eval_on_groups rejects both for a count.
    switch (ctx.state()) {
      case AggState::AggregatedList: {
        // The valid values of each group's list (a missing list counts none).
        VEXIL_ASSIGN_OR_RETURN(const ListColumn* lists, column_as_list(ctx.values()));
        arrow::Vec<uint32_t> counts = arrow::Vec<uint32_t>::with_capacity(lists->len());
        lists->for_each_chunk([&](const arrow::LargeListArray& a) {
          std::span<const int64_t> o = a.offsets().span();
          const arrow::Bitmap* lv = a.validity();
          const arrow::Bitmap* vv = a.values().validity();
          // An Arrow null array has no validity bitmap. Without this flag the missing bitmap would
          // be read as "all valid" and its nulls would be counted.
          const bool null_values = a.values().dtype().tag() == arrow::ArrowTypeTag::Null;
          for (size_t i = 0; i + 1 < o.size(); ++i) {
            uint32_t n = 0;
            if ((lv == nullptr || lv->get_bit_unchecked(i)) && !null_values) {
              // The offsets index the child array directly. With offsets 0, 3, 5 and a null at
              // position 1, the counts are 2 and 2.
              for (int64_t k = o[i]; k < o[i + 1]; ++k) n += vv == nullptr || vv->get_bit_unchecked(size_t(k));
            }
            counts.push_back(n);
          }
        });
        return column_from_series(wrap_column_as_series(IdxColumn::from_vec(name, std::move(counts))));
      }
      case AggState::NotAggregated: {
        const GroupIndexView& g = ctx.current_groups();
        // A column of null type has no valid value, so each group gets 0 without a look at the
        // values.
        if (ctx.values().dtype().is(DTag::Null)) {
          arrow::Vec<uint32_t> zeros(g.len(), 0u);
          return column_from_series(wrap_column_as_series(IdxColumn::from_vec(name, std::move(zeros))));
        }
        return column_count_valid_per_group(ctx.values(), *g.as_index(), name);
      }
      default:
        break;
    }
    VEXIL_UNREACHABLE();
  }

  std::optional<Field> field_;
  EvalExprRef input_;
  // The meaning of the parameter depends on the kind: Std and Var pass it to their reductions, and
  // Count reads non-zero as "include nulls".
  GroupAggSpec spec_;
  // Affects whole-frame Min, Max and Sum alone; the grouped and partitioned methods do not read
  // it.
  bool single_pass_;
};

}  // namespace

EvalExprRef make_aggregation_eval(std::optional<Field> field, EvalExprRef input, GroupAggSpec spec,
                                  bool single_pass) {
  return std::make_shared<AggregationEval>(std::move(field), std::move(input), spec, single_pass);
}

}  // namespace vexil::expr
