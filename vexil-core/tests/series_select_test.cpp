/// Tests of the Series row selections: mask filters, gathers by index columns and by chunk-row ids.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vexil-core/series/ops/gather_chunk_ids.h"
#include "vexil-core/tests/frame_test_util.h"
#include "vexil-testing/testing.h"

namespace vexil {
namespace {

using test::chunk_lengths;
using test::int_series;
using test::int_values;
using test::ints;

using Opt = std::optional<int64_t>;

// A Boolean mask cut into chunks of the given lengths.
BooleanColumn chunked_mask(std::vector<std::vector<std::optional<bool>>> chunks) {
  BooleanColumn out = BooleanColumn::from_options(NameStr("m"), chunks[0]);
  for (size_t i = 1; i < chunks.size(); ++i) {
    BooleanColumn more = BooleanColumn::from_options(NameStr("m"), chunks[i]);
    for (const auto& c : more.chunks()) out.chunks_mut().push_back(c->boxed_clone());
  }
  out.recompute_length();
  return out;
}

Series ascending(Series s) {
  series_set_sortedness(s, Sortedness::Ascending);
  return s;
}

TEST(SeriesSelectTest, OneRowMaskAppliesToEveryRowAndKeepsFlags) {
  const Series s = ascending(int_series("x", {{1, 2}, {3}}));
  for (std::optional<bool> m : {std::optional<bool>(true), std::optional<bool>(false), std::optional<bool>()}) {
    SCOPED_TRACE(m ? (*m ? "true" : "false") : "null");
    ASSERT_OK_AND_ASSIGN(Series out, s.filter(test::mask({m})));
    EXPECT_EQ(out.len(), m.value_or(false) ? 3u : 0u);
    EXPECT_EQ(out.flags(), kFlagSortedAsc);
    EXPECT_EQ(out.name(), "x");
  }
  // A one-row mask on a one-row column is a broadcast too, never a length check.
  ASSERT_OK_AND_ASSIGN(Series one, ints("y", {5}).filter(test::mask({false})));
  EXPECT_EQ(one.len(), 0u);
}

TEST(SeriesSelectTest, MaskOfAnotherLengthIsRefused) {
  EXPECT_ENGINE_ERROR(ShapeMismatch, "filter's length: 0 differs from that of the series: 1",
                      ints("x", {1}).filter(test::mask({})));
  EXPECT_ENGINE_ERROR(ShapeMismatch, "filter's length: 3 differs from that of the series: 5",
                      ints("x", {1, 2, 3, 4, 5}).filter(test::mask({true, true, true})));
  ASSERT_OK_AND_ASSIGN(Series empty, ints("x", {}).filter(test::mask({})));
  EXPECT_EQ(empty.len(), 0u);
}

TEST(SeriesSelectTest, FilterPairsChunksAndKeepsFlagsOnlyOverTheColumnsOwnLayout) {
  struct Case {
    std::vector<std::vector<Opt>> column;
    std::vector<std::vector<std::optional<bool>>> mask;
    std::vector<Opt> want;
    std::vector<size_t> want_chunks;
    bool flags_kept;
  };
  const std::vector<Case> cases = {
      // Same layout on both sides.
      {{{1, 2}, {3, 4, 5}}, {{true, false}, {true, true, false}}, {1, 3, 4}, {1, 2}, true},
      // One-chunk mask cut to the column's chunks.
      {{{1, 2}, {3, 4, 5}}, {{true, false, true, true, false}}, {1, 3, 4}, {1, 2}, true},
      // One-chunk column cut to the mask's chunks.
      {{{1, 2, 3, 4, 5}}, {{true, false}, {true, true, false}}, {1, 3, 4}, {1, 2}, false},
      // Both chunked differently: the column is joined, then cut.
      {{{1, 2}, {3, 4, 5}}, {{true, false, true}, {true, false}}, {1, 3, 4}, {2, 1}, false},
      // Nulls in the mask drop their rows.
      {{{1, 2, 3}}, {{true, std::nullopt, true}}, {1, 3}, {2}, true},
      // An all-false mask keeps its empty chunks.
      {{{1}, {2}, {3}}, {{false}, {false}, {false}}, {}, {0, 0, 0}, true},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE("case " + std::to_string(i));
    const Case& c = cases[i];
    const Series s = ascending(int_series("x", c.column));
    ASSERT_OK_AND_ASSIGN(Series out, s.filter(chunked_mask(c.mask)));
    EXPECT_EQ(int_values(out), c.want);
    EXPECT_EQ(chunk_lengths(out), c.want_chunks);
    EXPECT_EQ(out.flags(), c.flags_kept ? kFlagSortedAsc : 0u);
  }
}

TEST(SeriesSelectTest, GatherByIndexColumnFollowsTheIndexOrder) {
  struct Case {
    Sortedness source;
    Sortedness index;
    Sortedness want;
  };
  const Case cases[] = {
      {Sortedness::Ascending, Sortedness::Ascending, Sortedness::Ascending},
      {Sortedness::Ascending, Sortedness::Descending, Sortedness::Descending},
      {Sortedness::Descending, Sortedness::Descending, Sortedness::Ascending},
      {Sortedness::Descending, Sortedness::Ascending, Sortedness::Descending},
      {Sortedness::Not, Sortedness::Ascending, Sortedness::Not},
      {Sortedness::Ascending, Sortedness::Not, Sortedness::Not},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(int(c.source)) + "/" + std::to_string(int(c.index)));
    Series s = ints("x", {1, 2, 3});
    series_set_sortedness(s, c.source);
    IdxColumn idx = IdxColumn::from_slice(NameStr(), std::vector<uint32_t>{0, 2});
    idx.set_sorted_flag(c.index);
    EXPECT_EQ(series_sortedness(s.gather_by_column_unchecked(idx)), c.want);
  }
  // A gather by slice never flags its result.
  const Series flagged = ascending(ints("x", {1, 2, 3}));
  const std::vector<uint32_t> pos = {0, 1};
  EXPECT_EQ(series_sortedness(flagged.gather_by_slice_unchecked(pos)), Sortedness::Not);
  // Both order bits at once is a broken invariant.
  Series broken = ints("x", {1, 2});
  broken.set_flags(kFlagSortedAsc | kFlagSortedDsc);
  const IdxColumn any = IdxColumn::from_slice(NameStr(), std::vector<uint32_t>{0});
  EXPECT_PANIC("assertion failed: !is_sorted_asc || !is_sorted_dsc", (void)broken.gather_by_column_unchecked(any));
}

TEST(SeriesSelectTest, GatherByIndexColumnGivesOneChunkPerIndexChunk) {
  const Series s = int_series("x", {{10, 20}, {30}});
  IdxColumn idx = IdxColumn::from_options(NameStr(), std::vector<std::optional<uint32_t>>{2, std::nullopt});
  const IdxColumn more = IdxColumn::from_slice(NameStr(), std::vector<uint32_t>{0, 0, 1});
  idx.chunks_mut().push_back(more.chunks()[0]->boxed_clone());
  idx.recompute_length();
  const Series out = s.gather_by_column_unchecked(idx);
  EXPECT_EQ(int_values(out), (std::vector<Opt>{30, std::nullopt, 10, 10, 20}));
  EXPECT_EQ(chunk_lengths(out), (std::vector<size_t>{2, 3}));
  // A column of more than eight chunks is read through one joined copy; the layout still follows the index.
  std::vector<std::vector<Opt>> nine;
  for (int64_t i = 0; i < 9; ++i) nine.push_back({i * 10, i * 10 + 1});
  const Series many = int_series("m", nine);
  const Series picked = many.gather_by_column_unchecked(idx);
  EXPECT_EQ(int_values(picked), (std::vector<Opt>{10, std::nullopt, 0, 0, 1}));
  EXPECT_EQ(chunk_lengths(picked), (std::vector<size_t>{2, 3}));
  const std::vector<uint32_t> pos = {17, 0, 9};
  EXPECT_EQ(int_values(many.gather_by_slice_unchecked(pos)), (std::vector<Opt>{81, 0, 41}));
}

TEST(SeriesSelectTest, GatherByChunkIds) {
  const Series s = ascending(int_series("x", {{1, 2}, {std::nullopt}, {4, 5}}));
  const std::vector<ChunkRowId> ids = {make_chunk_row_id(2, 1), make_chunk_row_id(0, 0), make_chunk_row_id(1, 0)};
  const Series plain = gather_by_chunk_ids(s, ids, Sortedness::Not);
  EXPECT_EQ(int_values(plain), (std::vector<Opt>{5, 1, std::nullopt}));
  EXPECT_EQ(plain.n_chunks(), 1u);
  EXPECT_EQ(plain.name(), "x");
  EXPECT_EQ(series_sortedness(plain), Sortedness::Not);
  // The ids' order decides the flag over a flagged source.
  const std::vector<ChunkRowId> in_order = {make_chunk_row_id(0, 0), make_chunk_row_id(2, 0)};
  EXPECT_EQ(series_sortedness(gather_by_chunk_ids(s, in_order, Sortedness::Ascending)), Sortedness::Ascending);
  EXPECT_EQ(series_sortedness(gather_by_chunk_ids(s, in_order, Sortedness::Descending)), Sortedness::Descending);
  // A source without a flag gives none.
  const std::vector<ChunkRowId> first = {make_chunk_row_id(0, 0), make_chunk_row_id(1, 0)};
  Series unflagged = int_series("y", {{1}, {2}});
  series_set_sortedness(unflagged, Sortedness::Not);
  EXPECT_EQ(series_sortedness(gather_by_chunk_ids(unflagged, first, Sortedness::Ascending)), Sortedness::Not);
  // The optional form: the null id gives a null row, no flags.
  const std::vector<ChunkRowId> opt = {kNullChunkRowId, make_chunk_row_id(2, 0)};
  const Series o = gather_by_optional_chunk_ids(s, opt);
  EXPECT_EQ(int_values(o), (std::vector<Opt>{std::nullopt, 4}));
  EXPECT_EQ(series_sortedness(o), Sortedness::Not);
  const std::vector<ChunkRowId> all_null = {kNullChunkRowId, kNullChunkRowId};
  EXPECT_EQ(int_values(gather_by_optional_chunk_ids(ints("z", {7}), all_null)),
            (std::vector<Opt>{std::nullopt, std::nullopt}));
  // No ids: an empty column of the source's name and type; a Null source gives a Null column.
  const Series none = gather_by_chunk_ids(s, {}, Sortedness::Not);
  EXPECT_EQ(none.len(), 0u);
  EXPECT_TRUE(none.dtype().is(DTag::Int64));
  const Series nulls = gather_by_optional_chunk_ids(series_new_null(NameStr("n"), 3), all_null);
  EXPECT_TRUE(nulls.dtype().is(DTag::Null));
  EXPECT_EQ(nulls.len(), 2u);
}

TEST(SeriesSelectTest, ChunkRowIdPacksChunkAndRow) {
  const ChunkRowId id = make_chunk_row_id(0xABCDEF, 0xFFFFFFFF);
  EXPECT_EQ(chunk_row_id_chunk(id), 0xABCDEFu);
  EXPECT_EQ(chunk_row_id_row(id), 0xFFFFFFFFu);
  EXPECT_EQ(id >> 56, 0u);
}

}  // namespace
}  // namespace vexil
