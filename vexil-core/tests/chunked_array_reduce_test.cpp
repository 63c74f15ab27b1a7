/// Tests of the numeric reductions (sorted ends, NaN, wrap-around, chunk sums) and of row sampling.
#include "vexil-core/chunked_array/ops/aggregate/reduce.h"

#include <bit>

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <set>
#include <vector>

#include "vexil-core/chunked_array/ops/bit_repr.h"
#include "vexil-core/series/downcast.h"
#include "vexil-core/series/ops/select.h"
#include "vexil-core/series/series.h"
#include "vexil-testing/testing.h"

namespace vexil {
namespace {

using OptD = std::optional<double>;

// Sets the sorted flag exactly as given, without sorting or checking, so the caller must pass
// values that fit it.
Float64Column floats(std::vector<OptD> v, Sortedness s = Sortedness::Not) {
  Float64Column c = Float64Column::from_options("f", v);
  c.set_sorted_flag(s);
  return c;
}

TEST(ReduceTest, ExtremesSkipNaNAndReadSortedEnds) {
  const double nan = std::nan("");
  // NaN is skipped while there is a number to return; a column of NaN alone gives NaN, not null.
  EXPECT_EQ(chunked_max(floats({1.0, nan, 3.0})), 3.0);
  EXPECT_EQ(chunked_min(floats({1.0, nan, 3.0})), 1.0);
  EXPECT_TRUE(std::isnan(*chunked_max(floats({nan, nan}))));
  // A sorted column keeps NaN at its upper end, so the last row when ascending, or the first when
  // descending, may be NaN. The maximum is then the nearest number next to the NaN run: 2.0 here
  // and 5.0 below.
  EXPECT_EQ(chunked_max(floats({1.0, 2.0, nan, nan}, Sortedness::Ascending)), 2.0);
  EXPECT_EQ(chunked_max(floats({nan, nan, 5.0, 4.0}, Sortedness::Descending)), 5.0);
  EXPECT_TRUE(std::isnan(*chunked_max(floats({nan, nan}, Sortedness::Ascending))));
  // `{}` is a null. It must be stepped over at either end, and the NaN that remains is the result.
  EXPECT_TRUE(std::isnan(*chunked_max(floats({{}, nan}, Sortedness::Ascending))));
  EXPECT_TRUE(std::isnan(*chunked_max(floats({nan, nan, {}}, Sortedness::Descending))));
  Int64Column leading = Int64Column::from_options("i", std::vector<std::optional<int64_t>>{{}, {}, 3, 7});
  leading.set_sorted_flag(Sortedness::Ascending);
  // The minimum cannot simply read row 0, which is null; the first valid row holds the 3.
  EXPECT_EQ(chunked_max(leading), 7);
  EXPECT_EQ(chunked_min(leading), 3);
  // With no valid row there is no extreme, so the result is empty, whereas the sum of such a
  // column is 0.
  EXPECT_EQ(chunked_max(Int64Column::full_null("i", 3)), std::nullopt);
}

TEST(ReduceTest, SumsWrapAndAddChunkSums) {
  // The sum stays in the type of the column: 200 - 256 = -56. Likewise 4294967295 + 1 wraps to 0
  // in 32 bits.
  EXPECT_EQ(chunked_sum(Int8Column::from_slice("i", std::vector<int8_t>{100, 100})), int8_t(-56));
  EXPECT_EQ(chunked_sum(UInt32Column::from_slice("u", std::vector<uint32_t>{4294967295u, 1})), 0u);
  EXPECT_EQ(chunked_sum(Int64Column::full_null("i", 4)), 0);
  // Doubles near 1e16 are 2 apart, so adding 1.0 twice to 1e16 would round back to 1e16 each time.
  // Summing per chunk first gives 1.0 + 1.0 = 2.0, which then counts in full.
  Float64Column two = Float64Column::from_slice("f", std::vector<double>{1e16});
  ASSERT_OK(two.append(Float64Column::from_slice("f", std::vector<double>{1.0, 1.0})));
  EXPECT_EQ(chunked_sum(two), 1e16 + 2.0);
  // The null is left out of the divisor too: 3 / 2 = 1.5, not 3 / 3.
  EXPECT_EQ(chunked_mean(Int32Column::from_options("i", std::vector<std::optional<int32_t>>{1, {}, 2})), 1.5);
  // Even a column without rows gives a sum scalar of the column's own type.
  const Scalar s = sum_as_scalar(Float32Column());
  EXPECT_EQ(s.dtype, DataType::float32());
  EXPECT_TRUE(min_as_scalar(Int64Column::full_null("i", 2)).is_null());
}

TEST(BitReprTest, ReinterpretationSharesBuffersAndDropsTheOrder) {
  Float64Column f = Float64Column::from_options("f", std::vector<OptD>{1.0, {}, std::nan("")});
  f.set_sorted_flag(Sortedness::Ascending);
  const UInt64Column bits = reinterpret_as_u64(f);
  // This is the bit pattern of 1.0 as a double, 0x3FF0000000000000.
  EXPECT_EQ(bits.get(0), std::optional<uint64_t>(4607182418800017408ull));
  EXPECT_EQ(bits.get(1), std::nullopt);
  // The equal addresses show that the values are viewed anew and not copied.
  EXPECT_EQ(bits.chunk(0).values().data(), reinterpret_cast<const uint64_t*>(f.chunk(0).values().data()));
  // The flag must go: a negative double has its top bit set and would rank above the positive ones
  // as an unsigned integer.
  EXPECT_EQ(bits.is_sorted_flag(), Sortedness::Not);
  const Float64Column back = reinterpret_as_f64(bits);
  // Compared as bits because NaN is not equal to itself.
  EXPECT_EQ(std::bit_cast<uint64_t>(back.raw_value(2)), std::bit_cast<uint64_t>(f.raw_value(2)));
  // Narrow integers widen with wrap-around: -1 is 4294967295.
  const BitPattern p = wrap_column_as_series(Int8Column::from_slice("i", std::vector<int8_t>{-1})).impl().bit_repr();
  ASSERT_EQ(p.index(), 1u);
  EXPECT_EQ(std::get<UInt32Column>(p).get(0), std::optional<uint32_t>(4294967295u));
}

TEST(SampleTest, DrawsAreReproducibleAndWithinTheRows) {
  const Series s = wrap_column_as_series(Int64Column::from_slice("x", std::vector<int64_t>{10, 20, 30, 40, 50}));
  // The two flags are replacement and shuffling. Without replacement at most the five existing
  // rows can be drawn; with it, nine are allowed.
  EXPECT_ENGINE_ERROR(ShapeMismatch, "cannot take a larger sample than the total population when "
                                     "`with_replacement=false`", series_sample_n(s, 6, false, false, 1));
  ASSERT_OK_AND_ASSIGN(Series more, series_sample_n(s, 9, true, false, 1));
  EXPECT_EQ(more.len(), 9u);
  ASSERT_OK_AND_ASSIGN(Series again, series_sample_n(s, 9, true, false, 1));
  // The same seed and arguments give the same rows in the same order.
  EXPECT_EQ(downcast_series<Int64Type>(more).to_options(), downcast_series<Int64Type>(again).to_options());
  ASSERT_OK_AND_ASSIGN(Series three, series_sample_n(s, 3, false, false, 2));
  const auto v = downcast_series<Int64Type>(three).to_options();
  // The five source values are distinct, so three distinct results prove that no row was drawn
  // twice.
  EXPECT_EQ(std::set(v.begin(), v.end()).size(), 3u);
  ASSERT_OK_AND_ASSIGN(Series all, series_sample_n(s, 5, false, false, 3));
  // Drawing all rows without shuffling returns them in their original order.
  EXPECT_EQ(downcast_series<Int64Type>(all).to_options(), downcast_series<Int64Type>(s).to_options());
  ASSERT_OK_AND_ASSIGN(Series shuffled, series_sample_n(s, 5, false, true, 3));
  auto p = downcast_series<Int64Type>(shuffled).to_options();
  // A shuffled draw fixes only which rows come back, not their order, so the result is sorted
  // before the comparison.
  std::sort(p.begin(), p.end());
  EXPECT_EQ(p, downcast_series<Int64Type>(s).to_options());
  // With no rows to draw from the result is empty even with replacement, and no error is raised.
  ASSERT_OK_AND_ASSIGN(Series none, series_sample_n(wrap_column_as_series(Int64Column()), 4, true, false, {}));
  EXPECT_EQ(none.len(), 0u);
}

}  // namespace
}  // namespace vexil
