/*
 * Combines columns row by row into sums, means, minima, maxima, null counts and first non-null
 * values. The sums, extremes and null counts fold their inputs pairwise through one balanced tree
 * that runs on the worker pool, whose shape depends only on input positions, so grouping is the
 * same on every run. The mean is built from the sum and the null count, computed side by side,
 * while coalesce goes left to right and stops once no null remains. Length checks come before the
 * folding, and failures travel back as error results. Two binary searches over sorted integers
 * close the code.
 */
#include "vexil-core/series/ops/horizontal.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "vexil-core/chunked_array/ops/boolean_logic.h"
#include "vexil-core/datatypes/supertype.h"
#include "vexil-core/datatypes/type_visit.h"
#include "vexil-core/frame/column/column_binary.h"
#include "vexil-core/frame/column/column_ops.h"
#include "vexil-core/series/arithmetic.h"
#include "vexil-core/series/downcast.h"
#include "vexil-core/series/float_checks.h"
#include "vexil-core/series/ops/select.h"
#include "vexil-core/series/ops/fill_null.h"
#include "vexil-core/utils/arithmetic_operands.h"
#include "vexil-error/debug_text.h"
#include "vexil-error/error.h"
#include "vexil-error/macros.h"
#include "vexil-utils/worker_pool.h"

namespace vexil {

namespace {

// The Series of `column` at `n` rows: a one-row column is repeated.
Series full_series(const Column& column, size_t n) {
  if (column.len() == n) return column.materialized_series();
  return column_new_from_index(column, n).materialized_series();
}

// Combines the items of `items` along a balanced tree fixed by position (the left operand always the
// earlier part); the two halves of a split run as one fork-join. The earliest error wins.
template <class T, class F>
Result<T> reduce_tree(std::span<const T> items, const F& combine) {
  // There must be at least one item: an empty span would split into two empty halves without end.
  if (items.size() == 1) return items[0];
  if (items.size() == 2) return combine(items[0], items[1]);
  // With an odd count the right half is larger. Three items combine as a with (b with c), and five
  // as (a with b) with (c with (d with e)).
  const size_t mid = items.size() / 2;
  std::optional<Result<T>> left, right;
  join([&] { left.emplace(reduce_tree<T>(items.first(mid), combine)); },
       [&] { right.emplace(reduce_tree<T>(items.subspan(mid), combine)); });
  // Both halves have finished by now, and the left error is looked at first, so which one is
  // reported does not depend on timing.
  if (!*left) return std::unexpected(std::move(left->error()));
  if (!*right) return std::unexpected(std::move(right->error()));
  return combine(**left, **right);
}

template <class T, class F>
Result<T> install_reduce_tree(std::span<const T> items, const F& combine) {
  // Enters the pool once at the root, so the nested joins of reduce_tree fork from inside it.
  return worker_pool().install([&] { return reduce_tree<T>(items, combine); });
}

// This list must match the types handled in typed_min_max: a type accepted here but not there ends
// in its panic. Other types, such as the 8 and 16 bit integers, take the mask path.
bool is_pairwise_member(const DataType& physical) {
  switch (physical.tag()) {
    case DTag::Int32:
    case DTag::Int64:
    case DTag::UInt32:
    case DTag::UInt64:
    case DTag::Float32:
    case DTag::Float64:
      return true;
    default:
      return false;
  }
}

// Two Series of one numeric physical type and equal length through the typed kernels.
Result<Series> typed_min_max(const Series& l, const Series& r, bool want_minimum) {
  // The logical type is remembered because the kernels see only physical values; the result gets
  // it back at the end, so a minimum of dates stays a date.
  const DataType logical = l.dtype();
  const Series pl = series_to_physical(l);
  const Series pr = series_to_physical(r);
  Series out = visit_numeric(pl.dtype(), [&]<class T>(std::type_identity<T>) -> Series {
    // The visitor instantiates this body for the other numeric types too, so the kernel calls must
    // be compiled only for the types that have one.
    if constexpr (std::is_same_v<T, Int32Type> || std::is_same_v<T, Int64Type> ||
                  std::is_same_v<T, UInt32Type> || std::is_same_v<T, UInt64Type> ||
                  std::is_same_v<T, Float32Type> || std::is_same_v<T, Float64Type>) {
      const auto& a = downcast_series<T>(pl);
      const auto& b = downcast_series<T>(pr);
      return wrap_column_as_series(want_minimum ? pairwise_min(a, b) : pairwise_max(a, b));
    } else {
      panic("pairwise extreme of a type without a kernel");
    }
  }, []() -> Series { panic("pairwise extreme of a non-numeric type"); });
  return series_from_physical(out, logical);
}

// Any other pair: a mask choosing left where it is better or where right is null, Kleene logic.
Result<Series> masked_min_max(const Series& l, const Series& r, bool want_minimum) {
  const Column lc(l), rc(r);
  BooleanColumn better;
  if (physical_dtype(l.dtype()).is_float()) {
    // As the typed kernels choose: NaN never beats a number, and a tie keeps the left value. The comparisons
    // order NaN above every number, so a NaN on either side is decided here.
    VEXIL_ASSIGN_OR_RETURN(BooleanColumn right_better, want_minimum ? column_gt(lc, rc) : column_lt(lc, rc));
    VEXIL_ASSIGN_OR_RETURN(BooleanColumn l_nan, series_is_nan(l));
    VEXIL_ASSIGN_OR_RETURN(BooleanColumn r_nan, series_is_nan(r));
    // Keeps left unless right is strictly better, and also keeps it when right is NaN; the next
    // step drops a left NaN. For a maximum of 1 and NaN, right compares as larger, but r_nan turns
    // keep back to true and 1 wins. With NaN on both sides right is taken, which is NaN as well.
    VEXIL_ASSIGN_OR_RETURN(BooleanColumn keep, chunked_bool_or(boolean_column_not(right_better), r_nan));
    VEXIL_ASSIGN_OR_RETURN(better, chunked_bool_and(keep, boolean_column_not(l_nan)));
  } else {
    VEXIL_ASSIGN_OR_RETURN(better, want_minimum ? column_lt(lc, rc) : column_gt(lc, rc));
  }
  // Where left is null the comparison is null, and null AND false is false, so the row goes to
  // right.
  VEXIL_ASSIGN_OR_RETURN(BooleanColumn mask, chunked_bool_and(better, l.is_not_null()));
  // Where right is null, the OR with true settles a null mask to true and left is taken. If both
  // are null, left's null is the result.
  VEXIL_ASSIGN_OR_RETURN(mask, chunked_bool_or(mask, r.is_null()));
  return series_zip_with(l, mask, r);
}

// Adds two Series, replacing nulls by zero first when skip is set. The fill has to come before the
// addition, since a null operand would otherwise make the row null. Values 1, null, 3 then add as
// 1 + (0 + 3) = 4.
Result<Series> add_prepared(const Series& a, const Series& b, bool skip) {
  auto prepare = [&](const Series& s) -> Result<Series> {
    if (skip && s.null_count() > 0) return series_fill_null(s, NullFillStrategy::of(NullFillStrategy::Kind::Zero));
    return s;
  };
  VEXIL_ASSIGN_OR_RETURN(Series pa, prepare(a));
  VEXIL_ASSIGN_OR_RETURN(Series pb, prepare(b));
  return series_add(pa, pb);
}

// The rows of `acc` where present, else those of `next` (same type and length), for types without a
// row selection (BinaryOffset): both are appended into one Series and gathered.
Result<Column> select_by_gather(const Column& acc, const Column& next) {
  // After the append, row i of acc sits at i and row i of next at n + i, which is why both must
  // have the same length. With n = 3 and a null only in row 1, the indexes are 0, 4, 2. They are
  // 32 bits wide, so 2n must stay within that range.
  const Series& a = acc.materialized_series();
  const size_t n = a.len();
  Series both = a;
  VEXIL_TRY(series_append(both, next.materialized_series()));
  const BooleanColumn valid = a.is_not_null();
  arrow::Vec<uint32_t> idx = arrow::Vec<uint32_t>::with_capacity(n);
  size_t i = 0;
  for (const auto& chunk : valid.chunks()) {
    const auto& arr = static_cast<const arrow::BooleanArray&>(*chunk);
    for (size_t j = 0; j < arr.len(); ++j, ++i) {
      idx.push_back_unchecked(arr.values().get_bit_unchecked(j) ? uint32_t(i) : uint32_t(n + i));
    }
  }
  const IdxColumn index = row_idx_column_from_vec(NameStr(), std::move(idx));
  return column_from_series(series_with_name(both.gather_by_column_unchecked(index), NameStr(acc.name())));
}

// Null counts as numeric here, so a column of that type is not refused by the mean; it merely adds
// one to the null count of its rows.
bool is_mean_numeric(const DataType& t) {
  return t.is_numeric() || t.is(DTag::Boolean) || t.is(DTag::Null) || t.is_unknown_of(UnknownTag::Int) ||
         t.is_unknown_of(UnknownTag::Float);
}

}  // namespace

Status check_horizontal_lengths(std::span<const Column> columns) {
  // A value of 1 means that no other length has been met yet. Lengths 1, 5, 1, 5 pass; 5, 1, 3
  // fail at the 3. A zero length is a common length like any other, so 0 and 5 do not go together.
  size_t common = 1;
  for (const Column& c : columns) {
    const size_t l = c.len();
    if (l == 1 || l == common) continue;
    if (common == 1) {
      common = l;
    } else {
      return std::unexpected(
          EngineError::shape_mismatch("cannot evaluate two Series of different lengths ({} and {})", l, common));
    }
  }
  return {};
}

// Broadcasts both sides to the common length, brings them to one type, and only then picks a
// kernel, because the choice depends on the type and nulls after coercion. The result carries the
// left name, so a fold over the tree ends up named after the first input.
Result<Column> min_max_of_pair(const Column& left, const Column& right, bool want_minimum) {
  VEXIL_ASSIGN_OR_RETURN(const size_t n, check_column_binary_lengths(left, right));
  const Series l = full_series(left, n);
  const Series r = full_series(right, n);
  VEXIL_ASSIGN_OR_RETURN(CoercedPair pair, coerce_binary_operands(l, r));
  const Series& a = pair.first.get();
  const Series& b = pair.second.get();
  // The typed kernels null a row where either side is null; nulls are skipped here, so only null-free pairs
  // take them.
  const bool typed = is_pairwise_member(physical_dtype(a.dtype())) && a.null_count() == 0 && b.null_count() == 0;
  VEXIL_ASSIGN_OR_RETURN(Series out, typed ? typed_min_max(a, b, want_minimum)
                                         : masked_min_max(a, b, want_minimum));
  return column_from_series(series_with_name(std::move(out), NameStr(left.name())));
}

namespace {

Result<std::optional<Column>> extreme_horizontal(std::span<const Column> columns, bool want_minimum) {
  VEXIL_TRY(check_horizontal_lengths(columns));
  if (columns.empty()) return std::optional<Column>();
  // A single input is returned as it is, without a copy through the kernels or a type change.
  if (columns.size() == 1) return std::optional<Column>(columns[0]);
  VEXIL_ASSIGN_OR_RETURN(Column out, install_reduce_tree<Column>(columns, [&](const Column& a, const Column& b) {
                           return min_max_of_pair(a, b, want_minimum);
                         }));
  return std::optional<Column>(std::move(out));
}

}  // namespace

Result<std::optional<Column>> min_horizontal(std::span<const Column> columns) {
  return extreme_horizontal(columns, true);
}

Result<std::optional<Column>> max_horizontal(std::span<const Column> columns) {
  return extreme_horizontal(columns, false);
}

Result<std::optional<Column>> sum_horizontal(std::span<const Column> columns, NullPolicy policy) {
  VEXIL_TRY(check_horizontal_lengths(columns));
  const bool skip = policy == NullPolicy::SkipNulls;
  std::vector<Series> typed;
  std::vector<DataType> dtypes;
  for (const Column& c : columns) {
    // Columns of type Null hold nothing to add and are set aside, but a shorter typed list tells
    // the code below that there was at least one.
    if (!column_dtype_is_not_null(c)) continue;
    typed.push_back(c.materialized_series());
    dtypes.push_back(c.dtype());
  }
  if (!skip && typed.size() < columns.size()) {
    VEXIL_ASSIGN_OR_RETURN(DataType t, supertype_of_dtypes(dtypes));
    // Booleans are summed as counts, so even an all-null result has the type such a sum would
    // have.
    if (t.is(DTag::Boolean)) t = DataType::uint32();
    return std::optional<Column>(column_full_null(NameStr(columns[0].name()), columns[0].len(), t));
  }
  // Reached with SkipNulls when every input is of type Null, in which case the first one is the
  // answer, or with no input at all.
  if (typed.empty()) {
    if (columns.empty()) return std::optional<Column>();
    return std::optional<Column>(columns[0]);
  }
  if (typed.size() == 1) {
    Series s = typed[0];
    // One remaining column never passes through an addition, so the Boolean cast and the zero fill
    // are applied here by hand to agree with the result of a longer sum.
    if (s.dtype().is(DTag::Boolean)) {
      VEXIL_ASSIGN_OR_RETURN(s, series_cast(s, DataType::uint32(), CastMode::NonStrict));
    }
    if (skip && s.null_count() > 0) {
      VEXIL_ASSIGN_OR_RETURN(s, series_fill_null(s, NullFillStrategy::of(NullFillStrategy::Kind::Zero)));
    }
    return std::optional<Column>(column_from_series(std::move(s)));
  }
  VEXIL_ASSIGN_OR_RETURN(Series total, install_reduce_tree<Series>(typed, [&](const Series& a, const Series& b) {
                           return add_prepared(a, b, skip);
                         }));
  return std::optional<Column>(column_from_series(std::move(total)));
}

Result<std::optional<Column>> mean_horizontal(std::span<const Column> columns, NullPolicy policy) {
  VEXIL_TRY(check_horizontal_lengths(columns));
  // Runs before the single-input shortcut, so one non-numeric column is refused as well and not
  // cast to Float64.
  const NumericSplit split = split_numeric_columns(columns);
  if (!split.other.empty()) {
    const Column& c = *split.other.front();
    return std::unexpected(EngineError::invalid_operation(
        "'horizontal_mean' expects numeric expressions, found {} (dtype={})", debug_str(c.name()),
        c.dtype().display()));
  }
  const size_t m = columns.size();
  if (m == 0) return std::optional<Column>();
  if (m == 1) {
    if (columns[0].dtype().is(DTag::Float32)) return std::optional<Column>(columns[0]);
    VEXIL_ASSIGN_OR_RETURN(Column c, column_cast(columns[0], DataType::float64()));
    return std::optional<Column>(std::move(c));
  }
  // The sum and the null counts are independent and run as one fork-join, each writing only its
  // own slot. If both fail, the sum's error is returned.
  std::optional<Result<std::optional<Column>>> sum;
  std::optional<Result<Column>> nulls;
  worker_pool().install([&] {
    join([&] { sum.emplace(sum_horizontal(columns, policy)); }, [&] { nulls.emplace(per_row_null_count(columns)); });
  });
  if (!*sum) return std::unexpected(std::move(sum->error()));
  if (!*nulls) return std::unexpected(std::move(nulls->error()));
  if (!**sum) return std::optional<Column>();
  const Column& s = ***sum;
  // Matching the divisor to a Float32 sum keeps the quotient in Float32; any other sum type is
  // divided by a Float64.
  const DataType divisor_type = s.dtype().is(DTag::Float32) ? DataType::float32() : DataType::float64();
  // The divisor of a row: its count of non-null inputs, null when there is none.
  const Series& counts = (**nulls).materialized_series();
  const UInt32Column& cn = downcast_series<UInt32Type>(counts);
  std::vector<std::optional<double>> divisor;
  divisor.reserve(cn.len());
  for (size_t i = 0; i < cn.len(); ++i) {
    // For three inputs 2, null, 4 the null count is 1, so the divisor is 2 and the mean 6 / 2 = 3.
    // When every input is null the divisor is null, which makes the row null instead of dividing a
    // zero sum by zero. Under KeepNulls any null has already made the sum null, so the reduced
    // divisor does not show.
    const uint32_t k = uint32_t(m) - cn.raw_value(i);
    divisor.push_back(k == 0 ? std::nullopt : std::optional<double>(double(k)));
  }
  Column d = column_from_series(wrap_column_as_series(Float64Column::from_options(NameStr(), divisor)));
  if (!divisor_type.is(DTag::Float64)) {
    VEXIL_ASSIGN_OR_RETURN(d, column_cast(d, divisor_type));
  }
  VEXIL_ASSIGN_OR_RETURN(Column out, column_div(s, d));
  return std::optional<Column>(std::move(out));
}

// The lists hold pointers into the caller's span, so the columns must outlive the result.
NumericSplit split_numeric_columns(std::span<const Column> columns) {
  NumericSplit out;
  for (const Column& c : columns) (is_mean_numeric(c.dtype()) ? out.numeric : out.other).push_back(&c);
  return out;
}

std::string coalesce_empty_message() { return "cannot coalesce empty list"; }

Result<Column> coalesce(std::span<const Column> columns) {
  if (columns.empty()) return std::unexpected(EngineError::no_data("{}", coalesce_empty_message()));
  std::vector<DataType> dtypes;
  for (const Column& c : columns) dtypes.push_back(c.dtype());
  VEXIL_ASSIGN_OR_RETURN(const DataType target, supertype_of_dtypes(dtypes));
  size_t n = 0;
  for (const Column& c : columns) n = std::max(n, c.len());
  // One-row inputs serve every row; other length mismatches are the selection's to refuse.
  auto cast_input = [&](const Column& c) -> Result<Column> {
    // Broadcasting comes before the cast, and a column that already has the target type is passed
    // on without one.
    Column out = c.len() == 1 && n > 1 ? column_new_from_index(c, n) : c;
    if (out.dtype() == target) return out;
    return column_cast(out, target);
  };
  VEXIL_ASSIGN_OR_RETURN(Column acc, cast_input(columns[0]));
  for (size_t i = 1; i < columns.size(); ++i) {
    // Once no null is left, later inputs cannot change the result, so they are neither cast nor
    // checked for length. Their types still took part in the supertype above.
    if (acc.null_count() == 0) break;
    VEXIL_ASSIGN_OR_RETURN(Column next, cast_input(columns[i]));
    if (target.is(DTag::BinaryOffset)) {
      // The gather computes positions from one shared length, so unequal lengths must be refused
      // before it.
      if (acc.len() != next.len()) {
        return std::unexpected(EngineError::shape_mismatch("cannot coalesce columns of lengths {} and {}", acc.len(), next.len()));
      }
      VEXIL_ASSIGN_OR_RETURN(acc, select_by_gather(acc, next));
      continue;
    }
    // The mask is taken from the accumulator in its current state, so each round fills only rows
    // that all earlier inputs left null.
    const BooleanColumn mask = column_is_not_null(acc);
    VEXIL_ASSIGN_OR_RETURN(acc, column_zip_with_same_type(acc, mask, next));
  }
  return acc;
}

Result<Column> column_null_indicator_u32(const Column& column) {
  const BooleanColumn is_null = column_is_null(column);
  return column_cast(column_from_series(wrap_column_as_series(is_null)), DataType::uint32());
}

Result<Column> per_row_null_count(std::span<const Column> columns) {
  // The error values are placeholders that give each task a slot of its own to overwrite, so the
  // parallel loop needs no lock. The loop after it reads the slots in input order, and the first
  // failing column decides the error.
  std::vector<Result<Column>> indicators(columns.size(), Result<Column>(std::unexpected(EngineError::no_data(""))));
  worker_pool().install([&] {
    worker_pool().parallel_for_each(columns.size(), [&](size_t i) { indicators[i] = column_null_indicator_u32(columns[i]); });
  });
  std::vector<Column> parts;
  parts.reserve(indicators.size());
  for (Result<Column>& r : indicators) {
    if (!r) return std::unexpected(std::move(r.error()));
    parts.push_back(std::move(*r));
  }
  // The tree below needs at least one item, so an empty input ends here.
  if (parts.empty()) return std::unexpected(EngineError::no_data("{}", "no columns to count nulls of"));
  return install_reduce_tree<Column>(parts, [](const Column& a, const Column& b) { return column_add(a, b); });
}

bool column_dtype_is_not_null(const Column& column) { return !datatype_eq(column.dtype(), DataType::null()); }

namespace {

// Binary search for the end of the prefix on which the predicate holds; kNegate flips the
// predicate, not the search.
template <bool kNegate>
size_t partition_point_impl(std::span<const uint32_t> values, CmpMode mode, uint32_t target) {
  auto pred = [mode, target](uint32_t v) {
    bool p = false;
    switch (mode) {
      case CmpMode::Less: p = v < target; break;
      case CmpMode::LessEqual: p = v <= target; break;
      case CmpMode::Greater: p = v > target; break;
      case CmpMode::GreaterEqual: p = v >= target; break;
    }
    return p != kNegate;
  };
  size_t n = values.size();
  if (n == 0) return 0;
  size_t base = 0;
  // Before each round the predicate holds at base or base is still 0, and the answer lies between
  // base and base + n. For 1, 3, 5, 7, 9 with Less and target 6, base moves to 2, stays there as 7
  // fails twice, and n shrinks 5, 3, 2, 1.
  while (n > 1) {
    const size_t half = n / 2;
    const size_t mid = base + half;
    base = pred(values[mid]) ? mid : base;
    n -= half;
  }
  // The loop never tests index 0, so the last candidate is checked here. In the example 5 < 6
  // holds and the result is 3; if the first value already fails, the result is 0.
  return pred(values[base]) ? base + 1 : base;
}

}  // namespace

size_t u32_partition_point(std::span<const uint32_t> values, CmpMode mode, uint32_t target) {
  return partition_point_impl<false>(values, mode, target);
}

// Suits slices on which the comparison fails first and holds later: with 1, 3, 5, Greater and
// target 3, the negated predicate holds for 1 and 3, giving 2.
size_t u32_partition_point_negated(std::span<const uint32_t> values, CmpMode mode, uint32_t target) {
  return partition_point_impl<true>(values, mode, target);
}

}  // namespace vexil
