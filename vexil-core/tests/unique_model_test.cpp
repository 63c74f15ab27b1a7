// Distinct values, their count and their first rows, against a naive map over canonical keys: random
// columns of every type with nulls, several chunks, a slice, flagged ascending, descending or not.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "vexil-core/chunked_array/ops/unique.h"
#include "vexil-core/hashing/vector_hasher.h"
#include "vexil-core/series/ops/select.h"
#include "vexil-core/series/series.h"
#include "vexil-core/tests/series_test_util.h"
#include "vexil-testing/testing.h"

namespace vexil {
namespace {

using Key = std::optional<std::string>;

template <ColumnTag T>
Key key_of(const std::optional<typename T::Value>& v) {
  // Null has no key text, so it stays apart from the empty string and counts as a value of its
  // own.
  if (!v) return std::nullopt;
  if constexpr (NumericTag<T>) {
    // The word comes from the engine's own hashing header, so for floats the reference shares the
    // engine's idea of equality; EdgeRows below checks that idea against rows written out by hand.
    return std::to_string(hash_key_word(*v));
  } else if constexpr (std::is_same_v<T, BinaryType>) {
    return std::string(reinterpret_cast<const char*>(v->data()), v->size());
  } else if constexpr (std::is_same_v<T, BooleanType>) {
    return std::string(*v ? "t" : "f");
  } else {
    return std::string(*v);
  }
}

// Values of a small domain, so that repeats are common; strings of up to 12 and of more than 12 bytes.
template <ColumnTag T>
struct Domain {
  // For String and Binary these are views into texts. Moving a Domain keeps them valid, as the
  // string objects stay where they are; a copy's views would still point into the source.
  std::vector<typename T::Value> values;
  std::vector<std::string> texts;  // owns the bytes of String and Binary values
};

template <ColumnTag T>
Domain<T> make_domain() {
  Domain<T> d;
  using V = typename T::Value;
  if constexpr (std::is_floating_point_v<V>) {
    const V nan = std::numeric_limits<V>::quiet_NaN();
    // Three NaNs with different bits, the last with its lowest payload bit set, and both zeros, so
    // that values which should count as one differ in their bytes. bit_cast needs an integer of
    // the float's own width.
    d.values = {nan,    -nan,  std::bit_cast<V>(std::bit_cast<std::conditional_t<sizeof(V) == 8, uint64_t, uint32_t>>(nan) | 1),
                V(0.0), V(-0.0), std::numeric_limits<V>::infinity(), -std::numeric_limits<V>::infinity(),
                V(1.5), V(-2.25), V(7)};
  } else if constexpr (std::is_same_v<V, bool>) {
    // bool is an integral type too, so it has to be caught before the next branch.
    d.values = {false, true};
  } else if constexpr (std::is_integral_v<V>) {
    // For unsigned types min() is 0, which makes 0 twice as likely and leaves seven distinct
    // values.
    d.values = {std::numeric_limits<V>::min(), std::numeric_limits<V>::max(), V(0), V(1), V(2), V(3), V(5), V(9)};
  } else {
    d.texts = {"", "a", "b", "twelve bytes", "thirteen byte", "a much longer value past twelve",
               "another long one, over twelve", "x"};
    for (const std::string& t : d.texts) {
      if constexpr (std::is_same_v<T, BinaryType>) {
        d.values.push_back(V(reinterpret_cast<const uint8_t*>(t.data()), t.size()));
      } else {
        d.values.push_back(V(t));
      }
    }
  }
  return d;
}

enum class Flag { None, Asc, Desc };

// null_share is the chance of a null for each row: 0.0 gives none and 1.0 nothing but nulls. slice
// drops the first and the last row after chunking.
struct Layout {
  size_t rows;
  double null_share;
  Flag flag;
  bool slice;
};

constexpr Layout kLayouts[] = {
    {0, 0.0, Flag::None, false},  {1, 0.0, Flag::None, false},  {40, 0.0, Flag::None, false},
    {40, 0.2, Flag::None, true},  {40, 1.0, Flag::None, false}, {40, 0.0, Flag::Asc, false},
    {40, 0.2, Flag::Asc, true},   {40, 0.0, Flag::Desc, true},  {40, 0.2, Flag::Desc, false},
    {300, 0.1, Flag::None, true}, {300, 0.1, Flag::Asc, true},  {300, 0.0, Flag::Desc, false},
};

// Builds a Series in three chunks (the middle one may be empty), sorted and flagged as asked, then sliced.
template <ColumnTag T>
Series build(const Domain<T>& d, const Layout& l, std::mt19937& rng) {
  std::vector<std::optional<typename T::Value>> rows;
  std::uniform_real_distribution<double> u(0, 1);
  for (size_t i = 0; i < l.rows; ++i) {
    if (u(rng) < l.null_share) {
      rows.push_back(std::nullopt);
    } else {
      rows.push_back(d.values[rng() % d.values.size()]);
    }
  }
  Series s = test::make_series<T>("v", rows);
  // Sorting comes before the cut into chunks, so that the flag set at the end is true of the rows.
  if (l.flag != Flag::None) {
    SingleSortOptions o;
    o.descending = l.flag == Flag::Desc;
    s = s.sort(o).value();
  }
  // 40 rows give a = 13 and b = 20, so chunks of 13, 7 and 20; one row gives a = b = 0, so two
  // empty chunks and one of 1.
  const size_t a = l.rows / 3, b = l.rows / 2;
  Series chunked = s.slice(0, a);
  EXPECT_TRUE(series_append(chunked, s.slice(int64_t(a), b - a)));
  EXPECT_TRUE(series_append(chunked, s.slice(int64_t(b), l.rows - b)));
  // 40 rows leave 38, in chunks of 12, 7 and 19. The check on rows keeps the unsigned l.rows - 2
  // from wrapping.
  if (l.slice && l.rows > 2) chunked = chunked.slice(1, l.rows - 2);
  if (l.flag != Flag::None) {
    // Set last, so the flag does not depend on what slicing and appending do to it.
    series_set_sortedness(chunked, l.flag == Flag::Asc ? Sortedness::Ascending : Sortedness::Descending);
  }
  return chunked;
}

// first_rows rises and has as many entries as keys: one for each distinct key, null included.
struct Reference {
  std::vector<uint32_t> first_rows;
  std::set<Key> keys;
};

template <ColumnTag T>
Reference reference(const Series& s) {
  Reference r;
  const auto rows = test::values_of<T>(s);
  for (size_t i = 0; i < rows.size(); ++i) {
    // insert reports true only the first time a key appears, which is its first row: 3, 1, 3 gives
    // rows 0 and 1.
    if (r.keys.insert(key_of<T>(rows[i])).second) r.first_rows.push_back(uint32_t(i));
  }
  return r;
}

template <ColumnTag T>
std::vector<Key> keys_of(const Series& s) {
  std::vector<Key> out;
  for (const auto& v : test::values_of<T>(s)) out.push_back(key_of<T>(v));
  return out;
}

template <ColumnTag T>
class UniqueModelTest : public ::testing::Test {};

using ModelTypes = ::testing::Types<Int8Type, Int16Type, Int32Type, Int64Type, UInt32Type, UInt64Type,
                                    Float32Type, Float64Type, StringType, BinaryType, BooleanType>;
TYPED_TEST_SUITE(UniqueModelTest, ModelTypes);

TYPED_TEST(UniqueModelTest, MatchesNaiveMapOverCanonicalKeys) {
  using T = TypeParam;
  const Domain<T> d = make_domain<T>();
  std::mt19937 rng(17);
  for (const Layout& l : kLayouts) {
    SCOPED_TRACE(testing::Message() << "rows " << l.rows << " nulls " << l.null_share << " flag " << int(l.flag)
                                    << " slice " << l.slice);
    const Series s = build<T>(d, l, rng);
    // Taken from the finished Series, so the row numbers count from the start of the slice, not
    // from the rows first drawn.
    const Reference ref = reference<T>(s);

    ASSERT_OK_AND_ASSIGN(IdxColumn first, s.arg_unique());
    EXPECT_EQ(first.name(), "v");
    std::vector<uint32_t> got;
    for (const auto& v : first.to_options()) got.push_back(*v);
    EXPECT_EQ(got, ref.first_rows);

    ASSERT_OK_AND_ASSIGN(size_t n, s.n_unique());
    EXPECT_EQ(n, ref.keys.size());

    ASSERT_OK_AND_ASSIGN(Series u, s.unique());
    EXPECT_EQ(u.name(), "v");
    const std::vector<Key> uk = keys_of<T>(u);
    // Compared as a set, because the order is checked for numeric types alone, below. A set would
    // hide repeats, so the next line compares the counts.
    EXPECT_EQ(std::set<Key>(uk.begin(), uk.end()), ref.keys);
    EXPECT_EQ(uk.size(), ref.keys.size());
    if constexpr (NumericTag<T>) {
      const bool has_null = s.null_count() > 0;
      if (l.flag == Flag::None && s.len() > 0) {
        // Unflagged: ascending, nulls first, flagged only without a null.
        ASSERT_OK_AND_ASSIGN(Series sorted, u.sort(SingleSortOptions{}));
        // That u equals its own sorted copy shows that it was already ascending, with nulls first.
        EXPECT_EQ(keys_of<T>(sorted), uk);
        if (u.len() > 1) {
          EXPECT_EQ(series_sortedness(u), has_null ? Sortedness::Not : Sortedness::Ascending);
        }
      } else if (s.len() > 0) {
        // Flagged: the column's own order, hence its flag without a null.
        std::vector<Key> runs;
        // The rows are sorted, so equal keys are neighbours, and skipping a key equal to the last
        // one leaves each value once: null, 1, 1, 3 gives null, 1, 3.
        for (const Key& k : keys_of<T>(s)) {
          if (runs.empty() || runs.back() != k) runs.push_back(k);
        }
        EXPECT_EQ(uk, runs);
        if (u.len() > 1) {
          EXPECT_EQ(series_sortedness(u), has_null ? Sortedness::Not : series_sortedness(s));
        }
      }
    }
  }
}

// Each logical type takes its physical type's rows; Categorical and Enum theirs through the codes.
TEST(UniqueLogicalTest, TemporalAndCategoricalTakeThePhysicalRows) {
  std::mt19937 rng(5);
  const Domain<Int64Type> d = make_domain<Int64Type>();
  const Domain<StringType> texts = make_domain<StringType>();
  for (const Layout& l : kLayouts) {
    SCOPED_TRACE(testing::Message() << "rows " << l.rows << " flag " << int(l.flag));
    Domain<Int64Type> small;
    // Values that the Strict cast takes for all four types; the int64 extremes of make_domain
    // would not fit the 32-bit days of a Date.
    small.values = {0, 1, 2, 86399, 7};
    const Series ints = build<Int64Type>(small, l, rng);
    const Reference ref = reference<Int64Type>(ints);
    for (const DataType& dt : {DataType::date(), DataType::datetime(TimeUnit::Milliseconds),
                               DataType::duration(TimeUnit::Microseconds), DataType::time()}) {
      SCOPED_TRACE(fmt::format("{}", dt));
      ASSERT_OK_AND_ASSIGN(Series t, series_cast(ints, dt, CastMode::Strict));
      ASSERT_OK_AND_ASSIGN(IdxColumn first, t.arg_unique());
      std::vector<uint32_t> got;
      for (const auto& v : first.to_options()) got.push_back(*v);
      EXPECT_EQ(got, ref.first_rows);
      ASSERT_OK_AND_ASSIGN(size_t n, t.n_unique());
      EXPECT_EQ(n, ref.keys.size());
      ASSERT_OK_AND_ASSIGN(Series u, t.unique());
      EXPECT_EQ(u.dtype(), dt);
      EXPECT_EQ(u.len(), ref.keys.size());
    }
    const Series strings = build<StringType>(texts, l, rng);
    const Reference sref = reference<StringType>(strings);
    {
      // The reference comes from the texts, so the checks below hold only if equal texts share a
      // code and unequal ones do not.
      ASSERT_OK_AND_ASSIGN(Series c, series_cast(strings, DataType::categorical(), CastMode::Strict));
      ASSERT_OK_AND_ASSIGN(IdxColumn first, c.arg_unique());
      std::vector<uint32_t> got;
      for (const auto& v : first.to_options()) got.push_back(*v);
      EXPECT_EQ(got, sref.first_rows);
      ASSERT_OK_AND_ASSIGN(size_t n, c.n_unique());
      EXPECT_EQ(n, sref.keys.size());
    }
  }
}

TEST(UniqueCasesTest, EdgeRows) {
  struct Case {
    std::vector<std::optional<double>> values;
    std::vector<uint32_t> first_rows;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // In the last case row 2 repeats row 0, as NaNs count as one value whatever their sign, and row
  // 4 repeats row 3, as -0.0 equals 0.0.
  const Case cases[] = {
      {{}, {}},
      {{3, 1, 3, 2, 1}, {0, 1, 3}},
      {{std::nullopt, 5, std::nullopt, 5}, {0, 1}},
      {{nan, 1.0, -nan, -0.0, 0.0}, {0, 1, 3}},
  };
  for (const Case& c : cases) {
    const Float64Column col = Float64Column::from_options("x", c.values);
    EXPECT_EQ(chunked_arg_unique(col).to_options().size(), c.first_rows.size());
    std::vector<uint32_t> got;
    for (const auto& v : chunked_arg_unique(col).to_options()) got.push_back(*v);
    EXPECT_EQ(got, c.first_rows);
    EXPECT_EQ(chunked_n_unique(col), c.first_rows.size());
  }
}

TEST(UniqueCasesTest, BinaryOffsetCountsButRefusesValuesAndRows) {
  const std::string x = "x", y = "y";
  // The span borrows the bytes of its argument, so x and y are named locals that outlive the
  // Series; a temporary would leave it dangling.
  const auto bytes = [](const std::string& t) {
    return std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(t.data()), t.size());
  };
  const Series bo = test::make_series<BinaryOffsetType>("b", {bytes(x), bytes(y), bytes(x), std::nullopt});
  ASSERT_OK_AND_ASSIGN(size_t n, bo.n_unique());
  // x, y and the null; the second x adds nothing.
  EXPECT_EQ(n, 3u);
  EXPECT_ENGINE_ERROR(InvalidOperation, "`unique` operation not supported for dtype `binary[offset]`", bo.unique());
  EXPECT_ENGINE_ERROR(InvalidOperation, "`arg_unique` operation not supported for dtype `binary[offset]`",
                      bo.arg_unique());
}

TEST(UniqueCasesTest, StableUniqueKeepsFirstAppearanceOrder) {
  const Series s = test::make_series<Int64Type>("s", {3, 1, 3, std::nullopt, 1, std::nullopt});
  ASSERT_OK_AND_ASSIGN(Series out, series_unique_stable(s));
  // First appearance sets the order here, for the null too; unique() on the same unflagged numbers
  // would give null, 1, 3.
  EXPECT_EQ(test::values_of<Int64Type>(out), (std::vector<std::optional<int64_t>>{3, 1, std::nullopt}));
  const Series strings = test::make_series<StringType>("t", {"b", "a long string past twelve", "b", std::nullopt});
  ASSERT_OK_AND_ASSIGN(Series text, series_unique_stable(strings));
  EXPECT_EQ(test::values_of<StringType>(text),
            (std::vector<std::optional<std::string_view>>{"b", "a long string past twelve", std::nullopt}));
}

}  // namespace
}  // namespace vexil
