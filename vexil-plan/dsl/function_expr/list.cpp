/*
 * Runs the list members of the function expressions: `call_list_function` views input 0 as a list
 * column, hands it with its arguments to the matching kernel and wraps the result as a Column.
 * Concat branches off before that view, because its first input may be something other than a
 * list. Arguments may hold one row for all lists or one row per list, and the helpers settle which
 * before a kernel runs. The list pointer and the argument views borrow from the inputs or from
 * local Series, which must outlive the kernel call.
 */
#include "vexil-plan/dsl/function_expr/list.h"

#include <limits>
#include <optional>
#include <vector>

#include "vexil-core/chunked_array/list/list.h"
#include "vexil-core/frame/column/column_forward.h"
#include "vexil-core/frame/column/column_ops.h"
#include "vexil-core/series/downcast.h"
#include "vexil-error/macros.h"
#include "vexil-ops/chunked_array/list/concat.h"
#include "vexil-ops/chunked_array/list/dispersion.h"
#include "vexil-ops/chunked_array/list/min_max.h"
#include "vexil-ops/chunked_array/list/namespace.h"
#include "vexil-ops/chunked_array/list/sum_mean.h"

namespace vexil::plan {
namespace {

using Kind = FunctionKind::List;

// The list input: the first Column's Series viewed as a List column.
Result<const ListColumn*> list_input(std::span<Column> inputs) {
  VEXIL_ASSERT(!inputs.empty());
  return series_as_list(inputs[0].materialized_series());
}

// For kernels that return a typed column; those that return a Series go to `column_from_series`
// directly.
template <class Col>
Column to_column(Col c) {
  return column_from_series(wrap_column_as_series(std::move(c)));
}

// An Int64 view of an argument column (non-strict cast; its error returned).
Result<Series> as_int64(const Column& c) {
  // Returns the Series by value because `cast` ends with this function. Callers keep it in a named
  // local, since the typed pointer they take next points into it.
  VEXIL_ASSIGN_OR_RETURN(Column cast, column_cast(c, DataType::int64()));
  return cast.materialized_series();
}

// One index serves every list, otherwise there must be one per list. For 3 lists, 1 index reads
// the same position in each, 3 are paired row by row, and 2 are an error.
Result<Column> get(const ListColumn& list, const Column& index_column, bool null_on_oob) {
  VEXIL_ASSIGN_OR_RETURN(Series idx_series, as_int64(index_column));
  VEXIL_ASSIGN_OR_RETURN(const Int64Column* idx, series_as_int64(idx_series));
  const size_t n = idx->len(), m = list.len();
  if (n == 1) {
    const std::optional<int64_t> k = idx->get(0);
    // A null index selects nothing from any list, so the result is all null, with the element type
    // and the list's name and length.
    if (!k) return column_full_null(list.name_str(), m, list_inner_dtype(list));
    VEXIL_ASSIGN_OR_RETURN(Series s, ops::list_get_at(list, *k, null_on_oob));
    return column_from_series(std::move(s));
  }
  if (n != m) {
    return EngineError::compute("`list.get` expression got an index array of length {} while the list has {} elements",
                                n, m);
  }
  VEXIL_ASSIGN_OR_RETURN(Series s, ops::list_get_each(list.rechunk(), *idx, null_on_oob));
  return column_from_series(std::move(s));
}

// Offset and length can each be one row or one per list, which gives the four branches below. With
// 3 lists, 1 offset and 3 lengths, the second branch runs.
Result<Column> slice(const ListColumn& list, const Column& offset, const Column& length) {
  const size_t t = offset.len(), w = length.len(), m = list.len();
  auto shape_error = [&](std::string_view what, size_t got) {
    return EngineError::compute("shape of the slice '{}' argument: {} does not match that of the list column: {}",
                                what, got, m);
  };
  auto one_offset = [&]() -> Result<int64_t> {
    VEXIL_ASSIGN_OR_RETURN(AnyValue v, column_get(offset, 0));
    const std::optional<int64_t> o = any_value_extract<int64_t>(v);
    // Unlike a length, an offset that yields no number has no fallback and is an error.
    if (!o) {
      return EngineError::compute("could not extract number from any-value of dtype: '{}'", dtype_of_value(v).display());
    }
    return *o;
  };
  // A null, negative or non-numeric length runs to the end of the list.
  auto one_length = [&]() -> Result<uint64_t> {
    VEXIL_ASSIGN_OR_RETURN(AnyValue v, column_get(length, 0));
    return any_value_extract<uint64_t>(v).value_or(std::numeric_limits<uint64_t>::max());
  };
  // Two single rows fit any number of lists, so no shape is checked.
  if (t == 1 && w == 1) {
    VEXIL_ASSIGN_OR_RETURN(int64_t o, one_offset());
    VEXIL_ASSIGN_OR_RETURN(uint64_t l, one_length());
    return to_column(ops::list_slice(list, o, l));
  }
  if (t == 1) {
    // `w` is not 1 here, so it has to equal the number of lists. The shape is tested before the
    // offset is read, so a shape error comes first.
    if (w != m) return shape_error("length", w);
    VEXIL_ASSIGN_OR_RETURN(int64_t o, one_offset());
    VEXIL_ASSIGN_OR_RETURN(Series lengths, as_int64(length));
    VEXIL_ASSIGN_OR_RETURN(const Int64Column* l, series_as_int64(lengths));
    // The kernel takes each argument as a constant or as a per-row column, and the form not used
    // is passed empty: here a constant offset and a column of lengths.
    return to_column(ops::list_slice_each(list, o, nullptr, std::nullopt, l));
  }
  // From here on the offset is known not to be a single row, so it must match the lists.
  if (t != m) return shape_error("offset", t);
  if (w == 1) {
    VEXIL_ASSIGN_OR_RETURN(uint64_t l, one_length());
    VEXIL_ASSIGN_OR_RETURN(Series offsets, as_int64(offset));
    VEXIL_ASSIGN_OR_RETURN(const Int64Column* o, series_as_int64(offsets));
    return to_column(ops::list_slice_each(list, std::nullopt, o, l, nullptr));
  }
  if (w != m) return shape_error("length", w);
  // Both casts stay in named locals because `o` and `l` point into them until the kernel returns.
  VEXIL_ASSIGN_OR_RETURN(Series offsets, as_int64(offset));
  VEXIL_ASSIGN_OR_RETURN(Series lengths, as_int64(length));
  VEXIL_ASSIGN_OR_RETURN(const Int64Column* o, series_as_int64(offsets));
  VEXIL_ASSIGN_OR_RETURN(const Int64Column* l, series_as_int64(lengths));
  return to_column(ops::list_slice_each(list, std::nullopt, o, std::nullopt, l));
}

// A per-row argument must match the list's rows; one row serves them all.
Status check_argument_length(const ListColumn& list, const Column& argument) {
  // Used by Shift and Join before their kernels. Against 5 lists, an argument of 1 or 5 rows
  // passes and one of 2 rows is refused.
  if (argument.len() == 1 || argument.len() == list.len()) return {};
  return EngineError::invalid_operation("cannot do a binary operation on columns of different lengths: got {} and {}",
                                        list.len(), argument.len());
}

Result<Column> concat(std::span<Column> inputs) {
  VEXIL_ASSERT(!inputs.empty());
  // Takes input 0 out of the caller's span and leaves an empty null column in its slot, so the
  // caller must not expect to find its data there afterwards.
  Column first = std::exchange(inputs[0], Column(series_new_null("", 0)));
  // The dtype test guarantees that the list view succeeds, so `value()` is used without handling
  // an error. Any other column is first turned into list rows.
  ListColumn list = first.dtype().is(DTag::List) ? *series_as_list(first.materialized_series()).value()
                                                  : column_as_list_rows(first);
  std::vector<Column> others(inputs.begin() + 1, inputs.end());
  // A single list is repeated to the longest of the other inputs: with others of 1 and 4 rows it
  // becomes 4 rows. When none is longer than one row it stays as it is.
  if (list.len() == 1 && !others.empty()) {
    size_t longest = 0;
    for (const Column& c : others) longest = std::max(longest, c.len());
    if (longest > 1) {
      Series one = wrap_column_as_series(std::move(list));
      // Copies the list column out of the repeated Series, which is a temporary that ends with
      // this statement.
      list = *series_as_list(one.repeat_value_at(0, longest)).value();
    }
  }
  VEXIL_ASSIGN_OR_RETURN(ListColumn out, ops::list_concat(list, std::move(others)));
  return to_column(std::move(out));
}

}  // namespace

Result<Column> call_list_function(const ListFunction& f, std::span<Column> inputs) {
  // Must precede `list_input`, which would refuse a first input that is not a list.
  if (f.kind == Kind::Concat) return concat(inputs);
  VEXIL_ASSIGN_OR_RETURN(const ListColumn* list, list_input(inputs));
  switch (f.kind) {
    // Already handled above; the case just keeps the switch complete.
    case Kind::Concat:
      break;
    case Kind::Slice:
      VEXIL_ASSERT(inputs.size() >= 3);
      return slice(*list, inputs[1], inputs[2]);
    case Kind::Shift: {
      VEXIL_ASSERT(inputs.size() >= 2);
      // The length check runs first, so a mismatch is reported before the kernel sees the
      // argument.
      VEXIL_TRY(check_argument_length(*list, inputs[1]));
      VEXIL_ASSIGN_OR_RETURN(ListColumn out, ops::list_shift(*list, inputs[1]));
      return to_column(std::move(out));
    }
    case Kind::Get:
      VEXIL_ASSERT(inputs.size() >= 2);
      return get(*list, inputs[1], f.null_on_oob);
    case Kind::Sum: {
      VEXIL_ASSIGN_OR_RETURN(Series s, ops::list_column_sum(*list));
      return column_from_series(std::move(s));
    }
    case Kind::Length:
      return to_column(ops::list_length(*list));
    case Kind::Max: {
      VEXIL_ASSIGN_OR_RETURN(Series s, ops::list_column_max(*list));
      return column_from_series(std::move(s));
    }
    case Kind::Min: {
      VEXIL_ASSIGN_OR_RETURN(Series s, ops::list_column_min(*list));
      return column_from_series(std::move(s));
    }
    case Kind::Mean:
      return column_from_series(ops::list_column_mean(*list));
    case Kind::Median: {
      VEXIL_ASSIGN_OR_RETURN(Series s, ops::list_column_median(*list));
      return column_from_series(std::move(s));
    }
    case Kind::Std:
      return column_from_series(ops::list_column_std(*list, f.ddof));
    case Kind::Var:
      return column_from_series(ops::list_column_var(*list, f.ddof));
    case Kind::ArgMin: {
      VEXIL_ASSIGN_OR_RETURN(IdxColumn out, ops::list_arg_min(*list));
      return to_column(std::move(out));
    }
    case Kind::ArgMax: {
      VEXIL_ASSIGN_OR_RETURN(IdxColumn out, ops::list_arg_max(*list));
      return to_column(std::move(out));
    }
    case Kind::Sort: {
      VEXIL_ASSIGN_OR_RETURN(ListColumn out, ops::list_sort(*list, f.sort));
      return to_column(std::move(out));
    }
    case Kind::Reverse:
      return to_column(ops::list_reverse(*list));
    case Kind::Unique: {
      // The flag chooses between two kernels; only the stable one is selected when the order of
      // the values has to be kept.
      VEXIL_ASSIGN_OR_RETURN(ListColumn out, f.maintain_order ? ops::list_unique_stable(*list) : ops::list_unique(*list));
      return to_column(std::move(out));
    }
    case Kind::NUnique: {
      VEXIL_ASSIGN_OR_RETURN(IdxColumn out, ops::list_n_unique(*list));
      return to_column(std::move(out));
    }
    case Kind::Join: {
      VEXIL_ASSERT(inputs.size() >= 2);
      VEXIL_TRY(check_argument_length(*list, inputs[1]));
      // The separator is viewed as String without a cast, so another type is an error, whereas the
      // index, offset and length columns are cast to Int64.
      VEXIL_ASSIGN_OR_RETURN(const StringColumn* sep, series_as_string(inputs[1].materialized_series()));
      VEXIL_ASSIGN_OR_RETURN(StringColumn out, ops::list_join(*list, *sep, f.ignore_nulls));
      return to_column(std::move(out));
    }
  }
  VEXIL_UNREACHABLE();
}

}  // namespace vexil::plan
