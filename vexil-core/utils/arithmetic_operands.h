/// Operand rules of element-wise Series arithmetic: the length rule, the List refusal, the coercion to a
/// common type (with time-unit unification of temporal operands) and the temporal retyping of results.
#pragma once

#include <optional>
#include <utility>

#include "vexil-core/series/series.h"

namespace vexil {

/// One operand after coercion: the caller's Series itself (borrowed: valid while the caller's Series lives)
/// or a new Series made by a cast and owned here.
class CoercedOperand {
 public:
  static CoercedOperand borrowed(const Series& s) { return CoercedOperand(&s, std::nullopt); }
  static CoercedOperand owned(Series s) { return CoercedOperand(nullptr, std::move(s)); }
  CoercedOperand(CoercedOperand&& o) noexcept : owned_(std::move(o.owned_)), ptr_(owned_ ? &*owned_ : o.ptr_) {}
  CoercedOperand(const CoercedOperand&) = delete;
  CoercedOperand& operator=(const CoercedOperand&) = delete;
  CoercedOperand& operator=(CoercedOperand&&) = delete;

  const Series& get() const { return *ptr_; }
  const Series* operator->() const { return ptr_; }
  bool is_owned() const { return owned_.has_value(); }

 private:
  CoercedOperand(const Series* ptr, std::optional<Series> owned)
      : owned_(std::move(owned)), ptr_(owned_ ? &*owned_ : ptr) {}
  std::optional<Series> owned_;
  const Series* ptr_;
};

/// The coerced pair, in argument order (left, right).
using CoercedPair = std::pair<CoercedOperand, CoercedOperand>;

/// Succeeds when a length is 1 or both are equal; else InvalidOperation "cannot do arithmetic operation on
/// series of different lengths: got {} and {}" (left length, then right).
Status check_binary_op_lengths(const Series& lhs, const Series& rhs);

/// Fails with InvalidOperation "activate 'list_arithmetic, ' feature" when either operand is a List:
/// arithmetic on List operands is not supported.
Status refuse_list_operands(const Series& lhs, const Series& rhs);

/// Returns the type under all List layers of `dtype` (the type itself when it is no List).
const DataType& leaf_dtype(const DataType& dtype);

/// Returns the coarser of two time units.
TimeUnit coarser_time_unit(TimeUnit left, TimeUnit right);

/// Brings Date/Datetime/Duration pairs with Duration to one time unit (non-strict casts). Returns nothing when
/// the pair is of no such kind or a cast it needs fails (the error is dropped).
std::optional<CoercedPair> unify_time_units(const Series& lhs, const Series& rhs);

/// Casts both operands to their common type: time units first, else the supertype of the leaf types put back
/// under each operand's List layers (and, with a List operand, the supertype of the two results). Operands
/// already of their target are borrowed. Errors: the supertype rule's SchemaMismatch "failed to determine
/// supertype of {} and {}" before any cast, or a cast's error (no Series made here survives it).
Result<CoercedPair> coerce_binary_operands(const Series& lhs, const Series& rhs);

/// Gives the physical `result` of arithmetic between `input` and a number the temporal type of
/// `input` back (Date, Datetime with unit and zone, Duration, Time); other types return `result`
/// unchanged.
Result<Series> restore_temporal_type(const Series& input, Series result);

}  // namespace vexil
