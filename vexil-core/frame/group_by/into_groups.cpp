/// Grouping of one key column: sorted runs, and hash grouping of numeric, byte-string and Boolean keys.
#include "vexil-core/frame/group_by/into_groups.h"

#include <absl/container/flat_hash_map.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "vexil-arrow/compute/sorted_runs.h"
#include "vexil-core/chunked_array/ops/align.h"
#include "vexil-core/chunked_array/ops/bit_repr.h"
#include "vexil-core/datatypes/arrow_convert.h"
#include "vexil-core/hashing/vector_hasher.h"
#include "vexil-error/macros.h"
#include "vexil-utils/diagnostics.h"
#include "vexil-utils/env_switches.h"
#include "vexil-utils/hash_seeds.h"
#include "vexil-utils/interrupt.h"
#include "vexil-utils/worker_pool.h"

namespace vexil {

namespace {

// Below this many rows the numeric keys are grouped on the calling thread.
constexpr size_t kPartitionedMinRows = 1000;
constexpr uint32_t kNoGroup = UINT32_MAX;
// Distinct keys a split numbers itself before it leaves equal keys to the partitions' tables.
constexpr size_t kSplitDistinctKeys = size_t{1} << 14;
// Rows a grouping loop handles between two looks at the stop flag: a few milliseconds of work.
constexpr size_t kStopBlockRows = size_t{1} << 16;

// The groups of one scan in order of first appearance. The scan notes each row's group, then every row list is
// allocated once at its final size and filled in row order, so no list grows (and copies) while rows arrive.
class GroupLists {
 public:
  // `dense`: the noted rows are 0, 1, 2, ... (the whole column), so only their groups are kept.
  GroupLists(size_t capacity, bool dense, size_t expected_rows) : dense_(dense) {
    firsts_.reserve(capacity);
    counts_.reserve(capacity);
    groups_.reserve(expected_rows);
    if (!dense) rows_.reserve(expected_rows);
  }
  uint32_t size() const { return uint32_t(firsts_.size()); }
  void open(uint32_t row) {
    const uint32_t g = size();
    firsts_.push_back(row);
    counts_.push_back(0);
    add(g, row);
  }
  void add(uint32_t group, uint32_t row) {
    groups_.push_back(group);
    if (!dense_) rows_.push_back(row);
    ++counts_[group];
  }

  // The groups' pairs, or nothing once the call is asked to stop.
  std::optional<std::vector<GroupPair>> into_pairs() && {
    std::optional<std::vector<UnitVec<uint32_t>>> lists = fill();
    if (!lists) return std::nullopt;
    std::vector<GroupPair> out;
    out.reserve(firsts_.size());
    for (size_t i = 0; i < firsts_.size(); ++i)
      out.emplace_back(firsts_[i], std::move((*lists)[i]));
    return out;
  }
  // The groups, or the interrupted error once the call is asked to stop.
  Result<GroupIndex> into_index(bool sorted) && {
    std::optional<std::vector<UnitVec<uint32_t>>> lists = fill();
    if (!lists) return interrupted_error();
    return GroupIndex{GroupRowLists{std::move(firsts_), std::move(*lists), sorted}};
  }

 private:
  std::optional<std::vector<UnitVec<uint32_t>>> fill() {
    std::vector<UnitVec<uint32_t>> lists(firsts_.size());
    for (size_t g = 0; g < lists.size(); ++g) {
      if (counts_[g] > 1) lists[g].reserve(counts_[g]);
    }
    std::vector<uint32_t>().swap(counts_);
    for (size_t lo = 0; lo < groups_.size(); lo += kStopBlockRows) {
      const size_t hi = std::min(groups_.size(), lo + kStopBlockRows);
      for (size_t k = lo; k < hi; ++k) lists[groups_[k]].push(dense_ ? uint32_t(k) : rows_[k]);
      if (interrupt_requested()) return std::nullopt;
    }
    return lists;
  }

  bool dense_;
  std::vector<uint32_t> firsts_;
  std::vector<uint32_t> counts_;
  std::vector<uint32_t> groups_;
  std::vector<uint32_t> rows_;
};

// A table of one scan: a key to its group number. Each table draws its own seeds.
template <class K, class Hash, class Eq>
class KeyTable {
 public:
  KeyTable(size_t capacity, Hash hash, bool dense, size_t expected_rows)
      : map_(capacity, hash, Eq()), lists_(capacity, dense, expected_rows) {}
  // Adds `row` to the group of `key`, opening the group at its first row; returns the group.
  uint32_t insert(uint32_t row, const K& key) {
    auto [it, fresh] = map_.try_emplace(key, lists_.size());
    if (fresh) {
      lists_.open(row);
    } else {
      lists_.add(it->second, row);
    }
    return it->second;
  }
  uint32_t insert_null(uint32_t row) {
    if (null_group_ == kNoGroup) {
      null_group_ = lists_.size();
      lists_.open(row);
    } else {
      lists_.add(null_group_, row);
    }
    return null_group_;
  }
  GroupLists& lists() { return lists_; }

 private:
  absl::flat_hash_map<K, uint32_t, Hash, Eq> map_;
  GroupLists lists_;
  uint32_t null_group_ = kNoGroup;
};

struct WordHash {
  HashSeeds seeds;
  size_t operator()(uint64_t w) const { return size_t(hash_word(seeds, w)); }
  size_t operator()(uint32_t w) const { return size_t(hash_word(seeds, w)); }
};

// Joins per-partition pair lists: in first-row order when asked, else partition after partition.
GroupIndex merge_partition_groups(std::vector<std::vector<GroupPair>> parts, bool sorted) {
  if (parts.size() == 1) {
    GroupIndex g = group_index_from_pairs(std::move(parts[0]));
    std::get<GroupRowLists>(g.v).sorted_by_first = sorted;
    return g;
  }
  if (!sorted) return group_index_from_partitions(std::move(parts));
  GroupIndex g = group_index_from_partitions(std::move(parts));
  sort_groups_by_first_row(std::get<GroupRowLists>(g.v));
  return g;
}

// Runs `task(p)` for every partition p on the pool and keeps the results in partition order;
// nothing once a task was stopped.
template <class Task>
std::optional<std::vector<std::vector<GroupPair>>> run_partitions(size_t n, Task task) {
  std::vector<std::optional<std::vector<GroupPair>>> parts(n);
  worker_pool().install([&] { worker_pool().parallel_for_each(n, [&](size_t p) { parts[p] = task(p); }); });
  std::vector<std::vector<GroupPair>> out(n);
  for (size_t p = 0; p < n; ++p) {
    if (!parts[p]) return std::nullopt;
    out[p] = std::move(*parts[p]);
  }
  return out;
}

// The partitioned grouping. The rows are cut into n splits; each split (one task) finds the distinct keys of its
// rows with a table of its own and sends every row, as (row, the key's number in the split), to the partition of
// its key. Partition task p then reads its rows split by split, in row order, and gives a split's key its group at
// the key's first row: its groups are those a scan of every key keeping only partition p's would find, while a
// key's bytes are compared once per split instead of once per row.
template <class K>
struct SplitRows {
  // Per partition: the split's distinct keys of that partition in order of first appearance, and its rows as
  // (row, key number); `null_key` is the number of the null key (partition 0) when the split has nulls.
  std::vector<std::vector<K>> keys;
  std::vector<std::vector<std::pair<uint32_t, uint32_t>>> rows;
  // Per partition: how many of its keys the split numbered once; the keys after them stand for one row each.
  std::vector<uint32_t> numbered;
  uint32_t null_key = kNoGroup;
};

// `scan(lo, hi, visit, visit_null)` calls `visit(row, key)` for the valid and `visit_null(row)` for
// the null rows of [lo, hi), in order; `part_of(key)` is a key's partition. Each split is scanned a
// block of rows at a time; nothing is returned once the call is asked to stop.
template <class K, class Hash, class Eq, class Scan, class PartOf>
std::optional<std::vector<SplitRows<K>>> route_splits(size_t len, size_t n, Scan scan,
                                                      PartOf part_of) {
  std::vector<SplitRows<K>> splits(n);
  const size_t q = len / n;
  const size_t cap = grouping_table_capacity();
  std::atomic<bool> stopped{false};
  worker_pool().install([&] {
    worker_pool().parallel_for_each(n, [&](size_t i) {
      const size_t lo = i * q, hi = i + 1 == n ? len : lo + q;
      SplitRows<K>& mine = splits[i];
      mine.keys.resize(n);
      mine.rows.resize(n);
      mine.numbered.assign(n, UINT32_MAX);
      for (auto& r : mine.rows) r.reserve((hi - lo) / n + (hi - lo) / (8 * n) + 16);
      // A key to its partition and its number there.
      absl::flat_hash_map<K, std::pair<uint32_t, uint32_t>, Hash, Eq> local(cap, Hash{hash_seeds_new()}, Eq());
      // Numbering equal keys once is only a saving: a split with many distinct keys stops looking them up and
      // numbers every row's key anew (the partition's table still joins equal keys).
      bool dedupe = true;
      auto visit = [&](uint32_t row, const K& key) {
        if (dedupe) {
          auto [it, fresh] = local.try_emplace(key, 0u, 0u);
          if (fresh) {
            const uint32_t part = uint32_t(part_of(key));
            it->second = {part, uint32_t(mine.keys[part].size())};
            mine.keys[part].push_back(key);
          }
          // Read before the table may be released below, which leaves `it` dangling.
          const std::pair<uint32_t, uint32_t> where = it->second;
          if (fresh) {
            if (local.size() >= kSplitDistinctKeys) {
              dedupe = false;
              const size_t left = hi - row;
              for (size_t part = 0; part < n; ++part) {
                mine.numbered[part] = uint32_t(mine.keys[part].size());
                mine.keys[part].reserve(mine.keys[part].size() + left / n + left / (8 * n) + 16);
              }
              std::exchange(local, {});
            }
          }
          mine.rows[where.first].emplace_back(row, where.second);
          return;
        }
        const uint32_t part = uint32_t(part_of(key));
        mine.rows[part].emplace_back(row, uint32_t(mine.keys[part].size()));
        mine.keys[part].push_back(key);
      };
      auto visit_null = [&](uint32_t row) {
        // A null key always falls in partition 0.
        if (mine.null_key == kNoGroup) {
          mine.null_key = uint32_t(mine.keys[0].size());
          mine.keys[0].emplace_back();
        }
        mine.rows[0].emplace_back(row, mine.null_key);
      };
      for (size_t block = lo; block < hi; block += kStopBlockRows) {
        if (interrupt_requested()) {
          stopped.store(true, std::memory_order_relaxed);
          return;
        }
        scan(block, std::min(hi, block + kStopBlockRows), visit, visit_null);
      }
    });
  });
  if (stopped.load(std::memory_order_relaxed)) return std::nullopt;
  return splits;
}

// Groups every partition from the splits' rows on the pool, a block of rows at a time; nothing once
// the call is asked to stop.
template <class K, class Table, class MakeTable>
std::optional<std::vector<std::vector<GroupPair>>> group_routed(
    const std::vector<SplitRows<K>>& splits, MakeTable make_table) {
  const size_t n = splits.size();
  return run_partitions(n, [&](size_t p) -> std::optional<std::vector<GroupPair>> {
    size_t rows = 0;
    for (const auto& split : splits) rows += split.rows[p].size();
    Table table = make_table(rows);
    std::vector<uint32_t> group_of;
    for (const auto& split : splits) {
      const std::vector<K>& keys = split.keys[p];
      const size_t numbered = std::min<size_t>(split.numbered[p], keys.size());
      group_of.assign(numbered, kNoGroup);
      const auto& routed = split.rows[p];
      for (size_t lo = 0; lo < routed.size(); lo += kStopBlockRows) {
        if (interrupt_requested()) return std::nullopt;
        const size_t hi = std::min(routed.size(), lo + kStopBlockRows);
        for (size_t i = lo; i < hi; ++i) {
          const auto [row, key] = routed[i];
          if (key >= numbered) {
            if (p == 0 && key == split.null_key) {
              table.insert_null(row);
            } else {
              table.insert(row, keys[key]);
            }
            continue;
          }
          uint32_t& g = group_of[key];
          if (g != kNoGroup) {
            table.lists().add(g, row);
          } else {
            g = p == 0 && key == split.null_key ? table.insert_null(row)
                                                : table.insert(row, keys[key]);
          }
        }
      }
    }
    return std::move(table.lists()).into_pairs();
  });
}

// ---- Numeric keys ------------------------------------------------------------------------------------------

template <class N>
using KeyWord = std::conditional_t<sizeof(N) == 4, uint32_t, uint64_t>;

// Calls `f(row, word)` for valid rows and `g(row)` for null rows, chunk after chunk.
template <class N, class F, class G>
void for_each_key(const ChunkedColumn<NumericTagOf<N>>& keys, F f, G g) {
  uint32_t offset = 0;
  keys.for_each_chunk([&](const arrow::PrimitiveArray<N>& chunk) {
    const N* v = chunk.values_span().data();
    const uint32_t n = uint32_t(chunk.len());
    if (chunk.null_count() == 0) {
      for (uint32_t i = 0; i < n; ++i) f(offset + i, KeyWord<N>(hash_key_word(v[i])));
    } else {
      const arrow::Bitmap& validity = *chunk.validity();
      for (uint32_t i = 0; i < n; ++i) {
        if (validity.get_bit_unchecked(i)) {
          f(offset + i, KeyWord<N>(hash_key_word(v[i])));
        } else {
          g(offset + i);
        }
      }
    }
    offset += n;
  });
}

template <class N>
Result<GroupIndex> hash_group_numeric(const ChunkedColumn<NumericTagOf<N>>& keys,
                                      bool multithreaded, bool sorted) {
  using W = KeyWord<N>;
  using Table = KeyTable<W, WordHash, std::equal_to<W>>;
  const size_t cap = grouping_table_capacity();
  const size_t threads = thread_count();
  const size_t len = keys.len();
  if (!multithreaded || len <= kPartitionedMinRows || threads < 2) {
    Table table(cap, WordHash{hash_seeds_new()}, true, len);
    if (len <= kStopBlockRows) {
      for_each_key<N>(
          keys, [&](uint32_t row, W w) { table.insert(row, w); },
          [&](uint32_t row) { table.insert_null(row); });
    } else {
      for (size_t lo = 0; lo < len; lo += kStopBlockRows) {
        VEXIL_TRY(check_interrupt());
        const uint32_t base = uint32_t(lo);
        for_each_key<N>(
            keys.slice(lo, kStopBlockRows), [&](uint32_t row, W w) { table.insert(base + row, w); },
            [&](uint32_t row) { table.insert_null(base + row); });
      }
    }
    return std::move(table.lists()).into_index(sorted);
  }
  // Every key belongs to one partition, so the partitions' tables hold disjoint keys: none is shared or merged.
  const std::optional<std::vector<SplitRows<W>>> splits =
      route_splits<W, WordHash, std::equal_to<W>>(
          keys.len(), threads,
          [&](size_t lo, size_t hi, auto& visit, auto& visit_null) {
            for_each_key<N>(
                keys.slice(lo, hi - lo), [&](uint32_t row, W w) { visit(uint32_t(lo) + row, w); },
                [&](uint32_t row) { visit_null(uint32_t(lo) + row); });
          },
          [&](W w) { return key_partition(uint64_t(w) * kPartitionMultiplier, threads); });
  if (!splits) return interrupted_error();
  std::optional<std::vector<std::vector<GroupPair>>> parts = group_routed<W, Table>(
      *splits, [&](size_t rows) { return Table(cap, WordHash{hash_seeds_new()}, false, rows); });
  if (!parts) return interrupted_error();
  return merge_partition_groups(std::move(*parts), sorted);
}

// ---- Byte-string keys --------------------------------------------------------------------------------------

// One row of a byte-string key: its bytes (borrowed from the column) and its hash; `data` null for a null row.
struct HashedBytes {
  const uint8_t* data;
  uint64_t len;
  uint64_t hash;
};

// The non-null marker of an empty value, whose own pointer may be null.
constexpr uint8_t kEmptyBytes[1] = {0};

struct BytesHash {
  HashSeeds seeds;
  size_t operator()(const HashedBytes& b) const { return size_t(hash_word(seeds, b.hash)); }
};
struct BytesEq {
  bool operator()(const HashedBytes& a, const HashedBytes& b) const {
    if (a.hash != b.hash) return false;
    if (a.data == nullptr || b.data == nullptr) return a.data == b.data;
    return a.len == b.len && (a.len == 0 || std::memcmp(a.data, b.data, a.len) == 0);
  }
};

template <class A, class F>
void for_each_hashed(const A& chunk, uint64_t seed, F f) {
  const size_t n = chunk.len();
  const bool nulls = chunk.null_count() != 0;
  for (size_t i = 0; i < n; ++i) {
    if (nulls && chunk.is_null_no_check(i)) {
      // The null hash is the byte hash's seed.
      f(HashedBytes{nullptr, 0, seed});
      continue;
    }
    const auto v = chunk.value_unchecked(i);
    const uint8_t* p = v.empty() ? kEmptyBytes : v.data();
    f(HashedBytes{p, v.size(), hash_bytes_with_seed(seed, v.data(), v.size())});
  }
}

template <class Col>
Result<GroupIndex> group_binary_generic(const Col& keys, bool multithreaded, bool sorted) {
  using Table = KeyTable<HashedBytes, BytesHash, BytesEq>;
  const size_t cap = grouping_table_capacity();
  const size_t threads = thread_count();
  const uint64_t seed = null_hash(hash_seeds_new());
  if (!multithreaded || threads < 2) {
    const size_t len = keys.len();
    Table table(cap, BytesHash{hash_seeds_new()}, true, len);
    uint32_t row = 0;
    auto insert = [&](const auto& chunk) {
      for_each_hashed(chunk, seed, [&](HashedBytes b) { table.insert(row++, b); });
    };
    if (len <= kStopBlockRows) {
      keys.for_each_chunk(insert);
    } else {
      for (size_t lo = 0; lo < len; lo += kStopBlockRows) {
        VEXIL_TRY(check_interrupt());
        keys.slice(lo, kStopBlockRows).for_each_chunk(insert);
      }
    }
    return std::move(table.lists()).into_index(sorted);
  }
  // Every row is hashed once, in parallel by split; its key goes to the partition of its hash.
  const std::optional<std::vector<SplitRows<HashedBytes>>> splits =
      route_splits<HashedBytes, BytesHash, BytesEq>(
          keys.len(), threads,
          [&](size_t lo, size_t hi, auto& visit, auto&) {
            uint32_t row = uint32_t(lo);
            keys.slice(lo, hi - lo).for_each_chunk([&](const auto& chunk) {
              for_each_hashed(chunk, seed, [&](HashedBytes b) { visit(row++, b); });
            });
          },
          [&](const HashedBytes& b) { return key_partition(b.hash, threads); });
  if (!splits) return interrupted_error();
  std::optional<std::vector<std::vector<GroupPair>>> parts = group_routed<HashedBytes, Table>(
      *splits, [&](size_t rows) { return Table(cap, BytesHash{hash_seeds_new()}, false, rows); });
  if (!parts) return interrupted_error();
  return merge_partition_groups(std::move(*parts), sorted);
}

}  // namespace

size_t grouping_table_capacity() { return worker_pool().is_worker_thread() ? 0 : 512; }

Result<GroupIndex> hash_group_column(const UInt32Column& keys, bool multithreaded, bool sorted) {
  return hash_group_numeric<uint32_t>(keys, multithreaded, sorted);
}
Result<GroupIndex> hash_group_column(const UInt64Column& keys, bool multithreaded, bool sorted) {
  return hash_group_numeric<uint64_t>(keys, multithreaded, sorted);
}
Result<GroupIndex> hash_group_column(const Float32Column& keys, bool multithreaded, bool sorted) {
  return hash_group_numeric<float>(keys, multithreaded, sorted);
}
Result<GroupIndex> hash_group_column(const Float64Column& keys, bool multithreaded, bool sorted) {
  return hash_group_numeric<double>(keys, multithreaded, sorted);
}

template <NumericTag T>
GroupIndex sorted_key_slices(const ChunkedColumn<T>& keys, bool multithreaded) {
  using N = typename T::Native;
  const ChunkedColumn<T> one = keys.n_chunks() == 1 ? keys : keys.rechunk();
  if (is_verbose_enabled()) write_diagnostic("group_by keys are sorted; running sorted key fast path\n");
  const size_t len = one.len();
  GroupSlices out;
  if (len == 0) return GroupIndex{std::move(out)};
  const size_t nc = one.null_count();
  if (nc == len) {
    out.slices.push_back({0, uint32_t(len)});
    return GroupIndex{std::move(out)};
  }
  const arrow::PrimitiveArray<N>& chunk = one.chunk(0);
  const bool nulls_first = nc > 0 && chunk.is_null_no_check(0);
  std::span<const N> values = chunk.values_span().subspan(nulls_first ? nc : 0, len - nc);
  const size_t threads = thread_count();
  if (!multithreaded || threads < 2) {
    out.slices = arrow::slice_groups_from_sorted_runs<N>(values, uint32_t(nc), nulls_first, 0);
    return GroupIndex{std::move(out)};
  }
  const bool descending = one.is_sorted_flag() == Sortedness::Descending;
  const std::vector<arrow::SortedPiece> pieces = arrow::split_sorted_values<N>(values, threads, descending);
  std::vector<std::vector<GroupSlice>> parts(pieces.size());
  worker_pool().install([&] {
    worker_pool().parallel_for_each(pieces.size(), [&](size_t i) {
      const arrow::SortedPiece& p = pieces[i];
      const bool last = i + 1 == pieces.size();
      // The null group comes from the first piece when the nulls lead, from the last piece otherwise.
      const uint32_t nulls = nulls_first ? (i == 0 ? uint32_t(nc) : 0) : (last ? uint32_t(nc) : 0);
      const uint32_t base = uint32_t(p.start) + (nulls_first && i > 0 ? uint32_t(nc) : 0);
      parts[i] = arrow::slice_groups_from_sorted_runs<N>(values.subspan(p.start, p.len), nulls,
                                                         nulls_first && i == 0, base);
    });
  });
  out.slices = flatten_in_parallel<GroupSlice>(parts);
  return GroupIndex{std::move(out)};
}

template <NumericTag T>
Result<GroupIndex> build_numeric_groups(const ChunkedColumn<T>& keys, bool multithreaded,
                                        bool sorted) {
  using N = typename T::Native;
  if (keys.is_sorted_flag() != Sortedness::Not) return sorted_key_slices(keys, multithreaded);
  if constexpr (std::is_same_v<N, uint32_t> || std::is_same_v<N, uint64_t> || std::is_floating_point_v<N>) {
    return hash_group_column(keys, multithreaded, sorted);
  } else if constexpr (sizeof(N) == 4) {
    return hash_group_column(reinterpret_as_u32(keys), multithreaded, sorted);
  } else if constexpr (sizeof(N) == 8) {
    return hash_group_column(reinterpret_as_u64(keys), multithreaded, sorted);
  } else {
    // Narrow integers widen with wrap-around: distinct keys stay distinct and nulls stay null.
    ChunkVec chunks;
    keys.for_each_chunk([&](const arrow::PrimitiveArray<N>& a) {
      arrow::Vec<uint32_t> out(a.len());
      const N* v = a.values_span().data();
      for (size_t i = 0; i < a.len(); ++i) out[i] = uint32_t(int32_t(v[i]));
      chunks.push_back(std::make_unique<arrow::PrimitiveArray<uint32_t>>(arrow::PrimitiveArray<uint32_t>::new_unchecked(
          data_type_to_arrow(DataType::uint32()), arrow::Buffer<uint32_t>(std::move(out)), a.optional_validity())));
    });
    return hash_group_column(UInt32Column::from_chunks(keys.name_str(), std::move(chunks)), multithreaded, sorted);
  }
}

Result<GroupIndex> group_binary_keys(const BinaryColumn& keys, bool multithreaded, bool sorted) {
  return group_binary_generic(keys, multithreaded, sorted);
}
Result<GroupIndex> group_binary_keys(const BinaryOffsetColumn& keys, bool multithreaded,
                                     bool sorted) {
  return group_binary_generic(keys, multithreaded, sorted);
}

Result<GroupIndex> group_boolean_keys(const BooleanColumn& keys, bool multithreaded, bool sorted) {
  ChunkVec chunks;
  keys.for_each_chunk([&](const arrow::BooleanArray& a) {
    arrow::Vec<uint32_t> out(a.len());
    for (size_t i = 0; i < a.len(); ++i) out[i] = a.value_unchecked(i) ? 1u : 0u;
    chunks.push_back(std::make_unique<arrow::PrimitiveArray<uint32_t>>(arrow::PrimitiveArray<uint32_t>::new_unchecked(
        data_type_to_arrow(DataType::uint32()), arrow::Buffer<uint32_t>(std::move(out)), a.optional_validity())));
  });
  const bool mt = multithreaded && thread_count() >= 2;
  return build_numeric_groups(UInt32Column::from_chunks(keys.name_str(), std::move(chunks)), mt, sorted);
}

#define VEXIL_INSTANTIATE_GROUPING(T)                                                       \
  template Result<GroupIndex> build_numeric_groups<T>(const ChunkedColumn<T>&, bool, bool); \
  template GroupIndex sorted_key_slices<T>(const ChunkedColumn<T>&, bool);
VEXIL_FOR_EACH_SERIES_NUMERIC_TAG(VEXIL_INSTANTIATE_GROUPING)
#undef VEXIL_INSTANTIATE_GROUPING

}  // namespace vexil
