/// Tests of the Null SeriesImpl: length rules of arithmetic and filter, append and extend, hashing.
#include <gtest/gtest.h>

#include "vexil-core/tests/series_test_util.h"
#include "vexil-testing/testing.h"

namespace vexil {
namespace {

using test::make_series;
using test::values_of;

// Checks the Null column, whose rows are all null, so that its results rest mainly on length. The
// tests cover how lengths combine in arithmetic and filters, what append and extend accept, the
// count of distinct values and the hashes produced. Most build a fresh column of a given length
// and compare lengths, types or error texts.
BooleanColumn mask_of(std::vector<std::optional<bool>> v) { return BooleanColumn::from_options("m", v); }

TEST(SeriesNullTest, ArithmeticLengthRule) {
  Series n = series_new_null("n", 3);
  // A one-row side is broadcast to the other's length, so 3 and 1 give 3. The next case broadcasts
  // the Null side instead, and 3 against 5 is an error since neither is 1.
  ASSERT_OK_AND_ASSIGN(Series a, n.impl().add_to(make_series<Int64Type>("i", {1})));
  EXPECT_EQ(a.len(), 3u);
  EXPECT_EQ(a.dtype(), DataType::null());
  ASSERT_OK_AND_ASSIGN(Series b, series_new_null("one", 1).impl().multiply(make_series<Int64Type>("i", {1, 2})));
  EXPECT_EQ(b.len(), 2u);
  EXPECT_ENGINE_ERROR(ComputeError, "Cannot add_to two series of different lengths.",
                      n.impl().add_to(make_series<Int64Type>("i", {1, 2, 3, 4, 5})));
}

TEST(SeriesNullTest, FilterRule) {
  Series n = series_new_null("n", 4);
  // The null mask entry counts as false, leaving the two true rows.
  ASSERT_OK_AND_ASSIGN(Series f, n.filter(mask_of({true, std::nullopt, true, false})));
  EXPECT_EQ(f.len(), 2u);
  EXPECT_ENGINE_ERROR(ShapeMismatch, "filter's length: 3 differs from that of the series: 4",
                      n.filter(mask_of({true, true, true})));
  // A one-row mask applies to the whole column, so a single false drops all four rows.
  ASSERT_OK_AND_ASSIGN(Series none, n.filter(mask_of({false})));
  EXPECT_EQ(none.len(), 0u);
  EXPECT_ENGINE_ERROR(ShapeMismatch, "filter's length: 2 differs from that of the series: 0",
                      series_new_null("e", 0).filter(mask_of({true, true})));
}

TEST(SeriesNullTest, AppendExtendAndCast) {
  Series n = series_new_null("n", 2);
  Series strs = make_series<StringType>("s", {"a", "b", "c"});
  EXPECT_ENGINE_ERROR(ComputeError, "expected null dtype", n.make_mut().append(strs));
  // Unlike append, extend takes a column of another type and uses just its length: 2 + 3 = 5.
  ASSERT_OK(n.make_mut().extend(strs));
  EXPECT_EQ(n.len(), 5u);
  ASSERT_OK(n.make_mut().append(series_new_null("m", 3)));
  EXPECT_EQ(n.len(), 8u);
  // Only the append added a chunk; the extend before it grew the existing one.
  EXPECT_EQ(n.n_chunks(), 2u);

  ASSERT_OK_AND_ASSIGN(Series f, series_cast(series_new_null("n", 2), DataType::float64(), CastMode::Strict));
  EXPECT_EQ(f.dtype(), DataType::float64());
  EXPECT_EQ(f.null_count(), 2u);
  EXPECT_EQ(f.name(), "n");
}

TEST(SeriesNullTest, DistinctValuesAndAccess) {
  Series empty = series_new_null("e", 0);
  // An empty column has 0 distinct values, while a longer one has exactly 1, the null.
  ASSERT_OK_AND_ASSIGN(Series u, empty.unique());
  EXPECT_EQ(u.len(), 0u);
  ASSERT_OK_AND_ASSIGN(size_t count, empty.n_unique());
  EXPECT_EQ(count, 0u);
  ASSERT_OK_AND_ASSIGN(IdxColumn idx, empty.arg_unique());
  EXPECT_EQ(idx.len(), 0u);
  ASSERT_OK_AND_ASSIGN(size_t one, series_new_null("n", 4).n_unique());
  EXPECT_EQ(one, 1u);

  Series n = series_new_null("n", 3);
  ASSERT_OK_AND_ASSIGN(AnyValue v, n.get_value(2));
  EXPECT_TRUE(v.is_null());
  EXPECT_ENGINE_ERROR(OutOfBounds, "index 3 is out of bounds for sequence of length 3", n.get_value(3));
  EXPECT_EQ(n.first().dtype, DataType::null());
  // The start is 3 - 2 = 1 and the length of 5 is cut to the 2 rows left.
  EXPECT_EQ(n.slice(-2, 5).len(), 2u);
  // Offset -1 counts from the end, so the split falls at row 2.
  auto [a, b] = n.split_at(-1);
  EXPECT_EQ(a.len(), 2u);
  EXPECT_EQ(b.len(), 1u);
  EXPECT_EQ(n.is_null().to_options(), (std::vector<std::optional<bool>>{true, true, true}));
  EXPECT_ENGINE_ERROR(InvalidOperation, "`sum` operation not supported for dtype `null`", n.sum_reduce());
}

TEST(SeriesNullTest, HashesAreTheNullHash) {
  HashSeeds seeds{1, 2, 3, 4};
  // The stale 9 must be gone afterwards: `vec_hash` replaces the buffer's content and sizes it to
  // the 3 rows.
  std::vector<uint64_t> hashes = {9};
  ASSERT_OK(series_new_null("n", 3).impl().vec_hash(seeds, hashes));
  EXPECT_EQ(hashes, (std::vector<uint64_t>(3, null_hash(seeds))));
  // Combining works on the existing entry, so the buffer starts with one value for the one row.
  // The 5 is the old hash in the formula below.
  std::vector<uint64_t> combined = {5};
  ASSERT_OK(series_new_null("n", 1).impl().vec_hash_combine(seeds, combined));
  const uint64_t nh = null_hash(seeds);
  EXPECT_EQ(combined[0], nh ^ (5 + 0x9e3779b9ULL + (nh << 6) + (5 >> 2)));
}

}  // namespace
}  // namespace vexil
