/// Streaming group-by and distinct collected into memory equal the in-memory run of the same plan
/// (rows as sets): keys of every physical kind, every streaming aggregation, each sink kind, slices,
/// empty input, and, in a fresh process, every fork spilling its groups and reading them back.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <algorithm>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "vexil-core/chunked_array/logical/categorical/string_cache.h"
#include "vexil-core/series/downcast.h"
#include "vexil-lazy/collect.h"
#include "vexil-lazy/frame.h"
#include "vexil-lazy/tests/both_ways.h"
#include "vexil-lazy/tests/temp_dir.h"
#include "vexil-plan/dsl/builders.h"
#include "vexil-plan/dsl/plan.h"
#include "vexil-testing/scoped_env.h"
#include "vexil-testing/testing.h"

namespace vexil::lazy {
namespace {

using test_files::TempDir;
using test_files::write_text;
using test_support::sorted_rows;
namespace p = plan;

// k: 0..36; a: a count with a null every 5th row; b: 13 texts with a null every 11th; c: a wide
// integer that wraps an Int32 sum; f: floats with NaN, -0.0 and +0.0 and nulls; flag: a Boolean.
std::string csv_text(size_t n) {
  // The count of entries must match the i % 7 below. The empty text leaves the field blank, as the
  // other columns do for their nulls.
  static const char* kFloats[] = {"1.5", "-0.0", "0.0", "NaN", "", "-2.25", "7.0"};
  std::string t = "k,a,b,c,f,flag\n";
  for (size_t i = 0; i < n; ++i) {
    t += std::to_string(i % 37) + ",";
    t += (i % 5 == 4 ? "" : std::to_string(i)) + ",";
    t += (i % 11 == 10 ? "" : "t" + std::to_string(i % 13)) + ",";
    // Row 2148 gives 2148006444, the first value past the Int32 maximum of 2147483647, so the
    // Int32 cast of c in all_aggs also meets values that do not fit.
    t += std::to_string(int64_t(i) * 1'000'003) + ",";
    t += std::string(kFloats[i % 7]) + ",";
    t += (i % 3 == 0 ? "true" : "false");
    t += "\n";
  }
  return t;
}

class Fixture {
 public:
  // 5000 rows over 37 keys give 135 or 136 rows a key. The second file has the header alone and
  // must repeat the header of csv_text, since the same queries run on both.
  Fixture() {
    write_text(dir_.file("in.csv"), csv_text(5000));
    write_text(dir_.file("empty.csv"), "k,a,b,c,f,flag\n");
  }
  std::string csv() const { return dir_.file("in.csv"); }
  std::string empty() const { return dir_.file("empty.csv"); }

 private:
  TempDir dir_;
};

const Fixture& fixture() {
  // The files are written at the first call and shared by the tests of this process; a test rerun
  // in a fresh process writes its own pair.
  static const Fixture f;
  return f;
}

LazyFrame scan(const std::string& path, uint64_t chunk_size) {
  io::CsvReadOptions options = io::csv_read_options_default();
  // The tests read the same file with different values here, so a result that depended on where
  // the input is cut would show up as a difference.
  options.chunk_size = chunk_size;
  return *CsvScanBuilder(path).with_options(std::move(options)).finish();
}

p::Expr named(p::Expr e, const char* name) { return p::alias(std::move(e), NameStr(name)); }

LazyFrame group_by(LazyFrame lf, std::vector<p::Expr> keys, std::vector<p::Expr> aggs,
                   std::optional<p::SliceArgs> slice = std::nullopt) {
  p::qp::GroupBy g;
  g.input = p::share(std::move(lf).into_plan());
  g.keys = std::move(keys);
  g.aggs = std::move(aggs);
  if (slice) {
    // Options are set just for a slice; without one the node keeps what a new GroupBy holds.
    auto o = std::make_shared<p::GroupbyOptions>();
    o->slice = slice;
    g.options = o;
  }
  // The new frame is made from the plan alone, so flags set on lf do not come along. That is why
  // streaming() wraps the finished query and not its input.
  return LazyFrame::from_plan(p::QueryPlan{std::move(g)});
}

// Builds the Distinct node directly. A subset of nullopt stays unset in the options and means all
// columns, which the "distinct" case relies on when it compares with a group-by of every name in
// kColumns.
LazyFrame distinct(LazyFrame lf, std::optional<std::vector<const char*>> subset, p::KeepRule keep) {
  p::qp::Distinct d;
  d.input = p::share(std::move(lf).into_plan());
  if (subset) {
    std::vector<p::SelectorTree> s;
    for (const char* name : *subset) {
      p::SelectorTree t;
      t.root = p::col(name);
      s.push_back(std::move(t));
    }
    d.options.subset = std::move(s);
  }
  d.options.keep_strategy = keep;
  return LazyFrame::from_plan(p::QueryPlan{std::move(d)});
}

LazyFrame streaming(LazyFrame lf) {
  // The flags are read before lf is moved from, and kStreaming is added to those already there.
  const OptFlags flags = lf.flags().with(OptFlags::kStreaming);
  return std::move(lf).with_flags(flags);
}

// Every aggregation that streams, over columns of each input kind.
std::vector<p::Expr> all_aggs() {
  // Several aggregations share an input column, so each needs a name of its own. The finite values
  // of f are multiples of a quarter, so their sums are exact in any order and mean_f can be
  // compared exactly. The first and last entries do depend on row order, which the stream has to
  // keep across chunks.
  return {named(p::sum(p::col("a")), "sum_a"),
          named(p::mean(p::col("a")), "mean_a"),
          named(p::min(p::col("a")), "min_a"),
          named(p::max(p::col("a")), "max_a"),
          named(p::count(p::col("b")), "count_b"),
          named(p::len(), "len"),
          named(p::first(p::col("b")), "first_b"),
          named(p::last(p::col("b")), "last_b"),
          named(p::sum(p::col("flag")), "sum_flag"),
          named(p::sum(p::cast(p::col("c"), DataType::int32())), "sum_c32"),
          named(p::min(p::col("f")), "min_f"),
          named(p::max(p::col("f")), "max_f"),
          named(p::mean(p::col("f")), "mean_f"),
          named(p::first(p::cast(p::col("k"), DataType::date())), "first_day")};
}

// The values 0 to 36 fit even Int8, so every key type in cases() splits the rows into the same 37
// groups.
p::Expr key_as(DataType t) { return named(p::cast(p::col("k"), std::move(t)), "key"); }

// One query run by both engines. The two optional functions act as switches: a null memory_query
// means both engines run `query`, and a set sliced_from replaces the row-for-row comparison with a
// membership check.
struct Case {
  std::string name;
  std::function<LazyFrame(LazyFrame)> query;
  /// The in-memory form when the in-memory engine lacks the node itself (Distinct).
  std::function<LazyFrame(LazyFrame)> memory_query = nullptr;
  /// A slice of a group-by takes any groups: the streamed rows are that many rows of this query.
  std::function<LazyFrame(LazyFrame)> sliced_from = nullptr;
};

// Must follow the header order of csv_text: distinct_in_memory selects its output in this order,
// and the column names are then compared with those of the streamed Distinct.
const std::vector<const char*> kColumns = {"k", "a", "b", "c", "f", "flag"};

// The in-memory equal of a Distinct: a group-by of the subset keeping the first or last value of the
// other columns, in the input's column order.
LazyFrame distinct_in_memory(LazyFrame lf, const std::vector<const char*>& subset, bool last) {
  std::vector<p::Expr> keys, aggs, order;
  for (const char* c : kColumns) {
    order.push_back(p::col(c));
    // Compares the characters, not the pointers, since equal literals may sit at different
    // addresses.
    if (std::find_if(subset.begin(), subset.end(), [&](const char* s) { return std::string_view(s) == c; }) !=
        subset.end()) {
      continue;
    }
    aggs.push_back(named(last ? p::last(p::col(c)) : p::first(p::col(c)), c));
  }
  // Keys go in the order of the subset, not of the columns. When the subset is all of kColumns,
  // aggs is empty and the group-by yields just its keys.
  for (const char* c : subset) keys.push_back(p::col(c));
  // Grouping by b and k moves them away from their input places; the select restores k, a, b, c,
  // f, flag.
  return group_by(std::move(lf), std::move(keys), std::move(aggs)).select(std::move(order));
}

std::vector<Case> cases() {
  std::vector<Case> out;
  // The lambda below copies t, because the stored query runs long after the loop variable is gone.
  for (DataType t : {DataType::int8(), DataType::int16(), DataType::int32(), DataType::int64(), DataType::uint32(), DataType::uint64(), DataType::date(),
                     DataType::datetime(TimeUnit::Microseconds)}) {
    out.push_back({"key " + t.display(), [t](LazyFrame lf) { return group_by(std::move(lf), {key_as(t)}, all_aggs()); }});
  }
  out.push_back({"key String", [](LazyFrame lf) { return group_by(std::move(lf), {p::col("b")}, all_aggs()); }});
  out.push_back({"key Boolean", [](LazyFrame lf) { return group_by(std::move(lf), {p::col("flag")}, all_aggs()); }});
  // This key column holds nulls, NaN and both zeros, so the engines must agree on which of them
  // fall into one group. The expected grouping is whatever the in-memory run gives.
  out.push_back({"key Float64", [](LazyFrame lf) {
                   return group_by(std::move(lf), {p::col("f")}, {named(p::sum(p::col("a")), "s"), named(p::len(), "n")});
                 }});
  out.push_back({"key Categorical", [](LazyFrame lf) {
                   return group_by(std::move(lf), {named(p::cast(p::col("b"), DataType::categorical()), "cat")},
                                   all_aggs());
                 }});
  out.push_back({"two keys", [](LazyFrame lf) { return group_by(std::move(lf), {p::col("k"), p::col("b")}, all_aggs()); }});
  out.push_back({"three keys", [](LazyFrame lf) {
                   return group_by(std::move(lf), {p::col("k"), p::col("b"), p::col("flag")}, all_aggs());
                 }});
  // A constant key puts all rows in one group, and the key column has to come from the literal and
  // not from the input.
  out.push_back({"literal key", [](LazyFrame lf) {
                   return group_by(std::move(lf), {named(p::lit(p::LitValue{p::litv::Int32{1}}), "one")}, all_aggs());
                 }});
  // No k is below -1, so the aggregation gets no rows although the file has them; the result must
  // still have the full schema.
  out.push_back({"every row filtered out", [](LazyFrame lf) {
                   return group_by(std::move(lf).filter(p::binary_expr(p::col("k"), p::Operator::Lt,
                                                                       p::lit(p::LitValue{p::litv::Int64{-1}}))),
                                   {p::col("k"), p::col("b")}, all_aggs());
                 }});
  out.push_back({"no aggregation", [](LazyFrame lf) { return group_by(std::move(lf), {p::col("b")}, {}); }});
  // With 37 groups these ask for a slice at the start (5 rows), one inside (4 rows), one running
  // past the end (27 rows from offset 10) and one wholly beyond it (no rows).
  for (p::SliceArgs s : std::vector<p::SliceArgs>{{0, 5}, {3, 4}, {10, 100}, {50, 10}}) {
    // The null third member keeps the sliced plan for the in-memory run too, which supplies the
    // expected height; the last member is the same group-by without the slice.
    out.push_back({"slice " + std::to_string(s.first) + "," + std::to_string(s.second),
                   [s](LazyFrame lf) {
                     return group_by(std::move(lf), {p::col("k")}, {named(p::sum(p::col("a")), "s")}, s);
                   },
                   nullptr, [](LazyFrame lf) {
                     return group_by(std::move(lf), {p::col("k")}, {named(p::sum(p::col("a")), "s")});
                   }});
  }
  // With every column in the key the rows of a group are alike, so the keep rule cannot change the
  // result.
  out.push_back({"distinct", [](LazyFrame lf) { return distinct(std::move(lf), std::nullopt, p::KeepRule::First); },
                 [](LazyFrame lf) { return distinct_in_memory(std::move(lf), kColumns, false); }});
  // First and Last differ here, since a and c vary within a (b, k) group. The subset names b
  // before k, the reverse of the column order, so a result in key order would fail the name check.
  for (p::KeepRule keep : {p::KeepRule::First, p::KeepRule::Last}) {
    out.push_back({std::string("distinct subset ") + std::string(p::keep_rule_name(keep)),
                   [keep](LazyFrame lf) { return distinct(std::move(lf), std::vector<const char*>{"b", "k"}, keep); },
                   [keep](LazyFrame lf) {
                     return distinct_in_memory(std::move(lf), {"b", "k"}, keep == p::KeepRule::Last);
                   }});
  }
  return out;
}

// Compares as sets, showing a few rows that differ.
void expect_same_rows(const DataFrame& streamed, const DataFrame& memory) {
  const std::vector<std::string> a = sorted_rows(streamed), b = sorted_rows(memory);
  // Both sides are sorted, so equality covers repeated rows as well: a row that comes twice on one
  // side and once on the other is a difference.
  if (a == b) return;
  std::vector<std::string> only_a, only_b;
  // set_difference needs sorted ranges. Unequal lists leave at least one of the two results
  // non-empty; a "-" in the message means that side has no extra row.
  std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(only_a));
  std::set_difference(b.begin(), b.end(), a.begin(), a.end(), std::back_inserter(only_b));
  ADD_FAILURE() << a.size() << " streamed rows, " << b.size() << " in memory; first differing: "
                << (only_a.empty() ? "-" : only_a[0]) << " against " << (only_b.empty() ? "-" : only_b[0]);
}

void expect_streaming_equals_memory(const std::string& csv, uint64_t chunk_size) {
  // Held over all the collects, because the Categorical key is cast inside the query and its codes
  // must come from one shared cache.
  StringCacheHolder cache;
  for (const Case& c : cases()) {
    // Runs each case with the variable unset and set to "1"; for a single Int64 key this picks the
    // primitive or the generic sink, as SinkKindFollowsTheKeys shows. The cast gives both list
    // elements one type, without which the list's type could not be deduced.
    for (const char* gb2 : {static_cast<const char*>(nullptr), "1"}) {
      SCOPED_TRACE(c.name + (gb2 ? " gb2" : ""));
      test::ScopedEnv env("VEXIL_STREAMING_GB2", gb2);
      // The scan is built anew for each run, since a collect uses its frame up. A failed ASSERT
      // leaves this helper, so the remaining cases are skipped but the calling test goes on.
      ASSERT_OK_AND_ASSIGN(DataFrame memory, (c.memory_query ? c.memory_query : c.query)(scan(csv, chunk_size)).collect());
      ASSERT_OK_AND_ASSIGN(DataFrame streamed, streaming(c.query(scan(csv, chunk_size))).collect());
      // Names and schema are checked apart from the rows, so they still count when the result is
      // empty.
      EXPECT_EQ(test_support::column_names(streamed), test_support::column_names(memory)) << c.name;
      EXPECT_EQ(*streamed.schema(), *memory.schema()) << c.name;
      if (!c.sliced_from) {
        expect_same_rows(streamed, memory);
        continue;
      }
      // The two engines may pick different groups for a slice, so just the number of rows has to
      // agree.
      EXPECT_EQ(streamed.height(), memory.height());
      ASSERT_OK_AND_ASSIGN(DataFrame whole, c.sliced_from(scan(csv, chunk_size)).collect());
      const std::vector<std::string> all = sorted_rows(whole);
      // Looking rows up in the unsliced result shows that a group was not cut off early: a sum
      // over part of its rows would not be found. The binary search relies on the order
      // sorted_rows gives.
      for (const std::string& r : sorted_rows(streamed)) EXPECT_TRUE(std::binary_search(all.begin(), all.end(), r)) << r;
    }
  }
}

// Distinct with Any keeps some row of each group: every result row is a row of the input.
void expect_distinct_any_keeps_a_row(const std::string& csv) {
  ASSERT_OK_AND_ASSIGN(DataFrame input, scan(csv, 100).collect());
  ASSERT_OK_AND_ASSIGN(DataFrame out,
                       streaming(distinct(scan(csv, 100), std::vector<const char*>{"k"}, p::KeepRule::Any)).collect());
  // One row for each k from 0 to 36.
  EXPECT_EQ(out.height(), 37u);
  std::vector<std::string> all = sorted_rows(input);
  for (const std::string& r : sorted_rows(out)) EXPECT_TRUE(std::binary_search(all.begin(), all.end(), r)) << r;
}

TEST(StreamingGroupByTest, EqualsTheInMemoryRoad) {
  // The second size, 97, shares no factor with the cycles 5, 7, 11, 13 and 37 of the columns, so
  // the cuts do not keep meeting the same values.
  expect_streaming_equals_memory(fixture().csv(), 0);
  expect_streaming_equals_memory(fixture().csv(), 97);
  expect_streaming_equals_memory(fixture().empty(), 0);
  // Any leaves the choice of row open, so this case cannot be in cases(), where the rows must
  // equal the in-memory ones.
  expect_distinct_any_keeps_a_row(fixture().csv());
}

// The sink a GroupBy or Distinct becomes, as the verbose pipeline text names it.
TEST(StreamingGroupByTest, SinkKindFollowsTheKeys) {
  struct Case {
    const char* label;
    std::function<LazyFrame(LazyFrame)> query;
    const char* gb2;
    const char* kind;
  };
  auto one_key = [](p::Expr key) {
    // The key is copied into the returned function, which outlives this call's parameter.
    return [key](LazyFrame lf) { return group_by(std::move(lf), {key}, {named(p::sum(p::col("a")), "s")}); };
  };
  // The table pins three things: the variable switches on with the exact text "1" and not with
  // "true"; Float64, Boolean and multiple keys go to the generic sink without it; and a Distinct
  // shows up as the re-project sink.
  const std::vector<Case> cases = {
      {"Int64", one_key(p::col("k")), nullptr, "primitive_group_by"},
      {"Int64 gb2", one_key(p::col("k")), "1", "generic-group_by"},
      {"Int64 gb2 other text", one_key(p::col("k")), "true", "primitive_group_by"},
      {"Date", one_key(key_as(DataType::date())), nullptr, "primitive_group_by"},
      {"String", one_key(p::col("b")), nullptr, "string_group_by"},
      {"Float64", one_key(p::col("f")), nullptr, "generic-group_by"},
      {"Boolean", one_key(p::col("flag")), nullptr, "generic-group_by"},
      {"two Int64", [](LazyFrame lf) { return group_by(std::move(lf), {p::col("k"), p::col("a")}, {}); }, nullptr,
       "generic-group_by"},
      {"distinct", [](LazyFrame lf) { return distinct(std::move(lf), std::vector<const char*>{"k"}, p::KeepRule::Last); },
       nullptr, "re-project-sink"},
  };
  for (const Case& c : cases) {
    test::ScopedEnv gb2("VEXIL_STREAMING_GB2", c.gb2);
    test::ScopedEnv verbose("VEXIL_VERBOSE", "1");
    testing::internal::CaptureStderr();
    Result<DataFrame> out = streaming(c.query(scan(fixture().csv(), 0))).collect();
    // Taken before the assertion, since an early return would leave stderr captured for the tests
    // that follow.
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_OK(out);
    // The arrows on both sides make the whole sink name match, not a part of a longer one.
    EXPECT_NE(err.find(std::string("-> ") + c.kind + " ->"), std::string::npos) << c.label << "\n" << err;
  }
}


// Under the string cache, frames cast before it was enabled keep Local maps of their own, and frames cast
// under it maps of the cache's: a union of two of them groups by texts as the in-memory road does, whose
// union merges the second map into the first. Two maps keep the group-by in memory; one map streams.
TEST(StreamingGroupByTest, CategoriesOfTwoMapsGroupByTheirTexts) {
  using Texts = std::vector<std::optional<std::string_view>>;
  auto frame = [](const Texts& texts) {
    // The cast runs when this lambda is called, so whether a cache is alive at that moment decides
    // which kind of map the frame gets.
    Result<Series> keys = series_cast(wrap_column_as_series(StringColumn::from_options("k", texts)),
                                      DataType::categorical(), CastMode::Strict);
    EXPECT_TRUE(keys.has_value());
    std::vector<std::optional<int64_t>> values(texts.size());
    // Values restart at 1 in each frame. For the two-map union the sums are a = 1 + 3 + 2 = 6, b =
    // 2, c = 1 and null = 3; grouping by bare codes would add c's 1 to a instead.
    for (size_t i = 0; i < texts.size(); ++i) values[i] = int64_t(i + 1);
    const Column v(wrap_column_as_series(Int64Column::from_options("v", values)));
    return DataFrame(texts.size(), {Column(*keys), v});
  };
  // Code 0 is "a" in the first frame and "c" in the second.
  const Texts first{"a", "b", "a"}, second{"c", "a", std::nullopt};
  struct Source {
    const char* label;
    bool under_cache, one_map;
    bool streams;
  };
  const Source sources[] = {
      {"Local maps", false, false, false},
      {"two maps of the cache", true, false, false},
      {"one map of the cache", true, true, true},
  };
  struct Query {
    const char* label;
    std::function<LazyFrame(LazyFrame)> query;
  };
  const Query queries[] = {
      {"keys", [](LazyFrame lf) { return group_by(std::move(lf), {p::col("k")}, {named(p::sum(p::col("v")), "s")}); }},
      {"first values",
       [](LazyFrame lf) {
         // Here the Categorical is an aggregated value and the key is a Boolean, so the choice of
         // engine must look at the maps of values too.
         return group_by(std::move(lf), {p::gt_eq(p::col("v"), p::lit(p::LitValue{p::litv::Int64{3}}))},
                         {named(p::first(p::col("k")), "f")});
       }},
  };
  for (const Source& src : sources) {
    std::optional<StringCacheHolder> cache;
    // For the cache's maps the holder has to exist before the two casts below.
    if (src.under_cache) cache.emplace();
    const DataFrame a = frame(first);
    // Using the same frame twice, and not casting the texts again, is what gives the union a
    // single map.
    const DataFrame b = src.one_map ? a : frame(second);
    // For Local maps the holder comes after the casts, so the frames keep their own maps while the
    // queries still run under the cache.
    if (!cache) cache.emplace();
    for (const Query& q : queries) {
      SCOPED_TRACE(fmt::format("{}, {}", q.label, src.label));
      auto query = [&] { return q.query(LazyFrame::concat({LazyFrame::from_frame(a), LazyFrame::from_frame(b)})); };
      ASSERT_OK_AND_ASSIGN(DataFrame memory, query().collect());
      // Set after the in-memory collect, so the captured log belongs to the streaming run alone.
      test::ScopedEnv verbose("VEXIL_VERBOSE", "1");
      testing::internal::CaptureStderr();
      Result<DataFrame> streamed = streaming(query()).collect();
      const std::string err = testing::internal::GetCapturedStderr();
      ASSERT_OK(streamed);
      EXPECT_EQ(test_support::sorted_text_rows(*streamed), test_support::sorted_text_rows(memory));
      const size_t at = err.find("RUN STREAMING PIPELINE\n");
      // The header with its line break is 23 characters, so the search for a line break starts on
      // the next line and the cut holds the header and that one line. Without a header the text is
      // empty, which counts as not streamed.
      const std::string pipelines = at == std::string::npos ? "" : err.substr(at, err.find('\n', at + 23) - at);
      // Looks in the pipeline line and not in the whole log, so a mention of the group-by
      // elsewhere does not pass for streaming.
      EXPECT_EQ(pipelines.find("group_by") != std::string::npos, src.streams) << err;
    }
  }
}

// Keys and values cast to Categorical in the stream, under the cache, take the cache's codes chunk
// by chunk: over a union of frames of other texts every group shows its own text, at one and four
// threads.
TEST(StreamingGroupByTest, CategoriesCastInTheStreamKeepTheirTexts) {
  using Texts = std::vector<std::optional<std::string_view>>;
  // Unlike the frames of the test above, these keep plain texts; the cast is part of the query and
  // so happens inside the stream.
  auto frame = [](const Texts& texts) {
    std::vector<std::optional<int64_t>> values(texts.size());
    for (size_t i = 0; i < texts.size(); ++i) values[i] = int64_t(i + 1);
    return LazyFrame::from_frame(DataFrame(
        texts.size(), {Column(wrap_column_as_series(StringColumn::from_options("k", texts))),
                       Column(wrap_column_as_series(Int64Column::from_options("v", values)))}));
  };
  struct Case {
    const char* label;
    std::vector<Texts> frames;
  };
  // In the second case "a" returns in the last frame, so its group spans frames: its sum is 1 + 3
  // + 2 = 6, with c = 4 and a null group of 3.
  const Case cases[] = {
      {"two frames", {{"a", "b", "a"}, {"c", "d", "c"}}},
      {"three frames", {{"a", "b", "a"}, {"c", "d", "c"}, {"e", "a", std::nullopt}}},
  };
  const p::Expr cat = p::cast(p::col("k"), DataType::categorical());
  for (const char* threads : {"1", "4"}) {
    SCOPED_TRACE(threads);
    // The pool size is fixed once per process, so each thread count needs a child of its own.
    const int rc = test::run_in_child({{"VEXIL_MAX_THREADS", threads}}, [&] {
      StringCacheHolder cache;
      for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        auto query = [&] {
          std::vector<LazyFrame> inputs;
          for (const Texts& t : c.frames) inputs.push_back(frame(t));
          return group_by(LazyFrame::concat(std::move(inputs)), {named(cat, "key")},
                          {named(p::sum(p::col("v")), "s"), named(p::first(cat), "f")});
        };
        Result<DataFrame> memory = query().collect();
        // EXPECT and not ASSERT, because the lambda returns a bool and a fatal assertion returns
        // nothing.
        EXPECT_OK(memory);
        test::ScopedEnv verbose("VEXIL_VERBOSE", "1");
        testing::internal::CaptureStderr();
        Result<DataFrame> streamed = streaming(query()).collect();
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_OK(streamed);
        // Either result may hold an error here, and the lines below read both values.
        if (!memory || !streamed) continue;
        EXPECT_NE(err.find("group_by"), std::string::npos) << err;
        EXPECT_EQ(test_support::sorted_text_rows(*streamed),
                  test_support::sorted_text_rows(*memory));
      }
      // Expectations that fail in the child reach the parent through this value, which the exit
      // code rc reflects.
      return !::testing::Test::HasFailure();
    });
    EXPECT_EQ(rc, 0);
  }
}

TEST(StreamingGroupByTest, EveryForkSpillingEqualsTheInMemoryRoad) {
  // The test plays two parts: the parent reruns it in a new process with the spill settings in the
  // environment, and that process skips this block and does the comparison.
  if (!vexil::test::in_fresh_child()) {
    TempDir spill;
    EXPECT_EQ(vexil::test::run_test_fresh("StreamingGroupByTest.EveryForkSpillingEqualsTheInMemoryRoad",
                        {{"VEXIL_FORCE_OOC", "1"}, {"VEXIL_STREAMING_GROUPBY_SPILL_SIZE", "0"},
                         {"VEXIL_TEMP_DIR", spill.file("base")}}),
              0);
    // No spill directory outlives its query.
    EXPECT_EQ(spill.entries().size() <= 1, true);
    return;
  }
  expect_streaming_equals_memory(fixture().csv(), 97);
  expect_streaming_equals_memory(fixture().empty(), 0);
}

// A full disk (a file-size limit with SIGXFSZ ignored) while every fork spills, and a spill base that
// is a file: the query's error names the cause, no spill directory stays, the next query runs.
TEST(StreamingGroupByTest, SpillFailuresAreTheQuerysError) {
  // The variable tells the parts apart: unset in the parent, and "disk" or "file" in the children
  // it starts.
  const char* mode = std::getenv("VEXIL_TEST_SPILL_FAILURE");
  if (mode == nullptr) {
    TempDir spill;
    // A regular file used as the spill base makes creating a directory below it fail.
    write_text(spill.file("plain"), "x");
    EXPECT_EQ(vexil::test::run_test_fresh("StreamingGroupByTest.SpillFailuresAreTheQuerysError",
                        {{"VEXIL_FORCE_OOC", "1"}, {"VEXIL_STREAMING_GROUPBY_SPILL_SIZE", "0"},
                         {"VEXIL_TEMP_DIR", spill.file("base")}, {"VEXIL_TEST_SPILL_FAILURE", "disk"}}),
              0);
    EXPECT_EQ(vexil::test::run_test_fresh("StreamingGroupByTest.SpillFailuresAreTheQuerysError",
                        {{"VEXIL_FORCE_OOC", "1"}, {"VEXIL_STREAMING_GROUPBY_SPILL_SIZE", "0"},
                         {"VEXIL_TEMP_DIR", spill.file("plain")}, {"VEXIL_TEST_SPILL_FAILURE", "file"}}),
              0);
    std::error_code ec;
    // With the error_code form a missing base directory gives an empty loop and not an exception.
    // The check takes an entry with a 36-character name for a spill directory left behind; other
    // entries may stay.
    for (const auto& e : std::filesystem::recursive_directory_iterator(spill.file("base"), ec)) {
      EXPECT_NE(e.path().filename().string().size(), 36u) << e.path();
    }
    return;
  }
  // A function, because the disk case runs the query twice and a collect uses its frame up.
  auto query = [] { return streaming(group_by(scan(fixture().csv(), 97), {p::col("k"), p::col("b")}, all_aggs())); };
  if (std::string_view(mode) == "file") {
    EXPECT_ENGINE_ERROR(ComputeError, "Failed to create spill directory: ", query().collect());
    return;
  }
  ::signal(SIGXFSZ, SIG_IGN);
  rlimit old{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  rlimit small = old;
  // Just the soft limit is lowered. The hard limit stays, so the process may raise the soft one
  // again below.
  small.rlim_cur = 2048;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  auto failed = query().collect();
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().kind(), ErrorKind::IO) << failed.error().display();
  // The message must hold the path of the file that could not be written, recognised by its
  // group_by folder.
  EXPECT_NE(failed.error().display().find("/group_by/"), std::string::npos) << failed.error().display();
  // The limit goes back before the second collect, which shows that the failed query left nothing
  // behind that stops the next one in the same process.
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &old), 0);
  ASSERT_OK_AND_ASSIGN(DataFrame again, query().collect());
  EXPECT_GT(again.height(), 0u);
}

TEST(StreamingGroupByTest, AggregationsThatWouldDifferRunInMemory) {
  StringCacheHolder cache;
  // Compare all_aggs, where min takes numbers and mean takes numbers: here they get a text, a date
  // or a literal. Setting the streaming flag must not change the rows.
  const std::vector<p::Expr> refused = {

      p::std_dev(p::col("a"), 1),      p::count(p::col("a"), true),
      p::min(p::col("b")),             p::min(p::cast(p::col("k"), DataType::date())),
      p::min(p::lit(p::LitValue{p::litv::Int32{1}})), p::mean(p::cast(p::col("k"), DataType::date())),
  };
  for (const p::Expr& agg : refused) {
    auto query = [&] { return group_by(scan(fixture().csv(), 0), {p::col("k")}, {named(agg, "x")}); };
    ASSERT_OK_AND_ASSIGN(DataFrame memory, query().collect());
    ASSERT_OK_AND_ASSIGN(DataFrame streamed, streaming(query()).collect());
    EXPECT_EQ(sorted_rows(streamed), sorted_rows(memory));
  }
}

// The budget test's input: row i has k1 = i % kK1, k2 = (i / kK1) % kK2, v = i, s = "r" + i and a
// wide constant text (so few rounds make the bytes), so the group of base b = k1 + kK1 * k2 holds
// v = b + kGroups * j for j < rounds.
constexpr int64_t kK1 = 1000;
constexpr int64_t kK2 = 2000;
// Two million groups. A base splits into its keys in one way: 1234567 gives k1 = 567 and k2 =
// 1234, and its row in round 1 has v = 3234567.
constexpr int64_t kGroups = kK1 * kK2;

// Writes whole rounds of every group until the file holds at least `min_bytes`; the rounds written.
int64_t write_budget_csv(const std::string& path, uint64_t min_bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  EXPECT_NE(f, nullptr);
  if (f == nullptr) return 0;
  uint64_t bytes = 0;
  int64_t rounds = 0;
  const std::string pad(112, 'p');
  std::string buf = "k1,k2,v,s,pad\n";
  // The size is tested between rounds, so every group ends up with the same number of rows, which
  // the closed forms in the budget test need. A round is about 275 MB, so a minimum of 512 MiB
  // takes two.
  while (bytes + buf.size() < min_bytes) {
    for (int64_t b = 0; b < kGroups; ++b) {
      const int64_t v = b + kGroups * rounds;
      buf += std::to_string(b % kK1);
      buf += ',';
      buf += std::to_string(b / kK1);
      buf += ',';
      buf += std::to_string(v);
      buf += ",r";
      buf += std::to_string(v);
      buf += ',';
      buf += pad;
      buf += '\n';
      // Writing out at about 1 MiB keeps the buffer small however large the file grows.
      if (buf.size() > (1 << 20)) {
        bytes += std::fwrite(buf.data(), 1, buf.size(), f);
        buf.clear();
      }
    }
    ++rounds;
  }
  bytes += std::fwrite(buf.data(), 1, buf.size(), f);
  std::fclose(f);
  return rounds;
}

DataFrame read_parquet_file(const std::string& path) {
  Result<DataFrame> df = scan_parquet(p::ScanInputs::paths({path}), {}).collect();
  // The message is evaluated on failure alone, so error() is not called on a good result.
  EXPECT_TRUE(df.has_value()) << df.error().display();
  return df.has_value() ? std::move(*df) : DataFrame();
}

std::vector<int64_t> int_values(const DataFrame& df, const char* name) {
  std::vector<int64_t> out;
  Result<const Column*> c = frame_column(df, name);
  EXPECT_TRUE(c.has_value()) << name;
  if (!c.has_value()) return out;
  Result<Series> s = series_cast_non_strict((*c)->materialized_series(), DataType::int64());
  EXPECT_TRUE(s.has_value()) << name;
  if (!s.has_value()) return out;
  // A null becomes -1, which no expected value equals since they are all zero or more, so it fails
  // the row's check.
  for (const std::optional<int64_t>& v : downcast_series<Int64Type>(*s).to_options()) out.push_back(v.value_or(-1));
  return out;
}

std::vector<std::string> text_values(const DataFrame& df, const char* name) {
  std::vector<std::string> out;
  Result<const Column*> c = frame_column(df, name);
  EXPECT_TRUE(c.has_value()) << name;
  if (!c.has_value()) return out;
  for (auto it = downcast_series<StringType>((*c)->materialized_series()).iter();;) {
    auto step = it.next();
    if (step.is_end()) break;
    out.push_back(step.has_value() ? std::string(step.value) : "<null>");
  }
  return out;
}

// Group-by and distinct of an input four times the budget, whose groups outgrow it, through the
// Parquet sink in a child under the budget: the results in closed form, the peak within the budget,
// the out-of-core road taken and no spill directory left.
TEST(StreamingGroupByTest, GroupByAndDistinctStayWithinAMemoryBudget) {
  if (!test::memory_budget_supported()) GTEST_SKIP() << "no memory budget under the sanitizers";
  constexpr uint64_t kBudget = uint64_t(128) << 20;
  constexpr const char* kName = "StreamingGroupByTest.GroupByAndDistinctStayWithinAMemoryBudget";
  // Unset in the parent, which writes the input and checks the results; in a child it names the
  // query to run.
  const char* query = std::getenv("VEXIL_TEST_BUDGET_QUERY");
  if (query == nullptr) {
    TempDir dir;
    const int64_t rounds = write_budget_csv(dir.file("in.csv"), 4 * kBudget);
    // Each query in its own child, so each starts from a fresh process's memory.
    for (const char* q : {"group_by", "distinct"}) {
      const test::MemoryBudgetRun run = test::run_test_under_memory_budget(
          kName, kBudget,
          {{"VEXIL_TEST_BUDGET_QUERY", q}, {"VEXIL_TEST_BUDGET_DIR", dir.file("")},
           {"VEXIL_TEMP_DIR", dir.file("spill")}, {"VEXIL_MAX_THREADS", "4"}});
      RecordProperty("memory_limit", run.mechanism);
      std::printf("%s: %s\n", q, run.describe(kBudget).c_str());
      ASSERT_EQ(run.status, 0) << q << ": " << run.describe(kBudget);
      // A peak of zero would pass the upper bound below, so a recorded value is required first.
      EXPECT_GT(run.vm_hwm_bytes, 0u) << q;
      EXPECT_LE(run.vm_hwm_bytes, kBudget) << q << ": " << run.describe(kBudget);
    }

    const DataFrame grouped = read_parquet_file(dir.file("group_by.parquet"));
    ASSERT_EQ(grouped.height(), uint64_t(kGroups));
    const auto k1 = int_values(grouped, "k1");
    const auto k2 = int_values(grouped, "k2");
    const auto sum = int_values(grouped, "sum_v");
    const auto count = int_values(grouped, "n");
    const auto lo = int_values(grouped, "min_v");
    const auto hi = int_values(grouped, "max_v");
    const auto first = text_values(grouped, "first_s");
    // Marks the groups already met. The height equals kGroups, so if every row passes and none
    // repeats, each group is there exactly once.
    std::vector<bool> seen(kGroups, false);
    size_t bad = 0;
    for (size_t r = 0; r < grouped.height(); ++r) {
      const int64_t b = k1[r] + kK1 * k2[r];
      // The range checks come before seen[b], so the index is valid when it is read. The sum adds
      // b + kGroups * j over the rounds: for b = 5 and two rounds it is 5 + 2000005 = 2000010, the
      // formula's 10 + 2000000.
      const bool ok = k1[r] >= 0 && k1[r] < kK1 && k2[r] >= 0 && k2[r] < kK2 && !seen[b] &&
                      sum[r] == rounds * b + kGroups * rounds * (rounds - 1) / 2 && count[r] == rounds &&
                      lo[r] == b && hi[r] == b + kGroups * (rounds - 1) && first[r] == "r" + std::to_string(b);
      if (ok) seen[b] = true;
      // Every bad row is counted, but just the first five are printed.
      if (!ok && bad++ < 5) ADD_FAILURE() << "group row " << r << ": " << k1[r] << "," << k2[r];
    }
    EXPECT_EQ(bad, 0u);

    const DataFrame unique = read_parquet_file(dir.file("distinct.parquet"));
    ASSERT_EQ(unique.height(), uint64_t(kGroups));
    const auto u1 = int_values(unique, "k1");
    const auto u2 = int_values(unique, "k2");
    const auto uv = int_values(unique, "v");
    const auto us = text_values(unique, "s");
    // The marks of the group-by check are cleared, or every row here would look like a repeat.
    std::fill(seen.begin(), seen.end(), false);
    bad = 0;
    for (size_t r = 0; r < unique.height(); ++r) {
      const int64_t b = u1[r] + kK1 * u2[r];
      // KeepRule::First must keep the row of round 0, where v equals b; a row from a later round
      // would be larger by a multiple of kGroups.
      const bool ok = u1[r] >= 0 && u1[r] < kK1 && u2[r] >= 0 && u2[r] < kK2 && !seen[b] && uv[r] == b &&
                      us[r] == "r" + std::to_string(b);
      if (ok) seen[b] = true;
      if (!ok && bad++ < 5) ADD_FAILURE() << "distinct row " << r << ": " << u1[r] << "," << u2[r];
    }
    EXPECT_EQ(bad, 0u);

    // The spill directories went with their queries.
    std::error_code ec;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir.file("spill"), ec)) {
      EXPECT_NE(e.path().filename().string().size(), 36u) << e.path();
    }
    return;
  }
  const std::string dir = std::getenv("VEXIL_TEST_BUDGET_DIR");
  const std::string_view q = query;
  // The parent passes the directory as file(""), and names are appended to it without a separator.
  LazyFrame input = scan(dir + "in.csv", 0);
  // Neither query carries the wide pad column into its result: the group-by does not name it and
  // the distinct selects it away.
  LazyFrame lf = q == "group_by"
                     ? group_by(std::move(input), {p::col("k1"), p::col("k2")},
                                {named(p::sum(p::col("v")), "sum_v"), named(p::len(), "n"),
                                 named(p::min(p::col("v")), "min_v"), named(p::max(p::col("v")), "max_v"),
                                 named(p::first(p::col("s")), "first_s")})
                     : distinct(std::move(input).select({p::col("k1"), p::col("k2"), p::col("v"), p::col("s")}),
                                std::vector<const char*>{"k1", "k2"}, p::KeepRule::First);
  test::ScopedEnv verbose("VEXIL_VERBOSE", "1");
  testing::internal::CaptureStderr();
  // The result goes straight to a Parquet file and not into a collected frame, and the file name
  // is the one the parent reads back.
  const Status written = sink_parquet(streaming(std::move(lf)), dir + std::string(q) + ".parquet", io::ParquetWriteOptions{});
  const std::string log = testing::internal::GetCapturedStderr();
  ASSERT_OK(written);
  // Shows that the groups really went out of core, and that the run did not stay within the budget
  // merely by fitting.
  EXPECT_NE(log.find("OOC group_by started"), std::string::npos) << log;
  // Recorded after the query has finished, so the peak that the parent compares with the budget
  // covers all of it.
  test::record_peak_memory();
}

}  // namespace
}  // namespace vexil::lazy
