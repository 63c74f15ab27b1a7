// Casts into, between and out of decimals, and numbers to Boolean.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "vexil-arrow/array/boolean/boolean.h"
#include "vexil-arrow/array/primitive/primitive.h"
#include "vexil-arrow/bitmap/from_iter.h"
#include "vexil-arrow/fmt/number_text.h"
#include "vexil-compute/cast/cast.h"
#include "vexil-compute/cast/decimal.h"

namespace vexil::compute {
namespace {

using arrow::ArrowDataType;
using arrow::i128;
using Cells = std::vector<std::optional<std::string>>;
const std::nullopt_t null = std::nullopt;

// The shift runs on the unsigned type because 2^127 does not fit a signed 128-bit integer; taking
// 1 away first gives 2^127 - 1, which does.
constexpr i128 kI128Max = static_cast<i128>((static_cast<unsigned __int128>(1) << 127) - 1);

// Exact for n from 0 to 38: 10^38 is still below 2^127 (about 1.7 * 10^38), while n = 39 would
// overflow the signed product. Callers therefore switch to kI128Max for precisions of 39 and more.
i128 pow10(int n) {
  i128 r = 1;
  for (int i = 0; i < n; ++i) r *= 10;
  return r;
}

template <class T>
arrow::ArrayRef prim(std::vector<std::optional<T>> values, ArrowDataType dtype = arrow::default_arrow_dtype<T>()) {
  // Builds the array under the default type of T and then relabels it. The result of retype is
  // dereferenced without a test, so dtype must be one that an array of T can carry.
  auto a = arrow::PrimitiveArray<T>::from_options(values);
  return std::make_unique<arrow::PrimitiveArray<T>>(*std::move(a).retype(std::move(dtype)));
}
// Takes unscaled integers: 12345 with s = 2 stands for 123.45. Values wider than p digits are
// accepted, and the ScaleUpPastPrecision38 case relies on that when it stores 38-digit numbers
// under precision 5.
arrow::ArrayRef dec(std::vector<std::optional<i128>> values, size_t p, size_t s) {
  return prim<i128>(std::move(values), ArrowDataType::decimal(p, s));
}

Cells render(const arrow::Array& a) {
  Cells out;
  for (size_t i = 0; i < a.len(); ++i) {
    // Nulls are settled before the value is read, so whatever a cast leaves under a null cannot
    // make two results differ.
    if (a.is_null(i)) {
      out.push_back(null);
      continue;
    }
    std::string t;
    // Booleans are an array class of their own and must be taken out first, because the primitive
    // lookup below is dereferenced without a test.
    if (const auto* b = arrow::array_as<arrow::BooleanArray>(a)) {
      t = b->value(i) ? "true" : "false";
    } else {
      auto p = arrow::dtype_primitive_type(a.dtype());
      t = *arrow::visit_primitive(*p, [&]<class T>(std::type_identity<T>) -> Result<std::string> {
        std::string s;
        if constexpr (std::is_same_v<T, i128>) {
          write_i128_text(s, arrow::array_cast<arrow::PrimitiveArray<T>>(a).value(i));
        } else if constexpr (std::is_same_v<T, arrow::float16>) {
          // The visitor is compiled for each primitive type, so half floats need a branch that
          // builds, although no case in this table produces them.
          s = "?";
        } else {
          s = fmt::format("{}", arrow::array_cast<arrow::PrimitiveArray<T>>(a).value(i));
        }
        return s;
      });
    }
    out.push_back(t);
  }
  return out;
}

// One row of the table. When `error` is set it is the exact message expected and `expected` is not
// looked at. The source is a function, so a row stays copyable for gtest and builds its array when
// its test runs.
struct DecimalCase {
  std::string name;
  std::function<arrow::ArrayRef()> source;
  ArrowDataType to;
  Cells expected;
  std::string error = {};
};

// A result survives if its unscaled value lies strictly between -10^p and 10^p. UInt64's maximum
// times 10^18 is about 1.8 * 10^37, so it passes at precision 38 and becomes null at 37. Times
// 10^20 it is about 1.8 * 10^39, past i128 itself, so even precision 40 gives null. Going to
// integers, truncation comes before the range check: at scale 2, -12899 becomes -128 and fits
// Int8, while 12800 becomes 128 and does not.
std::vector<DecimalCase> decimal_cases() {
  const auto i8 = ArrowDataType::int8(), u8 = ArrowDataType::uint8(), i128t = ArrowDataType::int128(),
             f64 = ArrowDataType::float64(), f32 = ArrowDataType::float32(), b = ArrowDataType::boolean();
  // The lambdas that use this run after the function has returned, so they must capture it by
  // value.
  const double nan = std::nan("");
  return {
      // Integers to decimals, bounded by 10^p.
      {"IntegersScaleUp", [] { return prim<int32_t>({1, -2, null}); }, ArrowDataType::decimal(10, 2), {"100", "-200", null}},
      {"PrecisionTwoKeeps99", [] { return prim<int64_t>({99, 100, -99, -100}); }, ArrowDataType::decimal(2, 0),
       {"99", null, "-99", null}},
      {"U64MaxFitsThirtyEightDigits", [] { return prim<uint64_t>({18446744073709551615ull, 10}); },
       ArrowDataType::decimal(38, 18), {"18446744073709551615000000000000000000", "10000000000000000000"}},
      {"U64MaxPastThirtySevenDigits", [] { return prim<uint64_t>({18446744073709551615ull}); },
       ArrowDataType::decimal(37, 18), {null}},
      {"U64MaxOverflowsI128", [] { return prim<uint64_t>({18446744073709551615ull}); }, ArrowDataType::decimal(40, 20),
       {null}},
      {"I64MaxTimes1e20Overflows", [] { return prim<int64_t>({9223372036854775807}); }, ArrowDataType::decimal(40, 20),
       {null}},
      {"ScaleAbove38Refused", [] { return prim<int32_t>({1}); }, ArrowDataType::decimal(40, 39), {},
       "casting from Int32 to Decimal(40, 39) not supported"},
      // Floats to decimals: truncation, NaN and the infinities null.
      {"FloatsTruncate", [=] { return prim<double>({1.25, -1.25, nan, 1e30, INFINITY, -INFINITY}); },
       ArrowDataType::decimal(5, 2), {"125", "-125", null, null, null, null}},
      {"FloatNotRounded", [] { return prim<double>({1.005, -2.5}); }, ArrowDataType::decimal(10, 2), {"100", "-250"}},
      {"FloatPrecisionOne", [] { return prim<double>({9.0, 10.0, -9.5}); }, ArrowDataType::decimal(1, 0),
       {"9", null, "-9"}},
      {"Float32", [] { return prim<float>({1.5f, 1e30f}); }, ArrowDataType::decimal(30, 2), {"150", null}},
      {"FloatScaleAbove38Refused", [] { return prim<double>({1}); }, ArrowDataType::decimal(40, 39), {},
       "casting from Float64 to Decimal(40, 39) not supported"},
      // Decimal to decimal.
      {"WiderPrecisionShares", [] { return dec({12345, null}, 10, 2); }, ArrowDataType::decimal(12, 2), {"12345", null}},
      {"NarrowerPrecisionChecks", [] { return dec({12345, 100000, -99999}, 10, 2); }, ArrowDataType::decimal(5, 2),
       {"12345", null, "-99999"}},
      {"NarrowerPrecisionBounds", [] { return dec({999, 1000, -1000}, 10, 2); }, ArrowDataType::decimal(3, 2),
       {"999", null, null}},
      {"ScaleDownTruncates", [] { return dec({-125, 129, 12345, -12345}, 7, 2); }, ArrowDataType::decimal(7, 1),
       {"-12", "12", "1234", "-1234"}},
      {"ScaleUpOverflows", [] { return dec({pow10(37) - 1, pow10(37), -pow10(37)}, 38, 0); },
       ArrowDataType::decimal(38, 1), {"99999999999999999999999999999999999990", null, null}},
      {"ScaleUpPastPrecision38", [] { return dec({kI128Max / 10, kI128Max / 10 + 1}, 5, 2); },
       ArrowDataType::decimal(40, 3), {"170141183460469231731687303715884105720", null}},
      {"RescaleAbove38Refused", [] { return dec({1}, 38, 0); }, ArrowDataType::decimal(40, 39), {},
       "casting from Decimal(38, 0) to Decimal(40, 39) not supported"},
      // Decimals to integers and floats.
      {"ToInt8", [] { return dec({12799, 12800, -12899, -12900, 12899}, 5, 2); }, i8, {"127", null, "-128", null, null}},
      {"ToUInt8TruncatesTowardZero", [] { return dec({-99, -100, 25599}, 5, 2); }, u8, {"0", null, "255"}},
      {"ToInt128", [] { return dec({12345, null}, 5, 2); }, i128t, {"123", null}},
      {"ToInt128ScaleZero", [] { return dec({kI128Max, null}, 38, 0); }, i128t,
       {"170141183460469231731687303715884105727", null}},
      {"ToFloat64", [] { return dec({1234, null}, 10, 3); }, f64, {"1.234", null}},
      {"ToFloat32", [] { return dec({1234}, 10, 3); }, f32, {"1.234"}},
      // Numbers to Boolean: not zero is true, NaN true, both zeros false.
      {"I8ToBoolean", [] { return prim<int8_t>({0, 1, -1, 2, null}); }, b, {"false", "true", "true", "true", null}},
      {"F64ToBoolean", [=] { return prim<double>({0.0, -0.0, nan, 1e-300, -INFINITY}); }, b,
       {"false", "false", "true", "true", "true"}},
      {"DecimalToBoolean", [] { return dec({0, 1, static_cast<i128>(1) << 64}, 38, 4); }, b, {"false", "true", "true"}},
  };
}

// The instantiation below registers this suite as Decimal/DecimalCastTest. That prefix keeps it
// apart from the plain TEST cases that use the bare name, since gtest rejects one suite with two
// fixture classes.
class DecimalCastTest : public ::testing::TestWithParam<DecimalCase> {};

TEST_P(DecimalCastTest, ValuesNullsAndErrors) {
  const DecimalCase& c = GetParam();
  arrow::ArrayRef source = c.source();
  Result<arrow::ArrayRef> r = cast_array_checked(*source, c.to);
  // A refused cast has no array, so the row ends here, before anything dereferences the result.
  if (!c.error.empty()) {
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message(), c.error);
    return;
  }
  ASSERT_TRUE(r.has_value()) << r.error().display();
  // The rendered text shows unscaled integers only, so a result with the right digits but a wrong
  // precision or scale would be caught by this line alone.
  EXPECT_EQ((*r)->dtype(), c.to);
  EXPECT_EQ(render(**r), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Decimal, DecimalCastTest, ::testing::ValuesIn(decimal_cases()),
                         [](const ::testing::TestParamInfo<DecimalCase>& info) { return info.param.name; });

// Covers what rendered text cannot show: which buffers a result shares with its source, and what
// is stored under a null.
TEST(DecimalCastTest, SharingAndHiddenValues) {
  arrow::ArrayRef source = dec({5, 7}, 10, 2);
  const arrow::Array& with_nulls = *source;
  auto wider = cast_array_checked(with_nulls, ArrowDataType::decimal(12, 2));
  // Raising the precision at an equal scale cannot push a value out of range, so the cast hands on
  // the values buffer itself; equal addresses prove that nothing was copied.
  EXPECT_EQ(arrow::array_cast<arrow::PrimitiveArray<i128>>(**wider).values_span().data(),
            arrow::array_cast<arrow::PrimitiveArray<i128>>(with_nulls).values_span().data());
  // A float result converts the values under nulls too and shares the validity.
  auto hidden = arrow::PrimitiveArray<i128>::new_unchecked(
      ArrowDataType::decimal(10, 3), arrow::Buffer<i128>::from_slice(std::vector<i128>{1234, 2500}),
      arrow::bitmap_from_bools(std::vector<bool>{true, false}));
  auto f = cast_array_checked(hidden, ArrowDataType::float64());
  const auto& floats = arrow::array_cast<arrow::PrimitiveArray<double>>(**f);
  // Slot 1 is null, yet its 2500 at scale 3 has been converted to 2.5.
  EXPECT_EQ(floats.value(1), 2.5);
  EXPECT_EQ(floats.validity()->storage().get(), hidden.validity()->storage().get());
  // Boolean: 65 values make one full word and a last byte; the validity is shared.
  std::vector<int32_t> many(65, 0);
  // Index 64 is the first bit after a full 64-bit word, so a kernel that drops the tail would lose
  // this one true value.
  many[64] = 3;
  auto m = arrow::PrimitiveArray<int32_t>::from_slice(many);
  auto bools = cast_array_checked(m, ArrowDataType::boolean());
  const auto& bs = arrow::array_cast<arrow::BooleanArray>(**bools);
  EXPECT_EQ(bs.values().unset_bits(), 64u);
  EXPECT_TRUE(bs.value(64));
  // 2^53 + 1 becomes 2^53 before the division.
  const i128 v = (static_cast<i128>(1) << 53) + 1;
  // A double has 53 significant bits, so 2^53 + 1 is a tie and rounds to the even neighbour 2^53.
  // Dividing by 1.0 changes nothing, which leaves that rounding visible.
  auto out = decimal_to_float64_values(std::span<const i128>(&v, 1), 1.0);
  EXPECT_EQ(out[0], 9007199254740992.0);
  EXPECT_EQ(decimal_to_float64_values({}, 1.0).size(), 0u);
}

// Naive references written without the kernels' shortcuts.
std::optional<i128> ref_scaled(i128 x, int scale_up, int scale_down, int precision) {
  // The callers pass at most one non-zero step count, so a value is scaled up or down, not both.
  // With scale_up 2 and precision 4, 99 becomes 9900 and is kept, while 100 becomes 10000 and is
  // null.
  i128 y = x;
  for (int i = 0; i < scale_up; ++i) {
    // Once a product overflows, the remaining steps could only enlarge it, so the value is given
    // up at once. Zero passes through any number of steps.
    if (__builtin_mul_overflow(y, 10, &y)) return std::nullopt;
  }
  for (int i = 0; i < scale_down; ++i) y /= 10;  // truncation, one digit at a time
  // 10^39 does not fit i128, so from precision 39 on the type's own maximum is the bound. Both
  // ends are excluded by the next line.
  const i128 bound = precision >= 39 ? kI128Max : pow10(precision);
  if (y <= -bound || y >= bound) return std::nullopt;
  return y;
}

// Draws the number of digits first, so short numbers turn up as often as long ones; zero digits
// gives 0. With max_digits 38 the magnitude stays at or below 10^38 - 1, which fits i128.
i128 random_i128(std::mt19937_64& rng, int max_digits) {
  const int digits = std::uniform_int_distribution<int>(0, max_digits)(rng);
  i128 v = 0;
  for (int i = 0; i < digits; ++i) v = v * 10 + static_cast<int>(rng() % 10);
  return (rng() & 1) ? -v : v;
}

// Runs 300 random type pairs of 64 values each. The fixed seed makes a failing round repeat, and
// the trace names its types.
TEST(DecimalCastTest, SeededAgainstNaiveReferences) {
  std::mt19937_64 rng(59);
  for (int round = 0; round < 300; ++round) {
    const int p = std::uniform_int_distribution<int>(1, 40)(rng);
    // Scales stop at 38 because a larger target scale makes the cast fail as a whole, which the
    // table covers; precisions go up to 40 to reach the i128 limit.
    const int s = std::uniform_int_distribution<int>(0, 38)(rng);
    const int p2 = std::uniform_int_distribution<int>(1, 40)(rng);
    const int s2 = std::uniform_int_distribution<int>(0, 38)(rng);
    std::vector<std::optional<i128>> decimals;
    std::vector<std::optional<int64_t>> ints;
    std::vector<std::optional<double>> floats;
    for (int i = 0; i < 64; ++i) {
      decimals.push_back(random_i128(rng, 38));
      // The arithmetic shift by 0 to 63 bits keeps the sign and spreads the magnitudes, so small
      // and huge integers both occur.
      ints.push_back(static_cast<int64_t>(rng()) >> (rng() % 64));
      // The exponent runs from -90 to -11, so magnitudes reach from far below 1 up to 2^52.
      floats.push_back(std::ldexp(static_cast<double>(static_cast<int64_t>(rng())), static_cast<int>(rng() % 80) - 90));
    }
    const ArrowDataType to = ArrowDataType::decimal(static_cast<size_t>(p2), static_cast<size_t>(s2));
    SCOPED_TRACE(fmt::format("Decimal({}, {}) to {}", p, s, to.debug()));
    // Integers to decimals.
    auto ri = cast_array_checked(*prim<int64_t>(ints), to);
    const auto& di = arrow::array_cast<arrow::PrimitiveArray<i128>>(**ri);
    for (size_t i = 0; i < ints.size(); ++i) {
      std::optional<i128> want = ref_scaled(*ints[i], s2, 0, p2);
      ASSERT_EQ(di.is_valid(i), want.has_value());
      if (want) {
        ASSERT_TRUE(di.value(i) == *want);
      }
    }
    // Floats to decimals: x * 10^s in double, then truncated.
    auto rf = cast_array_checked(*prim<double>(floats), to);
    const auto& df = arrow::array_cast<arrow::PrimitiveArray<i128>>(**rf);
    // The expectation repeats the multiplication in double instead of working exactly, because its
    // rounding decides the digit: 1.005 * 100 is slightly below 100.5 and truncates to 100.
    const double factor = std::pow(10.0, s2);
    for (size_t i = 0; i < floats.size(); ++i) {
      const double y = *floats[i] * factor;
      std::optional<i128> want;
      // Converting a double outside the i128 range is undefined in C++, so the size is tested
      // before the cast.
      if (std::fabs(y) < std::ldexp(1.0, 127)) {
        const auto w = static_cast<i128>(y);
        const i128 bound = p2 >= 39 ? kI128Max : pow10(p2);
        if (w > -bound && w < bound) want = w;
      }
      ASSERT_EQ(df.is_valid(i), want.has_value()) << *floats[i];
      if (want) {
        ASSERT_TRUE(df.value(i) == *want);
      }
    }
    // Rescales up and down.
    auto source = dec(decimals, static_cast<size_t>(p), static_cast<size_t>(s));
    auto rd = cast_array_checked(*source, to);
    const auto& dd = arrow::array_cast<arrow::PrimitiveArray<i128>>(**rd);
    for (size_t i = 0; i < decimals.size(); ++i) {
      // With an equal scale and no smaller precision the values are passed on unchecked. A
      // 38-digit number under precision 5 therefore survives a cast to precision 8, where the
      // reference function would return null.
      std::optional<i128> want = (s2 == s && p2 >= p) ? decimals[i]
                                                      : ref_scaled(*decimals[i], std::max(0, s2 - s), std::max(0, s - s2), p2);
      ASSERT_EQ(dd.is_valid(i), want.has_value());
      if (want) {
        ASSERT_TRUE(dd.value(i) == *want);
      }
    }
    // Decimals to Int64 and to Float64.
    auto r64 = cast_array_checked(*source, ArrowDataType::int64());
    const auto& d64 = arrow::array_cast<arrow::PrimitiveArray<int64_t>>(**r64);
    auto rfl = cast_array_checked(*source, ArrowDataType::float64());
    const auto& dfl = arrow::array_cast<arrow::PrimitiveArray<double>>(**rfl);
    for (size_t i = 0; i < decimals.size(); ++i) {
      const i128 q = *decimals[i] / pow10(s);
      // The comparison is made in i128, before narrowing, so a quotient past the Int64 limits is
      // seen as such.
      const bool fits = q >= std::numeric_limits<int64_t>::min() && q <= std::numeric_limits<int64_t>::max();
      ASSERT_EQ(d64.is_valid(i), fits);
      if (fits) {
        ASSERT_EQ(d64.value(i), static_cast<int64_t>(q));
      }
      // Exact equality holds only because the expectation takes the same two rounding steps: first
      // the integer to double, then one division by 10^s.
      ASSERT_EQ(dfl.value(i), static_cast<double>(*decimals[i]) / std::pow(10.0, s));
    }
  }
}

}  // namespace
}  // namespace vexil::compute
