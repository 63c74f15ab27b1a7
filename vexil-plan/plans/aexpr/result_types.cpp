/// Result-type tables of arithmetic, true division and reductions.
#include "vexil-plan/plans/aexpr/result_types.h"

#include <fmt/format.h>

#include "vexil-core/datatypes/supertype.h"
#include "vexil-error/macros.h"
#include "vexil-error/panic.h"

namespace vexil::plan {
namespace {

// Maps operand types to the type of a result without touching data: one entry point picks a rule
// by operator family, and others cover true division, mean-like reductions and sums. The rules run
// as ordered rows in which the first match returns, so the order of the rows is part of the table.
// Pairs a row refuses come back as errors rather than panics. Add and Sub share their list and
// supertype tail. Date, Datetime and Time count as date-like, whereas Duration has rows of its
// own.
bool is_date_like(const DataType& t) {
  return t.is(DTag::Date) || t.is(DTag::Datetime) || t.is(DTag::Time);
}
bool is_integer_like(const DataType& t) { return t.is_integer() || t.is_unknown_of(UnknownTag::Int); }
bool is_float_like(const DataType& t) { return t.is_float() || t.is_unknown_of(UnknownTag::Float); }
bool is_numeric_like(const DataType& t) {
  return t.is_numeric() || t.is_unknown_of(UnknownTag::Int) || t.is_unknown_of(UnknownTag::Float);
}
// Only the immediate inner type counts, so a list of lists never qualifies.
bool is_list_arithmetic_element(const DataType& t) {
  return t.is(DTag::Boolean) || t.is(DTag::Null) || is_numeric_like(t);
}
// Unwraps each List level, so a List of List of Int8 gives Int8 and a plain type gives itself. The
// result refers into t and must not outlive it.
const DataType& leaf_of(const DataType& t) {
  const DataType* cur = &t;
  while (cur->is(DTag::List)) cur = &cur->inner();
  return *cur;
}
// Milliseconds is the coarsest unit and the largest enumerator.
TimeUnit coarser(TimeUnit a, TimeUnit b) { return a > b ? a : b; }

EngineError not_allowed(std::string_view op, const DataType& l, const DataType& r) {
  return EngineError::invalid_operation("{} not allowed on {} and {}", op, l.display(), r.display());
}

// The list side is the List operand (the left one when both are Lists); its leaf becomes the
// supertype of both leaves.
Result<DataType> list_rule(const DataType& l, const DataType& r) {
  // With one list, the nesting comes from that side and the plain operand supplies just a leaf
  // type. When the supertype of Float32 and Float64 is Float64, a List of Float32 with a plain
  // Float64 gives a List of Float64.
  const bool left_is_list = l.is(DTag::List);
  const DataType& list_side = left_is_list ? l : r;
  const DataType& other = left_is_list ? r : l;
  VEXIL_ASSIGN_OR_RETURN(DataType leaf, supertype_or_error(leaf_of(list_side), leaf_of(other)));
  return replace_leaf_dtype(list_side, leaf);
}

Result<DataType> checked_list_list(const DataType& l, const DataType& r, std::string_view verb) {
  // A list of lists on either side is refused here, so two lists reach list_rule at one level of
  // nesting each. A list paired with a plain operand skips this test.
  if (!is_list_arithmetic_element(l.inner()) || !is_list_arithmetic_element(r.inner())) {
    return EngineError::invalid_operation(
        "cannot {} two list columns with non-numeric inner types: (left: {}, right: {})", verb,
        l.display(), r.display());
  }
  return list_rule(l, r);
}

// Rows shared by Sub and Add once the temporal rows are settled.
Result<DataType> list_or_supertype(const DataType& l, const DataType& r, std::string_view verb) {
  if (l.is(DTag::List) && r.is(DTag::List)) return checked_list_list(l, r, verb);
  if (l.is(DTag::List) || r.is(DTag::List)) return list_rule(l, r);
  return supertype_or_error(l, r);
}

Result<DataType> sub_dtype(std::string_view op, const DataType& l, const DataType& r) {
  const DTag lt = l.tag();
  const DTag rt = r.tag();
  if (lt == DTag::Date && rt == DTag::Date) return DataType::duration(TimeUnit::Milliseconds);
  if (lt == DTag::Date && rt == DTag::Datetime) return DataType::duration(r.time_unit());
  if (lt == DTag::Datetime && rt == DTag::Date) return DataType::duration(l.time_unit());
  if ((lt == DTag::Datetime && rt == DTag::Datetime) ||
      (lt == DTag::Duration && rt == DTag::Duration)) {
    return DataType::duration(coarser(l.time_unit(), r.time_unit()));
  }
  if (lt == DTag::Time && rt == DTag::Time) return DataType::duration(TimeUnit::Nanoseconds);
  if ((is_date_like(l) && rt == DTag::Duration) || (lt == DTag::Duration && is_date_like(r))) {
    return supertype_or_error(l, r);
  }
  // Catches the temporal pairs that no row above accepted, such as Datetime minus Int64. A newly
  // allowed pair has to be placed before it, and below this point no operand is temporal.
  if (l.is_temporal() || r.is_temporal()) return not_allowed(op, l, r);
  return list_or_supertype(l, r, "sub");
}

Result<DataType> add_dtype(std::string_view op, const DataType& l, const DataType& r) {
  const DTag lt = l.tag();
  const DTag rt = r.tag();
  if ((is_date_like(l) && rt == DTag::Duration) || (lt == DTag::Duration && is_date_like(r))) {
    return supertype_or_error(l, r);
  }
  if (lt == DTag::Duration && rt == DTag::Duration) {
    return DataType::duration(coarser(l.time_unit(), r.time_unit()));
  }
  if (l.is_temporal() || r.is_temporal()) return not_allowed(op, l, r);
  // Two Booleans add up as a count, since true + true is 2. The row must precede the supertype
  // fallback, which would otherwise choose the type.
  if (lt == DTag::Boolean && rt == DTag::Boolean) return DataType::uint32();
  return list_or_supertype(l, r, "add");
}

Result<DataType> other_dtype(bool is_mul, std::string_view op, const DataType& l, const DataType& r,
                             bool left_is_literal, bool right_is_literal) {
  if (is_date_like(l) || is_date_like(r)) return not_allowed(op, l, r);
  if (r.is(DTag::Duration)) {
    if (is_numeric_like(l)) {
      // A number times a Duration keeps the Duration's unit; with another operator under this rule
      // the same pair is refused.
      if (is_mul) return r;
      return not_allowed(op, l, r);
    }
    if (l.is(DTag::Duration)) return not_allowed(op, l, r);
    if (l.is(DTag::List)) return list_rule(l, r);
    return supertype_or_error(l, r);
  }
  if (l.is(DTag::List) && r.is(DTag::List)) return checked_list_list(l, r, op);
  if (l.is(DTag::List) || r.is(DTag::List)) return list_rule(l, r);
  // Covers integer with integer and float with float: an Int8 column times an Int64 literal stays
  // Int8. An integer literal beside a float column, two literals, or no literal go on to the
  // supertype.
  if ((is_integer_like(l) && is_integer_like(r)) || (is_float_like(l) && is_float_like(r))) {
    // A single literal operand adopts the other operand's type, so `int32_col * 2` stays Int32.
    if (left_is_literal != right_is_literal) return left_is_literal ? r : l;
  }
  return supertype_or_error(l, r);
}

}  // namespace

// The literal flags matter for Mul and Other alone; Sub and Add do not receive them, so a literal
// there takes part by its own type.
Result<DataType> arithmetic_result_dtype(ArithmeticFamily family, std::string_view op_text,
                                         const DataType& l, const DataType& r,
                                         bool left_is_literal, bool right_is_literal) {
  switch (family) {
    case ArithmeticFamily::Sub:
      return sub_dtype(op_text, l, r);
    case ArithmeticFamily::Add:
      return add_dtype(op_text, l, r);
    case ArithmeticFamily::Mul:
      return other_dtype(true, op_text, l, r, left_is_literal, right_is_literal);
    case ArithmeticFamily::Other:
      return other_dtype(false, op_text, l, r, left_is_literal, right_is_literal);
  }
  VEXIL_UNREACHABLE();
}

Result<DataType> true_division_result_dtype(const DataType& l, const DataType& r) {
  if (l.is(DTag::List) && r.is(DTag::List)) {
    if (!is_list_arithmetic_element(l.inner()) || !is_list_arithmetic_element(r.inner())) {
      return EngineError::invalid_operation(
          "cannot div two list columns with non-numeric inner types: (left: {}, right: {})",
          l.display(), r.display());
    }
  }
  if (l.is(DTag::List) || r.is(DTag::List)) {
    const bool left_is_list = l.is(DTag::List);
    const DataType& list_side = left_is_list ? l : r;
    const DataType& a = leaf_of(list_side);
    const DataType& b = leaf_of(left_is_list ? r : l);
    if (a.is(DTag::Float32) && b.is(DTag::Float64)) {
      return replace_leaf_dtype(list_side, DataType::float64());
    }
    return list_side;
  }
  // Without lists the dividend leads: Float32 divided by Float64 stays Float32, and the divisor
  // matters just for a Duration dividend.
  switch (l.tag()) {
    case DTag::Float32:
      return DataType::float32();
    case DTag::Date:
      return EngineError::invalid_operation("division of 'Date' datatype is not allowed");
    case DTag::Datetime:
      return EngineError::invalid_operation("division of 'Datetime' datatype is not allowed");
    case DTag::Time:
      return EngineError::invalid_operation("division of 'Time' datatype is not allowed");
    case DTag::Duration:
      if (is_numeric_like(r)) return l;
      if (r.is(DTag::Duration)) return DataType::float64();
      return EngineError::invalid_operation("true division of {} with {} is not allowed",
                                            l.display(), r.display());
    default:
      break;
  }
  if (is_numeric_like(l)) return DataType::float64();
  return l;
}

DataType float_result_dtype(const DataType& dtype) {
  // Must come before the numeric test, which would turn Float32 into Float64. Temporal types reach
  // the last line and keep their type, so the mean of a Datetime is a Datetime.
  if (dtype.is(DTag::Float32)) return dtype;
  if (dtype.is(DTag::Boolean) || dtype.is_numeric() || dtype.is_unknown_of(UnknownTag::Int) ||
      dtype.is_unknown_of(UnknownTag::Float)) {
    return DataType::float64();
  }
  return dtype;
}

DataType sum_result_dtype(const DataType& dtype) {
  switch (dtype.tag()) {
    case DTag::Boolean:
      return DataType::uint32();
    // Small integers widen so that sums have room: two Int8 values of 100 give 200, above the Int8
    // maximum of 127. Int32, UInt32 and wider types keep their type.
    case DTag::UInt8:
    case DTag::UInt16:
    case DTag::Int8:
    case DTag::Int16:
      return DataType::int64();
    default:
      return dtype;
  }
}

}  // namespace vexil::plan
