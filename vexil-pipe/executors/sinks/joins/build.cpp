/// The join build sink: filing build rows by key, merging forks and handing the tables to the
/// probe.
#include "vexil-pipe/executors/sinks/joins/build.h"

#include "vexil-core/frame/layout.h"
#include "vexil-core/hashing/vector_hasher.h"
#include "vexil-error/macros.h"
#include "vexil-error/panic.h"
#include "vexil-pipe/executors/sinks/joins/probe.h"
#include "vexil-utils/worker_pool.h"

namespace vexil::pipe {

namespace {

// The low 24 bits of an id hold the chunk index and the next 32 bits the row, so only the index
// grows: chunk 3, row 5 shifted by 4 becomes chunk 7, row 5. The sum must stay below 2^24, or its
// carry would be OR-ed into the row bits; merge_from combines chunks first to keep it small.
ChunkRowId shift_chunk(ChunkRowId id, size_t by) {
  return ((id & 0xFF'FFFFull) + by) | (id & 0x00FF'FFFF'FF00'0000ull);
}

// One array per column, so that array chunk c of the stacked frame is build chunk c.
DataFrame single_array_columns(DataFrame frame) {
  std::vector<Column> columns;
  columns.reserve(frame.width());
  for (const Column& c : frame.columns()) {
    Series s = c.materialized_series();
    // Tests for exactly one array, so a column with none is rechunked as well as one with several.
    if (s.n_chunks() != 1) s = s.rechunk();
    columns.emplace_back(std::move(s));
  }
  return DataFrame(frame.height(), std::move(columns));
}

}  // namespace

bool join_uses_single_key_table(const JoinBuildConfig& config) {
  if (config.row_encoded_keys) return false;
  if (config.args.how != ops::JoinKind::Inner && config.args.how != ops::JoinKind::Left) return false;
  if (!config.build_key_exprs || !config.probe_key_exprs || config.build_key_exprs->size() != 1 ||
      config.probe_key_exprs->size() != 1 || !config.build_schema || !config.probe_schema) {
    return false;
  }
  // Each key type is resolved against its own input's schema. A type that can't be resolved
  // selects the partitioned tables instead of raising an error here.
  Result<Field> build = config.build_key_exprs->front()->output_field(*config.build_schema);
  Result<Field> probe = config.probe_key_exprs->front()->output_field(*config.probe_schema);
  return build && probe && ops::JoinBuildTable::supports(build->dtype, probe->dtype);
}

JoinBuildPipeSink::JoinBuildPipeSink(std::shared_ptr<const JoinBuildConfig> config)
    : config_(std::move(config)), seeds_(hash_seeds_new()) {
  single_key_ = join_uses_single_key_table(*config_);
  // With a single key, tables_ and key_rows_ stay empty until finish; otherwise the table count is
  // fixed here, and it is the partition count that partition_of uses from then on.
  if (!single_key_) tables_.resize(thread_count());
}

PipeSinkPtr new_join_build_sink(JoinBuildConfig config) {
  return std::make_unique<JoinBuildPipeSink>(
      std::make_shared<const JoinBuildConfig>(std::move(config)));
}

bool JoinBuildPipeSink::holds_rows() const { return !chunks_.empty(); }

Result<SinkProgress> JoinBuildPipeSink::push_chunk(const PipeContext& context, ChunkBatch chunk) {
  // Dropping empty chunks is what lets holds_rows treat any kept chunk as proof of rows.
  if (chunk.frame.is_empty()) return SinkProgress::CanHaveMoreInput;
  if (single_key_) {
    chunks_.push_back(std::move(chunk.frame));
    return SinkProgress::CanHaveMoreInput;
  }
  // Must run before the new chunk takes its index. With a limit of 4 and 3 chunks kept, those fold
  // into chunk 0 and the new one becomes chunk 1.
  if (chunks_.size() + 1 >= chunk_limit_) combine_chunks();
  VEXIL_ASSIGN_OR_RETURN(std::vector<Series> keys,
                         evaluate_join_keys(*config_->build_key_exprs, chunk.frame, context));
  // Null keys are values here: whether they match is the probe's decision.
  VEXIL_ASSIGN_OR_RETURN(KeyRows rows, encode_join_key_rows(keys, false));
  hashes_.clear();
  hash_binary_array(rows, seeds_, hashes_);
  const size_t c = chunks_.size();
  // The encoded keys go in before any insert, because the tables are handed key_rows_ to look up
  // keys by row id, including rows of this same chunk. The position must equal the one the frame
  // takes in chunks_.
  key_rows_.push_back(std::move(rows));
  chunks_.push_back(single_array_columns(std::move(chunk.frame)));
  const KeyRows& mine = key_rows_.back();
  const size_t k = tables_.size();
  constexpr size_t kAhead = 16;
  for (size_t i = 0; i < hashes_.size(); ++i) {
    // Touches the table slot of the row 16 places ahead, so that it is likely cached when its
    // insert comes; the last 16 rows have no such successor.
    if (i + kAhead < hashes_.size()) {
      const uint64_t h = hashes_[i + kAhead];
      tables_[partition_of(h, k)].prefetch(h);
    }
    const auto v = mine.value_unchecked(i);
    // The partition depends only on the hash and the table count, so equal keys land in the same
    // table.
    tables_[partition_of(hashes_[i], k)].insert(
        hashes_[i], {reinterpret_cast<const uint8_t*>(v.data()), v.size()},
        make_chunk_row_id(static_cast<uint32_t>(c), static_cast<uint32_t>(i)), key_rows_);
  }
  hashes_.clear();
  return SinkProgress::CanHaveMoreInput;
}

void JoinBuildPipeSink::combine_chunks() {
  if (chunks_.size() <= 1) return;
  std::vector<size_t> starts(chunks_.size());
  size_t rows = 0, bytes = 0;
  for (size_t c = 0; c < chunks_.size(); ++c) {
    // Running row offsets: chunks of 3, 2 and 4 rows start at 0, 3 and 5, so chunk 2, row 1
    // becomes chunk 0, row 6.
    starts[c] = rows;
    rows += chunks_[c].height();
    bytes += key_rows_[c].values().len();
  }
  // The row part of an id is 32 bits wide, so a larger total would be cut off when ids are rebuilt
  // below.
  VEXIL_ASSERT(rows <= UINT32_MAX, "a combined build chunk holds at most 2^32 rows");
  DataFrame combined = std::move(chunks_[0]);
  for (size_t c = 1; c < chunks_.size(); ++c)
    frame_vstack_owned_unchecked(combined, std::move(chunks_[c]));
  frame_rechunk_series_columns(combined);
  auto builder = arrow::BinaryArrayBuilder<int64_t, arrow::BytesKind>::with_capacity(rows, bytes);
  // Keys are appended in the order in which the frames were stacked, so one id addresses both a
  // build row and its encoded key.
  for (const KeyRows& part : key_rows_) {
    for (size_t i = 0; i < part.len(); ++i) {
      const auto v = part.value_unchecked(i);
      const Status pushed = builder.try_push(
          std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(v.data()), v.size()));
      VEXIL_ASSERT(pushed.has_value(), "combined join key rows");
    }
  }
  auto moved = [&](ChunkRowId id) {
    return make_chunk_row_id(
        0, static_cast<uint32_t>(starts[chunk_row_id_chunk(id)] + chunk_row_id_row(id)));
  };
  // Only ids change. The stored hashes stay as they are, so entries keep their partition and
  // nothing is hashed again. first_row has to move as well, since it is used to find the entry's
  // key bytes.
  for (JoinHashTable& t : tables_) {
    for (JoinTableEntry& e : t.entries()) {
      e.first_row = moved(e.first_row);
      for (size_t i = 0; i < e.rows.size(); ++i) e.rows[i] = moved(e.rows[i]);
    }
  }
  chunks_.clear();
  chunks_.push_back(std::move(combined));
  key_rows_.clear();
  key_rows_.push_back(builder.freeze());
}

void JoinBuildPipeSink::merge_from(PipeSink& other_sink) {
  auto* other = dynamic_cast<JoinBuildPipeSink*>(&other_sink);
  VEXIL_ASSERT(other != nullptr, "merging a join build sink with a sink of another kind");
  if (single_key_) {
    // No ids exist yet in this mode, so appending the other fork's chunks is enough; finish builds
    // the table over all of them.
    for (DataFrame& f : other->chunks_) chunks_.push_back(std::move(f));
    other->chunks_.clear();
    return;
  }
  // An empty sink takes over the other's state whole, with no ids to shift. Chunks, keys and
  // tables must be swapped together because the ids in the tables index the other two.
  if (!holds_rows()) {
    if (other->holds_rows()) {
      std::swap(chunks_, other->chunks_);
      std::swap(key_rows_, other->key_rows_);
      std::swap(tables_, other->tables_);
    }
    return;
  }
  if (!other->holds_rows()) return;
  // Both sides are folded to one chunk each, leaving two after the merge, before the offset for
  // shifted ids is read below.
  if (chunks_.size() + other->chunks_.size() >= chunk_limit_) {
    combine_chunks();
    other->combine_chunks();
  }
  const size_t o = chunks_.size();
  chunks_.reserve(o + other->chunks_.size());
  key_rows_.reserve(o + other->key_rows_.size());
  for (const DataFrame& f : other->chunks_) chunks_.push_back(f);
  // Appended ahead of the table loop, which reads the other fork's keys through ids already
  // shifted into this vector.
  for (const KeyRows& r : other->key_rows_) key_rows_.push_back(r);
  const size_t n = std::min(tables_.size(), other->tables_.size());
  // Partition p of both forks covers the same hashes, as forks share seeds and table count, so
  // tables merge pairwise and the stored hashes are reused.
  for (size_t p = 0; p < n; ++p) {
    JoinHashTable& mine = tables_[p];
    for (const JoinTableEntry& e : other->tables_[p].entries()) {
      const ChunkRowId first = shift_chunk(e.first_row, o);
      const std::span<const uint8_t> key = key_bytes_of(key_rows_, first);
      // A key known to both forks keeps this fork's entry and gains the other's rows after its
      // own; an unknown key gets a new entry under its shifted first row.
      JoinTableEntry* found = mine.find_mut(e.hash, key, key_rows_);
      if (found == nullptr) found = &mine.add_entry(e.hash, first, key);
      found->rows.reserve(e.rows.size());
      for (ChunkRowId id : e.rows) found->rows.push(shift_chunk(id, o));
    }
  }
}

PipeSinkPtr JoinBuildPipeSink::fork(size_t) const {
  auto out = std::make_unique<JoinBuildPipeSink>(config_);
  // Every fork hashes under the same keys: merged tables and the probe compare stored hashes.
  out->seeds_ = seeds_;
  // The limit is copied at fork time, so a later set_chunk_limit on this sink does not reach forks
  // already made.
  out->chunk_limit_ = chunk_limit_;
  return out;
}

Result<SinkOutput> JoinBuildPipeSink::finish(const PipeContext& context) {
  auto table = std::make_shared<JoinProbeTable>();
  if (single_key_) {
    // One frame of one chunk per column: the table's ids are its row positions.
    DataFrame frame;
    if (chunks_.empty()) {
      // An empty build still goes through key evaluation and table building, on zero rows with the
      // right columns.
      frame = frame_empty_from_schema(*config_->build_schema);
    } else {
      frame = std::move(chunks_[0]);
      for (size_t i = 1; i < chunks_.size(); ++i)
        frame_vstack_owned_unchecked(frame, std::move(chunks_[i]));
      frame_rechunk_parallel(frame);
      frame = single_array_columns(std::move(frame));
    }
    chunks_.clear();
    VEXIL_ASSIGN_OR_RETURN(std::vector<Series> keys,
                           evaluate_join_keys(*config_->build_key_exprs, frame, context));
    // front() is the whole key here: join_uses_single_key_table accepts exactly one build
    // expression.
    VEXIL_ASSIGN_OR_RETURN(table->single_key, ops::JoinBuildTable::make(keys.front()));
    table->build_frame = std::move(frame);
  } else if (chunks_.empty()) {
    // Nothing was built: an empty frame of the build input's columns, and every lookup misses.
    table->build_frame = frame_empty_from_schema(*config_->build_schema);
  } else {
    const size_t n = chunks_.size();
    // The arrays are stacked but not rechunked, because ids in the tables name a chunk and a row
    // within it: array c of each column must remain build chunk c.
    DataFrame frame = std::move(chunks_[0]);
    for (Column& c : frame.columns_mut())
      series_reserve_chunks(c.into_materialized_series(), n - 1);
    for (size_t i = 1; i < n; ++i) {
      VEXIL_ASSERT(chunks_[i].width() == frame.width(), "build chunks of different widths");
      frame_vstack_owned_unchecked(frame, std::move(chunks_[i]));
    }
    // A frame without columns has no arrays to count. Otherwise the first column is checked for
    // one array per kept chunk.
    if (frame.width() > 0) {
      VEXIL_ASSERT_EQ(frame.columns()[0].materialized_series().n_chunks(), n);
    }
    table->build_frame = std::move(frame);
  }
  chunks_.clear();
  table->key_rows = std::move(key_rows_);
  // The tables are handed over even when nothing was built, so the partition count still matches
  // what a full join's probe asserts below.
  table->tables = std::move(tables_);
  // The probe has to hash its keys under these seeds, or its hashes would not match the stored
  // ones.
  table->seeds = seeds_;
  // The probe lives in the placeholder's slots: holding the placeholder itself would keep both
  // alive.
  auto probe_config = std::make_shared<JoinBuildConfig>(*config_);
  probe_config->placeholder.reset();
  PipeOperatorPtr probe;
  switch (config_->args.how) {
    case ops::JoinKind::Inner:
    case ops::JoinKind::Left:
      probe = std::make_unique<JoinProbePipeOp>(std::move(table), std::move(probe_config), context);
      break;
    case ops::JoinKind::Full:
      // Each probe fork drains the partition of its thread slot: every partition exactly once.
      VEXIL_ASSERT(config_->placeholder->size() == table->tables.size(),
                   "a full join probe has one fork per build partition");
      probe = std::make_unique<FullJoinProbePipeOp>(std::move(table), std::move(probe_config));
      break;
    default:
      panic("not implemented");
  }
  // Goes through this sink's own config, since the probe's copy has had its placeholder reset. The
  // probe reaches its pipeline this way; the returned output carries no table.
  install_operator(*config_->placeholder, std::move(probe));
  return SinkOutput{SinkOutput::Operator{}};
}

}  // namespace vexil::pipe
