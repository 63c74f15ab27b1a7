/// End-to-end tests of queries by several keys over a CSV scan, against a reference computed in the test.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <tuple>

#include "vexil-core/series/downcast.h"
#include "vexil-lazy/collect.h"
#include "vexil-plan/dsl/builders.h"
#include "vexil-testing/testing.h"

namespace vexil::lazy {
namespace {

// The file lives as long as the object, which has to outlast the collects that read it. The name
// depends on the process id alone, so only one of these may exist at a time in a process; each
// test makes just one.
class TempCsv {
 public:
  explicit TempCsv(const std::string& text) {
    path_ = testing::TempDir() + "multi_key_" + std::to_string(::getpid()) + ".csv";
    std::ofstream(path_, std::ios::binary) << text;
  }
  ~TempCsv() { std::remove(path_.c_str()); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Rows (a: text or null, b: integer or null, id) of the test file.
struct Row {
  std::optional<std::string> a;
  std::optional<int64_t> b;
  int64_t id;
};

// The seed fixes the rows, so each run tests the same data. About one `a` in seven and one `b` in
// five is null, and `b` runs from -1 to 2. With so few values many rows share a key pair.
std::vector<Row> make_rows(size_t n, uint64_t seed) {
  std::mt19937_64 rng(seed);
  // The last text is an accented letter of two UTF-8 bytes. Compared byte by byte, as std::string
  // does, it comes after "z".
  const char* texts[] = {"x", "y", "z", "\xc3\xa9"};
  std::vector<Row> rows;
  for (size_t i = 0; i < n; ++i) {
    Row r;
    if (rng() % 7 != 0) r.a = texts[rng() % 4];
    // The cast comes before the subtraction, so a draw of 0 gives -1 instead of wrapping around as
    // an unsigned number.
    if (rng() % 5 != 0) r.b = static_cast<int64_t>(rng() % 4) - 1;
    r.id = static_cast<int64_t>(i);
    rows.push_back(r);
  }
  return rows;
}

// A null is written as an empty field. The references below count on the scan reading it back as
// null and not as an empty text.
std::string to_csv(const std::vector<Row>& rows) {
  std::string s = "a,b,id\n";
  for (const Row& r : rows) {
    s += (r.a ? *r.a : "") + "," + (r.b ? std::to_string(*r.b) : "") + "," + std::to_string(r.id) + "\n";
  }
  return s;
}

Result<LazyFrame> scan(const std::string& path) {
  return CsvScanBuilder(path).with_options(io::csv_read_options_default()).finish();
}

// Reads the third column, `id`, which holds each row's position in the file and is never null, so
// the list shows the exact order of the result.
std::vector<int64_t> ids_of(const DataFrame& df) {
  std::vector<int64_t> out;
  for (const auto& v : downcast_series<Int64Type>(df.columns()[2].materialized_series()).to_options()) out.push_back(*v);
  return out;
}

TEST(MultiKeyQueryTest, SortByTwoKeysAfterACsvScan) {
  const auto rows = make_rows(500, 7);
  TempCsv f(to_csv(rows));
  for (auto [desc_a, desc_b, nulls_last] : {std::tuple{false, false, false}, {true, false, true}, {false, true, false}}) {
    SCOPED_TRACE(testing::Message() << desc_a << desc_b << nulls_last);
    ASSERT_OK_AND_ASSIGN(LazyFrame lf, scan(f.path()));
    SortMultipleOptions o;
    o.descending = {desc_a, desc_b};
    // One value for two keys: the reference below applies it to both.
    o.nulls_last = {nulls_last};
    // At most 25 different key pairs over 500 rows mean many ties. The ids match the stable
    // reference only if tied rows keep their file order.
    o.maintain_order = true;
    ASSERT_OK_AND_ASSIGN(DataFrame df, std::move(lf).sort({plan::col("a"), plan::col("b")}, o).collect());
    // The reference: a stable sort by (a, b), each key in its direction, the nulls first or last.
    std::vector<Row> want = rows;
    // Only the comparison of two present values is turned round for a descending key; the place of
    // the nulls depends on `nulls_last` alone. With `nulls_last` set, a null against "x" gives 1
    // in either direction, so it sorts behind.
    auto key_cmp = [&](const auto& x, const auto& y, bool desc) {
      if (!x && !y) return 0;
      if (!x || !y) return (!x) == nulls_last ? 1 : -1;
      const int c = *x < *y ? -1 : (*y < *x ? 1 : 0);
      return desc ? -c : c;
    };
    std::stable_sort(want.begin(), want.end(), [&](const Row& x, const Row& y) {
      const int c = key_cmp(x.a, y.a, desc_a);
      return c != 0 ? c < 0 : key_cmp(x.b, y.b, desc_b) < 0;
    });
    std::vector<int64_t> want_ids;
    for (const Row& r : want) want_ids.push_back(r.id);
    EXPECT_EQ(ids_of(df), want_ids);
  }
}

TEST(MultiKeyQueryTest, GroupByTwoKeysThenSortByThem) {
  const auto rows = make_rows(3000, 11);
  TempCsv f(to_csv(rows));
  // Each key pair appears once after the grouping, so the sort fixes the order completely and both
  // settings must give the same frame.
  for (bool maintain_order : {false, true}) {
    SCOPED_TRACE(maintain_order);
    ASSERT_OK_AND_ASSIGN(LazyFrame lf, scan(f.path()));
    SortMultipleOptions o;
    o.descending = {false, true};
    o.nulls_last = {false};
    ASSERT_OK_AND_ASSIGN(DataFrame df, std::move(lf)
                                           .group_by_agg({plan::col("a"), plan::col("b")}, plan::sum(plan::col("id")),
                                                         maintain_order)
                                           .sort({plan::col("a"), plan::col("b")}, o)
                                           .collect());
    // The reference: a map of (a, b) to the sum of its ids, ordered by a ascending, b descending, nulls first.
    using Key = std::pair<std::optional<std::string>, std::optional<int64_t>>;
    // A missing key is an ordinary map key here, so nulls form groups of their own, as the query
    // is expected to do.
    std::map<Key, int64_t> sums;
    for (const Row& r : rows) sums[{r.a, r.b}] += r.id;
    std::vector<std::pair<Key, int64_t>> want(sums.begin(), sums.end());
    // The map is ordered by `b` ascending, so its entries are sorted again. Within equal `a`, a
    // null `b` comes first and larger values come before smaller ones; two nulls compare as equal.
    std::sort(want.begin(), want.end(), [](const auto& x, const auto& y) {
      if (x.first.first != y.first.first) return x.first.first < y.first.first;  // nullopt first
      const auto& bx = x.first.second;
      const auto& by = y.first.second;
      if (!bx || !by) return !bx && by;
      return *bx > *by;
    });
    // Fatal, because the loop below indexes the result's columns by the reference's size.
    ASSERT_EQ(df.height(), want.size());
    ASSERT_EQ(df.width(), 3u);
    const auto a = downcast_series<StringType>(df.columns()[0].materialized_series()).to_options();
    const auto b = downcast_series<Int64Type>(df.columns()[1].materialized_series()).to_options();
    const auto sum = downcast_series<Int64Type>(df.columns()[2].materialized_series()).to_options();
    for (size_t i = 0; i < want.size(); ++i) {
      SCOPED_TRACE(i);
      // Presence is compared first and the text only if both sides have one, so a null on just one
      // side is reported without reading an empty optional.
      EXPECT_EQ(a[i].has_value(), want[i].first.first.has_value());
      if (a[i] && want[i].first.first) {
        EXPECT_EQ(std::string(*a[i]), *want[i].first.first);
      }
      EXPECT_EQ(b[i], want[i].first.second);
      EXPECT_EQ(sum[i], want[i].second);
    }
  }
}

}  // namespace
}  // namespace vexil::lazy
