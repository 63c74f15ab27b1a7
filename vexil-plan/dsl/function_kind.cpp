/// Display names of function kinds: one table per group and one for the plain variants.
#include "vexil-plan/dsl/function_kind.h"

#include <iterator>

#include "vexil-error/macros.h"

namespace vexil::plan {
namespace {

using V = FunctionVariant;

// Indexed by `kind.sub`, so the order must follow `FunctionKind::Binary`. The list, Boolean and
// power tables depend on their enums in the same way; moving an enumerator without its name
// changes what is displayed.
constexpr std::string_view kBinary[] = {"contains", "starts_with", "ends_with", "size_bytes"};
constexpr std::string_view kList[] = {
    "concat", "slice", "shift",   "get",     "sum",  "length",  "max",    "min",    "mean",    "median",
    "std",    "var",   "arg_min", "arg_max", "sort", "reverse", "unique", "n_unique", "join"};
// Indexed by the tag itself. "datetime" stands at 13 and at 36, so two different kinds both
// display as "dt.datetime" and the text cannot identify a kind.
constexpr std::string_view kTemporal[] = {
    "millennium",   "century",      "year",          "is_leap_year",       "iso_year",
    "quarter",      "month",        "week",          "weekday",            "day",
    "ordinal_day",  "time",         "date",          "datetime",           "duration",
    "hour",         "minute",       "second",        "millisecond",        "microsecond",
    "nanosecond",   "total_days",   "total_hours",   "total_minutes",      "total_seconds",
    "total_milliseconds", "total_microseconds", "total_nanoseconds", "to_string", "cast_time_unit",
    "with_time_unit", "timestamp",  "truncate",      "round",              "replace",
    "combine",      "datetime"};
constexpr std::string_view kBoolean[] = {
    "any",    "all",        "is_null",        "is_not_null",    "is_finite", "is_infinite",
    "is_nan", "is_not_nan", "all_horizontal", "any_horizontal", "not"};
constexpr std::string_view kPow[] = {"pow", "sqrt", "cbrt"};
// The plain variants by variant number; the groups' slots are never read.
constexpr std::string_view kPlain[] = {
    "",          "",            "",               "",               "",
    "negate",    "null_count",  "",               "fill_null",      "fill_null_with_strategy",
    "shift_and_fill", "shift",  "drop_nans",      "drop_nulls",     "arg_unique",
    "repeat",    "reverse",     "coalesce",       "shrink_dtype",   "unique",
    "upper_bound", "lower_bound", "concat_expr",  "to_physical",    "set_sorted",
    "backward_fill", "forward_fill", "max_horizontal", "min_horizontal", "sum_horizontal",
    "mean_horizontal", "gather_every", "extend_constant"};
// These checks compare sizes only; two swapped names would still compile. The first one also makes
// the unchecked lookup by tag valid, as a temporal tag is below 37.
static_assert(std::size(kTemporal) == FunctionKind::kTemporalCount);
static_assert(std::size(kPlain) == kFunctionVariantCount);

// `N` is deduced from the array, so the bound tested is that of the table passed in.
template <size_t N>
std::string_view pick(const std::string_view (&names)[N], uint8_t i) {
  VEXIL_ASSERT(i < N);
  return names[i];
}

// Stops at the first failed write, so text already written stays in the sink. An empty third part
// is skipped.
bool write_all(TextSink& sink, std::string_view a, std::string_view b, std::string_view c = {}) {
  return sink.write(a) && sink.write(b) && (c.empty() || sink.write(c));
}

}  // namespace

// Returns false when the sink refuses a write. Temporal kinds are handled first because their tag
// is the table index, while the others are chosen by variant.
bool format_function_kind(const FunctionKind& kind, TextSink& sink) {
  if (kind.is_temporal()) {
    // The only kind whose arguments appear in the name: the unit is written between the
    // parentheses.
    if (kind.temporal_kind() == FunctionKind::Temporal::Timestamp)
      return write_all(sink, "dt.timestamp(", time_unit_text(kind.unit), ")");
    return write_all(sink, "dt.", kTemporal[kind.tag]);
  }
  switch (kind.variant()) {
    case V::BinaryFns: return write_all(sink, "bin.", pick(kBinary, kind.sub));
    case V::CategoricalFns: return sink.write("cat.get_categories");
    case V::ListFns:
      // A set `flag` means the order is maintained, shown by a name of its own; the plain `Unique`
      // variant below does the same.
      if (kind.is_list(FunctionKind::List::Unique) && kind.flag != 0)
        return sink.write("list.unique_stable");
      return write_all(sink, "list.", pick(kList, kind.sub));
    case V::BooleanFns: return sink.write(pick(kBoolean, kind.sub));
    case V::PowFns: return sink.write(pick(kPow, kind.sub));
    case V::Unique: return sink.write(kind.flag != 0 ? "unique_stable" : "unique");
    case V::TemporalFns: break;
    // Plain variants index the table by variant number, not by tag: Shift has tag 48, which is 37
    // + 11, and reads entry 11.
    default: return sink.write(kPlain[static_cast<uint8_t>(kind.variant())]);
  }
  // Reached only with tag 40, the unused slot of the temporal group, since real temporal kinds
  // returned above.
  VEXIL_UNREACHABLE();
}

std::string function_kind_display(const FunctionKind& kind) {
  StringSink sink;
  (void)format_function_kind(kind, sink);
  return sink.str();
}

}  // namespace vexil::plan
