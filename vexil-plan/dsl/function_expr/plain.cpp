/*
 * Evaluates function expressions over input columns that are already computed.
 * `call_plain_function` switches on the kind's variant and hands the columns to a helper here or
 * to a column, series or horizontal operation, while the binary and categorical groups have entry
 * points of their own. Errors from casts, reads and appends travel back as the Result, whereas a
 * kind that the switch does not list panics. Inputs are picked by position, so callers must pass
 * as many columns as the chosen kind reads. Results are built as new columns or returned as the
 * input itself when nothing has to change.
 */
#include "vexil-plan/dsl/function_expr/plain.h"

#include <cmath>
#include <limits>
#include <utility>

#include "vexil-compute/cast/views.h"
#include "vexil-core/chunked_array/logical/categorical/categorical.h"
#include "vexil-core/chunked_array/ops/patterns.h"
#include "vexil-core/datatypes/any_value.h"
#include "vexil-core/chunked_array/ops/boolean_logic.h"
#include "vexil-core/fmt/value_text.h"
#include "vexil-core/frame/column/column_binary.h"
#include "vexil-core/frame/column/column_ops.h"
#include "vexil-core/series/downcast.h"
#include "vexil-core/series/negation.h"
#include "vexil-core/series/ops/horizontal.h"
#include "vexil-error/macros.h"

namespace vexil::plan {

namespace {

using V = FunctionVariant;
using Out = Result<std::optional<Column>>;

// The two overloads let a switch case pass on either a bare Column or a Result<Column>. Both fill
// the optional, so an empty optional can reach the caller only from the horizontal cases, which
// return their own result directly.
Out some(Column c) { return std::optional<Column>(std::move(c)); }

Out some(Result<Column> c) {
  if (!c) return std::unexpected(std::move(c.error()));
  return std::optional<Column>(std::move(*c));
}

bool is_integer_type(const DataType& t) { return t.is_integer() || t.is_unknown_of(UnknownTag::Int); }

// The extreme of a physical type as an AnyValue of that type, absent for a non-numeric type.
template <class N>
AnyValue extreme_of(bool upper) {
  // Floats use the infinities because numeric_limits::max() would lie below a possible value, and
  // numeric_limits::min() is the smallest positive normal number, not the lowest one.
  if constexpr (std::is_floating_point_v<N>) {
    return AnyValue(upper ? std::numeric_limits<N>::infinity() : -std::numeric_limits<N>::infinity());
  } else {
    // For int8_t this gives 127 or -128; for an unsigned type the lower extreme is 0.
    return AnyValue(upper ? std::numeric_limits<N>::max() : std::numeric_limits<N>::min());
  }
}

}  // namespace

Column null_count_column(const Column& input) {
  // The count is narrowed to 32 bits to agree with the UInt32 field planned for NullCount.
  const uint32_t count = static_cast<uint32_t>(input.null_count());
  const Series s = wrap_column_as_series(UInt32Column::from_slice(NameStr(input.name()), std::vector<uint32_t>{count}));
  return Column(s);
}

// Only row 0 of each input is read. The type check precedes the conversion, so a Float64 count of
// 3.0 is a schema mismatch, while an integer count that does not convert to a uint64_t is a
// compute error.
Result<Column> repeat_column(const Column& value, const Column& count) {
  const DataType& ct = count.dtype();
  if (!is_integer_type(ct)) {
    return EngineError::schema_mismatch("expected expression of dtype 'integer', got '{}'", ct.display());
  }
  VEXIL_ASSIGN_OR_RETURN(const AnyValue c, column_get(count, 0));
  const std::optional<uint64_t> n = any_value_to_u64(c);
  if (!n) return EngineError::compute("could not parse value '{}' as a size.", any_value_display_text(c));
  const NameStr name(value.name());
  // An empty `value` has no row 0 to repeat, so the result is n nulls of its type: a count of 3
  // still gives three rows.
  if (value.is_empty()) return Column(ScalarColumn(name, Scalar::null(value.dtype()), size_t(*n)));
  // Cutting to one row first means a five-row `value` repeats just its first row, not all five.
  const Series first = value.materialized_series().slice(0, 1);
  return Column(ScalarColumn::from_value_series(first, size_t(*n)));
}

Result<Column> bound_column(const Column& input, bool upper) {
  // Switching on the physical type gives logical types stored as numbers a bound too. The
  // resulting scalar keeps that physical type, so a Date yields 2147483647 as an Int32 for the
  // upper bound.
  const DataType phys = physical_dtype(input.dtype());
  std::optional<AnyValue> v;
  switch (phys.tag()) {
    case DTag::UInt8: v = extreme_of<uint8_t>(upper); break;
    case DTag::UInt16: v = extreme_of<uint16_t>(upper); break;
    case DTag::UInt32: v = extreme_of<uint32_t>(upper); break;
    case DTag::UInt64: v = extreme_of<uint64_t>(upper); break;
    case DTag::Int8: v = extreme_of<int8_t>(upper); break;
    case DTag::Int16: v = extreme_of<int16_t>(upper); break;
    case DTag::Int32: v = extreme_of<int32_t>(upper); break;
    case DTag::Int64: v = extreme_of<int64_t>(upper); break;
    case DTag::Int128: v = extreme_of<__int128>(upper); break;
    case DTag::Float32: v = extreme_of<float>(upper); break;
    case DTag::Float64: v = extreme_of<double>(upper); break;
    default: break;
  }
  // Types outside the switch leave `v` unset and end here; the message names the physical type,
  // which can differ from the input's own.
  if (!v) {
    return EngineError::compute("cannot determine {} bound for dtype `{}`", upper ? "upper" : "lower",
                                phys.display());
  }
  return Column(ScalarColumn(NameStr(input.name()), Scalar(phys, std::move(*v)), 1));
}

Result<Column> concat_columns(std::span<const Column> inputs, bool rechunk) {
  VEXIL_ASSERT(!inputs.empty());
  Series acc = inputs[0].materialized_series();
  // The first append that fails ends the loop and its error is returned. A single input skips the
  // loop and passes through.
  for (size_t i = 1; i < inputs.size(); ++i) VEXIL_TRY(series_append(acc, inputs[i].materialized_series()));
  Column out = column_from_series(std::move(acc));
  // Rechunking waits until after the last append, so the chunks are merged once instead of once
  // per input.
  if (rechunk) out = column_rechunk(out);
  return out;
}

Result<Column> drop_nans_column(const Column& input) {
  // Only floats can hold NaN, so other types skip the masks and the filter.
  if (!input.dtype().is_float()) return input;
  // Null rows stay: only NaN values are removed.
  VEXIL_ASSIGN_OR_RETURN(const BooleanColumn not_nan, column_is_not_nan(input));
  // The is-null mask supplies the true for null rows, so [1.0, NaN, null] is filtered to [1.0,
  // null]. Both masks come from `input` and thus have equal lengths, which the unchecked
  // dereference relies on.
  const BooleanColumn keep = *chunked_bool_or(not_nan, column_is_null(input));
  return column_filter(input, keep);
}

Result<Column> extend_constant_column(const Column& values, const Column& value, const Column& n) {
  // Checked before anything else, so the row 0 reads below are in range for both columns.
  if (value.len() != 1 || n.len() != 1) return EngineError::compute("value and n should have unit length.");
  // The cast is strict so that an n such as -1 is reported as an error instead of turning into a
  // null count.
  VEXIL_ASSIGN_OR_RETURN(const Column count, column_strict_cast(n, DataType::uint64()));
  VEXIL_ASSIGN_OR_RETURN(const AnyValue v, column_get(value, 0));
  VEXIL_ASSIGN_OR_RETURN(const AnyValue c, column_get(count, 0));
  // A null n passes the cast as a null and has to be stopped here, because the conversion below is
  // dereferenced without a check.
  if (c.is_null()) return EngineError::compute("n can not be None for extend_constant.");
  return column_extend_constant(values, v, size_t(*any_value_to_u64(c)));
}

Result<Column> call_binary_function(FunctionKind::Binary sub, std::span<Column> inputs) {
  using B = FunctionKind::Binary;
  VEXIL_ASSIGN_OR_RETURN(const BinaryColumn* values, series_as_binary(inputs[0].materialized_series()));
  // Handled before `inputs[1]` is touched, since size_bytes comes with the values column alone.
  if (sub == B::SizeBytes) {
    ChunkVec chunks;
    // Each input chunk gives one chunk of byte lengths, so the chunk layout of the values carries
    // over. The downcast relies on Binary columns storing their chunks as BinaryViewArray.
    for (const auto& chunk : values->chunks()) {
      chunks.push_back(std::make_unique<arrow::PrimitiveArray<uint32_t>>(
          compute::view_byte_lengths(static_cast<const arrow::BinaryViewArray&>(*chunk))));
    }
    return column_from_series(wrap_column_as_series(
        UInt32Column::from_name_chunks_dtype(values->name_str(), std::move(chunks), DataType::uint32())));
  }
  VEXIL_ASSIGN_OR_RETURN(const BinaryColumn* pattern, series_as_binary(inputs[1].materialized_series()));
  // The last branch takes whatever is neither Contains nor StartsWith, so a new member of the
  // group would run as ends_with unless it gets its own test.
  Result<BooleanColumn> r = sub == B::Contains     ? binary_contains(*values, *pattern)
                            : sub == B::StartsWith ? binary_starts_with(*values, *pattern)
                                                   : binary_ends_with(*values, *pattern);
  VEXIL_ASSIGN_OR_RETURN(BooleanColumn out, std::move(r));
  out.rename(values->name_str());
  return column_from_series(wrap_column_as_series(std::move(out)));
}

Result<Column> categorical_get_categories(const Column& input) {
  const Series& s = input.materialized_series();
  Result<const CategoricalColumn*> cat = series_as_categorical(s);
  if (!cat) {
    return EngineError::schema_mismatch(
        "invalid series dtype: expected `Enum | Categorical`, got `{}` for series with name `{}`",
        s.dtype().display(), s.name().view());
  }
  // The result comes from the map and not from the rows: five rows over a map of three categories
  // give three rows, including categories that no row uses.
  const CategoryMapRef& map = categorical_map(**cat);
  ChunkVec chunks;
  chunks.push_back(std::make_unique<arrow::Utf8ViewArray>(map->categories()));
  return column_from_series(
      wrap_column_as_series(StringColumn::from_name_chunks_dtype(NameStr(input.name()), std::move(chunks), DataType::string())));
}

Out call_plain_function(const FunctionKind& kind, std::span<Column> inputs) {
  const std::span<const Column> in(inputs.data(), inputs.size());
  // The meaning of `kind.flag` depends on the variant: stable order for Unique, rechunking for
  // ConcatExpr, a Sortedness value for SetSorted, and skipping nulls for the horizontal sum and
  // mean.
  switch (kind.variant()) {
    case V::Negate: {
      VEXIL_ASSIGN_OR_RETURN(Series s, series_neg(inputs[0].materialized_series()));
      return some(column_from_series(std::move(s)));
    }
    case V::NullCount: return some(null_count_column(inputs[0]));
    case V::FillNullWithStrategy: return some(column_fill_null(inputs[0], kind.strategy));
    case V::BackwardFill: return some(column_fill_null(inputs[0], NullFillStrategy::backward(kind.limit)));
    case V::ForwardFill: return some(column_fill_null(inputs[0], NullFillStrategy::forward(kind.limit)));
    case V::DropNans: return some(drop_nans_column(inputs[0]));
    case V::DropNulls: return some(column_drop_nulls(inputs[0]));
    case V::ArgUnique: {
      VEXIL_ASSIGN_OR_RETURN(IdxColumn idx, column_arg_unique(inputs[0]));
      idx.rename(NameStr(inputs[0].name()));
      return some(column_from_series(wrap_column_as_series(std::move(idx))));
    }
    case V::Repeat: return some(repeat_column(inputs[0], inputs[1]));
    case V::Reverse: return some(column_reverse(inputs[0]));
    case V::Coalesce: return some(coalesce(in));
    case V::ShrinkType: return some(column_shrink_dtype(inputs[0]));
    case V::Unique: return some(kind.flag != 0 ? column_unique_stable(inputs[0]) : column_unique(inputs[0]));
    case V::UpperBound: return some(bound_column(inputs[0], true));
    case V::LowerBound: return some(bound_column(inputs[0], false));
    case V::ConcatExpr: return some(concat_columns(in, kind.flag != 0));
    case V::ToPhysical: return some(column_to_physical(inputs[0]));
    case V::SetSorted: {
      // The order is recorded on a newly built column. The rows are not compared here, so the
      // caller vouches that they really are in the stated order.
      Column out = column_from_series(inputs[0].materialized_series());
      Series& s = out.into_materialized_series();
      series_set_sortedness(s, static_cast<Sortedness>(kind.flag));
      return some(std::move(out));
    }
    case V::MaxHorizontal: return max_horizontal(in);
    case V::MinHorizontal: return min_horizontal(in);
    case V::SumHorizontal: return sum_horizontal(in, kind.flag != 0 ? NullPolicy::SkipNulls : NullPolicy::KeepNulls);
    case V::MeanHorizontal: return mean_horizontal(in, kind.flag != 0 ? NullPolicy::SkipNulls : NullPolicy::KeepNulls);
    case V::GatherEvery:
      // A step of zero would never advance. With n = 3 and offset = 1 the rows taken are 1, 4, 7
      // and so on.
      if (kind.n == 0) return EngineError::invalid_operation("gather_every(n): n should be positive");
      return some(column_gather_every(inputs[0], size_t(kind.n), size_t(kind.offset)));
    case V::ExtendConstant: return some(extend_constant_column(inputs[0], inputs[1], inputs[2]));
    default: break;
  }
  // Group kinds such as ListFns and kinds such as Shift or FillNull have no case above; sending
  // one here is a programming error, not a data error, hence the panic.
  panic(fmt::format("`{}` is not a plain function kind", function_kind_display(kind)));
}

}  // namespace vexil::plan
