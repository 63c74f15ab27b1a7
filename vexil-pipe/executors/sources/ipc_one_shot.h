/// IpcOneShotSource: one Arrow IPC file (a spill) read back whole as a single chunk.
#pragma once

#include <optional>
#include <string>

#include "vexil-io/ipc/file_reader.h"
#include "vexil-pipe/operators/source.h"

namespace vexil::pipe {

/// Opens the file at construction; the first call reads it into one chunk numbered 0, every later
/// call answers `Exhausted`.
class IpcOneShotSource final : public PipeSource {
 public:
  /// Opens `path` for reading; a failure is the IO error naming the path.
  static Result<PipeSourcePtr> open(const std::string& path);

  Result<SourcePoll> next_batches(const PipeContext& context) override;
  std::string_view kind_name() const override { return "ipc-one-shot"; }

 private:
  explicit IpcOneShotSource(io::IpcReader reader) : reader_(std::move(reader)) {}
  std::optional<io::IpcReader> reader_;
};

}  // namespace vexil::pipe
