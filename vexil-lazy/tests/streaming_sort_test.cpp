/// Streaming sorts collected into memory equal the in-memory sort of the same plan: keys of every
/// kind, one to three keys with per-key and broadcast directions and null placement, slices and
/// empty input; in memory and, in a fresh process, out of core with partitions written to disk and
/// read back. Also the failures of the out-of-core road.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "vexil-core/chunked_array/logical/categorical/string_cache.h"
#include "vexil-core/datatypes/category_map.h"
#include "vexil-core/frame/column/column_ops.h"
#include "vexil-core/series/downcast.h"
#include "vexil-core/series/series.h"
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
using test_support::rows_in_order;
using test_support::sorted_rows;
namespace p = plan;

// i: small integers with ties and a null every 9th row; u: a scrambled permutation (no ties);
// w: 0 to 250 with ties; f: floats with NaN, -0.0, +0.0 and nulls; s: 17 texts with a null every 13th; flag: a Boolean
// with nulls; id: the row number, so every row is distinct.
std::string csv_text(size_t n) {
  static const char* kFloats[] = {"1.5", "-0.0", "0.0", "NaN", "", "-2.25", "7.0", "1e300", "-3"};
  std::string t = "i,u,w,f,s,flag,id\n";
  for (size_t r = 0; r < n; ++r) {
    t += (r % 9 == 8 ? "" : std::to_string(int64_t(r * 7 % 61) - 30)) + ",";
    t += std::to_string(r * 7919 % n) + ",";
    t += std::to_string(r * 13 % 251) + ",";
    t += std::string(kFloats[r * 5 % 9]) + ",";
    t += (r % 13 == 12 ? "" : "t" + std::to_string(r * 11 % 17)) + ",";
    t += (r % 10 == 9 ? "" : (r % 3 == 0 ? "true" : "false")) + std::string(",");
    t += std::to_string(r) + "\n";
  }
  return t;
}

class Fixture {
 public:
  Fixture() {
    write_text(dir_.file("in.csv"), csv_text(3001));
    write_text(dir_.file("empty.csv"), "i,u,w,f,s,flag,id\n");
  }
  std::string csv() const { return dir_.file("in.csv"); }
  std::string empty() const { return dir_.file("empty.csv"); }

 private:
  TempDir dir_;
};

const Fixture& fixture() {
  static const Fixture f;
  return f;
}

LazyFrame scan(const std::string& path) {
  io::CsvReadOptions options = io::csv_read_options_default();
  options.chunk_size = 97;
  return *CsvScanBuilder(path).with_options(std::move(options)).finish();
}

LazyFrame streaming(LazyFrame lf) {
  const OptFlags flags = lf.flags().with(OptFlags::kStreaming);
  return std::move(lf).with_flags(flags);
}

p::Expr named(p::Expr e, const char* name) { return p::alias(std::move(e), NameStr(name)); }
p::Expr as(const char* column, DataType t, const char* name) { return named(p::cast(p::col(column), std::move(t)), name); }

CategoryMapRef enum_map() {
  std::vector<std::string> cats;
  // Declared order differs from text order.
  for (int k = 16; k >= 0; --k) cats.push_back("t" + std::to_string(k));
  return *category_map_local_from_categories(cats);
}

// The input with one column per key kind the table sorts by.
LazyFrame with_key_kinds(LazyFrame lf) {
  return std::move(lf).with_columns({
      as("i", DataType::int8(), "i8"),
      as("i", DataType::int16(), "i16"),
      as("i", DataType::int32(), "i32"),
      as("u", DataType::uint32(), "u32"),
      as("u", DataType::uint64(), "u64"),
      as("s", DataType::binary(), "bin"),
      as("i", DataType::date(), "day"),
      as("i", DataType::datetime(TimeUnit::Microseconds), "at"),
      as("i", DataType::duration(TimeUnit::Milliseconds), "span"),
      as("s", DataType::categorical(), "cat"),
      as("s", DataType::categorical(nullptr, CategoryOrder::Lexical), "lex"),
      as("s", DataType::enum_(enum_map()), "enm"),
  });
}

struct SortCase {
  std::string name;
  std::vector<const char*> keys;
  std::vector<bool> descending;
  std::vector<bool> nulls_last;
  std::optional<std::pair<int64_t, uint32_t>> slice;
};

std::vector<SortCase> sort_cases() {
  std::vector<SortCase> out;
  for (const char* k : {"i8", "i16", "i32", "i", "u32", "u64", "f", "s", "bin", "flag", "day", "at",
                        "span", "cat", "lex", "enm"}) {
    out.push_back({std::string("key ") + k, {k}, {false}, {false}, std::nullopt});
    out.push_back({std::string("key ") + k + " descending nulls last", {k}, {true}, {true}, std::nullopt});
  }
  out.push_back({"two keys", {"i", "s"}, {false}, {false}, std::nullopt});
  out.push_back({"two keys per-key options", {"s", "f"}, {true, false}, {false, true}, std::nullopt});
  out.push_back({"three keys broadcast", {"flag", "lex", "i"}, {true}, {true}, std::nullopt});
  out.push_back({"three keys per-key", {"enm", "day", "bin"}, {false, true, false}, {true, false, true}, std::nullopt});
  out.push_back({"slice at the start", {"u"}, {false}, {false}, std::make_pair(0, 10)});
  out.push_back({"slice inside", {"i"}, {true}, {false}, std::make_pair(1500, 700)});
  out.push_back({"slice past the end", {"f"}, {false}, {true}, std::make_pair(2990, 50)});
  out.push_back({"slice beyond every row", {"s", "i"}, {false}, {false}, std::make_pair(5000, 5)});
  out.push_back({"slice of two keys", {"s", "u"}, {true, false}, {false}, std::make_pair(100, 333)});
  return out;
}

LazyFrame sort_of(const SortCase& c, LazyFrame input) {
  std::vector<p::Expr> by;
  for (const char* k : c.keys) by.push_back(p::col(k));
  SortMultipleOptions options;
  options.descending = c.descending;
  options.nulls_last = c.nulls_last;
  LazyFrame lf = std::move(input).sort(std::move(by), std::move(options));
  if (c.slice) lf = std::move(lf).slice(c.slice->first, c.slice->second);
  return lf;
}

LazyFrame sort_query(const SortCase& c, const std::string& csv) { return sort_of(c, with_key_kinds(scan(csv))); }

// Rows of the named columns only, in order; -0.0 and 0.0 are equal keys.
std::vector<std::string> key_rows(const DataFrame& df, const std::vector<const char*>& keys) {
  std::vector<NameStr> names;
  for (const char* k : keys) names.emplace_back(k);
  auto selected = frame_select(df, names);
  EXPECT_TRUE(selected.has_value());
  std::vector<std::string> rows = selected ? rows_in_order(*selected) : std::vector<std::string>{};
  for (std::string& r : rows) {
    for (size_t at; (at = r.find("(-0.0)")) != std::string::npos;) r.replace(at, 6, "(0.0)");
  }
  return rows;
}

// The key sequences are equal, and the rows equal as multisets, so rows of equal keys compare as
// sets; a slice's rows only need to be rows of the input.
void expect_sorted_alike(const SortCase& c, const DataFrame& streamed, const DataFrame& memory,
                         const DataFrame& input) {
  EXPECT_EQ(test_support::column_names(streamed), test_support::column_names(memory));
  EXPECT_EQ(*streamed.schema(), *memory.schema());
  const std::vector<std::string> a = key_rows(streamed, c.keys), b = key_rows(memory, c.keys);
  EXPECT_EQ(a.size(), b.size());
  for (size_t r = 0; r < std::min(a.size(), b.size()); ++r) {
    if (a[r] != b[r]) {
      ADD_FAILURE() << "row " << r << ": " << a[r] << " against " << b[r];
      break;
    }
  }
  if (!c.slice) {
    EXPECT_EQ(sorted_rows(streamed), sorted_rows(memory));
    return;
  }
  const std::vector<std::string> all = sorted_rows(input);
  for (const std::string& r : rows_in_order(streamed)) EXPECT_TRUE(std::binary_search(all.begin(), all.end(), r)) << r;
}

void expect_streaming_sorts_equal_memory(const std::string& csv) {
  StringCacheHolder cache;
  ASSERT_OK_AND_ASSIGN(DataFrame input, with_key_kinds(scan(csv)).collect());
  for (const SortCase& c : sort_cases()) {
    SCOPED_TRACE(c.name);
    ASSERT_OK_AND_ASSIGN(DataFrame memory, sort_query(c, csv).collect());
    Result<DataFrame> got = streaming(sort_query(c, csv)).collect();
    if (!got) {
      ADD_FAILURE() << got.error().display();
      continue;
    }
    const DataFrame& streamed = *got;
    expect_sorted_alike(c, streamed, memory, input);
    if (c.keys.size() > 1 && !c.slice && streamed.height() > 1) {
      // The first key comes back flagged sorted in its direction.
      const Column& first = *frame_column(streamed, c.keys[0]).value();
      EXPECT_EQ(column_is_sorted_flag(first), c.descending[0] ? Sortedness::Descending : Sortedness::Ascending);
    }
  }
  // An in-memory frame, fed by the "df" source in one part per thread.
  const std::vector<SortCase> from_frame = {{"a frame by one key", {"u"}, {true}, {false}, std::nullopt},
                                            {"a frame by three keys", {"s", "f", "cat"}, {false}, {true}, std::nullopt}};
  for (const SortCase& c : from_frame) {
    SCOPED_TRACE(c.name);
    ASSERT_OK_AND_ASSIGN(DataFrame memory, sort_of(c, LazyFrame::from_frame(input)).collect());
    ASSERT_OK_AND_ASSIGN(DataFrame streamed, streaming(sort_of(c, LazyFrame::from_frame(input))).collect());
    expect_sorted_alike(c, streamed, memory, input);
  }
}

TEST(StreamingSortTest, EqualsTheInMemorySort) {
  expect_streaming_sorts_equal_memory(fixture().csv());
  expect_streaming_sorts_equal_memory(fixture().empty());
}

// Lists of categories as keys beside a unique one: the streamed order is the in-memory order (texts
// for a Lexical order, codes for a Physical one, the declared order of an Enum). Nulls go last, the
// in-memory sort's road for list keys.
TEST(StreamingSortTest, ListsOfCategoriesAsKeysEqualTheInMemorySort) {
  StringCacheHolder cache;
  ASSERT_OK_AND_ASSIGN(DataFrame input, with_key_kinds(scan(fixture().csv())).collect());
  struct Case {
    const char* values;  // the categories gathered into one list per value of w
    SortCase sort;
  };
  const std::vector<Case> cases = {
      {"cat", {"Physical codes, then w", {"l", "w"}, {false}, {true}, std::nullopt}},
      {"lex", {"Lexical texts descending, then w", {"l", "w"}, {true, false}, {true}, std::nullopt}},
      {"enm", {"Enum order, then w", {"l", "w"}, {false, true}, {true}, std::make_pair(3, 100)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sort.name);
    ASSERT_OK_AND_ASSIGN(
        DataFrame lists,
        LazyFrame::from_frame(input).group_by_agg({p::col("w")}, named(p::col(c.values), "l"), false).collect());
    ASSERT_TRUE(frame_column(lists, "l").value()->dtype().is(DTag::List));
    ASSERT_OK_AND_ASSIGN(DataFrame memory, sort_of(c.sort, LazyFrame::from_frame(lists)).collect());
    test::ScopedEnv verbose("VEXIL_VERBOSE", "1");
    testing::internal::CaptureStderr();
    Result<DataFrame> streamed = streaming(sort_of(c.sort, LazyFrame::from_frame(lists))).collect();
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_OK(streamed);
    EXPECT_NE(err.find("-> sort_multiple ->"), std::string::npos) << err;
    EXPECT_EQ(*streamed->schema(), *memory.schema());
    EXPECT_EQ(rows_in_order(*streamed), rows_in_order(memory));
  }
}

// The sink a Sort becomes, as the verbose pipeline text names it.
TEST(StreamingSortTest, SinkKindFollowsTheKeys) {
  StringCacheHolder cache;
  struct Case {
    std::vector<const char*> keys;
    const char* kind;
  };
  for (const Case& c : std::vector<Case>{{{"i"}, "sort"}, {{"cat"}, "sort"}, {{"lex"}, "sort_multiple"},
                                         {{"i", "s"}, "sort_multiple"}}) {
    test::ScopedEnv verbose("VEXIL_VERBOSE", "1");
    testing::internal::CaptureStderr();
    Result<DataFrame> out = streaming(sort_query({"", c.keys, {false}, {false}, std::nullopt}, fixture().csv())).collect();
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_OK(out);
    EXPECT_NE(err.find(std::string("-> ") + c.kind + " ->"), std::string::npos) << c.kind << "\n" << err;
  }
}

TEST(StreamingSortTest, AKeyGivenTwiceIsRefused) {
  SortMultipleOptions options;
  EXPECT_ENGINE_ERROR(ComputeError, "only supports sorting by unique columns",
                      streaming(scan(fixture().csv()).sort({p::col("i"), p::col("i")}, options)).collect());
}

// Every spill directory of `base` (named by its random identifier), at any depth.
std::vector<std::string> spill_dirs_under(const std::string& base) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& e : std::filesystem::recursive_directory_iterator(base, ec)) {
    if (e.path().filename().string().size() == 36) out.push_back(e.path());
  }
  return out;
}

// Out of core with a spill size of 1 KiB: many spill files and pivots, partitions written to disk
// and read back; no spill directory outlives its query.
TEST(StreamingSortTest, OutOfCoreEqualsTheInMemorySort) {
  if (!test::in_fresh_child()) {
    TempDir spill;
    EXPECT_EQ(test::run_test_fresh("StreamingSortTest.OutOfCoreEqualsTheInMemorySort",
                        {{"VEXIL_FORCE_OOC", "1"}, {"VEXIL_OOC_SORT_SPILL_SIZE", "1024"},
                         {"VEXIL_TEMP_DIR", spill.file("base")}}),
              0);
    EXPECT_EQ(spill_dirs_under(spill.file("base")), std::vector<std::string>{});
    return;
  }
  expect_streaming_sorts_equal_memory(fixture().csv());
  expect_streaming_sorts_equal_memory(fixture().empty());
  // The verbose run shows the out-of-core road taken.
  StringCacheHolder cache;
  test::ScopedEnv verbose("VEXIL_VERBOSE", "1");
  testing::internal::CaptureStderr();
  ASSERT_OK(streaming(sort_query({"", {"u"}, {false}, {false}, std::nullopt}, fixture().csv())).collect());
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("OOC sort started"), std::string::npos) << err;
}

// Null keys come last with `nulls_last` out of core too, and a lexical Categorical key comes out
// in text order, though its codes follow first appearance.
TEST(StreamingSortTest, OutOfCorePinnedOrders) {
  if (!test::in_fresh_child()) {
    TempDir spill;
    EXPECT_EQ(test::run_test_fresh("StreamingSortTest.OutOfCorePinnedOrders",
                        {{"VEXIL_FORCE_OOC", "1"}, {"VEXIL_OOC_SORT_SPILL_SIZE", "1024"},
                         {"VEXIL_TEMP_DIR", spill.file("base")}}),
              0);
    return;
  }
  StringCacheHolder cache;
  ASSERT_OK_AND_ASSIGN(DataFrame nulls,
                       streaming(sort_query({"", {"i"}, {false}, {true}, std::nullopt}, fixture().csv())).collect());
  const Series& i = frame_column(nulls, "i").value()->materialized_series();
  const size_t n_null = i.null_count();
  ASSERT_GT(n_null, 0u);
  EXPECT_EQ(i.slice(int64_t(i.len() - n_null), n_null).null_count(), n_null);

  ASSERT_OK_AND_ASSIGN(DataFrame lex,
                       streaming(sort_query({"", {"lex"}, {false}, {false}, std::nullopt}, fixture().csv())).collect());
  ASSERT_OK_AND_ASSIGN(Series texts,
                       series_cast_strict(frame_column(lex, "lex").value()->materialized_series(), DataType::string()));
  std::vector<std::string> seen;
  for (size_t r = 0; r < texts.len(); ++r) {
    if (std::optional<std::string_view> t = value_as_str(texts.get_value_unchecked(r))) seen.emplace_back(*t);
  }
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
  EXPECT_EQ(seen.size() + texts.null_count(), texts.len());
}

// The spill size variable is read when the sort goes out of core: malformed values fail the query
// with the variable's name; "+1024" is 1024.
TEST(StreamingSortTest, MalformedSpillSizeFailsTheOutOfCoreSort) {
  StringCacheHolder cache;
  test::ScopedEnv force("VEXIL_FORCE_OOC", "1");
  for (const char* bad : {"", "+", "-5", "1e6", "18446744073709551616"}) {
    SCOPED_TRACE(bad);
    test::ScopedEnv size("VEXIL_OOC_SORT_SPILL_SIZE", bad);
    EXPECT_ENGINE_ERROR(ComputeError, "could not parse 'VEXIL_OOC_SORT_SPILL_SIZE' env var",
                        streaming(sort_query({"", {"u"}, {false}, {false}, std::nullopt}, fixture().csv())).collect());
  }
  test::ScopedEnv size("VEXIL_OOC_SORT_SPILL_SIZE", "+1024");
  ASSERT_OK_AND_ASSIGN(DataFrame out,
                       streaming(sort_query({"", {"u"}, {false}, {false}, std::nullopt}, fixture().csv())).collect());
  EXPECT_EQ(out.height(), 3001u);
  // In memory the variable is never read.
  test::ScopedEnv unforced("VEXIL_FORCE_OOC", nullptr);
  test::ScopedEnv bad("VEXIL_OOC_SORT_SPILL_SIZE", "-5");
  ASSERT_OK(streaming(sort_query({"", {"u"}, {false}, {false}, std::nullopt}, fixture().csv())).collect());
}

// A full disk (a file-size limit with SIGXFSZ ignored) while the sort spills is the query's IO
// error, and a spill base that is a file fails the plan conversion with the directory error; no
// spill directory stays, and the next query runs.
TEST(StreamingSortTest, SpillFailuresAreTheQuerysError) {
  const char* mode = std::getenv("VEXIL_TEST_SPILL_FAILURE");
  if (mode == nullptr) {
    TempDir spill;
    write_text(spill.file("plain"), "x");
    EXPECT_EQ(test::run_test_fresh("StreamingSortTest.SpillFailuresAreTheQuerysError",
                        {{"VEXIL_FORCE_OOC", "1"}, {"VEXIL_OOC_SORT_SPILL_SIZE", "1024"},
                         {"VEXIL_TEMP_DIR", spill.file("base")}, {"VEXIL_TEST_SPILL_FAILURE", "disk"}}),
              0);
    EXPECT_EQ(test::run_test_fresh("StreamingSortTest.SpillFailuresAreTheQuerysError",
                        {{"VEXIL_FORCE_OOC", "1"}, {"VEXIL_TEMP_DIR", spill.file("plain")},
                         {"VEXIL_TEST_SPILL_FAILURE", "file"}}),
              0);
    EXPECT_EQ(spill_dirs_under(spill.file("base")), std::vector<std::string>{});
    return;
  }
  StringCacheHolder cache;
  auto query = [] { return streaming(sort_query({"", {"s", "u"}, {false}, {false}, std::nullopt}, fixture().csv())); };
  if (std::string_view(mode) == "file") {
    EXPECT_ENGINE_ERROR(ComputeError, "Failed to create spill directory: ", query().collect());
    return;
  }
  (void)fixture();  // written before the limit
  ::signal(SIGXFSZ, SIG_IGN);
  rlimit old{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  rlimit small = old;
  small.rlim_cur = 2048;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  auto failed = query().collect();
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().kind(), ErrorKind::IO) << failed.error().display();
  EXPECT_NE(failed.error().display().find("/sort/"), std::string::npos) << failed.error().display();
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &old), 0);
  ASSERT_OK_AND_ASSIGN(DataFrame again, query().collect());
  EXPECT_EQ(again.height(), 3001u);
}

// The budget test's input: rows in a scrambled order of their key k (a permutation of 0..n-1), the
// keys k1 = k / 1000 and k2 = k % 1000 (sorting by both is sorting by k) and payloads derived from k,
// so one pass over the sorted output checks order and payloads.
constexpr int64_t kStride = 7'368'787;  // prime, coprime with every row count used

int64_t write_budget_csv(const std::string& path, uint64_t min_bytes) {
  // Rows take 30 to 40 bytes; the count is fixed first so that the keys form a permutation.
  const int64_t n = int64_t(min_bytes / 30);
  std::FILE* f = std::fopen(path.c_str(), "wb");
  EXPECT_NE(f, nullptr);
  if (f == nullptr) return 0;
  std::string buf = "k,k1,k2,v,s\n";
  for (int64_t i = 0; i < n; ++i) {
    const int64_t k = int64_t((unsigned __int128)(i) * kStride % uint64_t(n));
    buf += std::to_string(k) + ',' + std::to_string(k / 1000) + ',' + std::to_string(k % 1000) + ',' +
           std::to_string(3 * k + 1) + ",p" + std::to_string(k) + '\n';
    if (buf.size() > (1 << 20)) {
      std::fwrite(buf.data(), 1, buf.size(), f);
      buf.clear();
    }
  }
  std::fwrite(buf.data(), 1, buf.size(), f);
  std::fclose(f);
  return n;
}

// Whether the Parquet file holds the rows of keys 0..n-1 in order with their payloads. Read
// through the typed arrays: tens of millions of rows.
void expect_sorted_output(const std::string& path, int64_t n) {
  Result<DataFrame> df = scan_parquet(p::ScanInputs::paths({path}), {}).collect();
  ASSERT_OK(df);
  ASSERT_EQ(df->height(), uint64_t(n));
  auto int64_of = [&](const char* name) {
    return series_cast_non_strict(frame_column(*df, name).value()->materialized_series(), DataType::int64())
        .value()
        .rechunk();
  };
  const Series k = int64_of("k");
  const Series v = int64_of("v");
  const Series s = frame_column(*df, "s").value()->materialized_series().rechunk();
  ASSERT_OK_AND_ASSIGN(const Int64Column* kc, series_as_int64(k));
  ASSERT_OK_AND_ASSIGN(const Int64Column* vc, series_as_int64(v));
  ASSERT_OK_AND_ASSIGN(const StringColumn* sc, series_as_string(s));
  ASSERT_EQ(kc->chunks().size(), 1u);
  ASSERT_EQ(vc->chunks().size(), 1u);
  ASSERT_EQ(sc->chunks().size(), 1u);
  const auto& ka = kc->chunk(0);
  const auto& va = vc->chunk(0);
  const auto& sa = sc->chunk(0);
  size_t bad = 0;
  std::string want;
  for (int64_t r = 0; r < n && bad < 5; ++r) {
    const size_t i = size_t(r);
    want = "p" + std::to_string(r);
    if (ka.is_valid(i) && va.is_valid(i) && sa.is_valid(i) && ka.value(i) == r && va.value(i) == 3 * r + 1 &&
        std::string_view(sa.value(i)) == want) {
      continue;
    }
    ++bad;
    ADD_FAILURE() << "row " << r << ": k " << (ka.is_valid(i) ? ka.value(i) : -1) << ", v "
                  << (va.is_valid(i) ? va.value(i) : -1);
  }
}

// A CSV of four times the budget sorted by one key and by two into the Parquet sink in a child
// under the budget: the output in order with its payloads, the peak within the budget, the
// out-of-core road taken and no spill directory left.
TEST(StreamingSortTest, SortsStayWithinAMemoryBudget) {
  if (!test::memory_budget_supported()) GTEST_SKIP() << "no memory budget under the sanitizers";
  constexpr uint64_t kBudget = uint64_t(256) << 20;
  constexpr const char* kName = "StreamingSortTest.SortsStayWithinAMemoryBudget";
  const char* query = std::getenv("VEXIL_TEST_BUDGET_QUERY");
  if (query == nullptr) {
    TempDir dir;
    const int64_t n = write_budget_csv(dir.file("in.csv"), 4 * kBudget);
    for (const char* q : {"one_key", "two_keys"}) {
      const test::MemoryBudgetRun run = test::run_test_under_memory_budget(
          kName, kBudget,
          {{"VEXIL_TEST_BUDGET_QUERY", q}, {"VEXIL_TEST_BUDGET_DIR", dir.file("")},
           {"VEXIL_TEMP_DIR", dir.file("spill")}, {"VEXIL_MAX_THREADS", "4"}});
      RecordProperty("memory_limit", run.mechanism);
      std::printf("%s: %s\n", q, run.describe(kBudget).c_str());
      ASSERT_EQ(run.status, 0) << q << ": " << run.describe(kBudget);
      EXPECT_GT(run.vm_hwm_bytes, 0u) << q;
      EXPECT_LE(run.vm_hwm_bytes, kBudget) << q << ": " << run.describe(kBudget);
      expect_sorted_output(dir.file(std::string(q) + ".parquet"), n);
    }
    EXPECT_EQ(spill_dirs_under(dir.file("spill")), std::vector<std::string>{});
    return;
  }
  const std::string dir = std::getenv("VEXIL_TEST_BUDGET_DIR");
  const std::string_view q = query;
  std::vector<p::Expr> by;
  if (q == "one_key") {
    by.push_back(p::col("k"));
  } else {
    by.push_back(p::col("k1"));
    by.push_back(p::col("k2"));
  }
  io::CsvReadOptions options = io::csv_read_options_default();
  LazyFrame lf = (*CsvScanBuilder(dir + "in.csv").with_options(std::move(options)).finish()).sort(std::move(by), {});
  test::ScopedEnv verbose("VEXIL_VERBOSE", "1");
  testing::internal::CaptureStderr();
  const Status written = sink_parquet(streaming(std::move(lf)), dir + std::string(q) + ".parquet", io::ParquetWriteOptions{});
  const std::string log = testing::internal::GetCapturedStderr();
  ASSERT_OK(written);
  EXPECT_NE(log.find("OOC sort started"), std::string::npos) << log.substr(0, 2000);
  test::record_peak_memory();
}

}  // namespace
}  // namespace vexil::lazy
