/// Tests of the typed column comparisons against a naive per-row reference, the one-row broadcast, the sorted
/// shortcut and the comparisons of Null columns.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "vexil-core/chunked_array/chunked_array.h"
#include "vexil-core/chunked_array/comparison/comparison.h"
#include "vexil-error/panic.h"
#include "vexil-testing/testing.h"

namespace vexil {
namespace {

using OptB = std::optional<bool>;
// Holds all eight operations; an operation left out here would go untested in both typed suites.
constexpr CompareOp kOps[] = {CompareOp::Equal,   CompareOp::NullAwareEqual, CompareOp::NotEqual,
                              CompareOp::NullAwareNotEqual, CompareOp::Less, CompareOp::LessEqual,
                              CompareOp::Greater, CompareOp::GreaterEqual};

// Builds a column whose chunks hold `parts` in order.
template <ColumnTag T>
ChunkedColumn<T> chunked(std::string_view name, const std::vector<std::vector<std::optional<typename T::Value>>>& parts) {
  // Starts with no chunks, so the column holds nothing but the appended parts and keeps the name
  // given here.
  ChunkedColumn<T> out = ChunkedColumn<T>::from_chunks(NameStr(name), ChunkVec{});
  for (const auto& p : parts) {
    EXPECT_TRUE(out.append(ChunkedColumn<T>::from_options(NameStr(name), p)).has_value());
  }
  return out;
}

// Equality for a total order: NaN equals NaN, which plain `==` denies, while -0 and 0 are equal as
// usual.
template <class V>
bool ref_eq(const V& a, const V& b) {
  if constexpr (std::is_floating_point_v<V>) {
    return a == b || (std::isnan(a) && std::isnan(b));
  } else {
    return a == b;
  }
}
// Places NaN above every number, infinity included. 1 < NaN is true and NaN < NaN is false; with
// NaN only on the left, `a < b` is already false.
template <class V>
bool ref_lt(const V& a, const V& b) {
  if constexpr (std::is_floating_point_v<V>) {
    return std::isnan(b) ? !std::isnan(a) : a < b;
  } else {
    return a < b;
  }
}

// The naive answer of one row pair under `op`.
template <class V>
OptB reference(const std::optional<V>& a, const std::optional<V>& b, CompareOp op) {
  // The null-aware operations always give an answer: null against null is equal, null against 2 is
  // not. This must come before the general null rule below, which would return null for both.
  if (op == CompareOp::NullAwareEqual || op == CompareOp::NullAwareNotEqual) {
    const bool eq = (!a && !b) || (a && b && ref_eq(*a, *b));
    return op == CompareOp::NullAwareEqual ? eq : !eq;
  }
  if (!a || !b) return std::nullopt;
  switch (op) {
    case CompareOp::Equal: return ref_eq(*a, *b);
    case CompareOp::NotEqual: return !ref_eq(*a, *b);
    case CompareOp::Less: return ref_lt(*a, *b);
    // Written as "not b < a" so that NaN follows the total order: NaN <= NaN is true here, whereas
    // the built-in operator would say false.
    case CompareOp::LessEqual: return !ref_lt(*b, *a);
    case CompareOp::Greater: return ref_lt(*b, *a);
    case CompareOp::GreaterEqual: return !ref_lt(*a, *b);
    default: return std::nullopt;
  }
}

// Cuts the rows into consecutive pieces. The lengths must not add up to more than the number of
// rows, or the iterators run past the end; a length of 0 gives an empty piece.
template <class V>
std::vector<std::vector<std::optional<V>>> split(const std::vector<std::optional<V>>& rows,
                                                 const std::vector<size_t>& lengths) {
  std::vector<std::vector<std::optional<V>>> out;
  size_t at = 0;
  for (size_t l : lengths) {
    out.emplace_back(rows.begin() + at, rows.begin() + at + l);
    at += l;
  }
  return out;
}

std::string op_name(CompareOp op) { return std::to_string(static_cast<int>(op)); }

template <class T>
class ColumnCompareOracleTest : public ::testing::Test {};
using OracleTags = ::testing::Types<Int32Type, Int64Type, UInt64Type, Float64Type, Float32Type>;
TYPED_TEST_SUITE(ColumnCompareOracleTest, OracleTags);

// Random columns (small value ranges, so equal values are common), random chunkings on each side, every
// operation, pairs and both broadcast sides; floats mix in NaN, infinities and both zeros.
TYPED_TEST(ColumnCompareOracleTest, AgreesWithNaiveReference) {
  using T = TypeParam;
  using V = typename T::Native;
  // A fixed seed gives the same draws on every run, so a failing row can be reproduced.
  std::mt19937 rng(17);
  SCOPED_TRACE("seed 17");
  auto value = [&]() -> std::optional<V> {
    // One draw in twelve is null. For floats 1, 2 and 3 give NaN, -0 and infinity; for integers
    // these draws fall through to an ordinary value from 0 to 4.
    const int r = int(rng() % 12);
    if (r == 0) return std::nullopt;
    if constexpr (std::is_floating_point_v<V>) {
      if (r == 1) return std::numeric_limits<V>::quiet_NaN();
      if (r == 2) return -V(0);
      if (r == 3) return std::numeric_limits<V>::infinity();
    }
    return V(rng() % 5);
  };
  // The sizes cover an empty column, one row, a partial 64-bit word, exactly one word, and two
  // words plus 3 rows. With 1 row both sides are one-row columns, so the value path answers the
  // pair comparison too.
  for (size_t n : {0, 1, 7, 64, 131}) {
    std::vector<std::optional<V>> a(n), b(n);
    for (auto& x : a) x = value();
    for (auto& x : b) x = value();
    // The left column stays in one chunk while the right one is cut into pieces of 1 to 40 rows,
    // so pairs usually have to be aligned first.
    std::vector<size_t> la{n}, lb;
    for (size_t left = n; left > 0;) {
      const size_t k = std::min(left, size_t(1 + rng() % 40));
      lb.push_back(k);
      left -= k;
    }
    // For n = 0 the loop adds no length; this gives the right side one empty chunk, like the left
    // side.
    if (lb.empty()) lb.push_back(0);
    const auto ca = chunked<T>("a", split(a, la));
    const auto cb = chunked<T>("b", split(b, lb));
    for (CompareOp op : kOps) {
      SCOPED_TRACE("n " + std::to_string(n) + " op " + op_name(op));
      const BooleanColumn got = compare_columns(ca, cb, op);
      ASSERT_EQ(got.len(), n);
      const auto rows = got.to_options();
      for (size_t i = 0; i < n; ++i) ASSERT_EQ(rows[i], reference(a[i], b[i], op)) << "row " << i;
      // One-row sides, value and null, on either side.
      for (const std::optional<V>& v : {std::optional<V>(V(2)), std::optional<V>()}) {
        const auto one = chunked<T>("v", {{v}});
        const auto right = compare_columns(ca, one, op).to_options();
        // Using `cb` here also runs the one-row value against a column of several chunks, with the
        // value as the left operand.
        const auto left = compare_columns(one, cb, op).to_options();
        for (size_t i = 0; i < n; ++i) {
          ASSERT_EQ(right[i], reference(a[i], v, op)) << "right value, row " << i;
          ASSERT_EQ(left[i], reference(v, b[i], op)) << "left value, row " << i;
        }
      }
    }
  }
}

// Sorted columns without nulls take the binary-search shortcut; its bits agree with the reference and its
// flags describe its own bits.
TYPED_TEST(ColumnCompareOracleTest, SortedShortcutAgreesAndFlagsItsResult) {
  using T = TypeParam;
  using V = typename T::Native;
  std::vector<std::optional<V>> asc;
  // Runs of equal values and the gap at 4 matter: a binary search must find both ends of the run
  // of 2s and an empty range for 4.
  for (int v : {0, 1, 1, 2, 2, 2, 3, 5, 5}) asc.push_back(V(v));
  // NaN goes last because it is the largest value in the order used; anywhere else, the sorted
  // flag would be untrue.
  if constexpr (std::is_floating_point_v<V>) asc.push_back(std::numeric_limits<V>::quiet_NaN());
  std::vector<std::optional<V>> dsc(asc.rbegin(), asc.rend());
  // Probes lie below the values, at both ends, inside a run, in the gap and above. For UInt64, -1
  // wraps to the largest value and becomes another probe above.
  std::vector<V> probes{V(-1), V(0), V(2), V(4), V(5), V(9)};
  if constexpr (std::is_floating_point_v<V>) probes.push_back(std::numeric_limits<V>::quiet_NaN());
  for (const auto& [rows, order] : {std::pair{asc, Sortedness::Ascending}, std::pair{dsc, Sortedness::Descending}}) {
    // The first border falls after the fourth row, so in the ascending rows the run of 2s is split
    // over chunks, with an empty chunk in between.
    auto col = chunked<T>("s", split(rows, {4, 0, rows.size() - 4}));
    col.set_sorted_flag(order);
    for (CompareOp op : kOps) {
      for (V v : probes) {
        SCOPED_TRACE("op " + op_name(op) + " value " + std::to_string(double(v)));
        const BooleanColumn got = compare_column_with_value(col, v, op);
        EXPECT_EQ(got.name(), "s");
        EXPECT_EQ(got.n_chunks(), col.n_chunks());
        EXPECT_EQ(got.null_count(), 0u);
        const auto bits = got.to_options();
        // The expected flag comes from the bits. Ascending integers against 2: Equal gives
        // 000111000, two changes, so unsorted; Greater gives 000000111, one rise, so ascending;
        // Less gives 111000000, one fall, so descending. Constant bits count as ascending.
        size_t changes = 0, rises = 0;
        for (size_t i = 0; i < rows.size(); ++i) {
          ASSERT_EQ(bits[i], reference(rows[i], std::optional<V>(v), op)) << "row " << i;
          if (i > 0 && bits[i] != bits[i - 1]) {
            ++changes;
            rises += *bits[i] ? 1 : 0;
          }
        }
        const Sortedness want =
            changes == 0 ? Sortedness::Ascending
                         : changes > 1 ? Sortedness::Not : (rises == 1 ? Sortedness::Ascending : Sortedness::Descending);
        EXPECT_EQ(got.is_sorted_flag(), want);
      }
    }
  }
}

TEST(ColumnCompareTest, NamesAndBroadcastOfOneRowSides) {
  const auto col = chunked<Int64Type>("c", {{1, std::nullopt}, {3}});
  const auto five = chunked<Int64Type>("five", {{5}});
  const auto null_one = chunked<Int64Type>("n", {{std::nullopt}});
  // A value: the compared column's name; the pair path: the empty name.
  EXPECT_EQ(compare_columns(col, five, CompareOp::Less).name(), "c");
  EXPECT_EQ(compare_columns(five, col, CompareOp::Less).name(), "c");
  // 5 < 1 and 5 < 3 are both false, so the operands must not simply trade places: a swap that kept
  // the operator would give true twice.
  EXPECT_EQ(compare_columns(five, col, CompareOp::Less).to_options(), (std::vector<OptB>{false, std::nullopt, false}));
  EXPECT_EQ(compare_columns(col, col, CompareOp::Equal).name(), "");
  // Both one row: the right one is the value.
  EXPECT_EQ(compare_columns(five, five, CompareOp::Equal).name(), "five");
  // A null value: all null with the empty name, or the null masks of the other column.
  const BooleanColumn all_null = compare_columns(col, null_one, CompareOp::Less);
  EXPECT_EQ(all_null.name(), "");
  EXPECT_EQ(all_null.null_count(), 3u);
  // The all-null result is built as a single chunk, although `col` has two.
  EXPECT_EQ(all_null.n_chunks(), 1u);
  // Null-aware equality with null asks which rows are null: for 1, null, 3 that is false, true,
  // false.
  EXPECT_EQ(compare_columns(null_one, col, CompareOp::NullAwareEqual).to_options(),
            (std::vector<OptB>{false, true, false}));
  EXPECT_EQ(compare_columns(col, null_one, CompareOp::NullAwareNotEqual).name(), "c");
  // Against an empty column.
  EXPECT_EQ(compare_columns(chunked<Int64Type>("e", {{}}), five, CompareOp::Equal).len(), 0u);
  // Other lengths stop in the alignment.
  const auto four = chunked<Int64Type>("f", {{1, 2, 3, 4}});
  // With 3 rows against 4, neither side is a single row to broadcast, so the call must panic.
  EXPECT_THROW(compare_columns(col, four, CompareOp::Equal), Panic);
}

TEST(ColumnCompareTest, KernelPathKeepsValidityAndClearsFlags) {
  // A sorted column with a null takes the kernel path: null stays null, no sortedness on the result.
  auto col = chunked<Int64Type>("c", {{std::nullopt, 1, 2, 3}});
  // The flag alone must not select the binary search: its result has no nulls, so row 0 would
  // wrongly get true or false.
  col.set_sorted_flag(Sortedness::Ascending);
  const BooleanColumn gt = compare_column_with_value(col, int64_t{1}, CompareOp::Greater);
  EXPECT_EQ(gt.to_options(), (std::vector<OptB>{std::nullopt, false, true, true}));
  EXPECT_EQ(gt.flags(), 0u);
  const BooleanColumn eqm = compare_column_with_value(col, int64_t{2}, CompareOp::NullAwareEqual);
  // Under the null-aware operation the null row answers false, so the result needs no validity.
  EXPECT_EQ(eqm.to_options(), (std::vector<OptB>{false, false, true, false}));
  EXPECT_EQ(eqm.null_count(), 0u);
  // An empty sorted column: empty result flagged ascending.
  auto empty = chunked<Int64Type>("e", {{}});
  empty.set_sorted_flag(Sortedness::Descending);
  // The input is flagged descending, so the ascending flag must come from the empty result and not
  // be copied over.
  EXPECT_EQ(compare_column_with_value(empty, int64_t{1}, CompareOp::Equal).is_sorted_flag(), Sortedness::Ascending);
  // Both order bits set stop before any work.
  auto broken = chunked<Int64Type>("b", {{1}});
  // The two order bits contradict each other, and `set_flags` accepts the pair; the comparison has
  // to refuse it before choosing a search direction.
  broken.set_flags(kFlagSortedAsc | kFlagSortedDsc);
  EXPECT_THROW(compare_column_with_value(broken, int64_t{1}, CompareOp::Equal), Panic);
}

TEST(ColumnCompareTest, BooleanAndByteStringOrder) {
  const auto b = chunked<BooleanType>("b", {{false, true, std::nullopt}});
  // false sorts before true, so only the first row is less than true; the null stays null.
  EXPECT_EQ(compare_column_with_value(b, true, CompareOp::Less).to_options(),
            (std::vector<OptB>{true, false, std::nullopt}));
  // The value is the left operand: false < false is false and false < true is true.
  EXPECT_EQ(compare_columns(chunked<BooleanType>("v", {{false}}), chunked<BooleanType>("x", {{false, true}}),
                            CompareOp::Less)
                .to_options(),
            (std::vector<OptB>{false, true}));
  EXPECT_EQ(compare_column_with_value(b, false, CompareOp::Greater).to_options(),
            (std::vector<OptB>{false, true, std::nullopt}));

  const std::string long_a(20, 'q');
  std::string long_b = long_a;
  // The strings agree in their first 15 bytes and are too long to be stored inline, so the result
  // depends on reading the bytes past the prefix kept in the view.
  long_b[15] = 'r';
  const auto s = chunked<StringType>("s", {{"ab", "abc", "", "a", long_a, std::nullopt}});
  const auto t = chunked<StringType>("t", {{"abc", "ab", "a", "a", long_b, "x"}});
  // A string that is a prefix of another sorts first, so "ab" < "abc" and "" < "a". The equal pair
  // "a", "a" is what separates this result from the LessEqual one below.
  EXPECT_EQ(compare_columns(s, t, CompareOp::Less).to_options(),
            (std::vector<OptB>{true, false, true, false, true, std::nullopt}));
  EXPECT_EQ(compare_columns(s, t, CompareOp::LessEqual).to_options(),
            (std::vector<OptB>{true, false, true, true, true, std::nullopt}));
  EXPECT_EQ(compare_column_with_value(s, std::string_view("ab"), CompareOp::Greater).to_options(),
            (std::vector<OptB>{false, true, false, false, true, std::nullopt}));
  // The null row is true: null differs from "a" under the null-aware operation.
  EXPECT_EQ(compare_column_with_value(s, std::string_view("a"), CompareOp::NullAwareNotEqual).to_options(),
            (std::vector<OptB>{true, true, true, false, true, true}));
  // 0xFF is greater than 'A' only if bytes compare as unsigned; as a signed byte it would be -1
  // and sort first. The named vectors keep the bytes alive while the spans point at them.
  const std::vector<uint8_t> ff{0xFF};
  const std::vector<uint8_t> upper_a{'A'};
  const auto bin = chunked<BinaryType>("bin", {{std::span<const uint8_t>(ff)}});
  EXPECT_EQ(compare_column_with_value(bin, std::span<const uint8_t>(upper_a), CompareOp::Greater).to_options(),
            (std::vector<OptB>{true}));
}

TEST(ColumnCompareTest, NullColumns) {
  const NullColumn one = null_column_new(NameStr("l"), 1);
  const NullColumn five = null_column_new(NameStr("r"), 5);
  // The one-row side stretches to 5 rows, and the name comes from the left operand, not from the
  // longer one.
  const BooleanColumn eq = null_column_compare(one, five, CompareOp::NullAwareEqual);
  EXPECT_EQ(eq.name(), "l");
  // Nulls equal each other under the null-aware operations, so those give plain true or false; the
  // ordinary comparison below gives 5 nulls.
  EXPECT_EQ(eq.to_options(), std::vector<OptB>(5, true));
  EXPECT_EQ(null_column_compare(five, one, CompareOp::NullAwareNotEqual).to_options(), std::vector<OptB>(5, false));
  EXPECT_EQ(null_column_compare(five, one, CompareOp::Less).null_count(), 5u);
  EXPECT_EQ(null_column_compare(null_column_new(NameStr("a"), 0), null_column_new(NameStr("b"), 0),
                                CompareOp::Equal)
                .len(),
            0u);
  // Lengths of 3 and 4 cannot be matched by broadcasting, so Null columns panic just as typed ones
  // do.
  EXPECT_THROW(null_column_compare(null_column_new(NameStr("a"), 3), null_column_new(NameStr("b"), 4),
                                   CompareOp::Equal),
               Panic);
}

}  // namespace
}  // namespace vexil
