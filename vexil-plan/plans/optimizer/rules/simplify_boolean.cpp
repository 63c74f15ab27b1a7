/// Boolean and negation simplification rule.
#include "vexil-plan/plans/optimizer/rules/simplify_boolean.h"

#include <bit>
#include <type_traits>

namespace vexil::plan {

namespace {

using Rewrite = std::optional<ExprNode>;

// Gives no value for anything but a Boolean literal. An empty optional equals neither true nor
// false, so callers can compare the result directly with a bool.
std::optional<bool> bool_literal(const ExprNode& e) {
  const auto* lit = e.get_if<an::Literal>();
  if (lit == nullptr) return std::nullopt;
  if (const auto* b = std::get_if<litv::Boolean>(&lit->value.v)) return b->v;
  return std::nullopt;
}

bool is_literal(const ExprNode& e) { return e.kind() == ExprNodeKind::Literal; }

ExprNode bool_node(bool v) { return ExprNode{an::Literal{LitValue{litv::Boolean{v}}}}; }

// "|" with absorbing `true`, or "&" with absorbing `false`: `neutral` is the value that drops out.
Rewrite simplify_pair(const NodeArena<ExprNode>& arena, const an::BinaryOp& op, bool neutral,
                      bool in_filter) {
  const ExprNode& a = arena.get(op.left);
  const ExprNode& b = arena.get(op.right);
  const std::optional<bool> av = bool_literal(a);
  const std::optional<bool> bv = bool_literal(b);
  // For "&" the neutral value is true: `true & x` gives `x` in a filter, while `x & true` gives
  // `x` under any plan node.
  if (in_filter && av == neutral) return b;
  if (bv == neutral) return a;
  // An absorbing value decides the result only when the other side is a literal too: `null | true`
  // becomes true, but `x | true` stays, since `x` also sets the number of rows.
  if (bv == !neutral && is_literal(a)) return bool_node(!neutral);
  // Here `!bv` means the right literal is not a Boolean, such as the null in `true | null`.
  if (is_literal(b) && !bv && av == !neutral) return bool_node(!neutral);
  return std::nullopt;
}

// Negates in the unsigned type, where overflow wraps instead of being undefined: for int8_t, 5
// gives -5, and -128 becomes 128, whose negation converts back to -128.
template <class T>
T wrapping_neg(T v) {
  using U = std::make_unsigned_t<T>;
  return T(U(0) - U(v));
}

// Changes the top bit alone: 1.5f goes from 0x3FC00000 to 0xBFC00000, which is -1.5f.
template <class F>
F flip_sign(F v) {
  using U = std::conditional_t<sizeof(F) == 4, uint32_t, uint64_t>;
  return std::bit_cast<F>(std::bit_cast<U>(v) ^ (U(1) << (sizeof(F) * 8 - 1)));
}

// The payload type is kept, so an Int8 literal stays Int8; kinds outside the two lists give no
// rewrite.
Rewrite negate_literal(const LitValue& value) {
  auto lit = [](auto payload) { return ExprNode{an::Literal{LitValue{payload}}}; };
  return std::visit(
      [&](const auto& p) -> Rewrite {
        using P = std::decay_t<decltype(p)>;
        if constexpr (std::is_same_v<P, litv::Int8> || std::is_same_v<P, litv::Int16> ||
                      std::is_same_v<P, litv::Int32> || std::is_same_v<P, litv::Int64> ||
                      std::is_same_v<P, litv::DynInt>) {
          return lit(P{wrapping_neg(p.v)});
        } else if constexpr (std::is_same_v<P, litv::Float32> || std::is_same_v<P, litv::Float64> ||
                             std::is_same_v<P, litv::DynFloat>) {
          return lit(P{flip_sign(p.v)});
        } else {
          return std::nullopt;
        }
      },
      value.v);
}

}  // namespace

// Looks only at direct operands, so a nested expression folds further only once its inner nodes
// have become literals.
Result<std::optional<ExprNode>> SimplifyBooleanRule::rewrite_expr(NodeArena<ExprNode>& expr_arena,
                                                                  Node expr_node,
                                                                  NodeArena<IR>& ir_arena,
                                                                  Node plan_node) {
  const ExprNode& e = expr_arena.get(expr_node);
  if (const auto* op = e.get_if<an::BinaryOp>()) {
    if (op->op != Operator::Or && op->op != Operator::And) return Rewrite();
    const bool in_filter = ir_arena.get(plan_node).kind() == IRKind::Filter;
    return simplify_pair(expr_arena, *op, op->op == Operator::And, in_filter);
  }
  if (const auto* f = e.get_if<an::Function>()) {
    if (!f->function.is_negate() || f->inputs.size() != 1) return Rewrite();
    if (const auto* lit = expr_arena.get(f->inputs[0].node()).get_if<an::Literal>())
      return negate_literal(lit->value);
  }
  return Rewrite();
}

}  // namespace vexil::plan
