/// GroupEvalContext: the values an expression produced per group, the groups addressing them, and their state.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>

#include "vexil-core/frame/column/column.h"
#include "vexil-core/frame/group_by/group_index.h"
#include "vexil-error/result.h"
#include "vexil-plan/dsl/expr.h"

namespace vexil::expr {

/// How `values` relate to the groups.
enum class AggState : uint8_t {
  /// A List column, one row (the group's values) per group.
  AggregatedList,
  /// One row per group, not a list.
  AggregatedScalar,
  /// Flat rows; group g is the rows the groups give for g.
  NotAggregated,
  /// A literal valid for every group (one row in the usual case).
  Literal,
};

/// A rebuild of the groups still to be done when they are next read.
enum class GroupUpdate : uint8_t { None = 0, FromGroupLengths = 1, FromValueLengths = 2 };

/// What `eval_on_groups` returns. Belongs to one evaluation on one thread: moved, never shared. Holds the
/// caller's GroupIndexView by shared handle; replacing the groups never changes the caller's view.
class GroupEvalContext {
 public:
  /// Builds a context (`new_group_context`): NotAggregated, or with `aggregated` AggregatedList for List
  /// values and AggregatedScalar otherwise (the values must then have one row per group: a panic otherwise).
  GroupEvalContext(Column values, GroupIndexView groups, bool aggregated);
  /// Builds a context in state Literal.
  static GroupEvalContext literal(Column values, GroupIndexView groups);

  AggState state() const { return state_; }
  const Column& values() const { return values_; }
  /// Takes the values out, leaving an empty placeholder column.
  Column take_values();
  /// Returns the groups without applying a pending update.
  const GroupIndexView& raw_groups() const { return groups_; }
  bool sorted() const { return sorted_; }
  void set_sorted(bool s) { sorted_ = s; }
  bool covers_all_rows() const { return covers_all_rows_; }
  void set_covers_all_rows(bool c) { covers_all_rows_ = c; }
  GroupUpdate pending_update() const { return pending_update_; }
  void set_pending_update(GroupUpdate u) { pending_update_ = u; }

  /// Replaces the values and derives the state; fails (context unchanged) when aggregated List values do not
  /// have one row per group.
  Status set_values(Column values, bool aggregated, const plan::Expr* source, bool keep_literal);
  void set_literal(Column values);
  void set_state(AggState state, Column values);
  /// Replaces the groups (AggregatedList values are exploded first); clears the pending update.
  void set_groups(GroupIndexView groups);

  /// Applies the pending update, then returns the groups.
  const GroupIndexView& current_groups();
  size_t group_count() { return current_groups().len(); }
  /// Returns the values with one row per group (lists for NotAggregated and Literal).
  Result<Column> values_by_group();
  /// Returns AggregatedList values exploded, else the values.
  Column flat_values() const;
  /// Returns the final per-group column (a Literal's first value repeated to the group count).
  Result<Column> finalize_values();
  /// Consumes the context: the flat values and the groups that address them (overlapping slices unrolled).
  Result<std::pair<Column, GroupIndexView>> final_values_and_groups() &&;
  /// Returns the element type of AggregatedList values, else the values' type.
  DataType value_dtype() const;
  bool is_scalar_like() const;
  bool is_aggregated() const {
    return state_ == AggState::AggregatedList || state_ == AggState::AggregatedScalar;
  }
  bool is_literal() const { return state_ == AggState::Literal; }

  /// Returns the group values in group order, one optional Series each (none for a missing list), named after
  /// the values with `keep_names`, else unnamed. A NotAggregated context becomes AggregatedList first.
  Result<std::vector<std::optional<Series>>> group_values(bool keep_names);

 private:
  Column values_;
  GroupIndexView groups_;
  AggState state_;
  bool sorted_ = false;
  bool covers_all_rows_ = true;
  GroupUpdate pending_update_ = GroupUpdate::None;
};

}  // namespace vexil::expr
