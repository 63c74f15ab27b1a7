/// FunctionKind and FunctionOptions: what a function expression calls and how it is applied.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "vexil-plan/utils/text_sink.h"
#include "vexil-utils/vx_str/name_str.h"

namespace vexil::plan {

/// The kind of a function expression: one tag byte (temporal kinds 0 to 36, then one tag per other
/// group) and, inside a group, a sub-kind byte. Two temporal kinds own a payload: a format text and
/// an optional time zone. The callables and output types of the kinds belong to the function layer;
/// until it exists, function expressions can be built and shown but fail when lowered.
struct FunctionKind {
  uint8_t tag = 0;
  uint8_t sub = 0;
  std::optional<std::string> format;
  std::optional<NameStr> zone;

  /// Tag of the Boolean group.
  static constexpr uint8_t kBooleanTag = 41;
  /// Sub-kinds of the Boolean group.
  enum class Boolean : uint8_t {
    Any, All, IsNull, IsNotNull, IsFinite, IsInfinite, IsNan, IsNotNan, AllHorizontal,
    AnyHorizontal, Not,
  };
  static FunctionKind boolean(Boolean sub) { return {kBooleanTag, static_cast<uint8_t>(sub), {}, {}}; }

  /// Tag of the list group.
  static constexpr uint8_t kListTag = 39;
  /// Sub-kinds of the list group ("list." + name).
  enum class List : uint8_t {
    Concat, Slice, Shift, Get, Sum, Length, Max, Min, Mean, Median, Std, Var, ArgMin, ArgMax,
    Sort, Reverse, Unique, NUnique, Join,
  };
  static FunctionKind list(List sub) { return {kListTag, static_cast<uint8_t>(sub), {}, {}}; }

  /// Tag of the arithmetic negation (one input).
  static constexpr uint8_t kNegateTag = 42;
  static FunctionKind negate() { return {kNegateTag, 0, {}, {}}; }
  bool is_negate() const { return tag == kNegateTag; }

  bool operator==(const FunctionKind&) const = default;
};

/// Writes the display name of a function kind ("is_null", ...).
bool format_function_kind(const FunctionKind& kind, TextSink& sink);

/// How a function is applied to groups.
enum class ApplyKind : uint8_t { ElementWise, GroupWise, ApplyList };

/// Casts of a function's inputs before it runs.
enum class InputCastRule : uint8_t { None, LosslessToFirst, ToSupertype };

/// Options of Function and OpaqueFunction expressions, moved unchanged into lowered nodes.
struct FunctionOptions {
  /// Flag of a function that returns one value.
  static constexpr uint32_t kReturnsScalar = 32;
  /// Flag of a function that changes the length of its input.
  static constexpr uint32_t kChangesLength = 2;

  ApplyKind collect_groups = ApplyKind::ElementWise;
  uint32_t flags = 0;
  bool expand_inputs = false;
  bool allow_empty_inputs = false;
  InputCastRule cast_rule = InputCastRule::None;
  uint8_t supertype_options = 0;
  /// Display name of an opaque function; static text.
  std::string_view display_name;

  bool operator==(const FunctionOptions&) const = default;
};

}  // namespace vexil::plan
