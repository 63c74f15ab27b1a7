/// Streaming joins: which input of a join builds and which joins stay in memory, read off the
/// pipeline trees of the streaming walk; and streamed joins collected into memory against the
/// in-memory join of the same query (rows as multisets, a left join's left rows in order).
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "vexil-core/chunked_array/chunked_array.h"
#include "vexil-core/chunked_array/list/list.h"
#include "vexil-core/chunked_array/logical/categorical/categorical.h"
#include "vexil-core/chunked_array/logical/categorical/string_cache.h"
#include "vexil-core/frame/frame.h"
#include "vexil-lazy/collect.h"
#include "vexil-lazy/frame.h"
#include "vexil-lazy/physical_plan/streaming/convert_alp.h"
#include "vexil-lazy/tests/both_ways.h"
#include "vexil-lazy/tests/temp_dir.h"
#include "vexil-pipe/executors/sinks/joins/setup.h"
#include "vexil-pipe/pipeline/convert/convert.h"
#include "vexil-pipe/pipeline/convert/tree.h"
#include "vexil-plan/dsl/builders.h"
#include "vexil-plan/plans/optimizer/optimizer.h"
#include "vexil-testing/scoped_env.h"
#include "vexil-testing/testing.h"
#include "vexil-utils/worker_pool.h"

namespace vexil::lazy {
namespace {

namespace p = plan;
using ops::JoinKind;
using Kind = pipe::PipelineNode::Kind;

// Columns "id" (0..n-1) and "v" (10 * id); the height names the frame in tree texts.
DataFrame ids(size_t n, const char* value = "v") {
  std::vector<std::optional<int64_t>> id(n), v(n);
  for (size_t i = 0; i < n; ++i) {
    id[i] = static_cast<int64_t>(i);
    v[i] = static_cast<int64_t>(10 * i);
  }
  return DataFrame(n, {Column(wrap_column_as_series(Int64Column::from_options("id", id))),
                       Column(wrap_column_as_series(Int64Column::from_options(NameStr(value), v)))});
}

LazyFrame frame(size_t n, const char* value = "v") { return LazyFrame::from_frame(ids(n, value)); }

// A filter keeps the frame's estimate but drops its exact count.
LazyFrame filtered(size_t n) {
  return frame(n).filter(p::gt_eq(p::col("id"), p::lit(p::LitValue{p::litv::Int64{0}})));
}

p::JoinOptions join_of(JoinKind how) {
  p::JoinOptions o;
  o.args.how = how;
  return o;
}

LazyFrame join(LazyFrame left, LazyFrame right, p::JoinOptions o) {
  return std::move(left).join(std::move(right), {p::col("id")}, {p::col("id")}, std::move(o));
}

// The trees of the streaming walk over the optimised plan: per tree "[...]", per branch its
// sources ("df<height>") and its sink and probe steps by node kind, deepest step last.
std::string tree_text(LazyFrame lf, bool row_estimate = true) {
  const OptFlags flags = lf.flags().with(OptFlags::kStreaming);
  Arenas arenas = lf.get_arenas();
  std::vector<p::Node> scratch;
  Result<p::Node> top =
      p::run_optimizer(std::move(lf).into_plan(), flags.bits, arenas.first, arenas.second, scratch,
                       [](const p::ExprIR&, p::NodeArena<p::ExprNode>&, const Schema&)
                           -> std::shared_ptr<const p::IoPredicate> { return nullptr; });
  if (!top) return top.error().display();
  Result<std::optional<std::vector<pipe::PipelineTree>>> trees =
      collect_pipeline_trees(*top, arenas.first, arenas.second, scratch, true, row_estimate);
  if (!trees) return trees.error().display();
  std::string out;
  for (const pipe::PipelineTree& tree : **trees) {
    if (tree.empty()) continue;
    out += pipe::is_valid_tree(tree) ? "[" : "invalid[";
    for (size_t b = 0; b < tree.size(); ++b) {
      if (b > 0) out += " | ";
      for (p::Node s : tree[b].sources) {
        const auto* df = arenas.first.get(s).get_if<p::ir::DataFrameScan>();
        out += df ? "df" + std::to_string(df->df->height()) : std::string(pipe::ir_kind_name(arenas.first.get(s).kind()));
      }
      out += ":";
      for (const pipe::PipelineNode& step : tree[b].operators_sinks) {
        if (step.kind == Kind::Operator) continue;
        out += step.kind == Kind::JoinProbe ? " probe " : " sink ";
        out += pipe::ir_kind_name(arenas.first.get(step.node).kind());
      }
    }
    out += "]";
  }
  return out;
}

TEST(StreamingJoinPlanTest, TheSmallerInputBuilds) {
  struct Case {
    const char* label;
    std::function<LazyFrame()> query;
    bool row_estimate;
    const char* trees;
  };
  const std::vector<Case> cases = {
      {"inner, left smaller", [] { return join(frame(10), frame(1000), join_of(JoinKind::Inner)); }, true,
       "[df1000: sink Sink probe Join | df10: sink Join]"},
      {"inner, right smaller", [] { return join(frame(1000), frame(10), join_of(JoinKind::Inner)); }, true,
       "[df1000: sink Sink probe Join | df10: sink Join]"},
      {"inner, a tie builds the left", [] { return join(frame(100, "a"), frame(100, "b"), join_of(JoinKind::Inner)); },
       true, "[df100: sink Sink probe Join | df100: sink Join]"},
      {"full, right smaller", [] { return join(frame(1000), frame(10), join_of(JoinKind::Full)); }, true,
       "[df1000: sink Sink probe Join | df10: sink Join]"},
      {"left always builds the right", [] { return join(frame(10), frame(1000), join_of(JoinKind::Left)); }, true,
       "[df10: sink Sink probe Join | df1000: sink Join]"},
      // Without an exact count on one side the estimates decide.
      {"estimates, left smaller", [] { return join(filtered(100), frame(1000), join_of(JoinKind::Inner)); }, true,
       "[df1000: sink Sink probe Join | df100: sink Join]"},
      {"estimates, right smaller", [] { return join(frame(10), filtered(1000), join_of(JoinKind::Inner)); }, true,
       "[df1000: sink Sink probe Join | df10: sink Join]"},
      // Without row estimates both sides look alike: the left builds.
      {"no estimates", [] { return join(frame(1000), frame(10), join_of(JoinKind::Inner)); }, false,
       "[df10: sink Sink probe Join | df1000: sink Join]"},
      // A join over a join: the inner join's build and probe feed the outer build sink.
      {"join of a join",
       [] { return join(join(frame(5), frame(50, "w"), join_of(JoinKind::Inner)), frame(500, "x"), join_of(JoinKind::Inner)); },
       true, "[df500: sink Sink probe Join | df50: sink Join probe Join | df5: sink Join]"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(tree_text(c.query(), c.row_estimate), c.trees) << c.label;
  }
}

// Joins the probes cannot answer as the in-memory join does run in memory; their inputs start trees
// of their own, whose memory sinks hand frames to the in-memory join.
TEST(StreamingJoinPlanTest, JoinsTheProbesCannotAnswerRunInMemory) {
  auto with = [](JoinKind how, const std::function<void(p::JoinOptions&)>& edit) {
    p::JoinOptions o = join_of(how);
    edit(o);
    return o;
  };
  auto none = [](p::JoinOptions&) {};
  const std::vector<std::pair<const char*, p::JoinOptions>> cases = {
      {"right", with(JoinKind::Right, none)},
      {"1:1", with(JoinKind::Inner, [](p::JoinOptions& o) { o.args.validation = ops::JoinValidation::UniqueToUnique; })},
      {"m:1", with(JoinKind::Left, [](p::JoinOptions& o) { o.args.validation = ops::JoinValidation::AnyToUnique; })},
      {"inner keeping both keys", with(JoinKind::Inner, [](p::JoinOptions& o) { o.args.coalesce = ops::KeyMergeRule::KeepColumns; })},
      {"sliced", with(JoinKind::Inner, [](p::JoinOptions& o) { o.args.slice = std::make_pair(int64_t{1}, uint64_t{5}); })},
      {"left order kept", with(JoinKind::Left, [](p::JoinOptions& o) { o.args.maintain_order = ops::JoinOrder::Left; })},
  };
  for (const auto& [label, options] : cases) {
    EXPECT_EQ(tree_text(join(frame(10), frame(1000), options)), "[df1000: sink Sink][df10: sink Sink]") << label;
  }
  // A key that is not computed row by row.
  LazyFrame summed = frame(10).join(frame(1000), {p::sum(p::col("id"))}, {p::col("id")}, join_of(JoinKind::Inner));
  EXPECT_EQ(tree_text(std::move(summed)), "[df1000: sink Sink][df10: sink Sink]");
  LazyFrame cross = frame(10).join(frame(1000), {}, {}, join_of(JoinKind::Cross));
  EXPECT_EQ(tree_text(std::move(cross)), "[df1000: sink Sink][df10: sink Sink]");
  // Without the global string cache each chunk may carry a category map of its own, whose codes
  // name different texts: Categorical keys join in memory.
  auto categories = [] {
    const std::vector<p::Expr> c{p::alias(p::cast(p::col("v"), DataType::categorical()), NameStr("c"))};
    return frame(10).with_columns(c).join(frame(1000).with_columns(c), {p::col("c")}, {p::col("c")},
                                          join_of(JoinKind::Inner));
  };
  EXPECT_EQ(tree_text(categories()), "[df1000: sink Sink][df10: sink Sink]");
  StringCacheHolder cache;
  EXPECT_EQ(tree_text(categories()), "[df1000: sink Sink probe Join | df10: sink Join]");
}

// Key columns "k" of `texts`, cast on their own (so each frame holds a map of its own), every row wrapped in
// one-element lists `depth` deep; Enum keys take two maps of the same categories.
DataFrame category_frame(std::vector<std::optional<std::string_view>> texts, size_t depth, bool as_enum,
                         const char* payload) {
  Series s = wrap_column_as_series(StringColumn::from_options("k", texts));
  DataType to = as_enum ? DataType::enum_(*category_map_local_from_categories({"a", "b", "c", "z"}))
                        : DataType::categorical();
  for (size_t d = 0; d < depth; ++d) {
    s = wrap_column_as_series(series_as_list_rows(s));
    to = DataType::list(std::move(to));
  }
  Result<Series> keys = series_cast(s, to, CastMode::Strict);
  EXPECT_TRUE(keys.has_value());
  std::vector<std::optional<int64_t>> values(texts.size());
  for (size_t i = 0; i < texts.size(); ++i) values[i] = int64_t(i);
  const Column v(wrap_column_as_series(Int64Column::from_options(payload, values)));
  return DataFrame(texts.size(), {Column(*keys), v});
}

// The join sides of the category key tables: codes 0, 1, 2 name other texts on each side.
struct CategorySides {
  DataFrame left, right;
};
CategorySides category_sides(size_t depth, bool as_enum) {
  return {category_frame({"a", "b", "c", std::nullopt}, depth, as_enum, "v"),
          category_frame({"c", "a", "z", "a"}, depth, as_enum, "w")};
}

LazyFrame category_join(const CategorySides& sides) {
  return LazyFrame::from_frame(sides.left)
      .join(LazyFrame::from_frame(sides.right), {p::col("k")}, {p::col("k")}, join_of(JoinKind::Inner));
}

// Categorical keys, at the top level or in lists, whose codes would name other texts on the two sides (without
// the string cache, or of Local maps: frames cast before the cache was enabled) join in memory, where they are
// re-encoded into one map; Enum keys and keys of the cache's maps stream.
TEST(StreamingJoinPlanTest, CategoryKeysOfTwoMapsJoinInMemory) {
  const std::string memory = "[df4: sink Sink][df4: sink Sink]";
  const std::string streamed = "[df4: sink Sink probe Join | df4: sink Join]";
  struct Case {
    const char* label;
    bool as_enum, cast_under_cache, planned_under_cache;
    bool streams;
  };
  const Case cases[] = {
      {"Categorical without the cache", false, false, false, false},
      {"Categorical cast before the cache", false, false, true, false},
      {"Categorical of the cache", false, true, true, true},
      {"Enum without the cache", true, false, false, true},
      {"Enum under the cache", true, false, true, true},
  };
  for (const size_t depth : {0u, 1u, 2u}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(fmt::format("{}, list depth {}", c.label, depth));
      std::optional<StringCacheHolder> cache;
      if (c.cast_under_cache) cache.emplace();
      const CategorySides sides = category_sides(depth, c.as_enum);
      if (c.planned_under_cache && !cache) cache.emplace();
      EXPECT_EQ(tree_text(category_join(sides)), c.streams ? streamed : memory);
    }
  }
}

TEST(StreamingJoinPlanTest, BuildSideFromCountsThenEstimates) {
  struct Case {
    JoinKind how;
    p::RowCountEstimate left, right;
    bool builds_right;
  };
  const std::vector<Case> cases = {
      {JoinKind::Inner, {10, 10}, {5, 5}, true},
      {JoinKind::Inner, {5, 5}, {10, 10}, false},
      {JoinKind::Inner, {7, 7}, {7, 7}, false},
      // Exact counts decide even when the estimates say otherwise.
      {JoinKind::Inner, {10, 1}, {5, 100}, true},
      {JoinKind::Full, {5, 100}, {10, 1}, false},
      // One count missing: the estimates decide.
      {JoinKind::Inner, {std::nullopt, 100}, {10, 10}, true},
      {JoinKind::Full, {10, 10}, {std::nullopt, 100}, false},
      {JoinKind::Inner, {std::nullopt, 9}, {std::nullopt, 9}, false},
      {JoinKind::Left, {1, 1}, {100, 100}, true},
  };
  for (const Case& c : cases) {
    p::JoinOptions options = join_of(c.how);
    options.rows_left = c.left;
    options.rows_right = c.right;
    EXPECT_EQ(pipe::join_builds_right(options), c.builds_right)
        << ops::join_kind_text(c.how) << " " << c.left.second << " " << c.right.second;
  }
}

// ---- Streamed against in memory -----------------------------------------------------------------

using test_files::TempDir;
using test_files::write_text;
using test_support::rows_in_order;
using test_support::sorted_rows;

// Rows of both join inputs: "id" (the row), keys "a" (Int64, a null every 13th row), "s" (String, a
// null every 11th), "b" (Boolean), and a payload named by the side. `spread` sets how many distinct
// values "a" takes, so inputs match some rows of each other several times and others not at all.
std::string side_csv(size_t n, size_t spread, const char* payload, size_t shift) {
  std::string t = std::string("id,a,s,b,") + payload + "\n";
  for (size_t i = 0; i < n; ++i) {
    const size_t j = i * 7 + shift;
    t += std::to_string(i) + ",";
    t += (j % 13 == 5 ? "" : std::to_string(j % spread)) + ",";
    t += (j % 11 == 3 ? "" : "s" + std::to_string(j % 23)) + ",";
    t += (j % 3 == 0 ? "true" : "false");
    t += "," + std::to_string(i * 3) + "\n";
  }
  return t;
}

class Files {
 public:
  Files() {
    write_text(path("big"), side_csv(1500, 41, "v", 0));
    write_text(path("small"), side_csv(200, 47, "w", 2));
    write_text(path("tiny"), side_csv(3, 5, "u", 1));
  }
  std::string path(const std::string& name) const { return dir_.file(name + ".csv"); }

 private:
  TempDir dir_;
};

const Files& files() {
  static const Files f;
  return f;
}

// A CSV scan cut into chunks of 128 rows (a row estimate, no exact count).
LazyFrame scan(const char* name) {
  io::CsvReadOptions options = io::csv_read_options_default();
  options.chunk_size = 128;
  return *CsvScanBuilder(files().path(name)).with_options(std::move(options)).finish();
}

// The same rows as an in-memory frame (an exact count), read in memory.
LazyFrame scanned_frame(const char* name) {
  Result<DataFrame> df = collect_lazy(scan(name));
  EXPECT_TRUE(df.has_value()) << df.error().display();
  return LazyFrame::from_frame(std::move(*df));
}

LazyFrame streaming(LazyFrame lf) {
  const OptFlags flags = lf.flags().with(OptFlags::kStreaming);
  return std::move(lf).with_flags(flags);
}

// Collects `lf` streamed; `pipelines` receives the verbose pipeline list.
Result<DataFrame> collect_streamed(LazyFrame lf, std::string& pipelines) {
  test::ScopedEnv verbose("VEXIL_VERBOSE", "1");
  testing::internal::CaptureStderr();
  Result<DataFrame> out = collect_lazy(streaming(std::move(lf)));
  const std::string err = testing::internal::GetCapturedStderr();
  const size_t at = err.find("RUN STREAMING PIPELINE\n");
  pipelines = at == std::string::npos ? "" : err.substr(at + 23, err.find('\n', at + 23) - at - 23);
  return out;
}

using Keys = std::vector<p::Expr>;
p::Expr as(p::Expr e, const char* name) { return p::alias(std::move(e), NameStr(name)); }

// Join keys are columns: an inner join on computed keys keeps both key columns and runs in memory.
// `extra` adds the typed key columns to both inputs first.
struct KeySet {
  const char* label;
  std::vector<const char*> keys;
  std::function<Keys()> extra = [] { return Keys{}; };
};

std::vector<KeySet> key_sets() {
  return {
      {"Int64", {"a"}},
      {"String", {"s"}},
      {"Int32 and String", {"a32", "s"}, [] { return Keys{as(p::cast(p::col("a"), DataType::int32()), "a32")}; }},
      {"Date, String and Boolean", {"d", "s", "b"}, [] { return Keys{as(p::cast(p::col("a"), DataType::date()), "d")}; }},
      {"UInt64 and Float64", {"u", "f"},
       [] {
         return Keys{as(p::cast(p::col("a"), DataType::uint64()), "u"), as(p::cast(p::col("id"), DataType::float64()), "f")};
       }},
      {"Categorical", {"c"}, [] { return Keys{as(p::cast(p::col("s"), DataType::categorical()), "c")}; }},
      {"Categorical and Int64", {"c", "a"}, [] { return Keys{as(p::cast(p::col("s"), DataType::categorical()), "c")}; }},
  };
}

struct JoinCase {
  const char* label;
  JoinKind how;
  ops::KeyMergeRule coalesce;
};

const std::vector<JoinCase> kKinds = {
    {"inner", JoinKind::Inner, ops::KeyMergeRule::JoinSpecific},
    {"inner coalescing", JoinKind::Inner, ops::KeyMergeRule::CoalesceColumns},
    {"left", JoinKind::Left, ops::KeyMergeRule::JoinSpecific},
    {"full", JoinKind::Full, ops::KeyMergeRule::JoinSpecific},
    {"full coalescing", JoinKind::Full, ops::KeyMergeRule::CoalesceColumns},
};

// Compares as multisets, showing a row that differs.
void expect_same_rows(const DataFrame& streamed, const DataFrame& memory) {
  const std::vector<std::string> a = sorted_rows(streamed), b = sorted_rows(memory);
  if (a == b) return;
  std::vector<std::string> only_a, only_b;
  std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(only_a));
  std::set_difference(b.begin(), b.end(), a.begin(), a.end(), std::back_inserter(only_b));
  ADD_FAILURE() << a.size() << " streamed rows, " << b.size() << " in memory; first differing: "
                << (only_a.empty() ? "-" : only_a[0]) << " against " << (only_b.empty() ? "-" : only_b[0]);
}

// The first `n` columns of `df`.
DataFrame first_columns(const DataFrame& df, size_t n) {
  std::vector<Column> cols(df.columns().begin(), df.columns().begin() + static_cast<std::ptrdiff_t>(n));
  return DataFrame(df.height(), std::move(cols));
}

// Streams `query` and collects it in memory: equal names, schema and rows; a left join's left
// columns come in the in-memory order. The streamed run must have built a join table.
void expect_streamed_equals_memory(const std::function<LazyFrame()>& query, JoinKind how, size_t left_width) {
  ASSERT_OK_AND_ASSIGN(DataFrame memory, collect_lazy(query()));
  std::string pipelines;
  ASSERT_OK_AND_ASSIGN(DataFrame streamed, collect_streamed(query(), pipelines));
  EXPECT_NE(pipelines.find("generic_join_build"), std::string::npos) << pipelines;
  EXPECT_EQ(test_support::column_names(streamed), test_support::column_names(memory));
  EXPECT_EQ(*streamed.schema(), *memory.schema());
  expect_same_rows(streamed, memory);
  if (how == JoinKind::Left && streamed.height() == memory.height()) {
    EXPECT_EQ(rows_in_order(first_columns(streamed, left_width)), rows_in_order(first_columns(memory, left_width)));
  }
}

LazyFrame keyed_join(LazyFrame left, LazyFrame right, const JoinCase& kind, const KeySet& keys, bool join_nulls) {
  p::JoinOptions o = join_of(kind.how);
  o.args.coalesce = kind.coalesce;
  o.args.join_nulls = join_nulls;
  Keys on;
  for (const char* k : keys.keys) on.push_back(p::col(k));
  const Keys extra = keys.extra();
  if (!extra.empty()) {
    left = std::move(left).with_columns(extra);
    right = std::move(right).with_columns(extra);
  }
  return std::move(left).join(std::move(right), on, on, std::move(o));
}

TEST(StreamingJoinTest, EqualsTheInMemoryJoin) {
  StringCacheHolder cache;
  struct Sides {
    const char* label;
    std::function<LazyFrame()> left, right;
  };
  // Which side builds follows from exact counts (frames), estimates (scans) or a tie; a Left join
  // builds on the right whatever the sizes.
  const std::vector<Sides> sides = {
      {"scans, left larger", [] { return scan("big"); }, [] { return scan("small"); }},
      {"scans, left smaller", [] { return scan("small"); }, [] { return scan("big"); }},
      {"frames, left larger", [] { return scanned_frame("big"); }, [] { return scanned_frame("small"); }},
      {"frames, left smaller", [] { return scanned_frame("small"); }, [] { return scanned_frame("big"); }},
      {"a tie", [] { return scan("small"); }, [] { return scan("small"); }},
  };
  for (const JoinCase& kind : kKinds) {
    for (const KeySet& keys : key_sets()) {
      for (bool join_nulls : {false, true}) {
        for (const Sides& side : sides) {
          SCOPED_TRACE(std::string(kind.label) + ", keys " + keys.label + (join_nulls ? ", nulls join" : "") + ", " +
                       side.label);
          expect_streamed_equals_memory(
              [&] { return keyed_join(side.left(), side.right(), kind, keys, join_nulls); }, kind.how,
              5 + keys.extra().size());
        }
      }
    }
  }
}

// Through the plan, the streaming engine answers as the in-memory join: category keys of two maps join by
// their texts without the cache, under it with the frames cast before it (in memory), and under it with the
// frames cast under it (streamed).
TEST(StreamingJoinTest, CategoryKeysOfTwoMapsJoinByTheirTexts) {
  enum class Cache { None, EnabledAfterTheCasts, EnabledBeforeTheCasts };
  const char* labels[] = {"without the cache", "cast before the cache", "cast under the cache"};
  for (const size_t depth : {0u, 1u, 2u}) {
    for (const Cache mode : {Cache::None, Cache::EnabledAfterTheCasts, Cache::EnabledBeforeTheCasts}) {
      SCOPED_TRACE(fmt::format("list depth {}, {}", depth, labels[int(mode)]));
      std::optional<StringCacheHolder> cache;
      if (mode == Cache::EnabledBeforeTheCasts) cache.emplace();
      const CategorySides sides = category_sides(depth, false);
      if (mode == Cache::EnabledAfterTheCasts) cache.emplace();
      ASSERT_OK_AND_ASSIGN(DataFrame memory, collect_lazy(category_join(sides)));
      std::string pipelines;
      ASSERT_OK_AND_ASSIGN(DataFrame streamed, collect_streamed(category_join(sides), pipelines));
      EXPECT_EQ(memory.height(), 3u);
      EXPECT_EQ(test_support::sorted_text_rows(streamed), test_support::sorted_text_rows(memory));
      EXPECT_EQ(*streamed.schema(), *memory.schema());
    }
  }
  // A union of a frame cast under the cache and one cast before it, its key passed on by the nodes
  // between it and the join (renamed too), builds against a larger frame: both roads refuse to
  // combine the two maps.
  struct Between {
    const char* label;
    const char* key;
    std::function<LazyFrame(LazyFrame)> nodes;
  };
  const Between betweens[] = {
      {"with_columns", "k",
       [](LazyFrame lf) {
         return std::move(lf).with_columns({as(p::lit(p::LitValue{p::litv::Int32{1}}), "z")});
       }},
      {"select", "k",
       [](LazyFrame lf) {
         return std::move(lf).select(
             {p::col("k"), as(p::lit(p::LitValue{p::litv::Int32{1}}), "z")});
       }},
      {"select renaming", "key",
       [](LazyFrame lf) {
         return std::move(lf).select({as(p::col("k"), "key"), as(p::col("v"), "k")});
       }},
      {"with_columns renaming", "key",
       [](LazyFrame lf) {
         return std::move(lf)
             .with_columns({as(p::col("k"), "key")})
             .with_columns({as(p::lit(p::LitValue{p::litv::Int32{1}}), "k")});
       }},
  };
  for (const size_t depth : {0u, 1u, 2u}) {
    const DataFrame local = category_frame({"c", "a", "z", std::nullopt}, depth, false, "v");
    StringCacheHolder cache;
    const CategorySides sides = category_sides(depth, false);
    const DataFrame big =
        category_frame({"c", "a", "z", "a", "b", "c", "a", "z", "b", "a"}, depth, false, "w");
    for (const Between& b : betweens) {
      SCOPED_TRACE(fmt::format("list depth {}, a union behind {}", depth, b.label));
      auto query = [&] {
        return b
            .nodes(LazyFrame::concat(
                {LazyFrame::from_frame(sides.left), LazyFrame::from_frame(local)}))
            .join(LazyFrame::from_frame(big), {p::col(b.key)}, {p::col("k")},
                  join_of(JoinKind::Inner));
      };
      const std::string_view cause = "string caches don't match";
      Result<DataFrame> memory = collect_lazy(query());
      ASSERT_FALSE(memory.has_value());
      EXPECT_TRUE(memory.error().display().starts_with(cause)) << memory.error().display();
      std::string pipelines;
      Result<DataFrame> streamed = collect_streamed(query(), pipelines);
      ASSERT_FALSE(streamed.has_value());
      EXPECT_TRUE(streamed.error().display().starts_with(cause)) << streamed.error().display();
      // Streamed, the frames are stacked past the renaming: the text names the new column.
      if (std::string_view(b.key) == "k") {
        EXPECT_EQ(streamed.error().display(), memory.error().display());
      }
    }
  }
}

// A column cast before the cache and cast again under it keeps its Local map in every chunk, those
// without values too (rows 2 on are null, so at four threads some chunks hold only nulls or
// nothing): the streamed sort, select, with_columns and join answer as in memory, at one and four
// threads.
TEST(StreamingJoinTest, ALocalMapCastUnderTheCacheKeepsItInEveryChunk) {
  struct Query {
    const char* label;
    std::function<LazyFrame(LazyFrame, const DataFrame&)> query;
  };
  const Query queries[] = {
      {"sort",
       [](LazyFrame lf, const DataFrame&) {
         return std::move(lf).sort({p::col("k")}, SortMultipleOptions{});
       }},
      {"select",
       [](LazyFrame lf, const DataFrame&) {
         return std::move(lf).select({p::col("k"), p::col("v")});
       }},
      {"with_columns",
       [](LazyFrame lf, const DataFrame&) {
         return std::move(lf).with_columns({as(p::lit(p::LitValue{p::litv::Int32{1}}), "z")});
       }},
      {"join",
       [](LazyFrame lf, const DataFrame& df) {
         return std::move(lf).join(LazyFrame::from_frame(df), {p::col("k")}, {p::col("k")},
                                   join_of(JoinKind::Inner));
       }},
  };
  // The texts of "k" in row order.
  auto texts = [](const DataFrame& df) {
    Result<const Column*> k = frame_column(df, "k");
    EXPECT_TRUE(k.has_value());
    if (!k) return std::vector<std::string>{};
    Result<Series> s =
        series_cast((*k)->materialized_series(), DataType::string(), CastMode::Strict);
    EXPECT_TRUE(s.has_value());
    return s ? rows_in_order(DataFrame(df.height(), {Column(*s)})) : std::vector<std::string>{};
  };
  for (const char* threads : {"1", "4"}) {
    SCOPED_TRACE(threads);
    const int rc = test::run_in_child({{"VEXIL_MAX_THREADS", threads}}, [&] {
      for (const size_t n : {3u, 5u, 20000u}) {
        std::vector<std::optional<std::string_view>> k(n);
        k[0] = "a";
        k[1] = "b";
        const DataFrame df = category_frame(k, 0, false, "v");
        StringCacheHolder cache;
        for (const Query& q : queries) {
          SCOPED_TRACE(fmt::format("{}, {} rows", q.label, n));
          auto query = [&] {
            return q.query(LazyFrame::from_frame(df).with_columns(
                               {as(p::cast(p::col("k"), DataType::categorical()), "k")}),
                           df);
          };
          Result<DataFrame> memory = collect_lazy(query());
          EXPECT_OK(memory);
          std::string pipelines;
          Result<DataFrame> streamed = collect_streamed(query(), pipelines);
          EXPECT_OK(streamed);
          if (!memory || !streamed) continue;
          EXPECT_FALSE(pipelines.empty());
          EXPECT_EQ(test_support::sorted_text_rows(*streamed),
                    test_support::sorted_text_rows(*memory));
          if (std::string_view(q.label) == "sort") {
            EXPECT_EQ(texts(*streamed), texts(*memory));
          }
        }
      }
      return !::testing::Test::HasFailure();
    });
    EXPECT_EQ(rc, 0);
  }
}

// Empty inputs on either side and probe inputs of fewer chunks than threads: every build row a full
// join does not match comes out once, from whichever fork holds it.
TEST(StreamingJoinTest, EmptyAndTinyInputs) {
  const KeySet keys = key_sets()[0];
  // A filter that keeps nothing damps the scan's estimate a little: the emptied large scan still
  // probes against the small one, the emptied small scan still builds.
  auto emptied = [](const char* name) {
    return [name] { return scan(name).filter(p::lt_eq(p::col("id"), p::lit(p::LitValue{p::litv::Int64{-1}}))); };
  };
  auto scanned = [](const char* name) { return [name] { return scan(name); }; };
  struct Pair {
    const char* label;
    std::function<LazyFrame()> left, right;
  };
  const std::vector<Pair> pairs = {
      {"empty probe", emptied("big"), scanned("small")},
      {"empty build", scanned("big"), emptied("small")},
      {"empty build on the left", emptied("small"), scanned("big")},
      {"both empty", emptied("big"), emptied("small")},
      {"few probe chunks, tiny left", scanned("tiny"), scanned("small")},
      {"few probe chunks, tiny right", scanned("small"), scanned("tiny")},
  };
  for (const JoinCase& kind : kKinds) {
    for (const Pair& pair : pairs) {
      SCOPED_TRACE(std::string(kind.label) + ": " + pair.label);
      expect_streamed_equals_memory([&] { return keyed_join(pair.left(), pair.right(), kind, keys, false); },
                                    kind.how, 5);
    }
  }
}

// A join over a join: the inner join probes into the outer join's build sink, or its probe
// pipeline continues into the outer probe.
TEST(StreamingJoinTest, JoinsOfJoins) {
  auto tiny = [] { return scan("tiny").select({p::col("s"), p::col("u")}); };
  for (const JoinCase& kind : {kKinds[0], kKinds[2], kKinds[4]}) {
    SCOPED_TRACE(kind.label);
    p::JoinOptions o = join_of(kind.how);
    o.args.coalesce = kind.coalesce;
    // Estimated as the larger input, the inner join builds against the big scan ...
    expect_streamed_equals_memory(
        [&] {
          return scan("small").join(tiny(), {p::col("s")}, {p::col("s")}, join_of(JoinKind::Inner))
              .join(scan("big").select({p::col("a"), p::col("v")}), {p::col("a")}, {p::col("a")}, o);
        },
        kind.how, 6);
    // ... and probes into a build of the small scan.
    expect_streamed_equals_memory(
        [&] {
          return scan("big").join(tiny(), {p::col("s")}, {p::col("s")}, join_of(JoinKind::Left))
              .join(scan("small").select({p::col("a"), p::col("w")}), {p::col("a")}, {p::col("a")}, o);
        },
        kind.how, 6);
  }
}

// A full join hands out every unmatched build row exactly once and keeps probe rows whose key is null
// (unmatched, with null build columns) when nulls do not join.
TEST(StreamingJoinTest, AFullJoinKeepsEveryRow) {
  auto left = [] {
    const std::vector<std::optional<int64_t>> k{1, std::nullopt, 2}, l{10, 20, 30};
    return LazyFrame::from_frame(DataFrame(3, {Column(wrap_column_as_series(Int64Column::from_options("k", k))),
                                               Column(wrap_column_as_series(Int64Column::from_options("l", l)))}));
  };
  auto right = [] { return scan("small").select({as(p::col("a"), "k"), p::col("w")}); };
  auto query = [&] {
    p::JoinOptions o = join_of(JoinKind::Full);
    return left().join(right(), {p::col("k")}, {p::col("k")}, o);
  };
  ASSERT_OK_AND_ASSIGN(DataFrame memory, collect_lazy(query()));
  std::string pipelines;
  ASSERT_OK_AND_ASSIGN(DataFrame streamed, collect_streamed(query(), pipelines));
  // The three-row side builds; the null-key row comes out once, unmatched.
  EXPECT_NE(pipelines.find("generic_join_build"), std::string::npos) << pipelines;
  EXPECT_EQ(sorted_rows(streamed), sorted_rows(memory));
  ASSERT_OK_AND_ASSIGN(DataFrame small, collect_lazy(scan("small")));
  EXPECT_GE(streamed.height(), small.height() + 1);
}

TEST(StreamingJoinTest, ANameClashFailsAsInMemory) {
  // A suffixed right name that the left input holds already.
  auto clash = [] {
    return scan("big")
        .with_columns({as(p::col("v"), "w"), as(p::col("v"), "w_right")})
        .join(scan("small"), {p::col("a")}, {p::col("a")}, join_of(JoinKind::Inner));
  };
  Result<DataFrame> memory = collect_lazy(clash());
  ASSERT_FALSE(memory.has_value());
  std::string pipelines;
  Result<DataFrame> streamed = collect_streamed(clash(), pipelines);
  ASSERT_FALSE(streamed.has_value());
  EXPECT_EQ(streamed.error().kind(), ErrorKind::Duplicate);
  EXPECT_EQ(streamed.error().display(), memory.error().display());

}

// The build pipeline runs first and ends in the join's build sink; the probe pipeline reads the
// other input through the operator the build sink installed.
TEST(StreamingJoinTest, VerbosePipelineList) {
  std::string pipelines;
  ASSERT_OK(collect_streamed(keyed_join(scan("big"), scan("small"), kKinds[0], key_sets()[0], false), pipelines));
  EXPECT_EQ(pipelines, "[csv -> callback -> ordered_sink, csv -> generic_join_build]");
}

}  // namespace
}  // namespace vexil::lazy
