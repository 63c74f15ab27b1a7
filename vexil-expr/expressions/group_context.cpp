/// GroupEvalContext: state transitions, lazy regrouping and per-group reading of values.
#include "vexil-expr/expressions/group_context.h"

#include "vexil-core/chunked_array/list/list.h"
#include "vexil-core/frame/column/column_forward.h"
#include "vexil-core/frame/column/column_views.h"
#include "vexil-core/frame/column/list_column_ops.h"
#include "vexil-error/error.h"
#include "vexil-error/macros.h"
#include "vexil-error/panic.h"
#include "vexil-expr/expressions/eval_expr.h"

namespace vexil::expr {

namespace {

// Keeps values, groups and state in step while an expression is evaluated per group. Flat values
// are turned into one list per group only when `values_by_group` or `group_values` asks for it,
// and the groups then get a pending update instead of an immediate rebuild. `current_groups`
// carries that update out on the next read, so the groups match the values again once exploded. A
// caller that replaces the values and wants an update must set the update afterwards, because
// `set_values` may read the groups and `set_groups` clears it.
Column placeholder_column() { return Column(series_new_null(NameStr(), 0)); }

AggState aggregated_state(const Column& values) {
  return values.dtype().is(DTag::List) ? AggState::AggregatedList : AggState::AggregatedScalar;
}

// Lays the groups one after another: group g gets [sum of the earlier lengths, its own length].
GroupIndexView consecutive_slices(const std::vector<uint32_t>& lengths, bool empty_takes_a_row) {
  GroupSlices out;
  out.slices.reserve(lengths.size());
  uint64_t offset = 0;
  for (uint32_t n : lengths) {
    out.slices.push_back({static_cast<uint32_t>(offset), n});
    // An empty or missing list explodes to one null row, which the groups must step over.
    offset += n == 0 && empty_takes_a_row ? 1 : n;
  }
  return GroupIndexView::share(GroupIndex{std::move(out)});
}

}  // namespace

GroupEvalContext::GroupEvalContext(Column values, GroupIndexView groups, bool aggregated)
    : values_(std::move(values)), groups_(std::move(groups)), state_(AggState::NotAggregated) {
  if (aggregated) {
    VEXIL_ASSERT(values_.len() == groups_.len(), "assertion failed: aggregated values have one row per group");
    state_ = aggregated_state(values_);
  }
}

GroupEvalContext GroupEvalContext::literal(Column values, GroupIndexView groups) {
  // Built as not aggregated to pass by the one-row-per-group assertion, which a one-row literal
  // would break; the state is then overwritten.
  GroupEvalContext ctx(std::move(values), std::move(groups), false);
  ctx.state_ = AggState::Literal;
  return ctx;
}

// The state and groups stay as they were, so new values have to be set before the context is read
// again.
Column GroupEvalContext::take_values() { return std::exchange(values_, placeholder_column()); }

Status GroupEvalContext::set_values(Column values, bool aggregated, const plan::Expr* source, bool keep_literal) {
  AggState next;
  if (aggregated && values.dtype().is(DTag::List)) {
    // This may apply a pending update that reads the list lengths of the old values, so it has to
    // run before `values_` is replaced.
    const size_t groups = group_count();
    if (values.len() != groups) {
      return EngineError::compute(
          "aggregation expression '{}' produced a different number of elements: {} than the number of groups: {} "
          "(this is likely invalid)",
          expr_display(source), values.len(), groups);
    }
    next = AggState::AggregatedList;
  } else if (aggregated) {
    next = AggState::AggregatedScalar;
  } else if (state_ == AggState::AggregatedScalar) {
    // Values computed from one row per group are still one row per group, even if the caller does
    // not say so.
    next = AggState::AggregatedScalar;
  } else if (state_ == AggState::Literal && keep_literal && values.len() == 1) {
    // A result of any other length no longer counts as a literal and is treated as flat rows.
    next = AggState::Literal;
  } else {
    next = AggState::NotAggregated;
  }
  values_ = std::move(values);
  state_ = next;
  return {};
}

void GroupEvalContext::set_literal(Column values) {
  values_ = std::move(values);
  state_ = AggState::Literal;
}

void GroupEvalContext::set_state(AggState state, Column values) {
  // Stores both as given, without the group count check of `set_values`.
  state_ = state;
  values_ = std::move(values);
}

void GroupEvalContext::set_groups(GroupIndexView groups) {
  if (state_ == AggState::AggregatedList) {
    // New groups address flat rows, which lists do not offer, so the lists are flattened before
    // the groups change.
    Result<Column> exploded = column_explode(values_);
    VEXIL_ASSERT(exploded.has_value(), "assertion failed: exploding per-group lists succeeds");
    values_ = std::move(*exploded);
    state_ = AggState::NotAggregated;
  }
  groups_ = std::move(groups);
  // A leftover update would rebuild the groups just set on their next read.
  pending_update_ = GroupUpdate::None;
}

const GroupIndexView& GroupEvalContext::current_groups() {
  // Cleared before the work, so an update is applied once.
  const GroupUpdate update = std::exchange(pending_update_, GroupUpdate::None);
  // Row lists [0, 3] and [1, 2, 4] become {0, 2} and {2, 3}, the places their values have after
  // exploding. Slices are left alone here; overlapping ones are dealt with in
  // `final_values_and_groups`.
  if (update == GroupUpdate::FromGroupLengths && !groups_.is_slices()) {
    std::vector<uint32_t> lengths;
    lengths.reserve(groups_.len());
    for (const auto& rows : groups_.row_lists()) lengths.push_back(static_cast<uint32_t>(rows.len()));
    groups_ = consecutive_slices(lengths, false);
  } else if (update == GroupUpdate::FromValueLengths) {
    // This update is only valid while the values are lists, because their lengths define the
    // groups.
    VEXIL_ASSERT(values_.dtype().is(DTag::List), "impl error, should be a list at this point");
    Result<std::vector<uint32_t>> lengths = column_list_lengths(values_);
    VEXIL_ASSERT(lengths.has_value(), "assertion failed: list lengths are readable");
    groups_ = consecutive_slices(*lengths, true);
  }
  return groups_;
}

Result<Column> GroupEvalContext::values_by_group() {
  switch (state_) {
    case AggState::NotAggregated: {
      // Reading through `current_groups` applies a pending update first, so the values are
      // collected by groups that match them.
      std::shared_ptr<const GroupIndex> index = current_groups().as_index();
      VEXIL_ASSIGN_OR_RETURN(Column lists, column_group_list(values_, *index));
      values_ = std::move(lists);
      state_ = AggState::AggregatedList;
      sorted_ = true;
      // The lists now hold the values in group order, so the old row numbers would be wrong once
      // they are exploded.
      pending_update_ = GroupUpdate::FromGroupLengths;
      return values_;
    }
    case AggState::Literal: {
      const size_t n = current_groups().len();
      // One list per group: `n` rows, the width inferred.
      const ReshapeDimension dims[] = {ReshapeDimension::specified(n), ReshapeDimension::infer()};
      // Only the literal's first value is used: 7 with three groups becomes [7], [7], [7].
      VEXIL_ASSIGN_OR_RETURN(Column lists, column_reshape_list(column_repeat_first_value(values_, n), dims));
      values_ = std::move(lists);
      state_ = AggState::AggregatedList;
      return values_;
    }
    case AggState::AggregatedList:
    case AggState::AggregatedScalar:
      return values_;
  }
  VEXIL_UNREACHABLE();
}

Column GroupEvalContext::flat_values() const {
  // Works on a copy and leaves the state alone, so another call explodes the lists again.
  if (state_ != AggState::AggregatedList) return values_;
  Result<Column> exploded = column_explode(values_);
  VEXIL_ASSERT(exploded.has_value(), "assertion failed: exploding per-group lists succeeds");
  return std::move(*exploded);
}

Result<Column> GroupEvalContext::finalize_values() {
  if (state_ == AggState::Literal) {
    const size_t n = current_groups().len();
    // Gives plain rows, where `values_by_group` would give one-element lists, and leaves the
    // context a Literal.
    return column_repeat_first_value(values_, n);
  }
  return values_by_group();
}

Result<std::pair<Column, GroupIndexView>> GroupEvalContext::final_values_and_groups() && {
  // Comes first because a pending update may need the list lengths, which are lost once the values
  // are exploded or moved out.
  current_groups();
  if (state_ != AggState::AggregatedList) return std::pair{std::move(values_), std::move(groups_)};
  VEXIL_ASSIGN_OR_RETURN(Column exploded, column_explode(values_));
  if (groups_.is_slices() && groups_.overlapping()) {
    // Exploding overlapping windows repeats rows: address the exploded rows with consecutive slices, in a
    // copy, so the shared index is left as it is.
    std::vector<uint32_t> lengths;
    lengths.reserve(groups_.len());
    // Windows {0, 2} and {1, 2} share row 1; exploded they fill four rows, addressed by {0, 2} and
    // {2, 2}.
    for (const GroupSlice& s : groups_.slices()) lengths.push_back(s[1]);
    return std::pair{std::move(exploded), consecutive_slices(lengths, false)};
  }
  return std::pair{std::move(exploded), std::move(groups_)};
}

DataType GroupEvalContext::value_dtype() const {
  if (state_ == AggState::AggregatedList) return values_.dtype().inner();
  return values_.dtype();
}

bool GroupEvalContext::is_scalar_like() const {
  return state_ == AggState::AggregatedScalar || (state_ == AggState::Literal && values_.len() == 1);
}

Result<std::vector<std::optional<Series>>> GroupEvalContext::group_values(bool keep_names) {
  NameStr name = keep_names ? NameStr(values_.name()) : NameStr();
  std::vector<std::optional<Series>> out;
  switch (state_) {
    case AggState::AggregatedScalar: {
      const size_t n = current_groups().len();
      const Series& all = values_.materialized_series();
      out.reserve(n);
      // One row per group, so group g is the one-row slice at g.
      for (size_t g = 0; g < n; ++g) out.emplace_back(series_with_name(all.slice(int64_t(g), 1), name));
      return out;
    }
    case AggState::Literal: {
      const size_t n = current_groups().len();
      Series one = series_with_name(values_.materialized_series(), name);
      // Each group gets the whole literal, including one of several rows, whereas
      // `finalize_values` repeats only the first value.
      out.assign(n, one);
      return out;
    }
    case AggState::NotAggregated:
      // Changes the context itself: `values_` holds lists afterwards, which the next case reads.
      VEXIL_TRY(values_by_group());
      [[fallthrough]];
    case AggState::AggregatedList: {
      VEXIL_ASSIGN_OR_RETURN(const ListColumn* lists, column_as_list(values_));
      out.reserve(lists->len());
      for (size_t g = 0; g < lists->len(); ++g) {
        std::optional<Series> row = list_row_series(*lists, g);
        // A null list stays an empty optional, so entry g still belongs to group g.
        if (row) row->rename(name);
        out.push_back(std::move(row));
      }
      return out;
    }
  }
  VEXIL_UNREACHABLE();
}

}  // namespace vexil::expr
