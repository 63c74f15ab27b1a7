/// Tests of the column variance, standard deviation and mean: exact bits over several chunks against a
/// reference written out in the documented order of additions, and the Scalar forms of the Series slots.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "vexil-core/chunked_array/ops/statistics.h"
#include "vexil-core/tests/series_test_util.h"
#include "vexil-testing/testing.h"

namespace vexil {
namespace {

using test::make_series;
using Values = std::vector<std::optional<double>>;

// ---- Reference: the summation and variance orders, written plainly ------------------------------------

double ref_block(const Values& v, size_t from) {
  // Lane j sums values j, j + 16 and so on up to j + 112, eight in all, with a null counted as
  // 0.0. The lanes then fold 16 to 8 to 4 to 1. Rounding depends on these pairings, so regrouping
  // the additions can change the reference bits.
  double lane[16];
  for (double& l : lane) l = 0.0;
  for (size_t i = 0; i < 128; ++i) lane[i % 16] += v[from + i].value_or(0.0);
  double a[8], b[4];
  for (int j = 0; j < 8; ++j) a[j] = lane[j] + lane[j + 8];
  for (int j = 0; j < 4; ++j) b[j] = a[j] + a[j + 4];
  return (b[0] + b[2]) + (b[1] + b[3]);
}

// Splits off half the length rounded down to whole blocks: 384 values give 192, rounded to 128, so
// the parts are 128 and 256. m must be a non-zero multiple of 128; with m = 0, k is 0 too and the
// recursion would not end.
double ref_tree(const Values& v, size_t from, size_t m) {
  if (m == 128) return ref_block(v, from);
  const size_t k = (m / 2) / 128 * 128;
  const double left = ref_tree(v, from, k);
  const double right = ref_tree(v, from + k, m - k);
  return right + left;
}

// Values that do not fill a block are taken from the front: 130 values give a head of 2 and one
// block from index 2. The head starts at -0.0 because adding that leaves a value unchanged, even
// -0.0.
double ref_chunk_sum(const Values& v) {
  const size_t h = v.size() % 128;
  double head = -0.0;
  for (size_t i = 0; i < h; ++i) head += v[i].value_or(0.0);
  const double body = v.size() >= 128 ? ref_tree(v, h, v.size() - h) : 0.0;
  return body + head;
}

// Running count, mean and sum of squared deviations. Merging {1, 2} as (2, 1.5, 0.5) with {3, 4}
// as (2, 3.5, 0.5) gives d = -2, a mean of 2.5 and q = 0.5 + ((-1 * 2 * -2) + 0.5) = 5.
struct RefState {
  double w = 0, m = 0, q = 0;
  void merge(double w2, double m2, double q2) {
    // One side must hold values, or w2 / wn is 0 / 0 and NaN spreads through the state.
    const double wn = w + w2;
    const double d = m - m2;
    const double mn = m - (w2 / wn) * d;
    q = q + ((((mn - m2) * w2) * d) + q2);
    w = wn;
    m = mn;
  }
};

void ref_flush(RefState& s, const std::vector<double>& buf) {
  double sum = 0.0;
  for (double x : buf) sum += x;
  // 0.0078125 is exactly 1 / 128, so a full block gets the same mean as by division. The buffer
  // must not be empty.
  const double mean = buf.size() == 128 ? sum * 0.0078125 : sum / double(buf.size());
  double q = 0.0;
  for (double x : buf) q += (x - mean) * (x - mean);
  s.merge(double(buf.size()), mean, q);
}

// Nulls are dropped before blocks form, so a block is 128 present values, unlike the sum, where a
// null keeps its place as 0.0. A full buffer waits for the next value, so a chunk of exactly 128
// is flushed once, by the last step.
RefState ref_chunk_state(const Values& v) {
  RefState s;
  std::vector<double> buf;
  for (const auto& x : v) {
    if (!x) continue;
    if (buf.size() == 128) {
      ref_flush(s, buf);
      buf.clear();
    }
    buf.push_back(*x);
  }
  if (!buf.empty()) ref_flush(s, buf);
  return s;
}

// Values spread over many magnitudes, so a different order of additions changes the last bits.
Values spread_values(size_t n, uint64_t seed, size_t null_every) {
  Values out;
  uint64_t x = seed;
  for (size_t i = 0; i < n; ++i) {
    // A fixed seed repeats the same values. The top 53 bits give a mantissa in [-0.5, 0.5) and
    // other bits an exponent from -20 to 19. With null_every = 7 the nulls are rows 1, 8, 15; 0
    // means none.
    x = x * 6364136223846793005ULL + 1442695040888963407ULL;
    const double mant = double(x >> 11) / double(1ULL << 53) - 0.5;
    const int exp = int((x >> 3) % 40) - 20;
    if (null_every != 0 && i % null_every == 1) {
      out.push_back(std::nullopt);
    } else {
      out.push_back(std::ldexp(mant, exp));
    }
  }
  return out;
}

// Needs at least one chunk, since chunks[0] starts the column.
Float64Column column_of_chunks(const std::vector<Values>& chunks) {
  Float64Column out = Float64Column::from_options("x", chunks[0]);
  for (size_t i = 1; i < chunks.size(); ++i) {
    Float64Column next = Float64Column::from_options("x", chunks[i]);
    EXPECT_TRUE(out.append(next).has_value());
  }
  return out;
}

TEST(ColumnStatisticsTest, SeveralChunksGiveTheBitsOfTheDocumentedOrder) {
  // Nulls in the head and inside blocks; an all-null chunk; runs of 130, 384 and 1000 values.
  const std::vector<Values> chunks = {spread_values(130, 1, 7), Values(5, std::nullopt), spread_values(384, 2, 0),
                                      spread_values(1000, 3, 13), spread_values(1, 4, 0)};
  const Float64Column col = column_of_chunks(chunks);
  ASSERT_EQ(col.n_chunks(), chunks.size());

  double sum = -0.0;
  RefState total;
  size_t n = 0;
  for (const Values& c : chunks) {
    sum += ref_chunk_sum(c);
    const RefState part = ref_chunk_state(c);
    // The all-null chunk has weight 0 and must be skipped: as a first chunk it would divide 0 by
    // 0.
    if (part.w != 0) total.merge(part.w, part.m, part.q);
    for (const auto& v : c) n += v.has_value();
  }
  ASSERT_EQ(col.len() - col.null_count(), n);
  const double mean = sum / double(n);
  const double var = total.q / (total.w - 1.0);

  const std::optional<double> got_mean = chunked_mean(col);
  const std::optional<double> got_var = chunked_var(col, 1);
  ASSERT_TRUE(got_mean && got_var);
  // Comparing bit patterns also tells -0.0 from +0.0, which == would not.
  EXPECT_EQ(std::bit_cast<uint64_t>(*got_mean), std::bit_cast<uint64_t>(mean));
  EXPECT_EQ(std::bit_cast<uint64_t>(*got_var), std::bit_cast<uint64_t>(var));
  EXPECT_EQ(std::bit_cast<uint64_t>(*chunked_std(col, 1)), std::bit_cast<uint64_t>(std::sqrt(var)));
}

TEST(ColumnStatisticsTest, VarianceCases) {
  // The mean is 2.5 and the squared deviations add up to 5, so the variance is 5 / 3 with ddof 1
  // and 5 / 4 with ddof 0.
  const Int32Column one_chunk = Int32Column::from_options("a", std::vector<std::optional<int32_t>>{1, 2, 3, 4});
  EXPECT_EQ(chunked_var(one_chunk, 1), 1.6666666666666667);
  EXPECT_EQ(chunked_std(one_chunk, 1), 1.2909944487358056);
  EXPECT_EQ(chunked_var(one_chunk, 0), 1.25);
  EXPECT_EQ(chunked_std(one_chunk, 0), 1.118033988749895);

  Int32Column split = Int32Column::from_options("a", std::vector<std::optional<int32_t>>{1, 2});
  ASSERT_TRUE(split.append(Int32Column::full_null("a", 3)).has_value());
  ASSERT_TRUE(split.append(Int32Column::from_options("a", std::vector<std::optional<int32_t>>{3, 4})).has_value());
  EXPECT_EQ(chunked_var(split, 1), chunked_var(one_chunk, 1));

  // One present value leaves a divisor of 0 with ddof 1, hence no result, but a variance of 0 / 1
  // with ddof 0. Without values there is no result even for ddof 0.
  const Int64Column single = Int64Column::from_options("a", std::vector<std::optional<int64_t>>{7, std::nullopt});
  EXPECT_EQ(chunked_var(single, 1), std::nullopt);
  EXPECT_EQ(chunked_var(single, 0), 0.0);
  EXPECT_EQ(chunked_var(Float64Column::full_null("a", 4), 0), std::nullopt);
  EXPECT_EQ(chunked_mean(Float64Column::full_null("a", 4)), std::nullopt);
  EXPECT_EQ(chunked_var(Float64Column::from_options("a", Values{1.0, 3.0}), 1), 2.0);

  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_TRUE(std::isnan(*chunked_mean(Float64Column::from_options("a", Values{inf, -inf}))));
  EXPECT_TRUE(std::isnan(*chunked_mean(Float64Column::from_options("a", Values{1.0, std::nan("")}))));
  // A chunk's sum is body + head with an empty body of +0.0, so even -0.0 alone has the mean +0.0.
  EXPECT_EQ(std::bit_cast<uint64_t>(*chunked_mean(Float64Column::from_options("a", Values{-0.0}))),
            std::bit_cast<uint64_t>(0.0));
}

TEST(ColumnStatisticsTest, SeriesSlots) {
  const Series ints = make_series<Int32Type>("a", {1, 2, 3, 4});
  ASSERT_OK_AND_ASSIGN(Scalar var, ints.var_reduce(1));
  EXPECT_EQ(var.dtype, DataType::float64());
  EXPECT_EQ(*var.value.get_if<double>(), 1.6666666666666667);
  ASSERT_OK_AND_ASSIGN(Scalar sd, ints.std_reduce(1));
  EXPECT_EQ(*sd.value.get_if<double>(), 1.2909944487358056);
  EXPECT_EQ(ints.impl().var_as_f64(0), 1.25);
  EXPECT_EQ(ints.impl().std_as_f64(0), 1.118033988749895);
  // The null result still carries the Float64 type.
  ASSERT_OK_AND_ASSIGN(Scalar none, make_series<Int64Type>("a", {5}).var_reduce(1));
  EXPECT_TRUE(none.is_null());
  EXPECT_EQ(none.dtype, DataType::float64());

  const Series floats = make_series<Float32Type>("f", {1.0f, 2.0f, 3.0f, 4.0f});
  ASSERT_OK_AND_ASSIGN(Scalar fvar, floats.var_reduce(1));
  EXPECT_EQ(fvar.dtype, DataType::float32());
  // The Scalar form narrows the result to the input's Float32, while var_as_f64 below keeps the
  // double.
  EXPECT_EQ(*fvar.value.get_if<float>(), float(1.6666666666666667));
  EXPECT_EQ(floats.impl().var_as_f64(1), 1.6666666666666667);
  ASSERT_OK_AND_ASSIGN(Scalar fnull, make_series<Float32Type>("f", {std::nullopt}).std_reduce(0));
  EXPECT_TRUE(fnull.is_null());
  EXPECT_EQ(fnull.dtype, DataType::float32());

  // Booleans are 1 and 0; their dispersion is a Float64.
  const Series flags = make_series<BooleanType>("b", {true, false, true, true, std::nullopt});
  ASSERT_OK_AND_ASSIGN(Scalar bvar, flags.var_reduce(1));
  EXPECT_EQ(bvar.dtype, DataType::float64());
  // Three ones and a zero have mean 0.75 and squared deviations adding up to 0.75: divided by 3
  // that is 0.25, by 4 it is 0.1875.
  EXPECT_EQ(*bvar.value.get_if<double>(), 0.25);
  ASSERT_OK_AND_ASSIGN(Scalar bsd, flags.std_reduce(0));
  EXPECT_EQ(*bsd.value.get_if<double>(), std::sqrt(0.1875));
  EXPECT_EQ(flags.impl().var_as_f64(1), std::nullopt);
}

}  // namespace
}  // namespace vexil
