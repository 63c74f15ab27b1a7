/// Tests of the column gathers against a naive reference, the bounds check and the gather flags.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "vexil-core/chunked_array/ops/gather/take.h"
#include "vexil-core/series/series.h"
#include "vexil-testing/testing.h"

namespace vexil {
namespace {

// Builds a column of `n_chunks` chunks. Sorting puts 0 first and `values.size()` last with the
// random cuts between them, so each neighbouring pair of cuts bounds one chunk. The first pair
// makes `out`; each later pair makes a temporary column whose single chunk is cloned into `out`.
// With `n_chunks` 1 there are no random cuts and the loop over the later pairs does not run.
template <class C, class V>
C chunked(const std::vector<std::optional<V>>& values, size_t n_chunks, std::mt19937& rng) {
  // Random cut points; some chunks may be empty.
  std::vector<size_t> cuts{0, values.size()};
  // The `+ 1` lets a cut fall on the very end, so the last chunk can be empty too, and keeps the
  // modulo defined when `values` is empty.
  for (size_t i = 1; i < n_chunks; ++i) cuts.push_back(rng() % (values.size() + 1));
  std::sort(cuts.begin(), cuts.end());
  C out = C::from_options(NameStr("v"), std::vector<std::optional<V>>(values.begin(), values.begin() + cuts[1]));
  for (size_t k = 1; k + 1 < cuts.size(); ++k) {
    C part = C::from_options(
        NameStr("v"), std::vector<std::optional<V>>(values.begin() + cuts[k], values.begin() + cuts[k + 1]));
    out.chunks_mut().push_back(part.chunks()[0]->boxed_clone());
  }
  // The chunks went straight into the chunk list, so the length has to be brought up to date
  // before the column is read.
  out.recompute_length();
  return out;
}

// Cuts the indices evenly instead of at random: part k covers `size * k / n_chunks` up to `size *
// (k + 1) / n_chunks`. For 50 indices and 3 chunks that gives 0..16, 16..33 and 33..50, so the
// parts meet without gap or overlap. `n_chunks` must not be zero.
IdxColumn index_column(const std::vector<std::optional<uint32_t>>& idx, size_t n_chunks) {
  IdxColumn out = IdxColumn::from_options(NameStr("i"), std::vector<std::optional<uint32_t>>(
                                                            idx.begin(), idx.begin() + idx.size() / n_chunks));
  for (size_t k = 1; k < n_chunks; ++k) {
    const size_t lo = idx.size() * k / n_chunks, hi = idx.size() * (k + 1) / n_chunks;
    IdxColumn part = IdxColumn::from_options(
        NameStr("i"), std::vector<std::optional<uint32_t>>(idx.begin() + lo, idx.begin() + hi));
    out.chunks_mut().push_back(part.chunks()[0]->boxed_clone());
  }
  out.recompute_length();
  return out;
}

// Gathers from an integer, a boolean and a string column with the same indices and compares each
// row with a plain lookup in the vectors the columns were built from.
TEST(GatherColumnTest, EveryKindAgainstNaiveReference) {
  for (uint32_t seed = 1; seed <= 4; ++seed) {
    for (size_t n_chunks : {1, 3, 8, 9, 12}) {
      for (int nulls = 0; nulls < 4; ++nulls) {
        // Bit 0 puts nulls in the source and bit 1 in the indices, so 0 to 3 covers neither,
        // source only, index only and both.
        const bool source_nulls = nulls & 1, index_nulls = nulls & 2;
        SCOPED_TRACE(testing::Message() << "seed " << seed << " chunks " << n_chunks << " nulls " << nulls);
        // The generator restarts for each combination, so with the same seed and null setting the
        // different chunk counts see the same rows and indices.
        std::mt19937 rng(seed);
        const size_t rows = 20 + rng() % 60;
        std::vector<std::optional<int64_t>> ints;
        std::vector<std::optional<bool>> bools;
        std::vector<std::optional<std::string>> texts;
        for (size_t i = 0; i < rows; ++i) {
          const bool null = source_nulls && rng() % 4 == 0;
          ints.push_back(null ? std::nullopt : std::optional<int64_t>(rng() % 100));
          bools.push_back(null ? std::nullopt : std::optional<bool>(rng() % 2));
          // Lengths run from 0 to 17, which covers empty text and both sides of the 12 bytes a
          // string view can hold inline.
          texts.push_back(null ? std::nullopt : std::optional<std::string>(std::string(rng() % 18, 'a' + i % 26)));
        }
        std::vector<std::optional<uint32_t>> idx;
        for (size_t i = 0; i < 50; ++i) {
          idx.push_back(index_nulls && rng() % 5 == 0 ? std::nullopt
                                                       : std::optional<uint32_t>(rng() % rows));
        }
        // Seeds 1 to 4 give 2, 3, 1 and 2 index chunks.
        const IdxColumn index = index_column(idx, 1 + seed % 3);
        // The cuts have their own generator, shared by the three columns in turn, so the columns
        // are generally cut at different rows.
        std::mt19937 cut(seed * 7);
        auto ic = chunked<Int64Column, int64_t>(ints, n_chunks, cut);
        auto bc = chunked<BooleanColumn, bool>(bools, n_chunks, cut);
        std::vector<std::optional<std::string_view>> views;
        // The views point into `texts`, which must stay alive and unchanged until the last
        // comparison.
        for (const auto& t : texts) views.push_back(t ? std::optional<std::string_view>(*t) : std::nullopt);
        auto sc = chunked<StringColumn, std::string_view>(views, n_chunks, cut);
        ASSERT_OK_AND_ASSIGN(Int64Column ig, chunked_take(ic, index));
        ASSERT_OK_AND_ASSIGN(BooleanColumn bg, chunked_take(bc, index));
        ASSERT_OK_AND_ASSIGN(StringColumn sg, chunked_take(sc, index));
        // The result is chunked like the indices, whatever the chunk count of the source.
        EXPECT_EQ(ig.n_chunks(), index.n_chunks());
        for (size_t i = 0; i < idx.size(); ++i) {
          // A null index gives a null row; a valid index gives the source row, which may be null
          // itself.
          EXPECT_EQ(ig.get(i), idx[i] ? ints[*idx[i]] : std::nullopt) << i;
          EXPECT_EQ(bg.get(i), idx[i] ? bools[*idx[i]] : std::nullopt) << i;
          auto want = idx[i] ? views[*idx[i]] : std::nullopt;
          EXPECT_EQ(sg.get(i), want) << i;
        }
        // The slice form over the valid positions.
        std::vector<uint32_t> pos;
        // Plain positions cannot express a null, so null indices are dropped here. Nulls of the
        // source still come through. The positions are all below `rows`, as a gather without a
        // bounds check requires.
        for (auto p : idx)
          if (p) pos.push_back(*p);
        Int64Column is = chunked_take_slice_unchecked(ic, pos);
        StringColumn ss = chunked_take_slice_unchecked(sc, pos);
        for (size_t i = 0; i < pos.size(); ++i) {
          EXPECT_EQ(is.get(i), ints[pos[i]]);
          EXPECT_EQ(ss.get(i), views[pos[i]]);
        }
      }
    }
  }
}

TEST(GatherColumnTest, BoundsTextsAndFlags) {
  Int64Column c = Int64Column::from_options(NameStr("v"), std::vector<std::optional<int64_t>>{1, 2, 3});
  // With three rows, index 3 is the first one out of range. The column gather and the slice gather
  // on the series report it with different texts.
  EXPECT_ENGINE_ERROR(OutOfBounds, "gather indices are out of bounds",
                      chunked_take(c, IdxColumn::from_options(NameStr("i"), std::vector<std::optional<uint32_t>>{0, 3})));
  Series s = wrap_column_as_series(c);
  const std::vector<uint32_t> bad{3};
  EXPECT_ENGINE_ERROR(OutOfBounds, "indices are out of bounds", s.impl().gather_by_slice(bad));
  // No index can be out of range in an empty list, so it passes even against zero rows.
  EXPECT_OK(check_gather_bounds(IdxColumn::from_options(NameStr("i"), std::vector<std::optional<uint32_t>>{}), 0));
  // Sortedness of the result follows source and indices.
  c.set_sorted_flag(Sortedness::Descending);
  // The values 1, 2, 3 do not descend; the expectations below follow from the flags alone.
  // Ascending indices keep the direction of the source, descending ones turn it round.
  IdxColumn asc = IdxColumn::from_options(NameStr("i"), std::vector<std::optional<uint32_t>>{0, 2});
  asc.set_sorted_flag(Sortedness::Ascending);
  EXPECT_EQ(chunked_take_unchecked(c, asc).is_sorted_flag(), Sortedness::Descending);
  asc.set_sorted_flag(Sortedness::Descending);
  EXPECT_EQ(chunked_take_unchecked(c, asc).is_sorted_flag(), Sortedness::Ascending);
  EXPECT_EQ(chunked_reverse(c).is_sorted_flag(), Sortedness::Ascending);
  EXPECT_EQ(chunked_reverse(c).to_options(), (std::vector<std::optional<int64_t>>{3, 2, 1}));
}

TEST(GatherColumnTest, BorrowedIndexArrayNeverOwnsTheCallersMemory) {
  std::vector<uint32_t> positions{2, 0, 1};
  arrow::BorrowLedger ledger;
  {
    // The array reads the caller's vector in place, hence the equal data pointers, and the ledger
    // counts the borrow while it is live.
    auto a = borrowed_index_array(positions, &ledger);
    EXPECT_EQ(a.values().data(), positions.data());
    EXPECT_EQ(a.validity(), nullptr);
    // The storage must not report itself as unique, because the memory still belongs to
    // `positions`.
    EXPECT_FALSE(a.values().storage()->is_unique());
    auto sliced = a.sliced(1, 2);
    // A slice shares the borrow of its parent, so the count stays at 1 while the data pointer
    // moves on by one element.
    EXPECT_EQ(ledger.live(), 1u);
    EXPECT_EQ(sliced.values().data(), positions.data() + 1);
  }
  // The borrow ends once both the array and its slice are gone.
  EXPECT_EQ(ledger.live(), 0u);
  EXPECT_EQ(borrowed_index_array({}).len(), 0u);
}

}  // namespace
}  // namespace vexil
