/// The partitioned group-by: its run-time strategy, the per-part pre-aggregation and the final combination.
#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

#include "vexil-core/frame/column/column_ops.h"
#include "vexil-core/frame/layout.h"
#include "vexil-core/frame/rows.h"
#include "vexil-core/frame/split.h"
#include "vexil-core/frame/stack.h"
#include "vexil-error/env.h"
#include "vexil-error/macros.h"
#include "vexil-mem-engine/executors/group_by.h"
#include "vexil-utils/diagnostics.h"
#include "vexil-utils/env_switches.h"
#include "vexil-utils/worker_pool.h"

namespace vexil::mem {

namespace {

// Aggregates parts of a frame separately and then combines the partial results, provided that a
// run-time check expects few distinct keys. The executor runs its input, evaluates the keys and
// asks partition_strategy, which may sample them through estimate_unique_keys; a negative answer
// leads to the default hash_aggregate. Otherwise pre_aggregate_part yields one row per key for
// each part, the partial frames are stacked, and a second grouping merges rows of the same key.
// Throughout, the keys must stay in step with the rows: they are cut at the same offsets and
// appended in the same part order.
constexpr size_t kSmallFrameRows = 1000;
// Lower bound of the sample: 5000 rows have a square root of about 70, so 100 rows are sampled
// instead.
constexpr uint64_t kMinSampleSize = 100;
constexpr uint64_t kDefaultUniqueBoundary = 1000;
// Largest share of distinct keys, exclusive, for a partitioned data source: 300 estimated keys in
// 1000 rows (0.3) are partitioned, 500 (0.5) are not.
constexpr float kCardinalityBoundary = 0.4f;

// The newline is joined to the text first, so that the line goes out in one write.
void verbose_line(const expr::RunState& state, const std::string& line) {
  if (!state.verbose()) return;
  const std::string text = line + "\n";
  write_diagnostic(text);
}

// Only the presence of the variable counts; its text is not looked at.
bool is_set(const char* name) { return env_text(name).has_value(); }

Result<uint64_t> unique_count_boundary() {
  const std::optional<std::string> text = env_text("VEXIL_PARTITION_UNIQUE_COUNT");
  if (!text) return kDefaultUniqueBoundary;
  auto v = parse_u64_decimal(*text);
  if (!v) {
    return EngineError::compute("could not parse 'VEXIL_PARTITION_UNIQUE_COUNT': {}", parse_int_error_debug(v.error()));
  }
  return *v;
}

// The shortest text that reads back as the same single-precision value.
std::string float_text(float v) {
  // 32 characters are ample for the shortest form of a float. to_chars writes no terminator, so
  // the string is cut at r.ptr.
  char buf[32];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

// Converting a double outside the range of uint64_t is undefined in C++, so both ends are handled
// before the cast. The negated comparison also sends NaN to 0, and the upper constant is 2^64, the
// first value that no longer fits.
uint64_t saturate_to_u64(double v) {
  if (!(v > 0.0)) return 0;
  if (v >= 18446744073709551616.0) return std::numeric_limits<uint64_t>::max();
  return uint64_t(v);
}

// One part: grouped on its own (single-threaded), every aggregation's partial result beside the part's keys.
Result<std::pair<DataFrame, std::vector<Column>>> pre_aggregate_part(
    const DataFrame& part, std::vector<Column> part_keys, std::span<const EvalExprRef> aggs,
    const expr::RunState& state, bool maintain_order) {
  VEXIL_ASSIGN_OR_RETURN(FrameGroupBy grouping, frame_group_by_keys(part, std::move(part_keys), false, maintain_order));
  std::vector<Column> columns = grouping_keys_sliced(grouping, std::nullopt);
  const size_t n_groups = grouping.groups.len();
  for (const EvalExprRef& agg : aggs) {
    VEXIL_ASSIGN_OR_RETURN(Column partial,
                           expr::expect_partitioned(*agg).aggregate_partition(part, grouping.groups, state));
    // A one-value partial stands for every group of the part: with 4 groups it is repeated 4
    // times, with none it is emptied. Any other length that differs from the group count is an
    // error, since the partial must line up with the keys in one frame.
    if (partial.len() == 1 && n_groups != 1) {
      partial = n_groups == 0 ? column_clear(partial) : column_repeat_first_value(partial, n_groups);
    } else if (partial.len() != n_groups) {
      return EngineError::compute("returned aggregation is of different length: {} than the groups length: {}",
                                  partial.len(), n_groups);
    }
    columns.push_back(std::move(partial));
  }
  VEXIL_ASSIGN_OR_RETURN(DataFrame partial_frame, frame_new(std::move(columns)));
  // The keys are returned a second time beside the frame, so the final grouping can use them
  // without evaluating the key expressions again.
  return std::pair{std::move(partial_frame), grouping_keys_sliced(grouping, std::nullopt)};
}

}  // namespace

// Extrapolates from a sample: groups seen once suggest keys not yet seen, so their share is
// applied to the rows outside the sample. With s = 10000, m = 100, u = 40 and u1 = 10 this gives
// 40 + 0.1 x 9900 = 1030. The keys must not be empty and m must not be 0.
Result<uint64_t> estimate_unique_keys(std::span<const Column> keys, uint64_t m) {
  const size_t s = keys.front().len();
  std::shared_ptr<const GroupIndex> groups;
  if (keys.size() == 1) {
    VEXIL_ASSIGN_OR_RETURN(Column sample, column_sample_n(keys.front(), m, true, false, std::nullopt));
    VEXIL_ASSIGN_OR_RETURN(groups, sample.materialized_series().impl().build_groups(true, false));
  } else {
    // A contiguous, deterministic window from the middle; near the end it may be shorter than m.
    std::vector<Column> window;
    for (const Column& k : keys) window.push_back(column_slice(k, int64_t(s / 2), m));
    const DataFrame frame = frame_new_height_from_first(std::move(window));
    std::vector<NameStr> names = frame_column_names_owned(frame);
    VEXIL_ASSIGN_OR_RETURN(FrameGroupBy g, frame_group_by_names(frame, names));
    groups = g.groups.as_index();
  }
  const uint64_t u = groups->len();
  uint64_t u1 = u;
  // As many groups as sampled rows means that each has one row, so u1 stays u and the counting is
  // skipped; the formula then yields s, as in 100 + 1 x 9900 = 10000.
  if (u != m) {
    u1 = 0;
    for (size_t i = 0; i < groups->len(); ++i) u1 += groups->group_len(i) == 1 ? 1 : 0;
  }
  return saturate_to_u64(double(u) + (double(u1) / double(m)) * (double(s) - double(m)));
}

// The order of the checks sets their precedence: a sorted first key rules out partitioning even
// when it is forced, and VEXIL_NO_PARTITION wins over VEXIL_FORCE_PARTITION when both are set.
Result<bool> partition_strategy(std::span<const Column> keys, const DataFrame& frame, const expr::RunState& state,
                                bool from_partitioned_ds) {
  if (!keys.empty()) {
    const Column& first = keys.front();
    // Only the first key is inspected. A scalar or a key with fewer than two rows counts as
    // sorted.
    if (first.is_scalar() || first.len() < 2 || column_is_sorted_flag(first) != Sortedness::Not) {
      verbose_line(state, "FOUND SORTED KEY: running default HASH AGGREGATION");
      return false;
    }
  }
  if (is_set("VEXIL_NO_PARTITION")) {
    verbose_line(state, "VEXIL_NO_PARTITION set: running default HASH AGGREGATION");
    return false;
  }
  if (is_set("VEXIL_FORCE_PARTITION")) {
    verbose_line(state, "VEXIL_FORCE_PARTITION set: running partitioned HASH AGGREGATION");
    return true;
  }
  if (frame.height() < kSmallFrameRows) {
    verbose_line(state, "DATAFRAME < 1000 rows: running default HASH AGGREGATION");
    return false;
  }
  // Parsed before the keys are considered, so a malformed value fails even where the boundary is
  // not used, as for a partitioned data source.
  VEXIL_ASSIGN_OR_RETURN(uint64_t boundary, unique_count_boundary());
  if (keys.empty()) return true;
  uint64_t estimate = 0;
  std::string_view method = "estimated";
  const DataType key_dtype = keys.front().dtype();
  if (keys.size() == 1 && key_dtype.is_categorical_kind() && key_dtype.category_map() != nullptr) {
    // No sampling is needed here: the size of the category map is taken as the count, whichever
    // categories the rows use.
    estimate = category_map_categories(*key_dtype.category_map()).size();
    method = "known";
  } else {
    // A frame of 1000000 rows gives a sample of 1000. The cap in the next step keeps the sample
    // from exceeding the key's length.
    uint64_t m = std::max<uint64_t>(kMinSampleSize, uint64_t(std::sqrt(double(frame.height()))));
    m = std::min<uint64_t>(m, keys.front().len());
    VEXIL_ASSIGN_OR_RETURN(estimate, estimate_unique_keys(keys, m));
  }
  verbose_line(state, fmt::format("{} unique values: {}", method, estimate));
  if (from_partitioned_ds) {
    const float cardinality = float(estimate) / float(frame.height());
    if (cardinality < kCardinalityBoundary) {
      verbose_line(state, "PARTITIONED DS");
      return true;
    }
    verbose_line(state, fmt::format("PARTITIONED DS: estimated cardinality: {} exceeded the boundary: 0.4, running "
                                    "default HASH AGGREGATION",
                                    float_text(cardinality)));
    return false;
  }
  // An estimate equal to the boundary still partitions: with the default, 1000 passes and 1030
  // does not.
  if (estimate > boundary) {
    verbose_line(state, fmt::format("estimated unique count: {} exceeded the boundary: {}, running default HASH "
                                    "AGGREGATION",
                                    estimate, boundary));
    return false;
  }
  return true;
}

Result<DataFrame> PartitionedGroupByExecNode::execute(expr::RunState& state) {
  VEXIL_TRY(state.should_stop());
  VEXIL_ASSIGN_OR_RETURN(DataFrame frame, input_->execute(state));
  VEXIL_TRY(state.should_stop());  // a stop asked while the input ran
  return run_partitioned_aggregation(std::move(frame), state);
}

Result<DataFrame> PartitionedGroupByExecNode::run_partitioned_aggregation(DataFrame frame, expr::RunState& state) {
  VEXIL_ASSIGN_OR_RETURN(std::vector<Column> keys, evaluate_key_columns(keys_, frame, state));
  VEXIL_ASSIGN_OR_RETURN(bool partitioned, partition_strategy(keys, frame, state, from_partitioned_ds_));
  if (!partitioned) {
    // The keys evaluated for the strategy are reused, so this path evaluates them once.
    return hash_aggregate(std::move(frame), std::move(keys), aggs_, nullptr, state, maintain_order_, slice_);
  }
  verbose_line(state, "run PARTITIONED HASH AGGREGATION");

  // 1. Split the frame; the keys are cut at the same row offsets, so part i of the keys is part i of the rows.
  const size_t n = thread_count();
  std::vector<DataFrame> parts = frame_split_into_parts(frame, n, true);
  VEXIL_ASSIGN_OR_RETURN(std::vector<Column> whole_keys, evaluate_key_columns(keys_, frame, state));
  for (Column& k : whole_keys) {
    // A literal key is repeated to the rows, as the default grouping does, so it can be cut like the frame.
    if (k.len() == 1 && frame.height() != 1) k = column_repeat_first_value(k, frame.height());
    if (k.len() != frame.height()) {
      return EngineError::shape_mismatch("series used as keys should have the same length as the DataFrame");
    }
  }
  // The key frame is cut at the frame's part boundaries (not split on its own), so the two always line up.
  const DataFrame key_frame = frame_collect_columns(std::move(whole_keys));
  std::vector<std::vector<Column>> part_keys(parts.size());
  size_t offset = 0;
  // The running offset is the sum of the heights before part p: parts of 4, 3 and 3 rows take
  // their keys from rows 0, 4 and 7.
  for (size_t p = 0; p < parts.size(); ++p) {
    part_keys[p] = frame_slice(key_frame, int64_t(offset), parts[p].height()).columns();
    offset += parts[p].height();
  }
  keys.clear();

  // 2. Pre-aggregate every part on the pool.
  std::vector<std::optional<Result<std::pair<DataFrame, std::vector<Column>>>>> results(parts.size());
  worker_pool().install([&] {
    worker_pool().parallel_for_each(parts.size(), [&](size_t p) {
      results[p].emplace(pre_aggregate_part(parts[p], std::move(part_keys[p]), aggs_, state, maintain_order_));
    });
  });
  std::vector<DataFrame> partials;
  std::vector<Column> merged_keys;
  // Results are taken in part order, not in order of completion. Partials and keys grow together,
  // so row i of merged_keys belongs to row i of the stacked frame.
  for (auto& r : results) {
    if (!r->has_value()) return std::move(*r).error();
    auto& [partial, part_key_columns] = **r;
    partials.push_back(std::move(partial));
    if (merged_keys.empty()) {
      merged_keys = std::move(part_key_columns);
    } else {
      for (size_t k = 0; k < merged_keys.size(); ++k) VEXIL_TRY(column_append(merged_keys[k], part_key_columns[k]));
    }
  }

  // 3. Stack the partials, regroup them by key and let every aggregation combine its partial column.
  VEXIL_ASSIGN_OR_RETURN(DataFrame stacked, accumulate_frames_vertical(std::move(partials)));
  // Stacking and appending can leave a column in several chunks, while the aggregation kernels
  // work on single-chunk columns.
  frame_rechunk_parallel(stacked);
  for (Column& k : merged_keys) k = column_rechunk(k);
  if (output_schema_) state.set_schema(output_schema_);
  // A key found in three parts has three stacked rows, which become one group here.
  VEXIL_ASSIGN_OR_RETURN(FrameGroupBy grouping,
                         frame_group_by_keys(stacked, std::move(merged_keys), true, maintain_order_));
  // The window is applied only now, because a part cannot know which of its groups end up inside
  // it.
  const GroupIndexView groups = slice_ ? grouping.groups.slice(slice_->first, slice_->second) : grouping.groups;
  const size_t n_keys = keys_.size();
  std::vector<Column> key_columns;
  std::vector<std::optional<Result<Column>>> finals(aggs_.size());
  join([&] { key_columns = grouping_keys_sliced(grouping, slice_); },
       [&] {
         worker_pool().parallel_for_each(aggs_.size(), [&](size_t i) {
           finals[i].emplace(expr::expect_partitioned(*aggs_[i])
                                 .finish_partitions(stacked.columns()[n_keys + i], groups, state));
         });
       });
  std::vector<Column> columns = std::move(key_columns);
  for (auto& r : finals) {
    if (!r->has_value()) return std::move(*r).error();
    columns.push_back(std::move(**r));
  }
  state.clear_schema();
  // The frame and its parts are released first, as compacted_frame drops only what is passed to
  // it.
  frame = DataFrame();
  parts.clear();
  return compacted_frame(std::move(columns), std::move(stacked), std::move(grouping));
}

}  // namespace vexil::mem
