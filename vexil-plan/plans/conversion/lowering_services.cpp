/// Expression services of the lowering: literal folding, plan-time literal conversion and node types.
#include "vexil-plan/plans/conversion/lowering_services.h"

#include <cmath>
#include <limits>
#include <type_traits>

#include "vexil-core/series/series.h"
#include "vexil-error/error.h"
#include "vexil-error/macros.h"
#include "vexil-plan/utils/text_sink.h"
#include "vexil-plan/plans/aexpr/expr_ir_ops.h"
#include "vexil-plan/plans/aexpr/output_field.h"

namespace vexil::plan {

namespace {

using Opt = std::optional<ExprNode>;

// The set of operators that fold_same_kind answers with a Boolean literal. An operator absent from
// the cases falls through to the kind's own arithmetic or logic rules.
bool is_comparison(Operator op) {
  switch (op) {
    case Operator::Eq: case Operator::EqValidity: case Operator::NotEq: case Operator::NotEqValidity:
    case Operator::Lt: case Operator::LtEq: case Operator::Gt: case Operator::GtEq: return true;
    default: return false;
  }
}

// -1, 0 or 1 in the evaluation's total order: NaN equals NaN and lies above every number; -0.0 equals 0.0.
template <class T>
int total_compare(T a, T b) {
  // Ordinary `<` is false both ways when a NaN is involved, which the last line would read as
  // equal. So NaN is settled first: (NaN, NaN) gives 0, (NaN, 5) gives 1 and (5, NaN) gives -1.
  // Integer and Boolean kinds skip this block at compile time.
  if constexpr (std::is_floating_point_v<T>) {
    const bool an = std::isnan(a);
    const bool bn = std::isnan(b);
    if (an || bn) return an && bn ? 0 : (an ? 1 : -1);
  }
  return a < b ? -1 : (b < a ? 1 : 0);
}

// Turns the three-way result of total_compare into the answer for `op`. The validity operators
// share a case with the plain ones because both operands here are non-null literals, so null
// handling cannot make a difference. For example, Lt on 3 and 5 gets c = -1 and gives true.
bool compare_result(Operator op, int c) {
  switch (op) {
    case Operator::Eq: case Operator::EqValidity: return c == 0;
    case Operator::NotEq: case Operator::NotEqValidity: return c != 0;
    case Operator::Lt: return c < 0;
    case Operator::LtEq: return c <= 0;
    case Operator::Gt: return c > 0;
    case Operator::GtEq: return c >= 0;
    default: return false;
  }
}

// Adds in the unsigned type, where overflow wraps by definition, because signed overflow is
// undefined behaviour. For Int8, 127 + 1 becomes 128 as unsigned and converts back to -128.
template <class T>
T wrap_add(T a, T b) {
  using U = std::make_unsigned_t<T>;
  return static_cast<T>(static_cast<U>(a) + static_cast<U>(b));
}
// Subtracts the same way as wrap_add. For Int8, -128 - 1 wraps to 127.
template <class T>
T wrap_sub(T a, T b) {
  using U = std::make_unsigned_t<T>;
  return static_cast<T>(static_cast<U>(a) - static_cast<U>(b));
}
template <class T>
T wrap_mul(T a, T b) {
  using U = std::make_unsigned_t<T>;
  return static_cast<T>(static_cast<U>(a) * static_cast<U>(b));
}

// Integer arithmetic of one kind; none for what is left to run time: division by zero, MIN / -1, and the
// `floor_div` operator, which evaluation refuses (folding it would answer where the plain plan fails).
template <class T>
std::optional<LitValue> fold_integer(Operator op, T a, T b, auto make) {
  switch (op) {
    case Operator::Plus: return make(wrap_add(a, b));
    case Operator::Minus: return make(wrap_sub(a, b));
    case Operator::Multiply: return make(wrap_mul(a, b));
    // Divides as doubles, so 7 / 2 gives 3.5 and a zero divisor gives an infinity or NaN instead
    // of stopping the fold. The 128-bit type is that of the dynamic integer literal, whose result
    // stays dynamic; the sized integer kinds give Float64.
    case Operator::TrueDivide:
      if constexpr (std::is_same_v<T, __int128>) {
        return LitValue{litv::DynFloat{double(a) / double(b)}};
      } else {
        return LitValue{litv::Float64{double(a) / double(b)}};
      }
    case Operator::Divide:
    case Operator::Modulus: {
      // Integer division by zero is undefined behaviour in C++, so this test must come before any
      // `/` or `%` below.
      if (b == 0) return std::nullopt;
      // The 128-bit type is named separately because the standard trait may not report it as
      // signed, depending on the language mode. Without it, dynamic integers could take the
      // unsigned branch and miss the rounding step.
      if constexpr (std::is_signed_v<T> || std::is_same_v<T, __int128>) {
        if (b == -1 && a == std::numeric_limits<T>::min()) return std::nullopt;
        T q = a / b;
        T r = a % b;
        // C++ truncates toward zero, while this fold rounds the quotient down and gives the
        // remainder the divisor's sign. For -7 and 2, C++ gives q = -3 and r = -1; the signs of r
        // and b differ, so q becomes -4 and r becomes 1. For 7 and 2 nothing changes. Both values
        // keep q * b + r == a.
        if (r != 0 && ((r < 0) != (b < 0))) {
          q -= 1;
          r += b;
        }
        return make(op == Operator::Modulus ? r : q);
      } else {
        // Unsigned quotients are never negative, so truncation already rounds down and no
        // correction is needed.
        return make(op == Operator::Modulus ? T(a % b) : T(a / b));
      }
    }
    default: return std::nullopt;
  }
}

// Folds float arithmetic without a zero check, since IEEE division by zero yields an infinity or
// NaN rather than failing. `make` keeps the operands' literal kind; `dynamic` is true for DynFloat
// and matters only for Divide.
template <class T>
std::optional<LitValue> fold_float(Operator op, T a, T b, auto make, bool dynamic) {
  switch (op) {
    case Operator::Plus: return make(a + b);
    case Operator::Minus: return make(a - b);
    case Operator::Multiply: return make(a * b);
    case Operator::TrueDivide: return make(a / b);
    case Operator::Divide:
      // Dividing two dynamic floats fixes the result as Float64, while their other operators stay
      // dynamic. The quotient is not rounded down, unlike Divide on integers.
      if (dynamic) return LitValue{litv::Float64{double(a) / double(b)}};
      return make(a / b);
    // The remainder takes the divisor's sign, as it does for integers: for -7 and 3, the floor of
    // -2.33 is -3, and -7 + 9 gives 2. A zero divisor gives NaN.
    case Operator::Modulus: return make(a - std::floor(a / b) * b);
    default: return std::nullopt;
  }
}

// Folds two literals of one kind `P`. Comparisons come first because they answer with a Boolean
// whatever the kind; the rest is split into logic, float arithmetic and integer arithmetic, whose
// results are wrapped back into `P` by `make`.
template <class P>
std::optional<LitValue> fold_same_kind(Operator op, const P& l, const P& r) {
  using V = decltype(l.v);
  auto make = [](V x) { return LitValue{P{x}}; };
  if (is_comparison(op)) return LitValue{litv::Boolean{compare_result(op, total_compare(l.v, r.v))}};
  // Booleans must be split off before the integer branch, as bool counts as an integral type and
  // std::make_unsigned does not accept it. Arithmetic on two Boolean literals gives none and is
  // left to run time.
  if constexpr (std::is_same_v<P, litv::Boolean>) {
    switch (op) {
      case Operator::And: case Operator::LogicalAnd: return make(l.v && r.v);
      case Operator::Or: case Operator::LogicalOr: return make(l.v || r.v);
      case Operator::Xor: return make(l.v != r.v);
      default: return std::nullopt;
    }
  } else if constexpr (std::is_floating_point_v<V>) {
    return fold_float<V>(op, l.v, r.v, make, std::is_same_v<P, litv::DynFloat>);
  } else {
    return fold_integer<V>(op, l.v, r.v, make);
  }
}

std::optional<LitValue> fold_literals(Operator op, const LitValue& l, const LitValue& r) {
  // Literals of different kinds are not folded, since their common type is for type coercion to
  // choose. The check also guarantees that `get_if<P>()` on the right side below is non-null once
  // the left side has been visited as `P`.
  if (l.kind() != r.kind()) return std::nullopt;
  return std::visit(
      [&](const auto& lv) -> std::optional<LitValue> {
        using P = std::decay_t<decltype(lv)>;
        // The kinds whose payload the folding templates can compute with. It has to be a
        // compile-time constant: with a run-time test, fold_same_kind would be instantiated for
        // payloads such as strings or series too.
        constexpr bool foldable =
            std::is_same_v<P, litv::Boolean> || std::is_same_v<P, litv::UInt32> || std::is_same_v<P, litv::UInt64> ||
            std::is_same_v<P, litv::Int8> || std::is_same_v<P, litv::Int16> || std::is_same_v<P, litv::Int32> ||
            std::is_same_v<P, litv::Int64> || std::is_same_v<P, litv::Float32> ||
            std::is_same_v<P, litv::Float64> || std::is_same_v<P, litv::DynFloat> || std::is_same_v<P, litv::DynInt>;
        if constexpr (foldable) {
          return fold_same_kind(op, lv, *r.get_if<P>());
        } else {
          return std::nullopt;
        }
      },
      l.v);
}

// The sub value is compared only together with the Boolean tag, since on its own it does not say
// which function group it belongs to.
bool is_boolean(const FunctionKind& k, FunctionKind::Boolean sub) {
  return k.tag == FunctionKind::kBooleanTag && k.sub == static_cast<uint8_t>(sub);
}

// The comparison that is true exactly where `op` is false. Lt and GtEq are full opposites even
// with NaN, because the evaluation uses a total order: NaN < 5 is false and NaN >= 5 is true. The
// validity operators are not listed, so a negation over them stays in place.
std::optional<Operator> complement(Operator op) {
  switch (op) {
    case Operator::Eq: return Operator::NotEq;
    case Operator::NotEq: return Operator::Eq;
    case Operator::Lt: return Operator::GtEq;
    case Operator::LtEq: return Operator::Gt;
    case Operator::Gt: return Operator::LtEq;
    case Operator::GtEq: return Operator::Lt;
    default: return std::nullopt;
  }
}

// Reverse of a sort: the sort in the other direction, nulls at the other end. A sort cut to its first rows, and
// a sort-by that keeps the order of equal keys, are not the reverse of another sort and stay.
Opt simplify_reverse(const ExprNode& input) {
  // Works on a copy, so the original sort node in the arena is left as it was for any other
  // expression that refers to it. Flipping both options turns ascending with nulls first, such as
  // null, 1, 2, into descending with nulls last: 2, 1, null.
  if (const auto* s = input.get_if<an::Sort>()) {
    // With a limit the two differ: the first two rows of an ascending sort of 1, 2, 3, reversed,
    // are 2, 1, while a descending sort cut to two rows gives 3, 2.
    if (s->options.limit) return Opt();
    an::Sort out = *s;
    out.options.descending = !out.options.descending;
    out.options.nulls_last = !out.options.nulls_last;
    return Opt(ExprNode{std::move(out)});
  }
  if (const auto* s = input.get_if<an::SortBy>()) {
    if (s->sort_options.maintain_order || s->sort_options.limit) return Opt();
    an::SortBy out = *s;
    // A sort-by holds one direction and one null position per entry, and every entry has to flip.
    // Flipping only the first key would leave ties on it in the old order.
    for (size_t i = 0; i < out.sort_options.descending.size(); ++i)
      out.sort_options.descending[i] = !out.sort_options.descending[i];
    for (size_t i = 0; i < out.sort_options.nulls_last.size(); ++i)
      out.sort_options.nulls_last[i] = !out.sort_options.nulls_last[i];
    return Opt(ExprNode{std::move(out)});
  }
  return Opt();
}

// Logical negation pushed into what it negates.
Opt simplify_not(NodeArena<ExprNode>& arena, const an::Function& f) {
  // Takes the node by value, because the branch for And and Or adds nodes to the arena while still
  // reading `b` from this input. The caller must make sure that `f` has at least one input.
  const ExprNode input = arena.get(f.inputs[0].node());
  if (const auto* l = input.get_if<an::Literal>()) {
    // Only a Boolean literal is folded. Any other literal, a null one included, keeps its Not.
    if (const auto* b = l->value.get_if<litv::Boolean>()) return Opt(ExprNode{an::Literal{{litv::Boolean{!b->v}}}});
    return Opt();
  }
  if (const auto* b = input.get_if<an::BinaryOp>()) {
    if (std::optional<Operator> op = complement(b->op)) return Opt(ExprNode{an::BinaryOp{b->left, *op, b->right}});
    // De Morgan's rule: not (a and b) becomes (not a) or (not b), and the other way round for or.
    // Logical and plain forms are treated alike, and the result uses the plain Or or And. The new
    // Not nodes reuse the options of the outer one.
    const bool is_and = b->op == Operator::And || b->op == Operator::LogicalAnd;
    const bool is_or = b->op == Operator::Or || b->op == Operator::LogicalOr;
    if (!is_and && !is_or) return Opt();
    auto negated = [&](Node operand) {
      return arena.add(ExprNode{an::Function{{expr_ir_from_node(operand, arena)},
                                             FunctionKind::boolean(FunctionKind::Boolean::Not), f.options}});
    };
    const Node nl = negated(b->left);
    const Node nr = negated(b->right);
    return Opt(ExprNode{an::BinaryOp{nl, is_and ? Operator::Or : Operator::And, nr}});
  }
  if (const auto* g = input.get_if<an::Function>()) {
    // Two negations cancel, so the node inside the inner Not takes the place of the outer one.
    if (is_boolean(g->function, FunctionKind::Boolean::Not) && !g->inputs.empty()) {
      return Opt(ExprNode(arena.get(g->inputs[0].node())));
    }
    // A null test yields true or false and never null, so its negation is simply the opposite test
    // over the same inputs.
    const bool null_test = is_boolean(g->function, FunctionKind::Boolean::IsNull);
    if (null_test || is_boolean(g->function, FunctionKind::Boolean::IsNotNull)) {
      an::Function out = *g;
      out.function = FunctionKind::boolean(null_test ? FunctionKind::Boolean::IsNotNull : FunctionKind::Boolean::IsNull);
      return Opt(ExprNode{std::move(out)});
    }
  }
  return Opt();
}

// null_count over the given inputs: one UInt32 value per frame or per group.
ExprNode null_count_node(const std::vector<ExprIR>& inputs) {
  FunctionOptions options;
  options.collect_groups = ApplyKind::GroupWise;
  options.flags = FunctionOptions::kAllowGroupEval | FunctionOptions::kReturnsScalar;
  return ExprNode{an::Function{inputs, FunctionKind::of(FunctionVariant::NullCount), options}};
}

// The one input of a function call when it is a bare column; the rewrites that compare with the column's
// length need its rows, which only a column names without evaluating it twice.
const ExprIR* single_column_input(const NodeArena<ExprNode>& arena, const an::Function& f) {
  if (f.inputs.size() != 1 || !arena.get(f.inputs[0].node()).get_if<an::Column>()) return nullptr;
  return &f.inputs[0];
}

// The pair (null_count(c), count of c including nulls), pushed in that order.
std::pair<Node, Node> push_null_count_and_len(NodeArena<ExprNode>& arena, const ExprIR& c) {
  const Node nulls = arena.add(null_count_node({c}));
  Aggregation len;
  len.kind = AggregationKind::Count;
  len.input = c.node();
  // This flag makes the count include null rows. Without it, `rows` would already leave nulls out,
  // and both rows - nulls and the comparison of the two counts would be wrong.
  len.flag = true;
  const Node rows = arena.add(ExprNode{an::Agg{len}});
  return {nulls, rows};
}

// any and all over a null test, answered from the null count.
Opt simplify_any_all(NodeArena<ExprNode>& arena, const an::Function& f, bool any) {
  const auto* test = arena.get(f.inputs[0].node()).get_if<an::Function>();
  if (test == nullptr) return Opt();
  const bool is_null = is_boolean(test->function, FunctionKind::Boolean::IsNull);
  if (!is_null && !is_boolean(test->function, FunctionKind::Boolean::IsNotNull)) return Opt();
  // Copies the test before nodes are added, since `test` points into the arena and may not survive
  // its growth.
  const an::Function g = *test;
  // any(is_null) and all(is_not_null) hold for any input list: compare the null count with zero.
  if (is_null == any) {
    // On an empty column the null count is 0, so any(is_null) gives 0 > 0, false, and
    // all(is_not_null) gives 0 == 0, true, which match any and all over no rows.
    const Node nulls = arena.add(null_count_node(g.inputs));
    const Node zero = arena.add(ExprNode{an::Literal{{litv::UInt32{0}}}});
    return Opt(ExprNode{an::BinaryOp{nulls, any ? Operator::Gt : Operator::Eq, zero}});
  }
  // The cases left are any(is_not_null) and all(is_null), which need the row count too. With 5
  // rows and 2 nulls, any gives 2 < 5, true, and all gives 5 == 2, false. An empty column gives
  // false and true.
  const ExprIR* c = single_column_input(arena, g);
  if (c == nullptr) return Opt();
  const auto [nulls, rows] = push_null_count_and_len(arena, *c);
  return Opt(any ? ExprNode{an::BinaryOp{nulls, Operator::Lt, rows}} : ExprNode{an::BinaryOp{rows, Operator::Eq, nulls}});
}

// Picks the rewrite from the function's kind. The check for empty inputs must stay first, because
// the rules below read `inputs[0]` without testing again.
Opt simplify_functions(NodeArena<ExprNode>& arena, const an::Function& f) {
  if (f.inputs.empty()) return Opt();
  if (f.function.variant() == FunctionVariant::Reverse) return simplify_reverse(arena.get(f.inputs[0].node()));
  if (is_boolean(f.function, FunctionKind::Boolean::Not)) return simplify_not(arena, f);
  if (is_boolean(f.function, FunctionKind::Boolean::Any)) return simplify_any_all(arena, f, true);
  if (is_boolean(f.function, FunctionKind::Boolean::All)) return simplify_any_all(arena, f, false);
  return Opt();
}

// Sums and counts of null tests and of drop_nulls, answered from the null count.
Opt simplify_agg(NodeArena<ExprNode>& arena, const Aggregation& agg) {
  if (agg.kind != AggregationKind::Sum && agg.kind != AggregationKind::Count) return Opt();
  const auto* input = arena.get(agg.input).get_if<an::Function>();
  if (input == nullptr) return Opt();
  // A copy for the same reason as in simplify_any_all: the arena grows below while the function's
  // inputs are still in use.
  const an::Function g = *input;
  // Each null contributes 1 to the sum of is_null, so the sum equals the null count. This holds
  // without the row count, so the input need not be a bare column.
  if (agg.kind == AggregationKind::Sum && is_boolean(g.function, FunctionKind::Boolean::IsNull)) {
    return Opt(null_count_node(g.inputs));
  }
  const bool not_null_sum = agg.kind == AggregationKind::Sum && is_boolean(g.function, FunctionKind::Boolean::IsNotNull);
  const bool dropped_count = agg.kind == AggregationKind::Count && g.function.variant() == FunctionVariant::DropNulls;
  if (!not_null_sum && !dropped_count) return Opt();
  const ExprIR* c = single_column_input(arena, g);
  if (c == nullptr) return Opt();
  const auto [nulls, rows] = push_null_count_and_len(arena, *c);
  // With 5 rows and 2 nulls this gives 3, for the sum of is_not_null as well as the count after
  // drop_nulls. The null count cannot exceed the row count, so the subtraction does not go below
  // zero.
  return Opt(ExprNode{an::BinaryOp{rows, Operator::Minus, nulls}});
}

}  // namespace

// Looks at one node and does not descend into its children. Binary operations are folded only when
// both sides are literals, while functions and aggregations go to their own rules. The replacement
// is returned and not stored at `node`, though its new operands may already have been added to the
// arena. None means no change.
Result<std::optional<ExprNode>> simplify_expr(NodeArena<ExprNode>& arena, Node node) {
  const ExprNode& e = arena.get(node);
  if (const auto* b = e.get_if<an::BinaryOp>()) {
    const auto* l = arena.get(b->left).get_if<an::Literal>();
    const auto* r = arena.get(b->right).get_if<an::Literal>();
    if (l == nullptr || r == nullptr) return Opt();
    std::optional<LitValue> folded = fold_literals(b->op, l->value, r->value);
    if (!folded) return Opt();
    return Opt(ExprNode{an::Literal{std::move(*folded)}});
  }
  if (const auto* f = e.get_if<an::Function>()) {
    // The rules add nodes to the arena, which can invalidate `e` and `f`, so they get a copy of
    // the function. The aggregation below is copied for the same reason.
    const an::Function copy = *f;
    return simplify_functions(arena, copy);
  }
  if (const auto* a = e.get_if<an::Agg>()) {
    const Aggregation copy = a->agg;
    return simplify_agg(arena, copy);
  }
  return Opt();
}

// Three outcomes need telling apart: a converted literal, none when the conversion is left to a
// run-time cast, and an error. Errors come from a failed series cast or from a dynamic number too
// large for any concrete type. `strict` affects only series literals; single values go through
// cast_value_strict, whose failure gives none.
Result<std::optional<LitValue>> literal_cast(const LitValue& lit, const DataType& target, bool strict) {
  using R = std::optional<LitValue>;
  switch (lit.kind()) {
    case LitKind::Null:
      // A null literal counts as already converted when the target is an unknown type of a
      // definite kind. For any other target it gives none, so the cast node stays and supplies the
      // type.
      if (target.is(DTag::Unknown) && !target.is_unknown_of(UnknownTag::Any)) return R(lit);
      return R();
    case LitKind::Series: {
      const auto& s = *lit.get_if<litv::Series>();
      // Casts the whole series now and keeps the literal's own name, so the name of the output
      // column does not change with the type.
      VEXIL_ASSIGN_OR_RETURN(Series cast, series_cast(Series(s.series), target,
                                                      strict ? CastMode::Strict : CastMode::NonStrict));
      return R(LitValue{litv::Series{cast.shared_impl(), s.name}});
    }
    case LitKind::DynFloat:
    case LitKind::DynInt: {
      // A dynamic number first gets a concrete type. If the result is still a dynamic integer or
      // has become null, no concrete type could hold it. The message prints `lit`, as the
      // converted value no longer shows the number written.
      LitValue concrete = lit_materialize(lit);
      if (concrete.kind() == LitKind::DynInt || concrete.kind() == LitKind::Null) {
        StringSink text;
        format_literal(lit, text);
        return EngineError::invalid_operation("literal value: {} too large for Vexil", text.str());
      }
      std::optional<AnyValue> v = lit_to_any_value(concrete);
      if (!v) return R();
      std::optional<AnyValue> cast = cast_value_strict(*v, target);
      if (!cast) return R();
      return R(lit_from_any_value(std::move(*cast)));
    }
    case LitKind::DynStr: {
      const AnyValue v = AnyValue::string_owned(std::string(lit.get_if<litv::DynStr>()->text.view()));
      std::optional<AnyValue> cast = cast_value_strict(v, target);
      if (!cast) return R();
      return R(lit_from_any_value(std::move(*cast)));
    }
    default: break;
  }
  // Only a datetime without a zone is turned into a date here; with a zone, the calendar day
  // depends on more than the stored value.
  if (const auto* dt = lit.get_if<litv::Datetime>(); dt && !dt->zone && target.is(DTag::Date)) {
    // Units per day in the literal's own unit. Whatever is neither nanoseconds nor microseconds is
    // counted as milliseconds.
    const int64_t per_day = dt->unit == TimeUnit::Nanoseconds    ? 86400000000000LL
                            : dt->unit == TimeUnit::Microseconds ? 86400000000LL
                                                                 : 86400000LL;
    // Days before 1970 round toward negative infinity, as the run-time cast does.
    int64_t days = dt->value / per_day;
    // C++ division truncates toward zero, so -1 ms gives 0 days and must be lowered to -1, which
    // is 1969-12-31. Exactly -86400000 ms has no remainder and stays at -1.
    if (dt->value % per_day != 0 && dt->value < 0) days -= 1;
    return R(LitValue{litv::Date{static_cast<int32_t>(days)}});
  }
  std::optional<AnyValue> v = lit_to_any_value(lit);
  if (!v) return R();
  const DataType own = dtype_of_value(*v);
  // Compared before the exclusions below, so a literal that already has the target type is
  // returned unchanged even if it is a duration or categorical.
  if (own == target) return R(lit);
  // These values, like a change between two datetime types and a categorical target, are left to
  // the run-time cast by returning none.
  if (v->is_null() || own.is(DTag::Duration) || own.is_categorical_kind()) return R();
  if (own.is(DTag::Datetime) && target.is(DTag::Datetime)) return R();
  if (target.is_categorical_kind()) return R();
  std::optional<AnyValue> cast = cast_value_strict(*v, target);
  if (!cast) return R();
  return R(lit_from_any_value(std::move(*cast)));
}

namespace {

// The first input's type a function group needs; none when it fits.
std::optional<EngineError> group_check(const FunctionKind& function, const DataType& t) {
  switch (function.variant()) {
    case FunctionVariant::BinaryFns:
      if (t.is(DTag::Binary)) return std::nullopt;
      return EngineError::invalid_operation("expected Binary type, got: {}", t.display());
    case FunctionVariant::CategoricalFns:
      if (t.is(DTag::Categorical)) return std::nullopt;
      return EngineError::invalid_operation("expected Categorical type, got: {}", t.display());
    case FunctionVariant::ListFns:
      if (t.is(DTag::List)) return std::nullopt;
      return EngineError::invalid_operation("expected List type, got: {}", t.display());
    case FunctionVariant::TemporalFns:
      if (t.is_temporal()) return std::nullopt;
      return EngineError::invalid_operation("expected Date(time)/Duration type, got: {}", t.display());
    default: return std::nullopt;
  }
}

}  // namespace

Result<std::optional<std::vector<DataType>>> function_input_dtypes(std::span<const ExprIR> inputs,
                                                                   const NodeArena<ExprNode>& arena,
                                                                   const Schema& schema,
                                                                   const FunctionKind& function) {
  using Out = std::optional<std::vector<DataType>>;
  // None tells coerce_function that the inputs need no casts. It covers no inputs, an input whose
  // type cannot be resolved or is wholly unknown, and inputs that already agree. A returned list
  // therefore has at least two entries, one per input in order, and at least two different types.
  if (inputs.empty()) return Out();
  std::vector<DataType> types;
  types.reserve(inputs.size());
  for (size_t i = 0; i < inputs.size(); ++i) {
    Result<DataType> t = expr_node_output_dtype(arena.get(inputs[i].node()), schema, FieldContext::Default, arena);
    // An unresolved input is reported later, by the plan's schema.
    if (!t) return Out();
    if (i == 0) {
      // Runs before the test for an unknown type and before the other inputs are looked at, so a
      // wrong first input is reported even when a later one cannot be resolved.
      if (std::optional<EngineError> e = group_check(function, *t)) return std::move(*e);
    }
    if (t->is_unknown_of(UnknownTag::Any)) return Out();
    types.push_back(std::move(*t));
  }
  // One type that differs from the first is enough to return the whole list. With a single input
  // the loop does not run and the result is none.
  for (size_t i = 1; i < types.size(); ++i) {
    if (!(types[i] == types[0])) return Out(std::move(types));
  }
  return Out();
}

// The returned pointer refers to the node inside the arena and is not a copy, so finish with it
// before adding nodes. An error from the type lookup is dropped and becomes none.
std::optional<std::pair<const ExprNode*, DataType>> expr_node_and_type(
    const NodeArena<ExprNode>& arena, Node node, const Schema& schema) {
  const ExprNode& e = arena.get(node);
  auto dt = expr_node_output_dtype(e, schema, FieldContext::Default, arena);
  if (!dt) return std::nullopt;
  return std::pair<const ExprNode*, DataType>{&e, std::move(*dt)};
}

}  // namespace vexil::plan
