/// The bitwise operations of Series: Kleene logic on Boolean Series, bit operations on integer Series.
#include "vexil-core/series/bitwise.h"

#include "vexil-core/chunked_array/ops/arity.h"
#include "vexil-core/chunked_array/ops/boolean_logic.h"
#include "vexil-core/datatypes/type_visit.h"
#include "vexil-core/series/downcast.h"
#include "vexil-error/error.h"

namespace vexil {

namespace {

// Supplies the operation name for the refusal message. Xor leaves the switch and shares the final
// return, so every path yields a word.
std::string_view op_word(BitOp op) {
  switch (op) {
    case BitOp::And:
      return "bitand";
    case BitOp::Or:
      return "bitor";
    case BitOp::Xor:
      break;
  }
  return "bitxor";
}

EngineError unpack_refusal(const DataType& got, const DataType& wanted) {
  return EngineError::schema_mismatch("cannot unpack series of type `{}` into `{}`", got, wanted);
}

template <class T>
Result<Series> integer_bitwise(const ChunkedColumn<T>& left, const Series& right, BitOp op) {
  // The types must match before the downcast, which takes `right` to be a column of T. The refusal
  // names the right type as found and the left type as wanted.
  if (!datatype_eq(right.dtype(), left.dtype())) return unpack_refusal(right.dtype(), left.dtype());
  const ChunkedColumn<T>& r = downcast_series<T>(right);
  Result<ChunkedColumn<T>> out = op == BitOp::And  ? chunked_bitand(left, r)
                                 : op == BitOp::Or ? chunked_bitor(left, r)
                                                   : chunked_bitxor(left, r);
  if (!out) return out.error();
  return wrap_column_as_series(std::move(*out));
}

}  // namespace

// The left operand's type decides everything: Boolean goes to the logic kernels, integers to
// integer_bitwise, and other types are refused.
Result<Series> series_bitwise(const Series& left, const Series& right, BitOp op) {
  const DataType& dtype = left.dtype();
  if (dtype.is(DTag::Boolean)) {
    // No cast is tried on this path, not even for one row: a Boolean left with a one-row Int32
    // right is refused.
    if (!right.dtype().is(DTag::Boolean)) return unpack_refusal(right.dtype(), dtype);
    const BooleanColumn& l = downcast_series<BooleanType>(left);
    const BooleanColumn& r = downcast_series<BooleanType>(right);
    Result<BooleanColumn> out = op == BitOp::And  ? chunked_bool_and(l, r)
                                : op == BitOp::Or ? chunked_bool_or(l, r)
                                                  : chunked_bool_xor(l, r);
    if (!out) return out.error();
    return wrap_column_as_series(std::move(*out));
  }
  auto refuse = [&] {
    return EngineError::invalid_operation("`{}` operation not supported for dtype `{}`", op_word(op), dtype);
  };
  // Tested before the right operand is cast, so an unsupported left type is reported under the
  // operation's name and not as a cast failure.
  if (!dtype.is_integer()) return refuse();
  // A one-row right operand takes the left's type first; a longer one must already have it.
  Series cast_right = right;
  // Only the right side adapts. An Int32 left of 3 rows accepts a one-row Int64 right, but a
  // one-row Int64 left with an Int32 right of 3 rows keeps both types and fails in
  // integer_bitwise.
  if (right.len() == 1 && !datatype_eq(right.dtype(), dtype)) {
    VEXIL_ASSIGN_OR_RETURN(cast_right, series_cast(right, dtype, CastMode::NonStrict));
  }
  switch (dtype.tag()) {
    case DTag::Int8:
      return integer_bitwise(downcast_series<Int8Type>(left), cast_right, op);
    case DTag::Int16:
      return integer_bitwise(downcast_series<Int16Type>(left), cast_right, op);
    case DTag::Int32:
      return integer_bitwise(downcast_series<Int32Type>(left), cast_right, op);
    case DTag::Int64:
      return integer_bitwise(downcast_series<Int64Type>(left), cast_right, op);
    case DTag::UInt32:
      return integer_bitwise(downcast_series<UInt32Type>(left), cast_right, op);
    case DTag::UInt64:
      return integer_bitwise(downcast_series<UInt64Type>(left), cast_right, op);
    default:
      break;
  }
  // An integer type without a case above ends in a panic, not in a returned error, so support for
  // another width needs a case in this switch.
  panic(fmt::format("not implemented for dtype {}", dtype.debug()));
}

}  // namespace vexil
