/// The bits of the optimisation word that a lazy frame carries and the optimiser driver reads.
#pragma once

#include <cstdint>

namespace vexil::plan {

/// Bit meanings are fixed; the lazy frame starts with kDefault.
struct OptimizationFlags {
  static constexpr uint32_t kProjectionPushdown = 1u << 0;
  static constexpr uint32_t kPredicatePushdown = 1u << 2;
  static constexpr uint32_t kClusterWithColumns = 1u << 3;
  static constexpr uint32_t kTypeCoercion = 1u << 4;
  static constexpr uint32_t kSimplifyExpr = 1u << 5;
  static constexpr uint32_t kFileCaching = 1u << 6;
  static constexpr uint32_t kSlicePushdown = 1u << 7;
  static constexpr uint32_t kStreaming = 1u << 10;
  static constexpr uint32_t kNewStreaming = 1u << 11;
  /// Disables the plan census (order observation, join collapsing), delay_rechunk and union
  /// flattening; makes projection folding convert Selects only.
  static constexpr uint32_t kEager = 1u << 12;
  static constexpr uint32_t kRowEstimate = 1u << 13;
  /// Projection folding (the lazy frame's "fast projection").
  static constexpr uint32_t kProjectionFolding = 1u << 14;
  static constexpr uint32_t kFastProjection = kProjectionFolding;
  static constexpr uint32_t kCollapseJoins = 1u << 15;
  static constexpr uint32_t kCheckOrderObserve = 1u << 16;
  static constexpr uint32_t kTypeCheck = 1u << 17;
  /// Bits 0, 2-9 and 13-17.
  static constexpr uint32_t kDefault = 0x3E3FD;
};

}  // namespace vexil::plan
