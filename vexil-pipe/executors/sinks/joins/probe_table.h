/// What the build and probe sides of a streaming join share: key rows, the partitioned hash tables
/// of build rows, the partition rule and the hand-over from the build sink to the probe.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "vexil-arrow/array/binary/binary.h"
#include "vexil-core/frame/frame.h"
#include "vexil-core/series/ops/gather_chunk_ids.h"
#include "vexil-core/utils/unit_vec.h"
#include "vexil-ops/frame/join/args.h"
#include "vexil-ops/frame/join/hash_join.h"
#include "vexil-pipe/expressions/pipe_expr.h"
#include "vexil-utils/hash_seeds.h"

namespace vexil::pipe {

using JoinKeyExprs = std::shared_ptr<const std::vector<PipeExprRef>>;
using JoinKeyNames = std::shared_ptr<const std::vector<NameStr>>;
/// The encoded keys of one chunk, one byte string per row.
using KeyRows = arrow::BinaryArray<int64_t>;

/// The partition of hash `h` among `n` partitions: the high half of the 128-bit product.
inline size_t partition_of(uint64_t h, size_t n) {
  return static_cast<size_t>((static_cast<unsigned __int128>(h) * n) >> 64);
}

/// Encodes the key columns (evaluated on one chunk, equal lengths, at least one) into one byte
/// string per row, the same bytes for equal key tuples on both sides of a join. Category codes are
/// encoded as codes: both sides come from one map (checked at set-up) and codes, unlike ranks, do
/// not move when a global map grows between chunks. With `null_rows` a row holding a null in any
/// key is null.
Result<KeyRows> encode_join_key_rows(std::span<const Series> keys, bool null_rows);

/// Evaluates the key expressions on a chunk, in order; the first error is returned.
Result<std::vector<Series>> evaluate_join_keys(const std::vector<PipeExprRef>& exprs,
                                               const DataFrame& frame, const PipeContext& context);

/// The build rows of one key: its hash, its first row (whose bytes are the key) and every row filed
/// under it in filing order. `matched` is set by a full join's probe, from any thread.
struct JoinTableEntry {
  /// Keys up to this many bytes are kept in the entry too: a lookup then reads no key rows.
  static constexpr uint8_t kInlineKey = 14;
  static constexpr uint8_t kLongKey = 0xFF;

  uint64_t hash = 0;
  ChunkRowId first_row = 0;
  UnitVec<ChunkRowId> rows;
  uint8_t matched = 0;
  uint8_t key_len = kLongKey;
  uint8_t key[kInlineKey] = {};

  void set_matched() { std::atomic_ref<uint8_t>(matched).store(1, std::memory_order_relaxed); }
  bool is_matched() const {
    return std::atomic_ref<uint8_t>(const_cast<uint8_t&>(matched))
               .load(std::memory_order_relaxed) != 0;
  }
};

/// One partition's table of build keys: open addressing over the stored hashes, so growing never
/// reads key bytes. Entries keep their insertion order, which is the drain's visiting order.
class JoinHashTable {
 public:
  JoinHashTable();

  /// Returns the entry whose hash is `h` and whose key bytes equal `key`, or null. `key_rows` holds
  /// the encoded keys of every chunk the ids name.
  const JoinTableEntry* find(uint64_t h, std::span<const uint8_t> key,
                             std::span<const KeyRows> key_rows) const;
  JoinTableEntry* find_mut(uint64_t h, std::span<const uint8_t> key,
                           std::span<const KeyRows> key_rows) {
    return const_cast<JoinTableEntry*>(std::as_const(*this).find(h, key, key_rows));
  }
  /// Starts loading the slot where a search for `h` begins.
  void prefetch(uint64_t h) const { __builtin_prefetch(&slots_[h & mask_]); }
  /// Starts loading the entry of the slot where a search for `h` begins (best read once that slot
  /// is in the cache).
  void prefetch_entry(uint64_t h) const {
    const uint32_t tag = static_cast<uint32_t>(h >> 32);
    for (size_t at = h & mask_;; at = (at + 1) & mask_) {
      const Slot slot = slots_[at];
      if (slot.entry == 0) return;
      if (slot.tag == tag) {
        __builtin_prefetch(&entries_[slot.entry - 1]);
        return;
      }
    }
  }
  /// Files `id` under its key: appended to the equal key's entry, else in a new entry.
  void insert(uint64_t h, std::span<const uint8_t> key, ChunkRowId id,
              std::span<const KeyRows> key_rows);
  /// Adds a new entry for `key`, which the table does not hold (the caller looked it up).
  JoinTableEntry& add_entry(uint64_t h, ChunkRowId first_row, std::span<const uint8_t> key);

  std::vector<JoinTableEntry>& entries() { return entries_; }
  const std::vector<JoinTableEntry>& entries() const { return entries_; }
  size_t size() const { return entries_.size(); }
  /// Rebuilds the slots from the stored hashes (after ids or entries were rewritten in place).
  void rebuild_slots();

 private:
  void grow();

  /// Entry index + 1 (0: free) and the high half of the entry's hash, so that most slots of other
  /// keys are passed over without reading their entries.
  struct Slot {
    uint32_t entry = 0;
    uint32_t tag = 0;
  };

  std::vector<JoinTableEntry> entries_;
  std::vector<Slot> slots_;
  size_t mask_ = 0;
};

/// Returns the bytes of the key of build row `id`.
inline std::span<const uint8_t> key_bytes_of(std::span<const KeyRows> key_rows, ChunkRowId id) {
  const auto v = key_rows[chunk_row_id_chunk(id)].value_unchecked(chunk_row_id_row(id));
  return {reinterpret_cast<const uint8_t*>(v.data()), v.size()};
}

/// The build side as every probe fork reads it: shared, immutable but for the matched flags.
struct JoinProbeTable {
  /// All build chunks stacked in chunk order: array chunk i of each column is build chunk i. With
  /// `single_key`, one chunk per column, whose row positions the table's ids name.
  DataFrame build_frame;
  std::vector<KeyRows> key_rows;
  std::vector<JoinHashTable> tables;
  HashSeeds seeds;
  /// The tables of one plain key, as the in-memory join builds them (instead of `tables`).
  std::shared_ptr<const ops::JoinBuildTable> single_key;
};

using JoinProbeTableRef = std::shared_ptr<JoinProbeTable>;

/// Gathers every column of `frame` at the ids (every id names a row; the result carries `order`).
DataFrame frame_gather_chunk_rows(const DataFrame& frame, std::span<const ChunkRowId> ids,
                                  Sortedness order);
/// As `frame_gather_chunk_rows`, where the null id gives a row of nulls.
DataFrame frame_gather_chunk_rows_nullable(const DataFrame& frame, std::span<const ChunkRowId> ids);

/// Gathers every column of `frame` (one chunk per column) at row positions, where `ops::kNoPartner`
/// gives a row of nulls; on the calling thread.
DataFrame frame_gather_optional_rows(const DataFrame& frame, std::span<const uint32_t> rows);

/// Collects the names the key expressions give on the first row of `frame` (an expression that
/// fails there adds nothing), each once.
std::vector<NameStr> join_key_names(const std::vector<PipeExprRef>& exprs, const DataFrame& frame,
                                    const PipeContext& context);
/// One all-null Scalar column of `length` rows per template column, with its name and DataType.
std::vector<Column> full_null_columns_like(std::span<const Column> templ, size_t length);

}  // namespace vexil::pipe
