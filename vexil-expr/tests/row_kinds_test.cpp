/// Tests of the filter, ternary, sort, gather, slice and sort-by kinds: each case on a whole frame and per group
/// (row lists over unsorted keys, slices over sorted keys) against loops over the fixture's values.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "vexil-core/chunked_array/list/list.h"
#include "vexil-core/frame/column/column_forward.h"
#include "vexil-core/frame/column/column_ops.h"
#include "vexil-core/frame/column/column_views.h"
#include "vexil-core/series/downcast.h"
#include "vexil-expr/expressions/kinds.h"
#include "vexil-plan/dsl/builders.h"
#include "vexil-testing/scoped_env.h"
#include "vexil-testing/testing.h"
#include "vexil-utils/diagnostics.h"

namespace vexil::expr {
namespace {

using Opt = std::optional<int64_t>;
using Values = std::vector<Opt>;
namespace lv = plan::litv;

// ---- Fixture -------------------------------------------------------------------------------------------

// Keys, values with nulls, a second value column and small positions; one group holds only null values.
struct Fixture {
  // Keys are plain integers, so there is never a null key; the four vectors must have equal length
  // because each index is one row.
  std::vector<int64_t> g;
  Values x;
  // Holds no nulls in the fixture. The expected-value loops dereference `*f.y[r]` without a check,
  // so a null added here would break them.
  Values y;
  // Small enough to be a valid position both inside the row's own group and in the whole frame:
  // key 1 has 1, 0, 2 for its three rows, key 4 has 0, 1 for its two.
  Values p;
};

// Key 1 owns rows 1, 4, 8; key 2 rows 0, 2, 5; key 3 row 3 alone; key 4 rows 6, 7. The sums of y
// per key are 0, 3, 0, 4, so a `sum > 0` test is true for keys 2 and 4 and sits exactly on the
// boundary for the other two. Many expectations below rest on these numbers.
Fixture unsorted_fixture() {
  return {{2, 1, 2, 3, 1, 2, 4, 4, 1},
          {5, 3, {}, 7, 1, 2, {}, {}, 4},
          {1, -2, 3, 0, 5, -1, 2, 2, -3},
          {0, 1, 1, 0, 0, 2, 0, 1, 2}};
}

// The same rows ordered by key, so every group is one run of rows.
Fixture sorted_fixture() {
  Fixture u = unsorted_fixture();
  std::vector<size_t> order(u.g.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  // The sort must be stable: rows of one key keep their order, so each group holds the same values
  // in the same order as in the unsorted fixture and one expectation function serves both forms.
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return u.g[a] < u.g[b]; });
  Fixture s;
  // Every column is rebuilt through the same row order, giving the keys 1, 1, 1, 2, 2, 2, 3, 4, 4
  // and the runs 0-2, 3-5, 6 and 7-8.
  for (size_t i : order) {
    s.g.push_back(u.g[i]);
    s.x.push_back(u.x[i]);
    s.y.push_back(u.y[i]);
    s.p.push_back(u.p[i]);
  }
  return s;
}

// The column order g, x, y, p matters, because the temporal key test picks columns by index. The
// result of `frame_new` is dereferenced directly, so the vectors must form a valid frame.
DataFrame frame_of(const Fixture& f) {
  auto col = [](const char* name, const Values& v) { return Column(wrap_column_as_series(Int64Column::from_options(name, v))); };
  // The keys are copied into options because `from_options` is the single way columns are built
  // here.
  Values g(f.g.begin(), f.g.end());
  return *frame_new({col("g", g), col("x", f.x), col("y", f.y), col("p", f.p)});
}

// Rows of every key, keys ascending.
std::vector<std::vector<uint32_t>> group_rows(const Fixture& f) {
  // An ordered map gives the groups by ascending key, and rows are appended in ascending order.
  // Results are compared by position, so group index 2 means key 3 throughout.
  std::map<int64_t, std::vector<uint32_t>> by_key;
  for (uint32_t r = 0; r < f.g.size(); ++r) by_key[f.g[r]].push_back(r);
  std::vector<std::vector<uint32_t>> out;
  for (auto& [k, rows] : by_key) out.push_back(rows);
  return out;
}

// Takes the rows as they are, contiguous or not, and accepts an empty group.
GroupIndexView as_row_lists(const std::vector<std::vector<uint32_t>>& groups) {
  GroupRowLists lists;
  for (const auto& rows : groups) {
    // An empty group has no first row, so 0 stands in; `front()` on an empty vector would be
    // undefined.
    lists.first_rows.push_back(rows.empty() ? 0 : rows.front());
    lists.row_lists.push_back(UnitVec<uint32_t>::from_vec(rows));
  }
  return GroupIndexView::share(GroupIndex{std::move(lists)});
}

// Keeps just the first row and the count of each group, so the rows of a group must be contiguous
// and ascending, as in the sorted fixture, and no group may be empty.
GroupIndexView as_slices(const std::vector<std::vector<uint32_t>>& groups) {
  GroupSlices slices;
  for (const auto& rows : groups) slices.slices.push_back({rows.front(), uint32_t(rows.size())});
  return GroupIndexView::share(GroupIndex{std::move(slices)});
}

// ---- Expressions ---------------------------------------------------------------------------------------

SchemaRef schema_of() { return frame_of(unsorted_fixture()).schema(); }
// Bound to the schema of the fixture's frame. An expression for a frame with other columns must
// call `make_column_eval` with that frame's schema instead.
EvalExprRef col(const char* name) { return make_column_eval(NameStr(name), plan::col(name), schema_of()); }
EvalExprRef lit_i64(int64_t v) { return make_literal_eval({lv::Int64{v}}, plan::lit({lv::Int64{v}})); }
EvalExprRef lit_null() { return make_literal_eval(plan::LitValue::null(), plan::null_literal()); }
EvalExprRef bin(EvalExprRef l, BinaryOperator op, EvalExprRef r) {
  return make_binary_eval(std::move(l), op, std::move(r), plan::len(), false, false, false);
}
// The output field is called x whatever the input column is. That does not disturb the
// comparisons, which look at rendered values and not at names.
EvalExprRef agg(GroupAggKind kind, EvalExprRef input, DataType dtype = DataType::int64()) {
  return make_aggregation_eval(Field{NameStr("x"), std::move(dtype)}, std::move(input), {kind}, false);
}
// The input's values as one list per group (an AggregatedList context): `e + sum(e) * 0`, combined group by group.
EvalExprRef implode(EvalExprRef input) {
  // The sum is one value per group, times 0 it is 0, and adding it leaves every value of `e` as it
  // was, nulls included. `input` is used twice, so it is copied rather than moved.
  return bin(input, BinaryOperator::Add, bin(agg(GroupAggKind::Sum, input), BinaryOperator::Multiply, lit_i64(0)));
}
// Passed as the source expression of the evaluators under test; it is what appears in messages
// such as `Error originated in expression: 'col("x")'`.
const plan::Expr kSource = plan::col("x");

// ---- Rendering -----------------------------------------------------------------------------------------

std::string text_of(const Opt& v) { return v ? std::to_string(*v) : "null"; }
// Expected values and engine results are both compared as text in this shape: {5, none, 2} gives
// `[5, null, 2]` and no values give `[]`.
std::string text_of(const Values& v) {
  std::string out = "[";
  for (size_t i = 0; i < v.size(); ++i) out += (i ? ", " : "") + text_of(v[i]);
  return out + "]";
}
// A value that converts to i128 prints as plain digits, so integer columns of different widths
// compare equal as text; anything else falls back to the debug form.
std::string text_of(const AnyValue& v) {
  if (v.is_null()) return "null";
  std::optional<__int128> i = value_as_i128(v);
  return i ? std::to_string(int64_t(*i)) : any_value_debug(v);
}
// Must render exactly like the `Values` overload, since the two outputs are compared with each
// other.
std::string text_of(const Series& s) {
  std::string out = "[";
  for (size_t i = 0; i < s.len(); ++i) out += (i ? ", " : "") + text_of(s.get_value_unchecked(i));
  return out + "]";
}
// A list column gives one text per list and any other column one text per row. A scalar result `3`
// therefore stays distinct from a one-value list `[3]`, which the gather cases depend on.
std::vector<std::string> texts_of(const Column& c) {
  std::vector<std::string> out;
  if (const ListColumn* lists = column_try_list(c)) {
    for (size_t g = 0; g < lists->len(); ++g) {
      // A null list has no series and is rendered as `null`, which keeps it apart from an empty
      // list, `[]`.
      std::optional<Series> row = list_row_series(*lists, g);
      out.push_back(row ? text_of(*row) : "null");
    }
    return out;
  }
  const Series& s = c.materialized_series();
  for (size_t i = 0; i < s.len(); ++i) out.push_back(text_of(s.get_value_unchecked(i)));
  return out;
}

// The per-group results as texts (lists for per-row results).
Result<std::vector<std::string>> per_group(const EvalExprRef& e, const DataFrame& f, const GroupIndexView& groups) {
  RunState state;
  // An error from the evaluation or from finalizing its context comes back through the returned
  // Result, so a refusal is caught in whichever of the two steps raises it.
  VEXIL_ASSIGN_OR_RETURN(GroupEvalContext ctx, e->eval_on_groups(f, groups, state));
  VEXIL_ASSIGN_OR_RETURN(Column c, ctx.finalize_values());
  return texts_of(c);
}

// Runs `e` per group under both group forms and compares with `want(values of each group)`.
void expect_per_group(const EvalExprRef& e, const std::function<std::string(const Fixture&, const std::vector<uint32_t>&)>& want,
                      const std::string& label) {
  for (bool sorted : {false, true}) {
    // The row numbers in `groups` belong to this fixture. `want` must therefore index the fixture
    // it is handed and not one captured by the caller, whose rows may be in another order.
    const Fixture fx = sorted ? sorted_fixture() : unsorted_fixture();
    const auto groups = group_rows(fx);
    const GroupIndexView view = sorted ? as_slices(groups) : as_row_lists(groups);
    Result<std::vector<std::string>> got = per_group(e, frame_of(fx), view);
    // ASSERT returns from this helper alone: after an error the other group form is skipped, but
    // the calling test goes on with its next case.
    ASSERT_TRUE(got.has_value()) << label << ": " << got.error().display();
    std::vector<std::string> expected;
    // Expected texts follow the group order of `group_rows`, which is also the order of the groups
    // in the view.
    for (const auto& rows : groups) expected.push_back(want(fx, rows));
    EXPECT_EQ(*got, expected) << label << (sorted ? " (slices)" : " (row lists)");
  }
}

// Copies values in the order of `rows`, so passing reordered rows yields reordered values; the
// sort-by expectations use it that way.
Values pick(const Values& v, const std::vector<uint32_t>& rows) {
  Values out;
  for (uint32_t r : rows) out.push_back(v[r]);
  return out;
}

// ---- Filter --------------------------------------------------------------------------------------------

TEST(FilterEvalTest, MasksOnFramesAndPerGroup) {
  // Each mask is stated twice, as an engine expression and as a plain predicate on one row, so
  // that the expectation does not depend on the engine.
  struct Case {
    const char* label;
    EvalExprRef mask;
    std::function<bool(const Fixture&, uint32_t)> keep;  // none: null
  };
  // A null in x survives when its mask is true: `y > 0` on the frame gives 5, null, 1, null, null.
  // A null in the mask drops the row: `x > 2` leaves key 2 with `[5]` and key 4 with `[]`.
  const Case cases[] = {
      {"y > 0", bin(col("y"), BinaryOperator::Greater, lit_i64(0)),
       [](const Fixture& f, uint32_t r) { return *f.y[r] > 0; }},
      {"all true", bin(col("y"), BinaryOperator::Greater, lit_i64(-100)), [](const Fixture&, uint32_t) { return true; }},
      {"all false", bin(col("y"), BinaryOperator::Greater, lit_i64(100)), [](const Fixture&, uint32_t) { return false; }},
      {"null mask", bin(col("x"), BinaryOperator::Greater, lit_i64(2)),
       [](const Fixture& f, uint32_t r) { return f.x[r] && *f.x[r] > 2; }},
  };
  for (const Case& c : cases) {
    // The mask reads other columns than the filtered one in three of the cases, so input and mask
    // have to stay aligned row by row.
    const EvalExprRef e = make_filter_eval(col("x"), c.mask, kSource);
    const Fixture u = unsorted_fixture();
    // The whole-frame expectation keeps frame order across keys, unlike the per-group one, which
    // filters inside each group.
    Values frame_want;
    for (uint32_t r = 0; r < u.x.size(); ++r)
      if (c.keep(u, r)) frame_want.push_back(u.x[r]);
    ASSERT_OK_AND_ASSIGN(Column on_frame, e->eval_on_frame(frame_of(u), RunState()));
    EXPECT_EQ(text_of(on_frame.materialized_series()), text_of(frame_want)) << c.label;
    expect_per_group(e, [&](const Fixture& f, const std::vector<uint32_t>& rows) {
      Values kept;
      for (uint32_t r : rows)
        if (c.keep(f, r)) kept.push_back(f.x[r]);
      return text_of(kept);
    }, c.label);
  }
}

TEST(FilterEvalTest, AggregatedListsAgainstListAndScalarMasks) {
  // Lists filtered by per-row masks, and by one mask value per group (which keeps or drops the whole list).
  const EvalExprRef by_rows = make_filter_eval(implode(col("x")), bin(col("y"), BinaryOperator::Greater, lit_i64(0)), kSource);
  // Key 1 has y of -2, 5, -3 and keeps only the middle value, `[1]`; key 3 has y of 0 and becomes
  // an empty list.
  expect_per_group(by_rows, [](const Fixture& f, const std::vector<uint32_t>& rows) {
    Values kept;
    for (uint32_t r : rows)
      if (*f.y[r] > 0) kept.push_back(f.x[r]);
    return text_of(kept);
  }, "list by rows");
  // The mask has one value per group. With sums 0, 3, 0, 4 the lists of keys 2 and 4 are kept
  // whole, nulls included, and those of keys 1 and 3 become `[]`, not null.
  const EvalExprRef by_sum = make_filter_eval(
      implode(col("x")), bin(agg(GroupAggKind::Sum, col("y")), BinaryOperator::Greater, lit_i64(0)), kSource);
  expect_per_group(by_sum, [](const Fixture& f, const std::vector<uint32_t>& rows) {
    int64_t s = 0;
    for (uint32_t r : rows) s += *f.y[r];
    return s > 0 ? text_of(pick(f.x, rows)) : "[]";
  }, "list by group sum");
}

TEST(FilterEvalTest, Refusals) {
  const Fixture u = unsorted_fixture();
  const DataFrame f = frame_of(u);
  const GroupIndexView groups = as_row_lists(group_rows(u));
  // An i64 column as mask is refused and not read as zero or non-zero; the check is expected on a
  // frame and per group alike.
  const EvalExprRef int_mask = make_filter_eval(col("x"), col("y"), kSource);
  EXPECT_ENGINE_ERROR(SchemaMismatch, "invalid series dtype: expected `Boolean`, got `i64` for series with name `y`",
                      int_mask->eval_on_frame(f, RunState()));
  EXPECT_ENGINE_ERROR(SchemaMismatch, "expected `Boolean`", per_group(int_mask, f, groups));
  // The summed input is one scalar per group, so there is no list that a per-row mask could thin
  // out.
  const EvalExprRef scalar = make_filter_eval(agg(GroupAggKind::Sum, col("x")),
                                              bin(col("y"), BinaryOperator::Greater, lit_i64(0)), kSource);
  EXPECT_ENGINE_ERROR(SchemaMismatch, "expected `List`", per_group(scalar, f, groups));
}

// ---- Ternary -------------------------------------------------------------------------------------------

std::mutex sink_mu;
// Where `capture_sink` appends; while it is null the text is dropped. It is a global because the
// sink is a plain function with no state of its own.
std::string* sink_target = nullptr;
// Takes the lock for each piece of text, so appends arriving from several threads do not run into
// each other.
void capture_sink(std::string_view text) {
  std::lock_guard lock(sink_mu);
  if (sink_target) *sink_target += text;
}

// The result alone does not tell which strategy produced it, so each case checks the values and
// also the line that names the strategy. The environment variable is set for the life of this
// test.
TEST(TernaryEvalTest, StrategiesPerGroupWithTheirVerboseLines) {
  test::ScopedEnv verbose("VEXIL_VERBOSE", "1");
  std::string lines;
  // The target is set before the sink is installed, so no captured text is lost between the two
  // steps.
  sink_target = &lines;
  DiagnosticSink old = set_diagnostic_sink(capture_sink);
  auto gt0 = [](EvalExprRef e) { return bin(std::move(e), BinaryOperator::Greater, lit_i64(0)); };
  // Counts a null as 0, matching the group sum: key 4 has only nulls in x and is expected to sum
  // to 0, not to null.
  auto sum = [](const Fixture&, const std::vector<uint32_t>& rows, const Values& v) {
    int64_t s = 0;
    for (uint32_t r : rows) s += v[r].value_or(0);
    return s;
  };
  // `line` serves both as the failure label and as the text that must turn up in the captured
  // output.
  struct Case {
    const char* line;
    EvalExprRef e;
    std::function<std::string(const Fixture&, const std::vector<uint32_t>&)> want;
  };
  const Case cases[] = {
      {"ternary agg: finish all not-aggregated or unit literal\n",
       make_ternary_eval(gt0(col("y")), col("x"), lit_i64(0), kSource, true, false),
       [](const Fixture& f, const std::vector<uint32_t>& rows) {
         // For key 2, y is 1, 3, -1 and x is 5, null, 2, giving `[5, null, 0]`: a null picked by a
         // true predicate stays null and is not replaced by the other branch.
         Values out;
         for (uint32_t r : rows) out.push_back(*f.y[r] > 0 ? f.x[r] : Opt(0));
         return text_of(out);
       }},
      {"ternary agg: finish AggregatedScalar\n",
       make_ternary_eval(gt0(agg(GroupAggKind::Sum, col("y"))), agg(GroupAggKind::Sum, col("x")), lit_i64(0), kSource,
                         true, true),
       [&](const Fixture& f, const std::vector<uint32_t>& rows) {
         // One scalar per group. The sums of y are 0, 3, 0, 4 and those of x are 8, 7, 7, 0, so
         // the results are 0, 7, 0, 0.
         return std::to_string(sum(f, rows, f.y) > 0 ? sum(f, rows, f.x) : 0);
       }},
      {"ternary agg: finish AggregatedList\n",
       make_ternary_eval(gt0(implode(col("y"))), implode(col("x")), implode(col("p")), kSource, false, false),
       [](const Fixture& f, const std::vector<uint32_t>& rows) {
         // Chosen row by row between two lists of the same length: key 1 has y of -2, 5, -3 and
         // takes p, x, p, which gives `[1, 1, 2]`.
         Values out;
         for (uint32_t r : rows) out.push_back(*f.y[r] > 0 ? f.x[r] : f.p[r]);
         return text_of(out);
       }},
      {"ternary agg: finish as iters due to mix of AggregatedScalar and AggregatedList\n",
       make_ternary_eval(gt0(agg(GroupAggKind::Sum, col("y"))), implode(col("x")), implode(col("p")), kSource, false,
                         false),
       [&](const Fixture& f, const std::vector<uint32_t>& rows) {
         // One predicate value picks a whole list. Key 1 sums to 0 and takes p, `[1, 0, 2]`; key 2
         // sums to 3 and takes x, `[5, null, 2]`.
         return text_of(pick(sum(f, rows, f.y) > 0 ? f.x : f.p, rows));
       }},
  };
  for (const Case& c : cases) {
    // Cleared for each case, or a line logged by an earlier case could satisfy this one's check.
    lines.clear();
    expect_per_group(c.e, c.want, c.line);
    // The captured text covers the runs under both group forms, so this shows that the strategy
    // was reported at least once, not once per form.
    EXPECT_NE(lines.find(c.line), std::string::npos) << lines;
  }
  // A literal of two rows takes the per-group zip.
  lines.clear();
  // The groups have 3, 3, 1 and 2 rows against a literal of two, so the outcome of the evaluation
  // is ignored and just the reported strategy is checked.
  const EvalExprRef two = make_literal_eval({lv::Range{0, 2, DataType::int64()}}, plan::len());
  (void)per_group(make_ternary_eval(gt0(col("y")), col("x"), two, kSource, false, false), frame_of(unsorted_fixture()),
                  as_row_lists(group_rows(unsorted_fixture())));
  EXPECT_NE(lines.find("ternary agg: finish as iters due to non-unit literal\n"), std::string::npos) << lines;
  // The old sink goes back before the target is cleared, and both happen before `lines` goes out
  // of scope, since the global points at that local string.
  set_diagnostic_sink(old);
  sink_target = nullptr;
}

TEST(TernaryEvalTest, FrameZipAndRefusals) {
  const Fixture u = unsorted_fixture();
  const DataFrame f = frame_of(u);
  const EvalExprRef e = make_ternary_eval(bin(col("y"), BinaryOperator::Greater, lit_i64(0)), col("x"), lit_i64(0),
                                          kSource, true, false);
  ASSERT_OK_AND_ASSIGN(Column out, e->eval_on_frame(f, RunState()));
  // Expected is `[5, 0, null, 0, 1, 0, null, null, 0]`: nulls of x at rows where y is positive are
  // kept, while 0 fills the rows where it is not.
  Values want;
  for (size_t r = 0; r < u.x.size(); ++r) want.push_back(*u.y[r] > 0 ? u.x[r] : Opt(0));
  EXPECT_EQ(text_of(out.materialized_series()), text_of(want));
  const EvalExprRef int_predicate = make_ternary_eval(col("y"), col("x"), lit_i64(0), kSource, false, false);
  EXPECT_ENGINE_ERROR(SchemaMismatch, "expected `Boolean`, got `i64`", int_predicate->eval_on_frame(f, RunState()));
  // Lists of different lengths per group cannot be zipped as one flat column.
  const EvalExprRef filtered = make_filter_eval(implode(col("x")), bin(col("y"), BinaryOperator::Greater, lit_i64(0)), kSource);
  // Five rows have a positive y, so the filtered lists hold 5 values in total against 9 in the
  // predicate and the other branch.
  const EvalExprRef unequal = make_ternary_eval(bin(implode(col("y")), BinaryOperator::Greater, lit_i64(0)),
                                                implode(col("x")), filtered, kSource, false, false);
  EXPECT_ENGINE_ERROR(ShapeMismatch, "shapes of `self`, `mask` and `other` are not suitable for `zip_with` operation",
                      per_group(unequal, f, as_row_lists(group_rows(u))));
}

TEST(TernaryEvalTest, PartitionedForm) {
  const Fixture u = unsorted_fixture();
  const DataFrame f = frame_of(u);
  const auto groups = group_rows(u);
  const EvalExprRef e = make_ternary_eval(bin(agg(GroupAggKind::Sum, col("y")), BinaryOperator::Greater, lit_i64(0)),
                                          agg(GroupAggKind::Sum, col("x")), agg(GroupAggKind::Sum, col("p")), kSource,
                                          false, true);
  // Checked with ASSERT because the next line calls through this pointer.
  ASSERT_NE(e->as_partitioned(), nullptr);
  ASSERT_OK_AND_ASSIGN(Column part, e->as_partitioned()->aggregate_partition(f, as_row_lists(groups), RunState()));
  std::vector<std::string> want;
  // Per key the sums of y are 0, 3, 0, 4, of x 8, 7, 7, 0 and of p 3, 3, 0, 1, so the expected
  // results are 3, 7, 0, 0.
  for (const auto& rows : groups) {
    int64_t sy = 0, sx = 0, sp = 0;
    // The comma operators keep all three additions in the one statement that forms the loop body.
    // Only x can be null, hence `value_or` for it alone.
    for (uint32_t r : rows) sy += *u.y[r], sx += u.x[r].value_or(0), sp += *u.p[r];
    want.push_back(std::to_string(sy > 0 ? sx : sp));
  }
  EXPECT_EQ(texts_of(part), want);
}

// ---- Sort ----------------------------------------------------------------------------------------------

Values sorted_values(Values v, const SingleSortOptions& o) {
  // Nulls are set aside first because the comparison below dereferences both sides.
  Values nulls, values;
  for (const Opt& x : v) (x ? values : nulls).push_back(x);
  std::stable_sort(values.begin(), values.end(), [&](const Opt& a, const Opt& b) { return o.descending ? *a > *b : *a < *b; });
  Values out;
  // Where nulls go depends on `nulls_last` alone; descending order does not move them. For 5,
  // null, 2 with nulls first and a limit of 1, the order null, 2, 5 is cut to `[null]`, while the
  // all-null key 4 keeps both its nulls.
  if (!o.nulls_last) out = nulls;
  out.insert(out.end(), values.begin(), values.end());
  if (o.nulls_last) out.insert(out.end(), nulls.begin(), nulls.end());
  // A limit keeps the first values of the order, except in an all-null group.
  if (o.limit && !values.empty() && out.size() > *o.limit) out.resize(*o.limit);
  return out;
}

TEST(SortEvalTest, OptionsOnFramesAndPerGroup) {
  auto opts = [](bool descending, bool nulls_last, std::optional<uint32_t> limit) {
    SingleSortOptions o;
    o.descending = descending;
    o.nulls_last = nulls_last;
    o.limit = limit;
    return o;
  };
  // All four combinations of direction and null placement run without a limit; the limit of 1 is
  // paired with the ascending, nulls-first order.
  const SingleSortOptions options[] = {opts(false, false, std::nullopt), opts(true, false, std::nullopt),
                                       opts(false, true, std::nullopt), opts(true, true, std::nullopt),
                                       opts(false, false, 1)};
  for (const SingleSortOptions& o : options) {
    // No limit is shown as 0 in the label, which is unambiguous because no case uses a limit of 0.
    const std::string label = fmt::format("desc {} nulls_last {} limit {}", o.descending, o.nulls_last, o.limit.value_or(0));
    const EvalExprRef e = make_sort_eval(col("x"), o, kSource);
    const Fixture u = unsorted_fixture();
    // The limit is compared per group only; the whole-frame check is made for the unlimited
    // options.
    if (!o.limit) {
      ASSERT_OK_AND_ASSIGN(Column on_frame, e->eval_on_frame(frame_of(u), RunState()));
      EXPECT_EQ(text_of(on_frame.materialized_series()), text_of(sorted_values(u.x, o))) << label;
    }
    expect_per_group(e, [&](const Fixture& f, const std::vector<uint32_t>& rows) {
      return text_of(sorted_values(pick(f.x, rows), o));
    }, label);
    // Already aggregated lists are sorted list by list.
    if (o.limit) continue;
    // The same expectation as for the plain column: sorting lists that are already built must give
    // what sorting the group's rows gives.
    expect_per_group(make_sort_eval(implode(col("x")), o, kSource),
                     [&](const Fixture& f, const std::vector<uint32_t>& rows) {
                       return text_of(sorted_values(pick(f.x, rows), o));
                     },
                     label + " (lists)");
  }
}

// ---- Gather --------------------------------------------------------------------------------------------

TEST(GatherEvalTest, PathsPerGroup) {
  // One position per group, counted inside the group: sizes 3, 3, 1, 2 give positions 2, 2, 0, 1,
  // the last row of each.
  const EvalExprRef last = bin(make_len_eval(plan::len()), BinaryOperator::Subtract, lit_i64(1));
  struct Case {
    const char* label;
    EvalExprRef e;
    // Receives the group's values of x and its values of p, both already cut down to the rows of
    // the group.
    std::function<std::string(const Values&, const Values& p)> want;
  };
  // The flag after the positions decides the shape: true gives one scalar per group, false a list
  // even for a single position. Negative positions count from the end of the group. In the last
  // case `p * 0` is a position 0 for every row, so key 1 gives `[3, 3, 3]` and key 4 `[null,
  // null]`.
  const Case cases[] = {
      {"S: one position per group", make_gather_eval(col("x"), last, true, kSource),
       [](const Values& v, const Values&) { return text_of(v.back()); }},
      {"L: one literal position", make_gather_eval(col("x"), lit_i64(0), true, kSource),
       [](const Values& v, const Values&) { return text_of(v.front()); }},
      {"L: as a list", make_gather_eval(col("x"), lit_i64(0), false, kSource),
       [](const Values& v, const Values&) { return text_of(Values{v.front()}); }},
      {"N: negative positions", make_gather_eval(col("x"), lit_i64(-1), false, kSource),
       [](const Values& v, const Values&) { return text_of(Values{v.back()}); }},
      {"X: the same positions for every group",
       make_gather_eval(implode(col("x")), make_literal_eval({lv::Range{0, 1, DataType::int64()}}, plan::len()), false, kSource),
       [](const Values& v, const Values&) { return text_of(Values{v.front()}); }},
      {"P: positions per row", make_gather_eval(col("x"), bin(col("p"), BinaryOperator::Multiply, lit_i64(0)), false, kSource),
       [](const Values& v, const Values& p) { return text_of(Values(p.size(), v.front())); }},
  };
  for (const Case& c : cases) {
    expect_per_group(c.e, [&](const Fixture& f, const std::vector<uint32_t>& rows) {
      return c.want(pick(f.x, rows), pick(f.p, rows));
    }, c.label);
  }
}

TEST(GatherEvalTest, FrameAndRefusals) {
  const Fixture u = unsorted_fixture();
  const DataFrame f = frame_of(u);
  const GroupIndexView groups = as_row_lists(group_rows(u));
  // Without groups, -1 counts from the end of the frame and picks row 8, whose x is 4.
  ASSERT_OK_AND_ASSIGN(Column neg, make_gather_eval(col("x"), lit_i64(-1), false, kSource)->eval_on_frame(f, RunState()));
  EXPECT_EQ(text_of(neg.materialized_series()), text_of(Values{u.x.back()}));
  // On a frame the positions are rows of the whole frame, not of a group: the first three entries
  // of p, 0, 1, 1, pick 5, 3, 3.
  ASSERT_OK_AND_ASSIGN(Column by_p, make_gather_eval(col("x"), col("p"), false, kSource)->eval_on_frame(f, RunState()));
  Values want;
  for (const Opt& p : u.p) want.push_back(u.x[*p]);
  EXPECT_EQ(text_of(by_p.materialized_series()), text_of(want));
  // A group of one row has no second value.
  EXPECT_ENGINE_ERROR(OutOfBounds, "index out of bounds\n\nError originated in expression: 'col(\"x\")'",
                      per_group(make_gather_eval(col("x"), lit_i64(1), true, kSource), f, groups));
  // The frame has 9 rows, so 8 is the last valid position and 9 is the first one past the end.
  EXPECT_ENGINE_ERROR(OutOfBounds, "gather indices are out of bounds",
                      make_gather_eval(col("x"), lit_i64(9), false, kSource)->eval_on_frame(f, RunState()));
  // A float position is refused even when it is a whole number such as 1.0.
  EXPECT_ENGINE_ERROR(InvalidOperation, "expected integers as index",
                      make_gather_eval(col("x"), make_literal_eval({lv::Float64{1.0}}, plan::len()), false, kSource)
                          ->eval_on_frame(f, RunState()));
  // The same float position evaluated per group is refused with a different message.
  EXPECT_ENGINE_ERROR(InvalidOperation, "expected numeric dtype as index, got Float64",
                      per_group(make_gather_eval(col("x"), make_literal_eval({lv::Float64{1.0}}, plan::len()), true, kSource),
                                f, groups));
  // The null is cast to an integer first, so that it gets past the check for a numeric index type
  // and reaches the check for nulls.
  EXPECT_ENGINE_ERROR(ComputeError, "cannot take by a null",
                      per_group(make_gather_eval(col("x"), make_cast_eval(lit_null(), DataType::int64(), CastMode::Strict, kSource),
                                                 true, kSource),
                                f, groups));
  // The flag is true, which calls for one position per group, but p supplies one for every row of
  // the group.
  EXPECT_ENGINE_ERROR(ComputeError, "expected single index", per_group(make_gather_eval(col("x"), col("p"), true, kSource), f, groups));
  EXPECT_ENGINE_ERROR(ComputeError, "cannot gather from an aggregated scalar value",
                      per_group(make_gather_eval(agg(GroupAggKind::Sum, col("x")), lit_i64(0), false, kSource), f, groups));
}

// ---- Slice ---------------------------------------------------------------------------------------------

Values slice_values(const Values& v, int64_t o, std::optional<uint64_t> l) {
  // Signed on purpose: the start and stop below may be negative before they are clamped, which an
  // unsigned size could not represent.
  const int64_t n = int64_t(v.size());
  // A negative offset counts from the end. The start is not clamped yet, because the stop must be
  // measured from the unclamped start.
  int64_t start = o >= 0 ? o : o + n;
  // Offset -7 with length 3 on 3 values gives start -4 and stop -1, an empty slice; clamping the
  // start first would wrongly give all three. On the 9-row frame the same arguments give rows 2 to
  // 4.
  int64_t stop = l ? start + int64_t(*l) : n;
  start = std::clamp<int64_t>(start, 0, n);
  // The lower bound is the clamped start, so the range cannot run backwards. Offset 10 with length
  // 2 on 9 values ends as 9 to 9, which is empty.
  stop = std::clamp<int64_t>(stop, start, n);
  return Values(v.begin() + start, v.begin() + stop);
}

TEST(SliceEvalTest, ClampingOnFramesAndPerGroup) {
  struct Case {
    int64_t offset;
    // Unsigned, so a case cannot state a negative length; that input is covered by the refusals.
    std::optional<uint64_t> length;  // none: a null length
  };
  // Covers a slice within range, an offset before the start, one past the end, a length past the
  // end, a null length and a length of 0. Group sizes of 1 to 3 make several of these clamp per
  // group while they fit on the frame.
  const Case cases[] = {{0, 2}, {1, 1}, {-2, 10}, {-7, 3}, {10, 2}, {1, std::nullopt}, {0, 0}};
  for (const Case& c : cases) {
    const std::string label = fmt::format("offset {} length {}", c.offset, c.length ? std::to_string(*c.length) : "null");
    // A null literal as length means up to the end of the rows, unlike a null offset, which is an
    // error.
    const EvalExprRef length = c.length ? lit_i64(int64_t(*c.length)) : lit_null();
    const EvalExprRef e = make_slice_eval(col("x"), lit_i64(c.offset), length, kSource);
    const Fixture u = unsorted_fixture();
    ASSERT_OK_AND_ASSIGN(Column on_frame, e->eval_on_frame(frame_of(u), RunState()));
    EXPECT_EQ(text_of(on_frame.materialized_series()), text_of(slice_values(u.x, c.offset, c.length))) << label;
    expect_per_group(e, [&](const Fixture& f, const std::vector<uint32_t>& rows) {
      return text_of(slice_values(pick(f.x, rows), c.offset, c.length));
    }, label);
  }
  // Offsets and lengths of one value per group: drop the first row, keep the group's length minus one.
  const EvalExprRef n_minus_1 = bin(make_len_eval(plan::len()), BinaryOperator::Subtract, lit_i64(1));
  expect_per_group(make_slice_eval(col("x"), lit_i64(1), n_minus_1, kSource),
                   [](const Fixture& f, const std::vector<uint32_t>& rows) {
                     // `rows.size() - 1` cannot wrap around because every group here has at least
                     // one row. Key 3 has exactly one, so its length is 0 and the result is `[]`;
                     // key 1 gives `[1, 4]`.
                     return text_of(slice_values(pick(f.x, rows), 1, rows.size() - 1));
                   },
                   "per-group length");
  expect_per_group(make_slice_eval(col("x"), n_minus_1, lit_i64(5), kSource),
                   [](const Fixture& f, const std::vector<uint32_t>& rows) {
                     // The offset is the group's last row, so a length of 5 is cut to a single
                     // value in every group.
                     return text_of(slice_values(pick(f.x, rows), int64_t(rows.size()) - 1, 5));
                   },
                   "per-group offset");
}

TEST(SliceEvalTest, Refusals) {
  const Fixture u = unsorted_fixture();
  const DataFrame f = frame_of(u);
  const GroupIndexView groups = as_row_lists(group_rows(u));
  // On a frame the offset has to be a single value, while p has one for each of the 9 rows.
  EXPECT_ENGINE_ERROR(ComputeError, "invalid argument to slice; expected an offset literal, got series of length 9",
                      make_slice_eval(col("x"), col("p"), lit_i64(1), kSource)->eval_on_frame(f, RunState()));
  EXPECT_ENGINE_ERROR(ComputeError, "unable to extract offset from",
                      make_slice_eval(col("x"), lit_null(), lit_i64(1), kSource)->eval_on_frame(f, RunState()));
  // Lengths are unsigned, so -1 is refused and not counted from the end as a negative offset would
  // be.
  EXPECT_ENGINE_ERROR(ComputeError, "unable to extract length from",
                      make_slice_eval(col("x"), lit_i64(0), lit_i64(-1), kSource)->eval_on_frame(f, RunState()));
  EXPECT_ENGINE_ERROR(InvalidOperation, "cannot slice() an aggregated scalar value",
                      per_group(make_slice_eval(agg(GroupAggKind::Sum, col("x")), lit_i64(0), lit_i64(1), kSource), f, groups));
  // The per-group counterpart of the first refusal: p gives a list of offsets per group, where one
  // value is needed.
  EXPECT_ENGINE_ERROR(ComputeError, "invalid slice argument: cannot use an array as offset argument",
                      per_group(make_slice_eval(col("x"), col("p"), lit_i64(1), kSource), f, groups));
  // The first x of each group is 3, 5, 7 and null. Key 4 makes the lengths contain a null, which
  // is an error here although a null literal length is accepted.
  EXPECT_ENGINE_ERROR(ComputeError, "invalid slice argument: the length expression has nulls",
                      per_group(make_slice_eval(col("x"), lit_i64(0), agg(GroupAggKind::First, col("x")), kSource), f, groups));
  // A per-group length the strict cast cannot hold is an error, not an unset value.
  EXPECT_ENGINE_ERROR(InvalidOperation, "conversion from",
                      per_group(make_slice_eval(col("x"), lit_i64(0), agg(GroupAggKind::Min, col("y")), kSource), f, groups));
}

// ---- Sort-by -------------------------------------------------------------------------------------------

TEST(SortByEvalTest, FlagBroadcast) {
  // A single flag is repeated for every key.
  EXPECT_EQ(broadcast_sort_flags({true}, 3), (std::vector<bool>{true, true, true}));
  // With more flags than keys the list is not cut to `{false, true}`; the result is the first flag
  // for both keys.
  EXPECT_EQ(broadcast_sort_flags({false, true, true}, 2), (std::vector<bool>{false, false}));
  // No flags at all means ascending for every key.
  EXPECT_EQ(broadcast_sort_flags({}, 2), (std::vector<bool>{false, false}));
  // When the counts match, each key keeps its own flag.
  EXPECT_EQ(broadcast_sort_flags({true, false}, 2), (std::vector<bool>{true, false}));
}

// The values of x at `rows`, ordered by (key1, key2) with the given flags (nulls first unless nulls_last).
Values ordered_by(const Fixture& f, std::vector<uint32_t> rows, const std::vector<const Values*>& keys,
                  const std::vector<bool>& desc) {
  // Sorts row numbers and not values, so the keys can be looked up for each row. Stability leaves
  // rows with equal keys in their given order, as `maintain_order` asks of the engine.
  std::stable_sort(rows.begin(), rows.end(), [&](uint32_t a, uint32_t b) {
    for (size_t k = 0; k < keys.size(); ++k) {
      const Opt& x = (*keys[k])[a];
      const Opt& y = (*keys[k])[b];
      // Two nulls compare equal and move on to the next key. Without this step the null test below
      // would answer true both ways round, which is not a valid ordering for the sort.
      if (x == y) continue;
      // Exactly one side is null here, and it goes first whatever the direction of the key.
      if (!x || !y) return !x;
      return desc[k] ? *x > *y : *x < *y;
    }
    return false;
  });
  return pick(f.x, rows);
}

TEST(SortByEvalTest, KeysOnFramesAndPerGroup) {
  struct Case {
    const char* label;
    std::vector<const char*> keys;
    std::vector<bool> descending;
  };
  // With p ascending and y descending, the rows where p is 0 have y of 1, 0, 5, 2 and come out as
  // x of 1, null, 5, 7. The last case gives one flag for two keys, so both must sort descending.
  const Case cases[] = {{"by y", {"y"}, {false}}, {"by y descending", {"y"}, {true}},
                        {"by p then y", {"p", "y"}, {false, true}}, {"by p then y, one flag", {"p", "y"}, {true}}};
  for (const Case& c : cases) {
    std::vector<EvalExprRef> by;
    for (const char* k : c.keys) by.push_back(col(k));
    SortMultipleOptions options;
    // The flags are passed as the case states them, possibly fewer than the keys, so the engine
    // has to spread them itself.
    options.descending = c.descending;
    options.nulls_last = {false};
    options.maintain_order = true;
    const EvalExprRef e = make_sort_by_eval(col("x"), by, options, kSource);
    // The expectation needs one flag per key, because `ordered_by` indexes the flags by key.
    const std::vector<bool> desc = broadcast_sort_flags(c.descending, c.keys.size());
    // Returns pointers into `f`, so the fixture must outlive their use. A name other than y maps
    // to p, which means a new key column needs a branch here.
    auto keys_of = [&](const Fixture& f) {
      std::vector<const Values*> out;
      for (const char* k : c.keys) out.push_back(std::string_view(k) == "y" ? &f.y : &f.p);
      return out;
    };
    const Fixture u = unsorted_fixture();
    // For the whole frame the expectation treats all rows as one group.
    std::vector<uint32_t> all(u.x.size());
    for (uint32_t i = 0; i < all.size(); ++i) all[i] = i;
    ASSERT_OK_AND_ASSIGN(Column on_frame, e->eval_on_frame(frame_of(u), RunState()));
    EXPECT_EQ(text_of(on_frame.materialized_series()), text_of(ordered_by(u, all, keys_of(u), desc))) << c.label;
    expect_per_group(e, [&](const Fixture& f, const std::vector<uint32_t>& rows) {
      return text_of(ordered_by(f, rows, keys_of(f), desc));
    }, c.label);
  }
}

TEST(SortByEvalTest, TemporalAndCategoricalKeysPerGroup) {
  // A Date key sorts by its day numbers; a Categorical key by its own (lexical) order, not by its codes.
  const Fixture u = unsorted_fixture();
  DataFrame f = frame_of(u);
  // Index 2 is y, so the dates carry y as day numbers, with the negative ones before the epoch.
  ASSERT_OK_AND_ASSIGN(Column dates, column_cast(f.columns()[2], DataType::date()));
  // Starts with "b", so order of first appearance differs from alphabetical order and a sort that
  // followed it would be noticed.
  std::vector<std::optional<std::string_view>> texts{"b", "a", "c", "a", "c", "a", "b", "a", "b"};
  ASSERT_OK_AND_ASSIGN(Series cats, series_cast(wrap_column_as_series(StringColumn::from_options("c", texts)),
                                                DataType::categorical(nullptr, CategoryOrder::Lexical), CastMode::Strict));
  // Renamed so that the key can be looked up as "d" in the new frame.
  dates.rename(NameStr("d"));
  ASSERT_OK_AND_ASSIGN(DataFrame wide, frame_new({f.columns()[0], f.columns()[1], dates, Column(cats)}));
  const auto groups = group_rows(u);
  SortMultipleOptions options;
  options.maintain_order = true;
  for (const char* key : {"d", "c"}) {
    // Built against the schema of `wide`, since the fixture schema behind `col` knows neither "d"
    // nor "c".
    const EvalExprRef e = make_sort_by_eval(col("x"), {make_column_eval(NameStr(key), plan::col(key), wide.schema())},
                                            options, kSource);
    ASSERT_OK_AND_ASSIGN(std::vector<std::string> got, per_group(e, wide, as_row_lists(groups)));
    std::vector<std::string> want;
    // Copies the rows because they are sorted in place and `groups` is needed again for the second
    // key.
    for (auto rows : groups) {
      std::stable_sort(rows.begin(), rows.end(), [&](uint32_t a, uint32_t b) {
        // For key 1, rows 1, 4, 8 have days -2, 5, -3 and texts a, c, b, so the date key gives
        // `[4, 3, 1]` and the categorical key `[3, 4, 1]`.
        return std::string_view(key) == "d" ? *u.y[a] < *u.y[b] : *texts[a] < *texts[b];
      });
      want.push_back(text_of(pick(u.x, rows)));
    }
    EXPECT_EQ(got, want) << key;
  }
}

TEST(SortByEvalTest, SlowPathAndRefusals) {
  const Fixture u = unsorted_fixture();
  const DataFrame f = frame_of(u);
  const auto groups = group_rows(u);
  // Input values that no longer follow the groups (filtered lists) are sorted list by list.
  const EvalExprRef positive = bin(col("y"), BinaryOperator::Greater, lit_i64(0));
  const EvalExprRef slow = make_sort_by_eval(make_filter_eval(implode(col("x")), positive, kSource),
                                             {make_filter_eval(implode(col("y")), positive, kSource)},
                                             [] {
                                               SortMultipleOptions o;
                                               // `maintain_order` is not set here. The one tie
                                               // among the kept rows of a group is rows 6 and 7,
                                               // and both have a null x, so their order cannot show
                                               // in the result.
                                               o.descending = {true};
                                               return o;
                                             }(), kSource);
  ASSERT_OK_AND_ASSIGN(std::vector<std::string> got, per_group(slow, f, as_row_lists(groups)));
  std::vector<std::string> want;
  for (const auto& rows : groups) {
    // Filter first, then sort: key 2 keeps rows 0 and 2 with y of 1 and 3, and descending order
    // gives `[null, 5]`.
    std::vector<uint32_t> kept;
    for (uint32_t r : rows)
      if (*u.y[r] > 0) kept.push_back(r);
    want.push_back(text_of(ordered_by(u, kept, {&u.y}, {true})));
  }
  EXPECT_EQ(got, want);

  // Sorts x by the given keys with default options, so the checks below differ only in the lengths
  // of their keys.
  auto keys = [&](std::vector<EvalExprRef> k) { return make_sort_by_eval(col("x"), std::move(k), {}, kSource); };
  const EvalExprRef one_row = make_literal_eval({lv::Int64{1}}, plan::len());
  const EvalExprRef three = make_slice_eval(col("y"), lit_i64(0), lit_i64(3), kSource);
  // Keys of lengths 1 and 9: the first is repeated; 9 and a non-scalar 1 fail; 9 and 3 fail.
  ASSERT_OK(keys({one_row, col("y")})->eval_on_frame(f, RunState()));
  // Has one row like the literal, but comes from a slice and is no scalar, so it may not be
  // repeated to match the other key.
  const EvalExprRef first_row = make_slice_eval(col("y"), lit_i64(0), lit_i64(1), kSource);
  EXPECT_ENGINE_ERROR(ShapeMismatch, "non-scalar expression produces broadcasting column",
                      keys({col("y"), first_row})->eval_on_frame(f, RunState()));
  // Neither 9 nor 3 is a length that could be repeated, so the two keys cannot be lined up.
  EXPECT_ENGINE_ERROR(ShapeMismatch, "`sort_by` produced different length (9) than earlier Series' length in `by` (3)",
                      keys({col("y"), three})->eval_on_frame(f, RunState()));
  // The literal is a valid key next to y, but as the sole key it stays at length 1 and does not
  // match the 9 values to sort.
  EXPECT_ENGINE_ERROR(ShapeMismatch, "`sort_by` produced different length (1) than the Series that has to be sorted (9)",
                      keys({one_row})->eval_on_frame(f, RunState()));
  // A sum gives one key value per group, while the groups have 3, 3, 1 and 2 values to order.
  EXPECT_ENGINE_ERROR(ComputeError, "the expression in `sort_by` argument must result in the same length",
                      per_group(keys({agg(GroupAggKind::Sum, col("y"))}), f, as_row_lists(groups)));
  // Filtered input and key groups of different lengths are a real mismatch.
  EXPECT_ENGINE_ERROR(ComputeError, "expressions in 'sort_by' produced a different number of groups",
                      per_group(make_sort_by_eval(make_filter_eval(col("x"), positive, kSource), {col("y")}, {}, kSource),
                                f, as_row_lists(groups)));
}

TEST(SortByEvalTest, EmptyGroupsStayEmpty) {
  // `x.filter(y > 0).sort_by(y.filter(y > 0))`: group 3 has no positive y, so both sides of it are empty.
  const Fixture u = unsorted_fixture();
  const DataFrame f = frame_of(u);
  const auto groups = group_rows(u);
  const EvalExprRef positive = bin(col("y"), BinaryOperator::Greater, lit_i64(0));
  SortMultipleOptions options;
  options.maintain_order = true;
  std::vector<std::string> want;
  for (const auto& rows : groups) {
    // Input and key are filtered by the same mask, so in each group they keep the same rows and
    // the key lengths match the values.
    std::vector<uint32_t> kept;
    for (uint32_t r : rows)
      if (*u.y[r] > 0) kept.push_back(r);
    want.push_back(text_of(ordered_by(u, kept, {&u.y}, {false})));
  }
  // Index 2 is key 3, whose single row has y of 0. This guards the fixture: if that group kept a
  // row, the test would no longer cover an empty group.
  ASSERT_EQ(want[2], "[]");
  const EvalExprRef one_key = make_sort_by_eval(make_filter_eval(col("x"), positive, kSource),
                                                {make_filter_eval(col("y"), positive, kSource)}, options, kSource);
  // Repeats the case with a second key, so empty groups are checked for sorting by one key and by
  // several.
  const EvalExprRef two_keys = make_sort_by_eval(
      make_filter_eval(col("x"), positive, kSource),
      {make_filter_eval(col("y"), positive, kSource), make_filter_eval(col("p"), positive, kSource)}, options, kSource);
  for (const EvalExprRef& e : {one_key, two_keys}) {
    ASSERT_OK_AND_ASSIGN(std::vector<std::string> got, per_group(e, f, as_row_lists(groups)));
    EXPECT_EQ(got, want);
  }
  // Groups given empty by the caller are given back empty too.
  ASSERT_OK_AND_ASSIGN(std::vector<std::string> got,
                       per_group(make_sort_by_eval(col("x"), {col("y")}, options, kSource), f,
                                 as_row_lists({{0, 2}, {1}, {}, {3, 4, 5, 6, 7, 8}})));
  // The row lists passed above are made up by hand and do not follow the g column; their third
  // group is empty.
  EXPECT_EQ(got[2], "[]");
  // Checks a neighbour of the empty group as well: rows 0 and 2 have y of 1 and 3 and give `[5,
  // null]`.
  EXPECT_EQ(got[0], text_of(ordered_by(u, {0, 2}, {&u.y}, {false})));
}

}  // namespace
}  // namespace vexil::expr
