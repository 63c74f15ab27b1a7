/*
 * Checks the arithmetic and bitwise kernels on primitive arrays, mostly by comparing each row with
 * a result worked out separately. Integer references are computed in 128 bits and cut back to the
 * element width, float references use plain operations on the element type. The typed test builds
 * columns of edge and seeded random values, sends them through a table of kernel function pointers
 * and compares nullness before values. The remaining tests fix what such a table doesn't show:
 * exact division by precomputed divisors, signed zeros and NaN, zero divisors, buffer reuse and
 * the result's data type.
 */
#include "vexil-compute/arity/arithmetic.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <random>
#include <vector>

#include "vexil-arrow/bitmap/from_iter.h"
#include "vexil-compute/arity/fixed_divisor.h"
#include "vexil-compute/arity/kernel.h"
#include "vexil-testing/testing.h"

namespace vexil::compute {
namespace {

using arrow::Buffer;
using arrow::PrimitiveArray;

// ---- Per-row references, written independently of the kernels (wide exact arithmetic) -------------

using Wide = __int128;

// Keeps the low bits of the exact result, going through unsigned types so that each narrowing is a
// plain modulo. For int8_t, 127 + 1 is 128 here and comes back as -128.
template <class T>
T wrap(Wide v) {
  using U = std::make_unsigned_t<T>;
  return T(U((unsigned __int128)v));
}
// C++ division cuts toward zero, so the quotient is lowered by one when there is a remainder and
// the signs differ. -7 / 2 gives -3 with remainder -1 and becomes -4, while -8 / 2 is exact and
// stays -4. `b` must not be 0; `reference` returns before that.
Wide floor_div(Wide a, Wide b) {
  Wide q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}
// The result takes the sign of the divisor: -7 by 3 gives -7 - 3 * -3 = 2, and 7 by -3 gives -2.
Wide floor_mod(Wide a, Wide b) { return a - b * floor_div(a, b); }

// For integers, Div rounds down and Mod is its matching remainder, while TruncDiv rounds toward
// zero. For floats, Div is the plain quotient.
enum class Op { Add, Sub, Mul, Div, Mod, TruncDiv };

// The reference of one row: nullopt where an integer divisor is 0.
template <class T>
std::optional<T> reference(Op op, T a, T b) {
  if constexpr (std::is_floating_point_v<T>) {
    switch (op) {
      case Op::Add: return T(a + b);
      case Op::Sub: return T(a - b);
      case Op::Mul: return T(a * b);
      case Op::Div: return T(a / b);
      case Op::TruncDiv: { volatile T q = a / b; return std::trunc(T(q)); }
      // Each `volatile` step forces the value to be rounded to `T` and stored. Without it the
      // compiler could fuse the product and the subtraction into one operation with a single
      // rounding, and the bitwise comparison would then fail on some rows.
      case Op::Mod: { volatile T q = a / b; volatile T f = std::floor(T(q)); volatile T p = T(f) * b; return T(a - T(p)); }
    }
    return std::nullopt;
  } else {
    const Wide x = a, y = b;
    switch (op) {
      case Op::Add: return wrap<T>(x + y);
      case Op::Sub: return wrap<T>(x - y);
      // The product of two 64-bit unsigned values can pass the signed 128-bit range, which would
      // be undefined behaviour. Unsigned multiplication wraps instead, and the low bits that are
      // kept are the same.
      case Op::Mul: return T(std::make_unsigned_t<T>((unsigned __int128)x * (unsigned __int128)y));
      default: break;
    }
    // Tested after the first switch, so that adding, subtracting or multiplying by 0 still yields
    // a value and only the divisions below give null.
    if (y == 0) return std::nullopt;
    switch (op) {
      case Op::Div: return wrap<T>(floor_div(x, y));
      case Op::Mod: return wrap<T>(floor_mod(x, y));
      // The smallest value divided by -1 is no problem in 128 bits; the positive result then wraps
      // back to the smallest value.
      case Op::TruncDiv: return wrap<T>(x / y);
      default: return std::nullopt;
    }
  }
}

// Float values must agree bit for bit, which tells -0.0 from 0.0 where `==` would not. Two NaNs
// count as equal whatever their sign or payload.
template <class T>
bool same_value(T a, T b) {
  if constexpr (std::is_floating_point_v<T>) {
    if (std::isnan(a) && std::isnan(b)) return true;
    return std::memcmp(&a, &b, sizeof(T)) == 0;
  } else {
    return a == b;
  }
}

template <class T>
PrimitiveArray<T> make(const std::vector<std::optional<T>>& v) {
  return PrimitiveArray<T>::from_options(v);
}

template <class T>
std::vector<T> edge_values() {
  using L = std::numeric_limits<T>;
  if constexpr (std::is_floating_point_v<T>) {
    return {T(0), T(-0.0), T(1), T(-1), T(49), T(3), T(-5.5), T(5.5), T(2), T(-2), T(0.1), L::infinity(),
            -L::infinity(), L::quiet_NaN(), L::max(), L::lowest(), L::denorm_min()};
  } else if constexpr (std::is_signed_v<T>) {
    // Holds the cases where a division kernel may take a special path or overflow: 0, 1 and -1,
    // powers of two of both signs, and the limits with their neighbours.
    return {T(0), T(1), T(-1), T(2), T(-2), T(3), T(-3), T(7), T(-7), T(8), T(-8), T(64), L::min(), L::max(),
            T(L::min() + 1), T(L::max() - 1), T(100), T(-100)};
  } else {
    return {T(0), T(1), T(2), T(3), T(7), T(8), T(10), T(64), L::max(), T(L::max() - 1), T(L::max() / 2), T(100)};
  }
}

// The edge values come first, then 40 drawn from a fixed seed, so every run sees the same data and
// two calls for one type return equal lengths.
template <class T>
std::vector<T> sample_values(uint32_t seed) {
  std::vector<T> v = edge_values<T>();
  std::mt19937_64 rng(seed);
  for (int i = 0; i < 40; ++i) {
    uint64_t bits = rng();
    if constexpr (std::is_floating_point_v<T>) {
      // Gives multiples of one eighth from -125 to 125, which float and double both hold exactly.
      v.push_back(T(int64_t(bits % 2001) - 1000) / T(8));
    } else {
      T x;
      // Copies as many random bytes as `T` has, so any bit pattern of the type can occur.
      std::memcpy(&x, &bits, sizeof(T));
      v.push_back(x);
    }
  }
  return v;
}

// Arrays are taken by value, so a caller can hand over its buffers by moving them or keep its own
// handle by passing a copy.
template <class T>
using ArrayOp = PrimitiveArray<T> (*)(PrimitiveArray<T>, PrimitiveArray<T>);
template <class T>
using ScalarOp = PrimitiveArray<T> (*)(PrimitiveArray<T>, T);
template <class T>
using LhsOp = PrimitiveArray<T> (*)(T, PrimitiveArray<T>);

// Checks one result against the reference, row by row; `null_in` marks rows null on input.
template <class T, class Ref>
void expect_rows(const PrimitiveArray<T>& got, size_t n, Ref ref, const char* what) {
  // A failed ASSERT leaves only this function; the calling test goes on with its next form.
  ASSERT_EQ(got.len(), n) << what;
  for (size_t i = 0; i < n; ++i) {
    std::optional<T> want = ref(i);
    std::optional<T> have = got.get(i);
    // Nullness is compared first, so that `*have` is never read from an empty optional.
    ASSERT_EQ(have.has_value(), want.has_value()) << what << " row " << i;
    if (want) {
      // The cast to double makes an int8_t print as a number instead of a character.
      ASSERT_TRUE(same_value(*have, *want)) << what << " row " << i << ": " << double(*have) << " vs " << double(*want);
    }
  }
}

template <class T>
class ArityValueTest : public ::testing::Test {};
using ArithTypes = ::testing::Types<int8_t, int16_t, int32_t, int64_t, uint32_t, uint64_t, float, double>;
TYPED_TEST_SUITE(ArityValueTest, ArithTypes);

// One table over every form: array-array, array-scalar, scalar-array, with a null on every fifth row, and
// with the scalars as a column of the same value (which must give the same bits).
TYPED_TEST(ArityValueTest, EveryFormAgreesWithTheRowReference) {
  using T = TypeParam;
  const std::vector<T> xs = sample_values<T>(7);
  const size_t n = xs.size();
  std::vector<std::optional<T>> left(n), right(n);
  std::vector<T> rv = sample_values<T>(11);
  for (size_t i = 0; i < n; ++i) {
    left[i] = i % 5 == 4 ? std::nullopt : std::optional<T>(xs[i]);
    // The step of 5 shares no factor with the sample lengths (58 signed, 52 unsigned, 57 float),
    // so the index visits each value of `rv` once and pairs it with a different neighbour than a
    // straight zip. Nulls fall on every fifth left row and every seventh right row, and both meet
    // at row 34.
    right[i] = i % 7 == 6 ? std::nullopt : std::optional<T>(rv[(i * 5) % rv.size()]);
  }
  // A null pointer marks a form that the table doesn't offer for that operation, and the loop
  // skips it.
  struct Form {
    Op op;
    ArrayOp<T> arrays;
    ScalarOp<T> scalar;
    LhsOp<T> lhs;
  };
  const Form forms[] = {
      {Op::Add, add_arrays<T>, add_scalar<T>, nullptr},
      {Op::Sub, subtract_arrays<T>, sub_scalar<T>, sub_scalar_lhs<T>},
      {Op::Mul, mul_arrays<T>, mul_scalar<T>, nullptr},
      {Op::Div, div_arrays<T>, nullptr, div_scalar_lhs<T>},
      {Op::Mod, mod_arrays<T>, mod_scalar<T>, mod_scalar_lhs<T>},
      {Op::TruncDiv, nullptr, trunc_div_scalar<T>, nullptr},
  };
  for (const Form& f : forms) {
    SCOPED_TRACE(int(f.op));
    if (f.arrays) {
      // The inputs are built anew for each call, since a kernel may write its result into a buffer
      // it was given; the reference keeps reading `left` and `right`.
      PrimitiveArray<T> got = f.arrays(make(left), make(right));
      expect_rows(got, n, [&](size_t i) -> std::optional<T> {
        if (!left[i] || !right[i]) return std::nullopt;
        return reference(f.op, *left[i], *right[i]);
      }, "arrays");
    }
    for (T s : edge_values<T>()) {
      SCOPED_TRACE(double(s));
      const std::vector<std::optional<T>> column(n, s);
      auto scalar_fn = f.scalar;
      // Div has no scalar entry in the table, so its scalar kernel is supplied here and checked
      // like the others.
      if (!scalar_fn && f.op == Op::Div) scalar_fn = div_scalar<T>;
      if (scalar_fn) {
        PrimitiveArray<T> got = scalar_fn(make(left), s);
        expect_rows(got, n, [&](size_t i) -> std::optional<T> {
          if (!left[i]) return std::nullopt;
          // A float zero added or subtracted returns the input untouched (-0.0 stays -0.0).
          if (std::is_floating_point_v<T> && (f.op == Op::Add || f.op == Op::Sub) && s == T(0)) return left[i];
          return reference(f.op, *left[i], s);
        }, "scalar");
        // The column form does real float arithmetic, while a zero scalar returns the input: -0.0
        // + 0.0 is 0.0 by column but -0.0 by scalar. Add is therefore left out, and so is Sub with
        // either zero, since `s == T(0)` also holds for -0.0.
        if (f.arrays && f.op != Op::Add && !(f.op == Op::Sub && s == T(0))) {
          PrimitiveArray<T> col = f.arrays(make(left), make(column));
          for (size_t i = 0; i < n; ++i) {
            ASSERT_EQ(col.get(i).has_value(), got.get(i).has_value()) << i;
            if (got.get(i)) {
              ASSERT_TRUE(same_value(*col.get(i), *got.get(i))) << "column of the scalar, row " << i;
            }
          }
        }
      }
      if (f.lhs) {
        PrimitiveArray<T> got = f.lhs(s, make(left));
        expect_rows(got, n, [&](size_t i) -> std::optional<T> {
          if (!left[i]) return std::nullopt;
          if constexpr (std::is_floating_point_v<T>) {
            // Zero minus x is expected to be the negation of x. The two differ for x = 0.0, where
            // a subtraction would give +0.0 and the negation gives -0.0.
            if (f.op == Op::Sub && s == T(0)) return T(-*left[i]);
          }
          return reference(f.op, s, *left[i]);
        }, "scalar lhs");
      }
    }
  }
  // Negation is instantiated for signed and float types alone. In the signed case the smallest
  // value negates to itself after the wrap.
  if constexpr (std::is_signed_v<T> || std::is_floating_point_v<T>) {
    PrimitiveArray<T> got = neg_array(make(left));
    expect_rows(got, n, [&](size_t i) -> std::optional<T> {
      if (!left[i]) return std::nullopt;
      if constexpr (std::is_floating_point_v<T>) return T(-*left[i]);
      else return wrap<T>(-Wide(*left[i]));
    }, "neg");
  }
}

// Every i8 pair against the reference for floor division, floor modulo and truncating division by a scalar.
TEST(ArityTest, EveryInt8PairByAScalar) {
  std::vector<std::optional<int8_t>> all;
  // The counter is an int because an int8_t can't reach 128 and the loop would never end.
  for (int x = -128; x < 128; ++x) all.push_back(int8_t(x));
  for (int s = -128; s < 128; ++s) {
    SCOPED_TRACE(s);
    const auto d = div_scalar<int8_t>(make(all), int8_t(s));
    const auto m = mod_scalar<int8_t>(make(all), int8_t(s));
    const auto t = trunc_div_scalar<int8_t>(make(all), int8_t(s));
    for (int x = -128; x < 128; ++x) {
      // Maps the values -128 to 127 onto rows 0 to 255. With s = 0 both sides are null, and -128
      // by -1 wraps to -128.
      const size_t i = size_t(x + 128);
      ASSERT_EQ(d.get(i), reference(Op::Div, int8_t(x), int8_t(s))) << x;
      ASSERT_EQ(m.get(i), reference(Op::Mod, int8_t(x), int8_t(s))) << x;
      ASSERT_EQ(t.get(i), reference(Op::TruncDiv, int8_t(x), int8_t(s))) << x;
    }
  }
}

TEST(ArityTest, FixedDivisorIsExact) {
  for (uint32_t d = 2; d < 256; ++d) {
    // Eight bits are small enough to try each dividend with every divisor from 2 up; the wider
    // types below are sampled.
    FixedDivisor<uint8_t> f8{uint8_t(d)};
    for (uint32_t m = 0; m < 256; ++m) ASSERT_EQ(f8.quotient(uint8_t(m)), m / d) << m << "/" << d;
  }
  std::mt19937_64 rng(3);
  for (int k = 0; k < 2000; ++k) {
    const uint16_t d16 = uint16_t(std::max<uint64_t>(2, rng() & 0xFFFF));
    const uint32_t d32 = uint32_t(std::max<uint64_t>(2, rng() >> (rng() % 32)));
    // The random shift of 0 to 63 spreads the divisors over all bit lengths; without it nearly all
    // of them would be close to the full 64 bits.
    const uint64_t d64 = std::max<uint64_t>(2, rng() >> (rng() % 64));
    FixedDivisor<uint16_t> f16{d16};
    FixedDivisor<uint32_t> f32{d32};
    FixedDivisor<uint64_t> f64{d64};
    // The last dividend sits one below a multiple of the divisor as long as 3 * d64 fits: for d64
    // = 10 it is 29, whose quotient must be 2. A multiplier that is slightly too large shows up
    // first at such values.
    for (uint64_t m : {uint64_t(0), uint64_t(1), ~uint64_t(0), rng(), rng() >> 7, uint64_t(d64) * 3 - 1}) {
      ASSERT_EQ(f16.quotient(uint16_t(m)), uint16_t(m) / d16);
      ASSERT_EQ(f32.quotient(uint32_t(m)), uint32_t(m) / d32);
      ASSERT_EQ(f64.quotient(m), m / d64) << m << "/" << d64;
      ASSERT_EQ(f64.remainder(m), m % d64);
    }
  }
}

// The float cases whose reciprocal form would differ from a division.
TEST(ArityTest, FloatScalarDivisionDividesByTheValue) {
  auto one = [](double x) { return PrimitiveArray<double>::from_slice(std::vector<double>{x}); };
  // In double, 49 times the rounded reciprocal of 49 is just under 1 and would truncate to 0, so
  // the kernel has to divide.
  EXPECT_EQ(trunc_div_scalar(one(49.0), 49.0).value(0), 1.0);
  EXPECT_EQ(mod_scalar(one(49.0), 49.0).value(0), 0.0);
  EXPECT_EQ(mod_scalar(one(-1.0), 3.0).value(0), 2.0);
  // 5.5 / -2 is -2.75, its floor is -3, and 5.5 - (-3 * -2) leaves -0.5, with the sign of the
  // divisor.
  EXPECT_EQ(mod_scalar(one(5.5), -2.0).value(0), -0.5);
  // 3 divided by infinity is 0, and 0 times infinity is NaN, so the remainder is NaN and not 3.
  EXPECT_TRUE(std::isnan(mod_scalar(one(3.0), std::numeric_limits<double>::infinity()).value(0)));
  EXPECT_TRUE(std::isnan(mod_scalar(one(3.0), 0.0).value(0)));
  EXPECT_EQ(div_scalar(one(1.0), 0.0).value(0), std::numeric_limits<double>::infinity());
  // -1 / 3 truncates to -0.0; the sign has to survive.
  EXPECT_TRUE(std::signbit(trunc_div_scalar(one(-1.0), 3.0).value(0)));
  EXPECT_TRUE(std::signbit(add_scalar(one(-0.0), 0.0).value(0)));
  EXPECT_TRUE(std::signbit(sub_scalar_lhs(0.0, one(0.0)).value(0)));
  // NaN never compares equal, so the sign bit is moved to the bottom and read as an integer.
  EXPECT_EQ(std::bit_cast<uint64_t>(neg_array(one(std::numeric_limits<double>::quiet_NaN())).value(0)) >> 63, 1u);
  auto f = div_scalar_lhs(1.0f, PrimitiveArray<float>::from_slice(std::vector<float>{0.0f, -0.0f}));
  EXPECT_EQ(f.value(0), std::numeric_limits<float>::infinity());
  EXPECT_EQ(f.value(1), -std::numeric_limits<float>::infinity());
}

// A zero divisor under a null slot never traps, and a zero scalar divisor gives nulls of the input's type.
TEST(ArityTest, ZeroDivisorsGiveNulls) {
  auto a = make<int32_t>({7, -7, 1, std::nullopt});
  auto b = make<int32_t>({2, 2, 0, std::nullopt});
  auto q = div_arrays(a, b);
  EXPECT_EQ(q.get(0), 3);
  EXPECT_EQ(q.get(1), -4);
  EXPECT_EQ(q.get(2), std::nullopt);
  EXPECT_EQ(q.get(3), std::nullopt);
  auto r = mod_arrays(make<int32_t>({-7, 7}), make<int32_t>({3, -3}));
  EXPECT_EQ(r.get(0), 2);
  EXPECT_EQ(r.get(1), -2);
  // A zero scalar divisor nulls each row, the one that was already null included.
  auto z = div_scalar(make<int16_t>({1, 2, std::nullopt}), int16_t(0));
  EXPECT_EQ(z.null_count(), 3u);
  auto m = mod_scalar(make<int16_t>({5, std::nullopt, -5}), int16_t(-1));
  EXPECT_EQ(m.get(0), 0);
  EXPECT_EQ(m.get(1), std::nullopt);
  EXPECT_EQ(m.get(2), 0);
  auto l = div_scalar_lhs(int8_t(7), make<int8_t>({2, -2, 0, -1}));
  EXPECT_EQ(l.get(0), 3);
  EXPECT_EQ(l.get(1), -4);
  EXPECT_EQ(l.get(2), std::nullopt);
  EXPECT_EQ(l.get(3), -7);
  // This quotient is 2^63, one past the largest int64_t. A native division would be undefined in
  // C++ and traps on x86, so the kernel must wrap instead.
  auto mm = div_scalar_lhs(std::numeric_limits<int64_t>::min(), make<int64_t>({-1}));
  EXPECT_EQ(mm.get(0), std::numeric_limits<int64_t>::min());
}

// In place, into the right operand and into a fresh buffer agree; memory that is shared, static or
// borrowed, and bytes outside a uniquely held window, are never written.
TEST(ArityTest, InPlaceReuseOnlyOfASoleHolderWindow) {
  // The 100 and 200 at the ends lie outside the window of four values and act as guards against
  // writes beyond it.
  const std::vector<int64_t> base{100, 1, 2, 3, 4, 200};
  // The local array is destroyed on return, which leaves the slice as the only holder of the
  // memory.
  auto window = [&] {
    auto a = PrimitiveArray<int64_t>::from_vec(arrow::Vec<int64_t>::from_span(base));
    return a.sliced(1, 4);
  };
  const std::vector<int64_t> other{10, 20, 30, 40};
  const std::vector<int64_t> want{-9, -18, -27, -36};

  {  // left held alone: the result lands in its values.
    auto l = window();
    // The address is noted before the move; finding it again in the result proves that the buffer
    // was reused and not copied.
    const int64_t* p = l.values().data();
    auto out = subtract_arrays(std::move(l), PrimitiveArray<int64_t>::from_slice(other));
    EXPECT_EQ(out.values().data(), p);
    EXPECT_EQ(std::vector<int64_t>(out.values().begin(), out.values().end()), want);
  }
  {  // a shared left goes to the right operand's memory, still left minus right.
    auto l = window();
    // The second handle makes the left buffer shared, so writing there would change what `shared`
    // sees.
    auto shared = l;
    auto r = PrimitiveArray<int64_t>::from_slice(other);
    const int64_t* rp = r.values().data();
    auto out = subtract_arrays(std::move(l), std::move(r));
    EXPECT_EQ(out.values().data(), rp);
    EXPECT_EQ(std::vector<int64_t>(out.values().begin(), out.values().end()), want);
    EXPECT_EQ(std::vector<int64_t>(shared.values().begin(), shared.values().end()), (std::vector<int64_t>{1, 2, 3, 4}));
  }
  {  // a window held alone: only the window changes.
    auto whole = PrimitiveArray<int64_t>::from_vec(arrow::Vec<int64_t>::from_span(base));
    auto [dt, values, validity] = std::move(whole).into_parts();
    const int64_t* block = values.data();
    // Narrows the handle to elements 1 to 4, while `block` still points at the start of the whole
    // allocation so that both guards can be read afterwards.
    values.slice(1, 4);
    auto out = mul_scalar(PrimitiveArray<int64_t>::with_default_dtype(std::move(values)), int64_t(3));
    EXPECT_EQ(out.values().data(), block + 1);
    EXPECT_EQ(block[0], 100);
    EXPECT_EQ(block[5], 200);
    EXPECT_EQ(out.value(3), 12);
  }
  {  // static and borrowed storage are never written.
    static const int64_t fixed[4] = {1, 2, 3, 4};
    // Static storage is never freed: the handle is kept for the whole process, so it stays reachable.
    static const arrow::StorageRef* kStatic = new arrow::StorageRef(arrow::storage_from_static(fixed, sizeof(fixed)));
    for (auto storage : {*kStatic, arrow::storage_from_borrowed(fixed, sizeof(fixed))}) {
      auto a = PrimitiveArray<int64_t>::with_default_dtype(arrow::Buffer<int64_t>(storage, fixed, 4));
      auto out = add_scalar(std::move(a), int64_t(5));
      EXPECT_NE(out.values().data(), fixed);
      EXPECT_EQ(out.value(0), 6);
      // A multiplication by 0 has a constant result, and producing it must not write into the
      // input's storage either.
      auto filled = mul_scalar(PrimitiveArray<int64_t>::with_default_dtype(arrow::Buffer<int64_t>(storage, fixed, 4)), int64_t(0));
      EXPECT_EQ(filled.value(3), 0);
      EXPECT_EQ(fixed[0], 1);
      EXPECT_EQ(fixed[3], 4);
    }
  }
}

TEST(ArityTest, ResultTakesTheElementTypesOwnDataType) {
  // A date32 array stores its days as int32_t. The kernels return the plain int32 type, so a
  // caller that wants dates back has to set the type itself.
  auto a = PrimitiveArray<int32_t>::new_unchecked(arrow::ArrowDataType::date32(), arrow::Buffer<int32_t>::from_slice(std::vector<int32_t>{1, 2}), std::nullopt);
  EXPECT_EQ(add_scalar(a, int32_t(1)).dtype(), arrow::ArrowDataType::int32());
  EXPECT_EQ(add_arrays(a, a).dtype(), arrow::ArrowDataType::int32());
}

TEST(ArityTest, IntegerBitwiseKernels) {
  auto l = make<int32_t>({12, std::nullopt, -1});
  auto r = make<int32_t>({10, 7, 255});
  // In binary 12 is 1100 and 10 is 1010, which gives 1000, 1110 and 0110 for the three operations.
  // With -1, all bits set, the third row shows the sign bits: -1 xor 255 clears the low eight and
  // leaves -256.
  struct Case {
    PrimitiveArray<int32_t> (*fn)(PrimitiveArray<int32_t>, PrimitiveArray<int32_t>);
    std::vector<std::optional<int32_t>> want;
  } cases[] = {{bitand_arrays<int32_t>, {8, std::nullopt, 255}},
               {bitor_arrays<int32_t>, {14, std::nullopt, -1}},
               {bitxor_arrays<int32_t>, {6, std::nullopt, -256}}};
  for (auto& c : cases) {
    // Passing `l` and `r` as copies keeps a second holder alive, so the next case and the scalar
    // checks below still see the original values.
    auto got = c.fn(l, r);
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(got.get(i), c.want[i]) << i;
  }
  EXPECT_EQ(bitand_scalar(l, int32_t(0)).get(2), 0);
  EXPECT_EQ(bitor_scalar(l, int32_t(3)).get(0), 15);
  EXPECT_EQ(bitxor_scalar(l, int32_t(-1)).get(0), ~12);
  EXPECT_EQ(bitxor_scalar(l, int32_t(-1)).get(1), std::nullopt);
}

}  // namespace
}  // namespace vexil::compute
