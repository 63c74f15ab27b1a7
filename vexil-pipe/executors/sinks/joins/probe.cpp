/// The streaming join probes and their output assembly.
#include "vexil-pipe/executors/sinks/joins/probe.h"

#include <absl/container/flat_hash_set.h>

#include <algorithm>

#include "vexil-core/frame/edit.h"
#include "vexil-core/frame/rows.h"
#include "vexil-core/hashing/vector_hasher.h"
#include "vexil-error/macros.h"
#include "vexil-error/panic.h"
#include "vexil-ops/frame/join/join.h"
#include "vexil-pipe/executors/sinks/joins/build.h"

namespace vexil::pipe {

namespace {

// Looks every row of `rows` up. A found key appends its build rows (and marks it matched when
// `mark`); a row without a match, or null, appends the null id when `keep_unmatched`.
void lookup_rows(JoinProbeTable& table, const KeyRows& rows, std::span<const uint64_t> hashes,
                 bool keep_unmatched, bool mark, std::vector<ChunkRowId>& build_ids,
                 std::vector<uint32_t>& probe_rows) {
  // Null when no row has a null key, as with `join_nulls`, where encoding leaves the rows without
  // a bitmap and null keys are looked up by their bytes like other keys.
  const arrow::Bitmap* validity = rows.validity();
  const size_t k = table.tables.size();
  // The table is far larger than the caches: the slots of later rows are fetched ahead.
  constexpr size_t kAhead = 16;
  // The main loop fetches only from row 16 on, so the slots of rows 0 to 15 are requested here.
  for (size_t i = 0; i < std::min(kAhead, hashes.size()); ++i) {
    table.tables[partition_of(hashes[i], k)].prefetch(hashes[i]);
  }
  for (size_t i = 0; i < hashes.size(); ++i) {
    if (i + kAhead < hashes.size()) {
      table.tables[partition_of(hashes[i + kAhead], k)].prefetch(hashes[i + kAhead]);
    }
    // The second stage runs 8 rows ahead: at row 0 it handles row 8, whose slot was requested
    // earlier. `prefetch_entry` has to read that slot to learn which entry to load, so running it
    // at the same distance as the slot fetch would stall on the slot itself.
    if (i + kAhead / 2 < hashes.size()) {
      const uint64_t h = hashes[i + kAhead / 2];
      table.tables[partition_of(h, k)].prefetch_entry(h);
    }
    const JoinTableEntry* e = nullptr;
    // A null row skips the search, so `e` stays null and the row takes the unmatched path below.
    if (validity == nullptr || validity->get_bit_unchecked(i)) {
      const auto v = rows.value_unchecked(i);
      e = table.tables[partition_of(hashes[i], k)].find(
          hashes[i], {reinterpret_cast<const uint8_t*>(v.data()), v.size()}, table.key_rows);
    }
    if (e != nullptr) {
      // Many forks may hit the same entry. Testing first avoids a store once the flag is set, so a
      // frequent key does not keep its cache line moving between cores.
      if (mark && !e->is_matched()) const_cast<JoinTableEntry*>(e)->set_matched();
      // The two vectors grow in step, and position j of both describes output row j. If probe row
      // 3 finds build rows a and b, `build_ids` gains a, b and `probe_rows` gains 3, 3. Rows are
      // visited in order, so `probe_rows` is ascending.
      build_ids.insert(build_ids.end(), e->rows.begin(), e->rows.end());
      probe_rows.insert(probe_rows.end(), e->rows.size(), static_cast<uint32_t>(i));
    } else if (keep_unmatched) {
      // Callers that pass `keep_unmatched` must gather the build side with the nullable variant,
      // since this id names no row.
      build_ids.push_back(kNullChunkRowId);
      probe_rows.push_back(static_cast<uint32_t>(i));
    }
  }
}

DataFrame drop_columns_at(const DataFrame& frame, std::span<const size_t> positions) {
  if (positions.empty()) return frame;
  std::vector<Column> columns = frame.columns();
  // Erasing from the back keeps the remaining positions valid: for {1, 3}, column 3 goes first and
  // column 1 has not moved. This needs ascending positions without duplicates.
  for (auto it = positions.rbegin(); it != positions.rend(); ++it)
    columns.erase(columns.begin() + *it);
  return DataFrame(frame.height(), std::move(columns));
}

}  // namespace

Result<DataFrame> assemble_join_output(DataFrame left, DataFrame right, const NameStr& suffix,
                                       std::optional<std::vector<NameStr>>& output_names) {
  if (!output_names) {
    // An error returns here, before the names are stored, so the next call reconciles them again.
    VEXIL_ASSIGN_OR_RETURN(DataFrame out,
                           ops::combine_join_results(std::move(left), std::move(right), suffix));
    output_names = frame_column_names_owned(out);
    return out;
  }
  // The height is read before the columns are moved out of `left`. Both parts must have this many
  // rows, because their columns end up in one frame.
  const size_t height = left.height();
  std::vector<Column> columns = std::move(left).take_columns();
  std::vector<Column> theirs = std::move(right).take_columns();
  columns.reserve(columns.size() + theirs.size());
  for (Column& c : theirs) columns.push_back(std::move(c));
  const size_t n = std::min(columns.size(), output_names->size());
  // Names are matched by position alone, so each call sharing `output_names` must pass the same
  // columns in the same order as the first. Columns that already carry the right name are left as
  // they are.
  for (size_t i = 0; i < n; ++i) {
    if (columns[i].name() != (*output_names)[i].view()) columns[i].rename((*output_names)[i]);
  }
  return DataFrame(height, std::move(columns));
}

Result<std::vector<Series>> JoinKeyRows::keys(const PipeContext& context, const DataFrame& frame) {
  VEXIL_ASSIGN_OR_RETURN(std::vector<Series> keys, evaluate_join_keys(*exprs_, frame, context));
  // The optional is set even when no key names a column, so an empty result also ends the search.
  if (find_key_positions_ && !key_positions_) {
    std::vector<size_t> at;
    for (const Series& k : keys) {
      // The lookup goes by the name of the evaluated key; a key whose name is not a column of the
      // frame adds no position.
      if (auto p = frame_column_index(frame, k.name().view())) at.push_back(*p);
    }
    // `drop_columns_at` relies on this order and uniqueness. Two keys with the same name would
    // otherwise erase a second, unrelated column.
    std::sort(at.begin(), at.end());
    at.erase(std::unique(at.begin(), at.end()), at.end());
    key_positions_ = std::move(at);
  }
  return keys;
}

Result<KeyRows> JoinKeyRows::rows(const PipeContext& context, const DataFrame& frame,
                                  bool join_nulls) {
  VEXIL_ASSIGN_OR_RETURN(std::vector<Series> keys, this->keys(context, frame));
  // The flag is inverted: when nulls join, no row is masked and null keys compare by their encoded
  // bytes.
  return encode_join_key_rows(keys, !join_nulls);
}

// ---- Inner and left
// ------------------------------------------------------------------------------------

JoinProbePipeOp::JoinProbePipeOp(JoinProbeTableRef table,
                                 std::shared_ptr<const JoinBuildConfig> config,
                                 const PipeContext& context)
    : table_(std::move(table)),
      config_(std::move(config)),
      key_rows_(config_->probe_key_exprs, !config_->swapped && config_->args.should_coalesce()) {
  DataFrame build = table_->build_frame;
  // In a swapped join the probe is the left part and keeps its keys, so the build's copies are
  // removed once here instead of per chunk. In the other case `key_rows_` finds the probe's key
  // positions for `process_chunk` to drop.
  if (config_->swapped && config_->args.should_coalesce()) {
    const std::vector<NameStr> names = join_key_names(*config_->build_key_exprs, build, context);
    absl::flat_hash_set<std::string_view> drop;
    // The set holds views into `names`, which therefore has to outlive the drop below.
    for (const NameStr& n : names) drop.insert(n.view());
    build = frame_drop_columns(build, drop);
  }
  build_frame_ = std::make_shared<const DataFrame>(std::move(build));
}

Result<DataFrame> JoinProbePipeOp::probe_single_key(const PipeContext& context,
                                                    const DataFrame& chunk) {
  const JoinBuildConfig& config = *config_;
  const bool left = config.args.how == ops::JoinKind::Left;
  VEXIL_ASSIGN_OR_RETURN(std::vector<Series> keys, key_rows_.keys(context, chunk));
  // The last argument asks for unmatched probe rows too, which come back with `ops::kNoPartner` as
  // their build row.
  VEXIL_ASSIGN_OR_RETURN(ops::JoinChunkIds ids,
                         table_->single_key->probe(keys.front(), config.join_nulls, left));
  if (left) {
    // Every probe row comes at least once in ascending order: as many pairs as rows are every row
    // once, and the chunk is its own gather.
    DataFrame probe = ids.probe.size() == chunk.height()
                          ? chunk
                          : frame_gather_rows(chunk, ids.probe.span(), false, Sortedness::Ascending);
    DataFrame build = frame_gather_optional_rows(*build_frame_, ids.build.span());
    return assemble_join_output(std::move(probe), std::move(build), config.suffix, output_names_);
  }
  // Without unmatched rows each id names a real build row, so the plain gather is enough.
  DataFrame build = frame_gather_rows(*build_frame_, ids.build.span(), false, Sortedness::Not);
  const std::vector<size_t> none;
  // Key columns are dropped before the gather, which saves copying values that the output would
  // not carry. Without found positions the chunk passes through whole.
  const DataFrame kept =
      drop_columns_at(chunk, key_rows_.key_positions() ? *key_rows_.key_positions() : none);
  DataFrame probe = frame_gather_rows(kept, ids.probe.span(), false, Sortedness::Not);
  // Swapping decides which part is the left one: the probe when swapped, else the build. Column
  // order and suffixing follow from it.
  if (config.swapped) {
    return assemble_join_output(std::move(probe), std::move(build), config.suffix, output_names_);
  }
  return assemble_join_output(std::move(build), std::move(probe), config.suffix, output_names_);
}

Result<OperatorOutcome> JoinProbePipeOp::process_chunk(const PipeContext& context,
                                                       const ChunkBatch& chunk) {
  if (table_->single_key) {
    VEXIL_ASSIGN_OR_RETURN(DataFrame out, probe_single_key(context, chunk.frame));
    return OperatorOutcome::finished(ChunkBatch{std::move(out), chunk.chunk_no});
  }
  const JoinBuildConfig& config = *config_;
  const bool left = config.args.how == ops::JoinKind::Left;
  VEXIL_ASSIGN_OR_RETURN(KeyRows rows, key_rows_.rows(context, chunk.frame, config.join_nulls));
  // The scratch vectors are cleared rather than recreated, so their capacity serves later chunks.
  hashes_.clear();
  // The seeds come from the shared table: hashes made with other seeds would pick wrong partitions
  // and miss the stored entries.
  hash_binary_array(rows, table_->seeds, hashes_);
  build_ids_.clear();
  probe_rows_.clear();
  // A left join keeps unmatched rows and an inner join skips them. Nothing is marked, since this
  // operator has no drain that would read the flags.
  lookup_rows(*table_, rows, hashes_, left, false, build_ids_, probe_rows_);
  DataFrame out;
  if (left) {
    // `lookup_rows` emits probe rows in order, repeats included, which is what makes the ascending
    // claim true.
    DataFrame probe = frame_gather_rows(chunk.frame, probe_rows_, false, Sortedness::Ascending);
    DataFrame build = frame_gather_chunk_rows_nullable(*build_frame_, build_ids_);
    VEXIL_ASSIGN_OR_RETURN(out, assemble_join_output(std::move(probe), std::move(build),
                                                     config.suffix, output_names_));
  } else {
    DataFrame build = frame_gather_chunk_rows(*build_frame_, build_ids_, Sortedness::Not);
    const std::vector<size_t> none;
    const DataFrame kept =
        drop_columns_at(chunk.frame, key_rows_.key_positions() ? *key_rows_.key_positions() : none);
    DataFrame probe = frame_gather_rows(kept, probe_rows_, false, Sortedness::Not);
    if (config.swapped) {
      VEXIL_ASSIGN_OR_RETURN(out, assemble_join_output(std::move(probe), std::move(build),
                                                       config.suffix, output_names_));
    } else {
      VEXIL_ASSIGN_OR_RETURN(out, assemble_join_output(std::move(build), std::move(probe),
                                                       config.suffix, output_names_));
    }
  }
  return OperatorOutcome::finished(ChunkBatch{std::move(out), chunk.chunk_no});
}

// The copy shares the table and the build frame through pointers but has its own scratch vectors,
// key positions and output names, so forks can probe at the same time without locking.
PipeOperatorPtr JoinProbePipeOp::fork(size_t) const {
  return PipeOperatorPtr(new JoinProbePipeOp(*this));
}

// ---- Full
// ----------------------------------------------------------------------------------------------

FullJoinProbePipeOp::FullJoinProbePipeOp(JoinProbeTableRef table,
                                         std::shared_ptr<const JoinBuildConfig> config)
    : table_(std::move(table)),
      config_(std::move(config)),
      key_rows_(config_->probe_key_exprs, false) {
  // Zero-row columns from the schema let `drain` build typed null columns even if this fork gets
  // no chunk.
  for (const auto& [name, dtype] : *config_->probe_schema) {
    probe_template_.emplace_back(ScalarColumn(name, Scalar::null(dtype), 0));
  }
}

Result<DataFrame> FullJoinProbePipeOp::assemble(DataFrame build, DataFrame probe) {
  const JoinBuildConfig& config = *config_;
  // The two conditions are opposite, so each input is moved exactly once.
  DataFrame left = config.swapped ? std::move(probe) : std::move(build);
  DataFrame right = config.swapped ? std::move(build) : std::move(probe);
  if (config.args.coalesce != ops::KeyMergeRule::CoalesceColumns) {
    return assemble_join_output(std::move(left), std::move(right), config.suffix, output_names_);
  }
  // `left` is moved into the assembly next, while the key merge still needs the left input as it
  // was, so a copy is kept.
  const DataFrame left_input = left;
  VEXIL_ASSIGN_OR_RETURN(DataFrame joined, assemble_join_output(std::move(left), std::move(right),
                                                                config.suffix, output_names_));
  return ops::merge_full_join_keys(std::move(joined), *config.key_names_left,
                                   *config.key_names_right, config.suffix, left_input);
}

Result<OperatorOutcome> FullJoinProbePipeOp::process_chunk(const PipeContext& context,
                                                           const ChunkBatch& chunk) {
  // The first chunk's own names and types replace the schema's, so the drained null columns agree
  // with the chunks this fork has emitted.
  if (!saw_chunk_) {
    saw_chunk_ = true;
    probe_template_.clear();
    for (const Column& c : chunk.frame.columns()) {
      probe_template_.emplace_back(ScalarColumn(NameStr(c.name()), Scalar::null(c.dtype()), 0));
    }
  }
  VEXIL_ASSIGN_OR_RETURN(KeyRows rows, key_rows_.rows(context, chunk.frame, config_->join_nulls));
  hashes_.clear();
  hash_binary_array(rows, table_->seeds, hashes_);
  build_ids_.clear();
  probe_rows_.clear();
  // Unmatched probe rows are kept, and hits are marked for the drain. Marks go to whichever
  // partition holds the key, not just this fork's own.
  lookup_rows(*table_, rows, hashes_, true, true, build_ids_, probe_rows_);
  DataFrame build = frame_gather_chunk_rows_nullable(table_->build_frame, build_ids_);
  DataFrame probe = frame_gather_rows(chunk.frame, probe_rows_, false, Sortedness::Not);
  VEXIL_ASSIGN_OR_RETURN(DataFrame out, assemble(std::move(build), std::move(probe)));
  return OperatorOutcome::finished(ChunkBatch{std::move(out), chunk.chunk_no});
}

Result<OperatorOutcome> FullJoinProbePipeOp::drain() {
  // The fork number doubles as the partition number, so there must be one fork per partition: with
  // fewer, the unmatched rows of some partitions would be lost.
  VEXIL_ASSERT(thread_no_ < table_->tables.size(), "one partition per fork of the full join probe");
  build_ids_.clear();
  // Any fork may have marked entries here, so a fork still probing could match a key after its
  // rows went out as unmatched. The flags are relaxed atomics and give no ordering themselves; the
  // caller must finish all probing first.
  for (const JoinTableEntry& e : table_->tables[thread_no_].entries()) {
    if (!e.is_matched()) build_ids_.insert(build_ids_.end(), e.rows.begin(), e.rows.end());
  }
  DataFrame build = frame_gather_chunk_rows(table_->build_frame, build_ids_, Sortedness::Not);
  // The height is taken before `build` is moved, and it sizes the null probe columns to match.
  const size_t n = build.height();
  DataFrame probe(n, full_null_columns_like(probe_template_, n));
  // In a fork that saw no chunk this is the first assembly, so the output names are reconciled
  // here from the template's columns.
  VEXIL_ASSIGN_OR_RETURN(DataFrame out, assemble(std::move(build), std::move(probe)));
  return OperatorOutcome::finished(ChunkBatch{std::move(out), 0});
}

PipeOperatorPtr FullJoinProbePipeOp::fork(size_t thread_no) const {
  auto out = PipeOperatorPtr(new FullJoinProbePipeOp(*this));
  // The number is set after the copy, which would otherwise carry the source's number and drain
  // the same partition again.
  static_cast<FullJoinProbePipeOp&>(*out).thread_no_ = thread_no;
  return out;
}

}  // namespace vexil::pipe
