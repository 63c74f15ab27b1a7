/// Tests of the window-aware projection runner: partitions by key text, the cache fill of a partition, results
/// in expression order, and errors.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "vexil-expr/expressions/kinds.h"
#include "vexil-mem-engine/executors/projection.h"
#include "vexil-plan/dsl/builders.h"
#include "vexil-testing/testing.h"

namespace vexil::mem {
namespace {

// What one evaluation saw of the RunState.
struct Seen {
  std::mutex mu;
  std::vector<std::pair<std::string, bool>> cache_flags;  // (name, cache_window) in evaluation order
};

// An expression that records the caching flag of the state it is evaluated with and returns a constant column.
class SpyEval final : public expr::EvalExpr {
 public:
  SpyEval(std::string name, std::optional<plan::Expr> source, std::shared_ptr<Seen> seen, bool fail = false)
      : name_(std::move(name)), source_(std::move(source)), seen_(std::move(seen)), fail_(fail) {}
  const plan::Expr* source_expr() const override { return source_ ? &*source_ : nullptr; }
  Result<Column> eval_on_frame(const DataFrame& frame, const expr::RunState& state) const override {
    {
      std::lock_guard lock(seen_->mu);
      seen_->cache_flags.emplace_back(name_, state.cache_window());
    }
    if (fail_) return EngineError::compute("spy {} failed", name_);
    return column_full_null(NameStr(name_), frame.height(), DataType::int64());
  }
  Result<expr::GroupEvalContext> eval_on_groups(const DataFrame&, const GroupIndexView&,
                                                const expr::RunState&) const override {
    return EngineError::invalid_operation("not per group");
  }
  Result<Field> output_field(const Schema&) const override { return Field{NameStr(name_), DataType::int64()}; }
  void collect_input_columns(expr::NameSet&) const override {}

 private:
  std::string name_;
  std::optional<plan::Expr> source_;
  std::shared_ptr<Seen> seen_;
  bool fail_;
};

plan::Expr window(const char* key, plan::WindowMapping m = plan::WindowMapping::GroupsToRows) {
  return plan::over(plan::sum(plan::col("x")), {plan::col(key)}, std::nullopt, m);
}

DataFrame frame() { return *frame_new({column_full_null(NameStr("x"), 3, DataType::int64())}); }

bool flag_of(const Seen& s, const std::string& name) {
  for (const auto& [n, f] : s.cache_flags)
    if (n == name) return f;
  ADD_FAILURE() << name << " not evaluated";
  return false;
}

TEST(WindowRunnerTest, PartitionsAndCacheFill) {
  auto seen = std::make_shared<Seen>();
  auto spy = [&](const char* name, std::optional<plan::Expr> src, bool fail = false) -> EvalExprRef {
    return std::make_shared<SpyEval>(name, std::move(src), seen, fail);
  };
  const plan::Expr two_windows = plan::binary_expr(window("k"), plan::Operator::Plus, window("k"));
  const std::vector<EvalExprRef> exprs = {
      spy("plain", plan::col("x")),
      spy("g1", window("g")),
      spy("nosrc", std::nullopt),
      spy("g2", window("g")),
      spy("g3", window("g")),
      spy("g4", window("g")),
      spy("alone", window("h")),
      spy("explode", window("g", plan::WindowMapping::Explode)),
      spy("k1", window("k")),
      spy("k2", two_windows),
  };
  expr::RunState state;
  ASSERT_OK_AND_ASSIGN(std::vector<Column> out, eval_exprs_with_windows(frame(), exprs, state));
  std::vector<std::string> names;
  for (const Column& c : out) names.emplace_back(c.name());
  EXPECT_EQ(names, (std::vector<std::string>{"plain", "g1", "nosrc", "g2", "g3", "g4", "alone", "explode", "k1", "k2"}));
  // Four partitions, the largest of four windows: they run one after another, each filling its caches first.
  // The first window of the partition runs with the inherited setting, the others read its caches.
  EXPECT_TRUE(flag_of(*seen, "g1"));
  EXPECT_TRUE(flag_of(*seen, "g2"));
  EXPECT_TRUE(flag_of(*seen, "g3"));
  // A partition of one, another mapping, and a partition holding an expression with two windows: no cache.
  EXPECT_FALSE(flag_of(*seen, "alone"));
  EXPECT_FALSE(flag_of(*seen, "explode"));
  EXPECT_FALSE(flag_of(*seen, "k1"));
  EXPECT_FALSE(flag_of(*seen, "k2"));
  // Expressions without a window run on the caller's state.
  EXPECT_TRUE(flag_of(*seen, "plain"));
  EXPECT_EQ(expr::window_partition_key(*window("g").get_if<plan::ex::Window>()), "[col(\"g\")]_groups_to_rows");
}

TEST(WindowRunnerTest, ErrorsEndTheRun) {
  auto seen = std::make_shared<Seen>();
  const std::vector<EvalExprRef> exprs = {std::make_shared<SpyEval>("bad", plan::col("x"), seen, true),
                                          std::make_shared<SpyEval>("w", window("g"), seen)};
  expr::RunState state;
  EXPECT_ENGINE_ERROR(ComputeError, "spy bad failed", eval_exprs_with_windows(frame(), exprs, state));
  for (const auto& [n, f] : seen->cache_flags) EXPECT_NE(n, "w") << "a partition ran after a failed plain expression";
  const std::vector<EvalExprRef> windows = {std::make_shared<SpyEval>("w1", window("g"), seen),
                                            std::make_shared<SpyEval>("w2", window("g"), seen, true)};
  EXPECT_ENGINE_ERROR(ComputeError, "spy w2 failed", eval_exprs_with_windows(frame(), windows, state));
}

}  // namespace
}  // namespace vexil::mem
