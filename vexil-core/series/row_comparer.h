/// RowComparer and RowEqualizer: the boxed per-column row comparisons of multi-key sorts and equality tests.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vexil {

/// Compares two rows of one column in the column's total order. Built by a column's `into_total_ord_inner`;
/// it keeps what it reads alive itself, so it may outlive the Series it came from. Read-only: one object may
/// be used by several threads at once.
class RowComparer {
 public:
  virtual ~RowComparer() = default;
  /// Returns -1, 0 or 1 as row `a` sorts before, with or after row `b`. A null sorts after every value when
  /// `nulls_last` is set, else before; two nulls are equal. Both rows must be below the column's length.
  virtual int8_t compare(size_t a, size_t b, bool nulls_last) const = 0;
};

/// Tests two rows of one column for total equality (null equals null). Built by `into_total_eq_inner`.
class RowEqualizer {
 public:
  virtual ~RowEqualizer() = default;
  /// Returns true when rows `a` and `b` hold equal values or are both null.
  virtual bool equal(size_t a, size_t b) const = 0;
};

}  // namespace vexil
