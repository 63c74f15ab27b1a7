/// JoinBuildPipeSink: the sink that files a join's build side in partitioned hash tables and, when
/// finished, installs the probe operator into the probe pipeline's placeholder.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "vexil-core/datatypes/schema.h"
#include "vexil-ops/frame/join/args.h"
#include "vexil-pipe/executors/operators/placeholder.h"
#include "vexil-pipe/executors/sinks/joins/probe_table.h"
#include "vexil-pipe/expressions/pipe_expr.h"
#include "vexil-pipe/operators/sink.h"
#include "vexil-plan/utils/arena.h"
#include "vexil-utils/hash_seeds.h"

namespace vexil::pipe {

/// What the plan conversion hands a join's build sink; shared by every fork.
struct JoinBuildConfig {
  ops::JoinArgs args;
  /// The suffix of clashing right-hand names: the configured one, else "_right".
  NameStr suffix;
  /// The build input is the join's right input (the left input probes).
  bool swapped = false;
  bool join_nulls = false;
  /// Key expressions of the input that feeds the sink, and of the probe input; same length.
  JoinKeyExprs build_key_exprs;
  JoinKeyExprs probe_key_exprs;
  /// Output names of the left and right key expressions of a full join (empty otherwise).
  JoinKeyNames key_names_left;
  JoinKeyNames key_names_right;
  plan::Node join_node;
  /// The placeholder of the probe pipeline, filled at finish.
  PlaceholderRegistryRef placeholder;
  /// Schemas of the build and probe inputs: a build side without chunks still has its columns, and
  /// a full join's unmatched build rows get null probe columns even when no probe chunk came.
  SchemaRef build_schema;
  SchemaRef probe_schema;
  /// Files even a single plain key row-encoded in the partitioned tables (always so for several keys,
  /// other key types and full joins); else such a key gets the in-memory join's tables.
  bool row_encoded_keys = false;
};

/// Whether the join keeps its build side in the in-memory join's tables over one key: an inner or
/// left join on one key whose build and probe types meet there.
bool join_uses_single_key_table(const JoinBuildConfig& config);

/// One fork of the build sink. Inner and left joins and full joins share it; a full join's tables
/// carry the matched flags its probe sets.
class JoinBuildPipeSink final : public PipeSink {
 public:
  /// Makes an empty sink with one table per WorkerPool thread and fresh hash keys.
  explicit JoinBuildPipeSink(std::shared_ptr<const JoinBuildConfig> config);

  Result<SinkProgress> push_chunk(const PipeContext& context, ChunkBatch chunk) override;
  void merge_from(PipeSink& other) override;
  PipeSinkPtr fork(size_t thread_no) const override;
  Result<SinkOutput> finish(const PipeContext& context) override;
  std::string_view kind_name() const override { return "generic_join_build"; }
  bool builds_join_table() const override { return true; }
  plan::Node join_node_id() const override { return config_->join_node; }

  /// Folds every kept chunk into one, so the next chunk index fits a ChunkRowId; every filed id is
  /// moved to its row in the combined chunk. Called when the chunk count reaches `chunk_limit`.
  void combine_chunks();
  /// Sets the chunk count at which chunks are combined (2^24 unless a test lowers it).
  void set_chunk_limit(size_t limit) { chunk_limit_ = limit; }
  size_t chunk_count() const { return chunks_.size(); }
  const JoinBuildConfig& config() const { return *config_; }
  /// The hash tables, one per partition, and the encoded keys of each kept chunk.
  const std::vector<JoinHashTable>& tables() const { return tables_; }
  const std::vector<KeyRows>& key_rows() const { return key_rows_; }

 private:
  bool holds_rows() const;

  std::shared_ptr<const JoinBuildConfig> config_;
  /// Kept chunks with rows, in arrival order (the position is the chunk index of ids); each column
  /// is one array. None until a chunk with rows came.
  std::vector<DataFrame> chunks_;
  std::vector<KeyRows> key_rows_;
  std::vector<JoinHashTable> tables_;
  std::vector<uint64_t> hashes_;
  HashSeeds seeds_;
  size_t chunk_limit_ = kMaxChunkRowIdChunks;
  /// The chunks are only kept; the tables are built over their stacked key at finish.
  bool single_key_ = false;
};

/// Makes the build sink of a join (the first fork).
PipeSinkPtr new_join_build_sink(JoinBuildConfig config);

}  // namespace vexil::pipe
