/// Record batches of a frame.
#include "vexil-core/frame/record_batch.h"
#include "vexil-core/chunked_array/list/list.h"

#include "vexil-compute/cast/cast.h"
#include "vexil-core/chunked_array/logical/categorical/categorical.h"
#include "vexil-core/frame/layout.h"
#include "vexil-core/series/from_arrow_chunks.h"
#include "vexil-error/macros.h"
#include "vexil-utils/worker_pool.h"

namespace vexil {

Result<RecordBatch> RecordBatch::try_new(size_t height, std::shared_ptr<const ArrowSchema> schema,
                                         std::vector<arrow::ArrayRef> arrays) {
  VEXIL_ENSURE(arrays.size() == schema->len(), ComputeError, "RecordBatch requires an equal number of fields and arrays");
  // With no arrays this loop checks nothing, so an empty schema is accepted with whatever `height`
  // the caller gives.
  for (const auto& a : arrays) {
    VEXIL_ENSURE(a->len() == height, ComputeError, "RecordBatch requires all its arrays to have an equal number of rows");
  }
  return RecordBatch{height, std::move(schema), std::move(arrays)};
}

Result<DataFrame> frame_from_record_batch(RecordBatch batch) {
  std::vector<Column> columns;
  // RecordBatch is a plain struct that can be filled without `try_new`, so the two counts may
  // differ here; surplus arrays or fields are ignored.
  const size_t n = std::min(batch.arrays.size(), batch.schema->len());
  columns.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    ChunkVec chunks;
    chunks.push_back(std::move(batch.arrays[i]));
    // Only the field's name is handed over; the field's type is not consulted, so the Series type
    // follows from the array.
    VEXIL_ASSIGN_OR_RETURN(Series s, series_try_from_arrow_chunks(batch.schema->get_at_index(i)->name, std::move(chunks)));
    columns.push_back(column_from_series(std::move(s)));
  }
  return frame_new(std::move(columns));
}

arrow::ArrayRef series_chunk_to_arrow(const Series& series, size_t i, uint16_t compat_level) {
  const arrow::Array& chunk = *series.chunks()[i];
  if (series.dtype().is_categorical_kind()) {
    // Categoricals leave as dictionaries of their codes over the category texts.
    ChunkVec one;
    // The chunk holds bare UInt32 codes. It is wrapped as a one-chunk column and joined with the
    // category type of the Series, which supplies the texts.
    one.push_back(chunk.boxed_clone());
    CategoricalColumn codes = categorical_from_codes_and_type(
        UInt32Column::from_name_chunks_dtype(NameStr(), std::move(one), DataType::uint32()), series.dtype());
    return categorical_to_arrow(codes, compat_level, false);
  }
  if (series.dtype().is(DTag::List)) {
    // The values leave in the Arrow form of the inner type, converted all the way down; offsets and
    // validity are shared.
    const auto& list = static_cast<const arrow::LargeListArray&>(chunk);
    const DataType& inner = series.dtype().inner();
    arrow::ArrayRef values;
    // Null values have no other Arrow form to convert to, so they go out as they are.
    if (inner.is(DTag::Null)) {
      values = list.values().boxed_clone();
    } else {
      ChunkVec one;
      one.push_back(list.values().boxed_clone());
      // The values become a one-chunk Series of the inner type, hence index 0. The call recurses
      // once per list level: a list of lists of categoricals passes here twice before the
      // innermost call takes the dictionary branch.
      values = series_chunk_to_arrow(series_from_chunks_and_dtype(NameStr(), std::move(one), inner), 0, compat_level);
    }
    return rebuild_list_chunk(list, std::move(values));
  }
  // Temporal values leave under their own Arrow types at every level; text and bytes keep their views at
  // the newest level.
  const arrow::ArrowDataType target = data_type_to_arrow(series.dtype(), compat_level >= kNewestCompatLevel);
  // A chunk already stored in the target type skips the cast.
  if (target == chunk.dtype()) return chunk.boxed_clone();
  auto r = compute::cast_array(chunk, target, false, false);
  // The function returns a bare array and has no way to report an error, so a failed cast ends in
  // a panic.
  if (!r) panic("called `Result::unwrap()` on an `Err` value: " + r.error().debug());
  return std::move(*r);
}

FrameRecordBatches frame_record_batches(const DataFrame& frame, uint16_t compat_level, bool parallel_requested) {
  FrameRecordBatches w;
  w.columns_ = &frame.columns();
  w.compat_level_ = compat_level;
  bool has_bytes = false;
  for (const Column& c : frame.columns()) {
    if (c.dtype().tag() == DTag::String || c.dtype().tag() == DTag::Binary) {
      has_bytes = true;
      break;
    }
  }
  w.parallel_ = parallel_requested && compat_level == 0 && frame.width() >= 2 && has_bytes;
  auto schema = std::make_shared<ArrowSchema>(frame.width());
  for (const Column& c : frame.columns()) {
    // The fields use the same level as the chunk conversion in `next`. They must agree here,
    // because `RecordBatch::try_new` does not compare types.
    schema->insert(NameStr(c.name()), field_to_arrow_field(c.dtype(), NameStr(c.name()), compat_level >= kNewestCompatLevel));
  }
  w.schema_ = std::move(schema);
  // A frame without columns counts 0 chunks, so the first `next` already returns nothing.
  w.chunk_count_ = frame_n_chunks(frame);
  return w;
}

std::optional<RecordBatch> FrameRecordBatches::next() {
  if (position_ >= chunk_count_) return std::nullopt;
  const std::vector<Column>& cols = *columns_;
  // Sized up front so that each conversion writes its own slot; the arrays stay in schema order
  // whichever task ends first.
  std::vector<arrow::ArrayRef> arrays(cols.size());
  auto convert = [&](size_t i) { arrays[i] = series_chunk_to_arrow(cols[i].materialized_series(), position_, compat_level_); };
  if (parallel_) {
    install([&] { worker_pool().parallel_for_each(cols.size(), convert); });
  } else {
    for (size_t i = 0; i < cols.size(); ++i) convert(i);
  }
  // Advanced only after all conversions, since `convert` reads `position_` by reference.
  ++position_;
  // Read before `arrays` is moved into the batch below.
  const size_t height = arrays.empty() ? 0 : arrays[0]->len();
  auto batch = RecordBatch::try_new(height, schema_, std::move(arrays));
  // Count and type order come from the same columns, so a failure here means chunks of unequal
  // length at this position, that is, a frame whose chunks were not aligned before the walk.
  if (!batch) panic("called `Result::unwrap()` on an `Err` value: " + batch.error().debug());
  return std::move(*batch);
}

}  // namespace vexil
