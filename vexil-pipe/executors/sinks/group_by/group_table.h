/// The group table of the streaming group-by sinks: keys to group ids, the key values of every
/// group, and one accumulator per aggregation. Partial tables travel as frames of keys and
/// accumulator states, so merging forks and reading spilled partitions back take one road.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <absl/container/flat_hash_map.h>

#include "vexil-core/datatypes/schema.h"
#include "vexil-core/frame/frame.h"
#include "vexil-pipe/executors/sinks/group_by/aggregates/accumulator.h"
#include "vexil-pipe/expressions/pipe_expr.h"

namespace vexil::pipe {

/// Hash partitions of the generic sink's spill.
inline constexpr uint32_t kGroupByPartitions = 64;

/// How keys find their group: row-encoded tuples (any keys), one String key, one integer key.
enum class GroupKeyMode : uint8_t { Rows, String, Integer };

/// Output types learnt from the data: a Categorical column whose planned type names no category
/// map takes the map of the values it was computed from, unless that is a map of the enabled string
/// cache, whose codes the cache itself reads. Set once, by the first chunk; any thread.
class ResolvedTypes {
 public:
  explicit ResolvedTypes(size_t n) : types_(n) {}
  /// Records the type of column `i` when it carries a category map and none is recorded yet.
  void note(size_t i, const DataType& seen);
  /// The recorded type of column `i`, or the planned one.
  DataType get(size_t i, const DataType& planned) const;

 private:
  mutable std::mutex mu_;
  std::vector<std::optional<DataType>> types_;
};

/// What every fork and table of one group-by shares, immutable once built.
struct GroupBySpec {
  std::vector<PipeExprRef> keys;
  /// One per aggregation, in output order; null for a row count.
  std::vector<PipeExprRef> agg_inputs;
  std::vector<GroupAccumulatorPtr> templates;
  /// Keys first, then the aggregations, with their logical types.
  SchemaRef output_schema;
  std::optional<std::pair<int64_t, uint64_t>> slice;
  GroupKeyMode mode = GroupKeyMode::Rows;
  /// Filled by the first chunk; shared by every fork and the spill read-back.
  std::shared_ptr<ResolvedTypes> resolved;
};

/// Evaluates `e` on `chunk`; a one-value result (a literal) is repeated to the chunk's height.
Result<Series> evaluate_broadcast(const PipeExpr& e, const DataFrame& chunk, const PipeContext& context);

/// Evaluates the keys of `spec` on `chunk` in their physical form (codes of categoricals, integers of
/// temporal types), each of the chunk's height.
Result<std::vector<Series>> evaluate_group_keys(const GroupBySpec& spec, const DataFrame& chunk,
                                                const PipeContext& context);

/// Turns result columns (physical) into the output schema's names and logical types; Categorical
/// codes of a type without a map are read as codes of the string cache while it is enabled.
Result<std::vector<Column>> output_columns(std::vector<Series> physical, const Schema& output_schema,
                                           const ResolvedTypes* resolved = nullptr);

/// Applies a slice window (offset, length) to `total` rows: the start and the number of rows kept.
/// A negative offset counts from the end.
std::pair<uint64_t, uint64_t> slice_window(uint64_t total, int64_t offset, uint64_t length);

class GroupTable {
 public:
  explicit GroupTable(std::shared_ptr<const GroupBySpec> spec);

  size_t n_groups() const { return n_groups_; }
  /// A rough size of the table's state in bytes.
  uint64_t approx_bytes() const {
    uint64_t bytes = key_byte_count_ + n_groups_ * 96;
    for (const GroupAccumulatorPtr& a : accs_) bytes += a->approx_bytes();
    return bytes;
  }
  /// Folds a chunk: its physical keys and the aggregation inputs (null for row counts).
  Status push(std::span<const Series> keys, std::span<const std::optional<Series>> values, uint32_t chunk_no,
              size_t height);
  /// Absorbs a partial frame (see `partial_frame`).
  Status absorb_frame(const DataFrame& partial);
  /// Keys and accumulator states of `groups` (every group when null), as one frame.
  Result<DataFrame> partial_frame(const std::vector<uint32_t>* groups) const;
  /// The group ids of every partition.
  std::array<std::vector<uint32_t>, kGroupByPartitions> groups_by_partition() const;
  /// The result: one row per group, the output schema's columns.
  Result<DataFrame> finish_frame() const;

 private:
  // `chunks`: the chunk of each row (one entry: every row's).
  Status group_ids(std::span<const Series> keys, std::vector<uint32_t>& ids, size_t height,
                   std::span<const uint32_t> chunks);
  // Float keys whose equal values differ in sign (-0.0, +0.0) show the value of their earliest chunk.
  void note_earlier_rows(std::span<const Series> keys, std::span<const uint32_t> ids, size_t first_new,
                         std::span<const uint32_t> chunks);
  Result<Series> key_column(size_t k, const std::vector<uint32_t>* groups) const;
  uint32_t find_or_add(std::string_view bytes, uint64_t hash, uint32_t row, std::vector<uint32_t>& new_rows);
  template <class T>
  void integer_group_ids(const ChunkedColumn<T>& keys, std::vector<uint32_t>& ids, std::vector<uint32_t>& new_rows);

  std::shared_ptr<const GroupBySpec> spec_;
  std::deque<std::string> key_bytes_;
  absl::flat_hash_map<std::string_view, uint32_t> index_;
  std::vector<uint64_t> hashes_;
  std::vector<Series> key_columns_;
  std::vector<GroupAccumulatorPtr> accs_;
  size_t n_groups_ = 0;
  uint64_t key_byte_count_ = 0;
  /// The earliest chunk each group was seen in.
  std::vector<uint32_t> first_chunk_;
  /// Per key: whether it is a float key, and per group the sign of its earliest zero (-1: the stored
  /// value's own, 0: +0.0, 1: -0.0).
  std::vector<bool> float_key_;
  std::vector<std::vector<int8_t>> zero_sign_;
  bool any_zero_sign_ = false;
};

}  // namespace vexil::pipe
