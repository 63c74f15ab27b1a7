/// FunctionKind and FunctionOptions: what a function expression calls and how it is applied.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "vexil-core/chunked_array/flags.h"
#include "vexil-core/chunked_array/ops/sort/sort_options.h"
#include "vexil-core/datatypes/dtype.h"
#include "vexil-core/series/ops/fill_null.h"
#include "vexil-plan/utils/text_sink.h"
#include "vexil-utils/vx_str/name_str.h"

namespace vexil::plan {

/// The 33 variants of FunctionKind in their fixed order. Six are groups with a sub-kind of their own.
enum class FunctionVariant : uint8_t {
  BinaryFns, CategoricalFns, ListFns, TemporalFns, BooleanFns, Negate, NullCount, PowFns, FillNull,
  FillNullWithStrategy, ShiftAndFill, Shift, DropNans, DropNulls, ArgUnique, Repeat, Reverse, Coalesce,
  ShrinkType, Unique, UpperBound, LowerBound, ConcatExpr, ToPhysical, SetSorted, BackwardFill,
  ForwardFill, MaxHorizontal, MinHorizontal, SumHorizontal, MeanHorizontal, GatherEvery, ExtendConstant,
};
inline constexpr size_t kFunctionVariantCount = 33;
/// The temporal kinds are tags 0 to 36; every other variant v is tag 37 + v.
inline constexpr uint8_t kFunctionTemporalCount = 37;
constexpr uint8_t function_variant_tag(FunctionVariant v) {
  return static_cast<uint8_t>(kFunctionTemporalCount + static_cast<uint8_t>(v));
}

/// The kind of a function expression. One tag byte: the temporal kinds are tags 0 to 36 themselves,
/// every other variant v is tag 37 + v (so tag 40, the temporal group's own slot, is never used).
/// Inside the other groups a sub-kind byte. The payload fields are read only by the kinds that own
/// them and stay at their defaults otherwise, so kinds compare by value:
/// - `flag`: the one-byte payload (`ignore_nulls` of any/all and the horizontal sum and mean,
///   `maintain_order` of both unique kinds, `rechunk` of concat_expr, the Sortedness of set_sorted,
///   `null_on_oob` of list.get, `ddof` of list.std and list.var, `ignore_nulls` of list.join);
/// - `unit`: the TimeUnit of the temporal duration, cast_time_unit, with_time_unit, timestamp,
///   combine and datetime kinds;
/// - `limit` (backward_fill, forward_fill), `strategy` (fill_null_with_strategy), `n` and `offset`
///   (gather_every), `sort` (list.sort), `format` (dt.to_string), `zone` (the datetime kind).
struct FunctionKind {
  uint8_t tag = 0;
  uint8_t sub = 0;
  uint8_t flag = 0;
  TimeUnit unit = TimeUnit::Nanoseconds;
  std::optional<uint32_t> limit;
  NullFillStrategy strategy;
  uint64_t n = 0;
  uint64_t offset = 0;
  SingleSortOptions sort;
  std::optional<std::string> format;
  std::optional<NameStr> zone;

  /// Number of temporal kinds (tags 0 to 36).
  static constexpr uint8_t kTemporalCount = kFunctionTemporalCount;
  static constexpr uint8_t tag_of(FunctionVariant v) { return function_variant_tag(v); }

  /// Sub-kinds of the binary group ("bin." + name).
  enum class Binary : uint8_t { Contains, StartsWith, EndsWith, SizeBytes };
  /// Sub-kinds of the categorical group ("cat." + name).
  enum class Categorical : uint8_t { GetCategories };
  /// Sub-kinds of the list group ("list." + name).
  enum class List : uint8_t {
    Concat, Slice, Shift, Get, Sum, Length, Max, Min, Mean, Median, Std, Var, ArgMin, ArgMax,
    Sort, Reverse, Unique, NUnique, Join,
  };
  /// The temporal kinds ("dt." + name); their number is the tag.
  enum class Temporal : uint8_t {
    Millennium, Century, Year, IsLeapYear, IsoYear, Quarter, Month, Week, WeekDay, Day, OrdinalDay,
    Time, Date, Datetime, Duration, Hour, Minute, Second, Millisecond, Microsecond, Nanosecond,
    TotalDays, TotalHours, TotalMinutes, TotalSeconds, TotalMilliseconds, TotalMicroseconds,
    TotalNanoseconds, ToString, CastTimeUnit, WithTimeUnit, Timestamp, Truncate, Round, Replace,
    Combine, DatetimeFunction,
  };
  /// Sub-kinds of the Boolean group (no prefix).
  enum class Boolean : uint8_t {
    Any, All, IsNull, IsNotNull, IsFinite, IsInfinite, IsNan, IsNotNan, AllHorizontal,
    AnyHorizontal, Not,
  };
  /// Sub-kinds of the power group (no prefix).
  enum class Pow : uint8_t { Pow, Sqrt, Cbrt };

  /// Tags of the groups and plain kinds the rest of the engine tests for.
  static constexpr uint8_t kBinaryTag = function_variant_tag(FunctionVariant::BinaryFns);
  static constexpr uint8_t kCategoricalTag = function_variant_tag(FunctionVariant::CategoricalFns);
  static constexpr uint8_t kListTag = function_variant_tag(FunctionVariant::ListFns);
  static constexpr uint8_t kBooleanTag = function_variant_tag(FunctionVariant::BooleanFns);
  static constexpr uint8_t kNegateTag = function_variant_tag(FunctionVariant::Negate);
  static constexpr uint8_t kPowTag = function_variant_tag(FunctionVariant::PowFns);

  /// A plain variant (no group); its payload fields keep their defaults until set.
  static FunctionKind of(FunctionVariant v) {
    FunctionKind k;
    k.tag = tag_of(v);
    return k;
  }
  static FunctionKind binary(Binary sub) { return group(kBinaryTag, static_cast<uint8_t>(sub)); }
  static FunctionKind categorical(Categorical sub) {
    return group(kCategoricalTag, static_cast<uint8_t>(sub));
  }
  /// A list kind; `flag` is the byte of get, std, var, unique and join.
  static FunctionKind list(List sub, uint8_t flag = 0) {
    FunctionKind k = group(kListTag, static_cast<uint8_t>(sub));
    k.flag = flag;
    return k;
  }
  static FunctionKind list_sort(SingleSortOptions options) {
    FunctionKind k = list(List::Sort);
    k.sort = options;
    return k;
  }
  /// A temporal kind; `unit` is read by the kinds that carry one.
  static FunctionKind temporal(Temporal t, TimeUnit unit = TimeUnit::Nanoseconds) {
    FunctionKind k;
    k.tag = static_cast<uint8_t>(t);
    k.unit = unit;
    return k;
  }
  static FunctionKind to_string(std::string format) {
    FunctionKind k = temporal(Temporal::ToString);
    k.format = std::move(format);
    return k;
  }
  static FunctionKind datetime_function(TimeUnit unit, std::optional<NameStr> zone) {
    FunctionKind k = temporal(Temporal::DatetimeFunction, unit);
    k.zone = std::move(zone);
    return k;
  }
  /// A Boolean kind; `flag` is `ignore_nulls` of any and all.
  static FunctionKind boolean(Boolean sub, uint8_t flag = 0) {
    FunctionKind k = group(kBooleanTag, static_cast<uint8_t>(sub));
    k.flag = flag;
    return k;
  }
  static FunctionKind pow(Pow sub) { return group(kPowTag, static_cast<uint8_t>(sub)); }
  static FunctionKind negate() { return of(FunctionVariant::Negate); }
  /// unique, unique_stable, concat_expr, sum_horizontal and mean_horizontal: their one flag.
  static FunctionKind flagged(FunctionVariant v, bool flag) {
    FunctionKind k = of(v);
    k.flag = flag ? 1 : 0;
    return k;
  }
  static FunctionKind set_sorted(Sortedness s) {
    FunctionKind k = of(FunctionVariant::SetSorted);
    k.flag = static_cast<uint8_t>(s);
    return k;
  }
  static FunctionKind fill_null_with_strategy(NullFillStrategy s) {
    FunctionKind k = of(FunctionVariant::FillNullWithStrategy);
    k.strategy = s;
    return k;
  }
  /// backward_fill or forward_fill with an optional row limit.
  static FunctionKind fill(FunctionVariant v, std::optional<uint32_t> limit) {
    FunctionKind k = of(v);
    k.limit = limit;
    return k;
  }
  static FunctionKind gather_every(uint64_t n, uint64_t offset) {
    FunctionKind k = of(FunctionVariant::GatherEvery);
    k.n = n;
    k.offset = offset;
    return k;
  }

  bool is_temporal() const { return tag < kTemporalCount; }
  /// The variant of the kind (TemporalFns for tags 0 to 36).
  FunctionVariant variant() const {
    if (is_temporal()) return FunctionVariant::TemporalFns;
    return static_cast<FunctionVariant>(tag - kTemporalCount);
  }
  Temporal temporal_kind() const { return static_cast<Temporal>(tag); }
  bool is(FunctionVariant v) const { return !is_temporal() && variant() == v; }
  bool is_boolean(Boolean b) const { return tag == kBooleanTag && sub == static_cast<uint8_t>(b); }
  bool is_list(List l) const { return tag == kListTag && sub == static_cast<uint8_t>(l); }
  bool is_negate() const { return tag == kNegateTag; }

  bool operator==(const FunctionKind&) const = default;

 private:
  static FunctionKind group(uint8_t tag, uint8_t sub) {
    FunctionKind k;
    k.tag = tag;
    k.sub = sub;
    return k;
  }
};

/// Writes the display name of a function kind ("is_null", "list.unique_stable", "dt.timestamp(μs)",
/// ...): the group's prefix and the sub-kind's name, nothing around it.
bool format_function_kind(const FunctionKind& kind, TextSink& sink);
/// Returns the display name of `kind`.
std::string function_kind_display(const FunctionKind& kind);

/// How a function is applied to groups (the query language's view; see `group_call_mode`).
enum class ApplyKind : uint8_t { ElementWise, GroupWise, ApplyList };

/// How the apply expression meets groups: once per group, once on the per-group lists, or element
/// by element on flat values.
enum class GroupCallMode : uint8_t { PerGroup = 0, GroupLists = 1, Elementwise = 2 };

/// Casts of a function's inputs before it runs.
enum class InputCastRule : uint8_t { None, LosslessToFirst, ToSupertype };

/// Options of Function and OpaqueFunction expressions, moved unchanged into lowered nodes.
struct FunctionOptions {
  /// Flag of a function that may run per group.
  static constexpr uint32_t kAllowGroupEval = 1;
  /// Flag of a function that changes the length of its input.
  static constexpr uint32_t kChangesLength = 2;
  /// Flag of a function whose result keeps the name the function gives it.
  static constexpr uint32_t kKeepFunctionName = 4;
  /// Flag of a function whose per-group values carry the input's name.
  static constexpr uint32_t kNameGroupValues = 8;
  /// Flag of a function that returns one value (per frame, per group).
  static constexpr uint32_t kReturnsScalar = 32;

  ApplyKind collect_groups = ApplyKind::ElementWise;
  uint32_t flags = 0;
  /// Read only by the several-input element-wise path of the apply expression.
  bool check_output_length = false;
  bool expand_inputs = false;
  bool allow_empty_inputs = false;
  InputCastRule cast_rule = InputCastRule::None;
  uint8_t supertype_options = 0;
  /// Display name of an opaque function; static text.
  std::string_view display_name;

  /// The call mode the apply expression uses: `collect_groups` in the apply's terms.
  GroupCallMode group_call_mode() const {
    switch (collect_groups) {
      case ApplyKind::ElementWise: return GroupCallMode::Elementwise;
      case ApplyKind::GroupWise: return GroupCallMode::PerGroup;
      case ApplyKind::ApplyList: return GroupCallMode::GroupLists;
    }
    return GroupCallMode::Elementwise;
  }
  bool has(uint32_t flag) const { return (flags & flag) != 0; }

  bool operator==(const FunctionOptions&) const = default;
};

}  // namespace vexil::plan
