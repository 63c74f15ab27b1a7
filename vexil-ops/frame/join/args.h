/// The arguments of a hash join: its kind, key validation, suffix, window, null matching, key merging and order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "vexil-error/result.h"
#include "vexil-utils/vx_str/name_str.h"

namespace vexil::ops {

enum class JoinKind : uint8_t { Inner, Left, Right, Full, Cross };
enum class JoinValidation : uint8_t { AnyToAny, AnyToUnique, UniqueToAny, UniqueToUnique };
enum class KeyMergeRule : uint8_t { JoinSpecific, CoalesceColumns, KeepColumns };
enum class JoinOrder : uint8_t { None, Left, Right, LeftRight, RightLeft };

/// "INNER", "LEFT", "RIGHT", "FULL", "CROSS" (the Debug text is the same).
std::string_view join_kind_text(JoinKind kind);
/// "m:m", "m:1", "1:m", "1:1".
std::string_view join_validation_text(JoinValidation validation);
/// "JoinValidation: " and the display text.
std::string join_validation_debug(JoinValidation validation);
std::string_view key_merge_rule_debug(KeyMergeRule rule);
std::string_view join_order_debug(JoinOrder order);

/// What a hash join does. Copied by value into every join path.
struct JoinArgs {
  JoinKind how = JoinKind::Inner;
  JoinValidation validation = JoinValidation::AnyToAny;
  /// Appended to a right-hand name that clashes with a left-hand one; absent means "_right".
  std::optional<NameStr> suffix;
  /// Only this window (offset, length) of the joined rows; a negative offset counts from the end.
  std::optional<std::pair<int64_t, uint64_t>> slice;
  bool join_nulls = false;
  KeyMergeRule coalesce = KeyMergeRule::JoinSpecific;
  JoinOrder maintain_order = JoinOrder::None;

  static JoinArgs of(JoinKind how) {
    JoinArgs a;
    a.how = how;
    return a;
  }
  /// True when the key columns of both sides merge into one column: Inner, Left and Right unless
  /// `KeepColumns`; Full only under `CoalesceColumns`; never Cross.
  bool should_coalesce() const;
};

/// The Debug record "JoinArgs { how: .., validation: .., suffix: .., slice: .., join_nulls: .., coalesce: ..,
/// maintain_order: .. }".
std::string join_args_debug(const JoinArgs& args);

/// The suffix, or "_right" when none is set.
NameStr join_suffix(const JoinArgs& args);
/// `name` immediately followed by `suffix`.
NameStr suffixed_name(std::string_view name, std::string_view suffix);

/// The message of a join output that would hold `name` twice.
std::string join_duplicate_text(std::string_view name);

/// Refuses a validation other than "m:m" on a Right or Cross join: ComputeError "{} validation on a {} join is not
/// supported".
Status check_validation_for_join(JoinValidation validation, JoinKind kind);

/// The order seen from the other side (Left and Right swap, LeftRight and RightLeft swap).
JoinOrder swap_join_order(JoinOrder order);

}  // namespace vexil::ops
