/// FrameSource: an in-memory frame fed into a pipeline in parts, up to one per thread slot a call.
#pragma once

#include <cstdint>
#include <vector>

#include "vexil-pipe/operators/source.h"

namespace vexil::pipe {

/// Cuts the frame into one part per WorkerPool thread up front. Part p of the source's life is
/// numbered (base of its call + p), so numbers grow from call to call, with gaps.
class FrameSource final : public PipeSource {
 public:
  explicit FrameSource(DataFrame frame);

  Result<SourcePoll> next_batches(const PipeContext& context) override;
  std::string_view kind_name() const override { return "df"; }

 private:
  std::vector<DataFrame> parts_;
  size_t next_ = 0;
  uint64_t emitted_ = 0;
  size_t n_threads_;
};

}  // namespace vexil::pipe
