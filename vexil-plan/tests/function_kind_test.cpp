/// Function kinds: their display texts, their callables' fixed operations and the kinds whose
/// bodies are missing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vexil-core/frame/column/column_ops.h"
#include "vexil-core/series/downcast.h"
#include "vexil-plan/dsl/function_expr/dispatch.h"
#include "vexil-plan/dsl/function_kind.h"
#include "vexil-testing/testing.h"

namespace vexil::plan {
namespace {

using V = FunctionVariant;
using T = FunctionKind::Temporal;
using L = FunctionKind::List;
using B = FunctionKind::Boolean;

// Every kind of every group, each sub-kind once, plus the payloads that change the text.
std::vector<std::pair<FunctionKind, std::string>> display_table() {
  // The first entries are kinds built with a payload. Some payloads change the text: the 1 of
  // list.unique and the true flag of Unique add "_stable", and the time unit shows in
  // dt.timestamp. Others, such as the format of to_string or the numbers of gather_every, leave no
  // trace in it.
  std::vector<std::pair<FunctionKind, std::string>> t = {
      {FunctionKind::binary(FunctionKind::Binary::Contains), "bin.contains"},
      {FunctionKind::binary(FunctionKind::Binary::StartsWith), "bin.starts_with"},
      {FunctionKind::binary(FunctionKind::Binary::EndsWith), "bin.ends_with"},
      {FunctionKind::binary(FunctionKind::Binary::SizeBytes), "bin.size_bytes"},
      {FunctionKind::categorical(FunctionKind::Categorical::GetCategories), "cat.get_categories"},
      {FunctionKind::list(L::Unique, 1), "list.unique_stable"},
      {FunctionKind::list_sort(SingleSortOptions{}), "list.sort"},
      {FunctionKind::pow(FunctionKind::Pow::Pow), "pow"},
      {FunctionKind::pow(FunctionKind::Pow::Sqrt), "sqrt"},
      {FunctionKind::pow(FunctionKind::Pow::Cbrt), "cbrt"},
      {FunctionKind::flagged(V::Unique, true), "unique_stable"},
      {FunctionKind::flagged(V::Unique, false), "unique"},
      {FunctionKind::temporal(T::Timestamp, TimeUnit::Nanoseconds), "dt.timestamp(ns)"},
      {FunctionKind::temporal(T::Timestamp, TimeUnit::Microseconds), "dt.timestamp(μs)"},
      {FunctionKind::temporal(T::Timestamp, TimeUnit::Milliseconds), "dt.timestamp(ms)"},
      {FunctionKind::to_string("%Y"), "dt.to_string"},
      {FunctionKind::datetime_function(TimeUnit::Microseconds, NameStr("UTC")), "dt.datetime"},
      {FunctionKind::fill_null_with_strategy(NullFillStrategy::backward(5)), "fill_null_with_strategy"},
      {FunctionKind::gather_every(2, 1), "gather_every"},
  };
  // The position in this array is the numeric value of the sub-kind, because the loop below casts
  // the index to the enum. The order must therefore follow the enum, and a new member needs both a
  // name here and a higher loop bound.
  const char* lists[] = {"concat", "slice", "shift",   "get",     "sum",  "length",  "max",
                         "min",    "mean",  "median",  "std",     "var",  "arg_min", "arg_max",
                         "sort",   "reverse", "unique", "n_unique", "join"};
  for (uint8_t i = 0; i < 19; ++i) t.push_back({FunctionKind::list(L(i)), std::string("list.") + lists[i]});
  // Indexed by sub-kind like the list names. The nullptr at index 31 keeps the names after it on
  // their own index; the loop skips it, so that slot adds no entry to the table. "datetime" stands
  // at 13 and again at 36, since two sub-kinds share the text.
  const char* temporal[] = {
      "millennium",   "century",      "year",          "is_leap_year",       "iso_year",
      "quarter",      "month",        "week",          "weekday",            "day",
      "ordinal_day",  "time",         "date",          "datetime",           "duration",
      "hour",         "minute",       "second",        "millisecond",        "microsecond",
      "nanosecond",   "total_days",   "total_hours",   "total_minutes",      "total_seconds",
      "total_milliseconds", "total_microseconds", "total_nanoseconds", "to_string", "cast_time_unit",
      "with_time_unit", nullptr,      "truncate",      "round",              "replace",
      "combine",      "datetime"};
  for (uint8_t i = 0; i < 37; ++i) {
    if (temporal[i]) t.push_back({FunctionKind::temporal(T(i)), std::string("dt.") + temporal[i]});
  }
  // Eleven names in enum order, matching the loop bound below. These texts carry no group prefix,
  // unlike the list and temporal ones.
  const char* booleans[] = {"any",    "all",        "is_null",        "is_not_null",    "is_finite", "is_infinite",
                            "is_nan", "is_not_nan", "all_horizontal", "any_horizontal", "not"};
  for (uint8_t i = 0; i < 11; ++i) t.push_back({FunctionKind::boolean(B(i)), booleans[i]});
  // Kinds made from the variant alone. Each name is written next to its variant, so the order of
  // this list does not matter.
  const std::pair<V, const char*> plain[] = {
      {V::Negate, "negate"},           {V::NullCount, "null_count"},
      {V::FillNull, "fill_null"},      {V::ShiftAndFill, "shift_and_fill"},
      {V::Shift, "shift"},             {V::DropNans, "drop_nans"},
      {V::DropNulls, "drop_nulls"},    {V::ArgUnique, "arg_unique"},
      {V::Repeat, "repeat"},           {V::Reverse, "reverse"},
      {V::Coalesce, "coalesce"},       {V::ShrinkType, "shrink_dtype"},
      {V::UpperBound, "upper_bound"},  {V::LowerBound, "lower_bound"},
      {V::ConcatExpr, "concat_expr"},  {V::ToPhysical, "to_physical"},
      {V::SetSorted, "set_sorted"},    {V::BackwardFill, "backward_fill"},
      {V::ForwardFill, "forward_fill"}, {V::MaxHorizontal, "max_horizontal"},
      {V::MinHorizontal, "min_horizontal"}, {V::SumHorizontal, "sum_horizontal"},
      {V::MeanHorizontal, "mean_horizontal"}, {V::GatherEvery, "gather_every"},
      {V::ExtendConstant, "extend_constant"},
  };
  for (const auto& [v, name] : plain) t.push_back({FunctionKind::of(v), name});
  return t;
}

// Compares the text of each table entry; the same texts turn up in error messages, so a change
// here is visible to users.
TEST(FunctionKindTest, DisplayOfEveryVariantAndSubKind) {
  for (const auto& [kind, text] : display_table()) EXPECT_EQ(function_kind_display(kind), text);
  // The size is counted in bytes: 13 for "dt.timestamp(", 2 for the UTF-8 form of μ, 1 for s and 1
  // for the closing bracket.
  EXPECT_EQ(function_kind_display(FunctionKind::temporal(T::Timestamp, TimeUnit::Microseconds)).size(), 17u);
  // The tag layout the rest of the engine relies on.
  EXPECT_EQ(FunctionKind::kListTag, 39);
  EXPECT_EQ(FunctionKind::kBooleanTag, 41);
  // Pinning the numbers makes a variant inserted in the middle of the enum fail here, since it
  // would move the tags after it.
  EXPECT_EQ(FunctionKind::of(V::ExtendConstant).tag, 69);
  // A kind made from a temporal sub-kind reports its group as the variant, not the sub-kind.
  EXPECT_EQ(FunctionKind::temporal(T::DatetimeFunction).variant(), V::TemporalFns);
}

// Walks the same table as the display test, so it also shows that a callable can be made for each
// of those kinds, with or without a body.
TEST(FunctionKindTest, EveryCallableRefusesSerializationAndTypeViews) {
  for (const auto& [kind, text] : display_table()) {
    auto f = function_kind_to_column_function(kind);
    std::vector<uint8_t> buffer;
    EXPECT_ENGINE_ERROR(ComputeError, "serialization not supported for this 'opaque' function",
                        f->serialize(buffer));
    // The refusal must leave the caller's buffer untouched, with no partly written bytes.
    EXPECT_TRUE(buffer.empty()) << text;
  }
  auto f = function_kind_to_column_function(FunctionKind::pow(FunctionKind::Pow::Sqrt));
  // Asking for the type view is a panic, not an error result as with serialize. The cast to void
  // drops the unused return value.
  EXPECT_PANIC("not implemented: as_any not implemented for this 'opaque' function", (void)f->as_any());
}

// A kind without a body still gives a callable; the error comes only when it is called. The
// message holds the full display text, including the time unit where the kind has one.
TEST(FunctionKindTest, MissingBodiesNameTheirKind) {
  std::vector<Column> in = {Column(wrap_column_as_series(Int64Column::from_slice(NameStr("a"), {{1}})))};
  EXPECT_ENGINE_ERROR(InvalidOperation, "`negate` is not built yet",
                      function_kind_to_column_function(FunctionKind::negate())->call_columns(in));
  EXPECT_ENGINE_ERROR(InvalidOperation, "`dt.timestamp(ms)` is not built yet",
                      function_kind_to_column_function(FunctionKind::temporal(T::Timestamp, TimeUnit::Milliseconds))
                          ->call_columns(in));
}

// One callable is run twice and must give the same answer both times.
TEST(FunctionKindTest, ACallableKeepsNoStateBetweenCalls) {
  auto f = function_kind_to_column_function(FunctionKind::pow(FunctionKind::Pow::Pow));
  auto run = [&] {
    // The inputs are built anew in each run, so the second call cannot be affected by anything the
    // first one did to its vector or columns.
    std::vector<Column> in = {Column(wrap_column_as_series(Int64Column::from_slice(NameStr("a"), {{1, 2, 3}}))),
                              Column(wrap_column_as_series(Int64Column::from_slice(NameStr("e"), {{3}})))};
    Result<std::optional<Column>> r = f->call_columns(in);
    EXPECT_TRUE(r.has_value() && r->has_value());
    return downcast_series<Int64Type>((**r).materialized_series()).to_options();
  };
  const auto first = run();
  // Checking the first run against fixed cubes keeps the comparison below from passing on two
  // equal but wrong results.
  EXPECT_EQ(first, (std::vector<std::optional<int64_t>>{1, 8, 27}));
  EXPECT_EQ(run(), first);
}

}  // namespace
}  // namespace vexil::plan
