/// Row-count estimates of plan nodes.
#include "vexil-plan/plans/ir/row_estimates.h"

#include <cmath>
#include <limits>

#include "vexil-error/macros.h"
#include "vexil-plan/plans/aexpr/expr_inputs.h"
#include "vexil-plan/plans/ir/inputs.h"
#include "vexil-utils/stack_guard.h"

namespace vexil::plan {
namespace {

// Estimates how many rows a plan subtree yields by recursing to its scans and frames and combining
// their counts on the way back up. Filters do not shrink a count where they stand: their terms
// travel down with the recursion, come back beside the estimate and are folded in by the join or
// union above. Joins and unions are annotated too, so each is taken out of the arena and put back
// on success and failure alike. Other kinds share one scratch list, which each level leaves at the
// length it found.
constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();

// Tests against kMax - b because a + b would already have wrapped by the time it could be
// compared.
uint64_t add_sat(uint64_t a, uint64_t b) { return a > kMax - b ? kMax : a + b; }
// The zero test guards the division. With a = 2^33 and b = 2^31, kMax / a is 2^31 - 1, so b is
// larger and the product saturates.
uint64_t mul_sat(uint64_t a, uint64_t b) { return (a != 0 && b > kMax / a) ? kMax : a * b; }

// Each filter term shrinks the estimate by 0.9, in single precision.
RowCountEstimate damp_estimate(std::optional<uint64_t> known, uint64_t estimated, uint64_t n) {
  // Without filter terms an exact count stays exact; past this line it is dropped, since a filter
  // removes an unknown number of rows.
  if (n == 0) return {known, estimated};
  const float product = static_cast<float>(estimated) * std::pow(0.9f, static_cast<float>(n));
  uint64_t out = 0;
  // The bound is 2^64. Converting a float that large to uint64_t is undefined in C++, so it is
  // clamped first.
  if (product >= 18446744073709551616.0f) {
    out = kMax;
  } else if (product > 0) {
    // The fraction is cut off: an estimate of 5 with one term gives 4.5 and is stored as 4.
    out = static_cast<uint64_t>(product);
  }
  return {std::nullopt, out};
}

uint64_t count_binary_ops(Node root, const NodeArena<ExprNode>& ex) {
  uint64_t n = 0;
  NodeStack stack{root};
  // An explicit stack keeps deep expressions off the call stack. The reference taken below points
  // into the arena, so popping the stack does not disturb it.
  while (!stack.empty()) {
    const ExprNode& e = ex.get(stack.back());
    stack.pop_back();
    if (e.kind() == ExprNodeKind::BinaryOp) ++n;
    expr_node_push_inputs(e, stack);
  }
  return n;
}

std::optional<uint64_t> cap(std::optional<uint64_t> v, uint64_t limit) {
  // A limit does not make an unknown count known, so unknown stays unknown.
  if (!v) return v;
  return std::min(*v, limit);
}

}  // namespace

Result<RowEstimate> estimate_row_counts(Node node, NodeArena<IR>& ir, const NodeArena<ExprNode>& ex,
                                        uint64_t filters, std::vector<Node>& scratch) {
  return stack_guard([&]() -> Result<RowEstimate> {
    // Stacked filters are consumed in this loop without recursing. A predicate holding three
    // BinaryOp nodes adds 4 terms: one per operator and one for the filter itself.
    while (const auto* f = ir.get(node).get_if<ir::Filter>()) {
      filters = add_sat(filters, add_sat(count_binary_ops(f->predicate.node(), ex), 1));
      node = f->input;
    }
    const IR& n = ir.get(node);
    switch (n.kind()) {
      case IRKind::Slice: {
        const auto& s = *n.get_if<ir::Slice>();
        VEXIL_ASSIGN_OR_RETURN(RowEstimate r,
                               estimate_row_counts(s.input, ir, ex, filters, scratch));
        return RowEstimate{cap(r.known, s.len), std::min<uint64_t>(r.estimated, s.len), r.filters};
      }
      case IRKind::Scan: {
        const auto& s = *n.get_if<ir::Scan>();
        const auto& [known, estimated] = s.file_info.row_estimation;
        // The count of one file does not answer for several.
        return RowEstimate{s.sources.len() > 1 ? std::nullopt : known, estimated, filters};
      }
      case IRKind::DataFrameScan: {
        const uint64_t h = n.get_if<ir::DataFrameScan>()->df->height();
        return RowEstimate{h, h, filters};
      }
      case IRKind::Join: {
        // The recursion below needs the arena mutable, so the join is held locally and its slot
        // holds the placeholder until it is put back. Each return from here on must replace it
        // first.
        IR taken = ir.take(node);
        auto& j = *taken.get_if<ir::Join>();
        auto options = make_join_options_unique(j.options);
        // Both sides start at zero terms, so what is folded into a side comes from filters below
        // this join.
        Result<RowEstimate> l = estimate_row_counts(j.input_left, ir, ex, 0, scratch);
        Result<RowEstimate> r = l ? estimate_row_counts(j.input_right, ir, ex, 0, scratch) : l;
        if (!r) {
          ir.replace(node, std::move(taken));
          return r;
        }
        options->rows_left = damp_estimate(l->known, l->estimated, l->filters);
        options->rows_right = damp_estimate(r->known, r->estimated, r->filters);
        const RowCountEstimate& left = options->rows_left;
        const RowCountEstimate& right = options->rows_right;
        RowEstimate out;
        switch (options->args.how) {
          case ops::JoinKind::Left:
            out = {left.first, left.second, 0};
            break;
          case ops::JoinKind::Full:
          case ops::JoinKind::Cross: {
            std::optional<uint64_t> known;
            // An exact product needs both exact counts; the estimate is multiplied regardless.
            if (left.first && right.first) known = mul_sat(*left.first, *right.first);
            out = {known, mul_sat(left.second, right.second), 0};
            break;
          }
          case ops::JoinKind::Inner:
          case ops::JoinKind::Right: {
            const RowCountEstimate& larger = left.second > right.second ? left : right;
            out = {larger.first, larger.second, 0};
            break;
          }
        }
        if (options->args.slice) {
          out.known = cap(out.known, options->args.slice->second);
          out.estimated = std::min(out.estimated, options->args.slice->second);
        }
        ir.replace(node, std::move(taken));
        return out;
      }
      case IRKind::Union: {
        IR taken = ir.take(node);
        auto& u = *taken.get_if<ir::Union>();
        uint64_t sum = 0;
        for (Node in : u.inputs) {
          Result<RowEstimate> r = estimate_row_counts(in, ir, ex, 0, scratch);
          if (!r) {
            ir.replace(node, std::move(taken));
            return r;
          }
          uint64_t e = r->estimated;
          if (u.options.slice) e = std::min(e, u.options.slice->second);
          // Folds in the terms found under this input before summing, which is why the union
          // itself reports zero pending terms.
          if (r->filters != 0) e = damp_estimate(std::nullopt, e, r->filters).second;
          sum = add_sat(sum, e);
        }
        u.options.rows = {std::nullopt, sum};
        ir.replace(node, std::move(taken));
        return RowEstimate{std::nullopt, sum, 0};
      }
      default: {
        // The node's own inputs, last to first, held on the shared scratch list meanwhile.
        const size_t base = scratch.size();
        copy_inputs(n, scratch);
        RowEstimate out;
        while (scratch.size() > base) {
          const Node in = scratch.back();
          scratch.pop_back();
          Result<RowEstimate> r = estimate_row_counts(in, ir, ex, filters, scratch);
          if (!r) {
            // Drops the inputs not yet visited, so the caller gets its list back unchanged on
            // failure too.
            scratch.resize(base);
            return r;
          }
          if (!out.known) out.known = r->known;
          out.estimated = add_sat(out.estimated, r->estimated);
          out.filters = add_sat(out.filters, r->filters);
        }
        return out;
      }
    }
  });
}

}  // namespace vexil::plan
