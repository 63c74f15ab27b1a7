/// Sorts of Categorical and Enum Series against a stable reference on the texts (Lexical) or the codes
/// (Physical), over Local and Global maps and several chunks.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>

#include "vexil-core/frame/column/column.h"
#include "vexil-core/tests/categorical/categorical_test_util.h"

namespace vexil {
namespace {

using test::CacheModes;
using test::cat_texts;
using test::string_series;
using test::Texts;

// Sorts categorical columns in three ways, by value, to indices and by several keys, and checks
// each against a stable sort of plain keys. keys_of reads a column as texts or codes according to
// its order, a reference permutation is computed from those keys, and gathered applies a
// permutation so that results can be compared by key. Random texts with frequent repeats and nulls
// feed the larger tests, and fixed rows cover the placement of nulls. The tests run with the
// string cache off and on.
Texts random_texts(std::mt19937& rng, size_t n) {
  const std::vector<std::string> pool{"",  "b", "a", "twelve bytes", "thirteen byte", "twelve bytez", "žluť", "日本", "ab", "Z"};
  Texts out;
  for (size_t i = 0; i < n; ++i) {
    if (rng() % 6 == 0) {
      out.emplace_back();
    } else {
      out.emplace_back(pool[rng() % pool.size()]);
    }
  }
  return out;
}

// The cast to an Enum needs each text to be among its categories, so the lists used below must
// cover the pool of random_texts.
Series to_type(const Series& s, const DataType& t) {
  Result<Series> c = series_cast(s, t, CastMode::Strict);
  EXPECT_TRUE(c.has_value()) << (c ? "" : c.error().display());
  return *c;
}

// Valid as long as the Series it was taken from.
const CategoricalColumn& col(const Series& s) { return **series_as_categorical(s); }

// The key of a row for the reference: the text (Lexical) or the code (Physical), nulls as nullopt.
using Key = std::optional<std::variant<uint32_t, std::string>>;

// All non-null keys of one Series are of the same alternative. That matters because a variant
// compares the alternative before the value, so mixed keys would not sort by content.
std::vector<Key> keys_of(const Series& s) {
  std::vector<Key> out;
  const Texts texts = cat_texts(s);
  const auto codes = col(s).codes.to_options();
  const bool lexical = categorical_order(col(s)) == CategoryOrder::Lexical;
  for (size_t i = 0; i < texts.size(); ++i) {
    // The null test comes first because a null row has no text or code to dereference.
    if (!codes[i]) {
      out.emplace_back();
    } else if (lexical) {
      out.emplace_back(*texts[i]);
    } else {
      out.emplace_back(*codes[i]);
    }
  }
  return out;
}

// The stable reference permutation of one key.
std::vector<uint32_t> reference_perm(const std::vector<Key>& keys, bool descending, bool nulls_last) {
  std::vector<uint32_t> perm(keys.size());
  std::iota(perm.begin(), perm.end(), 0u);
  std::stable_sort(perm.begin(), perm.end(), [&](uint32_t a, uint32_t b) {
    const Key& x = keys[a];
    const Key& y = keys[b];
    // Two nulls tie. With one null, nulls_last alone decides: if x is the null, it goes first when
    // nulls_last is false. The direction plays no part, so a descending order does not move the
    // nulls.
    if (!x || !y) return x.has_value() != y.has_value() && (!x) != nulls_last;
    // Descending swaps the operands instead of reversing the result, which keeps equal keys in row
    // order.
    return descending ? *y < *x : *x < *y;
  });
  return perm;
}

// Entry i of the result is v[perm[i]]: {a, b, c} with the permutation {2, 0, 1} becomes {c, a, b}.
template <class T>
std::vector<T> gathered(const std::vector<T>& v, const std::vector<uint32_t>& perm) {
  std::vector<T> out;
  for (uint32_t p : perm) out.push_back(v[p]);
  return out;
}

// Expects an index column without nulls, as each entry is dereferenced.
std::vector<uint32_t> perm_of(const IdxColumn& idx) {
  std::vector<uint32_t> out;
  for (const auto& v : idx.to_options()) out.push_back(*v);
  return out;
}

SingleSortOptions opts(bool descending, bool nulls_last = false, bool multithreaded = false) {
  SingleSortOptions o;
  o.descending = descending;
  o.nulls_last = nulls_last;
  o.multithreaded = multithreaded;
  return o;
}

class CategoricalSort : public CacheModes {};

TEST_P(CategoricalSort, MatchesTheStableReference) {
  std::mt19937 rng(cached() ? 5 : 9);
  const Texts texts = random_texts(rng, 90);
  // The ten texts of the pool in an order that is not alphabetical, so an Enum sorted by code and
  // one sorted by text give different results.
  const std::vector<std::string> cats{"twelve bytes", "b", "", "a", "日本", "žluť", "ab", "thirteen byte", "twelve bytez", "Z"};
  const std::vector<DataType> types{DataType::categorical(nullptr, CategoryOrder::Physical),
                                    DataType::categorical(nullptr, CategoryOrder::Lexical),
                                    DataType::enum_(*category_map_local_from_categories(cats)),
                                    DataType::enum_(*category_map_local_from_categories(cats), CategoryOrder::Lexical)};
  for (const DataType& t : types) {
    // 90 rows in chunks of 23 leave a last chunk of 21.
    const Series s = to_type(string_series(texts, 23), t);
    const std::vector<Key> keys = keys_of(s);
    const bool lexical = categorical_order(col(s)) == CategoryOrder::Lexical;
    for (bool descending : {false, true}) {
      for (bool multithreaded : {false, true}) {
        SCOPED_TRACE(::testing::Message() << t.debug() << " desc " << descending << " mt " << multithreaded);
        for (bool nulls_last : {false, true}) {
          const SingleSortOptions o = opts(descending, nulls_last, multithreaded);
          // The keys are compared after gathering, not the indices themselves, so rows with equal
          // keys may come out in any order.
          EXPECT_EQ(gathered(keys, perm_of(s.impl().sort_indices(o).value())),
                    gathered(keys, reference_perm(keys, descending, nulls_last)));
        }
        // The value sort: nulls first, except a descending Lexical sort, which reverses the nulls too.
        ASSERT_OK_AND_ASSIGN(Series sorted, s.sort(opts(descending, false, multithreaded)));
        EXPECT_EQ(keys_of(sorted), gathered(keys, reference_perm(keys, descending, lexical && descending)));
        EXPECT_TRUE(datatype_eq(sorted.dtype(), s.dtype()));
        // The sorted column must share the very same map object, which shows that the rows moved
        // and the categories were not rebuilt.
        EXPECT_EQ(categorical_map(col(sorted)).get(), categorical_map(col(s)).get());
        const uint32_t flag = descending ? kFlagSortedDsc : kFlagSortedAsc;
        // A Lexical result is expected without the flag: its rows follow the texts, and their
        // codes need not be in order.
        EXPECT_EQ((sorted.flags() & flag) != 0, !lexical);
        EXPECT_EQ(sorted.len(), s.len());
        EXPECT_EQ(sorted.null_count(), s.null_count());
      }
    }
  }
}

TEST_P(CategoricalSort, EdgeCases) {
  const Series lex = to_type(string_series({"b", std::nullopt, "a"}), DataType::categorical(nullptr, CategoryOrder::Lexical));
  ASSERT_OK_AND_ASSIGN(Series up, lex.sort(opts(false)));
  EXPECT_EQ(cat_texts(up), (Texts{std::nullopt, "a", "b"}));
  ASSERT_OK_AND_ASSIGN(Series down, lex.sort(opts(true)));
  // The exact reverse of the ascending result, null included.
  EXPECT_EQ(cat_texts(down), (Texts{"b", "a", std::nullopt}));
  // Codes of z, null, x descending: nulls first.
  const Series phys = to_type(string_series({"x", "y", "z", std::nullopt, "x"}), DataType::categorical()).slice(2, 3);
  // The slice holds z, null, x with codes 2, null, 0. Descending by code gives z before x, and
  // unlike in the Lexical case the null stays in front.
  ASSERT_OK_AND_ASSIGN(Series pd, phys.sort(opts(true)));
  EXPECT_EQ(cat_texts(pd), (Texts{std::nullopt, "z", "x"}));
  // The value sort refuses nulls_last for both orders and even for an empty column, whereas
  // sort_indices accepts it in the test above.
  for (const Series& s : {lex, lex.slice(0, 0), phys}) {
    EXPECT_ENGINE_ERROR(InvalidOperation, "null last not yet supported for categorical dtype",
                        s.sort(opts(false, true)));
  }
}

TEST_P(CategoricalSort, MultiKeyWithTheCategoricalFirst) {
  std::mt19937 rng(cached() ? 21 : 22);
  const size_t n = 70;
  const Texts texts = random_texts(rng, n);
  std::vector<std::optional<int32_t>> ints;
  // Eleven possible categorical keys and five integer ones make at most 55 pairs for 70 rows, so
  // some rows tie on both keys.
  for (size_t i = 0; i < n; ++i) ints.push_back(rng() % 5 == 0 ? std::nullopt : std::optional<int32_t>(int32_t(rng() % 4)));
  const Series second = wrap_column_as_series(Int32Column::from_options(NameStr("i"), ints));
  for (CategoryOrder order : {CategoryOrder::Physical, CategoryOrder::Lexical}) {
    const Series s = to_type(string_series(texts, 19), DataType::categorical(nullptr, order));
    const std::vector<Key> keys = keys_of(s);
    const std::vector<Column> further{Column(second)};
    // Bits 0 and 1 set descending for the two keys, bits 2 and 3 nulls_last. Mask 9 means
    // descending {true, false} and nulls_last {false, true}.
    for (int mask = 0; mask < 16; ++mask) {
      SortMultipleOptions o;
      o.descending = {(mask & 1) != 0, (mask & 2) != 0};
      o.nulls_last = {(mask & 4) != 0, (mask & 8) != 0};
      // Needed because the permutations are compared directly and the reference is stable.
      o.maintain_order = true;
      std::vector<uint32_t> want(n);
      std::iota(want.begin(), want.end(), 0u);
      // Returns -1, 0 or 1, so that a tie can pass to the next key. Null placement returns before
      // desc is applied: a null x with nl set gives 1 and goes last in either direction.
      auto cmp_one = [](const auto& x, const auto& y, bool desc, bool nl) {
        if (!x || !y) return (!x && !y) ? 0 : ((!x) == nl ? 1 : -1);
        const int c = *x < *y ? -1 : (*y < *x ? 1 : 0);
        return desc ? -c : c;
      };
      std::stable_sort(want.begin(), want.end(), [&](uint32_t a, uint32_t b) {
        int c = cmp_one(keys[a], keys[b], o.descending[0], o.nulls_last[0]);
        if (c == 0) c = cmp_one(ints[a], ints[b], o.descending[1], o.nulls_last[1]);
        // Must be a strict test: stable_sort needs false for equal rows, and that also leaves them
        // in input order.
        return c < 0;
      });
      ASSERT_OK_AND_ASSIGN(IdxColumn got, s.impl().arg_sort_multiple(further, o));
      EXPECT_EQ(perm_of(got), want) << "order " << int(order) << " mask " << mask;
      // The categorical as the later key compares texts, whatever its order.
      std::vector<uint32_t> want_later(n);
      std::iota(want_later.begin(), want_later.end(), 0u);
      // The plain texts take the place of keys, which would hold codes when the order is Physical.
      const Texts& text_keys = texts;
      std::stable_sort(want_later.begin(), want_later.end(), [&](uint32_t a, uint32_t b) {
        int c = cmp_one(ints[a], ints[b], o.descending[0], o.nulls_last[0]);
        if (c == 0) c = cmp_one(text_keys[a], text_keys[b], o.descending[1], o.nulls_last[1]);
        return c < 0;
      });
      const std::vector<Column> cat_later{Column(s)};
      // The integer Series now leads, so entry 0 of each option belongs to it and entry 1 to the
      // categorical.
      ASSERT_OK_AND_ASSIGN(IdxColumn got_later, second.impl().arg_sort_multiple(cat_later, o));
      EXPECT_EQ(perm_of(got_later), want_later) << "order " << int(order) << " mask " << mask;
    }
    SortMultipleOptions bad;
    // Three entries for two keys. nulls_last has the right length, so the error can be about
    // descending alone.
    bad.descending = {false, true, false};
    bad.nulls_last = {false, false};
    EXPECT_ENGINE_ERROR(ComputeError, "the length of `descending` (3) does not match the number of series (2)",
                        s.impl().arg_sort_multiple(further, bad));
  }
}

INSTANTIATE_TEST_SUITE_P(Cache, CategoricalSort, ::testing::Values(false, true), test::cache_mode_name);

}  // namespace
}  // namespace vexil
