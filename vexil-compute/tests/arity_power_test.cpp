/// Tests of the power, root, float class and byte-pattern kernels of primitive and view arrays.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "vexil-arrow/array/binview/mutable.h"
#include "vexil-compute/arity/float_class.h"
#include "vexil-compute/arity/patterns.h"
#include "vexil-compute/arity/power.h"

namespace vexil::compute {
namespace {

// The expected values are the true power reduced modulo 2 to the width, then read in the type's
// sign. For int8_t, 3^5 is 243, and 243 - 256 gives -13; for int16_t, 10^5 is 100000, which leaves
// 34464 and reads as -31072. The uint64_t case 3^40 still fits, so it checks an exact large result
// with no wrap.
TEST(PowerKernelTest, WrappingIntegerPowers) {
  EXPECT_EQ(wrapping_pow<int8_t>(2, 7), -128);
  EXPECT_EQ(wrapping_pow<int8_t>(2, 8), 0);
  EXPECT_EQ(wrapping_pow<int8_t>(-2, 7), -128);
  EXPECT_EQ(wrapping_pow<int8_t>(3, 5), -13);
  EXPECT_EQ(wrapping_pow<int16_t>(10, 5), -31072);
  EXPECT_EQ(wrapping_pow<uint32_t>(2, 32), 0u);
  EXPECT_EQ(wrapping_pow<int64_t>(2, 63), std::numeric_limits<int64_t>::min());
  EXPECT_EQ(wrapping_pow<int64_t>(2, 64), 0);
  EXPECT_EQ(wrapping_pow<int32_t>(0, 0), 1);
  EXPECT_EQ(wrapping_pow<uint64_t>(3, 40), 12157665459056928801ull);
  // Against repeated wrapping multiplication for every small exponent.
  for (uint32_t e = 0; e < 70; ++e) {
    // Unsigned multiplication wraps by definition, so this reference needs no wider type. 7^11
    // still fits 32 bits, so the wrap sets in at exponent 12.
    uint32_t acc = 1;
    for (uint32_t k = 0; k < e; ++k) acc *= 7u;
    EXPECT_EQ(wrapping_pow<uint32_t>(7, e), acc) << e;
  }
}

// Bases whose products leave the range of `int` once a narrow type is promoted: negative ones,
// and positive ones whose square passes 46340, against the product taken in 64-bit unsigned
// arithmetic and cut to the width.
constexpr int64_t kWideningBases[] = {-1, -2, -128, 216, 255};
// With exponent 4 a base of 216 has the square 46656, whose own square is 2176782336 and passes
// the largest 32-bit int, 2147483647.
constexpr uint32_t kWideningExponents[] = {2, 3, 4, 15};

// Works for negative bases too, because a conversion to unsigned and the final cut both keep the
// value modulo 2 to the width. For base -2 and exponent 3, `acc` ends as 2^64 - 8, and its low
// eight bits read as -8 in int8_t.
template <class B>
constexpr B wrapped_product(int64_t base, uint32_t e) {
  uint64_t acc = 1;
  for (uint32_t k = 0; k < e; ++k) acc *= uint64_t(base);
  return B(acc);
}

// Returns a bool rather than using test macros so that it can run inside `static_assert`.
// `B(base)` may already change the base, as 216 becomes -40 in int8_t, yet both sides still agree
// because the two are equal modulo 256.
template <class B>
constexpr bool wrapping_pow_matches_products() {
  for (int64_t base : kWideningBases) {
    for (uint32_t e : kWideningExponents) {
      if (wrapping_pow<B>(B(base), e) != wrapped_product<B>(base, e)) return false;
    }
  }
  return true;
}

// The run-time counterpart of the constant check: it exercises the code as compiled for execution,
// and a failure names the type, base and exponent, where the static check can only say that some
// pair differs.
template <class B>
void expect_wrapped_powers() {
  SCOPED_TRACE(std::string(std::is_signed_v<B> ? "Int" : "UInt") + std::to_string(sizeof(B) * 8));
  for (int64_t base : kWideningBases) {
    for (uint32_t e : kWideningExponents) {
      EXPECT_EQ(wrapping_pow<B>(B(base), e), wrapped_product<B>(base, e)) << base << "^" << e;
    }
  }
}

TEST(PowerKernelTest, WrappingPowersOfWideningBasesOnEveryWidth) {
  // Constant evaluation refuses a signed overflow, so a product taken in a promoted `int` fails
  // the build here, not only under a sanitizer.
  const auto each = []<class... B>(std::type_identity<B>...) {
    // The condition depends on the pack `B`, so it is evaluated when the call below instantiates
    // the lambda, once for the whole list of types.
    static_assert((wrapping_pow_matches_products<B>() && ...));
    (expect_wrapped_powers<B>(), ...);
  };
  // The `std::type_identity` objects carry no data; they only let the lambda deduce its pack of
  // types from ordinary arguments.
  each(std::type_identity<int8_t>{}, std::type_identity<int16_t>{}, std::type_identity<int32_t>{},
       std::type_identity<int64_t>{}, std::type_identity<uint8_t>{}, std::type_identity<uint16_t>{},
       std::type_identity<uint32_t>{}, std::type_identity<uint64_t>{});
}

TEST(PowerKernelTest, ChunkKernelsNullsAndShapes) {
  using A = arrow::PrimitiveArray<double>;
  // The rows pair up as value with value, null base, null exponent, and 0 to the power 0, which is
  // 1. A null on either side makes the zipped row null.
  const std::vector<std::optional<double>> base{2.0, std::nullopt, 9.0, 0.0};
  const std::vector<std::optional<double>> exp{3.0, 2.0, std::nullopt, 0.0};
  const A zip = pow_chunk_zip(A::from_options(base), A::from_options(exp));
  EXPECT_EQ(zip.get(0), 8.0);
  EXPECT_EQ(zip.get(1), std::nullopt);
  EXPECT_EQ(zip.get(2), std::nullopt);
  EXPECT_EQ(zip.get(3), 1.0);
  EXPECT_EQ(zip.values()[1], 0.0);  // a null row holds 0
  EXPECT_EQ(zip.values()[2], 0.0);

  const A by_base = pow_chunk_scalar_base(2.0, A::from_options(exp));
  EXPECT_EQ(by_base.get(0), 8.0);
  EXPECT_EQ(by_base.get(2), std::nullopt);
  // An input without nulls must give a result without a validity bitmap, not one with every bit
  // set.
  const A no_nulls = pow_chunk_scalar_exponent(A::from_slice(std::vector<double>{3.0, -1.0}), 2.0);
  EXPECT_EQ(no_nulls.validity(), nullptr);
  EXPECT_EQ(no_nulls.get(1), 1.0);
  const A empty =
      pow_chunk_zip(A::from_slice(std::vector<double>{}), A::from_slice(std::vector<double>{}));
  EXPECT_EQ(empty.len(), 0u);
  EXPECT_EQ(empty.validity(), nullptr);

  // The value loops compute under nulls too and share the chunk's validity.
  const A loop = pow_values_by_scalar(A::from_options(base), 2.0);
  // Here the null row 1 is still computed from whatever value lies under it, so only its nullness
  // is checked, not its stored value.
  EXPECT_EQ(loop.get(0), 4.0);
  EXPECT_EQ(loop.get(1), std::nullopt);
  EXPECT_EQ(loop.get(2), 81.0);
}

TEST(PowerKernelTest, FloatPowersAndRootsOfSpecialValues) {
  const double inf = std::numeric_limits<double>::infinity(),
               nan = std::numeric_limits<double>::quiet_NaN();
  // The first three follow the C library's `pow`: an exponent of zero gives 1 even for a NaN base,
  // and a base of 1 gives 1 even for a NaN exponent.
  EXPECT_EQ(pow_element(0.0, 0.0), 1.0);
  EXPECT_EQ(pow_element(nan, 0.0), 1.0);
  EXPECT_EQ(pow_element(1.0, nan), 1.0);
  EXPECT_TRUE(std::isnan(pow_element(-2.0, 0.5)));
  EXPECT_EQ(pow_element(0.0, -1.0), inf);
  EXPECT_EQ(pow_element(-inf, 0.5), inf);  // the power; the square root of -inf is NaN below
  EXPECT_EQ(pow_element(2.0f, 10.0f), 1024.0f);
  // The float overload must match the power taken in double and rounded once to float.
  EXPECT_EQ(pow_element(1.1f, 2.5f), float(std::pow(double(1.1f), 2.5)));

  using A = arrow::PrimitiveArray<double>;
  const A roots = sqrt_values(A::from_slice(std::vector<double>{4.0, -inf, -1.0, -0.0, 2.0}));
  EXPECT_EQ(roots.values()[0], 2.0);
  EXPECT_TRUE(std::isnan(roots.values()[1]));
  EXPECT_TRUE(std::isnan(roots.values()[2]));
  // The root of -0.0 is -0.0. An equality test would accept +0.0 as well, so the sign bit is read
  // instead.
  EXPECT_TRUE(std::signbit(roots.values()[3]));
  EXPECT_EQ(roots.values()[4], std::sqrt(2.0));
  const auto cubes =
      cbrt_values(arrow::PrimitiveArray<float>::from_slice(std::vector<float>{-8.0f, 27.0f, 0.0f}));
  // A cube root is defined for negative values, whereas `pow` with a fractional exponent gives NaN
  // for them.
  EXPECT_EQ(cubes.values()[0], -2.0f);
  EXPECT_EQ(cubes.values()[1], 3.0f);
  EXPECT_EQ(cubes.values()[2], 0.0f);
}

TEST(FloatClassTest, ClassesPackedAcrossWordBoundaries) {
  // Negation flips only the sign bit of a NaN, so the class must not depend on the sign.
  EXPECT_TRUE(float_is_nan(-std::numeric_limits<float>::quiet_NaN()));
  EXPECT_FALSE(float_is_finite(std::numeric_limits<double>::infinity()));
  EXPECT_FALSE(float_is_infinite(std::numeric_limits<double>::quiet_NaN()));
  EXPECT_TRUE(float_is_finite(std::numeric_limits<float>::max()));
  EXPECT_FALSE(float_is_infinite(std::numeric_limits<float>::max()));
  EXPECT_TRUE(float_is_finite(-0.0));
  EXPECT_TRUE(float_is_finite(std::numeric_limits<double>::denorm_min()));
  // 0, 64, 65 and 130 values: full words flushed in the loop, a partial one at the end.
  for (size_t n : {size_t(0), size_t(64), size_t(65), size_t(130)}) {
    std::vector<double> v(n);
    for (size_t i = 0; i < n; ++i)
      v[i] = i % 3 == 0 ? std::numeric_limits<double>::quiet_NaN() : double(i);
    const arrow::BooleanArray out = float_classify(std::span<const double>(v), FloatClass::Nan);
    ASSERT_EQ(out.len(), n);
    EXPECT_EQ(out.validity(), nullptr);
    size_t set = 0;
    for (size_t i = 0; i < n; ++i) {
      EXPECT_EQ(out.value(i), i % 3 == 0) << i;
      set += i % 3 == 0;
    }
    // Every third value from index 0 is NaN, so 130 values hold 44 set bits and 86 unset ones.
    // This checks the bitmap's own count apart from the single bits read above.
    EXPECT_EQ(out.values().unset_bits(), n - set);
  }
}

TEST(PatternKernelTest, BytesMatchEdges) {
  // The span points into the string's bytes without owning them, which is enough here because the
  // string literals live for the whole program.
  auto b = [](std::string_view s) {
    return std::span(reinterpret_cast<const uint8_t*>(s.data()), s.size());
  };
  // The table covers empty patterns, which match even an empty value, and patterns longer than the
  // value, which never match. In "xxabxab" the first x is a false start for "xab", and "aaaa"
  // offers only partial matches of "aab". The 0xff case is not valid UTF-8, so matching has to
  // work on plain bytes.
  struct Case {
    PatternOp op;
    std::string_view value, pattern;
    bool want;
  } cases[] = {
      {PatternOp::Contains, "abc", "", true},
      {PatternOp::StartsWith, "", "", true},
      {PatternOp::EndsWith, "", "", true},
      {PatternOp::Contains, "ab", "abc", false},
      {PatternOp::StartsWith, "ab", "abc", false},
      {PatternOp::EndsWith, "bc", "abc", false},
      {PatternOp::Contains, "xxabxab", "xab", true},
      {PatternOp::EndsWith, "abab", "ab", true},
      {PatternOp::StartsWith, "\xff\x7f", "\xff", true},
      {PatternOp::Contains, "aaaa", "aab", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(bytes_match(c.op, b(c.value), b(c.pattern)), c.want) << c.value << " / " << c.pattern;
  }
}

}  // namespace
}  // namespace vexil::compute
