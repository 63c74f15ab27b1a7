/// Tests of ChunkedColumn construction, flags, row access, iteration and AnyValue reads.
#include "vexil-core/chunked_array/chunked_array.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vexil-arrow/array/null/null.h"
#include "vexil-core/chunked_array/any_value_access.h"
#include "vexil-testing/testing.h"

namespace vexil {
namespace {

using OptI = std::optional<int32_t>;

// Builds an Int32 column with one chunk per list.
Int32Column int_column(std::vector<std::vector<OptI>> parts, std::string_view name = "a") {
  // Each inner list becomes its own chunk, even an empty one, so `{{}, {1}}` gives two chunks
  // while an empty outer list gives none. The tests below use both shapes.
  ChunkVec chunks;
  for (const auto& p : parts) {
    chunks.push_back(std::make_unique<arrow::PrimitiveArray<int32_t>>(
        arrow::PrimitiveArray<int32_t>::from_options(std::span<const OptI>(p))));
  }
  return Int32Column::from_chunks(NameStr(name), std::move(chunks));
}

// Totals are sums over the chunks: 2 + 0 + 3 = 5 rows and 1 + 0 + 1 = 2 nulls. The middle chunk
// adds nothing to either, yet it still counts in n_chunks, and a fresh column starts with a zero
// flag word.
TEST(ChunkedColumnTest, CountsLengthAndNullsOverChunksKeepingEmptyOnes) {
  Int32Column c = int_column({{1, std::nullopt}, {}, {3, std::nullopt, 5}});
  EXPECT_EQ(c.len(), 5u);
  EXPECT_EQ(c.null_count(), 2u);
  EXPECT_EQ(c.n_chunks(), 3u);
  EXPECT_EQ(c.flags(), 0u);
  EXPECT_EQ(c.name(), "a");
  EXPECT_EQ(c.dtype(), DataType::int32());

  // With no chunks at all the name and type can't come from an array, and both counts must still
  // be zero.
  Int32Column none = Int32Column::from_chunks("x", {});
  EXPECT_EQ(none.len(), 0u);
  EXPECT_EQ(none.null_count(), 0u);
}

TEST(ChunkedColumnTest, LengthLimitIsErrorOrPanic) {
  // Null-type chunks hold no buffers, so a column at the limit costs nothing; only their counts are read.
  auto make_chunks = [](std::initializer_list<size_t> lens) {
    ChunkVec chunks;
    for (size_t n : lens) chunks.push_back(std::make_unique<arrow::NullArray>(arrow::NullArray::of_len(n)));
    return chunks;
  };
  // The limit is inclusive: kMaxColumnLength - 1 rows plus 1 row lands exactly on it and is
  // accepted, while one row more is refused below.
  ASSERT_OK_AND_ASSIGN(BooleanColumn ok, BooleanColumn::try_from_chunks("b", make_chunks({kMaxColumnLength - 1, 1})));
  EXPECT_EQ(ok.len(), kMaxColumnLength);
  EXPECT_ENGINE_ERROR(ComputeError, "maximum length reached",
                      BooleanColumn::try_from_chunks("b", make_chunks({kMaxColumnLength, 1})));
  // The same oversized input has two outcomes: try_from_chunks returns an error the caller can
  // handle, from_chunks panics.
  EXPECT_PANIC("Vexil' maximum length reached. Consider compiling with 'bigidx' feature.",
               (void)BooleanColumn::from_chunks("b", make_chunks({kMaxColumnLength, 1})));
  // Appending past the limit fails and leaves the column as it was.
  BooleanColumn big = std::move(ok);
  BooleanColumn one = BooleanColumn::full_null("b", 1);
  EXPECT_ENGINE_ERROR(ComputeError, "maximum length reached", big.append(one));
  EXPECT_EQ(big.len(), kMaxColumnLength);
  // Still the two chunks from make_chunks, so a refused append must not leave the other column's
  // chunk behind.
  EXPECT_EQ(big.n_chunks(), 2u);
}

// The element type is fixed by the array, so a field that names another type is a programming
// error and panics instead of returning an error. A matching field is kept by the column as given.
TEST(ChunkedColumnTest, FieldFromArrayChecksTheTypeVariant) {
  auto field = std::make_shared<const Field>(Field{"r", DataType::int32()});
  EXPECT_PANIC("left: Int32", (void)IdxColumn::from_field_and_array(
                                  field, arrow::PrimitiveArray<uint32_t>::from_slice(std::vector<uint32_t>{1})));
  auto good = std::make_shared<const Field>(Field{"r", DataType::uint32()});
  IdxColumn c = IdxColumn::from_field_and_array(good, arrow::PrimitiveArray<uint32_t>::from_slice(std::vector<uint32_t>{1, 2}));
  EXPECT_EQ(c.len(), 2u);
  EXPECT_EQ(c.field(), good);
}

TEST(ChunkedColumnTest, RenameCopyAndClear) {
  Int32Column c = int_column({{1, 2}, {3}});
  // The flag is set before the copy is taken, so that the copy can be seen to carry it along with
  // the chunks.
  c.set_sorted_flag(Sortedness::Ascending);
  Int32Column copy = c;
  // Renaming the copy must give it a field of its own. Were the shared field changed in place, `c`
  // would be renamed too.
  copy.rename("b");
  EXPECT_EQ(c.name(), "a");
  EXPECT_EQ(copy.name(), "b");
  EXPECT_EQ(copy.is_sorted_flag(), Sortedness::Ascending);
  // The copy shares the chunk buffers.
  EXPECT_EQ(copy.chunk(0).values().data(), c.chunk(0).values().data());

  // Clearing drops the rows but not the description: one chunk of zero rows remains, with the same
  // field and the same sorted flag.
  Int32Column cleared = c.clear();
  EXPECT_EQ(cleared.len(), 0u);
  EXPECT_EQ(cleared.n_chunks(), 1u);
  EXPECT_EQ(cleared.field(), c.field());
  EXPECT_EQ(cleared.is_sorted_flag(), Sortedness::Ascending);

  // As with rename, a new data type replaces the field of this column alone, and the earlier copy
  // still reads as int32.
  c.set_dtype(DataType::date());
  EXPECT_EQ(c.dtype(), DataType::date());
  EXPECT_EQ(copy.dtype(), DataType::int32());

  // The two chunks {1, 2} and {3} are merged into one of three rows. Row order doesn't change, so
  // the sorted flag may stay.
  c.release_spare_capacity();
  EXPECT_EQ(c.n_chunks(), 1u);
  EXPECT_EQ(c.len(), 3u);
  EXPECT_EQ(c.is_sorted_flag(), Sortedness::Ascending);
}

// Bit 1 marks ascending and bit 2 descending, and the sorted setter touches just these two. From 5
// (4 + 1), Descending gives 4 + 2 = 6, and Not then leaves 4, so the unrelated bit survives both
// calls.
TEST(ChunkedColumnTest, FlagWordRules) {
  Int32Column c = int_column({{1}});
  c.set_flags(5);
  c.set_sorted_flag(Sortedness::Descending);
  EXPECT_EQ(c.flags(), 6u);
  c.set_sorted_flag(Sortedness::Not);
  EXPECT_EQ(c.flags(), 4u);
  // set_flags stores the word unchecked. With 3 both sorted bits are set: is_sorted_any merely
  // asks whether one is present, but is_sorted_flag can't name a single order and panics.
  c.set_flags(3);
  EXPECT_TRUE(c.is_sorted_any());
  EXPECT_PANIC("assertion failed: !is_sorted_asc || !is_sorted_dsc", (void)c.is_sorted_flag());
  // A word of 8 lies outside the bits used above. Storing it succeeds; reading it back panics, and
  // so does copying the column.
  c.set_flags(8);
  EXPECT_PANIC("", (void)c.flags());
  EXPECT_PANIC("", (void)Int32Column(c));
}

TEST(ChunkedColumnTest, FirstAndLastNonNull) {
  struct Case {
    std::vector<std::vector<OptI>> parts;
    Sortedness sorted;
    std::optional<size_t> first, last;
  };
  // Expected positions are rows of the whole column, not of a chunk. In the fifth case the first
  // chunk is row 0, the empty one adds none, and the third chunk covers rows 1 to 3, which puts
  // the 7 at row 2 for both answers.
  const std::vector<Case> cases = {
      {{}, Sortedness::Not, std::nullopt, std::nullopt},
      {{{1, 2, 3, 4, 5}}, Sortedness::Not, 0, 4},
      {{{std::nullopt, std::nullopt, 1, 2}, {3, 4}}, Sortedness::Ascending, 2, 5},
      {{{1, 2, 3, 4}, {std::nullopt, std::nullopt}}, Sortedness::Ascending, 0, 3},
      {{{std::nullopt}, {}, {std::nullopt, 7, std::nullopt}, {std::nullopt}}, Sortedness::Not, 2, 2},
      {{{std::nullopt, std::nullopt}}, Sortedness::Not, std::nullopt, std::nullopt},
      // An empty chunk without validity must not answer for the null rows after it.
      {{{}, {std::nullopt, 1}}, Sortedness::Not, 1, 1},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    Int32Column c = int_column(cases[i].parts);
    // The flag is set by hand and not checked against the data, so the Ascending cases keep their
    // nulls together at one end, as a sorted column does.
    c.set_sorted_flag(cases[i].sorted);
    EXPECT_EQ(c.first_non_null(), cases[i].first);
    EXPECT_EQ(c.last_non_null(), cases[i].last);
  }
}

TEST(ChunkedColumnTest, RowLookupFromBothEnds) {
  struct Case {
    std::vector<size_t> lens;
    size_t index;
    ChunkedIndex want;
  };
  // Row 7 of lengths {5, 5} is row 7 - 5 = 2 of chunk 1, and row 5 is already the start of that
  // chunk. With {3, 0, 4}, row 3 must skip the empty chunk and land on {2, 0}, since {1, 0} names
  // no row.
  const std::vector<Case> cases = {
      {{5, 5}, 7, {1, 2}}, {{5, 5}, 5, {1, 0}}, {{5, 5}, 4, {0, 4}}, {{3, 0, 4}, 3, {2, 0}},
      {{3, 0, 4}, 4, {2, 1}}, {{3, 0, 4}, 6, {2, 3}}, {{3, 0, 4}, 2, {0, 2}}, {{4}, 3, {0, 3}},
  };
  for (const auto& cs : cases) {
    std::vector<std::vector<OptI>> parts;
    // Builds a chunk of n ones; the lookup depends on chunk lengths alone, so the values are of no
    // interest.
    for (size_t n : cs.lens) parts.emplace_back(n, OptI(1));
    Int32Column c = int_column(parts);
    EXPECT_EQ(c.index_to_chunked_index(cs.index), cs.want) << cs.index;
  }
  Int32Column c = int_column({{1, std::nullopt}, {3, 4, 5}});
  EXPECT_EQ(c.get(0), 1);
  EXPECT_EQ(c.get(1), std::nullopt);
  EXPECT_EQ(c.get(4), 5);
  EXPECT_EQ(c.first_value(), 1);
  // An index equal to the length is already out of range. get panics for it, while try_get returns
  // an OutOfBounds error for the same index.
  EXPECT_PANIC("index: 5 out of bounds for len: 5", (void)c.get(5));
  EXPECT_PANIC("index: 6 out of bounds for len: 5", (void)c.get(6));
  EXPECT_ENGINE_ERROR(OutOfBounds, "index 5 is out of bounds for sequence of length 5", c.try_get(5));
  EXPECT_PANIC("index: 0 out of bounds for len: 0", (void)int_column({{}}).first_value());
  // A single span can't cover two chunks, so the two-chunk column is refused and the one-chunk
  // column succeeds.
  EXPECT_ENGINE_ERROR(ComputeError, "chunked array is not contiguous", c.contiguous_values());
  ASSERT_OK_AND_ASSIGN(auto values, int_column({{4, 5}}).contiguous_values());
  EXPECT_EQ(values.size(), 2u);
}

TEST(ChunkedColumnTest, StringRowsInlineAndInBuffers) {
  // In the Arrow view layout a string of up to 12 bytes is stored inside the view itself and a
  // longer one in a data buffer, so 12 and 13 bytes sit on either side of that limit.
  const std::string twelve(12, 'x');
  const std::string thirteen(13, 'y');
  std::vector<std::optional<std::string_view>> v = {twelve, std::nullopt, thirteen};
  StringColumn c = StringColumn::from_options("s", v);
  EXPECT_EQ(c.get(0), std::optional<std::string_view>(twelve));
  EXPECT_EQ(c.get(1), std::nullopt);
  EXPECT_EQ(c.get(2), std::optional<std::string_view>(thirteen));
  EXPECT_EQ(c.null_count(), 1u);

  std::vector<std::optional<std::span<const uint8_t>>> b = {arrow::value_bytes(std::string_view("ab")),
                                                            std::nullopt};
  BinaryOffsetColumn bo = BinaryOffsetColumn::from_options("b", b);
  ASSERT_OK_AND_ASSIGN(AnyValue av0, column_get_any_value(bo, 0));
  ASSERT_TRUE(av0.is(AvTag::Binary));
  EXPECT_EQ(av0.get_if<av::Binary>()->bytes.size(), 2u);
  ASSERT_OK_AND_ASSIGN(AnyValue av1, column_get_any_value(bo, 1));
  EXPECT_TRUE(av1.is_null());
}

TEST(ChunkedColumnTest, IteratorMeetsInTheMiddleAndSkips) {
  // The rows are 1, null, 3, 4, 5. Taking from both ends, the back yields 5 and 4 and the front 1,
  // null and 3; the two then meet, and both must report the end without handing out a row twice.
  Int32Column c = int_column({{1, std::nullopt}, {}, {3, 4}, {5}});
  ColumnIter<Int32Type> it = c.iter();
  EXPECT_EQ(it.len(), 5u);
  EXPECT_EQ(it.next().row(), 1);
  EXPECT_EQ(it.next_back().row(), 5);
  EXPECT_EQ(it.next_back().row(), 4);
  // A null row and the end of the column are separate answers, so a loop that stops on null would
  // lose the rows after it.
  EXPECT_TRUE(it.next().is_null());
  EXPECT_EQ(it.next().row(), 3);
  EXPECT_TRUE(it.next().is_end());
  EXPECT_TRUE(it.next_back().is_end());
  // The hint is not lowered as rows are taken: it still gives the full length after the iterator
  // has run out.
  EXPECT_EQ(it.size_hint().first, 5u);

  ColumnIter<Int32Type> it2 = c.iter();
  // nth(3) uses up rows 0 to 3 and returns the last of them, 4. One row is left, so skip_n(5)
  // skips it and returns the 4 steps it could not make.
  EXPECT_EQ(it2.nth(3).row(), 4);
  EXPECT_EQ(it2.skip_n(5), 4u);
  ColumnIter<Int32Type> it3 = c.iter();
  EXPECT_EQ(it3.nth_back(1).row(), 4);

  BooleanColumn b = BooleanColumn::from_options("b", std::vector<std::optional<bool>>{true, std::nullopt, false});
  ColumnIter<BooleanType> bi = b.iter();
  EXPECT_EQ(bi.next().row(), true);
  EXPECT_TRUE(bi.next().is_null());
  EXPECT_EQ(bi.next().row(), false);
  EXPECT_TRUE(bi.next().is_end());
}

TEST(ChunkedColumnTest, AnyValueReadsFollowTheDataType) {
  Int64Column c = Int64Column::from_slice("t", std::vector<int64_t>{7});
  // The stored values stay int64; the data type alone decides that 7 is read as a Datetime, with
  // the unit and zone taken from the type.
  c.set_dtype(DataType::datetime(TimeUnit::Milliseconds, NameStr("UTC")));
  ASSERT_OK_AND_ASSIGN(AnyValue v, column_get_any_value(c, 0));
  ASSERT_TRUE(v.is(AvTag::Datetime));
  EXPECT_EQ(v.get_if<av::Datetime>()->value, 7);
  EXPECT_EQ(v.get_if<av::Datetime>()->zone, std::optional<std::string_view>("UTC"));
  EXPECT_ENGINE_ERROR(OutOfBounds, "index 1 is out of bounds for sequence of length 1", column_get_any_value(c, 1));

  // A null row is Null even under Unknown; a valid row under Unknown is a broken invariant.
  Int32Column n = int_column({{std::nullopt, 1}});
  n.set_dtype(DataType::unknown(UnknownKind::any()));
  ASSERT_OK_AND_ASSIGN(AnyValue nv, column_get_any_value(n, 0));
  EXPECT_TRUE(nv.is_null());
  EXPECT_PANIC("not implemented for", (void)column_get_any_value(n, 1));
}

TEST(ChunkedColumnTest, VectorsInAndOut) {
  arrow::Vec<uint32_t> v;
  for (uint32_t x : {3u, 1u, 2u}) v.push_back(x);
  // The address is noted before the move so that the check below can show the column took over the
  // buffer without copying it. With no nulls there is no validity bitmap either.
  const uint32_t* raw = v.data();
  IdxColumn idx = row_idx_column_from_vec("i", std::move(v));
  EXPECT_EQ(idx.chunk(0).values().data(), raw);
  EXPECT_EQ(idx.len(), 3u);
  EXPECT_EQ(idx.chunk(0).validity(), nullptr);

  // The variant's alternative depends on the data: without nulls it is index 0, a plain vector,
  // and a single null anywhere switches the whole result to index 1, a vector of optionals.
  // Callers must check the index first.
  auto plain = int_column({{1, 2}, {3}}).to_vec_null_aware();
  ASSERT_EQ(plain.index(), 0u);
  EXPECT_EQ(std::get<0>(plain), (std::vector<int32_t>{1, 2, 3}));
  auto opt = int_column({{1, std::nullopt}, {3}}).to_vec_null_aware();
  ASSERT_EQ(opt.index(), 1u);
  EXPECT_EQ(std::get<1>(opt), (std::vector<OptI>{1, std::nullopt, 3}));

  EXPECT_EQ(Int64Column::from_vec("e", {}).n_chunks(), 1u);

  const std::vector<uint32_t> borrowed = {9, 8};
  IdxColumn over = IdxColumn::over_borrowed_slice("o", borrowed);
  EXPECT_EQ(over.get(1), 8u);
  arrow::Buffer<uint32_t> values = over.chunk(0).values();
  // Dropping the column leaves `values` as a remaining handle, yet mutable access is still
  // refused, because the memory belongs to the const vector `borrowed`, which must also outlive
  // the handle.
  over = IdxColumn();
  EXPECT_FALSE(values.get_mut().has_value());
}

}  // namespace
}  // namespace vexil
