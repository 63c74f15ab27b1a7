/// UnionPipeSource: several sources read one after the other.
#pragma once

#include <vector>

#include "vexil-pipe/expressions/pipe_expr.h"
#include "vexil-pipe/operators/source.h"

namespace vexil::pipe {

/// Asks the current member until it is exhausted, then moves on within the same call. A member's
/// error is returned and the member is asked again next time. A member may carry a predicate of
/// its own (scans filtered differently before they were concatenated): its chunks are filtered by
/// it before they are handed out.
class UnionPipeSource final : public PipeSource {
 public:
  struct Member {
    PipeSourcePtr source;
    PipeExprRef predicate;
  };
  explicit UnionPipeSource(std::vector<Member> members) : members_(std::move(members)) {}

  Result<SourcePoll> next_batches(const PipeContext& context) override;
  std::string_view kind_name() const override { return "union"; }

 private:
  std::vector<Member> members_;
  size_t current_ = 0;
};

}  // namespace vexil::pipe
