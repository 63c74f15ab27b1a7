/// The arithmetic and bitwise entry points: special scalars settled once, then one value kernel per call.
#include "vexil-compute/arity/arithmetic.h"

#include <bit>
#include <type_traits>

#include "vexil-arrow/bitmap/bitmap.h"
#include "vexil-arrow/bitmap/utils.h"
#include "vexil-compute/arity/element_ops.h"
#include "vexil-compute/arity/kernel.h"

namespace vexil::compute {

namespace {

// A Bitmap with bit i set where values[i] is not 0, built 64 rows per word.
template <class T>
arrow::Bitmap nonzero_mask(const PArray<T>& a) {
  const size_t n = a.len();
  const T* v = a.values().data();
  const size_t words = n / 64;
  // One word more than the full ones is reserved, so the tail word below has a place even when n
  // is a multiple of 64. For n = 130 that is 2 full words plus a tail, 24 bytes.
  arrow::Vec<uint8_t> bytes = arrow::Vec<uint8_t>::with_capacity(8 * (words + 1));
  uint8_t* p = bytes.data();
  for (size_t w = 0; w < words; ++w) {
    uint64_t word = 0;
    // Bit j of word w stands for row 64 * w + j. The comparison result is shifted in without a
    // branch, so the cost does not depend on where the zeros are.
    for (size_t j = 0; j < 64; ++j) word |= uint64_t(v[64 * w + j] != 0) << j;
    // Little-endian storage puts row i at bit i % 8 of byte i / 8 on any host.
    arrow::store_u64_le(p + 8 * w, word);
  }
  uint64_t word = 0;
  // For n = 130 this sets bits 0 and 1 from rows 128 and 129 and leaves the rest 0. With no rows
  // left over, a zero word is stored.
  for (size_t j = 64 * words; j < n; ++j) word |= uint64_t(v[j] != 0) << (j - 64 * words);
  arrow::store_u64_le(p + 8 * words, word);
  // The bytes were written through the raw pointer, which does not move the vector's length. The
  // length is set only now that all of them are initialised.
  bytes.set_len(8 * (words + 1));
  return arrow::bitmap_from_bytes_unchecked(std::move(bytes), n);
}

// T appears in no parameter, so it cannot be deduced and callers have to spell it out. The mask is
// wrapped in an optional because the three-way AND takes all its inputs in that form.
template <class T>
std::optional<arrow::Bitmap> and_mask(const std::optional<arrow::Bitmap>& a, const std::optional<arrow::Bitmap>& b,
                                      arrow::Bitmap mask) {
  std::optional<arrow::Bitmap> m(std::move(mask));
  return arrow::validity_and3(a, b, m);
}

// Serves the integer forms with a scalar divisor of 0, where no row has a result.
template <class T>
PArray<T> all_null_like(const PArray<T>& a) {
  return PArray<T>::new_null(a.dtype(), a.len());
}

// Integer division or modulo of two arrays: rows with a divisor of 0 become null.
template <class T, class Op>
PArray<T> int_div_like(PArray<T> lhs, PArray<T> rhs, Op op) {
  arrow::assert_equal_lengths(lhs.len(), rhs.len());
  // Has to run before the moves below, since it reads both validities and the divisor values.
  std::optional<arrow::Bitmap> validity = and_mask<T>(lhs.optional_validity(), rhs.optional_validity(), nonzero_mask(rhs));
  // Both validities are stripped because the combined one is attached at the end. Nothing handed
  // to the kernel marks the rows with divisor 0, so `op` must cope with such a divisor.
  PArray<T> out = binary_values_kernel(std::move(lhs).with_validity(std::nullopt),
                                       std::move(rhs).with_validity(std::nullopt), op);
  return std::move(out).with_validity(std::move(validity));
}

// The scalar-on-the-left integer division forms: rows where x is 0 become null.
template <class T, class Op>
PArray<T> int_lhs_div_like(T s, PArray<T> rhs, Op) {
  std::optional<arrow::Bitmap> none;
  std::optional<arrow::Bitmap> validity = and_mask<T>(rhs.optional_validity(), none, nonzero_mask(rhs));
  // 0 divided by any non-zero x is 0 with remainder 0, so one fill serves both division and
  // modulo, and the mask nulls the rows where x is 0.
  if (s == 0) return std::move(primitive_fill_constant(std::move(rhs), T(0))).with_validity(std::move(validity));
  // Only the type of the third parameter is used; LeftScalar keeps s as the left operand. The mask
  // was taken from rhs earlier, as this call consumes it.
  PArray<T> out = unary_values_kernel(std::move(rhs), ops::LeftScalar<T, Op>{s});
  return std::move(out).with_validity(std::move(validity));
}

}  // namespace

// Here and in the other forms without a zero-divisor mask, the operands keep their validity and
// the kernel is left to deal with it.
template <ArithNative T>
PArray<T> add_arrays(PArray<T> lhs, PArray<T> rhs) {
  return binary_values_kernel(std::move(lhs), std::move(rhs), ops::Add{});
}
template <ArithNative T>
PArray<T> subtract_arrays(PArray<T> lhs, PArray<T> rhs) {
  return binary_values_kernel(std::move(lhs), std::move(rhs), ops::Sub{});
}
template <ArithNative T>
PArray<T> mul_arrays(PArray<T> lhs, PArray<T> rhs) {
  return binary_values_kernel(std::move(lhs), std::move(rhs), ops::Mul{});
}
template <ArithNative T>
PArray<T> div_arrays(PArray<T> lhs, PArray<T> rhs) {
  // Floating-point division has a value for a divisor of 0 (an infinity or NaN), so only integers
  // go through the masking path.
  if constexpr (std::is_floating_point_v<T>) {
    return binary_values_kernel(std::move(lhs), std::move(rhs), ops::Div{});
  } else {
    return int_div_like(std::move(lhs), std::move(rhs), ops::Div{});
  }
}
template <ArithNative T>
PArray<T> mod_arrays(PArray<T> lhs, PArray<T> rhs) {
  if constexpr (std::is_floating_point_v<T>) {
    return binary_values_kernel(std::move(lhs), std::move(rhs), ops::Mod{});
  } else {
    return int_div_like(std::move(lhs), std::move(rhs), ops::Mod{});
  }
}

template <ArithNative T>
PArray<T> add_scalar(PArray<T> lhs, T s) {
  if constexpr (std::is_floating_point_v<T>) {
    // Negative zero compares equal to 0 and takes this exit too. Elements come back untouched.
    if (s == T(0)) return lhs;
  }
  return unary_values_kernel(std::move(lhs), ops::RightScalar<T, ops::Add>{s});
}
template <ArithNative T>
PArray<T> sub_scalar(PArray<T> lhs, T s) {
  if constexpr (std::is_floating_point_v<T>) {
    if (s == T(0)) return lhs;
    return unary_values_kernel(std::move(lhs), ops::RightScalar<T, ops::Add>{-s});
  } else {
    // Subtraction becomes addition of the negated scalar, modulo the type's width. For uint8_t, 10
    // - 3 turns into 10 + 253 = 263, which wraps to 7. The wrapping form matters for the signed
    // minimum, whose negation does not fit its type.
    return unary_values_kernel(std::move(lhs), ops::RightScalar<T, ops::Add>{ops::wrapping_neg(s)});
  }
}
template <ArithNative T>
PArray<T> mul_scalar(PArray<T> lhs, T s) {
  if (s == T(1)) return lhs;
  if constexpr (std::is_floating_point_v<T>) {
    if (s == T(-1)) return unary_values_kernel(std::move(lhs), ops::Neg{});
    return unary_values_kernel(std::move(lhs), ops::RightScalar<T, ops::Mul>{s});
  } else {
    // Only integers may take this shortcut: in floating point, infinity times 0 is NaN.
    if (s == 0) return primitive_fill_constant(std::move(lhs), T(0));
    // The magnitude is unsigned, so the signed minimum has one as well: -128 in int8_t gives 128,
    // a single bit with k = 7.
    const auto m = ops::magnitude(s);
    if (std::has_single_bit(m)) {
      const unsigned k = unsigned(std::countr_zero(m));
      if constexpr (std::is_signed_v<T>) {
        // For s = -8, k is 3 and the shifted value is negated: 5 becomes 40, then -40.
        if (s < 0) return unary_values_kernel(std::move(lhs), ops::NegShlOp<T>{k});
      }
      return unary_values_kernel(std::move(lhs), ops::ShlOp<T>{k});
    }
    return unary_values_kernel(std::move(lhs), ops::RightScalar<T, ops::Mul>{s});
  }
}

template <ArithNative T>
PArray<T> div_scalar(PArray<T> lhs, T s) {
  if constexpr (std::is_floating_point_v<T>) {
    return unary_values_kernel(std::move(lhs), ops::RightScalar<T, ops::Div>{s});
  } else {
    // Same outcome as the array form, where each row with a divisor of 0 turns null.
    if (s == 0) return all_null_like(lhs);
    if (s == 1) return lhs;
    if constexpr (std::is_signed_v<T>) {
      // With 0, 1 and -1 settled, the fixed divisor below is built only from magnitudes of 2 or
      // more.
      if (s == T(-1)) return unary_values_kernel(std::move(lhs), ops::Neg{});
      return unary_values_kernel(std::move(lhs),
                                 ops::FloorDivOp<T>{FixedDivisor<ops::Unsigned<T>>(ops::magnitude(s)), s < 0});
    } else {
      return unary_values_kernel(std::move(lhs), ops::UDivOp<T>{FixedDivisor<T>(s)});
    }
  }
}
// Truncation and flooring part ways only when the signs differ and there is a remainder: -7 by 2
// truncates to -3 but floors to -4. Unsigned quotients are the same both ways, so that case is
// passed to div_scalar together with its handling of 0 and 1.
template <ArithNative T>
PArray<T> trunc_div_scalar(PArray<T> lhs, T s) {
  if constexpr (std::is_floating_point_v<T>) {
    return unary_values_kernel(std::move(lhs), ops::RightScalar<T, ops::TruncDiv>{s});
  } else if constexpr (std::is_signed_v<T>) {
    if (s == 0) return all_null_like(lhs);
    if (s == 1) return lhs;
    if (s == T(-1)) return unary_values_kernel(std::move(lhs), ops::Neg{});
    return unary_values_kernel(std::move(lhs),
                               ops::TruncDivOp<T>{FixedDivisor<ops::Unsigned<T>>(ops::magnitude(s)), s < 0});
  } else {
    return div_scalar(std::move(lhs), s);
  }
}
template <ArithNative T>
PArray<T> mod_scalar(PArray<T> lhs, T s) {
  if constexpr (std::is_floating_point_v<T>) {
    return unary_values_kernel(std::move(lhs), ops::RightScalar<T, ops::Mod>{s});
  } else {
    if (s == 0) return all_null_like(lhs);
    // Any integer leaves remainder 0 for 1 and -1, and the magnitude test catches both.
    if (ops::magnitude(s) == 1) return primitive_fill_constant(std::move(lhs), T(0));
    if constexpr (std::is_signed_v<T>) {
      // A floored remainder takes the sign of the divisor, so that sign travels beside the
      // magnitude: -7 by 3 gives 2, and 7 by -3 gives -2.
      return unary_values_kernel(std::move(lhs),
                                 ops::FloorModOp<T>{FixedDivisor<ops::Unsigned<T>>(ops::magnitude(s)), s < 0});
    } else {
      return unary_values_kernel(std::move(lhs), ops::UModOp<T>{FixedDivisor<T>(s)});
    }
  }
}

template <ArithNative T>
PArray<T> sub_scalar_lhs(T s, PArray<T> rhs) {
  if constexpr (std::is_floating_point_v<T>) {
    if (s == T(0)) return unary_values_kernel(std::move(rhs), ops::Neg{});
  }
  return unary_values_kernel(std::move(rhs), ops::LeftScalar<T, ops::Sub>{s});
}
// The divisor changes from row to row, so no divisor can be prepared up front as in div_scalar,
// and integer rows need the zero mask.
template <ArithNative T>
PArray<T> div_scalar_lhs(T s, PArray<T> rhs) {
  if constexpr (std::is_floating_point_v<T>) {
    return unary_values_kernel(std::move(rhs), ops::LeftScalar<T, ops::Div>{s});
  } else {
    return int_lhs_div_like(s, std::move(rhs), ops::Div{});
  }
}
template <ArithNative T>
PArray<T> mod_scalar_lhs(T s, PArray<T> rhs) {
  if constexpr (std::is_floating_point_v<T>) {
    return unary_values_kernel(std::move(rhs), ops::LeftScalar<T, ops::Mod>{s});
  } else {
    return int_lhs_div_like(s, std::move(rhs), ops::Mod{});
  }
}
template <ArithNative T>
PArray<T> neg_array(PArray<T> array) {
  return unary_values_kernel(std::move(array), ops::Neg{});
}

template <BitwiseNative T>
PArray<T> bitand_arrays(PArray<T> lhs, PArray<T> rhs) {
  return binary_values_kernel(std::move(lhs), std::move(rhs), ops::BitAnd{});
}
template <BitwiseNative T>
PArray<T> bitor_arrays(PArray<T> lhs, PArray<T> rhs) {
  return binary_values_kernel(std::move(lhs), std::move(rhs), ops::BitOr{});
}
template <BitwiseNative T>
PArray<T> bitxor_arrays(PArray<T> lhs, PArray<T> rhs) {
  return binary_values_kernel(std::move(lhs), std::move(rhs), ops::BitXor{});
}
template <BitwiseNative T>
PArray<T> bitand_scalar(PArray<T> lhs, T s) {
  if (s == 0) return primitive_fill_constant(std::move(lhs), T(0));
  // `~` promotes narrow types to int, so the cast back is needed: for uint8_t, ~0 is the int -1,
  // which would never equal 255.
  if (s == T(~T(0))) return lhs;
  return unary_values_kernel(std::move(lhs), ops::RightScalar<T, ops::BitAnd>{s});
}
template <BitwiseNative T>
PArray<T> bitor_scalar(PArray<T> lhs, T s) {
  // 0 changes no bit under OR, and likewise under XOR below, so the array is handed back without a
  // pass over its values.
  if (s == 0) return lhs;
  return unary_values_kernel(std::move(lhs), ops::RightScalar<T, ops::BitOr>{s});
}
template <BitwiseNative T>
PArray<T> bitxor_scalar(PArray<T> lhs, T s) {
  if (s == 0) return lhs;
  return unary_values_kernel(std::move(lhs), ops::RightScalar<T, ops::BitXor>{s});
}

// The template bodies above are visible only in this source file, so callers elsewhere can link
// only against the element types these lists expand to.
VEXIL_FOR_EACH_ARITH_NATIVE(VEXIL_ARITH_DECLARE, )
VEXIL_FOR_EACH_BITWISE_NATIVE(VEXIL_BITWISE_DECLARE, )

}  // namespace vexil::compute
