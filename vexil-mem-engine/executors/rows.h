/// The slice, distinct, cache and external-context executors: nodes that pass their input's rows
/// on, reshaped or shared.
#pragma once

#include <cstdint>
#include <vector>

#include "vexil-mem-engine/executors/executor.h"
#include "vexil-plan/dsl/plan_options.h"

namespace vexil::mem {

/// Keeps `len` rows from `offset` (negative: from the end) of its input's frame.
class SliceExecNode final : public ExecNode {
 public:
  SliceExecNode(ExecNodePtr input, int64_t offset, uint32_t len)
      : input_(std::move(input)), offset_(offset), len_(len) {}
  Result<DataFrame> execute(expr::RunState& state) override;
  std::string_view kind_name() const override { return "SliceExecNode"; }

 private:
  ExecNodePtr input_;
  int64_t offset_;
  uint32_t len_;
};

/// Keeps one row per distinct combination of the subset's values (or only the rows whose values
/// occur once).
class DistinctExecNode final : public ExecNode {
 public:
  DistinctExecNode(ExecNodePtr input, plan::DistinctOptionsIR options)
      : input_(std::move(input)), options_(std::move(options)) {}
  Result<DataFrame> execute(expr::RunState& state) override;
  std::string_view kind_name() const override { return "DistinctExecNode"; }

 private:
  ExecNodePtr input_;
  plan::DistinctOptionsIR options_;
};

/// One consumer of a cached sub-plan: the first consumer of `id` to run fills the RunState's cache
/// entry with its input's frame, later ones take copies of it without running their inputs; the hit
/// that sees no remaining hits removes the entry. A failed fill leaves the entry empty for the next
/// consumer.
class CacheExecNode final : public ExecNode {
 public:
  CacheExecNode(ExecNodePtr input, uint64_t id, uint32_t cache_hits)
      : input_(std::move(input)), id_(id), cache_hits_(cache_hits) {}
  Result<DataFrame> execute(expr::RunState& state) override;
  std::string_view kind_name() const override { return "CacheExecNode"; }

 private:
  ExecNodePtr input_;
  uint64_t id_;
  uint32_t cache_hits_;
};

/// Runs the context plans, makes their frames visible to column lookups, then runs its input.
class ExtContextExecNode final : public ExecNode {
 public:
  ExtContextExecNode(ExecNodePtr input, std::vector<ExecNodePtr> contexts)
      : input_(std::move(input)), contexts_(std::move(contexts)) {}
  Result<DataFrame> execute(expr::RunState& state) override;
  std::string_view kind_name() const override { return "ExtContextExecNode"; }

 private:
  ExecNodePtr input_;
  std::vector<ExecNodePtr> contexts_;
};

}  // namespace vexil::mem
