/// Boolean column logic over the three-valued Boolean kernels and the chunk drivers.
#include "vexil-core/chunked_array/ops/boolean_logic.h"

#include "vexil-arrow/bitmap/ops.h"
#include "vexil-arrow/compute/boolean_kleene.h"
#include "vexil-core/chunked_array/ops/arity.h"
#include "vexil-core/datatypes/arrow_convert.h"

namespace vexil {

namespace {

enum class BoolOp { Or, And, Xor };

// Under Kleene rules one known value can decide the row: true OR null is true, false AND null is
// false. XOR has no such deciding value and uses the plain kernel.
arrow::BooleanArray pair_kernel(BoolOp op, const arrow::BooleanArray& a, const arrow::BooleanArray& b) {
  switch (op) {
    case BoolOp::Or:
      return arrow::boolean_kleene_or(a, b);
    case BoolOp::And:
      return arrow::boolean_kleene_and(a, b);
    case BoolOp::Xor:
      break;
  }
  return arrow::boolean_xor(a, b);
}

// Copies a column that an operation leaves unchanged. Flags are cleared so that this path returns
// none, like the chunk drivers.
BooleanColumn renamed_copy(const BooleanColumn& column, const NameStr& name) {
  BooleanColumn out = column;
  out.rename(name);
  out.set_flags(0);
  return out;
}

// The result is named after the left column, whichever side is the constant.
Result<BooleanColumn> bool_binary(const BooleanColumn& left, const BooleanColumn& right, BoolOp op) {
  const size_t m = left.len(), n = right.len();
  VEXIL_TRY(check_broadcast_lengths(m, n));
  // True when both lengths are 1 or neither is. After the length check, neither being 1 means they
  // are equal, so both cases can be paired row by row.
  if ((m == 1) == (n == 1)) {
    return apply_aligned_pairs<BooleanType>(left, right, left.name_str(), DataType::boolean(),
                                            [op](const arrow::BooleanArray& a, const arrow::BooleanArray& b) {
                                              return pair_kernel(op, a, b);
                                            });
  }
  const bool left_constant = m == 1;
  const BooleanColumn& constant = left_constant ? left : right;
  const BooleanColumn& other = left_constant ? right : left;
  const std::optional<bool> c = constant.get(0);
  // A null constant can't simply null every row: null OR [true, false] is [true, null]. It is
  // widened to the other side's length, so the second call has equal lengths and ends in the pair
  // branch.
  if (!c) {
    // The null constant is repeated in its own position, so the name rule holds for the second run too.
    BooleanColumn repeated = BooleanColumn::full_null(constant.name_str(), other.len());
    return left_constant ? bool_binary(repeated, right, op) : bool_binary(left, repeated, op);
  }
  const NameStr& name = left.name_str();
  switch (op) {
    case BoolOp::Or:
      // true OR null is true, so the other side's nulls disappear and its values need not be read.
      if (*c) return BooleanColumn::full(name, true, other.len());
      // false OR x is x, nulls included.
      return renamed_copy(other, name);
    case BoolOp::And:
      if (*c) return renamed_copy(other, name);
      // false AND null is false, so here too no null survives.
      return BooleanColumn::full(name, false, other.len());
    case BoolOp::Xor:
      break;
  }
  // true XOR x is NOT x, and false XOR x is x.
  if (*c) return boolean_column_not(other).with_name(name);
  return renamed_copy(other, name);
}

}  // namespace

Result<BooleanColumn> chunked_bool_or(const BooleanColumn& left, const BooleanColumn& right) {
  return bool_binary(left, right, BoolOp::Or);
}
Result<BooleanColumn> chunked_bool_and(const BooleanColumn& left, const BooleanColumn& right) {
  return bool_binary(left, right, BoolOp::And);
}
Result<BooleanColumn> chunked_bool_xor(const BooleanColumn& left, const BooleanColumn& right) {
  return bool_binary(left, right, BoolOp::Xor);
}
// Takes its columns by value, but bool_binary only reads them, so the result equals that of the
// borrowing form.
Result<BooleanColumn> chunked_bool_or_owned(BooleanColumn left, BooleanColumn right) {
  return bool_binary(left, right, BoolOp::Or);
}
Result<BooleanColumn> chunked_bool_and_owned(BooleanColumn left, BooleanColumn right) {
  return bool_binary(left, right, BoolOp::And);
}

BooleanColumn boolean_column_not(const BooleanColumn& column) {
  return apply_chunkwise<BooleanType>(column, DataType::boolean(),
                                      [](const arrow::BooleanArray& a) { return arrow::boolean_not(a); });
}

// Stops at the first chunk that answers false. A column without chunks gives true.
bool boolean_column_all(const BooleanColumn& column) {
  for (size_t k = 0; k < column.n_chunks(); ++k) {
    if (!arrow::boolean_all(column.chunk(k))) return false;
  }
  return true;
}

bool boolean_column_any(const BooleanColumn& column) {
  for (size_t k = 0; k < column.n_chunks(); ++k) {
    if (arrow::boolean_any(column.chunk(k))) return true;
  }
  return false;
}

// A false in a later chunk outranks a null seen earlier, so null can only be returned after the
// last chunk. Chunk answers null, true, false give false; null, true give null.
std::optional<bool> boolean_column_all_kleene(const BooleanColumn& column) {
  bool saw_null = false;
  for (size_t k = 0; k < column.n_chunks(); ++k) {
    const std::optional<bool> v = arrow::boolean_kleene_all(column.chunk(k));
    // An empty optional compares unequal to false, so a null answer passes on to the next line.
    if (v == false) return false;
    saw_null |= !v.has_value();
  }
  if (saw_null) return std::nullopt;
  return true;
}

// The mirror of the function above: true decides at once, and null is returned only if no chunk
// answers true. Chunk answers null, false give null.
std::optional<bool> boolean_column_any_kleene(const BooleanColumn& column) {
  bool saw_null = false;
  for (size_t k = 0; k < column.n_chunks(); ++k) {
    const std::optional<bool> v = arrow::boolean_kleene_any(column.chunk(k));
    if (v == true) return true;
    saw_null |= !v.has_value();
  }
  if (saw_null) return std::nullopt;
  return false;
}

namespace {

// Row i: (bit i of a) + (bit i of b, or the constant); validity the AND of the ones present.
arrow::PrimitiveArray<uint32_t> add_bits(const arrow::BooleanArray& a, const arrow::BooleanArray* b, uint32_t constant) {
  const size_t n = a.len();
  arrow::Vec<uint32_t> out = arrow::Vec<uint32_t>::with_capacity(n);
  uint32_t* dst = out.data();
  const arrow::Bitmap& av = a.values();
  if (b) {
    const arrow::Bitmap& bv = b->values();
    // Rows under a null are added as well, since the validity hides them. Each sum is 0, 1 or 2.
    for (size_t i = 0; i < n; ++i) dst[i] = uint32_t(av.get_bit_unchecked(i)) + uint32_t(bv.get_bit_unchecked(i));
  } else {
    for (size_t i = 0; i < n; ++i) dst[i] = uint32_t(av.get_bit_unchecked(i)) + constant;
  }
  // The length is set only after all n slots have been written through the raw pointer.
  out.set_len(n);
  // The constant is never null, so without b the validity of a is shared as it is.
  std::optional<arrow::Bitmap> validity =
      b ? arrow::validity_and(a.optional_validity(), b->optional_validity()) : a.optional_validity();
  return arrow::PrimitiveArray<uint32_t>::with_default_dtype(arrow::Buffer<uint32_t>(std::move(out)),
                                                             std::move(validity));
}

}  // namespace

// Adds the columns as numbers, so true + true is 2. Unlike the OR and AND above, a null on either
// side makes the row null.
Result<UInt32Column> boolean_column_add(const BooleanColumn& left, const BooleanColumn& right) {
  const size_t m = left.len(), n = right.len();
  VEXIL_TRY(check_broadcast_lengths(m, n));
  if (m == 1 || n == 1) {
    // The right side is tested first, so two one-row columns take the scalar path named after the left.
    const BooleanColumn& scalar = n == 1 ? right : left;
    const BooleanColumn& column = n == 1 ? left : right;
    const std::optional<bool> s = scalar.get(0);
    // A null scalar nulls every row, so no chunk is visited. An empty column also passes this
    // test, as 0 equals 0, and gives an empty result. The name comes from the non-scalar side,
    // which is the right column when only the left has one row.
    if (!s || column.null_count() == column.len()) return UInt32Column::full_null(column.name_str(), column.len());
    // With a true scalar, [true, false, null] becomes [2, 1, null].
    return apply_chunkwise<UInt32Type>(column, DataType::uint32(), [&](const arrow::BooleanArray& a) {
      return add_bits(a, nullptr, uint32_t(*s));
    });
  }
  // Neither length is 1 here, so the length check has left only equal lengths.
  return apply_aligned_pairs<UInt32Type>(left, right, left.name_str(), DataType::uint32(),
                                         [](const arrow::BooleanArray& a, const arrow::BooleanArray& b) {
                                           return add_bits(a, &b, 0);
                                         });
}

}  // namespace vexil
