/// Chunk re-projection and the re-project source.
#include "vexil-pipe/executors/sources/reproject.h"

#include "vexil-error/macros.h"

namespace vexil::pipe {

// Brings the columns of a chunk into target order, by name the first time and by remembered
// position afterwards. The source pulls a batch from the wrapped source and runs each chunk
// through that function with one position list, so the layout of the first chunk is applied to the
// later ones.
Status reproject_chunk(DataFrame& frame, std::vector<size_t>& positions, const Schema& target) {
  if (!positions.empty()) {
    const size_t width = frame.width();
    std::vector<Column> columns;
    columns.reserve(positions.size());
    for (size_t p : positions) {
      if (p >= width) {
        return EngineError::compute(
            "re-projection expected a column at position {} of a chunk of {} columns", p, width);
      }
      columns.push_back(frame.columns()[p]);
    }
    frame = frame_new_unchecked(frame.height(), std::move(columns));
    return ok();
  }
  // Taken before the frame is replaced, because the positions must index the incoming layout: for
  // columns a, b, c and target c, a they are 2, 0.
  const SchemaRef chunk_schema = frame.schema();
  std::vector<NameStr> names;
  names.reserve(target.len());
  for (const auto& [name, dtype] : target) names.push_back(name);
  VEXIL_ASSIGN_OR_RETURN(DataFrame narrowed,
                         frame_select_with_schema(frame, names, *chunk_schema, false));
  std::vector<size_t> found;
  found.reserve(names.size());
  // The dereference relies on the select above having failed for a name the chunk lacks.
  for (const NameStr& n : names) found.push_back(*chunk_schema->index_of(n.view()));
  positions = std::move(found);
  frame = std::move(narrowed);
  return ok();
}

Result<SourcePoll> ReprojectPipeSource::next_batches(const PipeContext& context) {
  VEXIL_ASSIGN_OR_RETURN(SourcePoll poll, inner_->next_batches(context));
  if (poll.is_exhausted()) return poll;
  for (ChunkBatch& c : poll.chunks())
    VEXIL_TRY(reproject_chunk(c.frame, positions_, *target_schema_));
  return poll;
}

}  // namespace vexil::pipe
