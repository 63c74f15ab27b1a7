/// StatsChecker: may a batch hold rows matching a predicate, judged from the statistics a scan hands it?
#pragma once

#include "vexil-error/result.h"
#include "vexil-io/predicates.h"

namespace vexil::expr {

/// Decides from statistics whether a batch may hold matching rows. Called from several threads at once.
class StatsChecker {
 public:
  virtual ~StatsChecker() = default;
  /// Returns true when rows passing the predicate may exist (the batch must be read), false when the
  /// statistics prove none do.
  virtual Result<bool> may_match(const io::BatchStats& stats) const = 0;
};

}  // namespace vexil::expr
