/// Tests of the structural column operations: slice, split, rechunk, alignment, parts, append, full, masks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vexil-core/chunked_array/chunked_array.h"
#include "vexil-core/chunked_array/ops/align.h"
#include "vexil-testing/testing.h"

namespace vexil {
namespace {

using OptI = std::optional<int32_t>;

// Makes one chunk per inner vector, so a test spells out the chunk layout together with the
// values. The chunks are owned by the column after the move.
Int32Column int_column(std::vector<std::vector<OptI>> parts, std::string_view name = "a") {
  ChunkVec chunks;
  for (const auto& p : parts) {
    chunks.push_back(std::make_unique<arrow::PrimitiveArray<int32_t>>(
        arrow::PrimitiveArray<int32_t>::from_options(std::span<const OptI>(p))));
  }
  return Int32Column::from_chunks(NameStr(name), std::move(chunks));
}

// The counter runs on across chunks, so each value equals its row number: `sized({4, 6})` holds 0
// to 3 and then 4 to 9. A wrong cut therefore shows up in the values as well as in the lengths.
Int32Column sized(std::vector<size_t> lens) {
  std::vector<std::vector<OptI>> parts;
  int32_t next = 0;
  for (size_t n : lens) {
    std::vector<OptI> p;
    for (size_t i = 0; i < n; ++i) p.push_back(next++);
    parts.push_back(p);
  }
  return int_column(parts);
}

// Flattens the column, so two columns with different chunk layouts compare equal if their rows
// match. Use `lens` where the layout matters.
std::vector<OptI> rows(const Int32Column& c) {
  std::vector<OptI> out;
  for (auto& v : c.to_options()) out.push_back(v);
  return out;
}

// Lists the chunk lengths, empty chunks included.
std::vector<size_t> lens(const Int32Column& c) {
  std::vector<size_t> out;
  for (const auto& a : c.chunks()) out.push_back(a->len());
  return out;
}

TEST(ChunkedOpsTest, SliceAndSplitKeepFieldAndFlags) {
  Int32Column c = int_column({{1, 2}, {3, std::nullopt, 5}});
  c.set_sorted_flag(Sortedness::Ascending);
  // Rows 1 to 3 span the chunk boundary: one row comes from the first chunk and two from the
  // second. The null count has to be that of the window.
  Int32Column s = c.slice(1, 3);
  EXPECT_EQ(rows(s), (std::vector<OptI>{2, 3, std::nullopt}));
  EXPECT_EQ(s.null_count(), 1u);
  EXPECT_EQ(s.field(), c.field());
  EXPECT_EQ(s.is_sorted_flag(), Sortedness::Ascending);
  // Length 100 is clipped to the one row left after offset 4, and an offset beyond the five rows
  // gives an empty column instead of an error.
  EXPECT_EQ(c.slice(4, 100).len(), 1u);
  EXPECT_EQ(c.slice(9, 2).len(), 0u);
  Int32Column empty = c.slice(1, 0);
  // An empty slice still has one chunk, and with it the field and flags of its source.
  EXPECT_EQ(empty.n_chunks(), 1u);
  EXPECT_EQ(empty.is_sorted_flag(), Sortedness::Ascending);
  // A negative offset counts from the end: -2 of five rows starts at row 3, and length 5 is
  // clipped to 2.
  EXPECT_EQ(rows(c.slice_signed(-2, 5)), (std::vector<OptI>{std::nullopt, 5}));

  // -1 means position 4 of 5, so the right side gets the last row.
  auto [l, r] = c.split_at(-1);
  EXPECT_EQ(l.len(), 4u);
  EXPECT_EQ(rows(r), (std::vector<OptI>{5}));
  EXPECT_EQ(r.is_sorted_flag(), Sortedness::Ascending);
  // -10 reaches before the first row and is held at 0, which leaves the left side empty.
  auto [l2, r2] = c.split_at(-10);
  EXPECT_EQ(l2.len(), 0u);
  EXPECT_EQ(r2.len(), 5u);

  // Every side keeps at least one chunk; a boundary leaves an empty head of the next chunk on the left.
  Int32Column ten = sized({4, 6});
  struct Case {
    int64_t at;
    std::vector<size_t> left, right;
  };
  // For ten rows, -2 is position 8: the first chunk goes left whole and the second one, of six
  // rows, is cut into 4 and 2.
  for (const Case& cs : std::vector<Case>{{4, {4, 0}, {6}}, {-2, {4, 4}, {2}}, {10, {4, 6}, {0}}, {0, {0}, {4, 6}}}) {
    SCOPED_TRACE(cs.at);
    auto [sl, sr] = ten.split_at(cs.at);
    EXPECT_EQ(lens(sl), cs.left);
    EXPECT_EQ(lens(sr), cs.right);
  }
  EXPECT_EQ(rows(ten.slice_signed(-3, 5)), (std::vector<OptI>{7, 8, 9}));
  // Rows 2 to 6 are the last two rows of the first chunk and the first three of the second.
  EXPECT_EQ(lens(ten.slice(2, 5)), (std::vector<size_t>{2, 3}));
}

TEST(ChunkedOpsTest, MergeValidities) {
  Int32Column c = int_column({{1, 2}, {std::nullopt, 4}});
  Int32Column other = int_column({{std::nullopt, 2}, {3, std::nullopt}});
  // A row stays valid only if it is valid on both sides. Row 1 is the only such row: rows 0 and 3
  // are null in `other`, and row 2 is null in `c`, where the 3 of `other` does not fill it. Both
  // columns have the same chunk lengths here.
  c.merge_validities(other.chunks());
  EXPECT_EQ(rows(c), (std::vector<OptI>{std::nullopt, 2, std::nullopt, std::nullopt}));
  EXPECT_EQ(c.null_count(), 3u);
}

TEST(ChunkedOpsTest, RechunkAndMergedValidity) {
  Int32Column one = int_column({{1, 2}});
  // A column that already has one chunk keeps its value buffer, as the equal addresses show.
  EXPECT_EQ(one.rechunk().chunk(0).values().data(), one.chunk(0).values().data());
  // The empty chunk in the middle must add nothing to the merged values.
  Int32Column three = int_column({{1, 2}, {}, {3, 4, 5}});
  Int32Column merged = three.rechunk();
  EXPECT_EQ(merged.n_chunks(), 1u);
  EXPECT_EQ(rows(merged), rows(three));

  Int32Column mixed = int_column({{1, std::nullopt}, {2, 3}});
  // The bits of both chunks are joined in row order; the second chunk has no nulls and adds set
  // bits.
  std::optional<arrow::Bitmap> v = mixed.merged_validity();
  ASSERT_TRUE(v.has_value());
  std::vector<bool> bits;
  for (size_t i = 0; i < v->len(); ++i) bits.push_back(v->get_bit(i));
  EXPECT_EQ(bits, (std::vector<bool>{true, false, true, true}));
  // Without a null anywhere there is no bitmap at all, rather than one with all bits set.
  EXPECT_FALSE(int_column({{1}, {2}}).merged_validity().has_value());
}

TEST(ChunkedOpsTest, AlignChunkLayouts) {
  {
    // The inputs are named variables because a side that needs no new layout is borrowed, which
    // `is_owned()` tells, and must not outlive its source.
    Int32Column l = sized({3, 4});
    Int32Column r = sized({7});
    auto [a, b] = align_chunk_layouts(l, r);
    EXPECT_FALSE(a.is_owned());
    // The single chunk of the right side is cut to the layout of the left.
    EXPECT_EQ(lens(*b), (std::vector<size_t>{3, 4}));
  }
  {
    Int32Column l = sized({2, 5});
    Int32Column r = sized({5, 2});
    auto [a, b] = align_chunk_layouts(l, r);
    // When both sides have several chunks and the layouts differ, the left is rebuilt to match the
    // right. Its rows must stay the same.
    EXPECT_EQ(lens(*a), (std::vector<size_t>{5, 2}));
    EXPECT_EQ(rows(*a), rows(l));
    EXPECT_FALSE(b.is_owned());
  }
  {
    // Two single chunks of one length are taken as they are; of different lengths they are refused too.
    Int32Column l = sized({5});
    Int32Column r = sized({5});
    auto [a, b] = align_chunk_layouts(l, r);
    EXPECT_FALSE(a.is_owned() || b.is_owned());
    EXPECT_PANIC("expected arrays of the same length", (void)align_chunk_layouts(sized({7}), sized({5})));
  }
  Int32Column l = sized({3, 4});
  Int32Column r = sized({3, 3});
  // Seven rows against six cannot be paired, whatever the chunk layout.
  EXPECT_PANIC("expected arrays of the same length", (void)align_chunk_layouts(l, r));
}

TEST(ChunkedOpsTest, SplitIntoParts) {
  struct Case {
    std::vector<size_t> chunks;
    size_t n;
    std::vector<size_t> parts;
  };
  // With 1000 rows and 4 parts an even part is 250. Chunks of 240 to 260 serve as the parts
  // unchanged, while 100 and 300 are too uneven and the rows are cut afresh. Ten rows in 4 parts
  // give 10 / 4 = 2 each, and the last part takes the remaining 4. Two rows in 4 parts would give
  // size 0, so size 1 is used and the last two parts are empty. An empty column yields one empty
  // part even for 0 parts.
  const std::vector<Case> cases = {
      {{240, 260, 250, 250}, 4, {240, 260, 250, 250}},
      {{100, 300, 300, 300}, 4, {250, 250, 250, 250}},
      {{10}, 4, {2, 2, 2, 4}},
      {{2}, 4, {1, 1, 0, 0}},
      {{5}, 1, {5}},
      {{0}, 0, {0}},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    std::vector<Int32Column> parts = sized(cases[i].chunks).split_into_parts(cases[i].n);
    std::vector<size_t> got;
    for (const auto& p : parts) got.push_back(p.len());
    EXPECT_EQ(got, cases[i].parts);
  }
  Int32Column two = sized({2, 3});
  two.set_sorted_flag(Sortedness::Descending);
  // Asking for one part hands back the whole column, flag included, although it has two chunks.
  EXPECT_EQ(two.split_into_parts(1).front().is_sorted_flag(), Sortedness::Descending);
  // Zero parts is only accepted for an empty column, as the `{0}, 0` case shows; with rows present
  // it panics.
  EXPECT_PANIC("attempt to divide by zero", (void)sized({3}).split_into_parts(0));
}

TEST(ChunkedOpsTest, AppendChunksAndSortedness) {
  // Appending to an empty column takes over the chunks of the other side, so the layout is 2, 1
  // and not 0, 2, 1.
  Int32Column a = int_column({{}});
  ASSERT_OK(a.append(int_column({{1, 2}, {3}})));
  EXPECT_EQ(lens(a), (std::vector<size_t>{2, 1}));

  Int32Column b = int_column({{1, 2}});
  // Appending an empty column adds no chunk.
  ASSERT_OK(b.append(int_column({{}})));
  EXPECT_EQ(b.n_chunks(), 1u);
  EXPECT_EQ(b.name(), "a");

  struct Case {
    std::vector<OptI> left;
    Sortedness ls;
    std::vector<OptI> right;
    Sortedness rs;
    Sortedness want;
  };
  const auto A = Sortedness::Ascending;
  const auto D = Sortedness::Descending;
  const auto N = Sortedness::Not;
  // The order survives only if the rows are still ordered across the seam with their nulls at one
  // end. A single row fits either direction, so 3 then 1 becomes descending, and equal values at
  // the seam (4, 4) do no harm. Opposite directions lose the flag, and so does a null that ends up
  // in the middle (1, null, 2) or nulls at both ends (null, 1, 2, null). An empty left side takes
  // the flag of the right.
  const std::vector<Case> cases = {
      {{1, 2}, A, {3}, N, A},
      {{1, 2}, A, {0}, N, N},
      {{3}, N, {1}, N, D},
      {{std::nullopt}, N, {std::nullopt}, N, A},
      {{}, N, {5, 4}, D, D},
      {{5, 4}, D, {4, 1}, D, D},
      {{5, 4}, D, {1, 4}, A, N},
      {{1, std::nullopt}, A, {2}, N, N},
      {{std::nullopt, 1}, A, {2, std::nullopt}, A, N},
      {{1, 2}, A, {std::nullopt}, N, A},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    Int32Column l = int_column({cases[i].left});
    // Set on the left side only and before the sorted flag, so the check below shows that neither
    // setting the sortedness nor appending clears it, even where the order is lost.
    l.set_flags(kFlagFastExplode);
    l.set_sorted_flag(cases[i].ls);
    Int32Column r = int_column({cases[i].right});
    r.set_sorted_flag(cases[i].rs);
    ASSERT_OK(l.append(r));
    EXPECT_EQ(l.is_sorted_flag(), cases[i].want);
    EXPECT_TRUE(l.can_fast_explode());
    EXPECT_EQ(l.len(), cases[i].left.size() + cases[i].right.size());
  }
}

TEST(ChunkedOpsTest, FullAndFullNull) {
  Float64Column f = Float64Column::full("f", 1.5, 3);
  // A repeated value is sorted by nature, so `full` sets the ascending flag and no other;
  // `full_null` sets none.
  EXPECT_EQ(f.flags(), kFlagSortedAsc);
  EXPECT_EQ(f.get(2), 1.5);
  EXPECT_EQ(Float64Column::full_null("f", 3).null_count(), 3u);
  EXPECT_EQ(Float64Column::full_null("f", 3).flags(), 0u);

  BooleanColumn t = BooleanColumn::full("b", true, 10);
  EXPECT_EQ(boolean_true_count(t), 10u);
  EXPECT_EQ(boolean_true_count(BooleanColumn::full("b", false, 10)), 0u);

  const std::string long_value(40, 'z');
  StringColumn s = StringColumn::full("s", long_value, 4);
  EXPECT_EQ(s.get(3), std::optional<std::string_view>(long_value));
  // A 40-byte text is too long to be held inline, and the whole column needs just one data buffer
  // for it.
  EXPECT_EQ(s.chunk(0).data_buffers()->size(), 1u);
  EXPECT_EQ(StringColumn::full_null("s", 2).get(1), std::nullopt);

  BinaryOffsetColumn bo = BinaryOffsetColumn::full("b", arrow::value_bytes(std::string_view("xy")), 3);
  EXPECT_EQ(bo.get(2)->size(), 2u);
  EXPECT_EQ(BinaryOffsetColumn::full_null("b", 2).null_count(), 2u);

  // The model column is empty: only its name and type are taken over, while the length comes from
  // the argument.
  BinaryColumn like = BinaryColumn::from_slice("bin", std::vector<std::span<const uint8_t>>{});
  BinaryColumn nulls = BinaryColumn::full_null_like(like, 3);
  EXPECT_EQ(nulls.name(), "bin");
  EXPECT_EQ(nulls.null_count(), 3u);
}

TEST(ChunkedOpsTest, NullMasksAndRelabel) {
  Int32Column c = int_column({{1, std::nullopt}, {3}});
  // The masks keep the name of the source but have no nulls themselves: a null row becomes true in
  // one and false in the other.
  BooleanColumn nulls = c.is_null();
  BooleanColumn valid = c.is_not_null();
  EXPECT_EQ(nulls.name(), "a");
  EXPECT_EQ(boolean_true_count(nulls), 1u);
  EXPECT_EQ(boolean_true_count(valid), 2u);
  EXPECT_EQ(nulls.get(1), true);
  // Row 2 lies in the second chunk, so row numbers run on across the chunks of the mask.
  EXPECT_EQ(valid.get(2), true);
  EXPECT_EQ(nulls.null_count(), 0u);

  BooleanColumn mixed = BooleanColumn::from_options("m", std::vector<std::optional<bool>>{true, std::nullopt, false});
  // A null counts as not true, so only the first of the three rows is counted.
  EXPECT_EQ(boolean_true_count(mixed), 1u);

  std::vector<std::optional<std::string_view>> v = {"abc", std::nullopt};
  StringColumn s = StringColumn::from_options("s", v);
  s.set_sorted_flag(Sortedness::Descending);
  // The way to binary and back must keep values, nulls and the sorted flag. The way back does not
  // check the bytes, which is fine here because they came from a string column.
  BinaryColumn b = string_column_to_binary(s);
  StringColumn back = binary_column_to_string_unchecked(b);
  EXPECT_EQ(back.get(0), std::optional<std::string_view>("abc"));
  EXPECT_EQ(back.null_count(), 1u);
  EXPECT_EQ(back.is_sorted_flag(), Sortedness::Descending);
  EXPECT_EQ(back.dtype(), DataType::string());
}

TEST(ChunkedOpsTest, MatchChunksAndFlatten) {
  Int32Column c = sized({10});
  c.set_sorted_flag(Sortedness::Ascending);
  // The wanted lengths add up to the ten rows of the column.
  std::vector<size_t> want = {4, 6};
  Int32Column m = c.match_chunks(want);
  EXPECT_EQ(lens(m), want);
  // Unlike `slice`, `match_chunks` drops the sorted flag, although the rows are unchanged.
  EXPECT_EQ(m.flags(), 0u);
  EXPECT_EQ(m.name(), "a");

  std::vector<std::vector<uint64_t>> parts = {{1, 2}, {}, {3, 4, 5}};
  // The parts keep their order in the output even though they are copied in parallel, and an empty
  // part adds nothing.
  std::vector<uint64_t> flat = flatten_in_parallel<uint64_t>(parts);
  EXPECT_EQ(flat, (std::vector<uint64_t>{1, 2, 3, 4, 5}));
}

}  // namespace
}  // namespace vexil
