/*
 * Checks the text drawn for a lowered plan and the helpers that add nodes to one. A test fills two
 * arenas, one for plan nodes and one for expressions, from the leaves up, then formats from a root
 * node and compares the exact text, indentation included. Formatting writes its pieces to a sink
 * that can refuse them, and special sinks here limit or count those writes. The builder tests at
 * the end push a projection or new columns onto a root and look at the node that was added.
 */
#include "vexil-plan/plans/ir/tree_format.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "vexil-plan/plans/ir/builder_ops.h"
#include "vexil-testing/testing.h"

namespace vexil::plan {
namespace {

// Gives every column int64, as the tests look mostly at names and counts. The order of the names
// is the column order of the schema.
SchemaRef schema_of(std::initializer_list<std::string_view> names) {
  auto s = std::make_shared<Schema>();
  for (std::string_view n : names) s->insert(NameStr(n), DataType::int64());
  return s;
}

ir::Scan csv_scan(std::vector<std::string> paths, SchemaRef schema) {
  return ir::Scan{ScanInputs::paths(std::move(paths)),
                  FileInfo{std::move(schema), std::nullopt, {}, nullptr},
                  nullptr,
                  std::nullopt,
                  nullptr,
                  ScanKind{ScanKind::Csv{}},
                  FileScanOptions{}};
}

// A small plan: arenas plus helpers that build the usual expressions.
struct Plan {
  // A Node is an index into one of the two arenas and does not say which: plan nodes link to each
  // other through `ir`, and the expressions they carry point into `ex`.
  NodeArena<IR> ir;
  NodeArena<ExprNode> ex;

  Node add(IR node) { return ir.add(std::move(node)); }
  ExprIR col(std::string_view name) {
    return ExprIR(ex.add({an::Column{NameStr(name)}}), ExprOutputName::column_lhs(NameStr(name)));
  }
  // The literal is an integer without a fixed type, which is why it prints as `dyn int: 1`.
  ExprIR gt(std::string_view name, int64_t v) {
    Node c = ex.add({an::Column{NameStr(name)}});
    Node lit = ex.add({an::Literal{{litv::DynInt{v}}}});
    return ExprIR(ex.add({an::BinaryOp{c, Operator::Gt, lit}}),
                  ExprOutputName::column_lhs(NameStr(name)));
  }
  // The alias is stored as the output name beside the expression and not as a node in the arena;
  // the printed text still shows it as `.alias(...)`.
  ExprIR sum(std::string_view name, std::string_view alias) {
    Node c = ex.add({an::Column{NameStr(name)}});
    Node s = ex.add({an::Agg{{AggregationKind::Sum, c, false, 0, Node{}, QuantileRule::Nearest}}});
    return ExprIR(s, ExprOutputName::alias(NameStr(alias)));
  }
  std::string text(Node root) { return plan_text(PlanRef{root, ir, ex}); }
};

TEST(TreeFormatTest, ScanLines) {
  struct Case {
    const char* label;
    std::vector<std::string> paths;
    std::optional<std::vector<NameStr>> with_columns;
    std::optional<RowIndex> row_index;
    std::optional<std::pair<int64_t, uint64_t>> slice;
    bool predicate;
    std::string expected;
  };
  const Case cases[] = {
      {"plain", {"a.csv"}, std::nullopt, std::nullopt, std::nullopt, false,
       "Csv SCAN [a.csv]\nPROJECT */3 COLUMNS"},
      {"projection", {"a.csv", "b.csv"}, std::vector<NameStr>{"x", "y"}, std::nullopt, std::nullopt,
       false, "Csv SCAN [a.csv, b.csv]\nPROJECT 2/3 COLUMNS"},
      {"empty projection", {}, std::vector<NameStr>{}, std::nullopt, std::nullopt, false,
       "Csv SCAN []\nPROJECT */3 COLUMNS"},
      {"many sources", {"a", "b", "c", "d"}, std::nullopt, std::nullopt, std::nullopt, false,
       "Csv SCAN [a, ... 3 other sources]\nPROJECT */3 COLUMNS"},
      {"row index at 0", {"a.csv"}, std::nullopt, RowIndex{"idx", 0}, std::nullopt, false,
       "Csv SCAN [a.csv]\nPROJECT */2 COLUMNS\nROW_INDEX: idx"},
      {"everything", {"a.csv"}, std::vector<NameStr>{"x"}, RowIndex{"idx", 7},
       std::pair<int64_t, uint64_t>{-2, 5}, true,
       "Csv SCAN [a.csv]\nPROJECT 1/2 COLUMNS\nSELECTION: [(col(\"x\")) > (dyn int: 1)]\n"
       "SLICE: (-2, 5)\nROW_INDEX: idx (offset: 7)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Plan p;
    ir::Scan scan = csv_scan(c.paths, schema_of({"x", "y", "z"}));
    if (c.with_columns)
      scan.file_options.with_columns = std::make_shared<const std::vector<NameStr>>(*c.with_columns);
    scan.file_options.row_index = c.row_index;
    scan.file_options.slice = c.slice;
    if (c.predicate) scan.predicate = p.gt("x", 1);
    EXPECT_EQ(p.text(p.add(IR{std::move(scan)})), c.expected);
  }
}

TEST(TreeFormatTest, OperatorsOverScan) {
  Plan p;
  // The scan is added once and used under several parents below, which works because a parent
  // keeps an index and not the node itself.
  Node scan = p.add(IR{csv_scan({"data.csv"}, schema_of({"a", "b", "g"}))});

  Node filter = p.add(IR{ir::Filter{scan, p.gt("a", 1)}});
  EXPECT_EQ(p.text(filter),
            "FILTER [(col(\"a\")) > (dyn int: 1)] FROM\n"
            "  Csv SCAN [data.csv]\n"
            "  PROJECT */3 COLUMNS");

  Node select = p.add(IR{ir::Select{scan, {p.col("a"), p.sum("b", "total")}, schema_of({"a", "total"}), {}}});
  EXPECT_EQ(p.text(select),
            " SELECT [col(\"a\"), col(\"b\").sum().alias(\"total\")] FROM\n"
            "  Csv SCAN [data.csv]\n"
            "  PROJECT */3 COLUMNS");

  Node sort = p.add(IR{ir::Sort{filter, {p.col("b")}, std::nullopt, {}}});
  EXPECT_EQ(p.text(sort),
            "SORT BY [col(\"b\")]\n"
            "  FILTER [(col(\"a\")) > (dyn int: 1)] FROM\n"
            "    Csv SCAN [data.csv]\n"
            "    PROJECT */3 COLUMNS");

  // The group-by layout: a tab opens the second line, at the node's own column.
  Node agg = p.add(IR{ir::GroupBy{filter, {p.col("g")}, {p.sum("b", "s")}, schema_of({"g", "s"}), false,
                                  nullptr, nullptr}});
  EXPECT_EQ(p.text(agg),
            "AGGREGATE\n"
            "\t[col(\"b\").sum().alias(\"s\")] BY [col(\"g\")] FROM\n"
            "  FILTER [(col(\"a\")) > (dyn int: 1)] FROM\n"
            "    Csv SCAN [data.csv]\n"
            "    PROJECT */3 COLUMNS");

  Node with = p.add(IR{ir::HStack{scan, {p.col("a")}, schema_of({"a", "b", "g"}), {}}});
  Node slice = p.add(IR{ir::Slice{with, -3, 10}});
  // The id is printed in hexadecimal, so 255 shows as `ff`.
  Node cache = p.add(IR{ir::Cache{slice, 255, 2}});
  Node sink = p.add(IR{ir::Sink{cache, SinkTarget{SinkTarget::Memory{}}}});
  // A level starts two columns further in than its parent. WITH_COLUMNS adds one space of its own,
  // so it starts after 7 spaces instead of 6, and its child is back on the even grid at 8. The
  // space after the closing bracket is part of the expected text.
  EXPECT_EQ(p.text(sink),
            "SINK (memory)\n"
            "  CACHE[id: ff, cache_hits: 2]\n"
            "    SLICE[offset: -3, len: 10]\n"
            "       WITH_COLUMNS:\n"
            "       [col(\"a\")] \n"
            "        Csv SCAN [data.csv]\n"
            "        PROJECT */3 COLUMNS");
}

TEST(TreeFormatTest, LeavesAndOptions) {
  Plan p;
  EXPECT_EQ(p.text(p.add(IR::placeholder())), "INVALID");

  // Four of the five columns are named, with no mark for the rest; the total after the slash still
  // counts all five. Quotes and tabs in names are escaped.
  Node df = p.add(IR{ir::DataFrameScan{nullptr, schema_of({"a", "b\"q", "c\td", "e", "f"}), nullptr}});
  EXPECT_EQ(p.text(df), "DF [\"a\", \"b\\\"q\", \"c\\td\", \"e\"]; PROJECT */5 COLUMNS");
  Node df2 = p.add(IR{ir::DataFrameScan{nullptr, schema_of({"a", "b"}), schema_of({"b"})}});
  EXPECT_EQ(p.text(df2), "DF [\"a\", \"b\"]; PROJECT 1/2 COLUMNS");

  // No subset is set, so the line ends in `BY None`. That is separate from the keep strategy,
  // which is also None here.
  DistinctOptionsIR keep_all;
  keep_all.keep_strategy = KeepRule::None;
  EXPECT_EQ(p.text(p.add(IR{ir::Distinct{df2, keep_all}})),
            "UNIQUE[maintain_order: false, keep_strategy: None] BY None\n"
            "  DF [\"a\", \"b\"]; PROJECT 1/2 COLUMNS");
  DistinctOptionsIR subset;
  subset.maintain_order = true;
  subset.keep_strategy = KeepRule::Last;
  subset.subset = std::make_shared<const std::vector<NameStr>>(std::vector<NameStr>{"a", "x\"y"});
  EXPECT_EQ(p.text(p.add(IR{ir::Distinct{df2, subset}})),
            "UNIQUE[maintain_order: true, keep_strategy: Last] BY Some([\"a\", \"x\\\"y\"])\n"
            "  DF [\"a\", \"b\"]; PROJECT 1/2 COLUMNS");

  // The extra context plan `df` does not appear in the text; just the input is drawn.
  Node ext = p.add(IR{ir::ExtContext{df2, {df}, schema_of({"a"})}});
  EXPECT_EQ(p.text(ext), "EXTERNAL_CONTEXT\n  DF [\"a\", \"b\"]; PROJECT 1/2 COLUMNS");
}

TEST(TreeFormatTest, UnionAndConcatLayout) {
  Plan p;
  Node df = p.add(IR{ir::DataFrameScan{nullptr, schema_of({"a"}), nullptr}});
  EXPECT_EQ(p.text(p.add(IR{ir::Union{{}, {}}})), "UNION\nEND UNION");

  UnionOptions sliced;
  // The slice shows in the opening and closing lines alike. Inputs are numbered from 0 within
  // their own parent, so `PLAN 0` occurs at two levels here.
  sliced.slice = SliceArgs{10, 5};
  Node u = p.add(IR{ir::Union{{df, df}, sliced}});
  Node h = p.add(IR{ir::HConcat{{u}, schema_of({"a"}), {}}});
  EXPECT_EQ(p.text(h),
            "HCONCAT\n"
            "  PLAN 0:\n"
            "    SLICED UNION: (10, 5)\n"
            "      PLAN 0:\n"
            "        DF [\"a\"]; PROJECT */1 COLUMNS\n"
            "      PLAN 1:\n"
            "        DF [\"a\"]; PROJECT */1 COLUMNS\n"
            "    END SLICED UNION: (10, 5)\n"
            "END HCONCAT");

  StringSink streaming;
  ASSERT_TRUE(format_ir_tree(p.ir, p.ex, df, true, streaming, 0));
  EXPECT_EQ(streaming.str(), "STREAMING:\n  DF [\"a\"]; PROJECT */1 COLUMNS");
}

TEST(TreeFormatTest, ProjectedColumnBudget) {
  struct Case {
    std::vector<std::string_view> names;
    std::string expected;
  };
  const std::string long_name(25, 'x');
  // A name costs its length plus four, for two quotes, a comma and a space, against a limit of 32.
  // In the second row 6 + 8 + 9 = 23, and `timestamp` would add 13 and reach 36, so it and `extra`
  // are counted instead. In the last row 25 + 4 = 29 leaves 3, too little even for an empty name.
  const Case cases[] = {
      {{}, ""},
      {{"id", "name", "value", "timestamp", "extra"},
       "\"id\", \"name\", \"value\", ... 2 other columns"},
      {{"id", "name", "value", "timestamp"}, "\"id\", \"name\", \"value\", ... 1 other column"},
      {{long_name, ""}, "\"" + long_name + "\", ... 1 other column"},
  };
  for (const Case& c : cases) {
    Schema s;
    for (std::string_view n : c.names) s.insert(NameStr(n), DataType::int32());
    StringSink sink;
    ASSERT_TRUE(format_projected_columns(s, sink));
    EXPECT_EQ(sink.str(), c.expected);
  }
  // The width is inclusive at 32: names of 12 and 12 bytes fill it exactly (16 + 16).
  Schema exact;
  exact.insert(NameStr("abcdefghijkl"), DataType::int32());
  exact.insert(NameStr("mnopqrstuvwx"), DataType::int32());
  exact.insert(NameStr("z"), DataType::int32());
  StringSink sink;
  ASSERT_TRUE(format_projected_columns(exact, sink));
  EXPECT_EQ(sink.str(), "\"abcdefghijkl\", \"mnopqrstuvwx\", ... 1 other column");
}

// Refuses every write after the first `allowed` ones.
class LimitedSink final : public TextSink {
 public:
  explicit LimitedSink(size_t allowed) : allowed_(allowed) {}
  bool write(std::string_view text) override {
    if (allowed_ == 0) {
      // Counting refusals lets the test see whether the formatter kept writing after it was told
      // to stop.
      ++refused_;
      return false;
    }
    --allowed_;
    out_.append(text);
    return true;
  }
  std::string out_;
  size_t refused_ = 0;

 private:
  size_t allowed_;
};

TEST(TreeFormatTest, RefusedWriteStopsEveryLevel) {
  Plan p;
  Node scan = p.add(IR{csv_scan({"data.csv"}, schema_of({"a"}))});
  Node u = p.add(IR{ir::Union{{scan, scan}, {}}});
  Node root = p.add(IR{ir::Filter{u, p.gt("a", 1)}});
  StringSink full;
  ASSERT_TRUE(format_plan(PlanRef{root, p.ir, p.ex}, full));
  // The limits stop the output before the first write and at several later points, so the refusal
  // has to travel up from different places in the plan. What the sink accepted must be a shorter
  // prefix of the full text.
  for (size_t allowed : {size_t{0}, size_t{1}, size_t{4}, size_t{12}}) {
    SCOPED_TRACE(allowed);
    LimitedSink sink(allowed);
    EXPECT_FALSE(format_plan(PlanRef{root, p.ir, p.ex}, sink));
    EXPECT_EQ(sink.refused_, 1u) << "a write was attempted after the first refusal";
    EXPECT_EQ(full.str().substr(0, sink.out_.size()), sink.out_);
    EXPECT_LT(sink.out_.size(), full.str().size());
  }
}

// Counts bytes and line breaks without keeping the text.
class CountingSink final : public TextSink {
 public:
  bool write(std::string_view text) override {
    bytes += text.size();
    // Counts a break only when it is written on its own. One inside a longer piece of text would
    // be missed, so the line count relies on the formatter writing breaks separately.
    if (text == "\n") ++lines;
    return true;
  }
  size_t bytes = 0;
  size_t lines = 0;
};

TEST(TreeFormatTest, DeepPlanDisplays) {
  // 100000 slices and two scan lines make 100002 lines, hence 100001 breaks.
  constexpr size_t kDepth = 100000;
  Plan p;
  Node n = p.add(IR{csv_scan({"a.csv"}, schema_of({"a"}))});
  for (size_t i = 0; i < kDepth; ++i) n = p.add(IR{ir::Slice{n, 0, 1}});
  CountingSink sink;
  ASSERT_TRUE(format_plan(PlanRef{n, p.ir, p.ex}, sink));
  // One line per slice, two for the scan; indentation saturates instead of wrapping.
  EXPECT_EQ(sink.lines, kDepth + 1);
  EXPECT_GT(sink.bytes, kDepth * size_t{kMaxTreeIndent} / 2);
}

TEST(BuilderOpsTest, SimpleProjection) {
  Plan p;
  Node scan = p.add(IR{csv_scan({"a.csv"}, schema_of({"a", "b", "c"}))});
  // A push returns a new builder and leaves this one at the scan, so the calls below all start
  // from the same node.
  IrNodeBuilder b{p.ex, p.ir, scan};

  // The order differs from the input's a, b, c, so the test also shows that the projection follows
  // the requested order.
  const std::vector<NameStr> ba{"b", "a"};
  ASSERT_OK_AND_ASSIGN(IrNodeBuilder by_names, push_simple_projection(b, std::span<const NameStr>(ba)));
  const auto* proj = p.ir.get(by_names.root).get_if<ir::SimpleProjection>();
  ASSERT_NE(proj, nullptr);
  EXPECT_EQ(proj->input, scan);
  EXPECT_EQ(proj->columns->names(), (std::vector<std::string_view>{"b", "a"}));
  EXPECT_EQ(p.text(by_names.root),
            "simple π 2/3 [\"b\", \"a\"]\n  Csv SCAN [a.csv]\n  PROJECT */3 COLUMNS");

  // The other name sources take the same road.
  std::vector<ExprIR> exprs{p.col("c")};
  ASSERT_OK_AND_ASSIGN(IrNodeBuilder by_exprs, push_simple_projection(b, std::span<const ExprIR>(exprs)));
  EXPECT_EQ(p.ir.get(by_exprs.root).get_if<ir::SimpleProjection>()->columns->names(),
            (std::vector<std::string_view>{"c"}));
  ASSERT_OK_AND_ASSIGN(IrNodeBuilder by_schema, push_simple_projection(b, *schema_of({"c", "a"})));
  EXPECT_EQ(p.ir.get(by_schema.root).get_if<ir::SimpleProjection>()->columns->names(),
            (std::vector<std::string_view>{"c", "a"}));

  // Empty lists append nothing; failures leave the arena as it was.
  const size_t len = p.ir.len();
  ASSERT_OK_AND_ASSIGN(IrNodeBuilder same, push_simple_projection(b, std::vector<NameStr>{}));
  EXPECT_EQ(same.root, scan);
  EXPECT_ENGINE_ERROR(Duplicate, "found duplicate columns",
                      push_simple_projection(b, std::vector<NameStr>{"a", "a"}));
  EXPECT_ENGINE_ERROR(SchemaFieldNotFound, "zz",
                      push_simple_projection(b, std::vector<NameStr>{"a", "zz"}));
  EXPECT_EQ(p.ir.len(), len);

  // A missing output name panics, whereas unknown or duplicate names come back as errors.
  std::vector<ExprIR> unnamed{ExprIR(p.ex.add({an::Len{}}), ExprOutputName::none())};
  EXPECT_PANIC("no output name set", (void)push_simple_projection(b, std::span<const ExprIR>(unnamed)));
}

TEST(BuilderOpsTest, HStackSchema) {
  Plan p;
  auto input = std::make_shared<Schema>();
  input->insert(NameStr("a"), DataType::int32());
  input->insert(NameStr("b"), DataType::int32());
  Node df = p.add(IR{ir::DataFrameScan{nullptr, input, nullptr}});
  IrNodeBuilder b{p.ex, p.ir, df};

  // Types cached in the ExprIRs are used as they are: a replaced column keeps its position.
  std::vector<ExprIR> exprs;
  // `x` is given twice: the later type, boolean, wins and the column appears once, after the
  // input's own columns. `a` exists already and stays first with its new type. The node still
  // keeps all three expressions.
  exprs.push_back(p.col("x").with_dtype(DataType::string()));
  exprs.push_back(p.col("a").with_dtype(DataType::float64()));
  exprs.push_back(p.col("x").with_dtype(DataType::boolean()));
  ProjectionOptions opts{false, true, false};
  IrNodeBuilder out = push_hstack(b, std::move(exprs), opts);
  const auto* hs = p.ir.get(out.root).get_if<ir::HStack>();
  ASSERT_NE(hs, nullptr);
  EXPECT_EQ(hs->input, df);
  EXPECT_EQ(hs->exprs.size(), 3u);
  EXPECT_EQ(hs->options, opts);
  EXPECT_EQ(hs->schema->names(), (std::vector<std::string_view>{"a", "b", "x"}));
  EXPECT_EQ(*hs->schema->get("a"), DataType::float64());
  EXPECT_EQ(*hs->schema->get("x"), DataType::boolean());

  // An uncached type is resolved against the input (not against columns added before it).
  std::vector<ExprIR> resolved{ExprIR(p.ex.add({an::Column{"b"}}), ExprOutputName::alias("b2"))};
  IrNodeBuilder added = push_hstack(b, std::move(resolved), {});
  EXPECT_EQ(*p.ir.get(added.root).get_if<ir::HStack>()->schema->get("b2"), DataType::int32());

  IrNodeBuilder empty = push_hstack(out, {}, {});
  EXPECT_EQ(*p.ir.get(empty.root).get_if<ir::HStack>()->schema, *hs->schema);

  // No type is cached and the input has no such column, so the type cannot be found; this panics
  // and does not return an error.
  std::vector<ExprIR> unresolvable{p.col("missing")};
  EXPECT_PANIC("should be resolved", (void)push_hstack(b, std::move(unresolvable), {}));

  // Takes the node out of the arena and leaves an Invalid placeholder in its slot, so the index
  // can still be looked up but no longer leads to the plan.
  IR taken = builder_take_root(empty);
  EXPECT_EQ(taken.kind(), IRKind::HStack);
  EXPECT_EQ(p.ir.get(empty.root).kind(), IRKind::Invalid);
}

}  // namespace
}  // namespace vexil::plan
