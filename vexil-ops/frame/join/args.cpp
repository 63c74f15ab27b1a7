/*
 * Turns join options into text and answers the small rules that depend on them: whether keys
 * merge, which validations a join kind accepts, how clashing names are suffixed and how an order
 * reads with the sides swapped. The functions keep no state and depend only on their arguments.
 * The enum switches have no default case, and the return after each one covers a value outside the
 * enumerators.
 */
#include "vexil-ops/frame/join/args.h"

#include <fmt/format.h>

#include "vexil-error/debug_text.h"

namespace vexil::ops {

std::string_view join_kind_text(JoinKind kind) {
  switch (kind) {
    case JoinKind::Inner: return "INNER";
    case JoinKind::Left: return "LEFT";
    case JoinKind::Right: return "RIGHT";
    case JoinKind::Full: return "FULL";
    case JoinKind::Cross: return "CROSS";
  }
  return "";
}

// The left side is written first: AnyToUnique is "m:1", meaning that only the right keys must be
// unique.
std::string_view join_validation_text(JoinValidation validation) {
  switch (validation) {
    case JoinValidation::AnyToAny: return "m:m";
    case JoinValidation::AnyToUnique: return "m:1";
    case JoinValidation::UniqueToAny: return "1:m";
    case JoinValidation::UniqueToUnique: return "1:1";
  }
  return "";
}

std::string join_validation_debug(JoinValidation validation) {
  return fmt::format("JoinValidation: {}", join_validation_text(validation));
}

std::string_view key_merge_rule_debug(KeyMergeRule rule) {
  switch (rule) {
    case KeyMergeRule::JoinSpecific: return "JoinSpecific";
    case KeyMergeRule::CoalesceColumns: return "CoalesceColumns";
    case KeyMergeRule::KeepColumns: return "KeepColumns";
  }
  return "";
}

std::string_view join_order_debug(JoinOrder order) {
  switch (order) {
    case JoinOrder::None: return "None";
    case JoinOrder::Left: return "Left";
    case JoinOrder::Right: return "Right";
    case JoinOrder::LeftRight: return "LeftRight";
    case JoinOrder::RightLeft: return "RightLeft";
  }
  return "";
}

// JoinSpecific is where the kinds differ: it merges keys for Inner, Left and Right but keeps both
// sides' keys for Full.
bool JoinArgs::should_coalesce() const {
  switch (how) {
    case JoinKind::Inner:
    case JoinKind::Left:
    case JoinKind::Right: return coalesce != KeyMergeRule::KeepColumns;
    case JoinKind::Full: return coalesce == KeyMergeRule::CoalesceColumns;
    case JoinKind::Cross: return false;
  }
  return false;
}

// Optional fields print as Some(..) or None, and doubled braces yield literal ones. The validation
// text brings its own prefix, so default arguments read "how: INNER, validation: JoinValidation:
// m:m, suffix: None".
std::string join_args_debug(const JoinArgs& a) {
  const std::string suffix = a.suffix ? fmt::format("Some({})", debug_str(std::string_view(*a.suffix))) : "None";
  const std::string slice = a.slice ? fmt::format("Some(({}, {}))", a.slice->first, a.slice->second) : "None";
  return fmt::format(
      "JoinArgs {{ how: {}, validation: {}, suffix: {}, slice: {}, join_nulls: {}, coalesce: {}, maintain_order: {} }}",
      join_kind_text(a.how), join_validation_debug(a.validation), suffix, slice, a.join_nulls,
      key_merge_rule_debug(a.coalesce), join_order_debug(a.maintain_order));
}

// Only an absent suffix selects the default; an empty one that was set is returned as it is.
NameStr join_suffix(const JoinArgs& args) { return args.suffix ? *args.suffix : NameStr("_right"); }

NameStr suffixed_name(std::string_view name, std::string_view suffix) {
  std::string s;
  s.reserve(name.size() + suffix.size());
  s.append(name);
  s.append(suffix);
  return NameStr(std::move(s));
}

// "m:m" checks nothing and so passes for every kind before the kind is looked at. UniqueToAny on a
// Right join fails with "1:m validation on a RIGHT join is not supported".
Status check_validation_for_join(JoinValidation validation, JoinKind kind) {
  if (validation == JoinValidation::AnyToAny) return {};
  if (kind == JoinKind::Inner || kind == JoinKind::Left || kind == JoinKind::Full) return {};
  return std::unexpected(EngineError::compute("{} validation on a {} join is not supported",
                                              join_validation_text(validation), join_kind_text(kind)));
}

// Swapping twice gives back the starting order, and None stays None.
JoinOrder swap_join_order(JoinOrder order) {
  switch (order) {
    case JoinOrder::Left: return JoinOrder::Right;
    case JoinOrder::Right: return JoinOrder::Left;
    case JoinOrder::LeftRight: return JoinOrder::RightLeft;
    case JoinOrder::RightLeft: return JoinOrder::LeftRight;
    case JoinOrder::None: return JoinOrder::None;
  }
  return order;
}

// The default suffix is spelled out in this message, so it has to change together with the one in
// `join_suffix`.
std::string join_duplicate_text(std::string_view name) {
  return fmt::format(
      "column with name '{}' already exists\n\nYou may want to try:\n- renaming the column prior to joining\n- "
      "using the `suffix` parameter to specify a suffix different to the default one ('_right')",
      name);
}

}  // namespace vexil::ops
