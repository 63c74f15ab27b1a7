/// Type coercion during lowering: casts towards a common type where operands of one node differ.
#include "vexil-core/datatypes/supertype.h"
#include "vexil-error/macros.h"
#include "vexil-plan/dsl/function_expr/schema.h"
#include "vexil-plan/plans/aexpr/output_field.h"
#include "vexil-plan/plans/conversion/lowering_services.h"
#include "vexil-plan/plans/conversion/lowering_optimizer.h"
#include "vexil-plan/plans/ir/inputs.h"

namespace vexil::plan {

namespace {

/// Points `input` at an expression of type `to` (its type now `from`): nothing when equal;
/// InvalidOperation "casting from {} to {} not supported" when the cast is known impossible; a
/// Literal cast at plan time when that works (its error returned); otherwise a strict Cast node.
/// The input's cached type becomes `to` when a node is added.
Status coerce_input_to_type(NodeArena<ExprNode>& arena, ExprIR& input, const DataType& from,
                            const DataType& to) {
  if (from == to) return {};
  // Only a definite no is an error here. When can_cast_dtype has no answer, the cast is attempted
  // and left to succeed or fail later.
  if (can_cast_dtype(from, to) == std::optional<bool>(false))
    return EngineError::invalid_operation("casting from {} to {} not supported", from.display(), to.display());
  if (const auto* lit = arena.get(input.node()).get_if<an::Literal>()) {
    // Not every literal can be converted at plan time; on none, control falls through to the cast
    // node below.
    VEXIL_ASSIGN_OR_RETURN(std::optional<LitValue> cast, literal_cast(lit->value, to, false));
    if (cast) {
      input.set_node(arena.add(ExprNode{an::Literal{std::move(*cast)}}));
      input.set_dtype(to);
      return {};
    }
  }
  input.set_node(arena.add(ExprNode{an::Cast{input.node(), to, CastOptions::Strict}}));
  input.set_dtype(to);
  return {};
}

using Opt = std::optional<ExprNode>;

// Covers string columns and also string literals whose type is not fixed yet.
bool is_text(const DataType& t) { return t.is(DTag::String) || t.is_unknown_of(UnknownTag::Str); }
bool is_num_like(const DataType& t) {
  return t.is_numeric() || t.is(DTag::Int128) || t.is_unknown_of(UnknownTag::Int) ||
         t.is_unknown_of(UnknownTag::Float);
}
bool is_cat(const DataType& t) { return t.is_categorical_kind(); }
bool is_int_like(const DataType& t) {
  return t.is_integer() || t.is(DTag::Int128) || t.is_unknown_of(UnknownTag::Int);
}

// Tests the operator's numeric value, so the result depends on the declaration order of Operator.
// Inserting or moving an enumerator there changes which operators match here.
bool is_comparison_or_bitwise(Operator op) {
  const auto b = static_cast<uint8_t>(op);
  return b <= 7 || (b >= 15 && b <= 17);
}

// Resolves the output type of `n`; none when it cannot be resolved (the later schema pass reports).
std::optional<DataType> type_of(Node n, const Schema& schema, const NodeArena<ExprNode>& arena) {
  Result<DataType> t = expr_node_dtype(n, schema, FieldContext::Default, arena);
  if (!t) return std::nullopt;
  return std::move(*t);
}

// Corrects the plain supertype `st` where one side is only a literal, so that the literal adapts
// to the column. Returns `st` unchanged when no case applies. The node arguments serve only to
// tell whether a side is a literal; the types must belong to them in the same order.
DataType adjust_supertype(DataType st, Node left, Node right, const DataType& lt,
                          const DataType& rt, const NodeArena<ExprNode>& arena) {
  auto lit_text = [&](Node n, const DataType& t) { return is_literal_node(n, arena) && is_text(t); };
  // A text literal next to a categorical takes the categorical type with the same order, so the
  // column is not turned into strings. An enum is returned as it is, since its type carries its
  // fixed categories.
  if (lt.is(DTag::Categorical) && lit_text(right, rt))
    return DataType::categorical(nullptr, lt.category_order());
  if (rt.is(DTag::Categorical) && lit_text(left, lt))
    return DataType::categorical(nullptr, rt.category_order());
  if (lt.is(DTag::Enum) && lit_text(right, rt)) return lt;
  if (rt.is(DTag::Enum) && lit_text(left, lt)) return rt;
  // For lists with different element types, the side that is not a literal decides: a List(Int8)
  // column with a List(Int64) literal gives List(Int8). If both are literals, the right one is
  // tested first and the left type is kept.
  if (lt.is(DTag::List) && rt.is(DTag::List) && !(lt.inner() == rt.inner())) {
    const DataType* keep = nullptr;
    if (is_literal_node(right, arena)) keep = &lt;
    else if (is_literal_node(left, arena)) keep = &rt;
    if (keep) {
      const DataType& inner = keep->inner();
      if (inner.is(DTag::Categorical))
        return DataType::list(DataType::categorical(nullptr, inner.category_order()));
      return DataType::list(inner);
    }
  }
  return st;
}

Node cast_node(Node input, const DataType& to, CastOptions mode, NodeArena<ExprNode>& arena) {
  return arena.add(ExprNode{an::Cast{input, to, mode}});
}

// Works on its own copy of the operation, replaces its operands by cast nodes where needed and
// returns it. None leaves the node as it is, which includes operands whose type cannot be
// resolved. The rules run in order, and the supertype is reached only by pairs that no earlier
// rule has settled.
Result<Opt> coerce_binary(an::BinaryOp b, const Schema& schema, NodeArena<ExprNode>& arena) {
  auto lt_opt = type_of(b.left, schema, arena);
  auto rt_opt = type_of(b.right, schema, arena);
  if (!lt_opt || !rt_opt) return Opt();
  const DataType& L = *lt_opt;
  const DataType& R = *rt_opt;
  // When one side is wholly unknown there is no type to adapt to, so a literal on the other side
  // takes its default concrete type. Two unknown literals of definite kinds, such as an integer
  // and a float, go on to the supertype rules.
  if (L.is(DTag::Unknown) && R.is(DTag::Unknown)) {
    const bool la = L.is_unknown_of(UnknownTag::Any), ra = R.is_unknown_of(UnknownTag::Any);
    if (la && ra) return Opt();
    if (la || ra) {
      Node lit_side = la ? b.right : b.left;
      const auto* lit = arena.get(lit_side).get_if<an::Literal>();
      if (!lit) return Opt();
      Node m = arena.add(ExprNode{an::Literal{lit_materialize(lit->value)}});
      if (la) b.right = m;
      else b.left = m;
      return Opt(ExprNode{b});
    }
  }
  if (L == R) return Opt();
  const bool cmp = is_comparison_or_bitwise(b.op);
  if (cmp) {
    // Comparing text or a categorical with a number is left as it stands, without casts and
    // without an error at this point.
    if (((is_text(L) || is_cat(L)) && is_num_like(R)) || ((is_text(R) || is_cat(R)) && is_num_like(L)))
      return Opt();
    const bool temporal_text = (L.is(DTag::Date) && is_text(R)) || (R.is(DTag::Date) && is_text(L)) ||
                               (L.is(DTag::Datetime) && is_text(R)) ||
                               (R.is(DTag::Datetime) && is_text(L)) ||
                               (L.is(DTag::Time) && R.is(DTag::String));
    if (temporal_text)
      return EngineError::invalid_operation("cannot compare 'date/datetime/time' to a string value");
    // Returning here keeps the categorical side from being cast to strings for a comparison.
    if ((is_text(L) && is_cat(R)) || (is_text(R) && is_cat(L))) return Opt();
  } else {
    if ((L.is(DTag::String) && is_num_like(R)) || (R.is(DTag::String) && is_num_like(L)))
      return EngineError::invalid_operation(
          "arithmetic on string and numeric not allowed, try an explicit cast first");
    if (L.is(DTag::Duration) && (is_num_like(R) || R.is(DTag::Duration))) return Opt();
    if (L.is(DTag::Datetime)) return Opt();
    auto temporal_or_list = [](const DataType& t) {
      return t.is(DTag::List) || t.is(DTag::Time) || t.is(DTag::Duration);
    };
    // Arithmetic with these types often needs operands of different types: a date plus a duration
    // would lose its meaning if both were cast to one type. The operands are therefore left alone.
    if (temporal_or_list(L) || temporal_or_list(R) || L.is(DTag::Date) || R.is(DTag::Date) ||
        R.is(DTag::Datetime))
      return Opt();
  }
  std::optional<DataType> st = common_supertype(L, R);
  if (!st) return Opt();
  DataType target = adjust_supertype(std::move(*st), b.left, b.right, L, R, arena);
  // Reached only by operators outside is_comparison_or_bitwise, since the others have returned
  // above. It overrides adjust_supertype, which would choose the categorical type for a string
  // literal next to a Categorical column.
  if ((L.is(DTag::String) && is_cat(R)) || (R.is(DTag::String) && is_cat(L))) target = DataType::string();
  if (target.is_unknown_of(UnknownTag::Any)) return Opt();
  // Only the side that differs gets a cast. If the target for Int32 and Int64 is Int64, the left
  // operand is wrapped and the right one stays as it is.
  if (!(L == target)) b.left = cast_node(b.left, target, CastOptions::NonStrict, arena);
  if (!(R == target)) b.right = cast_node(b.right, target, CastOptions::NonStrict, arena);
  return Opt(ExprNode{b});
}

Result<Opt> coerce_cast(const an::Cast& c, NodeArena<ExprNode>& arena, NodeArena<IR>& ir_arena,
                        Node current) {
  // Looks through nested lists to the innermost element type: List(List(Unknown)) counts as
  // unknown, and such a cast is kept because its target is not settled yet.
  const DataType* inner = &c.dtype;
  while (inner->is(DTag::List)) inner = &inner->inner();
  if (inner->is(DTag::Unknown)) return Opt();
  const ExprNode& in = arena.get(c.input);
  // Drops a cast of a logical and/or to the type it already has. The plan's input schema is
  // resolved only inside this branch, so a cast over anything else does not depend on it.
  if (const auto* b = in.get_if<an::BinaryOp>();
      b && (b->op == Operator::LogicalAnd || b->op == Operator::LogicalOr)) {
    VEXIL_ASSIGN_OR_RETURN(SchemaRef schema, ir_input_schema(ir_arena.get(current), ir_arena));
    if (!schema) return Opt();
    VEXIL_ASSIGN_OR_RETURN(Field f, expr_node_output_field(arena.get(c.input), *schema, FieldContext::Default, arena));
    // Returns a copy of the operation, which takes the place of the cast around it.
    if (f.dtype == c.dtype) return Opt(ExprNode(arena.get(c.input)));
  }
  if (const auto* l = in.get_if<an::Literal>()) {
    // A literal that converts now replaces the cast. With none, the cast stays for run time, and
    // an error ends the lowering of this expression.
    VEXIL_ASSIGN_OR_RETURN(std::optional<LitValue> cast,
                           literal_cast(l->value, c.dtype, c.options == CastOptions::Strict));
    if (cast) return Opt(ExprNode{an::Literal{std::move(*cast)}});
  }
  return Opt();
}

// Brings the two result branches to one type; the predicate is not looked at. The casts are strict
// here, unlike those of coerce_binary. Unresolved, equal or incompatible branch types leave the
// node unchanged.
Result<Opt> coerce_ternary(an::Ternary t, const Schema& schema, NodeArena<ExprNode>& arena) {
  auto tt = type_of(t.if_true, schema, arena);
  auto ft = type_of(t.if_false, schema, arena);
  if (!tt || !ft || *tt == *ft) return Opt();
  std::optional<DataType> st = common_supertype(*tt, *ft);
  if (!st) return Opt();
  DataType target = adjust_supertype(std::move(*st), t.if_true, t.if_false, *tt, *ft, arena);
  if (!(*tt == target)) t.if_true = cast_node(t.if_true, target, CastOptions::Strict, arena);
  if (!(*ft == target)) t.if_false = cast_node(t.if_false, target, CastOptions::Strict, arena);
  return Opt(ExprNode{t});
}

std::string type_list(std::span<const DataType> types) {
  std::string out = "[";
  for (size_t i = 0; i < types.size(); ++i) {
    if (i > 0) out += ", ";
    out += types[i].display();
  }
  return out + "]";
}

// The error of a function whose inputs have no usable common type.
EngineError supertype_failure(const an::Function& f, const Schema& schema, const NodeArena<ExprNode>& arena) {
  std::vector<DataType> types;
  for (const ExprIR& in : f.inputs) {
    Result<DataType> t = expr_node_dtype(in.node(), schema, FieldContext::Default, arena);
    // An input that cannot be resolved has a more basic error, which is returned in place of the
    // one about supertypes.
    if (!t) return std::move(t).error();
    types.push_back(std::move(*t));
  }
  const std::string display = function_kind_display(f.function);
  // Folds the types from left to right to choose between the two messages. The fold uses
  // common_supertype without the function's flags, so it can succeed where the caller's own search
  // failed; the second message is then given.
  bool folded = !types.empty();
  if (folded) {
    DataType st = types[0];
    for (size_t i = 1; i < types.size() && folded; ++i) {
      std::optional<DataType> next = common_supertype(st, types[i]);
      if (next) st = std::move(*next);
      else folded = false;
    }
  }
  if (!folded) {
    return EngineError::invalid_operation(
        "could not determine supertype of: {} in expression '{}'\n\nIt might also be the case that the type "
        "combination isn't allowed in this specific operation.",
        type_list(types), display);
  }
  return EngineError::invalid_operation(
      "got invalid or ambiguous dtypes: '{}' in expression '{}'\n\nConsider explicitly casting your input types "
      "to resolve potential ambiguity.",
      type_list(types), display);
}

// The values and the fill value of shift_and_fill meet in their supertype; the amount is never cast.
Result<Opt> coerce_shift_and_fill(an::Function f, const Schema& schema, NodeArena<ExprNode>& arena) {
  // The inputs are the values, the amount and the fill value, in that order. Indexes 0 and 2 are
  // read below without further checks.
  VEXIL_ASSERT(f.inputs.size() >= 3);
  auto lt = type_of(f.inputs[0].node(), schema, arena);
  auto ft = type_of(f.inputs[2].node(), schema, arena);
  if (!lt || !ft || *lt == *ft) return Opt();
  std::optional<DataType> st = common_supertype(*lt, *ft);
  if (!st) return Opt();
  const DataType target =
      adjust_supertype(std::move(*st), f.inputs[0].node(), f.inputs[2].node(), *lt, *ft, arena);
  for (size_t i : {size_t(0), size_t(2)}) {
    ExprIR& in = f.inputs[i];
    if (!(type_of(in.node(), schema, arena) == std::optional<DataType>(target)))
      in.set_node(cast_node(in.node(), target, CastOptions::NonStrict, arena));
    // Clears the cached type of both inputs, whether or not a cast was added, so a later lookup
    // works it out from the current node.
    in.reset_dtype();
  }
  return Opt(ExprNode{std::move(f)});
}

Result<Opt> coerce_function(an::Function f, const Schema& schema, NodeArena<ExprNode>& arena) {
  // Goes before the cast rule is read, so shift_and_fill is handled whatever its rule says. The
  // general path would bring the amount to the common type too.
  if (f.function.is(FunctionVariant::ShiftAndFill)) return coerce_shift_and_fill(std::move(f), schema, arena);
  const InputCastRule rule = f.options.cast_rule;
  if (rule == InputCastRule::None) return Opt();
  VEXIL_ASSIGN_OR_RETURN(std::optional<std::vector<DataType>> types,
                         function_input_dtypes(f.inputs, arena, schema, f.function));
  // Once the inputs are settled the rule is switched off, so the next call reports no change.
  f.options.cast_rule = InputCastRule::None;
  // The function is returned and not none, so that the switched-off rule is stored even though no
  // input changes.
  if (!types) return Opt(ExprNode{std::move(f)});
  const std::vector<DataType>& t = *types;
  // Under the supertype rule this is the start of a fold over all types. Under the other rule it
  // is already the target, and the remaining inputs are cast to the type of the first.
  DataType st = t[0];
  if (rule == InputCastRule::ToSupertype) {
    const SupertypeFlags flags{f.options.supertype_options};
    for (size_t i = 1; i < t.size(); ++i) {
      std::optional<DataType> next = common_supertype_with_flags(st, t[i], flags);
      if (!next) return supertype_failure(f, schema, arena);
      // The literal adjustments compare one pair of nodes, so they apply only with exactly two
      // inputs. With three or more, `st` stands for several inputs and no longer belongs to a
      // single node.
      st = t.size() == 2 ? adjust_supertype(std::move(*next), f.inputs[0].node(), f.inputs[i].node(), t[0], t[i],
                                            arena)
                         : std::move(*next);
    }
  } else if (is_int_like(st)) {
    // The target is the first input's integer type, and casting a float to it would drop the
    // fraction. With a first input of Int64, a Float64 input is therefore refused.
    for (size_t i = 1; i < f.inputs.size(); ++i) {
      VEXIL_ASSIGN_OR_RETURN(DataType other, f.inputs[i].dtype(schema, FieldContext::Default, arena));
      if (other.is_float() || other.is_unknown_of(UnknownTag::Float))
        return EngineError::invalid_operation("cannot cast lossless between {} and {}", st.display(),
                                              other.display());
    }
  }
  if (st.is_unknown_of(UnknownTag::Any)) return supertype_failure(f, schema, arena);
  // An unknown type of a definite kind, such as that of an integer literal, is replaced by its
  // concrete type where there is one, so that the casts below have a real target.
  if (st.is(DTag::Unknown)) {
    if (std::optional<DataType> concrete = unknown_kind_to_dtype(st.unknown_kind())) st = std::move(*concrete);
  }
  for (size_t i = 0; i < f.inputs.size(); ++i) {
    // Text inputs of a categorical target are passed on without a cast. Indexing `t` by input is
    // valid because function_input_dtypes returns one type per input.
    if (st.is(DTag::Categorical) && is_text(t[i])) continue;
    VEXIL_TRY(coerce_input_to_type(arena, f.inputs[i], t[i], st));
  }
  return Opt(ExprNode{std::move(f)});
}

// A check only: it returns an error or none and never rewrites the slice. An offset or length
// whose type cannot be resolved passes here. A Null type is accepted for the length but not for
// the offset.
Result<Opt> check_slice(const an::Slice& s, const Schema& schema, const NodeArena<ExprNode>& arena) {
  if (auto off = type_of(s.offset, schema, arena)) {
    if (!(off->is_integer() || off->is(DTag::Int128) || off->is_unknown_of(UnknownTag::Int)))
      return EngineError::invalid_operation("offset must be integral for slice expression, not {}",
                                            off->display());
  }
  if (auto len = type_of(s.length, schema, arena)) {
    if (!(len->is_integer() || len->is(DTag::Int128) || len->is(DTag::Null) ||
          len->is_unknown_of(UnknownTag::Int)))
      return EngineError::invalid_operation("length must be integral for slice expression, not {}",
                                            len->display());
  }
  return Opt();
}

}  // namespace

Result<std::optional<ExprNode>> type_coercion(NodeArena<ExprNode>& expr_arena, Node node,
                                              NodeArena<IR>& ir_arena, Node current) {
  const ExprNode& e = expr_arena.get(node);
  const ExprNodeKind kind = e.kind();
  // Other kinds have no coercion rule, so they leave before the input schema is worked out.
  if (kind != ExprNodeKind::BinaryOp && kind != ExprNodeKind::Cast &&
      kind != ExprNodeKind::Ternary && kind != ExprNodeKind::Slice && kind != ExprNodeKind::Function)
    return Opt();
  // A cast takes this shortcut because coerce_cast looks up the schema itself, and only in the one
  // case that needs it.
  if (kind == ExprNodeKind::Cast)
    return coerce_cast(*e.get_if<an::Cast>(), expr_arena, ir_arena, current);
  VEXIL_ASSIGN_OR_RETURN(SchemaRef schema, node_input_schema(current, ir_arena));
  return type_coercion_in(expr_arena, node, ir_arena, current, *schema);
}

// The entry for a caller that already has the schema; type_coercion ends here too. Binary, ternary
// and function rules take their node by value because they add to the arena, while the slice and
// cast rules take a reference, as they add no nodes. The result is for the caller to store at
// `node`.
Result<std::optional<ExprNode>> type_coercion_in(NodeArena<ExprNode>& expr_arena, Node node,
                                                 NodeArena<IR>& ir_arena, Node current,
                                                 const Schema& schema) {
  const ExprNode& e = expr_arena.get(node);
  // Copies: the rules append to the arena while they read the node.
  switch (e.kind()) {
    case ExprNodeKind::BinaryOp: return coerce_binary(*e.get_if<an::BinaryOp>(), schema, expr_arena);
    case ExprNodeKind::Ternary: return coerce_ternary(*e.get_if<an::Ternary>(), schema, expr_arena);
    case ExprNodeKind::Slice: return check_slice(*e.get_if<an::Slice>(), schema, expr_arena);
    case ExprNodeKind::Function: return coerce_function(*e.get_if<an::Function>(), schema, expr_arena);
    case ExprNodeKind::Cast: return coerce_cast(*e.get_if<an::Cast>(), expr_arena, ir_arena, current);
    default: return Opt();
  }
}

}  // namespace vexil::plan
