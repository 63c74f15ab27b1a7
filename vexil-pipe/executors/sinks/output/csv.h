/// The CSV file sink: every fork sends its chunks to one writer thread, which joins small frames
/// and writes them with the batched CSV writer.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "vexil-core/datatypes/schema.h"
#include "vexil-io/csv/write/batched.h"
#include "vexil-pipe/operators/chunk_combiner.h"
#include "vexil-pipe/operators/sink.h"

namespace vexil::pipe {

/// The bytes the writer thread holds back before it writes a combined frame.
inline constexpr uint64_t kCsvCombineTarget = 4194304;

/// Brings every Series column to one chunk when the first Series column has two or more; a frame
/// whose first Series column has one chunk stays as it is.
void make_contiguous(DataFrame& frame);

/// The writer thread's side: frames in write order through a combiner, each handed-out frame
/// made contiguous and written with one serialising thread. One thread.
class CsvChunkWriter {
 public:
  CsvChunkWriter(io::CsvOutput& output, const io::CsvWriterOptions& options, std::vector<std::string> names)
      : writer_(output, options, std::move(names), 1), combiner_(kCsvCombineTarget) {}
  Status write(DataFrame frame);
  /// Writes the held tail, then the mark and header when no rows came.
  Status finish();

 private:
  Status write_out(DataFrame frame);
  io::BatchedCsvWriter writer_;
  ChunkCombiner combiner_;
};

/// Opens the CSV file sink of `path` for frames of `schema`. What the writer cannot write is
/// refused first, before anything is created (a List column, Time, Duration, Binary, a quote of
/// 0x80 or above, an unusable date or datetime pattern, a float precision above 65535). The file
/// is written under a temporary name beside the destination and renamed over it at the end, so a
/// failed, abandoned or stopped run leaves a previous file unchanged: `finish` looks at the stop
/// flag once the file is written, before the rename. With `maintain_order` the rows are
/// written in chunk order. A failure of the writer thread (a full disk, a value the calendar
/// cannot show) is the error of the next push or of `finish`. Errors: the destination's (see
/// io::ReplacingFile), a thread that cannot start.
Result<PipeSinkPtr> open_csv_sink(std::string_view path, const io::CsvWriterOptions& options, const SchemaRef& schema);

}  // namespace vexil::pipe
