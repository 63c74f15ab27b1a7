/// The batched CSV writer.
#include "vexil-io/csv/write/batched.h"

#include "vexil-error/macros.h"

namespace vexil::io {

// Writes frames to one output, with the byte-order mark and header ahead of the first rows.
// Whichever of write_frame and complete runs first triggers this preamble; started_ is set before
// its writes, so later calls skip it even if one failed.
Status BatchedCsvWriter::write_preamble(std::span<const std::string_view> names) {
  started_ = true;
  if (options_.include_bom) VEXIL_TRY(write_csv_bom(output_));
  if (options_.include_header) VEXIL_TRY(write_csv_header(output_, names, options_.serialize_options));
  return ok();
}

Status BatchedCsvWriter::write_frame(const DataFrame& frame) {
  if (!started_) {
    // Checked before the preamble, so a refused frame writes nothing at all.
    std::vector<DataType> dtypes;
    std::vector<std::string_view> names;
    for (const Column& c : frame.columns()) {
      dtypes.push_back(c.dtype());
      names.push_back(c.name());
    }
    // Passing this check leaves started_ to write_preamble; a refused frame leaves it false, so a
    // later frame can still supply the header.
    VEXIL_TRY(csv_check_columns(dtypes, options_.serialize_options));
    VEXIL_TRY(write_preamble(names));
  }
  return write_csv_rows(output_, frame, options_.batch_size, options_.serialize_options, n_threads_);
}

Status BatchedCsvWriter::complete() {
  if (started_) return ok();
  std::vector<std::string_view> names(schema_names_.begin(), schema_names_.end());
  return write_preamble(names);
}

}  // namespace vexil::io
