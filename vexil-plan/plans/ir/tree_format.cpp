/// Indented tree text of a lowered plan.
#include "vexil-plan/plans/ir/tree_format.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <span>

#include "vexil-error/debug_text.h"
#include "vexil-error/panic.h"
#include "vexil-plan/plans/aexpr/format.h"
#include "vexil-utils/stack_guard.h"

namespace vexil::plan {

namespace {

// One block of spaces that every indentation is cut from, so padding costs a few writes per line.
constexpr auto kSpaceBlock = [] {
  std::array<char, 4096> a{};
  a.fill(' ');
  return a;
}();
// Views the whole block, so a prefix of up to 4096 spaces can be written without building a
// string.
constexpr std::string_view kSpaces(kSpaceBlock.data(), kSpaceBlock.size());

// The sum is formed in 32 bits so that it cannot wrap: 65534 + 4 gives 65538, which is cut to
// 65535.
uint16_t deeper(uint16_t indent, uint16_t by) {
  // Saturates: plans deeper than the widest indentation keep their last column.
  return static_cast<uint16_t>(std::min<uint32_t>(uint32_t{indent} + by, kMaxTreeIndent));
}

// Chains writes to the sink and remembers the first refusal, after which nothing is written.
class Out {
 public:
  // Keeps references to both arguments, so the arena and the sink must outlive the chain.
  Out(const NodeArena<ExprNode>& arena, TextSink& sink) : arena_(arena), sink_(sink) {}

  Out& s(std::string_view t) {
    if (ok_) ok_ = sink_.write(t);
    return *this;
  }
  template <class... Args>
  Out& f(fmt::format_string<Args...> fmt, Args&&... args) {
    // The text is formatted after the check, so a refused chain spends nothing on building
    // strings.
    if (ok_) ok_ = sink_.write(fmt::format(fmt, std::forward<Args>(args)...));
    return *this;
  }
  Out& pad(uint16_t width) {
    // Widths beyond the block take several writes: 5000 columns go out as 4096 and then 904
    // spaces.
    size_t left = width;
    while (ok_ && left > 0) {
      size_t n = std::min(left, kSpaces.size());
      ok_ = sink_.write(kSpaces.substr(0, n));
      left -= n;
    }
    return *this;
  }
  /// Starts a further line of a node: a line break, then the indentation.
  Out& line(uint16_t indent) { return s("\n").pad(indent); }
  Out& expr(const ExprIR& e) {
    if (ok_) ok_ = format_expr_ir(e, arena_, sink_);
    return *this;
  }
  Out& exprs(std::span<const ExprIR> list) {
    if (ok_) ok_ = format_expr_list(list, arena_, sink_);
    return *this;
  }
  Out& columns(const Schema& schema) {
    if (ok_) ok_ = format_projected_columns(schema, sink_);
    return *this;
  }
  Out& sources(const ScanInputs& inputs) {
    if (ok_) ok_ = format_scan_sources(inputs, sink_);
    return *this;
  }
  /// Runs a nested display while nothing was refused; its refusal stops this chain.
  template <class F>
  Out& then(F&& nested) {
    // The callable writes straight to the same sink, so it must be chained at the point where its
    // text belongs; its result is the only way this chain learns of a refusal.
    if (ok_) ok_ = nested();
    return *this;
  }
  bool ok() const { return ok_; }

 private:
  const NodeArena<ExprNode>& arena_;
  TextSink& sink_;
  // Turns false once and is not set back, because each write is skipped while it is false.
  bool ok_ = true;
};

// Chooses by position in the variant, so reordering the alternatives of ScanKind changes the
// labels without a compile error.
std::string_view scan_kind_label(const ScanKind& kind) {
  switch (kind.v.index()) {
    case 0: return "Csv";
    case 1: return "Parquet";
    default: return "Anonymous";
  }
}

// A null schema counts as zero columns, so callers need no check of their own.
size_t schema_len(const SchemaRef& s) { return s ? s->len() : 0; }

// Writes the node kinds whose text spans several lines or needs lookups, using the same arenas and
// sink as the level that created it. Children go back through format_ir_tree, so each level of
// depth passes the stack guard again.
struct TreeWriter {
  const NodeArena<IR>& ir_arena;
  const NodeArena<ExprNode>& expr_arena;
  TextSink& sink;

  // Called with a non-zero indentation, which makes the child begin with its own line break. Node
  // text must therefore not end with one.
  bool child(Node n, uint16_t indent) {
    return format_ir_tree(ir_arena, expr_arena, n, false, sink, indent);
  }

  void scan(Out& o, const ir::Scan& s, uint16_t indent) {
    o.s(scan_kind_label(s.scan_type)).s(" SCAN ").sources(s.sources);
    const FileScanOptions& fo = s.file_options;
    size_t total = schema_len(s.file_info.schema);
    if (fo.row_index && total > 0) --total;
    // An absent column list and an empty one both take the "*" form.
    if (fo.with_columns && !fo.with_columns->empty()) {
      o.line(indent).f("PROJECT {}/{} COLUMNS", fo.with_columns->size(), total);
    } else {
      o.line(indent).f("PROJECT */{} COLUMNS", total);
    }
    if (s.predicate) o.line(indent).s("SELECTION: ").expr(*s.predicate);
    if (fo.slice) o.line(indent).f("SLICE: ({}, {})", fo.slice->first, fo.slice->second);
    if (fo.row_index) {
      o.line(indent).s("ROW_INDEX: ").s(fo.row_index->name.view());
      // An offset of 0 is left out, so its absence in the text means counting starts at 0.
      if (fo.row_index->offset != 0) o.f(" (offset: {})", fo.row_index->offset);
    }
  }

  void frame_scan(Out& o, const ir::DataFrameScan& d) {
    std::vector<std::string_view> names;
    if (d.schema) {
      for (const auto& [name, dtype] : *d.schema) {
        // At most four names are shown; the full width still appears as the second number of
        // PROJECT.
        if (names.size() == 4) break;
        names.push_back(name.view());
      }
    }
    // Without an output schema the frame is shown as projecting everything, written "*".
    std::string shown = d.output_schema ? fmt::format("{}", d.output_schema->len()) : "*";
    o.s("DF ").s(debug_str_list(names)).f("; PROJECT {}/{} COLUMNS", shown, schema_len(d.schema));
  }

  void distinct(Out& o, const ir::Distinct& d) {
    o.f("UNIQUE[maintain_order: {}, keep_strategy: {}] BY ", d.options.maintain_order,
        keep_rule_name(d.options.keep_strategy));
    // An absent subset reads "None", while a present but empty one still reads as "Some(...)"; the
    // two stay distinguishable.
    if (!d.options.subset) {
      o.s("None");
    } else {
      o.s("Some(").s(debug_str_list(*d.options.subset)).s(")");
    }
  }

  void simple_projection(Out& o, const ir::SimpleProjection& p) {
    // The input's width only annotates the line; a schema that cannot be computed shows "?".
    Result<SchemaRef> input = ir_output_schema(p.input, ir_arena);
    // A failed lookup is absorbed here and does not stop the display.
    std::string available = input ? fmt::format("{}", schema_len(*input)) : std::string("?");
    o.f("simple π {}/{} [", schema_len(p.columns), available);
    if (p.columns) o.columns(*p.columns);
    o.s("]");
  }

  void join(Out& o, const ir::Join& j, uint16_t indent, uint16_t child_indent) {
    VEXIL_ASSERT(j.options != nullptr, "a join node carries its options");
    JoinDisplay jd = join_display(*j.options);
    // With a predicate on the cross join, the condition is written once in the header and the
    // per-side key lists are not written.
    if (jd.cross_predicate != nullptr) {
      o.s("NESTED LOOP JOIN ON ").expr(*jd.cross_predicate).s(":");
      o.line(indent).s("LEFT PLAN:").then([&] { return child(j.input_left, child_indent); });
      o.line(indent).s("RIGHT PLAN:").then([&] { return child(j.input_right, child_indent); });
      o.line(indent).s("END NESTED LOOP JOIN");
      return;
    }
    o.s(jd.how).s(" JOIN:");
    // No break follows the key list, because the child written next starts with one.
    o.line(indent).s("LEFT PLAN ON: ").exprs(j.left_on);
    o.then([&] { return child(j.input_left, child_indent); });
    o.line(indent).s("RIGHT PLAN ON: ").exprs(j.right_on);
    o.then([&] { return child(j.input_right, child_indent); });
    o.line(indent).s("END ").s(jd.how).s(" JOIN");
  }

  // With indent 0, each "PLAN i:" stands at column 2, its subtree at column 4 and the END line at
  // column 0. The END line repeats the whole header, including the slice of a sliced union.
  void concat(Out& o, std::string_view header, std::span<const Node> inputs, uint16_t indent) {
    o.s(header);
    const uint16_t plan_indent = deeper(indent, 2);
    const uint16_t input_indent = deeper(indent, 4);
    // Stops at the first refusal instead of stepping through the remaining inputs for nothing.
    for (size_t i = 0; i < inputs.size() && o.ok(); ++i) {
      o.line(plan_indent).f("PLAN {}:", i).then([&] { return child(inputs[i], input_indent); });
    }
    o.line(indent).s("END ").s(header);
  }
};

// Writes one node and then its input. The order matters: the prologue places the line break, a
// kept streaming plan may take over the node's place, and only then is the node's own text padded
// and written.
bool format_level(const NodeArena<IR>& ir_arena, const NodeArena<ExprNode>& expr_arena, Node root,
                  bool streaming, TextSink& sink, uint16_t indent) {
  // 1. Prologue: the streaming marker, or the line break that starts every line after the first.
  Out o(expr_arena, sink);
  if (streaming) {
    // No line break is written before the marker, so a caller nesting a streaming section at a
    // non-zero indentation must have written it already.
    o.pad(indent).s("STREAMING:\n");
    indent = deeper(indent, 2);
  } else if (indent != 0) {
    o.s("\n");
  }
  // This is at least 2, so a child cannot be mistaken for the first line of the text, which is
  // recognised by indentation 0.
  const uint16_t child_indent = deeper(indent, 2);
  const IR& node = ir_arena.get(root);
  if (!o.ok()) return false;
  TreeWriter w{ir_arena, expr_arena, sink};

  // 2. A streaming pipeline that kept the plan it replaced is written as that plan, at this
  //    node's place (the line break is already written).
  if (const auto* m = node.get_if<ir::MapFunction>()) {
    VEXIL_ASSERT(m->function != nullptr, "a map-function node carries its function");
    if (std::optional<PlanRef> kept = plan_function_streaming_original(*m->function)) {
      // The kept plan brings its own arenas, and its root is meaningful only there, so the walk
      // switches to them. Neither this node nor its input is written.
      return format_ir_tree(kept->ir_arena, kept->expr_arena, kept->root, true, sink, indent);
    }
  }

  // 3. The node's own lines; single-input kinds then write their input.
  std::optional<Node> input;
  o.pad(indent);
  // Each branch writes the node's text. Single-input kinds set `input` and leave the descent to
  // the end of the function; joins, unions and horizontal concats write their children themselves,
  // because their text continues after them.
  std::visit(
      [&]<class P>(const P& p) {
        if constexpr (std::is_same_v<P, ir::Slice>) {
          o.f("SLICE[offset: {}, len: {}]", p.offset, p.len);
          input = p.input;
        } else if constexpr (std::is_same_v<P, ir::Filter>) {
          o.s("FILTER ").expr(p.predicate).s(" FROM");
          input = p.input;
        } else if constexpr (std::is_same_v<P, ir::Scan>) {
          w.scan(o, p, indent);
        } else if constexpr (std::is_same_v<P, ir::DataFrameScan>) {
          w.frame_scan(o, p);
        } else if constexpr (std::is_same_v<P, ir::SimpleProjection>) {
          w.simple_projection(o, p);
          input = p.input;
        } else if constexpr (std::is_same_v<P, ir::Select>) {
          o.s(" SELECT ").exprs(p.expr).s(" FROM");
          input = p.input;
        } else if constexpr (std::is_same_v<P, ir::Sort>) {
          o.s("SORT BY ").exprs(p.by_column);
          input = p.input;
        } else if constexpr (std::is_same_v<P, ir::Cache>) {
          o.f("CACHE[id: {:x}, cache_hits: {}]", p.id, p.cache_hits);
          input = p.input;
        } else if constexpr (std::is_same_v<P, ir::GroupBy>) {
          o.s("AGGREGATE").line(indent).s("\t");
          // With a group function set, its keys are shown and the aggregation list is left out.
          if (p.apply) o.s("MAP_GROUPS BY ").exprs(p.keys).s(" FROM");
          else o.exprs(p.aggs).s(" BY ").exprs(p.keys).s(" FROM");
          input = p.input;
        } else if constexpr (std::is_same_v<P, ir::Join>) {
          w.join(o, p, indent, child_indent);
        } else if constexpr (std::is_same_v<P, ir::HStack>) {
          o.s(" WITH_COLUMNS:").line(indent).s(" ").exprs(p.exprs).s(" ");
          input = p.input;
        } else if constexpr (std::is_same_v<P, ir::Distinct>) {
          w.distinct(o, p);
          input = p.input;
        } else if constexpr (std::is_same_v<P, ir::MapFunction>) {
          // Goes through `then` because the function text is written directly to the sink, and a
          // refusal there must also keep the input from being written.
          o.then([&] { return format_plan_function(*p.function, sink); });
          input = p.input;
        } else if constexpr (std::is_same_v<P, ir::Union>) {
          std::string header = p.options.slice ? fmt::format("SLICED UNION: ({}, {})",
                                                             p.options.slice->first,
                                                             p.options.slice->second)
                                                : std::string("UNION");
          w.concat(o, header, p.inputs, indent);
        } else if constexpr (std::is_same_v<P, ir::HConcat>) {
          w.concat(o, "HCONCAT", p.inputs, indent);
        } else if constexpr (std::is_same_v<P, ir::ExtContext>) {
          // Only the main input is descended into; the context plans do not appear in the text.
          o.s("EXTERNAL_CONTEXT");
          input = p.input;
        } else if constexpr (std::is_same_v<P, ir::Sink>) {
          o.s(p.payload.is_memory() ? "SINK (memory)" : "SINK (file)");
          input = p.input;
        } else {
          // Invalid is the one kind that reaches this branch. A newly added kind would land here
          // too and print as INVALID until it gets its own branch.
          o.s("INVALID");
        }
      },
      node.v);
  if (!o.ok()) return false;
  // Reached after the node's text is complete. Kinds without `input` are finished here and count
  // as success.
  return !input || w.child(*input, child_indent);
}

}  // namespace

bool format_ir_tree(const NodeArena<IR>& ir_arena, const NodeArena<ExprNode>& expr_arena, Node root,
                    bool streaming, TextSink& sink, uint16_t indent) {
  return stack_guard(
      [&] { return format_level(ir_arena, expr_arena, root, streaming, sink, indent); });
}

bool format_plan(PlanRef plan, TextSink& sink) {
  if (const auto* m = plan.root_node().get_if<ir::MapFunction>(); m && m->function) {
    if (std::optional<PlanRef> kept = plan_function_streaming_original(*m->function)) {
      // Starts at indentation 0, so "STREAMING:" is at column 0 and the kept plan begins at column
      // 2.
      return format_ir_tree(kept->ir_arena, kept->expr_arena, kept->root, true, sink, 0);
    }
  }
  return format_ir_tree(plan.ir_arena, plan.expr_arena, plan.root, false, sink, 0);
}

std::string plan_text(PlanRef plan) {
  // The result of the write is ignored, so the caller gets whatever text the sink gathered.
  StringSink sink;
  (void)format_plan(plan, sink);
  return sink.take();
}

bool format_scan_sources(const ScanInputs& sources, TextSink& sink) {
  const size_t n = sources.len();
  std::string out = "[";
  if (n > 0) out += sources.entry_at(0).display();
  if (n == 2) {
    out += ", ";
    out += sources.entry_at(1).display();
  } else if (n > 2) {
    // Three sources show the first entry and "... 2 other sources". Two sources are both named,
    // since a count would save little.
    out += fmt::format(", ... {} other sources", n - 1);
  }
  out += "]";
  // The text is built first and handed over in one write, so a refusal cannot come between its
  // pieces.
  return sink.write(out);
}

bool format_projected_columns(const Schema& schema, TextSink& sink) {
  size_t width = 0;
  size_t i = 0;
  for (const auto& [name, dtype] : schema) {
    // The 4 stands for two quotes and the separator. For five columns starting with alpha, beta,
    // gamma and delta the width runs 9, 17, 26, 35; the last passes 32 at index 3, so three names
    // and "... 2 other columns" are written.
    width += name.view().size() + 4;
    if (i > 0 && width > 32) {
      const size_t rest = schema.len() - i;
      return sink.write(fmt::format(", ... {} other {}", rest, rest == 1 ? "column" : "columns"));
    }
    if (i > 0 && !sink.write(", ")) return false;
    if (!sink.write("\"") || !sink.write(name.view()) || !sink.write("\"")) return false;
    ++i;
  }
  return true;
}

// The returned predicate pointer refers into `options`, so the display parts must not outlive
// them.
JoinDisplay join_display(const JoinOptions& options) {
  JoinDisplay d{ops::join_kind_text(options.args.how)};
  // A dynamic_cast of a null pointer yields null, so a join without type options is treated like
  // one whose options are of another type.
  if (const auto* cross = dynamic_cast<const CrossJoinOptions*>(options.options.get()))
    d.cross_predicate = &cross->predicate;
  return d;
}

}  // namespace vexil::plan
