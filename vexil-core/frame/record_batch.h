/// RecordBatch: equal-length Arrow arrays with their schema, and the walk of a frame as record
/// batches, one per chunk position.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "vexil-arrow/array/array.h"
#include "vexil-core/datatypes/arrow_convert.h"
#include "vexil-core/frame/frame.h"
#include "vexil-error/result.h"

namespace vexil {

/// The compatibility level of the Arrow form chunks are exported in: 0 writes strings and
/// binaries with 64-bit offsets, the newest (1) as views.
inline constexpr uint16_t kOldestCompatLevel = 0;
inline constexpr uint16_t kNewestCompatLevel = 1;

/// Equal-length arrays, one per field of a shared Arrow schema, in schema order.
struct RecordBatch {
  size_t height = 0;
  std::shared_ptr<const ArrowSchema> schema;
  std::vector<arrow::ArrayRef> arrays;

  /// Checks the counts: ComputeError "RecordBatch requires an equal number of fields and arrays",
  /// then "RecordBatch requires all its arrays to have an equal number of rows". Types are not
  /// compared with the fields.
  static Result<RecordBatch> try_new(size_t height, std::shared_ptr<const ArrowSchema> schema,
                                     std::vector<arrow::ArrayRef> arrays);
};

/// Builds a frame from `batch`: arrays and fields paired by position up to the shorter list, each
/// array a one-chunk Series named after its field (a one-row batch gives Scalar columns). The first
/// Series error, or that of `frame_new`, is returned.
Result<DataFrame> frame_from_record_batch(RecordBatch batch);

/// The walk of a frame as record batches: batch k holds chunk k of every column. Borrows the
/// frame, which must outlive the walk unchanged; its columns' chunks must be aligned.
class FrameRecordBatches {
 public:
  /// Returns the next batch, nothing after the last chunk position.
  std::optional<RecordBatch> next();
  const std::shared_ptr<const ArrowSchema>& schema() const { return schema_; }
  size_t chunk_count() const { return chunk_count_; }
  bool parallel() const { return parallel_; }

 private:
  friend FrameRecordBatches frame_record_batches(const DataFrame& frame, uint16_t compat_level,
                                                 bool parallel_requested);
  const std::vector<Column>* columns_ = nullptr;
  std::shared_ptr<const ArrowSchema> schema_;
  size_t position_ = 0;
  size_t chunk_count_ = 0;
  uint16_t compat_level_ = kNewestCompatLevel;
  bool parallel_ = false;
};

/// Prepares the record-batch walk of `frame` at `compat_level`. The columns of a batch convert in
/// parallel only when asked, at level 0, with two or more columns one of which is String or Binary.
FrameRecordBatches frame_record_batches(const DataFrame& frame, uint16_t compat_level, bool parallel_requested);

/// Returns chunk `i` of `series` in the Arrow form of `compat_level`.
arrow::ArrayRef series_chunk_to_arrow(const Series& series, size_t i, uint16_t compat_level);

}  // namespace vexil
