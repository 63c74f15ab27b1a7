/*
 * Adds eight component columns into one Duration column with plain Int64 arithmetic. The inputs
 * are checked and cast first; then a table chosen by the time unit tells how each component is
 * scaled and in which order it is added to a running sum per row. A sum turns empty at the first
 * null it meets and stays so. The table's first entry stands for the unit itself: it is never
 * skipped, and it names the result. Only at the end are the summed integers given the Duration
 * type.
 */
#include "vexil-core/series/ops/duration.h"

#include <array>
#include <optional>
#include <vector>

#include "vexil-core/frame/column/column_ops.h"
#include "vexil-core/series/downcast.h"
#include "vexil-error/error.h"
#include "vexil-error/macros.h"

namespace vexil {

namespace {

// C++ division truncates toward zero, so the quotient is lowered by one when there is a remainder
// and the signs differ: -1 / 1,000 is 0 with remainder -1, which gives -1. `b` must not be 0.
int64_t floor_div(int64_t a, int64_t b) {
  const int64_t q = a / b;
  return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

// Signed overflow is undefined in C++, so the arithmetic runs on unsigned values, which wrap
// modulo 2^64.
int64_t wrapping_mul(int64_t a, int64_t b) { return int64_t(uint64_t(a) * uint64_t(b)); }
int64_t wrapping_add(int64_t a, int64_t b) { return int64_t(uint64_t(a) + uint64_t(b)); }

// How one component enters the count of the unit: multiplied by `mul`, or floor-divided by `div`.
struct Term {
  // Position in the fixed component order, from 0 for weeks to 7 for nanoseconds.
  size_t input;
  int64_t mul = 1;
  int64_t div = 1;
};

// The base column first, then the finer and coarser components in the order they are added.
std::array<Term, 8> terms_of(TimeUnit unit) {
  // Lengths in seconds; `f` below is the number of ticks per second, so an hour in milliseconds is
  // 1,000 * 3,600 = 3,600,000.
  constexpr int64_t kWeek = 604'800, kDay = 86'400, kHour = 3'600, kMinute = 60;
  switch (unit) {
    case TimeUnit::Nanoseconds: {
      const int64_t f = 1'000'000'000;
      return {Term{7}, Term{6, 1'000}, Term{5, 1'000'000}, Term{4, f}, Term{3, f * kMinute},
              Term{2, f * kHour}, Term{1, f * kDay}, Term{0, f * kWeek}};
    }
    case TimeUnit::Microseconds: {
      const int64_t f = 1'000'000;
      return {Term{6}, Term{7, 1, 1'000}, Term{5, 1'000}, Term{4, f}, Term{3, f * kMinute},
              Term{2, f * kHour}, Term{1, f * kDay}, Term{0, f * kWeek}};
    }
    case TimeUnit::Milliseconds:
      break;
  }
  const int64_t f = 1'000;
  return {Term{5}, Term{7, 1, 1'000'000}, Term{6, 1, 1'000}, Term{4, f}, Term{3, f * kMinute},
          Term{2, f * kHour}, Term{1, f * kDay}, Term{0, f * kWeek}};
}

}  // namespace

bool is_zero_scalar(const Column& column) {
  if (column.len() != 1) return false;
  // A failed read or a null is not zero: a null scalar must stay in the sum, where it makes the
  // rows null.
  auto v = column_get(column, 0);
  if (!v || v->is_null()) return false;
  const std::optional<int64_t> as_i64 = any_value_to_i64(*v);
  return as_i64 && *as_i64 == 0;
}

Result<Column> duration_from_components(std::span<const Column> columns, TimeUnit unit) {
  if (columns.size() != 8) {
    return std::unexpected(EngineError::compute("`duration` expects 8 component columns, got {}", columns.size()));
  }
  const DataType dtype = DataType::duration(unit);
  // Runs before the casts and the length check, so one empty component gives an empty result even
  // if other lengths disagree.
  for (const Column& c : columns) {
    if (c.len() == 0) return column_from_series(series_full_null(NameStr(columns[0].name()), 0, dtype));
  }
  std::vector<Column> ints;
  ints.reserve(8);
  size_t n = 0;
  for (const Column& c : columns) {
    VEXIL_ASSIGN_OR_RETURN(Column i, column_cast(c, DataType::int64()));
    // The longest component sets the row count; the loop below accepts only lengths of 1 or `n`.
    n = std::max(n, i.len());
    ints.push_back(std::move(i));
  }
  const std::array<Term, 8> terms = terms_of(unit);
  std::vector<std::optional<int64_t>> sum(n, int64_t(0));
  for (size_t k = 0; k < terms.size(); ++k) {
    const Term& t = terms[k];
    const Column& c = ints[t.input];
    // The base column always takes part (widened when it has one row); the others unless they are 0.
    if (k > 0 && is_zero_scalar(c)) continue;
    if (c.len() != 1 && c.len() != n) {
      return std::unexpected(EngineError::invalid_operation(
          "cannot do a binary operation on columns of different lengths: got {} and {}", n, c.len()));
    }
    const Int64Column values = downcast_series<Int64Type>(c.materialized_series()).rechunk();
    const bool broadcast = values.len() == 1;
    for (size_t i = 0; i < n; ++i) {
      // A row that is already null stays null, whatever later components hold.
      if (!sum[i]) continue;
      const std::optional<int64_t> v = values.get(broadcast ? 0 : i);
      if (!v) {
        sum[i] = std::nullopt;
        continue;
      }
      // Each component is floored by itself before it is added: in milliseconds, 1,500 µs and
      // 500,000 ns add 1 + 0.
      const int64_t part = t.div != 1 ? floor_div(*v, t.div) : wrapping_mul(*v, t.mul);
      sum[i] = wrapping_add(*sum[i], part);
    }
  }
  const NameStr name(columns[terms[0].input].name());
  const Series physical = wrap_column_as_series(Int64Column::from_options(name, sum));
  VEXIL_ASSIGN_OR_RETURN(Series out, series_from_physical(physical, dtype));
  return column_from_series(std::move(out));
}

}  // namespace vexil
