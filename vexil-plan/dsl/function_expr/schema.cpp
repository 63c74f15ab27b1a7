/// Output Fields of the function kinds: one rule per kind and per sub-kind.
#include "vexil-plan/dsl/function_expr/schema.h"

#include <vector>

#include "vexil-core/datatypes/supertype.h"
#include "vexil-error/macros.h"

namespace vexil::plan {
namespace {

using V = FunctionVariant;
using T = FunctionKind::Temporal;
using L = FunctionKind::List;
using B = FunctionKind::Boolean;

// Includes the not yet typed integer of a literal, so that planning treats it like a concrete
// integer type.
bool is_int_like(const DataType& t) {
  return t.is_integer() || t.is(DTag::Int128) || t.is_unknown_of(UnknownTag::Int);
}
bool is_float_like(const DataType& t) { return t.is_float() || t.is_unknown_of(UnknownTag::Float); }

// Replaces the type and keeps the first input's name, which is how nearly all rules below name
// their output.
Field typed(const Field& first, DataType dtype) { return Field{first.name, std::move(dtype)}; }
// Float32 stays Float32, every other type (a List included) gives Float64.
Field float_rule(const Field& first) {
  return typed(first, first.dtype.is(DTag::Float32) ? DataType::float32() : DataType::float64());
}

Result<Field> supertype_field(std::span<const Field> fields) {
  std::vector<DataType> types;
  types.reserve(fields.size());
  for (const Field& f : fields) types.push_back(f.dtype);
  // `function_supertype` also settles Categorical and Unknown results, so callers of this rule get
  // those adjustments as well.
  VEXIL_ASSIGN_OR_RETURN(DataType st, function_supertype(types));
  return typed(fields[0], std::move(st));
}

// The element type a list reduction reads; Unknown(Any) for a non-List input.
DataType inner_or_any(const DataType& t) {
  return t.is(DTag::List) ? t.inner() : DataType::unknown(UnknownKind::any());
}

// Reads `fields[0]` directly; `function_kind_output_field` has asserted that there is at least one
// field.
Result<Field> list_field(L sub, std::span<const Field> fields) {
  const Field& first = fields[0];
  const DataType& t = first.dtype;
  switch (sub) {
    case L::Concat: {
      std::vector<DataType> types;
      // A non-List input counts as its own element type, matching the body, which packs it into
      // one-element lists. Int64 beside List(Int64) therefore plans as List(Int64).
      for (const Field& f : fields) types.push_back(f.dtype.is(DTag::List) ? f.dtype.inner() : f.dtype);
      DataType st = types[0];
      // Folds from left to right and stops with an error at the first pair that has no common
      // type.
      for (size_t i = 1; i < types.size(); ++i) {
        VEXIL_ASSIGN_OR_RETURN(st, supertype_or_error(st, types[i]));
      }
      return typed(first, DataType::list(std::move(st)));
    }
    case L::Get:
    case L::Max:
    case L::Min: return typed(first, inner_or_any(t));
    case L::Sum: {
      // A non-List input is not refused while planning; it gets an Unknown type here, and the body
      // reports the mismatch when it runs.
      if (!t.is(DTag::List)) return typed(first, DataType::unknown(UnknownKind::any()));
      const DataType& in = t.inner();
      // Narrow integers widen to Int64 because their sums soon leave 8 or 16 bits: two Int8 values
      // of 100 already make 200. Int32 and wider keep their own type, and Booleans are counted in
      // UInt32.
      if (in.is(DTag::UInt8) || in.is(DTag::UInt16) || in.is(DTag::Int8) || in.is(DTag::Int16))
        return typed(first, DataType::int64());
      if (in.is(DTag::Boolean)) return typed(first, DataType::uint32());
      return typed(first, in);
    }
    case L::Length:
    case L::ArgMin:
    case L::ArgMax:
    case L::NUnique: return typed(first, DataType::uint32());
    // The bodies keep Float32 lists in Float32 and Duration lists in Duration (var in ms).
    case L::Mean: return typed(first, t.is(DTag::List) && t.inner().is(DTag::Float32) ? DataType::float32()
                                                                                     : DataType::float64());
    case L::Median:
    case L::Std:
    case L::Var: {
      // Without a List the input's own type decides, so a Float32 column still plans as Float32.
      if (!t.is(DTag::List)) return float_rule(first);
      const DataType& in = t.inner();
      if (in.is(DTag::Float32)) return typed(first, DataType::float32());
      // For a Duration in microseconds, median and std stay in microseconds, while var is planned
      // in milliseconds.
      if (in.is(DTag::Duration))
        return typed(first, DataType::duration(sub == L::Var ? TimeUnit::Milliseconds : in.time_unit()));
      return typed(first, DataType::float64());
    }
    case L::Join: return typed(first, DataType::string());
    case L::Slice:
    case L::Shift:
    case L::Sort:
    case L::Reverse:
    // These rearrange or select elements without changing their type, so the field passes through
    // whole, even when it is not a List.
    case L::Unique: return first;
  }
  VEXIL_UNREACHABLE();
}

Result<Field> temporal_field(const FunctionKind& kind, std::span<const Field> fields) {
  const T sub = kind.temporal_kind();
  // Must come before `fields[0]` is read: this result takes its name and type from the kind alone,
  // so the field list may be empty.
  if (sub == T::DatetimeFunction)
    return Field{NameStr("datetime"), DataType::datetime(kind.unit, kind.zone)};
  const Field& first = fields[0];
  const DataType& t = first.dtype;
  switch (sub) {
    case T::Quarter:
    case T::Month:
    case T::Week:
    case T::WeekDay:
    case T::Day:
    case T::Hour:
    case T::Minute:
    // These parts are small, 59 being the usual top for minutes and seconds, and fit in Int8.
    case T::Second: return typed(first, DataType::int8());
    // Announced as Int8 elsewhere, but the values (years / 100, / 1000) need 32 bits.
    case T::Millennium:
    case T::Century:
    case T::Year:
    case T::IsoYear:
    case T::Millisecond:
    case T::Microsecond:
    case T::Nanosecond: return typed(first, DataType::int32());
    // The day of the year reaches 366, beyond the 127 that Int8 can hold.
    case T::OrdinalDay: return typed(first, DataType::int16());
    case T::TotalDays:
    case T::TotalHours:
    case T::TotalMinutes:
    case T::TotalSeconds:
    case T::TotalMilliseconds:
    case T::TotalMicroseconds:
    case T::TotalNanoseconds:
    case T::Timestamp: return typed(first, DataType::int64());
    case T::IsLeapYear: return typed(first, DataType::boolean());
    case T::Time: return typed(first, DataType::time());
    case T::Date: return typed(first, DataType::date());
    case T::ToString: return typed(first, DataType::string());
    case T::Duration: return typed(first, DataType::duration(kind.unit));
    case T::Datetime:
      if (!t.is(DTag::Datetime)) return EngineError::compute("expected Datetime, got {}", t.display());
      // Keeps the unit but leaves out the zone, so the result is a Datetime without one.
      return typed(first, DataType::datetime(t.time_unit()));
    case T::CastTimeUnit:
      if (t.is(DTag::Duration)) return typed(first, DataType::duration(kind.unit));
      // The unit comes from the kind and the zone from the input: milliseconds in some zone, cast
      // to nanoseconds, stay in that zone.
      if (t.is(DTag::Datetime)) return typed(first, DataType::datetime(kind.unit, t.time_zone()));
      return EngineError::compute("expected duration or datetime, got {}", t.display());
    // The relabelling keeps the values and takes the payload's unit.
    case T::WithTimeUnit:
      if (t.is(DTag::Duration)) return typed(first, DataType::duration(kind.unit));
      if (t.is(DTag::Datetime)) return typed(first, DataType::datetime(kind.unit, t.time_zone()));
      // Unlike CastTimeUnit, which refuses other types, relabelling lets them through unchanged.
      return first;
    // The combined value is built without a zone, whatever the input's.
    case T::Combine:
      if (t.is(DTag::Datetime) || t.is(DTag::Date)) return typed(first, DataType::datetime(kind.unit));
      return EngineError::compute("expected Date or Datetime, got {}", t.display());
    case T::Truncate:
    case T::Round:
    case T::Replace: return first;
    // Already answered at the top; the case keeps the switch complete without a default.
    case T::DatetimeFunction: break;
  }
  VEXIL_UNREACHABLE();
}

Result<Field> pow_field(FunctionKind::Pow sub, std::span<const Field> fields) {
  const Field& base = fields[0];
  // The roots return before the two-field assertion because they read a single input.
  if (sub != FunctionKind::Pow::Pow) return float_rule(base);
  VEXIL_ASSERT(fields.size() >= 2);
  const DataType& exponent = fields[1].dtype;
  // Mirrors the evaluation in `pow_columns`: Int64 to a Float32 exponent plans as Float32, while a
  // float base keeps its own type whatever the exponent is. The two must change together, or the
  // planned type and the computed one drift apart.
  if (is_int_like(base.dtype) && is_float_like(exponent)) return typed(base, exponent);
  return base;
}

Result<Field> boolean_field(B sub, const Field& first) {
  // `Not` is the one member that can return something other than Boolean: an integer input keeps
  // its integer type. The other members accept any input type here.
  if (sub == B::Not) {
    if (first.dtype.is(DTag::Boolean) || is_int_like(first.dtype)) return first;
    return EngineError::invalid_operation("dtype {} not supported in 'not' operation", first.dtype.display());
  }
  return typed(first, DataType::boolean());
}

}  // namespace

Result<DataType> function_supertype(std::span<const DataType> types) {
  VEXIL_ASSERT(!types.empty());
  DataType st = types[0];
  // Each step merges the running type with the next one, so the first pair without a supertype
  // decides the error.
  for (size_t i = 1; i < types.size(); ++i) {
    VEXIL_ASSIGN_OR_RETURN(st, supertype_or_error(st, types[i]));
  }
  // Order matters: only when the Categorical comes first is a String result turned back into a
  // Categorical. It carries the first type's order but a null category map.
  if (st.is(DTag::String) && types[0].is(DTag::Categorical))
    return DataType::categorical(nullptr, types[0].category_order());
  // Untyped literals are given a concrete type if their kind has one; otherwise the Unknown type
  // is returned as it is.
  if (st.is(DTag::Unknown)) {
    if (std::optional<DataType> concrete = unknown_kind_to_dtype(st.unknown_kind())) return std::move(*concrete);
  }
  return st;
}

Result<Field> function_kind_output_field(const FunctionKind& kind, const Schema&, FieldContext,
                                         std::span<const Field> fields) {
  // Comes before the assertion below, since one temporal kind can be planned without any field.
  if (kind.is_temporal()) return temporal_field(kind, fields);
  VEXIL_ASSERT(!fields.empty());
  const Field& first = fields[0];
  switch (kind.variant()) {
    case V::BinaryFns:
      // size_bytes yields lengths and the other members of the group yield matches, hence UInt32
      // against Boolean.
      if (kind.sub == static_cast<uint8_t>(FunctionKind::Binary::SizeBytes))
        return typed(first, DataType::uint32());
      return typed(first, DataType::boolean());
    case V::CategoricalFns: return typed(first, DataType::string());
    case V::ListFns: return list_field(static_cast<L>(kind.sub), fields);
    case V::BooleanFns: return boolean_field(static_cast<B>(kind.sub), first);
    case V::PowFns: return pow_field(static_cast<FunctionKind::Pow>(kind.sub), fields);
    case V::Negate:
    case V::FillNullWithStrategy:
    case V::ShiftAndFill:
    case V::Shift:
    case V::DropNans:
    case V::DropNulls:
    case V::Repeat:
    case V::Reverse:
    case V::Unique:
    case V::SetSorted:
    case V::BackwardFill:
    case V::ForwardFill:
    case V::GatherEvery:
    case V::ExtendConstant:
    // The type's own: the only data-dependent result type, planned as the input's.
    case V::ShrinkType: return first;
    // The bound is a value of the physical type (a Date gives an Int32).
    case V::UpperBound:
    case V::LowerBound: return typed(first, physical_dtype(first.dtype));
    case V::NullCount:
    case V::ArgUnique: return typed(first, DataType::uint32());
    // These draw values from several inputs, so the output must hold all of them: the type is the
    // common supertype, not that of the first field.
    case V::FillNull:
    case V::Coalesce:
    case V::ConcatExpr:
    case V::MaxHorizontal:
    case V::MinHorizontal: return supertype_field(fields);
    case V::SumHorizontal: {
      VEXIL_ASSIGN_OR_RETURN(Field f, supertype_field(fields));
      // Adding Booleans counts the true ones, so a Boolean supertype becomes UInt32 after the
      // merge.
      if (f.dtype.is(DTag::Boolean)) f.dtype = DataType::uint32();
      return f;
    }
    case V::MeanHorizontal: {
      VEXIL_ASSIGN_OR_RETURN(Field f, supertype_field(fields));
      // A mean is fractional even for integers, so every supertype except Float32 plans as
      // Float64.
      if (!f.dtype.is(DTag::Float32)) f.dtype = DataType::float64();
      return f;
    }
    case V::ToPhysical: return typed(first, physical_dtype(first.dtype));
    // Temporal kinds have returned at the top, so reaching this case means the dispatch above was
    // changed.
    case V::TemporalFns: break;
  }
  VEXIL_UNREACHABLE();
}

}  // namespace vexil::plan
