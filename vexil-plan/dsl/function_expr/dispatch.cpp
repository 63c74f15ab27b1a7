/// The table of function bodies. A body of a kind is plugged in here, in the case of its variant or
/// sub-kind; kinds still pointing at `not_built` fail when called.
#include "vexil-plan/dsl/function_expr/dispatch.h"

#include "vexil-error/macros.h"
#include "vexil-plan/dsl/function_expr/boolean.h"
#include "vexil-plan/dsl/function_expr/fill_null.h"
#include "vexil-plan/dsl/function_expr/list.h"
#include "vexil-plan/dsl/function_expr/pow.h"
#include "vexil-plan/dsl/function_expr/shift_and_fill.h"

namespace vexil::plan {
namespace {

using V = FunctionVariant;
using Inputs = std::span<Column>;
using Out = Result<std::optional<Column>>;

// Has the signature of a real body, so the table can point at it and a callable can still be made
// for such a kind; the error appears only when that callable runs.
Out not_built(const FunctionKind& kind, Inputs) {
  return EngineError::invalid_operation("`{}` is not built yet", function_kind_display(kind));
}

// A body that reads no payload and always returns a Column.
template <Result<Column> (*F)(Inputs)>
Out columns(const FunctionKind&, Inputs inputs) {
  // `F` is a template argument, so each wrapped function yields its own plain function pointer
  // with nothing captured. The optional is filled on success, so these bodies never ask for the
  // null row that an empty one stands for.
  VEXIL_ASSIGN_OR_RETURN(Column c, F(inputs));
  return std::optional<Column>(std::move(c));
}

// Cannot go through `columns`, since `fill_null_columns` takes a span of const Column and so has
// another function type than `F`.
Out fill_null(const FunctionKind&, Inputs inputs) {
  VEXIL_ASSERT(inputs.size() >= 2);
  VEXIL_ASSIGN_OR_RETURN(Column c, fill_null_columns(inputs));
  return std::optional<Column>(std::move(c));
}

// One body per Boolean member; `flag` is the any/all `ignore_nulls`.
template <FunctionKind::Boolean B>
Out boolean(const FunctionKind& kind, Inputs inputs) {
  // The member is fixed by the table entry through `B`, so `kind.sub` is not read again here.
  VEXIL_ASSIGN_OR_RETURN(Column c, call_boolean_function(B, kind.flag != 0, inputs));
  return std::optional<Column>(std::move(c));
}

// One body per list member; the kind's flag byte is the member's payload.
template <FunctionKind::List L>
Out list(const FunctionKind& kind, Inputs inputs) {
  // The same byte is copied into several fields, and `call_list_function` reads just the one that
  // belongs to the member: Get uses `null_on_oob`, Std and Var `ddof`, Unique `maintain_order`,
  // Join `ignore_nulls`. A flag of 2 is therefore a `ddof` of 2 for Var and plain true for Get.
  ListFunction f;
  f.kind = L;
  f.null_on_oob = kind.flag != 0;
  f.ddof = kind.flag;
  f.sort = kind.sort;
  f.maintain_order = kind.flag != 0;
  f.ignore_nulls = kind.flag != 0;
  VEXIL_ASSIGN_OR_RETURN(Column c, call_list_function(f, inputs));
  return std::optional<Column>(std::move(c));
}

// Maps a sub-kind number to the body at that position, so `Members` must be listed in the numeric
// order of the enum.
template <size_t N, auto... Members>
FunctionBody pick(uint8_t sub) {
  static constexpr FunctionBody kBodies[] = {Members...};
  // Catches a forgotten or surplus entry when compiling, but not two entries in swapped places.
  static_assert(sizeof...(Members) == N);
  // The number comes from a runtime byte, so it is checked before it indexes the array.
  VEXIL_ASSERT(sub < N);
  return kBodies[sub];
}

FunctionBody boolean_body(uint8_t sub) {
  using B = FunctionKind::Boolean;
  // Position is meaning here: 0 selects Any and 10 selects Not. A new member needs its entry at
  // its enum value and a larger count.
  return pick<11, boolean<B::Any>, boolean<B::All>, boolean<B::IsNull>, boolean<B::IsNotNull>,
              boolean<B::IsFinite>, boolean<B::IsInfinite>, boolean<B::IsNan>, boolean<B::IsNotNan>,
              boolean<B::AllHorizontal>, boolean<B::AnyHorizontal>, boolean<B::Not>>(sub);
}

FunctionBody list_body(uint8_t sub) {
  using L = FunctionKind::List;
  // Same rule as for the Boolean members: 0 selects Concat, 3 selects Get and 18 selects Join.
  return pick<19, list<L::Concat>, list<L::Slice>, list<L::Shift>, list<L::Get>, list<L::Sum>,
              list<L::Length>, list<L::Max>, list<L::Min>, list<L::Mean>, list<L::Median>, list<L::Std>,
              list<L::Var>, list<L::ArgMin>, list<L::ArgMax>, list<L::Sort>, list<L::Reverse>,
              list<L::Unique>, list<L::NUnique>, list<L::Join>>(sub);
}

FunctionBody pow_body(uint8_t sub) {
  // 0 raises to a power, 1 takes the square root and 2 the cube root; none of them reads the
  // payload.
  return pick<3, columns<pow_columns>, columns<sqrt_column>, columns<cbrt_column>>(sub);
}

// The binary group (bin.contains, starts_with, ends_with, size_bytes), by sub-kind.
FunctionBody binary_body(uint8_t sub) { return pick<4, not_built, not_built, not_built, not_built>(sub); }

// The temporal kinds, by tag (0 to 36).
FunctionBody temporal_body(FunctionKind::Temporal) { return not_built; }

// Binds a kind to its body once, so a call goes straight through the pointer without another table
// lookup. Both fields are const, so concurrent calls only read them.
class KindFunction final : public ColumnFunction {
 public:
  KindFunction(FunctionKind kind, FunctionBody body) : kind_(std::move(kind)), body_(body) {}
  // The span stays mutable on its way to the body, and a body may alter it: list Concat takes
  // input 0 out and leaves an empty column there.
  Out call_columns(Inputs inputs) const override { return body_(kind_, inputs); }

 private:
  const FunctionKind kind_;
  const FunctionBody body_;
};

}  // namespace

FunctionBody function_body(const FunctionKind& kind) {
  // Variants with sub-kinds go on to a second table, the others name their body directly. Without
  // a `default`, a compiler that warns about unhandled enumerators can point out a variant that
  // has no case.
  switch (kind.variant()) {
    case V::BinaryFns: return binary_body(kind.sub);
    case V::CategoricalFns: return not_built;  // cat.get_categories
    case V::ListFns: return list_body(kind.sub);
    case V::TemporalFns: return temporal_body(kind.temporal_kind());
    case V::BooleanFns: return boolean_body(kind.sub);
    case V::PowFns: return pow_body(kind.sub);
    case V::FillNull: return fill_null;
    case V::ShiftAndFill: return columns<shift_and_fill_column>;
    case V::Shift: return columns<shift_column>;
    case V::Negate: return not_built;
    case V::NullCount: return not_built;
    case V::FillNullWithStrategy: return not_built;
    case V::DropNans: return not_built;
    case V::DropNulls: return not_built;
    case V::ArgUnique: return not_built;
    case V::Repeat: return not_built;
    case V::Reverse: return not_built;
    case V::Coalesce: return not_built;
    case V::ShrinkType: return not_built;
    case V::Unique: return not_built;
    case V::UpperBound: return not_built;
    case V::LowerBound: return not_built;
    case V::ConcatExpr: return not_built;
    case V::ToPhysical: return not_built;
    case V::SetSorted: return not_built;
    case V::BackwardFill: return not_built;
    case V::ForwardFill: return not_built;
    case V::MaxHorizontal: return not_built;
    case V::MinHorizontal: return not_built;
    case V::SumHorizontal: return not_built;
    case V::MeanHorizontal: return not_built;
    case V::GatherEvery: return not_built;
    case V::ExtendConstant: return not_built;
  }
  VEXIL_UNREACHABLE();
}

std::shared_ptr<const ColumnFunction> function_kind_to_column_function(FunctionKind kind) {
  // The lookup needs its own statement before the move. As arguments of one call the two could run
  // in either order, and the lookup might read a moved-from kind.
  FunctionBody body = function_body(kind);
  return std::make_shared<const KindFunction>(std::move(kind), body);
}

}  // namespace vexil::plan
