/// The count shortcut.
#include "vexil-plan/plans/optimizer/count_star.h"

#include <string>
#include <vector>

#include "vexil-plan/plans/aexpr/properties.h"
#include "vexil-plan/plans/functions/plan_function.h"

namespace vexil::plan {
namespace {

// A scan answers its files' row count only when nothing limits or skips rows and nothing filters.
bool counts_whole_files(const ir::Scan& s) {
  if (s.file_options.slice.has_value() || s.predicate.has_value()) return false;
  if (const auto* csv = std::get_if<ScanKind::Csv>(&s.scan_type.v)) {
    const io::CsvReadOptions& o = csv->options;
    // A row limit blocks the match even if it is larger than the file, because the number of rows
    // is not known here. Any nonzero skip count blocks it too.
    return !o.n_rows.has_value() && o.skip_rows == 0 && o.skip_lines == 0 &&
           o.skip_rows_after_header == 0;
  }
  // Kinds other than CSV and Parquet are declined. Parquet needs no checks beyond the slice and
  // predicate tests above.
  return std::holds_alternative<ScanKind::Parquet>(s.scan_type.v);
}

std::optional<CountStarMatch> match_scan(Node node, const ir::Scan& s) {
  if (!counts_whole_files(s)) return std::nullopt;
  return CountStarMatch{s.sources, s.scan_type, std::nullopt, node};
}

// Joins the matches of a union's inputs into one match on the union's slot, appending their
// sources in input order. Repeats are kept on purpose: inputs reading [a, b] and [a] give [a, b,
// a], so the rows of a count twice, as they do in the union. Parts that mix paths with buffers, or
// one scan kind with another, give no match, because the result carries a single source list and a
// single scan type.
std::optional<CountStarMatch> merge_union(Node node, std::vector<CountStarMatch> parts) {
  VEXIL_ASSERT(!parts.empty(), "a union has inputs");
  const bool paths = parts.front().sources.is_paths();
  const size_t kind = parts.front().scan_type.v.index();
  std::vector<std::string> path_list;
  std::vector<io::SharedBytes> buffers;
  for (const CountStarMatch& m : parts) {
    // Sources given as open files are refused here, so after the loop `paths` alone decides which
    // of the two lists was filled.
    if (m.sources.is_files() || m.sources.is_paths() != paths || m.scan_type.v.index() != kind) {
      return std::nullopt;
    }
    for (size_t i = 0; i < m.sources.len(); ++i) {
      const ScanInputRef e = m.sources.entry_at(i);
      if (const auto* p = std::get_if<io::ScanSourceRef::PathEntry>(&e.v)) {
        path_list.emplace_back(p->path);
      } else if (const auto* b = std::get_if<io::ScanSourceRef::BufferEntry>(&e.v)) {
        buffers.push_back(*b->buffer);
      }
    }
  }
  ScanInputs sources =
      paths ? ScanInputs::paths(std::move(path_list)) : ScanInputs::buffers(std::move(buffers));
  return CountStarMatch{std::move(sources), std::move(parts.front().scan_type), std::nullopt, node};
}

}  // namespace

// Works by recursion. The top call accepts only a Select of a lone Len, then calls itself with
// `inside_union` true to check that each node down to the scans keeps its rows. One node that
// fails makes the whole match fail.
std::optional<CountStarMatch> count_star_match(Node node, const NodeArena<IR>& ir_arena,
                                               const NodeArena<ExprNode>& expr_arena,
                                               bool inside_union) {
  const IR& n = ir_arena.get(node);
  // At the top only a count is answered; below it (inside a union or under the count) a node
  // must keep every row of the files it reads.
  if (!inside_union) {
    const auto* s = n.get_if<ir::Select>();
    if (s == nullptr || s->expr.size() != 1 ||
        expr_arena.get(s->expr[0].node()).kind() != ExprNodeKind::Len) {
      return std::nullopt;
    }
    std::optional<CountStarMatch> m = count_star_match(s->input, ir_arena, expr_arena, true);
    if (!m) return std::nullopt;
    m->alias.reset();
    // Only an explicit alias is carried over; otherwise the alias stays empty.
    if (s->expr[0].output_name_inner().kind == ExprOutputName::Kind::Alias)
      m->alias = s->expr[0].output_name();
    // The match from below names the slot of a scan, or of a union. Pointing it at the Select
    // makes the replacement cover the count itself and not just its input.
    m->node = node;
    return m;
  }
  switch (n.kind()) {
    case IRKind::Scan:
      return match_scan(node, *n.get_if<ir::Scan>());
    case IRKind::SimpleProjection:
      return count_star_match(n.get_if<ir::SimpleProjection>()->input, ir_arena, expr_arena, true);
    case IRKind::Select: {
      // One expression giving a value per row keeps the input's height.
      const auto& s = *n.get_if<ir::Select>();
      // Being element-wise is not enough: a lone scalar literal depends on no row and yields one
      // value, so the height of the input would be lost.
      if (s.expr.size() != 1 || !tree_is_elementwise(s.expr[0].node(), expr_arena) ||
          returns_single_value(s.expr[0].node(), expr_arena)) {
        return std::nullopt;
      }
      return count_star_match(s.input, ir_arena, expr_arena, true);
    }
    case IRKind::Union: {
      const auto& u = *n.get_if<ir::Union>();
      // A union limited to some rows counts fewer than its inputs hold.
      if (u.options.slice.has_value()) return std::nullopt;
      std::vector<CountStarMatch> parts;
      parts.reserve(u.inputs.size());
      for (Node in : u.inputs) {
        std::optional<CountStarMatch> m = count_star_match(in, ir_arena, expr_arena, true);
        // A union can't be answered in part, so one unmatched input ends the search.
        if (!m) return std::nullopt;
        parts.push_back(std::move(*m));
      }
      return merge_union(node, std::move(parts));
    }
    default:
      return std::nullopt;
  }
}

Result<std::optional<IR>> count_star(NodeArena<IR>& ir_arena, NodeArena<ExprNode>& expr_arena,
                                     Node root) {
  std::optional<CountStarMatch> m = count_star_match(root, ir_arena, expr_arena, false);
  if (!m) return std::optional<IR>();
  // The function node needs an input, so it gets an empty frame with an empty schema. The sources
  // to count travel inside FastCount.
  const Node placeholder = ir_arena.add(IR{ir::DataFrameScan{
      std::make_shared<const DataFrame>(), std::make_shared<const Schema>(), nullptr}});
  IR map{ir::MapFunction{
      placeholder, std::make_shared<const PlanFunction>(pf::FastCount{
                       std::move(m->sources), std::move(m->scan_type), std::move(m->alias)})}};
  // The slot receives a copy, which leaves `map` intact to be returned. The slot is `root` itself,
  // so parents holding that Node need no update.
  ir_arena.replace(m->node, map);
  return std::optional<IR>(std::move(map));
}

}  // namespace vexil::plan
