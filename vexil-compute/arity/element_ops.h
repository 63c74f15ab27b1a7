/// The element rules of primitive arithmetic: wrapping integer operations, floor and truncating division,
/// floor modulo, division by a prepared divisor, and the float forms. Every rule is total over every bit
/// pattern (values under nulls included): no trap, no signed overflow, no oversized shift.
#pragma once

#include <cmath>
#include <concepts>
#include <type_traits>

#include "vexil-compute/arity/fixed_divisor.h"

namespace vexil::compute::ops {

template <class T>
using Unsigned = std::make_unsigned_t<T>;
// Narrow types promote to int, which would make an unsigned product signed again: widen to unsigned.
template <class T>
using WrapWide = std::conditional_t<(sizeof(T) < sizeof(unsigned)), unsigned, Unsigned<T>>;

template <std::integral T>
constexpr T wrapping_add(T a, T b) {
  using U = Unsigned<T>;
  using W = WrapWide<T>;
  return T(U(W(U(a)) + W(U(b))));
}
template <std::integral T>
constexpr T wrapping_sub(T a, T b) {
  using U = Unsigned<T>;
  using W = WrapWide<T>;
  return T(U(W(U(a)) - W(U(b))));
}
template <std::integral T>
constexpr T wrapping_mul(T a, T b) {
  using U = Unsigned<T>;
  using W = WrapWide<T>;
  return T(U(W(U(a)) * W(U(b))));
}
template <std::integral T>
constexpr T wrapping_neg(T a) {
  return wrapping_sub(T(0), a);
}
/// x shifted left by k (taken modulo the width); the bits shifted out are lost.
template <std::integral T>
constexpr T wrapping_shl(T a, unsigned k) {
  using U = Unsigned<T>;
  using W = WrapWide<T>;
  return T(U(W(U(a)) << (k & (sizeof(T) * 8 - 1))));
}

/// |x| as an unsigned value of the same width (the minimum maps to 2^(w-1)).
template <std::integral T>
constexpr Unsigned<T> magnitude(T x) {
  using U = Unsigned<T>;
  if constexpr (std::is_signed_v<T>) {
    return x < 0 ? U(U(0) - U(x)) : U(x);
  } else {
    return x;
  }
}

// ---- Two values ------------------------------------------------------------------------------------

/// a + b: wrapping for integers, one IEEE addition for floats.
struct Add {
  template <class T>
  constexpr T operator()(T a, T b) const {
    if constexpr (std::is_floating_point_v<T>) {
      return a + b;
    } else {
      return wrapping_add(a, b);
    }
  }
};
struct Sub {
  template <class T>
  constexpr T operator()(T a, T b) const {
    if constexpr (std::is_floating_point_v<T>) {
      return a - b;
    } else {
      return wrapping_sub(a, b);
    }
  }
};
struct Mul {
  template <class T>
  constexpr T operator()(T a, T b) const {
    if constexpr (std::is_floating_point_v<T>) {
      return a * b;
    } else {
      return wrapping_mul(a, b);
    }
  }
};
/// Division: floor for signed integers (MIN / -1 = MIN), plain for unsigned, IEEE for floats; an integer
/// divisor of 0 gives 0 (the entry points make those rows null).
struct Div {
  template <class T>
  constexpr T operator()(T a, T b) const {
    if constexpr (std::is_floating_point_v<T>) {
      return a / b;
    } else {
      if (b == 0) return 0;
      if constexpr (std::is_signed_v<T>) {
        if (b == T(-1)) return wrapping_neg(a);
        T q = T(a / b);
        const T r = T(a % b);
        if (r != 0 && ((r < 0) != (b < 0))) q = T(q - 1);
        return q;
      } else {
        return T(a / b);
      }
    }
  }
};
/// Floor modulo (0 or the sign of the divisor); an integer divisor of 0 or -1 gives 0; floats compute
/// a - floor(a / b) * b in four separately rounded steps.
struct Mod {
  template <class T>
  constexpr T operator()(T a, T b) const {
    if constexpr (std::is_floating_point_v<T>) {
      return a - std::floor(a / b) * b;
    } else {
      if (b == 0) return 0;
      if constexpr (std::is_signed_v<T>) {
        if (b == T(-1)) return 0;
        T r = T(a % b);
        if (r != 0 && ((r < 0) != (b < 0))) r = T(r + b);
        return r;
      } else {
        return T(a % b);
      }
    }
  }
};
/// Division rounded toward zero (integers; MIN / -1 = MIN; divisor 0 gives 0), trunc(a / b) for floats.
struct TruncDiv {
  template <class T>
  constexpr T operator()(T a, T b) const {
    if constexpr (std::is_floating_point_v<T>) {
      return std::trunc(a / b);
    } else {
      if (b == 0) return 0;
      if constexpr (std::is_signed_v<T>) {
        if (b == T(-1)) return wrapping_neg(a);
      }
      return T(a / b);
    }
  }
};
struct BitAnd {
  template <class T>
  constexpr T operator()(T a, T b) const {
    return T(a & b);
  }
};
struct BitOr {
  template <class T>
  constexpr T operator()(T a, T b) const {
    return T(a | b);
  }
};
struct BitXor {
  template <class T>
  constexpr T operator()(T a, T b) const {
    return T(a ^ b);
  }
};

// ---- One value and a captured scalar --------------------------------------------------------------

/// Binds the right operand: x op s.
template <class T, class Op>
struct RightScalar {
  T s;
  constexpr T operator()(T x) const { return Op{}(x, s); }
};
/// Binds the left operand: s op x.
template <class T, class Op>
struct LeftScalar {
  T s;
  constexpr T operator()(T x) const { return Op{}(s, x); }
};
/// -x: wrapping for integers, the sign bit flipped for floats (zeros and NaN included).
struct Neg {
  template <class T>
  constexpr T operator()(T x) const {
    if constexpr (std::is_floating_point_v<T>) {
      return -x;
    } else {
      return wrapping_neg(x);
    }
  }
};
template <class T>
struct ShlOp {
  unsigned k;
  constexpr T operator()(T x) const { return wrapping_shl(x, k); }
};
template <class T>
struct NegShlOp {
  unsigned k;
  constexpr T operator()(T x) const { return wrapping_neg(wrapping_shl(x, k)); }
};

/// floor(x / s) for a signed scalar with |s| >= 2, through the prepared divisor of |s|.
template <std::signed_integral T>
struct FloorDivOp {
  FixedDivisor<Unsigned<T>> d;
  bool s_negative;
  constexpr T operator()(T x) const {
    using U = Unsigned<T>;
    const U m = magnitude(x);
    const U q = d.quotient(m);
    const U r = U(m - U(d.divisor() * q));
    const bool neg = (x < 0) != s_negative;
    return T(neg ? U(U(0) - q - U(r != 0)) : q);
  }
};
/// x / s rounded toward zero, |s| >= 2.
template <std::signed_integral T>
struct TruncDivOp {
  FixedDivisor<Unsigned<T>> d;
  bool s_negative;
  constexpr T operator()(T x) const {
    using U = Unsigned<T>;
    const U q = d.quotient(magnitude(x));
    return T(((x < 0) != s_negative) ? U(U(0) - q) : q);
  }
};
/// x - s * floor(x / s), |s| >= 2.
template <std::signed_integral T>
struct FloorModOp {
  FixedDivisor<Unsigned<T>> d;
  bool s_negative;
  constexpr T operator()(T x) const {
    using U = Unsigned<T>;
    U r = d.remainder(magnitude(x));
    if (r != 0 && ((x < 0) != s_negative)) r = U(d.divisor() - r);
    return T(s_negative ? U(U(0) - r) : r);
  }
};
/// floor(x / d) and x mod d for unsigned values, d >= 2.
template <std::unsigned_integral T>
struct UDivOp {
  FixedDivisor<T> d;
  constexpr T operator()(T x) const { return d.quotient(x); }
};
template <std::unsigned_integral T>
struct UModOp {
  FixedDivisor<T> d;
  constexpr T operator()(T x) const { return d.remainder(x); }
};

}  // namespace vexil::compute::ops
