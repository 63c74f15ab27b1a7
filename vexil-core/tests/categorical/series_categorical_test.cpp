/// Categorical and Enum Series: casts, combining, row operations, distinct values, extremes and grouping,
/// checked against the String column they were made from.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>

#include "vexil-core/frame/group_by/group_index.h"
#include "vexil-core/series/ops/cast.h"
#include "vexil-core/tests/series_test_util.h"
#include "vexil-core/tests/categorical/categorical_test_util.h"

namespace vexil {
namespace {

using test::CacheModes;
using test::cat_texts;
using test::string_series;
using test::Texts;
using test::texts_of;
using test::view_array;

// Random texts: nulls, "", 12 and 13 byte texts, non-ASCII, drawn from `distinct` values.
Texts random_texts(std::mt19937& rng, size_t n, size_t distinct) {
  // The 12 and 13 byte texts lie on either side of the most an Arrow string view can hold inline.
  // A `distinct` below five cuts this list, so 3 leaves "" and those two.
  std::vector<std::string> pool{"", "twelve bytes", "thirteen byte", "žluťoučký kůň", "日本"};
  // Multiples of one number differ for different i, so the added texts cannot repeat; the first
  // one is "t39595", for i = 5.
  for (size_t i = pool.size(); i < distinct; ++i) pool.push_back("t" + std::to_string(i * 7919));
  // Keeps at least one text, since the draw below takes a remainder by the pool's size.
  pool.resize(std::max<size_t>(distinct, 1));
  Texts out;
  for (size_t i = 0; i < n; ++i) {
    // About one row in nine is null. The empty text is a value of its own in the pool, so both
    // occur and must not be mixed up.
    if (rng() % 9 == 0) {
      out.emplace_back();
    } else {
      out.emplace_back(pool[rng() % pool.size()]);
    }
  }
  return out;
}

// The target has no map, so the cast makes one: global under the cache, Local without it. Each
// call casts separately, which is how the tests get two columns with different Local maps.
Series to_cat(const Series& s, CategoryOrder order = CategoryOrder::Physical) {
  Result<Series> c = series_cast(s, DataType::categorical(nullptr, order), CastMode::Strict);
  EXPECT_TRUE(c.has_value()) << (c ? "" : c.error().display());
  return *c;
}

// Also used for Enum Series, which share the column type. The reference points into `s`, so it
// must not be kept beyond the Series it came from.
const CategoricalColumn& col(const Series& s) { return **series_as_categorical(s); }

// Reads the extreme of a Categorical, which is a String scalar. Any value that is neither a string
// nor null fails the expectation, so an Enum scalar has to be read in another way.
std::optional<std::string> scalar_text(const Scalar& s) {
  if (auto* t = s.value.get_if<av::StringOwned>()) return std::string(t->text.view());
  EXPECT_TRUE(s.value.is_null());
  return std::nullopt;
}

// Runs its tests in both cache modes; cached() decides whether a global map or a Local one is
// expected.
class CategoricalSeries : public CacheModes {};

// ---- Against a naive reference ----------------------------------------------------------------------------

TEST_P(CategoricalSeries, CastRoundTripAndRowOperationsKeepTexts) {
  // One generator serves all rounds, so each combination of the loops gets other texts, yet the
  // whole sequence repeats from run to run.
  std::mt19937 rng(7);
  for (size_t distinct : {3, 40}) {
    for (size_t chunk : {0, 17}) {
      const Texts texts = random_texts(rng, 120, distinct);
      const Series str = string_series(texts, chunk);
      for (CategoryOrder order : {CategoryOrder::Physical, CategoryOrder::Lexical}) {
        const Series c = to_cat(str, order);
        EXPECT_EQ(categorical_map(col(c))->is_global(), cached());
        EXPECT_EQ(cat_texts(c), texts);
        // A bare pointer is enough for comparing identity, because `c` keeps the map alive to the
        // end of the round.
        const CategoryMap* map = categorical_map(col(c)).get();
        auto same_map = [&](const Series& s) { EXPECT_EQ(categorical_map(col(s)).get(), map); };

        // Row operations keep every text and share the map object.
        Texts want(texts.begin() + 5, texts.begin() + 25);
        Series sliced = c.slice(5, 20);
        EXPECT_EQ(cat_texts(sliced), want);
        same_map(sliced);
        Series rev = c.reverse();
        EXPECT_EQ(cat_texts(rev), Texts(texts.rbegin(), texts.rend()));
        same_map(rev);
        Series shifted = c.shift(2);
        // Two nulls enter at the front and the last two texts fall out, so the length stays at
        // 120.
        Texts want_shift{std::nullopt, std::nullopt};
        want_shift.insert(want_shift.end(), texts.begin(), texts.end() - 2);
        EXPECT_EQ(cat_texts(shifted), want_shift);
        same_map(shifted);
        same_map(c.rechunk());
        EXPECT_EQ(c.rechunk().n_chunks(), 1u);
        auto [head, tail] = c.split_at(30);
        EXPECT_EQ(cat_texts(head), Texts(texts.begin(), texts.begin() + 30));
        EXPECT_EQ(cat_texts(tail), Texts(texts.begin() + 30, texts.end()));
        same_map(tail);

        // Drops rows 0, 3, 6 and so on: 40 of the 120 go and 80 stay.
        std::vector<std::optional<bool>> keep;
        Texts kept;
        for (size_t i = 0; i < texts.size(); ++i) {
          keep.push_back(i % 3 != 0);
          if (i % 3 != 0) kept.push_back(texts[i]);
        }
        ASSERT_OK_AND_ASSIGN(Series filtered, c.filter(BooleanColumn::from_options(NameStr("m"), keep)));
        EXPECT_EQ(cat_texts(filtered), kept);
        same_map(filtered);

        // Mixes a repeated row, a step backwards and the last row, 119. The check further down
        // asks for 120, the first index past the end.
        std::vector<uint32_t> idx{3, 3, 0, 119, 64};
        ASSERT_OK_AND_ASSIGN(Series gathered, c.gather_by_slice(idx));
        Texts want_g;
        for (uint32_t i : idx) want_g.push_back(texts[i]);
        EXPECT_EQ(cat_texts(gathered), want_g);
        same_map(gathered);
        EXPECT_ENGINE_ERROR(OutOfBounds, "indices are out of bounds", c.gather_by_slice(std::vector<uint32_t>{120}));
      }
    }
  }
}

TEST_P(CategoricalSeries, CombiningGivesTheTextsOfTheStringOperation) {
  std::mt19937 rng(11);
  // The first six texts of both pools are the same, so `b` shares categories with `a` and adds
  // others. A merge then has to match some categories and append the rest.
  const Texts a = random_texts(rng, 50, 6);
  const Texts b = random_texts(rng, 40, 30);
  Texts ab = a;
  ab.insert(ab.end(), b.begin(), b.end());
  test::WarningCatcher catcher;

  // A same-source pair (one map): no re-encoding.
  Series one = to_cat(string_series(a));
  // A copy takes the append, so `one` keeps its 50 rows for the shape check at the end.
  Series same = one;
  ASSERT_OK(series_append(same, one.slice(0, 10)));
  Texts want_same = a;
  want_same.insert(want_same.end(), a.begin(), a.begin() + 10);
  EXPECT_EQ(cat_texts(same), want_same);

  // Different categories: Local maps re-encode with one warning per merge; Global maps of one generation merge.
  for (int op = 0; op < 2; ++op) {
    // Starts the count again, so the check at the end of the round sees the warnings of one
    // operation.
    test::WarningCatcher::caught().clear();
    // Two separate casts, so without the cache the sides have maps of their own. Reusing one
    // Series here would skip the merge.
    Series left = to_cat(string_series(a));
    Series right = to_cat(string_series(b));
    if (op == 0) {
      ASSERT_OK(series_append(left, right));
    } else {
      ASSERT_OK(series_extend(left, right));
    }
    EXPECT_EQ(cat_texts(left), ab);
    EXPECT_EQ(test::WarningCatcher::caught().size(), cached() ? 0u : 1u);
  }

  // Zip: rows from the left where the mask holds.
  Texts b50 = random_texts(rng, 50, 30);
  std::vector<std::optional<bool>> mask;
  Texts zipped;
  for (size_t i = 0; i < 50; ++i) {
    // Every fourth mask entry is null and counts as false. Row 0 is null and row 1 false, so both
    // take the right side, while row 2 is true and takes the left. In all, the left supplies the
    // rows with i % 4 == 2.
    mask.push_back(i % 4 == 0 ? std::optional<bool>() : std::optional<bool>(i % 2 == 0));
    zipped.push_back(mask.back().value_or(false) ? a[i] : b50[i]);
  }
  test::WarningCatcher::caught().clear();
  ASSERT_OK_AND_ASSIGN(Series z, to_cat(string_series(a)).impl().zip_with_same_type(
                                      BooleanColumn::from_options(NameStr("m"), mask), to_cat(string_series(b50))));
  EXPECT_EQ(cat_texts(z), zipped);
  EXPECT_EQ(test::WarningCatcher::caught().size(), cached() ? 0u : 1u);
  EXPECT_ENGINE_ERROR(ShapeMismatch, "not suitable for `zip_with`",
                      one.impl().zip_with_same_type(BooleanColumn::from_options(NameStr("m"), mask), to_cat(string_series(b))));
}

TEST(CategoricalSeriesTest, LocalAndGlobalDoNotCombine) {
  // Made before the holder exists, so it has a Local map, while the one inside the scope gets a
  // global map. Both hold "a", yet equal texts do not make the two sources compatible.
  Series local = test::categorical_series({"a", "b"});
  std::optional<Series> held;
  {
    StringCacheHolder hold;
    held = test::categorical_series({"a", "c"});
  }
  const Series global = *held;
  // The target of the refused operations; its texts are read afterwards to show that the failed
  // append added nothing.
  Series l = local;
  auto r = series_append(l, global);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind(), ErrorKind::StringCacheMismatch);
  EXPECT_EQ(r.error().display(),
            "string caches don't match: \n"
            "cannot compare categoricals coming from different sources, consider setting a global StringCache.\n"
            "\n"
            "Help: if you're using Python, this may look something like:\n"
            "\n"
            "    with vx.StringCache():\n"
            "        # Initialize Categoricals.\n"
            "        df1 = vx.DataFrame({'a': ['1', '2']}, schema={'a': vx.Categorical})\n"
            "        df2 = vx.DataFrame({'a': ['1', '3']}, schema={'a': vx.Categorical})\n"
            "    # Your operations go here.\n"
            "    vx.concat([df1, df2])\n"
            "\n"
            "Alternatively, if the performance cost is acceptable, you could just set:\n"
            "\n"
            "    import vexil as vx\n"
            "    vx.enable_string_cache()\n"
            "\n"
            "on startup.");
  EXPECT_EQ(cat_texts(l), (Texts{"a", "b"}));
  EXPECT_ENGINE_ERROR(StringCacheMismatch, "", series_extend(l, global));
  // Enum types of different categories, and Categorical with Enum, are different types.
  auto enum_of = [](std::vector<std::string> cats) {
    return *series_cast(string_series({cats[0]}), DataType::enum_(*category_map_local_from_categories(cats)),
                        CastMode::Strict);
  };
  Series xy = enum_of({"x", "y"});
  EXPECT_ENGINE_ERROR(SchemaMismatch, "cannot append series, data types don't match",
                      xy.make_mut().append(enum_of({"x", "z"})));
  // The mismatch is found from the types before any map is compared, so the error is about the
  // schema and not about string caches.
  EXPECT_ENGINE_ERROR(SchemaMismatch, "cannot append series, data types don't match", l.make_mut().append(xy));
  EXPECT_ENGINE_ERROR(SchemaMismatch, "cannot extend series, data types don't match", l.make_mut().extend(xy));
}

TEST_P(CategoricalSeries, DistinctValuesWithAndWithoutFastUnique) {
  std::mt19937 rng(3);
  // A pool of 1 holds just the empty text, so the column has at most two distinct values, "" and
  // null.
  for (size_t distinct : {1, 5, 60}) {
    const Texts texts = random_texts(rng, 200, distinct);
    // An optional in the set makes null one distinct value of its own, which is how n_unique and
    // unique count it too.
    std::set<std::optional<std::string>> want(texts.begin(), texts.end());
    Series c = to_cat(string_series(texts));
    ASSERT_OK_AND_ASSIGN(size_t n, c.n_unique());
    EXPECT_EQ(n, want.size());
    ASSERT_OK_AND_ASSIGN(Series u, c.unique());
    // The order of unique is left open, so the values are compared as sets. The size check next to
    // it is needed because a set would hide a value returned twice.
    Texts got = cat_texts(u);
    EXPECT_EQ(std::set<std::optional<std::string>>(got.begin(), got.end()), want);
    EXPECT_EQ(got.size(), want.size());
    // Without nulls the map answers (fast_unique); after a filter the codes are counted.
    Series no_nulls = c.drop_nulls();
    EXPECT_FALSE(col(no_nulls).fast_unique());
    Series rechunked = to_cat(string_series(Texts(texts.begin(), texts.end()))).drop_nulls();
    std::set<std::optional<std::string>> present = want;
    // drop_nulls removed the null rows, so null no longer counts as a value. With a pool of 1 this
    // leaves one.
    present.erase(std::nullopt);
    EXPECT_EQ(*no_nulls.n_unique(), present.size());
    EXPECT_EQ(*rechunked.n_unique(), present.size());
  }
  Texts full{"b", "a", "c", "a"};
  Series f = to_cat(string_series(full));
  // A fresh cast of a column without nulls: each category is used by a row, so the three
  // categories of the map are the three distinct values, and the second "a" does not count.
  EXPECT_TRUE(col(f).fast_unique());
  EXPECT_EQ(*f.n_unique(), 3u);
  ASSERT_OK_AND_ASSIGN(Series fu, f.unique());
  // The distinct values still use every category, so the mark must survive unique.
  EXPECT_TRUE(col(fu).fast_unique());
  // Held in a variable because begin() and end() have to come from one container; two calls to
  // cat_texts would return two.
  const Texts fu_texts = cat_texts(fu);
  EXPECT_EQ(std::set<std::optional<std::string>>(fu_texts.begin(), fu_texts.end()),
            (std::set<std::optional<std::string>>{"a", "b", "c"}));
}

TEST_P(CategoricalSeries, ExtremesPerOrderAndKind) {
  std::mt19937 rng(5);
  const Texts texts = random_texts(rng, 150, 25);
  // The expected extremes, found by comparing plain strings and skipping nulls. std::string
  // compares bytes as unsigned, so the non-ASCII texts rank above the ASCII ones and "" below
  // everything.
  std::optional<std::string> lo, hi;
  for (const auto& t : texts) {
    if (!t) continue;
    if (!lo || *t < *lo) lo = t;
    if (!hi || *t > *hi) hi = t;
  }
  for (size_t chunk : {0, 13}) {
    Series lex = to_cat(string_series(texts, chunk), CategoryOrder::Lexical);
    EXPECT_EQ(scalar_text(*lex.max_reduce()), std::optional<std::string>(*hi));
    EXPECT_EQ(scalar_text(*lex.min_reduce()), std::optional<std::string>(*lo));
    // The extreme is a text, not a code with a map, so a caller gets a String scalar from a
    // Categorical column.
    EXPECT_EQ(lex.max_reduce()->dtype, DataType::string());
  }
  // Categories b, a, c in first-seen order: codes 0, 1, 2.
  Series phys = to_cat(string_series({"b", "a", "c"}));
  Series lex = to_cat(string_series({"b", "a", "c"}), CategoryOrder::Lexical);
  // Under the cache the codes are the numbers the cache gives these texts, so which text has the
  // lowest or highest one is fixed here just for a Local map.
  if (!cached()) {
    EXPECT_EQ(scalar_text(*phys.max_reduce()), std::optional<std::string>("c"));
    // "b" has code 0. The Lexical column of the same texts answers "a", so the order of the type
    // decides and not the values alone.
    EXPECT_EQ(scalar_text(*phys.min_reduce()), std::optional<std::string>("b"));
  }
  EXPECT_EQ(scalar_text(*lex.max_reduce()), std::optional<std::string>("c"));
  EXPECT_EQ(scalar_text(*lex.min_reduce()), std::optional<std::string>("a"));
  // One text is a prefix of the other. A compare that stopped at the shorter length would take the
  // two for equal.
  Series prefixes = to_cat(string_series({"abc", "ab", std::nullopt}), CategoryOrder::Lexical);
  EXPECT_EQ(scalar_text(*prefixes.max_reduce()), std::optional<std::string>("abc"));
  EXPECT_EQ(scalar_text(*prefixes.min_reduce()), std::optional<std::string>("ab"));

  // Without a value the extreme is null, but the scalar keeps the String type it would have had
  // with one.
  Series nulls = to_cat(string_series({std::nullopt, std::nullopt}));
  EXPECT_EQ(scalar_text(*nulls.max_reduce()), std::nullopt);
  EXPECT_EQ(nulls.max_reduce()->dtype, DataType::string());

  // Codes follow the list: z is 0, a is 1, m is 2. The column holds a and m, so the extremes are
  // codes 2 and 1. By text m would also be the highest, but the unused z shows that the answer
  // comes from the values and not from the ends of the map.
  const DataType e = DataType::enum_(*category_map_local_from_categories({"z", "a", "m"}));
  Series en = *series_cast(string_series({"a", "m", std::nullopt}), e, CastMode::Strict);
  Scalar emax = *en.max_reduce();
  // Unlike a Categorical, an Enum keeps its type in the result and answers with a code.
  EXPECT_TRUE(emax.dtype.is(DTag::Enum));
  ASSERT_TRUE(emax.value.get_if<av::EnumOwned>());
  EXPECT_EQ(emax.value.get_if<av::EnumOwned>()->code, 2u);
  EXPECT_EQ(en.min_reduce()->value.get_if<av::EnumOwned>()->code, 1u);
  Series enull = *series_cast(string_series({std::nullopt}), e, CastMode::Strict);
  EXPECT_TRUE(enull.max_reduce()->value.is_null());
  EXPECT_TRUE(enull.max_reduce()->dtype.is(DTag::Enum));
}

// Groups as sets of row lists, comparable between key types.
std::set<std::vector<uint32_t>> groups_of(const Series& s) {
  // Groups may come in another order for codes than for texts, so they are collected in a set. The
  // order of rows inside a group is kept and does count.
  auto g = s.impl().build_groups(false, false);
  EXPECT_TRUE(g.has_value());
  std::set<std::vector<uint32_t>> out;
  const GroupIndex& gi = **g;
  for (size_t i = 0; i < gi.len(); ++i) {
    std::vector<uint32_t> rows;
    // A group index has one of two forms: explicit row lists, or slices of a first row and a
    // length. Both are spelled out as row numbers, so a sorted and an unsorted key can be
    // compared; the slice {4, 3} becomes 4, 5, 6.
    if (const GroupRowLists* l = gi.row_lists()) {
      rows.assign(l->row_lists[i].span().begin(), l->row_lists[i].span().end());
    } else {
      const GroupSlice sl = gi.slices()->slices[i];
      for (uint32_t r = sl[0]; r < sl[0] + sl[1]; ++r) rows.push_back(r);
    }
    out.insert(rows);
  }
  return out;
}

TEST_P(CategoricalSeries, GroupingByCodesMatchesGroupingByTexts) {
  std::mt19937 rng(13);
  for (size_t chunk : {0, 21}) {
    Texts texts = random_texts(rng, 160, 12);
    // Puts an empty text and a null in each input whatever the draw gives, so a grouping that
    // joined the two would show.
    texts[0] = "";
    texts[1] = std::nullopt;
    const Series str = string_series(texts, chunk);
    // The String column is the reference: equal sets mean that codes split the rows exactly as the
    // texts do, across chunks too.
    EXPECT_EQ(groups_of(to_cat(str)), groups_of(str));
  }
}

// ---- Casts ------------------------------------------------------------------------------------------------

TEST_P(CategoricalSeries, CastTable) {
  // a, b and c have the codes 0, 1 and 2, so the integers 0 and 2 used below mean a and c.
  const DataType enum_abc = DataType::enum_(*category_map_local_from_categories({"a", "b", "c"}));
  const Series codes = test::make_series<UInt32Type>("u", {0, 2, std::nullopt});
  const Series ints = test::make_series<Int64Type>("i", {0, 2, std::nullopt});
  const Series neg = test::make_series<Int64Type>("i", {-1});
  const Series floats = test::make_series<Float64Type>("f", {1.0});

  // Integers to Enum: the bound check on the largest code.
  ASSERT_OK_AND_ASSIGN(Series e, series_cast(ints, enum_abc, CastMode::Strict));
  EXPECT_EQ(cat_texts(e), (Texts{"a", "c", std::nullopt}));
  // 3 is the first code without a category, since the codes run from 0 to 2.
  EXPECT_ENGINE_ERROR(OutOfBounds, "index 3 is bigger than the number of categories 3",
                      series_cast(test::make_series<UInt32Type>("u", {3}), enum_abc,
                                  CastMode::Strict));
  // A negative value fails already in the step to u32, so the error is about that conversion and
  // not about the number of categories.
  EXPECT_ENGINE_ERROR(InvalidOperation, "conversion from `i64` to `u32` failed", series_cast(neg, enum_abc, CastMode::Strict));
  // The target has no categories either, yet the error is about the float: the source type is
  // looked at first.
  EXPECT_ENGINE_ERROR(ComputeError, "cannot cast non integer types to 'Enum'",
                      series_cast(floats, DataType::enum_(), CastMode::Strict));
  EXPECT_ENGINE_ERROR(ComputeError, "cannot cast to Enum without categories", series_cast(ints, DataType::enum_(), CastMode::Strict));
  // The unchecked cast stores 7 although the Enum has three categories. Just the codes are read
  // back, because there is no text for 7 to look up.
  ASSERT_OK_AND_ASSIGN(Series unchecked, series_cast_unchecked(
                                             test::make_series<UInt32Type>("u", {7}), enum_abc));
  EXPECT_EQ(col(unchecked).codes.to_options(), (std::vector<std::optional<uint32_t>>{7}));
  EXPECT_ENGINE_ERROR(ComputeError, "cannot cast numeric types to 'Categorical'",
                      series_cast(ints, DataType::categorical(), CastMode::Strict));

  // UInt32 codes to Categorical are checked against the cache.
  if (cached()) {
    std::vector<uint32_t> g;
    // Must run before anything else in the test fills the cache: the codes 0 and 2 read as p and r
    // just if these three texts are registered first. The casts above go to Enum with Local maps.
    string_cache_register({"p", "q", "r"}, g);
    ASSERT_OK_AND_ASSIGN(Series c, series_cast(codes, DataType::categorical(), CastMode::Strict));
    EXPECT_EQ(cat_texts(c), (Texts{"p", "r", std::nullopt}));
  } else {
    // Without the cache no text is registered, so even code 0 has nothing to refer to.
    EXPECT_ENGINE_ERROR(ComputeError, "at least one of them is out of bounds",
                        series_cast(codes, DataType::categorical(), CastMode::Strict));
  }

  // String to Enum: missing texts are null, or the strict-cast error with the Enum hint.
  const Series sx = string_series({"a", "x", std::nullopt, "c"});
  ASSERT_OK_AND_ASSIGN(Series lenient, series_cast(sx, enum_abc, CastMode::NonStrict));
  EXPECT_EQ(cat_texts(lenient), (Texts{"a", std::nullopt, std::nullopt, "c"}));
  EXPECT_EQ(lenient.name().view(), "s");
  auto strict = series_cast(sx, enum_abc, CastMode::Strict);
  ASSERT_FALSE(strict.has_value());
  // The null counts among the 4 values but not as a failure; "x" is the one that failed. The error
  // uses the column's name, 's'.
  EXPECT_EQ(strict.error().display(),
            "conversion from `str` to `enum` failed in column 's' for 1 out of 4 values: [\"x\"]\n\n"
            "Ensure that all values in the input column are present in the categories of the enum datatype.");
  EXPECT_ENGINE_ERROR(ComputeError, "can not cast / initialize Enum without categories present",
                      series_cast(sx, DataType::enum_(), CastMode::Strict));
  // A target map is refused when casting from String, even though it holds one of the texts. Enum
  // is the type for a fixed list of categories.
  EXPECT_ENGINE_ERROR(InvalidOperation, "casting to a categorical with rev map is not allowed",
                      series_cast(sx, DataType::categorical(*category_map_local_from_categories({"a"})), CastMode::Strict));

  // From a Categorical column.
  const Series cat = to_cat(string_series({"10", "20", std::nullopt, "10"}));
  // Numbers are read from the category texts, not the codes. The text-to-number kernel of the Arrow cast
  // layer may still be missing; its error then names the text type, which shows the road taken.
  Result<Series> as_i64 = series_cast(cat, DataType::int64(), CastMode::Strict);
  if (as_i64) {
    EXPECT_EQ(test::values_of<Int64Type>(*as_i64), (std::vector<std::optional<int64_t>>{10, 20, std::nullopt, 10}));
    // "x" is no number: the lenient cast makes it null, and the strict one fails with an error
    // that names the source `cat`, not the text type used on the way.
    const Series mixed = to_cat(string_series({"1", "x"}));
    EXPECT_EQ(test::values_of<Int64Type>(*series_cast(mixed, DataType::int64(), CastMode::NonStrict)),
              (std::vector<std::optional<int64_t>>{1, std::nullopt}));
    EXPECT_ENGINE_ERROR(InvalidOperation, "conversion from `cat` to `i64` failed",
                        series_cast(mixed, DataType::int64(), CastMode::Strict));
  } else {
    EXPECT_NE(as_i64.error().display().find("Utf8View"), std::string::npos) << as_i64.error().display();
  }
  // UInt32 is the exception among the number types: it returns the codes. With a Local map "10"
  // and "20" come back as 0 and 1, where Int64 gives 10 and 20.
  ASSERT_OK_AND_ASSIGN(Series as_u32, series_cast(cat, DataType::uint32(), CastMode::Strict));
  EXPECT_EQ(test::values_of<UInt32Type>(as_u32), col(cat).codes.to_options());
  // Boolean is taken from the codes (the same caveat on the Arrow kernel: its error names the code type).
  Result<Series> as_bool = series_cast(cat, DataType::boolean(), CastMode::Strict);
  if (as_bool) {
    std::vector<std::optional<bool>> want_bool;
    // Expected from the codes, so a row is false just where its code is 0. Under the cache the
    // codes are not fixed here, so they are read rather than written out.
    for (auto c : col(cat).codes.to_options()) want_bool.push_back(c ? std::optional<bool>(*c != 0) : std::nullopt);
    EXPECT_EQ(test::values_of<BooleanType>(*as_bool), want_bool);
  } else {
    EXPECT_NE(as_bool.error().display().find("UInt32"), std::string::npos) << as_bool.error().display();
  }
  ASSERT_OK_AND_ASSIGN(Series lexical, series_cast(cat, DataType::categorical(nullptr, CategoryOrder::Lexical), CastMode::Strict));
  EXPECT_EQ(categorical_order(col(lexical)), CategoryOrder::Lexical);
  // Changing the order must not copy the map, so the pointers are compared and not the categories.
  EXPECT_EQ(categorical_map(col(lexical)).get(), categorical_map(col(cat)).get());
  EXPECT_ENGINE_ERROR(ComputeError, "can not cast to enum without categories present",
                      series_cast(cat, DataType::enum_(), CastMode::Strict));
  // Needs the cache, since without it the column's map is Local and would not bring up this
  // refusal.
  if (cached()) {
    EXPECT_ENGINE_ERROR(ComputeError, "can not cast to enum with global mapping",
                        series_cast(cat, DataType::enum_(categorical_map(col(cat))), CastMode::Strict));
  }
  // Lists the texts the other way round from their first appearance in the column, so 20 is code 0
  // and 10 is code 1. Codes taken over unchanged from a Local map would give 0, 1, null, 0.
  const DataType enum_10 = DataType::enum_(*category_map_local_from_categories({"20", "10"}));
  ASSERT_OK_AND_ASSIGN(Series cat_enum, series_cast(cat, enum_10, CastMode::Strict));
  EXPECT_EQ(col(cat_enum).codes.to_options(), (std::vector<std::optional<uint32_t>>{1, 0, std::nullopt, 1}));

  // Enum to Categorical: a map in the target keeps the Enum; none moves it to the cache or a Local map.
  ASSERT_OK_AND_ASSIGN(Series keep, series_cast(e, DataType::categorical(*category_map_local_from_categories({"q"})), CastMode::Strict));
  EXPECT_TRUE(keep.dtype().is(DTag::Enum));
  ASSERT_OK_AND_ASSIGN(Series moved, series_cast(e, DataType::categorical(), CastMode::Strict));
  EXPECT_TRUE(moved.dtype().is(DTag::Categorical));
  EXPECT_EQ(categorical_map(col(moved))->is_global(), cached());
  EXPECT_EQ(cat_texts(moved), (Texts{"a", "c", std::nullopt}));
}

// A cast to Categorical keeps the map of a Categorical Series without values (empty or all null) as
// it does for one with values: a part of a column cast before the cache still combines with the
// rest of it under the cache.
TEST(CategoricalSeriesTest, CastOfAPartWithoutValuesKeepsItsMap) {
  // Has to be made before the cache below is switched on, so that it gets a Local map.
  const Series local = test::categorical_series({"a", std::nullopt, std::nullopt});
  StringCacheHolder cache;
  struct Case {
    const char* label;
    Series part;
    Texts texts;
  };
  // The rows of `local` are a, null, null: slice(0, 0) has none of them, slice(1, 2) the two
  // nulls, and slice(0, 2) the text and one null. The last case is the yardstick for the other
  // two.
  const Case cases[] = {
      {"empty", local.slice(0, 0), {}},
      {"all null", local.slice(1, 2), {std::nullopt, std::nullopt}},
      {"with a value", local.slice(0, 2), {"a", std::nullopt}},
  };
  for (const Case& c : cases) {
    for (const CategoryOrder order : {CategoryOrder::Physical, CategoryOrder::Lexical}) {
      SCOPED_TRACE(fmt::format("{}, order {}", c.label, int(order)));
      ASSERT_OK_AND_ASSIGN(Series cast, series_cast(c.part, DataType::categorical(nullptr, order),
                                                    CastMode::Strict));
      EXPECT_EQ(categorical_map(col(cast)).get(), categorical_map(col(local)).get());
      EXPECT_EQ(categorical_order(col(cast)), order);
      // A fresh copy for each round, so every append starts from the same three rows.
      Series whole = local;
      // Had the cast given the part a new map from the cache, this would fail with a string cache
      // mismatch, Local against global.
      ASSERT_OK(series_append(whole, cast));
      Texts want{"a", std::nullopt, std::nullopt};
      want.insert(want.end(), c.texts.begin(), c.texts.end());
      EXPECT_EQ(cat_texts(whole), want);
    }
  }
}

TEST_P(CategoricalSeries, SlotsOfTheTable) {
  const Series c = to_cat(string_series({"b", "a", "b"}));
  // The messages name the type, `cat` here and `enum` further down, so both kinds are tried
  // although they share a column type.
  EXPECT_ENGINE_ERROR(InvalidOperation, "`add` operation not supported for dtype `cat`", c.impl().add_to(c));
  EXPECT_ENGINE_ERROR(InvalidOperation, "`sum` operation not supported for dtype `cat`", c.sum_reduce());
  const DataType e = DataType::enum_(*category_map_local_from_categories({"a", "b"}));
  const Series en = *series_cast(string_series({"a"}), e, CastMode::Strict);
  EXPECT_ENGINE_ERROR(InvalidOperation, "`subtract` operation not supported for dtype `enum`", en.impl().subtract(en));
  // Mean and median answer with no value for a Categorical, while the sum as a float, two lines
  // on, panics. A caller can probe the first two but not the last.
  EXPECT_FALSE(c.impl().mean_as_f64().has_value());
  EXPECT_FALSE(c.impl().median_as_f64().has_value());
  EXPECT_PANIC("`_sum_as_f64` operation not supported", (void)c.impl().sum_as_f64());

  // With Lexical order the sorted bits are dropped when they are set; with Physical order they are
  // kept.
  Series lex = to_cat(string_series({"b"}), CategoryOrder::Lexical);
  lex.set_flags(kFlagSortedAsc);
  EXPECT_EQ(lex.flags() & (kFlagSortedAsc | kFlagSortedDsc), 0u);
  Series phys = c;
  // The flag is stored as given, not verified: b, a, b is not in order. It is set on this Series
  // to see it kept, and nothing reads its values afterwards.
  phys.set_flags(kFlagSortedAsc);
  EXPECT_EQ(phys.flags() & kFlagSortedAsc, uint32_t(kFlagSortedAsc));

  ASSERT_OK_AND_ASSIGN(AnyValue v, c.get_value(1));
  ASSERT_TRUE(v.get_if<av::Categorical>());
  // The value refers to the column's own map, so the pointers must be equal. The scalar from
  // first(), below, is the owned form and is read by looking its code up in the map it carries.
  EXPECT_EQ(v.get_if<av::Categorical>()->map, categorical_map(col(c)).get());
  EXPECT_ENGINE_ERROR(OutOfBounds, "index 3 is out of bounds for sequence of length 3", c.get_value(3));
  Scalar first = c.first();
  ASSERT_TRUE(first.value.get_if<av::CategoricalOwned>());
  EXPECT_EQ(category_map_get(*first.value.get_if<av::CategoricalOwned>()->map, first.value.get_if<av::CategoricalOwned>()->code), "b");
  // There is no first row, so the scalar is null, but it keeps the Categorical type.
  Scalar none = c.slice(0, 0).first();
  EXPECT_TRUE(none.value.is_null());
  EXPECT_TRUE(none.dtype.is(DTag::Categorical));

  BitPattern bits = c.impl().bit_repr();
  ASSERT_TRUE(std::holds_alternative<UInt32Column>(bits));
  EXPECT_EQ(std::get<UInt32Column>(bits).to_options(), col(c).codes.to_options());

  // Per-group aggregations answer with nulls of the column's type.
  auto groups = c.impl().build_groups(false, false);
  ASSERT_TRUE(groups.has_value());
  Series gmax = c.impl().group_max(**groups);
  // b, a, b forms two groups, rows 0 and 2 and row 1, and each gets a null although it has values.
  // The result still carries the column's map.
  EXPECT_EQ(gmax.len(), 2u);
  EXPECT_EQ(gmax.null_count(), 2u);
  EXPECT_EQ(categorical_map(col(gmax)).get(), categorical_map(col(c)).get());

  // Physical and logical forms.
  Series phys_codes = series_to_physical(c);
  EXPECT_TRUE(phys_codes.dtype().is(DTag::UInt32));
  // The codes alone have lost their texts; the type passed along brings the map back, so it has to
  // be the type the codes came from.
  ASSERT_OK_AND_ASSIGN(Series back, series_from_physical(phys_codes, c.dtype()));
  EXPECT_EQ(cat_texts(back), (Texts{"b", "a", "b"}));
  Series nulls = series_full_null(NameStr("n"), 3, e);
  EXPECT_EQ(nulls.null_count(), 3u);
  EXPECT_EQ(category_map_categories(*nulls.dtype().category_map()), (std::vector<std::string>{"a", "b"}));
  // Codes cannot be read without a map, so building a Categorical from chunks that hold rows
  // panics when the type has none.
  EXPECT_PANIC("assertion failed: cats.is_empty()",
               (void)series_from_chunks_and_dtype(NameStr("x"), series_into_chunks(phys_codes), DataType::categorical()));
}

TEST_P(CategoricalSeries, FromAnyValues) {
  const DataType e = DataType::enum_(*category_map_local_from_categories({"a", "b"}));
  // One borrowed string, one null and one owned string, so both string forms have to be accepted
  // side by side.
  std::vector<AnyValue> values{AnyValue(av::String{"b"}), AnyValue::null(), AnyValue(av::StringOwned{NameStr("a")})};
  ASSERT_OK_AND_ASSIGN(Series c, series_from_any_values_and_dtype(NameStr("c"), values, DataType::categorical(), true));
  EXPECT_EQ(cat_texts(c), (Texts{"b", std::nullopt, "a"}));
  ASSERT_OK_AND_ASSIGN(Series en, series_from_any_values_and_dtype(NameStr("e"), values, e, true));
  // The codes come from the Enum's list, a as 0 and b as 1, and not from the order of the values,
  // in which b is first.
  EXPECT_EQ(col(en).codes.to_options(), (std::vector<std::optional<uint32_t>>{1, std::nullopt, 0}));
  std::vector<AnyValue> bad{AnyValue(av::String{"z"})};
  EXPECT_ENGINE_ERROR(InvalidOperation, "cannot append 'z' to enum without that variant",
                      series_from_any_values_and_dtype(NameStr("e"), bad, e, true));
  // A Categorical type without a map is fine above, because its map is built from the values; an
  // Enum has to bring its own categories.
  EXPECT_ENGINE_ERROR(ComputeError, "not yet implemented: Not yet possible to create enum series without a rev-map",
                      series_from_any_values_and_dtype(NameStr("e"), values, DataType::enum_(), true));
}

// Runs each TEST_P of the file for both values of cached(); the plain TESTs set up the cache
// themselves where they need it.
INSTANTIATE_TEST_SUITE_P(Cache, CategoricalSeries, ::testing::Values(false, true), test::cache_mode_name);

}  // namespace
}  // namespace vexil
