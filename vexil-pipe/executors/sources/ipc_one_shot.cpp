/// The one-shot IPC source.
#include "vexil-pipe/executors/sources/ipc_one_shot.h"

#include "vexil-error/macros.h"

namespace vexil::pipe {

// Opens the file straight away but decodes it only on the first pull, which uses up the reader.
Result<PipeSourcePtr> IpcOneShotSource::open(const std::string& path) {
  VEXIL_ASSIGN_OR_RETURN(File file, open_file(path));
  io::IpcReader reader;
  reader.file = std::move(file);
  return PipeSourcePtr(new IpcOneShotSource(std::move(reader)));
}

Result<SourcePoll> IpcOneShotSource::next_batches(const PipeContext&) {
  if (!reader_) return SourcePoll::exhausted();
  io::IpcReader reader = std::move(*reader_);
  // Moving out leaves the optional engaged, so it is reset here, before the read: even after a
  // failed read the next call reports exhaustion.
  reader_.reset();
  VEXIL_ASSIGN_OR_RETURN(DataFrame frame, io::ipc_reader_finish(std::move(reader)));
  std::vector<ChunkBatch> out;
  out.push_back(ChunkBatch{std::move(frame), 0});
  return SourcePoll::batches(std::move(out));
}

}  // namespace vexil::pipe
