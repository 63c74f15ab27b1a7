/// Clustering of stacked with-columns steps: the expressions of an upper HStack that read nothing
/// the lower one computes move into the lower one, and two such nodes become one.
#include "vexil-plan/plans/optimizer/cluster_with_columns.h"

#include <absl/container/flat_hash_map.h>

#include <vector>

#include "vexil-error/panic.h"
#include "vexil-plan/plans/aexpr/expr_inputs.h"
#include "vexil-plan/plans/ir/inputs.h"

namespace vexil::plan {
namespace {

using Bits = std::vector<bool>;

// Column names of one HStack pair, each given the next bit index on first sight.
struct ColumnMap {
  absl::flat_hash_map<NameStr, size_t> index;

  // Sets the bit of `name` in `bits`, which is kept as long as the map while registering.
  void register_column(Bits& bits, const NameStr& name) {
    VEXIL_ASSERT(bits.size() <= index.size(), "assertion failed: bitset.len() <= column_map.len()");
    auto [it, inserted] = index.try_emplace(name, index.size());
    if (inserted) {
      bits.resize(index.size(), false);
      bits.back() = true;
    } else {
      if (bits.size() < index.size()) bits.resize(index.size(), false);
      bits[it->second] = true;
    }
  }
  void extend(Bits& bits) const {
    VEXIL_ASSERT(bits.size() <= index.size(), "assertion failed: bitset.len() <= column_map.len()");
    bits.resize(index.size(), false);
  }
};

ProjectionOptions combined(const ProjectionOptions& a, const ProjectionOptions& b) {
  return {a.run_parallel && b.run_parallel, a.duplicate_check && b.duplicate_check,
          a.should_broadcast || b.should_broadcast};
}

// The working state, reused (cleared) for every pair.
class Clusterer {
 public:
  explicit Clusterer(NodeArena<ExprNode>& ex) : ex_(ex) {}

  // Processes the pair `u` over `l`; returns true when they merged into `u` (slot `l` cleared).
  bool process(Node u_node, Node l_node, NodeArena<IR>& ir) {
    auto [u_ir, l_ir] = ir.get_two_mut(u_node, l_node);
    auto& u = *u_ir->get_if<ir::HStack>();
    auto& l = *l_ir->get_if<ir::HStack>();
    columns_.index.clear();
    generated_.clear();
    reads_.clear();
    read_by_upper_.clear();
    candidates_.clear();

    for (const ExprIR& e : l.exprs) columns_.register_column(generated_, e.output_name());
    for (const ExprIR& e : u.exprs) {
      Bits reads(columns_.index.size(), false);
      stack_.clear();
      stack_.push_back(e.node());
      while (!stack_.empty()) {
        const ExprNode& n = ex_.get(stack_.back());
        stack_.pop_back();
        expr_node_push_inputs(n, stack_);
        if (const auto* c = n.get_if<an::Column>()) columns_.register_column(reads, c->name);
      }
      reads_.push_back(std::move(reads));
    }
    columns_.extend(generated_);
    read_by_upper_.assign(columns_.index.size(), false);
    for (Bits& r : reads_) {
      columns_.extend(r);
      for (size_t i = 0; i < r.size(); ++i) read_by_upper_[i] = read_by_upper_[i] || r[i];
    }

    // First decision; overwrites of unread lower columns replace the lower expression at once.
    std::vector<ExprIR> kept_exprs;
    std::vector<Bits> kept_reads;
    movable_.clear();
    kept_exprs.reserve(u.exprs.size());
    for (size_t i = 0; i < u.exprs.size(); ++i) {
      ExprIR& e = u.exprs[i];
      Bits& reads = reads_[i];
      bool move = false;
      bool reads_generated = false;
      for (size_t b = 0; b < reads.size(); ++b)
        reads_generated = reads_generated || (reads[b] && generated_[b]);
      if (!reads_generated) {
        auto it = columns_.index.find(e.output_name());
        if (it == columns_.index.end()) {
          move = true;
        } else {
          const size_t b = it->second;
          if (generated_[b] && !read_by_upper_[b]) {
            replace_lower(l, u, std::move(e));
            continue;
          }
          if (!generated_[b] && read_by_upper_[b]) {
            candidates_.push_back(kept_exprs.size());
          } else if (!generated_[b]) {
            move = true;
          }
        }
      }
      kept_exprs.push_back(std::move(e));
      kept_reads.push_back(std::move(reads));
      movable_.push_back(move);
    }
    u.exprs = std::move(kept_exprs);
    reads_ = std::move(kept_reads);

    // Second decision: an overwrite of an input column moves when no staying expression reads it.
    for (size_t i : candidates_) {
      const size_t b = columns_.index.at(u.exprs[i].output_name());
      bool read_by_staying = false;
      for (size_t j = 0; j < u.exprs.size() && !read_by_staying; ++j) {
        read_by_staying = j != i && !movable_[j] && reads_[j][b];
      }
      if (!read_by_staying) movable_[i] = true;
    }

    size_t k = 0;
    for (bool m : movable_) k += m ? 1 : 0;
    const ProjectionOptions options = combined(u.options, l.options);
    if (k == u.exprs.size()) {
      std::vector<ExprIR> merged = std::move(l.exprs);
      merged.reserve(merged.size() + u.exprs.size());
      for (ExprIR& e : u.exprs) merged.push_back(std::move(e));
      u.exprs = std::move(merged);
      u.input = l.input;
      u.options = options;
      *l_ir = IR::placeholder();
      return true;
    }
    if (k == 0) return false;
    move_expressions(u_node, ir, options);
    return false;
  }

 private:
  // `e` takes the place of the lower expression of the same name; the lower schema gets its type.
  static void replace_lower(ir::HStack& l, const ir::HStack& u, ExprIR e) {
    const NameStr& name = e.output_name();
    for (ExprIR& le : l.exprs) {
      if (le.output_name() == name) {
        le = std::move(e);
        if (const DataType* t = u.schema->get(name.view()); t != nullptr &&
                                                            l.schema->get(name.view()) != nullptr &&
                                                            !(*t == *l.schema->get(name.view()))) {
          auto s = std::make_shared<Schema>(*l.schema);
          *s->get_mut(name.view()) = *t;
          l.schema = std::move(s);
        }
        return;
      }
    }
    panic("No assigning expression for generated column");
  }

  void move_expressions(Node u_node, NodeArena<IR>& ir, const ProjectionOptions& options) {
    auto& u = *ir.get_mut(u_node).get_if<ir::HStack>();
    auto& l = *ir.get_mut(u.input).get_if<ir::HStack>();
    auto l_schema = std::make_shared<Schema>(*l.schema);
    l.exprs.reserve(l.exprs.size() + movable_.size());
    std::vector<ExprIR> staying;
    bool seen_staying = false;
    bool order_changed = false;
    for (size_t i = 0; i < u.exprs.size(); ++i) {
      if (movable_[i]) {
        const NameStr& name = u.exprs[i].output_name();
        const DataType* t = u.schema->get(name.view());
        VEXIL_ASSERT(t != nullptr, "a moved column is in the upper schema");
        l_schema->insert(name, *t);
        l.exprs.push_back(std::move(u.exprs[i]));
        order_changed = order_changed || seen_staying;
      } else {
        seen_staying = true;
        staying.push_back(std::move(u.exprs[i]));
      }
    }
    u.exprs = std::move(staying);
    u.options = options;
    l.options = options;
    l.schema = l_schema;
    if (!order_changed) return;
    // The moved columns now come before the ones the upper node adds: restore the old order above.
    SchemaRef old_schema = u.schema;
    auto schema = std::make_shared<Schema>(old_schema->len());
    for (const auto& [n, t] : *l_schema) schema->insert(n, t);
    for (const auto& [n, t] : *old_schema) {
      if (!schema->contains(n.view())) schema->insert(n, t);
    }
    u.schema = std::move(schema);
    IR moved = ir.take(u_node);
    const Node m = ir.add(std::move(moved));
    ir.replace(u_node, IR{ir::SimpleProjection{m, std::move(old_schema)}});
  }

  NodeArena<ExprNode>& ex_;
  ColumnMap columns_;
  Bits generated_;
  std::vector<Bits> reads_;
  Bits read_by_upper_;
  Bits movable_;
  std::vector<size_t> candidates_;
  NodeStack stack_;
};

}  // namespace

void cluster_with_columns(Node root, NodeArena<IR>& ir_arena, NodeArena<ExprNode>& expr_arena) {
  std::vector<Node> stack;
  stack.reserve(16);
  stack.push_back(root);
  Clusterer clusterer(expr_arena);
  while (!stack.empty()) {
    const Node u = stack.back();
    stack.pop_back();
    const IR& node = ir_arena.get(u);
    copy_inputs(node, stack);
    const auto* upper = node.get_if<ir::HStack>();
    if (upper == nullptr || ir_arena.get(upper->input).kind() != IRKind::HStack) continue;
    // The merged node is examined again, so a chain of steps collapses into one.
    if (clusterer.process(u, upper->input, ir_arena)) stack.back() = u;
  }
}

}  // namespace vexil::plan
