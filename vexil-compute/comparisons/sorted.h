/// Comparison of a sorted, null-free primitive chunk with one value by bisection: the rows where the comparison
/// holds form one run, written as at most three constant runs of bits.
#pragma once

#include <cstdint>
#include <type_traits>

#include "vexil-arrow/array/boolean/boolean.h"
#include "vexil-arrow/array/primitive/primitive.h"

namespace vexil::compute {

/// The predicate of one search bound: element < v, <= v, > v, >= v, or no bound.
enum class BoundKind : uint8_t { Lt = 0, Le = 1, Gt = 2, Ge = 3, None = 4 };

/// The sortedness of a Boolean result built run by run across chunks. Starts with no run and undetermined.
struct BoolRunOrder {
  enum class Order : uint8_t { Ascending = 0, Descending = 1, NotSorted = 2, Undetermined = 3 };
  /// 0 false, 1 true, 2 no run yet.
  uint8_t last = 2;
  Order order = Order::Undetermined;

  /// Records one non-empty run of value `b`: false then true orders ascending, true then false descending, and a
  /// second change of direction makes it unsorted.
  void feed(bool b) {
    if (last != 2 && (last == 1) != b) {
      const Order dir = b ? Order::Ascending : Order::Descending;
      order = order == Order::Undetermined ? dir : Order::NotSorted;
    }
    last = b ? 1 : 0;
  }
  /// Returns true when the result may be flagged ascending (ascending, or one value throughout).
  bool ascending() const { return order == Order::Ascending || order == Order::Undetermined; }
  bool descending() const { return order == Order::Descending; }
};

/// Returns the mask of `chunk` (sorted as the caller's flag says, without nulls; the validity is not read): rows
/// before the first one where `lower` holds, and rows after the leading run of the rest where `upper` holds, get
/// `outside`; the rows between get its negation. Elements compare under the total order (NaN above every number).
/// The three runs, empty ones skipped, are fed to `order`. The result has type Boolean and no validity.
///
/// The comparison x op v of an ascending chunk uses (lower, upper, outside): == (Ge, Le, false), != (Ge, Le,
/// true), < (None, Lt, false), <= (None, Le, false), > (Gt, None, false), >= (Ge, None, false); a descending
/// chunk exchanges lower and upper.
template <arrow::NativeType T>
arrow::BooleanArray sorted_bounds_mask(const arrow::PrimitiveArray<T>& chunk, BoundKind lower,
                                       std::type_identity_t<T> value, BoundKind upper, bool outside,
                                       BoolRunOrder& order);

#define VEXIL_EXTERN_SORTED_BOUNDS_MASK(T, P, NAME)                                                           \
  extern template arrow::BooleanArray sorted_bounds_mask<T>(const arrow::PrimitiveArray<T>&, BoundKind, T, \
                                                            BoundKind, bool, BoolRunOrder&);
VEXIL_FOR_EACH_NATIVE_TYPE(VEXIL_EXTERN_SORTED_BOUNDS_MASK)
#undef VEXIL_EXTERN_SORTED_BOUNDS_MASK

}  // namespace vexil::compute
