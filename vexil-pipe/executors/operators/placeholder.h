/// The placeholder of a join's probe operator: it stands in the probe pipeline until the join's
/// build sink has finished and installs the real probe operator into every fork of it.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "vexil-pipe/operators/operator.h"

namespace vexil::pipe {

/// One fork's operator cell: empty until the build sink installs the probe operator. Shared by the
/// registry entry and the callback operator.
struct OperatorSlot {
  std::mutex lock;
  PipeOperatorPtr op;
};

/// The forks of one join's placeholder, in fork order, each with its thread slot.
class PlaceholderRegistry {
 public:
  /// Registers a new empty slot for `thread_no` and returns it.
  std::shared_ptr<OperatorSlot> register_slot(size_t thread_no);
  /// Puts a fork of `op` (for its slot's thread) into every registered slot, in registration
  /// order, releasing what a slot held; `op` itself is released. A slot in use by its callback is
  /// a broken invariant ("no-contention").
  void install(PipeOperatorPtr op) const;
  /// Returns the number of registered slots.
  size_t size() const;

 private:
  mutable std::mutex lock_;
  std::vector<std::pair<size_t, std::shared_ptr<OperatorSlot>>> entries_;
};

using PlaceholderRegistryRef = std::shared_ptr<PlaceholderRegistry>;

/// Returns a new registry without entries.
inline PlaceholderRegistryRef new_placeholder() { return std::make_shared<PlaceholderRegistry>(); }

/// Installs `op` into every fork of the placeholder of `registry` (see
/// PlaceholderRegistry::install).
inline void install_operator(const PlaceholderRegistry& registry, PipeOperatorPtr op) {
  registry.install(std::move(op));
}

/// Stands at the probe's position of a join's probe pipeline. It is never run itself: each fork is
/// a "callback" operator on a new slot of the registry.
class PlaceholderPipeOp final : public PipeOperator {
 public:
  explicit PlaceholderPipeOp(PlaceholderRegistryRef registry) : registry_(std::move(registry)) {}

  /// Panics "placeholder should be replaced": the driver runs forks only.
  Result<OperatorOutcome> process_chunk(const PipeContext& context,
                                        const ChunkBatch& chunk) override;
  PipeOperatorPtr fork(size_t thread_no) const override;
  std::string_view kind_name() const override { return "placeholder"; }

 private:
  PlaceholderRegistryRef registry_;
};

/// One thread's fork of a placeholder: forwards every call to the operator installed in its slot.
/// A callback used before the installation panics.
class CallbackPipeOp final : public PipeOperator {
 public:
  explicit CallbackPipeOp(std::shared_ptr<OperatorSlot> slot) : slot_(std::move(slot)) {}

  Result<OperatorOutcome> process_chunk(const PipeContext& context,
                                        const ChunkBatch& chunk) override;
  Result<OperatorOutcome> drain() override;
  bool needs_drain() const override;
  /// Panics "should not be called": callbacks are made by the placeholder's fork only.
  PipeOperatorPtr fork(size_t thread_no) const override;
  std::string_view kind_name() const override { return "callback"; }

 private:
  std::shared_ptr<OperatorSlot> slot_;
};

}  // namespace vexil::pipe
