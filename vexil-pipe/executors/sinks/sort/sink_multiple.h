/// The sort sink by several keys (or one whose order the one-key sink cannot partition): the keys
/// of every chunk row-encoded into one byte-string column that an inner one-key sink sorts, then
/// decoded back into the key columns.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "vexil-arrow/datatypes/datatype.h"
#include "vexil-pipe/executors/sinks/sort/sink.h"
#include "vexil-row/row.h"

namespace vexil::pipe {

/// The name of the encoded key column (Binary: spill files and the partitioning's gathers keep that
/// type, and the partition search takes it).
inline constexpr std::string_view kSortColumnName = "__VEXIL_SORT_COLUMN";

/// The encoding shared by every fork and by the out-of-core source.
struct MultiSortSpec {
  SchemaRef input_schema;
  /// Key positions in the input, first key first.
  std::vector<size_t> key_indexes;
  std::vector<row::RowEncodeFlags> key_flags;
  /// Decoding contexts of the keys (their input types').
  std::vector<std::optional<row::RowEncodeContext>> key_contexts;
  /// What the decoder rebuilds: the physical Arrow type of each key.
  std::vector<arrow::ArrowDataType> decode_types;
  /// Keys encoded for their order only and kept as columns: floats (the encoding folds -0.0 and
  /// NaN payloads) and lexically ordered Categoricals, encoded through their texts since their
  /// ranks would differ from chunk to chunk as the categories grow.
  std::vector<bool> kept;
  /// Positions of the keys taken out of the frame, ascending.
  std::vector<size_t> removed;
  bool first_descending = false;
};

class SortMultiplePipeSink final : public PipeSink {
 public:
  SortMultiplePipeSink(std::shared_ptr<const MultiSortSpec> spec, std::unique_ptr<PipeSink> inner);

  Result<SinkProgress> push_chunk(const PipeContext& context, ChunkBatch chunk) override;
  void merge_from(PipeSink& other) override;
  std::unique_ptr<PipeSink> fork(size_t thread_no) const override;
  Result<SinkOutput> finish(const PipeContext& context) override;
  std::string_view kind_name() const override { return "sort_multiple"; }

 private:
  std::shared_ptr<const MultiSortSpec> spec_;
  std::unique_ptr<PipeSink> inner_;
};

/// The out-of-core sort's source with the key columns decoded in every batch.
class SortMultipleSource final : public PipeSource {
 public:
  SortMultipleSource(std::shared_ptr<const MultiSortSpec> spec, PipeSourcePtr inner)
      : spec_(std::move(spec)), inner_(std::move(inner)) {}
  Result<SourcePoll> next_batches(const PipeContext& context) override;
  std::string_view kind_name() const override { return "sort_multiple_source"; }

 private:
  std::shared_ptr<const MultiSortSpec> spec_;
  PipeSourcePtr inner_;
  std::vector<row::RowCursor> scratch_;
};

/// Builds the multi-key sink: ComputeError "only supports sorting by unique columns" for a key
/// given twice; option lists of one entry apply to every key.
Result<PipeSinkPtr> new_sort_multiple_sink(SortSlice slice, SortMultipleOptions options, SchemaRef input_schema,
                                           std::vector<size_t> key_indexes);

/// Puts the decoded keys back in place of the encoded column, the first key flagged sorted.
void restore_key_columns(DataFrame& frame, const MultiSortSpec& spec, std::vector<row::RowCursor>& scratch);

/// Whether the one-key sink sorts and partitions a key of `dtype` in its own order.
bool one_key_sink_takes(const DataType& dtype);

/// The sort sink of a sort node: the one-key sink for one key it takes, else the multi-key sink.
Result<PipeSinkPtr> sort_sink_for_keys(std::span<const size_t> key_indexes, SortSlice slice,
                                       SortMultipleOptions options, SchemaRef input_schema);

}  // namespace vexil::pipe
