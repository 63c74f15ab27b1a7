/// Tests of the Series handle: construction by DataType, copy-on-write changes, sortedness and appends.
#include <gtest/gtest.h>

#include "vexil-arrow/array/null/null.h"
#include "vexil-core/series/from_arrow_chunks.h"
#include "vexil-core/tests/series_test_util.h"
#include "vexil-core/tests/tag_type_lists.h"
#include "vexil-testing/testing.h"

namespace vexil {
namespace {

using test::make_series;
using test::values_of;

TEST(SeriesHandleTest, FromChunksAndDtype) {
  Series ints = make_series<Int32Type>("a", {1, std::nullopt, 3});
  ChunkVec chunks;
  // Building a Series consumes the chunk vector, so boxed clones are passed and ints stays usable.
  // The second pass over its one chunk gives 3 + 3 rows and 1 + 1 nulls.
  for (const auto& c : ints.chunks()) chunks.push_back(c->boxed_clone());
  chunks.push_back(ints.chunks()[0]->boxed_clone());
  Series s = series_from_chunks_and_dtype("b", std::move(chunks), DataType::int32());
  EXPECT_EQ(s.len(), 6u);
  EXPECT_EQ(s.null_count(), 2u);
  EXPECT_EQ(s.name(), "b");
  // Chunks carry no order information, so a Series built from them starts with no flags set.
  EXPECT_EQ(s.flags(), 0u);

  // A Null Series is measured only: chunks of 3 and 4 rows give 7 rows in one chunk.
  ChunkVec nulls;
  nulls.push_back(arrow::null_array_boxed(3));
  nulls.push_back(arrow::null_array_boxed(4));
  Series n = series_from_chunks_and_dtype("n", std::move(nulls), DataType::null());
  EXPECT_EQ(n.len(), 7u);
  EXPECT_EQ(n.n_chunks(), 1u);

  // An empty chunk list is allowed when the dtype is known. With an unknown dtype there is nothing
  // to build, and the call stops with a panic because it has no error result.
  Series empty = series_from_chunks_and_dtype("e", {}, DataType::string());
  EXPECT_EQ(empty.len(), 0u);
  EXPECT_PANIC("dtype is unknown", (void)series_from_chunks_and_dtype("u", {}, DataType::unknown(UnknownKind::any())));
}

TEST(SeriesHandleTest, FullNullTypes) {
  struct Case {
    DataType in;
    DataType out;
  };
  // 2^63 is one above the Int64 maximum, so the shift is done in 128 bits.
  const __int128 two63 = __int128(1) << 63;
  // An unknown integer takes the first type that holds its value: 5 fits Int32, 2^40 needs Int64,
  // 2^63 needs UInt64. -2^70 fits none of them and falls back to Null, as does an unknown of any
  // kind.
  std::vector<Case> cases = {
      {DataType::unknown(UnknownKind::integer(5)), DataType::int32()},
      {DataType::unknown(UnknownKind::integer(__int128(1) << 40)), DataType::int64()},
      {DataType::unknown(UnknownKind::integer(two63)), DataType::uint64()},
      {DataType::unknown(UnknownKind::integer(-(__int128(1) << 70))), DataType::null()},
      {DataType::unknown(UnknownKind::any()), DataType::null()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in.debug());
    Series s = series_full_null("x", 3, c.in);
    EXPECT_EQ(s.dtype(), c.out);
    EXPECT_EQ(s.len(), 3u);
    EXPECT_EQ(s.null_count(), 3u);
  }
}

// Construction by DataType runs one body per tag of the Series list, so a tag missing from the
// dispatch (or a dispatch naming a tag without a Series form) fails here.
template <class T>
class SeriesByDtypeTest : public ::testing::Test {};
TYPED_TEST_SUITE(SeriesByDtypeTest, test::SeriesTagTypes, test::TagNames);

TYPED_TEST(SeriesByDtypeTest, FullNullAndFromChunksKeepTheType) {
  const DataType dtype = TypeParam::dtype();
  // Zero rows are tried as well as three, since a type must not get lost when there is no value to
  // show it.
  for (size_t n : {size_t{0}, size_t{3}}) {
    SCOPED_TRACE(n);
    Series s = series_full_null("x", n, dtype);
    EXPECT_EQ(s.dtype(), dtype);
    EXPECT_EQ(s.len(), n);
    EXPECT_EQ(s.null_count(), n);
    // Reading the length through the concrete column type ties the tag to the column behind it,
    // beyond what the dtype alone tells.
    EXPECT_EQ(downcast_series<TypeParam>(s).len(), n);

    // The chunks of one Series of the type rebuild a Series of the same type and rows.
    ChunkVec chunks;
    for (const auto& c : s.chunks()) chunks.push_back(c->boxed_clone());
    Series again = series_from_chunks_and_dtype("y", std::move(chunks), dtype);
    EXPECT_EQ(again.dtype(), dtype);
    EXPECT_EQ(again.len(), n);
    EXPECT_EQ(again.null_count(), n);
    EXPECT_EQ(again.name(), "y");
  }
}

// The tags with columns but no Series form stop as broken invariants, with the texts of each entry.
template <class T>
class SeriesColumnOnlyTest : public ::testing::Test {};
// These tags are the counterpart of the list above: there construction must work, here it must
// stop.
TYPED_TEST_SUITE(SeriesColumnOnlyTest, test::ColumnOnlyTagTypes, test::TagNames);

TYPED_TEST(SeriesColumnOnlyTest, ConstructionStops) {
  const DataType dtype = TypeParam::dtype();
  // The full-null entry names the dtype in its text, while the chunk entry gives the general
  // unreachable text. An empty chunk list is enough there, so no array of the type has to be made.
  EXPECT_PANIC(fmt::format("not implemented for dtype {}", dtype.debug()), (void)series_full_null("x", 1, dtype));
  EXPECT_PANIC("internal error: entered unreachable code", (void)series_from_chunks_and_dtype("u", {}, dtype));
}

TEST(SeriesHandleTest, CopyOnWriteRename) {
  Series a = make_series<Int64Type>("old", {1, 2});
  // Copying the handle shares one object. Renaming b must first give it an object of its own, or a
  // would change its name as well.
  Series b = a;
  b.rename("new");
  EXPECT_EQ(a.name(), "old");
  EXPECT_EQ(b.name(), "new");
  EXPECT_FALSE(a.same_object(b));
  // The value buffers stay shared by both objects.
  EXPECT_EQ(downcast_series<Int64Type>(a).chunk(0).values().data(),
            downcast_series<Int64Type>(b).chunk(0).values().data());

  // After the first rename b is the sole holder of its object, so the second one changes it in
  // place and the address stays the same.
  const SeriesImpl* before = &b.impl();
  b.rename("again");
  EXPECT_EQ(&b.impl(), before);
}

TEST(SeriesHandleTest, Sortedness) {
  Series one = make_series<Int32Type>("s", {5});
  // A single row is sorted in both directions, and it is recorded as Ascending whichever order was
  // asked for.
  series_set_sortedness(one, Sortedness::Descending);
  EXPECT_EQ(series_sortedness(one), Sortedness::Ascending);

  Series s = make_series<Int32Type>("s", {3, 2, 1});
  // Sortedness shares the flag word with other facts. Clearing it may remove only the order bits,
  // so the fast-explode bit has to remain.
  s.set_flags(kFlagSortedDsc | kFlagFastExplode);
  EXPECT_EQ(series_sortedness(s), Sortedness::Descending);
  series_set_sortedness(s, Sortedness::Not);
  EXPECT_EQ(s.flags(), kFlagFastExplode);
}

TEST(SeriesHandleTest, AppendChecksAndCastsNull) {
  Series s = make_series<Int32Type>("s", {1, 2});
  Series other = make_series<Int64Type>("o", {3});
  // The types are compared before anything is changed, so a refused append leaves s with its two
  // rows.
  EXPECT_ENGINE_ERROR(SchemaMismatch, "type Int64 is incompatible with expected type Int32", series_append(s, other));
  EXPECT_EQ(s.len(), 2u);

  // A Null series is the exception to the type check: its rows are cast to the target type, giving
  // 2 + 3 rows of Int32.
  ASSERT_OK(series_append(s, series_new_null("n", 3)));
  EXPECT_EQ(s.len(), 5u);
  EXPECT_EQ(s.dtype(), DataType::int32());
  EXPECT_EQ((values_of<Int32Type>(s)),
            (std::vector<std::optional<int32_t>>{1, 2, std::nullopt, std::nullopt, std::nullopt}));

  // The implementation refuses a mismatch with its own text when called directly.
  Series t = make_series<Int64Type>("t", {1});
  EXPECT_ENGINE_ERROR(SchemaMismatch, "cannot append series, data types don't match",
                      t.make_mut().append(make_series<StringType>("x", {"a"})));
  EXPECT_EQ(t.len(), 1u);
}

TEST(SeriesHandleTest, AppendSharedLeavesOtherHolders) {
  Series s = make_series<Int32Type>("s", {1});
  // Both handles hold the same object here, so the changes to s must go to an object of its own
  // while copy keeps its single row.
  Series copy = s;
  ASSERT_OK(series_append_owned(s, make_series<Int32Type>("o", {2, 3})));
  // Appending adds chunks, while extending merges the rows into one, so the four rows end up in a
  // single chunk.
  ASSERT_OK(series_extend(s, make_series<Int32Type>("o", {4})));
  EXPECT_EQ(s.len(), 4u);
  EXPECT_EQ(s.n_chunks(), 1u);
  EXPECT_EQ(copy.len(), 1u);
}

TEST(SeriesHandleTest, ExtendGrowsASoleHeldChunkInPlace) {
  Series s = make_series<Int64Type>("s", {1, std::nullopt});
  // A second holder of the chunk's memory: the general path copies and the holder keeps its rows.
  const arrow::ArrayRef shared = s.chunks()[0]->boxed_clone();
  // Growing the chunk in place here would change memory that the second holder still reads, so its
  // length is checked right after the call.
  ASSERT_OK(series_extend(s, make_series<Int64Type>("o", {3})));
  EXPECT_EQ(shared->len(), 2u);
  // The previous call left s with a new chunk that the second holder does not share. One null and
  // one value are added, which also makes the validity grow.
  ASSERT_OK(series_extend(s, make_series<Int64Type>("o", {std::nullopt, 5})));
  // Now held alone: grown in place, values and validity appended, the order flag follows the rows.
  ASSERT_OK(series_extend(s, make_series<Int64Type>("o", {6})));
  EXPECT_EQ(s.n_chunks(), 1u);
  EXPECT_EQ(s.null_count(), 2u);
  EXPECT_EQ(values_of<Int64Type>(s), (std::vector<std::optional<int64_t>>{1, std::nullopt, 3, std::nullopt, 5, 6}));
  Series sorted = make_series<Int64Type>("a", {1, 2});
  series_set_sortedness(sorted, Sortedness::Ascending);
  // A 0 after 1 and 2 breaks the ascending order. If the flag stayed, code that relies on it would
  // treat unsorted rows as sorted.
  ASSERT_OK(series_extend(sorted, make_series<Int64Type>("a", {0})));
  EXPECT_EQ(series_sortedness(sorted), Sortedness::Not);
}

TEST(SeriesHandleTest, IntoChunksAndTakeColumn) {
  Series s = make_series<Int32Type>("s", {1});
  // Each append adds the other side's chunk without merging, so s ends with three chunks of one
  // row.
  ASSERT_OK(series_append(s, make_series<Int32Type>("s", {2})));
  ASSERT_OK(series_append(s, make_series<Int32Type>("s", {3})));
  Series other = s;
  // Taking the chunks out of s must not empty the object that other still holds.
  ChunkVec chunks = series_into_chunks(s);
  EXPECT_EQ(chunks.size(), 3u);
  EXPECT_EQ(other.n_chunks(), 3u);
  EXPECT_EQ(other.len(), 3u);

  // The column is taken out by its concrete type, and other remains readable afterwards.
  Int32Column col = take_column_from_owned_series<Int32Column>(other);
  EXPECT_EQ(col.len(), 3u);
  EXPECT_EQ(other.len(), 3u);
  // The requested column type must match the Series exactly. A mismatch is a programming error, so
  // it stops with a panic and does no cast.
  EXPECT_PANIC("implementation error", (void)take_column_from_owned_series<Int64Column>(other));
}

TEST(SeriesHandleTest, SingleChunkContainer) {
  auto [s, slot] = series_single_chunk_container("c", arrow::null_array_boxed(0), DataType::null());
  // The returned pointer leads straight to the chunk slot inside the Series, so a caller can
  // replace the chunk in place. It holds only while the Series is the sole owner of its object: a
  // copy made by make_mut would have its slot at another address.
  EXPECT_EQ(slot, &s.make_mut().chunk_list_mut()[0]);
  EXPECT_EQ(s.flags(), 0u);
}

TEST(SeriesHandleTest, ArrowChunkSteps) {
  // With no chunks there is no type to agree on, so this is an error and not a Null type.
  EXPECT_ENGINE_ERROR(NoData, "expected at least one array-ref", chunks_common_arrow_type({}));
  ChunkVec mixed;
  mixed.push_back(make_series<Int32Type>("a", {1}).chunks()[0]->boxed_clone());
  mixed.push_back(make_series<Int64Type>("b", {1}).chunks()[0]->boxed_clone());
  EXPECT_ENGINE_ERROR(ComputeError, "cannot create series from multiple arrays with different types",
                      chunks_common_arrow_type(mixed));
  // Without the Int64 chunk the rest is of one type and can be converted. The result pairs the
  // physical chunks with the dtype they stand for.
  mixed.pop_back();
  ASSERT_OK_AND_ASSIGN(auto physical, arrow_chunks_to_physical(std::move(mixed), nullptr));
  EXPECT_EQ(physical.second, DataType::int32());
  EXPECT_EQ(physical.first.size(), 1u);

  ChunkVec nulls;
  nulls.push_back(arrow::null_array_boxed(3));
  nulls.push_back(arrow::null_array_boxed(4));
  // The two chunks count only by their lengths, and 3 + 4 rows come back as one chunk.
  Series n = null_series_from_chunks("n", nulls);
  EXPECT_EQ(n.len(), 7u);
  EXPECT_EQ(n.n_chunks(), 1u);
}

TEST(SeriesHandleTest, FrameHelpers) {
  Series s = make_series<Int32Type>("s", {1, 2, 3});
  // The append leaves chunks of 3 and 2 rows, so the helpers below have to work across a chunk
  // border.
  ASSERT_OK(series_append(s, make_series<Int32Type>("s", {4, 5})));
  // Every second row from offset 1 means positions 1 and 3, the values 2 and 4; the second of them
  // lies in the second chunk.
  EXPECT_EQ((values_of<Int32Type>(series_gather_every(s, 2, 1))), (std::vector<std::optional<int32_t>>{2, 4}));
  EXPECT_EQ(series_select_chunk(s, 1).len(), 2u);

  // The extended rows come back as a new Series. The source keeps its five rows, so the next call
  // starts from them again.
  ASSERT_OK_AND_ASSIGN(Series ext, series_extend_constant(s, AnyValue(int32_t(9)), 2));
  EXPECT_EQ((values_of<Int32Type>(ext)), (std::vector<std::optional<int32_t>>{1, 2, 3, 4, 5, 9, 9}));
  EXPECT_EQ(s.len(), 5u);
  ASSERT_OK_AND_ASSIGN(Series nul, series_extend_constant(s, AnyValue::null(), 1));
  EXPECT_EQ(nul.null_count(), 1u);

  // The null mask of s has no nulls itself, so the validity taken from it hides no row, and s
  // comes back without nulls.
  Series masked = series_with_validity(s, s.is_null().is_not_null().merged_validity());
  EXPECT_EQ(masked.null_count(), 0u);
  // The mask is true at positions 0, 2 and 4. It covers all five rows, so filtering has to line it
  // up with the two chunks of s to keep 1, 3 and 5.
  BooleanColumn odd = BooleanColumn::from_options("m", std::vector<std::optional<bool>>{true, false, true, false, true});
  ASSERT_OK_AND_ASSIGN(Series kept, s.filter(odd));
  EXPECT_EQ((values_of<Int32Type>(kept)), (std::vector<std::optional<int32_t>>{1, 3, 5}));
}

}  // namespace
}  // namespace vexil
