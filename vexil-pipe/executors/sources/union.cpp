/// The union source.
#include "vexil-pipe/executors/sources/union.h"

#include "vexil-error/macros.h"
#include "vexil-pipe/executors/operators/filter.h"

namespace vexil::pipe {

// Drains the members in order, one batch per call. An exhausted member is released and the loop
// asks the next, so callers see exhaustion only after the last one. A failing filter drops the
// whole batch.
Result<SourcePoll> UnionPipeSource::next_batches(const PipeContext& context) {
  while (current_ < members_.size()) {
    Member& m = members_[current_];
    VEXIL_ASSIGN_OR_RETURN(SourcePoll poll, m.source->next_batches(context));
    if (poll.is_exhausted()) {
      m.source.reset();
      ++current_;
      continue;
    }
    if (m.predicate) {
      for (ChunkBatch& c : poll.chunks()) {
        VEXIL_ASSIGN_OR_RETURN(c.frame, filter_chunk(*m.predicate, c.frame, context));
      }
    }
    return poll;
  }
  return SourcePoll::exhausted();
}

}  // namespace vexil::pipe
