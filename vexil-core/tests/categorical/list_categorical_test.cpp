/// Lists of Categorical and Enum values: the list builders of the three map kinds, the category merge of the
/// anonymous builder, casts between List(String) and List(Categorical/Enum), the per-group list, and List
/// columns read from Arrow chunks of dictionaries.
#include <gtest/gtest.h>

#include <random>
#include <set>

#include "vexil-arrow/array/binary/binary.h"
#include "vexil-arrow/array/list/list.h"
#include "vexil-core/chunked_array/builder/list/anonymous.h"
#include "vexil-core/chunked_array/builder/list/list_builder.h"
#include "vexil-core/chunked_array/list/list.h"
#include "vexil-core/frame/group_by/group_index.h"
#include "vexil-core/series/from_arrow_chunks.h"
#include "vexil-core/tests/categorical/categorical_test_util.h"

namespace vexil {
namespace {

using test::Texts;
using Row = std::optional<Texts>;  // a null list, or its texts
using Rows = std::vector<Row>;
using ListColumn = ChunkedColumn<ListType>;

// The rows of a List column of String, Categorical or Enum values.
Rows rows_of(const ListColumn& c) {
  // A null list comes back from list_row_series as nullopt and stays nullopt here, while an empty
  // list becomes an empty Texts. The two must stay apart, because the tests compare whole Rows
  // values and would otherwise miss a cast that turns one into the other.
  Rows out;
  for (size_t i = 0; i < c.len(); ++i) {
    std::optional<Series> s = list_row_series(c, i);
    if (!s) {
      out.emplace_back(std::nullopt);
      continue;
    }
    // String lists are read as texts and other inner types through their categories, so the input
    // of a cast and its result can be compared with one helper.
    out.emplace_back(s->dtype().is(DTag::String) ? test::texts_of(*s) : test::cat_texts(*s));
  }
  return out;
}
// The Series has to be of List type, since it is downcast to a ListColumn before its rows are
// read.
Rows rows_of(const Series& s) { return rows_of(downcast_series<ListType>(s)); }

// A nullptr among the texts stands for a null value, so row({"a", nullptr}) is a list of two
// values. row({}) is an empty list; a null list is written std::nullopt instead.
Row row(std::initializer_list<const char*> texts) {
  Texts t;
  // The null test has to come first, because building a std::string from a null pointer is
  // undefined.
  for (const char* x : texts) t.push_back(x == nullptr ? std::nullopt : std::optional<std::string>(x));
  return t;
}

// A List(String) Series of `rows`, cut into chunks of `chunk_rows` rows.
Series string_lists(const Rows& rows, size_t chunk_rows, std::string_view name = "l") {
  // Stays unset until the first part exists, and so also tells the loop below whether anything has
  // been built.
  std::optional<Series> out;
  // The `!out` term runs the body once even for zero rows, so the result is an empty List(String)
  // Series and the final dereference has a value. chunk_rows must be above zero, or `at` would not
  // advance.
  for (size_t at = 0; at < rows.size() || !out; at += chunk_rows) {
    // The last part may be shorter: 700 rows at 230 a part start at 0, 230, 460 and 690, and the
    // last one ends at 700 rather than 920.
    const size_t end = std::min(rows.size(), at + chunk_rows);
    std::unique_ptr<ListColumnBuilder> b = new_list_builder(DataType::string(), 8, end - at, NameStr(name)).value();
    for (size_t i = at; i < end; ++i) {
      // A null row is handed over as nullopt, which records a null list; an empty row becomes an
      // empty String Series and so an empty list.
      EXPECT_OK(b->push_optional_series(rows[i] ? std::optional<Series>(test::string_series(*rows[i]))
                                                : std::nullopt));
    }
    Series part = wrap_column_as_series(b->finish_list());
    if (!out) {
      out = part;
    } else {
      // Appending is what gives the result several chunks; pushing every row into one builder
      // would lose the chunk borders the cast tests want to cross.
      EXPECT_OK(series_append(*out, part));
    }
  }
  return *out;
}

// Random rows over `distinct` texts: null and empty lists, null values.
Rows random_rows(size_t n, size_t distinct, uint64_t seed) {
  // The generator is fixed by its seed and its output sequence by the C++ standard, so a failing
  // row can be reproduced.
  std::mt19937_64 rng(seed);
  Rows rows;
  for (size_t i = 0; i < n; ++i) {
    // Kind 0 gives a null list, kind 1 an empty one, and 2 to 9 a list of 0 to 6 values. Empty
    // lists therefore also come from the last group, when the length draw gives 0.
    const uint64_t kind = rng() % 10;
    if (kind == 0) {
      rows.emplace_back(std::nullopt);
      continue;
    }
    Texts t;
    const size_t len = kind == 1 ? 0 : rng() % 7;
    for (size_t j = 0; j < len; ++j) {
      // About one value in nine is null, inside lists that are themselves present, so null values
      // and null lists both occur.
      if (rng() % 9 == 0) {
        t.emplace_back(std::nullopt);
      } else {
        // The text is at least 31 bytes, for example "text-2-long-enough-for-a-buffer". An Arrow
        // string view holds up to 12 bytes inline, so each of these values lies in a separate
        // buffer.
        t.emplace_back(fmt::format("text-{}-long-enough-for-a-buffer", rng() % distinct));
      }
    }
    rows.emplace_back(std::move(t));
  }
  return rows;
}

// Returns the texts in byte order without duplicates, skipping null lists and null values. The
// order matters to callers: the result is used as an Enum's categories, so the text at index i
// gets code i, and index 0 is the one dropped to make an Enum that lacks a text.
std::vector<std::string> distinct_texts(const Rows& rows) {
  std::set<std::string> seen;
  for (const Row& r : rows) {
    if (!r) continue;
    for (const auto& t : *r) {
      if (t) seen.insert(*t);
    }
  }
  return {seen.begin(), seen.end()};
}

// For a Categorical or Enum inner type the map inside `inner` becomes the builder's own map,
// against which pushed Series are compared.
std::unique_ptr<ListColumnBuilder> builder_of(const DataType& inner) {
  Result<std::unique_ptr<ListColumnBuilder>> b = new_list_builder(inner, 8, 4, "l");
  // EXPECT rather than ASSERT, because the fatal gtest assertions return without a value and
  // cannot be used in a function that returns one.
  EXPECT_TRUE(b.has_value());
  return std::move(b).value();
}

// The inner type must carry a map, as it is dereferenced unchecked. The reference is good only
// while something, as a rule the column passed in, keeps that map alive.
const CategoryMap& inner_map(const ListColumn& c) { return *list_inner_dtype(c).category_map(); }

// Each TEST_P of this fixture runs once for each of the two cache modes listed at the end. The
// tests ask cached() which mode they are in and expect a global map under the cache and a Local
// one without it.
class ListCategorical : public test::CacheModes {};

// ---- Casts against a reference ------------------------------------------------------------------

TEST_P(ListCategorical, CastsOfRandomStringListsRoundTrip) {
  // Three texts repeat in nearly every list, while 500 give a large map whose categories turn up
  // late and in different chunks. The seed differs too, 10 and 507.
  for (const size_t distinct : {3u, 500u}) {
    const Rows rows = random_rows(700, distinct, 7 + distinct);
    // Four parts, the last of 10 rows. Codes from all of them have to refer to one inner map, so
    // numbering the texts anew in each chunk would show up as wrong texts.
    const Series input = string_lists(rows, 230);
    // Guards the set-up: with a single chunk the checks below could pass without the case they are
    // meant for.
    ASSERT_GT(input.n_chunks(), 1u);
    for (const CategoryOrder order : {CategoryOrder::Physical, CategoryOrder::Lexical}) {
      SCOPED_TRACE(fmt::format("{} texts, order {}", distinct, int(order)));
      // The target carries no map, only an order. The cast has to supply the map, which the
      // non-null check below confirms.
      ASSERT_OK_AND_ASSIGN(Series cat, series_cast(input, DataType::list(DataType::categorical(nullptr, order)),
                                                   CastMode::Strict));
      const ListColumn& c = downcast_series<ListType>(cat);
      const DataType& inner = list_inner_dtype(c);
      ASSERT_TRUE(inner.is(DTag::Categorical));
      ASSERT_NE(inner.category_map(), nullptr);
      EXPECT_EQ(inner.category_order(), order);
      EXPECT_EQ(inner.category_map()->is_global(), cached());
      // Comparing complete rows covers list borders, null lists, empty lists and null values at
      // once, not just the texts.
      EXPECT_EQ(rows_of(c), rows);
      ASSERT_OK_AND_ASSIGN(Series back, series_cast(cat, DataType::list(DataType::string()), CastMode::Strict));
      EXPECT_EQ(rows_of(back), rows);
    }
    // An Enum of every text holds each at its category; one text short, the strict cast names it.
    const std::vector<std::string> all = distinct_texts(rows);
    const DataType full = DataType::enum_(category_map_local_from_categories(all).value());
    ASSERT_OK_AND_ASSIGN(Series en, series_cast(input, DataType::list(full), CastMode::Strict));
    EXPECT_EQ(rows_of(en), rows);
    // The cast must take over the Enum's categories in their given order, since the codes are
    // positions in that list.
    EXPECT_EQ(category_map_categories(inner_map(downcast_series<ListType>(en))), all);
    ASSERT_OK_AND_ASSIGN(Series en_back, series_cast(en, DataType::list(DataType::string()), CastMode::Strict));
    EXPECT_EQ(rows_of(en_back), rows);

    // Drops the first text in byte order. This needs at least one text in `all`, which 700 random
    // rows provide.
    const std::vector<std::string> short_of_one(all.begin() + 1, all.end());
    const DataType partial = DataType::enum_(category_map_local_from_categories(short_of_one).value());
    // The Result is kept instead of being unwrapped by a macro, because its kind and two separate
    // parts of its message are checked.
    Result<Series> refused = series_cast(input, DataType::list(partial), CastMode::Strict);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().kind(), ErrorKind::InvalidOperation);
    EXPECT_NE(refused.error().message().find(all[0]), std::string::npos);
    EXPECT_NE(refused.error().message().find("Ensure that all values in the input column are present in the "
                                             "categories of the enum datatype."),
              std::string::npos);
    // Non-strict: the missing text becomes a null value inside its list.
    ASSERT_OK_AND_ASSIGN(Series lenient, series_cast(input, DataType::list(partial), CastMode::NonStrict));
    // The expected rows are the input with one text blanked. Lists keep their length, so
    // ["text-0…", "text-1…"] becomes [null, "text-1…"] and not a shorter list.
    Rows want = rows;
    for (Row& r : want) {
      if (!r) continue;
      for (auto& t : *r) {
        // A value that is already null compares unequal to the text and is left as it is.
        if (t == all[0]) t.reset();
      }
    }
    EXPECT_EQ(rows_of(lenient), want);
  }
}

// Goes from one categorical list type to another: a change of order alone, a change to an Enum
// that numbers the texts differently, and Enums that lack a text.
TEST_P(ListCategorical, CastsBetweenCategoricalListsKeepTheMap) {
  const Series input = string_lists({row({"b", "a"}), std::nullopt, row({}), row({"a", nullptr})}, 2);
  ASSERT_OK_AND_ASSIGN(Series cat, series_cast(input, DataType::list(DataType::categorical()), CastMode::Strict));
  // Held before the next cast so that the result can be compared with this very map, not just with
  // one of equal categories.
  const CategoryMapRef map = list_inner_dtype(downcast_series<ListType>(cat)).category_map();
  // Another order: the same codes and map.
  ASSERT_OK_AND_ASSIGN(Series lexical,
                       series_cast(cat, DataType::list(DataType::categorical(nullptr, CategoryOrder::Lexical)),
                                   CastMode::Strict));
  EXPECT_EQ(list_inner_dtype(downcast_series<ListType>(lexical)).category_map(), map);
  EXPECT_EQ(list_inner_dtype(downcast_series<ListType>(lexical)).category_order(), CategoryOrder::Lexical);
  EXPECT_EQ(rows_of(lexical), rows_of(input));
  // To an Enum of the categories in another order: texts kept, codes follow the Enum.
  const DataType en = DataType::enum_(category_map_local_from_categories({"a", "b"}).value());
  // "b" comes first in the input and "a" comes first in the Enum, so with codes numbered by first
  // appearance both change: b from 0 to 1 and a from 1 to 0. Codes copied without a remap would
  // swap the two texts.
  ASSERT_OK_AND_ASSIGN(Series as_enum, series_cast(cat, DataType::list(en), CastMode::Strict));
  EXPECT_EQ(rows_of(as_enum), rows_of(input));
  // An Enum without one of the texts refuses the strict cast with the Enum hint, both from the Categorical and
  // from the Enum lists.
  const DataType narrow = DataType::enum_(category_map_local_from_categories({"a"}).value());
  // Both sources hold "b", which the narrow Enum lacks. The second source is itself an Enum, so an
  // Enum to Enum cast has to look at the texts as well.
  for (const Series* from : {&cat, &as_enum}) {
    Result<Series> refused = series_cast(*from, DataType::list(narrow), CastMode::Strict);
    ASSERT_FALSE(refused.has_value());
    EXPECT_NE(refused.error().message().find("present in the categories of the enum datatype"), std::string::npos)
        << refused.error().message();
  }
  // Lists of numbers are refused before any value is read.
  std::unique_ptr<ListColumnBuilder> ints = builder_of(DataType::int64());
  ASSERT_OK(ints->push_series(wrap_column_as_series(Int64Column::from_slice("n", std::vector<int64_t>{1}))));
  EXPECT_ENGINE_ERROR(InvalidOperation, "cannot cast List inner type: 'Int64' to Categorical",
                      series_cast(wrap_column_as_series(ints->finish_list()), DataType::list(DataType::categorical()),
                                  CastMode::Strict));
}

// ---- The list builders of the three kinds --------------------------------------------------------

TEST(ListCategoricalBuilders, LocalKindReencodesOtherMaps) {
  // The tests of Local maps need the cache off: with it on, the helper Series below would get
  // global maps and take another path.
  ASSERT_FALSE(string_cache_enabled());
  // Here a is 0 and b is 1, while in the next Series b is 0 and c is 1. The same code means
  // different texts, so codes cannot be copied from one to the other.
  const Series ab = test::categorical_series({"a", "b", "a"});
  const Series bc = test::categorical_series({"b", "c"});
  // A map with a category no value uses, and an empty Series of a new map.
  CategoricalColumn de = test::categorical({"d", "e"});
  // Keeps just the first code but the whole map of d and e, so category e reaches the builder
  // without a value that uses it.
  const Series only_d = wrap_column_as_series(categorical_from_codes(de, false, de.codes.slice(0, 1)));
  CategoricalColumn f = test::categorical({"f"});
  // No codes at all, yet the map still holds f. The push must give an empty list and not be
  // skipped.
  const Series empty_f = wrap_column_as_series(categorical_from_codes(f, false, f.codes.slice(0, 0)));

  std::unique_ptr<ListColumnBuilder> b = builder_of(ab.dtype());
  ASSERT_OK(b->push_series(ab));
  ASSERT_OK(b->push_series(bc));
  ASSERT_OK(b->push_series(ab));  // the builder's own map: codes unchanged
  b->push_null_list();
  ASSERT_OK(b->push_series(only_d));
  ASSERT_OK(b->push_series(empty_f));
  const ListColumn out = b->finish_list();
  // The builder's own categories come first and keep their codes; new ones follow in the order of
  // the pushes. e and f are included although no value uses them, so whole maps are merged and not
  // just the used categories.
  EXPECT_EQ(test::map_texts(inner_map(out)), (std::vector<std::string>{"a", "b", "c", "d", "e", "f"}));
  EXPECT_TRUE(inner_map(out).is_local());
  EXPECT_EQ(rows_of(out), (Rows{row({"a", "b", "a"}), row({"b", "c"}), row({"a", "b", "a"}), std::nullopt,
                                row({"d"}), row({})}));
  // The second Series' codes 0 and 1 are stored as 1 and 2.
  const Series inner = list_get_inner(out);
  // The first list fills positions 0 to 2 of the inner values, so slice(3, 2) picks out the list
  // pushed second.
  EXPECT_EQ(downcast_series<CategoricalColumn>(inner.impl(), inner.dtype()).codes.slice(3, 2).to_options(),
            (std::vector<std::optional<uint32_t>>{1, 2}));
  // The null list and the empty list have no inner values to hand out, so the column must not be
  // marked for the short way of exploding.
  EXPECT_FALSE(out.can_fast_explode());

  // Lists of the builder's own map only: that map's categories and codes, the fast-explode mark kept.
  std::unique_ptr<ListColumnBuilder> own = builder_of(ab.dtype());
  ASSERT_OK(own->push_series(ab));
  // A slice shares the map of its Series, so b, a is stored with the codes 1 and 0 and nothing is
  // merged.
  ASSERT_OK(own->push_series(ab.slice(1, 2)));
  const ListColumn own_out = own->finish_list();
  EXPECT_EQ(test::map_texts(inner_map(own_out)), (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(own_out.can_fast_explode());

  // A Series of another map first, then one of the builder's own: each keeps its texts.
  std::unique_ptr<ListColumnBuilder> late = builder_of(ab.dtype());
  // The foreign map comes first on purpose. A builder that took the first pushed map for its own
  // would read ab's codes with it and turn a, b, a into b, c, b.
  ASSERT_OK(late->push_series(bc));
  ASSERT_OK(late->push_series(ab));
  ASSERT_OK(late->push_series(ab));
  EXPECT_EQ(rows_of(late->finish_list()), (Rows{row({"b", "c"}), row({"a", "b", "a"}), row({"a", "b", "a"})}));
}

// Every case runs the same steps: one accepted push, one refused push, a null list, then finish.
// The finished column must show the accepted list and the null list and no trace of the refused
// one.
TEST(ListCategoricalBuilders, RefusalsLeaveTheBuilderAsItWas) {
  ASSERT_FALSE(string_cache_enabled());
  const Series local = test::categorical_series({"a"});
  const Series en = wrap_column_as_series(
      enum_column_from_strings(test::string_column({"x"}), test::view_array({"x", "y"}), CategoryOrder::Physical)
          .value());
  // "x" is code 0 in both Enums, so neither the value nor its code differs. The categories of the
  // type alone, y against z, are the reason for the refusal.
  const Series other_en = wrap_column_as_series(
      enum_column_from_strings(test::string_column({"x"}), test::view_array({"x", "z"}), CategoryOrder::Physical)
          .value());
  // Optionals, because these Series are made inside the scopes below but used after the string
  // cache holder of each scope is gone.
  std::optional<Series> global;
  std::optional<Series> other_identity;
  {
    StringCacheHolder hold;
    global = test::categorical_series({"a"});
  }
  {
    // A second holder, opened after the first has been released, gives a cache of another
    // identity. Built under one holder, both Series would share a cache and the "another cache"
    // case would be accepted.
    StringCacheHolder hold;
    other_identity = test::categorical_series({"a"});
  }
  const Series text = test::string_series({"a"});

  // `pushed` does not own its Series; it points at the locals above, which outlive the loop. The
  // message is compared as a whole, not as a part.
  struct Case {
    const char* name;
    DataType builder;
    const Series* pushed;
    ErrorKind kind;
    std::string message;
  };
  const std::string mismatch(string_cache_mismatch_text());
  const std::vector<Case> cases = {
      {"local given global", local.dtype(), &*global, ErrorKind::StringCacheMismatch, mismatch},
      {"local given string", local.dtype(), &text, ErrorKind::ComputeError, "expected categorical type"},
      {"local given enum", local.dtype(), &en, ErrorKind::ComputeError, "expected categorical type"},
      {"global given local", global->dtype(), &local, ErrorKind::StringCacheMismatch, mismatch},
      {"global given another cache", global->dtype(), &*other_identity, ErrorKind::StringCacheMismatch, mismatch},
      {"global given enum", global->dtype(), &en, ErrorKind::ComputeError, "expected categorical type"},
      {"enum given categorical", en.dtype(), &local, ErrorKind::ComputeError, "expected enum type"},
      {"enum given another enum", en.dtype(), &other_en, ErrorKind::ComputeError, "incompatible enum types"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<ListColumnBuilder> b = builder_of(c.builder);
    // Picks a Series whose type equals the builder's, so the first push must succeed. The Enum
    // test comes first; the others are told apart by whether their map is Local.
    const Series& good = c.builder.is(DTag::Enum) ? en : c.builder.category_map()->is_local() ? local : *global;
    ASSERT_OK(b->push_series(good));
    Status st = b->push_series(*c.pushed);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().kind(), c.kind);
    EXPECT_EQ(st.error().message(), c.message);
    // A push after the refusal shows that the builder can go on being used.
    b->push_null_list();
    const ListColumn out = b->finish_list();
    // Values or offsets left behind by the refused push would lengthen a list or add a row here.
    EXPECT_EQ(rows_of(out), (Rows{test::cat_texts(good), std::nullopt}));
    EXPECT_EQ(list_inner_dtype(out).tag(), c.builder.tag());
  }
}

// The holder lives for the whole test, so all maps below come from one cache and a text has the
// same code in each of them. Merging then joins the categories without touching the codes.
TEST(ListCategoricalBuilders, GlobalKindMergesMapsOfOneCache) {
  StringCacheHolder hold;
  const Series ab = test::categorical_series({"a", "b"});
  const Series cb = test::categorical_series({"c", "b", std::nullopt});
  std::unique_ptr<ListColumnBuilder> b = builder_of(ab.dtype());
  ASSERT_OK(b->push_series(ab));
  const ListColumn same = b->finish_list();
  // Nothing merged: the very map of the inner type.
  EXPECT_EQ(list_inner_dtype(same).category_map(), ab.dtype().category_map());

  std::unique_ptr<ListColumnBuilder> m = builder_of(ab.dtype());
  ASSERT_OK(m->push_series(cb));
  ASSERT_OK(m->push_series(ab));
  const ListColumn merged = m->finish_list();
  EXPECT_TRUE(inner_map(merged).is_global());
  // a, b and c: the b that both maps hold is counted once.
  EXPECT_EQ(inner_map(merged).len(), 3u);
  EXPECT_EQ(rows_of(merged), (Rows{row({"c", "b", nullptr}), row({"a", "b"})}));
  // Global codes are stored as they are.
  const Series inner = list_get_inner(merged);
  // The expected codes are read from the inputs rather than written as numbers, so the check does
  // not depend on the numbers the cache hands out.
  EXPECT_EQ(downcast_series<CategoricalColumn>(inner.impl(), inner.dtype()).codes.to_options(),
            (std::vector<std::optional<uint32_t>>{test::codes_of(downcast_series<CategoricalColumn>(cb.impl(), cb.dtype()))[0],
                                                  test::codes_of(downcast_series<CategoricalColumn>(cb.impl(), cb.dtype()))[1],
                                                  std::nullopt,
                                                  test::codes_of(downcast_series<CategoricalColumn>(ab.impl(), ab.dtype()))[0],
                                                  test::codes_of(downcast_series<CategoricalColumn>(ab.impl(), ab.dtype()))[1]}));
}

// ---- The anonymous builder's category merge ------------------------------------------------------

TEST(ListCategoricalAnonymous, LocalMapsMergeIntoOneWithAWarningPerMerge) {
  ASSERT_FALSE(string_cache_enabled());
  const Series ab = test::categorical_series({"a", "b"});
  const Series bc = test::categorical_series({"b", "c", std::nullopt});
  const Series cd = test::categorical_series({"d", "c"});
  // Must exist before the first push, since the warnings are raised while the Series are pushed.
  test::WarningCatcher catcher;
  AnonymousListBuilder b("l", 4, ab.dtype());
  ASSERT_OK(b.push_series(ab));
  ASSERT_OK(b.push_series(bc));
  // The declared map again, after a merge has already taken place. Its categories keep their codes
  // 0 and 1 in the merged map, so this push must not warn.
  ASSERT_OK(b.push_series(ab));
  ASSERT_OK(b.push_series(cd));
  b.push_null_list();
  const ListColumn out = b.finish();
  // One for bc and one for cd; the two pushes of ab add none.
  ASSERT_EQ(test::WarningCatcher::caught().size(), 2u);
  for (const auto& [kind, text] : test::WarningCatcher::caught()) {
    EXPECT_EQ(kind, WarningKind::CategoricalRemappingWarning);
  }
  // cd lists d before c, but c is already there as code 2, so only d is added, as code 3. The list
  // d, c is therefore stored as 3, 2.
  EXPECT_EQ(test::map_texts(inner_map(out)), (std::vector<std::string>{"a", "b", "c", "d"}));
  EXPECT_EQ(rows_of(out), (Rows{row({"a", "b"}), row({"b", "c", nullptr}), row({"a", "b"}), row({"d", "c"}),
                                std::nullopt}));

  // Only the declared map: no warning, the column shares that map.
  test::WarningCatcher quiet;
  AnonymousListBuilder same("l", 2, ab.dtype());
  ASSERT_OK(same.push_series(ab));
  ASSERT_OK(same.push_series(ab.slice(1, 1)));
  const ListColumn same_out = same.finish();
  EXPECT_TRUE(test::WarningCatcher::caught().empty());
  EXPECT_EQ(list_inner_dtype(same_out).category_map(), ab.dtype().category_map());
}

TEST(ListCategoricalAnonymous, MapsOfAnotherSourceAreRefused) {
  ASSERT_FALSE(string_cache_enabled());
  const Series local = test::categorical_series({"a"});
  std::optional<Series> global, global2;
  {
    StringCacheHolder hold;
    // Both Series are made under one holder, so their maps belong to one cache and can be merged
    // with each other, though not with the Local one.
    global = test::categorical_series({"a"});
    global2 = test::categorical_series({"b", "a"});
  }
  const std::string mismatch(string_cache_mismatch_text());
  {
    AnonymousListBuilder b("l", 2, local.dtype());
    ASSERT_OK(b.push_series(local));
    EXPECT_ENGINE_ERROR(StringCacheMismatch, mismatch, b.push_series(*global));
    // The anonymous builder words this refusal differently from the list builders above, which say
    // "expected categorical type".
    EXPECT_ENGINE_ERROR(ComputeError, "expected categorical rev-map", b.push_series(test::string_series({"a"})));
    EXPECT_EQ(rows_of(b.finish()), (Rows{row({"a"})}));
  }
  {
    AnonymousListBuilder b("l", 2, global->dtype());
    // Here the refusal comes before any accepted push, so an untouched builder must also survive
    // it and take the two Series that follow.
    EXPECT_ENGINE_ERROR(StringCacheMismatch, mismatch, b.push_series(local));
    ASSERT_OK(b.push_series(*global2));
    ASSERT_OK(b.push_series(*global));
    const ListColumn out = b.finish();
    EXPECT_TRUE(inner_map(out).is_global());
    EXPECT_EQ(rows_of(out), (Rows{row({"b", "a"}), row({"a"})}));
  }
}

// ---- Appends of lists of two maps ------------------------------------------------------------------

// `s` with every row wrapped in one-element lists until it is `depth` list levels deep (`s` is one deep).
Series nested(Series s, size_t depth) {
  // Starts at 1 because the input already is one level deep, so depth 1 returns it as it came.
  // Each round keeps the number of rows: two lists become two lists that hold one list each.
  for (size_t d = 1; d < depth; ++d) s = wrap_column_as_series(series_as_list_rows(s));
  return s;
}

DataType nested_type(DataType leaf, size_t depth) {
  // Starts at 0, unlike the loop in nested(), because the leaf is not a list yet. Depth 2 gives
  // List(List(leaf)), the type that matches nested(s, 2).
  for (size_t d = 0; d < depth; ++d) leaf = DataType::list(std::move(leaf));
  return leaf;
}

// The one-deep lists of a Series `depth` list levels deep whose outer levels each wrap one list.
Series one_deep(Series s, size_t depth) {
  // Undoes nested(): depth 3 takes the inner values twice. The row count survives since each outer
  // row holds exactly one list.
  for (size_t d = 1; d < depth; ++d) s = list_get_inner(downcast_series<ListType>(s));
  return s;
}

TEST_P(ListCategorical, AppendsMergeTheCategoriesOfAnotherMapAtEveryDepth) {
  // Each cast makes a map of its own, so code 0 is "a" on one side and "c" on the other.
  const Rows a_rows{row({"a"}), row({"b", nullptr})};
  const Rows b_rows{row({"c", "a"}), std::nullopt, row({"b"})};
  // The expected rows are the two inputs one after the other, whatever the operation and depth.
  Rows want = a_rows;
  want.insert(want.end(), b_rows.begin(), b_rows.end());
  // The enumerators index `names` by their value, so the two lines have to keep the same order.
  enum class Op { Append, AppendOwned, Extend };
  const char* names[] = {"append", "append_owned", "extend"};
  for (const size_t depth : {1u, 2u, 3u}) {
    for (const Op op : {Op::Append, Op::AppendOwned, Op::Extend}) {
      SCOPED_TRACE(fmt::format("depth {}, {}", depth, names[int(op)]));
      const DataType to = nested_type(DataType::categorical(), depth);
      // Both sides are made anew in each round, because the operation changes `a` and the owned
      // append takes `b` over.
      ASSERT_OK_AND_ASSIGN(Series a, series_cast(nested(string_lists(a_rows, 8), depth), to, CastMode::Strict));
      ASSERT_OK_AND_ASSIGN(Series b, series_cast(nested(string_lists(b_rows, 8), depth), to, CastMode::Strict));
      switch (op) {
        case Op::Append: ASSERT_OK(series_append(a, b)); break;
        case Op::AppendOwned: ASSERT_OK(series_append_owned(a, std::move(b))); break;
        case Op::Extend: ASSERT_OK(series_extend(a, b)); break;
      }
      const Series lists = one_deep(a, depth);
      // If a deeper level joined the codes without merging the maps, the "c" of the second side
      // would be read with the first side's map and come out as "a".
      EXPECT_EQ(rows_of(lists), want);
      EXPECT_EQ(inner_map(downcast_series<ListType>(lists)).is_global(), cached());
    }
  }
}

TEST(ListCategoricalAppend, MapsOfAnotherSourceAreRefusedAsACategoricalAppendRefusesThem) {
  ASSERT_FALSE(string_cache_enabled());
  const DataType to = DataType::list(DataType::categorical());
  ASSERT_OK_AND_ASSIGN(Series local, series_cast(string_lists({row({"a"})}, 8), to, CastMode::Strict));
  std::optional<Series> global;
  {
    StringCacheHolder hold;
    // The Series outlives the holder. Its global map goes with it, so the operations below still
    // meet a global map although the cache is off again.
    global = *series_cast(string_lists({row({"b"})}, 8), to, CastMode::Strict);
  }
  const std::string mismatch(string_cache_mismatch_text());
  // A copy, so that `local` stays available as the reference for the map check at the end.
  Series s = local;
  EXPECT_ENGINE_ERROR(StringCacheMismatch, mismatch, series_append(s, *global));
  EXPECT_ENGINE_ERROR(StringCacheMismatch, mismatch, series_extend(s, *global));
  EXPECT_ENGINE_ERROR(StringCacheMismatch, mismatch, series_append_owned(s, *global));
  // A refused append leaves the column as it was.
  EXPECT_EQ(rows_of(s), (Rows{row({"a"})}));
  EXPECT_EQ(list_inner_dtype(downcast_series<ListType>(s)).category_map(), local.dtype().inner().category_map());
}

// ---- The per-group list --------------------------------------------------------------------------

TEST_P(ListCategorical, GroupListKeepsTheColumnsTypeAndMap) {
  const Series s = test::categorical_series({"x", "y", std::nullopt, "x", "z"});
  GroupRowLists rl;
  // Two groups by row number: rows 0 and 3 give x, x, and rows 1, 2 and 4 give y, null, z.
  // first_rows and row_lists run in parallel, and each first row is the head of its list, so a
  // group needs at least one row.
  for (std::vector<uint32_t> rows : {std::vector<uint32_t>{0, 3}, std::vector<uint32_t>{1, 2, 4}}) {
    rl.first_rows.push_back(rows[0]);
    rl.row_lists.push_back(UnitVec<uint32_t>::from_vec(rows));
  }
  // Filled by push_back because an initializer list would copy its elements. rl is moved from here
  // and not used again.
  const std::vector<GroupIndex> indexes = [&] {
    std::vector<GroupIndex> v;
    v.push_back(GroupIndex{std::move(rl)});
    // Each slice is a first row and a length: {0, 2} covers rows 0 and 1, {2, 0} is an empty
    // group, and {2, 3} covers rows 2 to 4. Row lists in this test have no empty group, so this
    // form covers it.
    v.push_back(GroupIndex{GroupSlices{{{0, 2}, {2, 0}, {2, 3}}, false}});
    return v;
  }();
  for (const GroupIndex& groups : indexes) {
    const Series lists = s.impl().group_list(groups);
    const ListColumn& c = downcast_series<ListType>(lists);
    EXPECT_EQ(list_inner_dtype(c).category_map(), s.dtype().category_map());
    EXPECT_EQ(c.name(), "s");
    // slices() is null for the row-list form, which tells the loop which of the two expectations
    // applies.
    if (groups.slices() != nullptr) {
      EXPECT_EQ(rows_of(c), (Rows{row({"x", "y"}), row({}), row({nullptr, "x", "z"})}));
    } else {
      EXPECT_EQ(rows_of(c), (Rows{row({"x", "x"}), row({"y", nullptr, "z"})}));
    }
  }
}

// ---- List columns from Arrow chunks of dictionaries ----------------------------------------------

// A LargeList chunk over the dictionary array of `texts` (one map per chunk), cut by `lengths`.
arrow::ArrayRef dictionary_list_chunk(const Texts& texts, const std::vector<int64_t>& lengths) {
  // Under the cache the column has a global map; making it Local first gives each chunk a
  // dictionary of its own in both modes.
  const CategoricalColumn c = categorical_to_local(test::categorical(texts));
  arrow::ArrayRef child = categorical_to_arrow(c, 1, false);
  arrow::Vec<int64_t> offsets(lengths.size() + 1);
  offsets.data()[0] = 0;
  // Running sums: the lengths 2, 0, 2 give the offsets 0, 2, 2, 4. They are taken unchecked below,
  // so the lengths must not be negative, and their sum must fit the number of texts.
  for (size_t i = 0; i < lengths.size(); ++i) offsets.data()[i + 1] = offsets.data()[i] + lengths[i];
  // Copied out before the call, because the same call moves `child` and the order in which
  // arguments are evaluated is not fixed.
  arrow::ArrowDataType type = child->dtype();
  return std::make_unique<arrow::LargeListArray>(arrow::LargeListArray::new_checked(
      arrow::large_list_dtype_of(std::move(type)),
      arrow::OffsetsBuffer<int64_t>::new_unchecked(arrow::Buffer<int64_t>(std::move(offsets))), std::move(child),
      std::nullopt));
}

TEST_P(ListCategorical, ListDtypeFromChunks) {
  // Passed as the type to fall back on. It comes back when there are no chunks, while real chunks
  // override it with the type they hold.
  const DataType list_i64 = DataType::list(DataType::int64());
  {
    ChunkVec none;
    ASSERT_OK_AND_ASSIGN(DataType t, list_dtype_from_chunks(none, list_i64));
    EXPECT_EQ(t, list_i64);
    EXPECT_TRUE(none.empty());
  }
  {
    // Two chunks with dictionaries of their own: one chunk of codes over one map.
    ChunkVec chunks;
    chunks.push_back(dictionary_list_chunk({"a", "b", std::nullopt, "a"}, {2, 0, 2}));
    chunks.push_back(dictionary_list_chunk({"c", "b"}, {1, 1}));
    // The chunks are passed by reference and rewritten in place, so `chunks` means something else
    // after this line than before it.
    ASSERT_OK_AND_ASSIGN(DataType t, list_dtype_from_chunks(chunks, list_i64));
    ASSERT_TRUE(t.is(DTag::List));
    ASSERT_TRUE(t.inner().is(DTag::Categorical));
    ASSERT_NE(t.inner().category_map(), nullptr);
    ASSERT_EQ(chunks.size(), 1u);
    // The values are now plain codes instead of dictionaries, and mean nothing without the map in
    // `t`. Type and chunks have to be passed on together, as the next line does.
    EXPECT_EQ(static_cast<const arrow::LargeListArray&>(*chunks[0]).values().dtype(), arrow::ArrowDataType::uint32());
    const Series s = series_from_chunks_and_dtype("l", std::move(chunks), t);
    // b has code 1 in both dictionaries, while code 0 is a in the first and c in the second.
    // Joining the chunks without recoding would read the c as a.
    EXPECT_EQ(rows_of(s), (Rows{row({"a", "b"}), row({}), row({nullptr, "a"}), row({"c"}), row({"b"})}));
  }
  {
    // Plain binary values read as Binary; the chunks are left alone.
    auto bytes = arrow::LargeBinaryBuilder::with_capacity(1, 1);
    ASSERT_OK(bytes.try_push(std::string_view("x")));
    arrow::ArrayRef child = bytes.take_boxed();
    arrow::Vec<int64_t> offsets(2);
    // One list that holds the single value: it starts at 0 and ends at 1.
    offsets.data()[0] = 0;
    offsets.data()[1] = 1;
    arrow::ArrowDataType type = child->dtype();
    ChunkVec chunks;
    chunks.push_back(std::make_unique<arrow::LargeListArray>(arrow::LargeListArray::new_checked(
        arrow::large_list_dtype_of(std::move(type)),
        arrow::OffsetsBuffer<int64_t>::new_unchecked(arrow::Buffer<int64_t>(std::move(offsets))), std::move(child),
        std::nullopt)));
    // Remembers the address, so the check below can tell an untouched chunk from an equal copy.
    const arrow::Array* before = chunks[0].get();
    ASSERT_OK_AND_ASSIGN(DataType t, list_dtype_from_chunks(chunks, list_i64));
    EXPECT_EQ(t, DataType::list(DataType::binary()));
    EXPECT_EQ(chunks[0].get(), before);
  }
}

TEST_P(ListCategorical, ArrowListsOfDictionariesShareOneMapAcrossChunks) {
  ChunkVec chunks;
  chunks.push_back(dictionary_list_chunk({"a", "b"}, {2}));
  // This dictionary numbers b, c, a as 0, 1, 2, against a, b in the first chunk, so every one of
  // its texts needs another code once the two share a map that starts with a, b.
  chunks.push_back(dictionary_list_chunk({"b", "c", "a"}, {1, 2}));
  ASSERT_OK_AND_ASSIGN(Series s, series_try_from_arrow_chunks("l", std::move(chunks)));
  EXPECT_EQ(rows_of(s), (Rows{row({"a", "b"}), row({"b"}), row({"c", "a"})}));
}

// Supplies the two cache modes; without it the TEST_P bodies above would not run.
INSTANTIATE_TEST_SUITE_P(Cache, ListCategorical, ::testing::Values(false, true), test::cache_mode_name);

}  // namespace
}  // namespace vexil
