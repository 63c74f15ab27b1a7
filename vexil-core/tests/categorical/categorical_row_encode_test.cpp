/// Row-encoding contexts of Categorical and Enum keys, and row-encoded sorts of them against the comparator
/// road.
#include <gtest/gtest.h>

#include <random>

#include "vexil-core/chunked_array/ops/row_encode.h"
#include "vexil-core/frame/column/column.h"
#include "vexil-core/tests/categorical/categorical_test_util.h"

namespace vexil {
namespace {

using test::CacheModes;
using test::string_series;
using test::Texts;

// Checks what category_key_context reports for a categorical key, and that sorting by encoded rows
// gives the same permutation as comparing the keys one after another. The context carries the
// number of known categories, whether the key is an Enum and, for the Lexical key, a rank for each
// code. The sort test runs both ways over the same two columns and the same options, so a
// difference points at the encoding or the comparator. Test columns are String Series cast by
// to_type, and both tests run with the string cache off and on.
Series to_type(const Series& s, const DataType& t) {
  Result<Series> c = series_cast(s, t, CastMode::Strict);
  EXPECT_TRUE(c.has_value()) << (c ? "" : c.error().display());
  return *c;
}

// Each entry is dereferenced, so the permutation must be free of nulls.
std::vector<uint32_t> perm_of(const IdxColumn& idx) {
  std::vector<uint32_t> out;
  for (const auto& v : idx.to_options()) out.push_back(*v);
  return out;
}

class CategoricalRowEncode : public CacheModes {};

TEST_P(CategoricalRowEncode, ContextTable) {
  // Built from two columns, so that under the cache the second map lacks texts the cache knows.
  const Series first = to_type(string_series({"m", "b", "zz", "a"}), DataType::categorical());
  const Series s = to_type(string_series({"q", "b", "a"}), DataType::categorical(nullptr, CategoryOrder::Lexical));
  const CategoryMap& map = *s.dtype().category_map();
  std::optional<row::RowEncodeContext> ctx = category_key_context(s.dtype());
  // ctx has to be tested before as_categorical is called on it, and that pointer before it is
  // followed in the next line.
  ASSERT_TRUE(ctx && ctx->as_categorical());
  const row::CategoricalRowContext& c = *ctx->as_categorical();
  EXPECT_FALSE(c.is_enum);
  ASSERT_TRUE(c.lexical_sort_indices);
  const std::vector<uint32_t>& ranks = *c.lexical_sort_indices;
  if (cached()) {
    // Global: one past the largest code; the ranks order every cached text below it.
    uint32_t largest = 0;
    // The count follows the largest code in this map, not the size of the map. With codes 4, 1 and
    // 3 it would be 5, and the ranks would also cover codes 0 and 2, which the map lacks.
    for (const auto& [code, pos] : map.global_to_local()) largest = std::max(largest, code);
    EXPECT_EQ(c.num_known_categories, largest + 1);
    ASSERT_EQ(ranks.size(), size_t(largest) + 1);
    // Both loops cover all codes, so each pair is seen in both orders and testing ta < tb alone is
    // enough.
    for (uint32_t a = 0; a <= largest; ++a) {
      for (uint32_t b = 0; b <= largest; ++b) {
        const std::string ta(string_cache_text(a).view()), tb(string_cache_text(b).view());
        if (ta < tb) {
          EXPECT_LT(ranks[a], ranks[b]);
        }
      }
    }
  } else {
    // A Local map numbers its own texts from 0, so the count is just its size. The codes are q 0,
    // b 1, a 2 and the text order is a, b, q, which gives q rank 2, b rank 1 and a rank 0.
    EXPECT_EQ(c.num_known_categories, 3u);
    EXPECT_EQ(ranks, (std::vector<uint32_t>{2, 1, 0}));  // q, b, a
  }
  (void)first;
  // Physical order: no ranks; Enum: the packed form; a List takes its inner type's context.
  std::optional<row::RowEncodeContext> phys = category_key_context(first.dtype());
  ASSERT_TRUE(phys && phys->as_categorical());
  // Codes already are the sort order of a Physical key, so there is nothing to translate.
  EXPECT_FALSE(phys->as_categorical()->lexical_sort_indices);
  const DataType e = DataType::enum_(*category_map_local_from_categories({"x", "y"}));
  std::optional<row::RowEncodeContext> en = category_key_context(e);
  ASSERT_TRUE(en && en->as_categorical());
  EXPECT_TRUE(en->as_categorical()->is_enum);
  EXPECT_EQ(en->as_categorical()->num_known_categories, 2u);
  std::optional<row::RowEncodeContext> list = category_key_context(DataType::list(s.dtype()));
  ASSERT_TRUE(list && list->as_categorical());
  EXPECT_EQ(list->as_categorical()->num_known_categories, c.num_known_categories);
}

TEST_P(CategoricalRowEncode, EncodedSortEqualsTheComparatorRoad) {
  std::mt19937 rng(cached() ? 1 : 2);
  const std::vector<std::string> pool{"", "b", "a", "twelve bytes", "thirteen byte", "žluť", "日本", "ab"};
  Texts texts;
  std::vector<std::optional<int32_t>> ints;
  for (size_t i = 0; i < 80; ++i) {
    texts.push_back(rng() % 6 == 0 ? std::nullopt : std::optional<std::string>(pool[rng() % pool.size()]));
    // Three numbers and null with eight texts and null make at most 36 different key pairs for 80
    // rows, so some rows must tie on both keys.
    ints.push_back(rng() % 5 == 0 ? std::nullopt : std::optional<int32_t>(int32_t(rng() % 3)));
  }
  const Series other = wrap_column_as_series(Int32Column::from_options(NameStr("i"), ints));
  // Holds each text of the pool, without which the strict cast to the Enum would fail.
  const std::vector<std::string> cats{"twelve bytes", "b", "", "a", "日本", "žluť", "ab", "thirteen byte"};
  for (const DataType& t : {DataType::categorical(nullptr, CategoryOrder::Lexical), DataType::categorical(),
                            DataType::enum_(*category_map_local_from_categories(cats))}) {
    const Series s = to_type(string_series(texts, 21), t);
    // The four bits run through all combinations for two keys: bits 0 and 1 are descending, bits 2
    // and 3 nulls_last. Mask 6 means descending {false, true} and nulls_last {true, false}.
    for (int mask = 0; mask < 16; ++mask) {
      SortMultipleOptions o;
      o.descending = {(mask & 1) != 0, (mask & 2) != 0};
      o.nulls_last = {(mask & 4) != 0, (mask & 8) != 0};
      // Raw permutations are compared below, so rows that tie on both keys must keep their input
      // order here.
      o.maintain_order = true;
      o.multithreaded = false;
      const std::vector<Column> keys{Column(s), Column(other)};
      ASSERT_OK_AND_ASSIGN(IdxColumn encoded, arg_sort_by_encoded_rows(keys, o.descending, o.nulls_last, false));
      const std::vector<Column> further{Column(other)};
      // The comparator takes the first key as the Series it is called on, so just the second one
      // is passed along; the options still list both.
      ASSERT_OK_AND_ASSIGN(IdxColumn compared, s.impl().arg_sort_multiple(further, o));
      EXPECT_EQ(perm_of(encoded), perm_of(compared)) << t.debug() << " mask " << mask;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cache, CategoricalRowEncode, ::testing::Values(false, true), test::cache_mode_name);

}  // namespace
}  // namespace vexil
