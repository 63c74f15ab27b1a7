/// The categorical layer below the Series: maps, column constructors, code-space moves, builders, merging and
/// column operations.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "vexil-arrow/array/dictionary/dictionary.h"
#include "vexil-core/tests/categorical/categorical_test_util.h"
#include "vexil-utils/worker_pool.h"

namespace vexil {
namespace {

using test::CacheModes;
using test::codes_of;
using test::map_texts;
using test::Texts;
using test::view_array;
using Codes = std::vector<std::optional<uint32_t>>;

// Arrow's view layout keeps a text of up to 12 bytes inside the view itself and a longer one in a
// separate buffer, so these two lengths sit on either side of that limit. An edit to either text
// must keep its byte count.
const std::string k12 = "twelve bytes";    // stored in its view
const std::string k13 = "thirteen byte";   // read from the data buffer

// ---- Category maps ----------------------------------------------------------------------------------------

TEST(CategoryMapTest, LocalLookupsAndFingerprints) {
  CategoryMapRef empty = category_map_from_local_categories(view_array({}));
  EXPECT_EQ(empty->len(), 0u);
  EXPECT_FALSE(empty->get_optional(0).has_value());
  EXPECT_FALSE(empty->find("a").has_value());
  // get() needs an index below len(), so on an empty map even 0 panics, while get_optional(0)
  // above turns the same miss into an empty optional.
  EXPECT_PANIC("assertion failed: i < self.len()", (void)empty->get(0));
  EXPECT_EQ(empty->debug_label(), "local");

  CategoryMapRef dup = category_map_from_local_categories(view_array({"a", "b", "a"}));
  // Of two equal categories find() reports the first position, 0 and not 2. The enum constructor
  // from strings, tested further down, settles on the last one instead.
  EXPECT_EQ(dup->find("a"), 0u);

  CategoryMapRef ab = category_map_from_local_categories(view_array({"a", "b"}));
  CategoryMapRef ab2 = category_map_from_local_categories(view_array({"a", "b"}));
  CategoryMapRef ba = category_map_from_local_categories(view_array({"b", "a"}));
  // The maps are separate objects, so equality rests on their contents. Order counts too: code 0
  // means "a" in ab but "b" in ba, and their codes could not be mixed.
  EXPECT_TRUE(category_map_same_source(*ab, *ab2));
  EXPECT_FALSE(category_map_same_source(*ab, *ba));
  // Adjacent categories are separated in the fingerprint.
  EXPECT_FALSE(category_map_same_source(*category_map_from_local_categories(view_array({"ab", "c"})),
                                        *category_map_from_local_categories(view_array({"a", "bc"}))));

  CategoryMapRef long_texts = category_map_from_local_categories(view_array({k12, k13, ""}));
  EXPECT_EQ(long_texts->get(0), k12);
  EXPECT_EQ(long_texts->get(1), k13);
  EXPECT_EQ(long_texts->get(2), "");
  EXPECT_EQ(long_texts->find(k13), 1u);
}

TEST(CategoryMapTest, GlobalMapsFindThroughTheirOwnGeneration) {
  // Declared outside the hold because the map has to outlive it: the last checks query the same
  // map once the cache is disabled.
  CategoryMapRef x;
  {
    StringCacheHolder hold;
    CategoricalColumn c = test::categorical({"x"});
    x = categorical_map(c);
    EXPECT_EQ(x->debug_label(), "global");
    std::vector<uint32_t> codes;
    string_cache_register({"y"}, codes);
    // The cache answers for its own generation, also for texts the map lacks.
    EXPECT_EQ(x->find("y"), codes[0]);
    // A global and a local map are different sources even when both list only "x", since a global
    // code comes from the cache and a local one is a position.
    EXPECT_FALSE(category_map_same_source(*x, *category_map_from_local_categories(view_array({"x"}))));
    CategoryMapRef d = category_map_default();
    // The default map follows the cache state at the time of the call: global with the current
    // identity here, local after the hold has ended.
    EXPECT_TRUE(d->is_global());
    EXPECT_EQ(d->cache_identity(), x->cache_identity());
  }
  // Disabled: only the map's own entries.
  EXPECT_FALSE(x->find("y").has_value());
  // "x" was the first text of a fresh generation and so has code 0. "y" was registered without
  // going through this map, which is why it is found only while the hold lasts.
  EXPECT_EQ(x->find("x"), 0u);
  EXPECT_TRUE(category_map_default()->is_local());
}

// ---- Column constructors and code-space moves -------------------------------------------------------------

TEST(CategoricalColumnTest, CodesAndCategoriesFollowTheCacheState) {
  const auto codes = arrow::PrimitiveArray<uint32_t>::from_options(std::vector<std::optional<uint32_t>>{1, std::nullopt, 0});
  const arrow::Utf8ViewArray cats = view_array({"x", "y"});
  // Read against {"x", "y"}, the codes 1, null, 0 stand for the rows y, null, x. With the cache
  // disabled they are taken over unchanged.
  CategoricalColumn local = categorical_column_from_codes_and_categories(NameStr("c"), codes, cats, CategoryOrder::Physical);
  EXPECT_TRUE(categorical_map(local)->is_local());
  EXPECT_EQ(codes_of(local), (Codes{1, std::nullopt, 0}));
  EXPECT_EQ(local.name().view(), "c");

  StringCacheHolder hold;
  std::vector<uint32_t> g;
  // Registering "y" first gives it global code 0, so "x" gets 1 when the column is built. The rows
  // y, null, x must then become 0, null, 1, which differs from the input codes and shows that they
  // were translated.
  string_cache_register({"y"}, g);
  CategoricalColumn global = categorical_column_from_codes_and_categories(NameStr("c"), codes, cats, CategoryOrder::Physical);
  EXPECT_EQ(codes_of(global), (Codes{0, std::nullopt, 1}));
  EXPECT_EQ(map_texts(*categorical_map(global)), (std::vector<std::string>{"x", "y"}));
  // The map lists its categories in the order given, x before y, but get() on a global map takes a
  // global code: get(0) is "y", although "y" sits at position 1.
  EXPECT_EQ(categorical_map(global)->get(0), "y");
}

TEST(CategoricalColumnTest, MovesBetweenCodeSpaces) {
  // To global: refused without a cache, even for a Global column.
  CategoricalColumn local = test::categorical({"a", "b", std::nullopt, "a"});
  EXPECT_ENGINE_ERROR(StringCacheMismatch, "cannot compare categoricals", categorical_to_global(local));

  // To enum: texts missing from the target become null.
  CategoricalColumn ab = test::categorical({"a", "b", std::nullopt});
  const arrow::Utf8ViewArray bc = view_array({"b", "c"});
  // The fingerprint travels beside the array and must belong to it, because an equal fingerprint
  // lets the column's own map be reused, as the next case shows. Here "a" has no place in {"b",
  // "c"} and turns null without an error, while "b" moves from code 1 to 0.
  CategoricalColumn e = categorical_to_enum(ab, bc, category_hash(bc));
  EXPECT_TRUE(categorical_is_enum(e));
  EXPECT_EQ(codes_of(e), (Codes{std::nullopt, 0, std::nullopt}));
  // Same fingerprint: the map is shared.
  const CategoryMapRef& abmap = categorical_map(ab);
  EXPECT_EQ(categorical_map(categorical_to_enum(ab, abmap->categories(), abmap->hash())).get(), abmap.get());

  {
    StringCacheHolder hold;
    std::vector<uint32_t> pad;
    // The padding takes global codes 0 to 2, so "a" and "b" get codes of 3 or more. A conversion
    // that forgot to translate could not pass by chance, as it might if global codes and local
    // positions were the same numbers.
    string_cache_register({"p", "q", "r"}, pad);
    ASSERT_OK_AND_ASSIGN(CategoricalColumn enum_global, categorical_to_global(e));
    // Going global gives up the Enum kind: the result is a plain Categorical.
    EXPECT_FALSE(categorical_is_enum(enum_global));
    ASSERT_OK_AND_ASSIGN(CategoricalColumn g, categorical_to_global(local));
    EXPECT_TRUE(categorical_map(g)->is_global());
    ASSERT_OK_AND_ASSIGN(CategoricalColumn again, categorical_to_global(g));
    // A column that is already global keeps its map object, hence the comparison of pointers and
    // not of contents.
    EXPECT_EQ(categorical_map(again).get(), categorical_map(g).get());
    // Back to local: positions of the global map, its categories.
    CategoricalColumn back = categorical_to_local(g);
    EXPECT_TRUE(categorical_map(back)->is_local());
    EXPECT_EQ(codes_of(back), codes_of(local));
    EXPECT_EQ(map_texts(*categorical_map(back)), (std::vector<std::string>{"a", "b"}));
  }
}

TEST(CategoricalColumnTest, GlobalCodesAreCheckedAgainstTheCache) {
  StringCacheHolder hold;
  std::vector<uint32_t> g;
  string_cache_register({"u", "v"}, g);
  // The cache holds two texts, so 0 and 1 are valid and 2 is the first code past the end. One bad
  // code refuses the whole column, even though the other is known.
  EXPECT_ENGINE_ERROR(ComputeError, "at least one of them is out of bounds",
                      categorical_from_global_codes(UInt32Column::from_options(NameStr("c"), Codes{0, 2}),
                                                    CategoryOrder::Physical));
  ASSERT_OK_AND_ASSIGN(CategoricalColumn ok, categorical_from_global_codes(
                                                 UInt32Column::from_options(NameStr("c"), Codes{1, std::nullopt, 1}),
                                                 CategoryOrder::Physical));
  // The map is built from the codes that occur in the rows, not from the whole cache: 1, null, 1
  // yields "v" alone and leaves out "u".
  EXPECT_EQ(map_texts(*categorical_map(ok)), (std::vector<std::string>{"v"}));
}

TEST(CategoricalColumnTest, EnumFromStringsAndFlags) {
  // "a" is listed at 0 and 2 and the later position wins, so its row gets code 2. "z" is not a
  // category and becomes null without an error, so afterwards it cannot be told from the null row
  // that follows.
  CategoricalColumn e = *enum_column_from_strings(test::string_column({"a", "z", std::nullopt}),
                                                  view_array({"a", "b", "a"}), CategoryOrder::Physical);
  EXPECT_EQ(codes_of(e), (Codes{2, std::nullopt, std::nullopt}));
  // A null among the categories fails the construction, although null rows are accepted.
  auto with_null = arrow::Utf8ViewBuilder::with_capacity(2);
  with_null.push_value(std::string_view("a"));
  with_null.push_null();
  EXPECT_ENGINE_ERROR(ComputeError, "categories can not contain null values",
                      enum_column_from_strings(test::string_column({"a"}), std::move(with_null).finish(),
                                               CategoryOrder::Physical));

  const uint32_t word = kFlagSortedAsc | kFlagFastExplode;
  CategoricalColumn lex = test::categorical({"a"}, CategoryOrder::Lexical);
  categorical_set_flags(lex, word);
  // On a Lexical column the sorted bit is dropped and the other one kept; the Physical column
  // below keeps both. Code that sets flags this way cannot count on reading the same word back.
  EXPECT_EQ(categorical_flags(lex), uint32_t(kFlagFastExplode));
  CategoricalColumn phys = test::categorical({"a"});
  categorical_set_flags(phys, word);
  EXPECT_EQ(categorical_flags(phys), word);
}

TEST(CategoricalColumnTest, RemappingKeepsNullsAndWidensKeys) {
  // The table maps old codes to new ones. 4294967295 is the largest uint32_t and maps to itself,
  // so widening to int64_t must give 4294967295; a detour through a signed 32-bit type would give
  // -1.
  CodeTable t{{7, 0}, {3, 1}, {4294967295u, 4294967295u}};
  auto none = arrow::PrimitiveArray<uint32_t>::from_options(std::vector<std::optional<uint32_t>>{});
  EXPECT_EQ(remap_category_codes<uint32_t>(none, t).len(), 0u);
  auto chunk = arrow::PrimitiveArray<uint32_t>::from_options(
      std::vector<std::optional<uint32_t>>{7, std::nullopt, 3, 4294967295u});
  auto wide = remap_category_codes<int64_t>(chunk, t);
  EXPECT_EQ(wide.get(0), 0);
  EXPECT_EQ(wide.get(1), std::nullopt);
  EXPECT_EQ(wide.get(3), int64_t{4294967295});
  // A null row needs no table entry and stays null, as above, but 99 is a valid row with no entry
  // and panics. A table must therefore cover each code found in a non-null row.
  auto nulls = arrow::PrimitiveArray<uint32_t>::from_options(std::vector<std::optional<uint32_t>>{std::nullopt, 99});
  EXPECT_PANIC("called `Option::unwrap()` on a `None` value", (void)remap_category_codes<uint32_t>(nulls, t));

  std::vector<uint32_t> codes{2, 0, 1};
  const std::vector<uint32_t> table{10, 11, 12};
  // Here the code itself is the index into the table: 2 becomes table[2] = 12, 0 becomes 10 and 1
  // becomes 11.
  remap_codes_in_place(codes, table);
  EXPECT_EQ(codes, (std::vector<uint32_t>{12, 10, 11}));
}

// ---- Builders ---------------------------------------------------------------------------------------------

TEST_P(CacheModes, BuilderCodesTextsInFirstSeenOrder) {
  CategoricalColumnBuilder b(NameStr("b"), 0, CategoryOrder::Physical);
  for (const auto& t : Texts{"b", "a", "b", std::nullopt, k12, k13, ""}) b.push(t ? std::optional<std::string_view>(*t) : std::nullopt);
  CategoricalColumn c = std::move(b).finish();
  // Each category entered the map through a pushed row, so the map's categories are exactly the
  // distinct non-null texts of the column. That is what the flag lets later operations rely on.
  EXPECT_TRUE(c.fast_unique());
  EXPECT_EQ(categorical_map(c)->is_global(), cached());
  EXPECT_EQ(map_texts(*categorical_map(c)), (std::vector<std::string>{"b", "a", k12, k13, ""}));
  EXPECT_EQ(test::cat_texts(wrap_column_as_series(c)), (Texts{"b", "a", "b", std::nullopt, k12, k13, ""}));
  // Under a hold the cache hands out the codes, so that run is checked through the texts above.
  // Without it codes are positions: the second "b" reuses 0, the null uses up no code, and k12
  // follows with 2.
  if (!cached()) {
    EXPECT_EQ(codes_of(c), (Codes{0, 1, 0, std::nullopt, 2, 3, 4}));
  }

  // Only nulls: no categories, all rows null.
  CategoricalColumn nulls = test::categorical({std::nullopt, std::nullopt});
  EXPECT_EQ(categorical_map(nulls)->len(), 0u);
  EXPECT_EQ(nulls.null_count(), 2u);
}

TEST(CategoricalBuilderTest, CachedFillTakesTheCachesCodes) {
  StringCacheHolder hold;
  std::vector<uint32_t> a;
  // Giving "a" code 0 beforehand separates global code from position. The rows b, a get the codes
  // g, 0, while the map lists b, a in first-seen order; global_to_local therefore leads from g to
  // 0 and from 0 to 1.
  string_cache_register({"a"}, a);
  CategoricalColumn c = test::categorical({"b", "a"});
  const uint32_t g = *string_cache_find("b");
  EXPECT_EQ(codes_of(c), (Codes{g, 0}));
  EXPECT_EQ(map_texts(*categorical_map(c)), (std::vector<std::string>{"b", "a"}));
  EXPECT_EQ(categorical_map(c)->global_to_local().at(g), 0u);
  EXPECT_EQ(categorical_map(c)->global_to_local().at(0), 1u);
}

TEST(CategoricalBuilderTest, ThreadsUnderOneHoldShareOneCodeSpace) {
  StringCacheHolder hold;
  // Sized before the threads start and not resized afterwards, so each thread can assign its own
  // element without a lock.
  std::vector<CategoricalColumn> cols(4);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      Texts texts;
      // 97 is prime and the factors 1 to 4 are not multiples of it, so 500 rows take each thread
      // through all 97 texts, in differing orders: the first starts v0, v1, v2 and the second v0,
      // v2, v4. The threads thus compete to register the same texts.
      for (int i = 0; i < 500; ++i) texts.push_back("v" + std::to_string((i * (t + 1)) % 97));
      cols[t] = test::categorical(texts);
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 1; t < 4; ++t) {
    // The maps may list their categories in different orders; for global maps the shared
    // generation makes them one source.
    EXPECT_TRUE(category_map_same_source(*categorical_map(cols[0]), *categorical_map(cols[t])));
  }
  // Equal texts have equal codes in every column.
  for (int t = 0; t < 4; ++t) {
    const CategoryMap& m = *categorical_map(cols[t]);
    // The position may differ from column to column, but the global code may not. Looking each
    // text up in the cache compares all columns with one common reference.
    for (const auto& [global, pos] : m.global_to_local()) EXPECT_EQ(string_cache_find(m.get(global)), global);
  }
}

TEST(CategoricalBuilderTest, APanicInEitherHalfOfTheForkJoinReachesTheCaller) {
  for (int side = 0; side < 2; ++side) {
    // Whichever half fails, the panic has to leave join() on the calling thread. The expected text
    // is the part that both messages share.
    EXPECT_PANIC("half failed", join(
                                    [&] {
                                      if (side == 0) panic("first half failed");
                                    },
                                    [&] {
                                      if (side == 1) panic("second half failed");
                                    }));
  }
}

TEST(EnumBuilderTest, StrictAndLenientPushes) {
  CategoryMapRef ab = category_map_from_local_categories(view_array({"a", "b"}));
  for (bool strict : {true, false}) {
    EnumColumnBuilder b(NameStr("e"), 0, ab, CategoryOrder::Physical, strict);
    EXPECT_OK(b.push_str("a"));
    EXPECT_OK(b.push_str("b"));
    EXPECT_OK(b.push_str("a"));
    if (strict) {
      // A refused push adds no row: the strict run ends with five rows, the lenient one with
      // seven.
      EXPECT_ENGINE_ERROR(InvalidOperation, "cannot append 'c' to enum without that variant", b.push_str("c"));
    } else {
      EXPECT_OK(b.push_str("c"));
    }
    // A separate map object with equal categories is accepted, so compatibility is decided by
    // content and not by pointer.
    CategoryMapRef same = category_map_from_local_categories(view_array({"a", "b"}));
    CategoryMapRef other = category_map_from_local_categories(view_array({"b", "a"}));
    EXPECT_OK(b.push_code(1, *same));
    if (strict) {
      EXPECT_ENGINE_ERROR(ComputeError, "incompatible enum types", b.push_code(1, *other));
    } else {
      // Code 1 means "a" in the other map, and "a" is a variant here too, yet the lenient builder
      // appends null and does not translate the code.
      EXPECT_OK(b.push_code(1, *other));
    }
    b.push_null();
    CategoricalColumn c = std::move(b).finish();
    EXPECT_TRUE(c.fast_unique());
    EXPECT_TRUE(categorical_is_enum(c));
    const Codes want = strict ? Codes{0, 1, 0, 1, std::nullopt} : Codes{0, 1, 0, std::nullopt, 1, std::nullopt, std::nullopt};
    EXPECT_EQ(codes_of(c), want);
  }
  EnumColumnBuilder empty(NameStr("e"), 0, ab, CategoryOrder::Physical, true);
  CategoricalColumn none = std::move(empty).finish();
  EXPECT_EQ(none.len(), 0u);
  // A column without rows still has one chunk.
  EXPECT_EQ(none.codes.n_chunks(), 1u);
}

// ---- Merging ----------------------------------------------------------------------------------------------

TEST(CategoryMergeTest, GlobalMergerAddsOnlyMissingCodes) {
  StringCacheHolder hold;
  CategoricalColumn xy = test::categorical({"x", "y"});
  CategoricalColumn yz = test::categorical({"y", "z"});
  // This reference points into xy, so xy has to stay alive and keep its map for as long as base is
  // used.
  const CategoryMapRef& base = categorical_map(xy);
  CategoryMapMerger same(base);
  EXPECT_OK(same.merge(base));
  // When nothing was added, finish() hands back the base map itself and no copy, so callers can
  // detect an unchanged map by pointer.
  EXPECT_EQ(std::move(same).finish().get(), base.get());

  CategoryMapMerger m(base);
  EXPECT_OK(m.merge(categorical_map(yz)));
  CategoryMapRef merged = std::move(m).finish();
  // Known categories keep their positions and new ones go to the end: "y" stays at 1 and "z"
  // becomes 2.
  EXPECT_EQ(map_texts(*merged), (std::vector<std::string>{"x", "y", "z"}));
  EXPECT_EQ(merged->global_to_local().at(*string_cache_find("z")), 2u);
  EXPECT_EQ(merged->global_to_local().at(*string_cache_find("y")), 1u);

  CategoryMapMerger refuse(base);
  EXPECT_ENGINE_ERROR(StringCacheMismatch, "", refuse.merge(category_map_from_local_categories(view_array({"x"}))));
}

TEST(CategoryMergeTest, LocalReEncodingWarnsOnce) {
  // The catcher must exist before the merge, since it installs the hook and empties the list,
  // which is static and shared by all catchers.
  test::WarningCatcher catcher;
  CategoricalColumn ab = test::categorical({"a", "b"});
  CategoricalColumn right = categorical_from_codes_and_map(UInt32Column::from_options(NameStr("r"), Codes{0, 1, std::nullopt}),
                                                           category_map_from_local_categories(view_array({"b", "c"})),
                                                           false, CategoryOrder::Physical);
  auto [codes, map] = merge_local_right_categories(categorical_map(ab)->categories(), right);
  // The left categories stay in front, so left codes remain valid as they are and only the right
  // side is rewritten. Its rows b, c, null had codes 0, 1, null; "b" is found at 1, "c" is
  // appended at 2, and null stays null.
  EXPECT_EQ(codes.to_options(), (Codes{1, 2, std::nullopt}));
  EXPECT_EQ(map_texts(*map), (std::vector<std::string>{"a", "b", "c"}));
  ASSERT_EQ(test::WarningCatcher::caught().size(), 1u);
  EXPECT_EQ(test::WarningCatcher::caught()[0].first, WarningKind::CategoricalRemappingWarning);
  EXPECT_EQ(test::WarningCatcher::caught()[0].second,
            "Local categoricals have different encodings, expensive re-encoding is done to perform this merge "
            "operation. Consider using a StringCache or an Enum type if the categories are known in advance");
}

TEST(CategoryMergeTest, MergeTable) {
  auto enum_of = [](std::vector<std::string> cats, Codes codes) {
    return categorical_from_codes_and_map(UInt32Column::from_options(NameStr("e"), codes),
                                          category_map_from_local_categories(view_array(cats)), true,
                                          CategoryOrder::Physical);
  };
  CategoricalColumn e1 = enum_of({"a", "b"}, {0, 1});
  CategoricalColumn e2 = enum_of({"a", "b"}, {1});
  CategoricalColumn e3 = enum_of({"b", "a"}, {1});
  CategoricalColumn cab = test::categorical({"a", "b"});
  {
    test::WarningCatcher catcher;
    ASSERT_OK_AND_ASSIGN(CategoricalColumn same, merge_categorical_columns(e1, e2, MergeAppend{}));
    // e1 and e2 have separate maps with equal contents; the result keeps the left one. The codes
    // are simply joined, with no re-encoding and so no warning.
    EXPECT_EQ(categorical_map(same).get(), categorical_map(e1).get());
    EXPECT_EQ(codes_of(same), (Codes{0, 1, 1}));
    EXPECT_TRUE(test::WarningCatcher::caught().empty());
  }
  EXPECT_ENGINE_ERROR(ComputeError, "can not merge incompatible Enum types", merge_categorical_columns(e1, e3, MergeAppend{}));
  // Equal categories are not enough: an Enum does not merge with a Categorical, even if both list
  // a, b.
  EXPECT_ENGINE_ERROR(ComputeError, "can not merge incompatible Enum types", merge_categorical_columns(e1, cab, MergeAppend{}));

  CategoricalColumn local = test::categorical({"a"});
  CategoricalColumn global;
  {
    StringCacheHolder hold;
    global = test::categorical({"a"});
  }
  auto mismatch = merge_categorical_columns(local, global, MergeAppend{});
  ASSERT_FALSE(mismatch.has_value());
  EXPECT_EQ(mismatch.error().kind(), ErrorKind::StringCacheMismatch);
  // The prefix is 28 characters long including the newline, so the length has to change together
  // with the text.
  EXPECT_EQ(mismatch.error().display().substr(0, 28), "string caches don't match: \n");
  EXPECT_ENGINE_ERROR(StringCacheMismatch, "", merge_categorical_columns(global, local, MergeAppend{}));
  // Global maps of different generations.
  CategoricalColumn later;
  {
    StringCacheHolder hold;
    later = test::categorical({"a"});
  }
  // "a" is the first text of both generations and so has the same code number in each. The
  // generations still differ, and equal numbers do not make the maps compatible.
  EXPECT_ENGINE_ERROR(StringCacheMismatch, "", merge_categorical_columns(global, later, MergeAppend{}));

  // A Lexical left clears the sorted flags of the result.
  CategoricalColumn lex = test::categorical({"a", "b"}, CategoryOrder::Lexical);
  CategoricalColumn lex2 = lex;
  // The flag is set directly on the codes because categorical_set_flags would drop it for a
  // Lexical column, and the merge would then have nothing to clear.
  lex.codes.set_sorted_flag(Sortedness::Ascending);
  lex2.codes.set_sorted_flag(Sortedness::Ascending);
  ASSERT_OK_AND_ASSIGN(CategoricalColumn joined, merge_categorical_columns(lex, lex2, MergeAppend{}));
  EXPECT_EQ(joined.codes.flags() & (kFlagSortedAsc | kFlagSortedDsc), 0u);
}

TEST(CategoryMergeTest, RightMadeCompatibleKeepsFastUniqueOnlyWithoutNewCategories) {
  StringCacheHolder hold;
  CategoricalColumn left = test::categorical({"x", "y"});
  ASSERT_TRUE(left.fast_unique());
  ASSERT_OK_AND_ASSIGN(auto grown, make_right_categoricals_compatible(left, test::categorical({"z"})));
  // "z" joins the shared map but no row of left uses it, so the map no longer equals the distinct
  // values of left and the flag must go. In the second case "y" is already known and the flag
  // stays.
  EXPECT_FALSE(grown.first.fast_unique());
  EXPECT_EQ(categorical_map(grown.first).get(), categorical_map(grown.second).get());
  ASSERT_OK_AND_ASSIGN(auto same, make_right_categoricals_compatible(left, test::categorical({"y"})));
  EXPECT_TRUE(same.first.fast_unique());
}

// ---- Column operations ------------------------------------------------------------------------------------

TEST(CategoricalOpsTest, AllNullAppendMovesNoCodes) {
  CategoricalColumn empty = categorical_full_null(NameStr("n"), false, 0, CategoryOrder::Physical);
  ASSERT_EQ(empty.codes.n_chunks(), 1u);
  CategoricalColumn two;
  {
    StringCacheHolder hold;  // another map form: the shortcut does not look at maps
    two = categorical_full_null(NameStr("m"), false, 2, CategoryOrder::Physical);
  }
  EXPECT_OK(categorical_append(empty, two));
  EXPECT_EQ(empty.len(), 2u);
  EXPECT_EQ(empty.null_count(), 2u);
  // The left column keeps its own local map, although the appended rows came with a global one.
  EXPECT_TRUE(categorical_map(empty)->is_local());
  // One side with values goes through the merge, which refuses maps of different sources.
  CategoricalColumn values = test::categorical({"a"});
  EXPECT_ENGINE_ERROR(StringCacheMismatch, "", categorical_append(values, two));
}

TEST(CategoricalOpsTest, UniqueFromTheMapOrTheCodes) {
  CategoricalColumn empty = categorical_full_null(NameStr("n"), false, 0, CategoryOrder::Physical);
  ASSERT_OK_AND_ASSIGN(CategoricalColumn u0, categorical_unique(empty));
  EXPECT_EQ(u0.len(), 0u);
  EXPECT_EQ(categorical_map(u0).get(), categorical_map(empty).get());

  CategoricalColumn abc = test::categorical({"a", "b", "c", "a"});
  ASSERT_OK_AND_ASSIGN(CategoricalColumn u, categorical_unique(abc));
  EXPECT_EQ(codes_of(u), (Codes{0, 1, 2}));
  EXPECT_TRUE(u.fast_unique());
  EXPECT_EQ(*categorical_n_unique(abc), 3u);
  // The flag alone does not decide: with two chunks the codes are counted (a flag kept wrongly would show).
  CategoricalColumn two_chunks = abc;
  // Leaves the single row "a", which the append doubles into two chunks with the codes 0, 0. The
  // map still lists three categories, so an answer taken from the map would be 3 where 1 is right.
  two_chunks.codes = two_chunks.codes.slice(0, 1);
  ASSERT_OK(two_chunks.codes.append(two_chunks.codes));
  EXPECT_EQ(*categorical_n_unique(two_chunks), 1u);
  ASSERT_OK_AND_ASSIGN(CategoricalColumn u2, categorical_unique(two_chunks));
  EXPECT_EQ(codes_of(u2), (Codes{0}));
  // The result uses one of three categories in its map, so it must not claim the flag.
  EXPECT_FALSE(u2.fast_unique());
  CategoricalColumn nulls = test::categorical({"a", std::nullopt, "b"});
  // Null counts as a distinct value of its own: a, b and null make 3, one more than the map holds.
  EXPECT_EQ(*categorical_n_unique(nulls), 3u);
}

TEST(CategoricalOpsTest, ArrowExportForms) {
  CategoricalColumn local = test::categorical({"a", "bc", std::nullopt, "a"});
  // The second argument picks the value type, 0 for large_utf8 and 1 for utf8_view; the third
  // picks the key type, false for UInt32 and true for Int64.
  arrow::ArrayRef d0 = categorical_to_arrow(local, 0, false);
  EXPECT_EQ(d0->dtype(), arrow::ArrowDataType::dictionary(arrow::IntegerType::UInt32, arrow::ArrowDataType::large_utf8(), false));
  arrow::ArrayRef d1 = categorical_to_arrow(local, 1, true);
  EXPECT_EQ(d1->dtype(), arrow::ArrowDataType::dictionary(arrow::IntegerType::Int64, arrow::ArrowDataType::utf8_view(), false));
  // The cast is unchecked and relies on the key type compared just above, so int64_t has to match
  // the arguments of the export.
  const auto& typed = static_cast<const arrow::DictionaryArray<int64_t>&>(*d1);
  EXPECT_EQ(typed.keys().get(1), 1);
  EXPECT_EQ(typed.keys().get(2), std::nullopt);

  arrow::ArrayRef large = categories_to_arrow(view_array({"a", "bc"}), 0);
  const auto& l = static_cast<const arrow::Utf8Array<int64_t>&>(*large);
  // Offsets count bytes from the start: "a" ends at 1 and "bc" at 1 + 2 = 3.
  EXPECT_EQ(l.offsets().span()[1], 1);
  EXPECT_EQ(l.offsets().span()[2], 3);

  // Global codes become positions.
  StringCacheHolder hold;
  std::vector<uint32_t> pad;
  // Fills the codes 0 to 7, so that "three" has code 3 and "seven" has code 7.
  string_cache_register({"p0", "p1", "p2", "three", "p4", "p5", "p6", "seven"}, pad);
  CategoricalColumn g = *categorical_from_global_codes(UInt32Column::from_options(NameStr("g"), Codes{7, std::nullopt, 3}),
                                                       CategoryOrder::Physical);
  // Held in a variable because keys refers into this array. The dictionary has just two entries,
  // so 7 and 3 could not serve as keys; they become the positions 0 and 1, and the null stays
  // null.
  const arrow::ArrayRef exported = categorical_to_arrow(g, 1, false);
  const auto& keys = static_cast<const arrow::DictionaryArray<uint32_t>&>(*exported).keys();
  EXPECT_EQ(keys.get(0), 0u);
  EXPECT_EQ(keys.get(1), std::nullopt);
  EXPECT_EQ(keys.get(2), 1u);
}

// The TEST_P bodies run only through this instantiation, once for false (Disabled) and once for
// true (Held).
INSTANTIATE_TEST_SUITE_P(Cache, CacheModes, ::testing::Values(false, true), test::cache_mode_name);

}  // namespace
}  // namespace vexil
