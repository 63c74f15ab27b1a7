/// Expr special members (iterative release, guarded copy), structural equality and hashing.
#include "vexil-plan/dsl/expr.h"

#include <bit>

#include "vexil-plan/dsl/plan.h"
#include "vexil-plan/dsl/shared_tree.h"
#include "vexil-utils/hash_seeds.h"
#include "vexil-utils/stack_guard.h"

namespace vexil::plan {

namespace {

// Calls `on_ref` for every shared sub-expression and `on_list` for every list of expressions of
// `s`, in field order. Works on const and mutable storage alike.
template <class S, class R, class L>
void visit_children(S& s, R&& on_ref, L&& on_list) {
  // Equality, hashing, release and children() all depend on this one walk. Variants without a
  // branch, such as Column, Literal, Subplan and Selector, reach neither callback, so a sub-plan
  // or selector tree is not entered from here. A new variant that has operands needs a branch, or
  // its operands are silently ignored by equality and hashing.
  std::visit(
      [&]<class P>(P& p) {
        using T = std::remove_const_t<P>;
        if constexpr (std::is_same_v<T, ex::Alias> || std::is_same_v<T, ex::Cast> ||
                      std::is_same_v<T, ex::Sort> || std::is_same_v<T, ex::Explode> ||
                      std::is_same_v<T, ex::Exclude> || std::is_same_v<T, ex::NameKeep>) {
          on_ref(p.input);
        } else if constexpr (std::is_same_v<T, ex::BinaryOp>) {
          on_ref(p.left);
          on_ref(p.right);
        } else if constexpr (std::is_same_v<T, ex::Gather>) {
          on_ref(p.expr);
          on_ref(p.idx);
        } else if constexpr (std::is_same_v<T, ex::SortBy>) {
          on_ref(p.expr);
          on_list(p.by);
        } else if constexpr (std::is_same_v<T, ex::Agg>) {
          on_ref(p.input);
          // This reference is null for aggregations other than Quantile, so every on_ref callback
          // must cope with a null reference.
          on_ref(p.quantile);
        } else if constexpr (std::is_same_v<T, ex::Ternary>) {
          on_ref(p.predicate);
          on_ref(p.truthy);
          on_ref(p.falsy);
        } else if constexpr (std::is_same_v<T, ex::Function> || std::is_same_v<T, ex::OpaqueFunction>) {
          on_list(p.input);
        } else if constexpr (std::is_same_v<T, ex::Filter>) {
          on_ref(p.input);
          on_ref(p.by);
        } else if constexpr (std::is_same_v<T, ex::Window>) {
          on_ref(p.function);
          on_list(p.partition_by);
          // The number of on_ref calls for a Window depends on its value: one without an order,
          // two with one.
          if (p.order_by) on_ref(p.order_by->first);
        } else if constexpr (std::is_same_v<T, ex::Slice>) {
          on_ref(p.input);
          on_ref(p.offset);
          on_ref(p.length);
        } else if constexpr (std::is_same_v<T, ex::RenameAlias>) {
          on_ref(p.expr);
        }
      },
      s);
}

// Two nulls are equal through the first test, and one null against a block is unequal. Identity
// also spares the walk through a subtree that both sides share.
bool ref_eq(const ExprRef& a, const ExprRef& b) {
  if (a == b) return true;
  if (!a || !b) return false;
  return *a == *b;
}

bool list_eq(const std::vector<Expr>& a, const std::vector<Expr>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (!(a[i] == b[i])) return false;
  return true;
}

// Compares the fields of two payloads of one variant that are not sub-expressions.
template <class P>
bool fields_eq(const P& x, const P& y) {
  // Variants that hold nothing but operands, such as Ternary and Filter, end in the final true.
  // Callables are compared by pointer, so two functions built separately differ even when they do
  // the same thing. Name and index lists are compared by pointer first and then by content, where
  // a null list never equals an empty one.
  if constexpr (std::is_same_v<P, ex::Alias>) return x.name == y.name;
  else if constexpr (std::is_same_v<P, ex::Column>) return x.name == y.name;
  else if constexpr (std::is_same_v<P, ex::Columns>)
    return x.names == y.names || (x.names && y.names && *x.names == *y.names);
  else if constexpr (std::is_same_v<P, ex::DtypeColumns>) return x.dtypes == y.dtypes;
  else if constexpr (std::is_same_v<P, ex::IndexColumns>)
    return x.indices == y.indices || (x.indices && y.indices && *x.indices == *y.indices);
  else if constexpr (std::is_same_v<P, ex::Literal>) return x.value == y.value;
  else if constexpr (std::is_same_v<P, ex::BinaryOp>) return x.op == y.op;
  else if constexpr (std::is_same_v<P, ex::Cast>) return x.dtype == y.dtype && x.options == y.options;
  else if constexpr (std::is_same_v<P, ex::Sort>) return x.options == y.options;
  else if constexpr (std::is_same_v<P, ex::Gather>) return x.returns_scalar == y.returns_scalar;
  else if constexpr (std::is_same_v<P, ex::SortBy>) return x.options == y.options;
  else if constexpr (std::is_same_v<P, ex::Agg>)
    return x.kind == y.kind && x.param == y.param && x.method == y.method;
  else if constexpr (std::is_same_v<P, ex::Function>)
    return x.function == y.function && x.options == y.options;
  else if constexpr (std::is_same_v<P, ex::Window>)
    return x.options == y.options && x.order_by.has_value() == y.order_by.has_value() &&
           (!x.order_by || x.order_by->second == y.order_by->second);
  else if constexpr (std::is_same_v<P, ex::Exclude>) return x.items == y.items;
  else if constexpr (std::is_same_v<P, ex::Nth>) return x.n == y.n;
  else if constexpr (std::is_same_v<P, ex::RenameAlias>) return x.function == y.function;
  else if constexpr (std::is_same_v<P, ex::OpaqueFunction>)
    return x.function == y.function && x.output_type == y.output_type && x.options == y.options;
  // Sub-plans are never equal unless they are the same block.
  else if constexpr (std::is_same_v<P, ex::Subplan>) return x.plan == y.plan && x.names == y.names;
  else if constexpr (std::is_same_v<P, ex::Selector>)
    return x.tree == y.tree || (x.tree && y.tree && *x.tree == *y.tree);
  else return true;
}

// Hashes only fields that fields_eq also compares, and may leave some out, since equal values must
// hash alike while unequal ones may collide. Two casts to types with the same tag collide here and
// are told apart by ==. For an Agg of kind Std (12) with ddof 1 the result is 12 * 256 + 1 = 3073.
template <class P>
size_t fields_hash(const P& x) {
  if constexpr (std::is_same_v<P, ex::Alias> || std::is_same_v<P, ex::Column>)
    return std::hash<NameStr>()(x.name);
  else if constexpr (std::is_same_v<P, ex::Columns>) {
    size_t h = 0;
    // Each name is folded into the running value, so the order of the names matters. A null list
    // and an empty one both give 0.
    if (x.names)
      for (const auto& n : *x.names)
        h = folded_multiply(h ^ std::hash<NameStr>()(n), kFoldMultiplier);
    return h;
  } else if constexpr (std::is_same_v<P, ex::IndexColumns>) {
    size_t h = 0;
    if (x.indices)
      for (int64_t i : *x.indices)
        h = folded_multiply(h ^ std::hash<int64_t>()(i), kFoldMultiplier);
    return h;
  } else if constexpr (std::is_same_v<P, ex::Literal>) return lit_hash(x.value);
  else if constexpr (std::is_same_v<P, ex::BinaryOp>) return static_cast<size_t>(x.op);
  else if constexpr (std::is_same_v<P, ex::Cast>) return static_cast<size_t>(x.dtype.tag());
  else if constexpr (std::is_same_v<P, ex::Agg>) return static_cast<size_t>(x.kind) * 256 + x.param;
  else if constexpr (std::is_same_v<P, ex::Function>) return x.function.tag * 256u + x.function.sub;
  else if constexpr (std::is_same_v<P, ex::Nth>) return std::hash<int64_t>()(x.n);
  else return 0;
}

}  // namespace

Expr::Expr() : v_(ex::Wildcard{}) {}

// A copy shares sub-expression blocks, but lists of expressions are copied element by element, so
// each level runs under the stack guard.
Expr::Expr(const Expr& other) : v_(detail::copy_tree_storage(other.v_)) {}
// Moving leaves the source with the same variant but with null references, so a moved-from
// expression should only be destroyed or assigned to. Being noexcept lets a vector of expressions
// move its elements when it grows.
Expr::Expr(Expr&& other) noexcept = default;
Expr& Expr::operator=(const Expr& other) {
  // The full copy is made before anything is replaced, so a copy that throws leaves this
  // expression as it was.
  if (this != &other) *this = Expr(other);
  return *this;
}
Expr& Expr::operator=(Expr&& other) noexcept {
  if (this != &other) {
    // The old value is parked in a local and dies only after v_ has its new one. This matters when
    // other lives inside this expression's own tree, for example as an element of its input list:
    // releasing the old tree first would destroy the source of the move.
    Expr old(std::move(*this));
    v_ = std::move(other.v_);
  }
  return *this;
}

// Released iteratively, so that no destructor recurses into a deep child.
Expr::~Expr() {
  detail::release_tree(v_, &Expr::v_,
                       [](Storage& s, auto& on_ref, auto& on_list) { visit_children(s, on_ref, on_list); });
}

Expr take_or_clone(ExprRef&& ref) { return detail::take_or_clone_node(std::move(ref)); }

bool Expr::operator==(const Expr& other) const {
  if (this == &other) return true;
  // The std::get below needs both sides to hold the same variant; it would throw otherwise.
  if (v_.index() != other.v_.index()) return false;
  // ref_eq and list_eq come back into this operator for each nested level, so each level runs
  // under the guard.
  return stack_guard([&]() -> bool {
    return std::visit(
        [&]<class P>(const P& x) -> bool {
          const P& y = std::get<P>(other.v_);
          // Besides being cheap, this check must precede the walks: it makes sure that two Windows
          // either both have an order key or both lack one, so the second walk never indexes past
          // refs_a.
          if (!fields_eq(x, y)) return false;
          std::vector<const ExprRef*> refs_a;
          std::vector<const std::vector<Expr>*> lists_a;
          // The first walk records this side's operands, and the second pairs them by position
          // with the other side's. For a Ternary, refs_a holds predicate, truthy and falsy, and ri
          // runs from 0 to 2. Once eq is false the remaining comparisons are skipped.
          visit_children(v_, [&](const ExprRef& r) { refs_a.push_back(&r); },
                         [&](const std::vector<Expr>& l) { lists_a.push_back(&l); });
          size_t ri = 0, li = 0;
          bool eq = true;
          visit_children(
              other.v_,
              [&](const ExprRef& r) { eq = eq && ref_eq(*refs_a[ri++], r); },
              [&](const std::vector<Expr>& l) { eq = eq && list_eq(*lists_a[li++], l); });
          return eq;
        },
        v_);
  });
}

size_t Expr::hash() const {
  // Nothing is cached: a block reached by two paths is hashed twice, and each call walks the whole
  // tree.
  return stack_guard([&]() -> size_t {
    // The variant index separates payloads whose fields hash to 0, such as Wildcard (17) and Len
    // (21).
    size_t h = folded_multiply(
        v_.index() ^ std::visit([](const auto& p) { return fields_hash(p); }, v_), kFoldMultiplier);
    visit_children(
        v_,
        [&](const ExprRef& r) {
          // A null operand contributes a fixed value, so its position still counts in the hash.
          h = folded_multiply(h ^ (r ? r->hash() : 0x51), kFoldMultiplier);
        },
        [&](const std::vector<Expr>& l) {
          // The length goes in before the elements, so even an empty list changes the hash.
          h = folded_multiply(h ^ l.size(), kFoldMultiplier);
          for (const auto& e : l) h = folded_multiply(h ^ e.hash(), kFoldMultiplier);
        });
    return h;
  });
}

void Expr::children(std::vector<const Expr*>& out) const {
  // Appends to out without clearing it and skips null operands. The pointers are borrowed and stay
  // valid only while this expression is alive and unchanged. A Window gives its function, then the
  // partition keys, then the order key.
  visit_children(
      v_, [&](const ExprRef& r) { if (r) out.push_back(r.get()); },
      [&](const std::vector<Expr>& l) {
        for (const auto& e : l) out.push_back(&e);
      });
}

std::string Expr::display() const {
  // The success flag of format_expr is dropped, so the caller gets whatever text reached the sink.
  StringSink sink;
  (void)format_expr(*this, sink);
  return sink.take();
}

bool SelectorTree::operator==(const SelectorTree& o) const {
  if (this == &o) return true;
  return stack_guard([&] {
    auto sub_eq = [](const std::shared_ptr<const SelectorTree>& a,
                     const std::shared_ptr<const SelectorTree>& b) {
      return a == b || (a && b && *a == *b);
    };
    // Inner nodes normally leave root empty, and two empty roots compare equal. Operands recurse
    // through sub_eq, hence the guard around each level.
    return op == o.op && sub_eq(left, o.left) && sub_eq(right, o.right) && root == o.root;
  });
}

}  // namespace vexil::plan
