/// LiteralEval: a constant turned into a Column, the same on a frame and in every group.
#include <limits>

#include "vexil-core/datatypes/type_visit.h"
#include "vexil-error/error.h"
#include "vexil-error/macros.h"
#include "vexil-expr/expressions/kinds.h"

namespace vexil::expr {

namespace {

namespace lv = plan::litv;

// Turns a planned constant into a column through one function, to_column, which the frame, group,
// partition and folding paths share. It switches on the literal's kind: ranges are written out as
// integers, dynamic numbers and strings get a concrete type, a Series passes through, and typed
// values share the tail after the switch. The frame's rows are ignored, so a scalar constant comes
// out as one row whatever the frame's height. A time or range out of bounds fails when the column
// is built, not when the expression is made.
constexpr int64_t kNanosPerDay = 86'400'000'000'000;

const NameStr& literal_name() {
  static const NameStr name("literal");
  return name;
}

// Half-open: low 2 and high 5 give 2, 3, 4, and a high at or below low gives an empty column. The
// cast in the loop does not check its value, so the caller must have tested the bounds against the
// native type.
template <class Tag>
Column range_column(int64_t low, int64_t high) {
  arrow::Vec<typename Tag::Native> values;
  for (int64_t v = low; v < high; ++v) values.push_back(static_cast<typename Tag::Native>(v));
  return column_from_series(wrap_column_as_series(ChunkedColumn<Tag>::from_vec(NameStr(), std::move(values))));
}

// The integer types a range literal may take.
template <class Tag>
constexpr bool kRangeType =
    std::is_same_v<Tag, UInt32Type> || std::is_same_v<Tag, Int32Type> || std::is_same_v<Tag, Int64Type>;

Result<Column> range_to_column(const lv::Range& r) {
  // Used twice, for integer types outside kRangeType and for types that are not integers, so both
  // report the same error.
  auto unsupported = [&] {
    return EngineError::invalid_operation("datatype `{}` is not supported as range", r.dtype.display());
  };
  return visit_integer(
      r.dtype,
      [&]<class T>(std::type_identity<T>) -> Result<Column> {
        if constexpr (kRangeType<T>) {
          using N = typename T::Native;
          // The bounds are already int64_t, so Int64 needs no test. For UInt32 a low of -1 fails
          // here instead of wrapping to 4294967295 in the cast.
          if constexpr (!std::is_same_v<N, int64_t>) {
            VEXIL_ENSURE(r.low >= int64_t{std::numeric_limits<N>::min()} &&
                             r.high <= int64_t{std::numeric_limits<N>::max()},
                         ComputeError, "range not within bounds of `{}`: [{}, {}]", dtag_name(T::kTag), r.low,
                         r.high);
          }
          return range_column<T>(r.low, r.high);
        } else {
          return unsupported();
        }
      },
      unsupported);
}

// The DataType a dynamic integer settles on: Int32, then Int64, then UInt64, else Null.
DataType dyn_int_dtype(__int128 v) {
  // The first type that fits wins: 3000000000 is above 2147483647 and becomes Int64, 2^63 becomes
  // UInt64, and -2^63 - 1 fits none of them and becomes Null.
  if (v >= INT32_MIN && v <= INT32_MAX) return DataType::int32();
  if (v >= INT64_MIN && v <= INT64_MAX) return DataType::int64();
  if (v >= 0 && v <= static_cast<__int128>(UINT64_MAX)) return DataType::uint64();
  return DataType::null();
}

Column value_column(DataType dtype, AnyValue value) {
  // A Null type or a null value gives one null row of type `dtype`, so a dynamic integer too large
  // for UInt64 ends as a null column and not as a range error.
  if (dtype.is(DTag::Null) || value.is_null()) {
    return column_from_series(series_full_null(literal_name(), 1, dtype));
  }
  return column_from_series(scalar_to_series(Scalar(std::move(dtype), std::move(value)), literal_name()));
}

Result<Column> to_column(const plan::LitValue& value) {
  switch (value.kind()) {
    case plan::LitKind::Null:
      return column_from_series(series_new_null(literal_name(), 1));
    case plan::LitKind::Range:
      return range_to_column(*value.get_if<lv::Range>());
    case plan::LitKind::Time: {
      const int64_t ns = value.get_if<lv::Time>()->ns;
      // Compared as unsigned, so every negative value is out of range too.
      VEXIL_ENSURE(static_cast<uint64_t>(ns) < static_cast<uint64_t>(kNanosPerDay), InvalidOperation,
                   "value `{}` is out-of-range for `time` which can be 0 - {}", ns, kNanosPerDay - 1);
      break;
    }
    case plan::LitKind::Series: {
      const lv::Series& s = *value.get_if<lv::Series>();
      return column_from_series(Series(s.series));
    }
    case plan::LitKind::Scalar: {
      const lv::Scalar& s = *value.get_if<lv::Scalar>();
      return Column(ScalarColumn(literal_name(), Scalar(s.dtype, s.value), 1));
    }
    case plan::LitKind::DynFloat:
      return value_column(DataType::float64(), AnyValue(value.get_if<lv::DynFloat>()->v));
    case plan::LitKind::DynStr:
      return value_column(DataType::string(), AnyValue::string(value.get_if<lv::DynStr>()->text.view()));
    case plan::LitKind::DynInt: {
      const __int128 v = value.get_if<lv::DynInt>()->v;
      DataType t = dyn_int_dtype(v);
      std::optional<AnyValue> av = plan::lit_to_any_value(value);
      return value_column(std::move(t), av ? std::move(*av) : AnyValue::null());
    }
    default:
      break;
  }
  std::optional<AnyValue> av = plan::lit_to_any_value(value);
  VEXIL_ASSERT(av.has_value(), "assertion failed: a typed literal has a value");
  return value_column(plan::lit_dtype(value), std::move(*av));
}

class LiteralEval final : public PartitionedAggExpr {
 public:
  LiteralEval(plan::LitValue value, plan::Expr expr) : value_(std::move(value)), expr_(std::move(expr)) {}

  const plan::Expr* source_expr() const override { return &expr_; }
  Result<Column> eval_on_frame(const DataFrame&, const RunState&) const override { return to_column(value_); }

  std::optional<Column> fold_constant_depth(uint8_t) const override {
    // A range stays unfolded, and so does a constant that fails to build: nullopt drops the error
    // here, and evaluation raises it again.
    if (value_.kind() == plan::LitKind::Range) return std::nullopt;
    Result<Column> c = to_column(value_);
    if (!c.has_value()) return std::nullopt;
    return std::move(*c);
  }

  Result<GroupEvalContext> eval_on_groups(const DataFrame&, const GroupIndexView& groups,
                                          const RunState&) const override {
    VEXIL_ASSIGN_OR_RETURN(Column c, to_column(value_));
    return GroupEvalContext::literal(std::move(c), groups);
  }

  Result<Field> output_field(const Schema&) const override { return Field{literal_name(), plan::lit_dtype(value_)}; }
  void collect_input_columns(NameSet&) const override {}
  bool is_literal_value() const override { return true; }
  bool returns_scalar() const override {
    // A Series or a range can have any number of rows, even none; every other kind builds exactly
    // one.
    return value_.kind() != plan::LitKind::Series && value_.kind() != plan::LitKind::Range;
  }

  // Groups play no part: the result keeps the constant's own length instead of one row per group.
  Result<Column> aggregate_partition(const DataFrame&, const GroupIndexView&, const RunState&) const override {
    return to_column(value_);
  }

 private:
  plan::LitValue value_;
  plan::Expr expr_;
};

}  // namespace

EvalExprRef make_literal_eval(plan::LitValue value, plan::Expr expr) {
  return std::make_shared<LiteralEval>(std::move(value), std::move(expr));
}

}  // namespace vexil::expr
