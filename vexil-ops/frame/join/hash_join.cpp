/// Hash-join cores: keys are read straight from one contiguous key array per side, the build side is cut into
/// one open-addressing table per partition (hi64(hash * partitions)), and probes run one portion per thread in
/// two passes (match, then write into place), so the output needs no concatenation.
#include "vexil-ops/frame/join/hash_join.h"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <numeric>
#include <variant>

#include "vexil-arrow/array/binary/binary.h"
#include "vexil-arrow/array/binview/binview.h"
#include "vexil-arrow/array/boolean/boolean.h"
#include "vexil-arrow/array/primitive/primitive.h"
#include "vexil-core/hashing/vector_hasher.h"
#include "vexil-error/macros.h"
#include "vexil-error/panic.h"
#include "vexil-utils/hash_seeds.h"
#include "vexil-utils/worker_pool.h"

namespace vexil::ops {

namespace {

constexpr uint32_t kNone = 0xFFFFFFFFu;

/// A byte-string key borrowed from its key column (the column outlives every table built over it).
struct HashedBytes {
  const uint8_t* data = nullptr;
  uint64_t len = 0;
  uint64_t hash = 0;
};

inline bool key_eq(uint64_t a, uint64_t b) { return a == b; }
inline bool key_eq(const HashedBytes& a, const HashedBytes& b) {
  return a.hash == b.hash && a.len == b.len && (a.len == 0 || std::memcmp(a.data, b.data, a.len) == 0);
}

inline uint64_t partition_of(uint64_t hash, uint64_t n) {
  return uint64_t((static_cast<unsigned __int128>(hash) * n) >> 64);
}

/// Numeric keys read as values of T; the key is the value's canonical word (floats: one NaN, -0.0 as +0.0).
template <class T>
struct NumSide {
  using Key = uint64_t;
  const T* values = nullptr;
  const arrow::Bitmap* validity = nullptr;
  size_t n = 0;
  size_t nulls = 0;
  bool all_null = false;
  std::vector<T> owned;  // values converted from a narrower type
  Series owner;          // keeps the key buffers alive
  size_t len() const { return n; }
  bool valid(size_t i) const { return !all_null && (!validity || validity->get_bit_unchecked(i)); }
  Key key(size_t i) const { return hash_key_word(values[i]); }
  static uint64_t hash(const HashSeeds& s, Key k) { return hash_word(s, k); }
  /// Integer keys of a dense range may be looked up in a direct table instead of hashed.
  static constexpr bool kDirectKeys = std::is_integral_v<T>;
  NumSide() : owner(series_new_null(NameStr(), 0)) {}
};

/// The length that marks a null byte-string key.
constexpr uint64_t kNullBytes = ~uint64_t{0};

struct BytesSide {
  using Key = HashedBytes;
  std::vector<HashedBytes> keys;
  size_t n = 0;
  size_t nulls = 0;
  Series owner;
  size_t len() const { return n; }
  bool valid(size_t i) const { return keys[i].len != kNullBytes; }
  const Key& key(size_t i) const { return keys[i]; }
  static uint64_t hash(const HashSeeds&, const Key& k) { return k.hash; }
  static constexpr bool kDirectKeys = false;
  BytesSide() : owner(series_new_null(NameStr(), 0)) {}
};

using KeySide = std::variant<NumSide<uint32_t>, NumSide<uint64_t>, NumSide<float>, NumSide<double>, BytesSide>;

/// Splits [0, n) into `parts` ranges; the bounds have parts + 1 entries.
std::vector<size_t> portion_bounds(size_t n, size_t parts) {
  parts = std::max<size_t>(1, std::min(parts, std::max<size_t>(n, 1)));
  std::vector<size_t> b(parts + 1);
  for (size_t i = 0; i <= parts; ++i) b[i] = n / parts * i + std::min(i, n % parts);
  return b;
}

size_t join_threads() { return thread_count(); }

const arrow::Array* single_chunk(const Series& s) {
  return s.chunks().empty() ? nullptr : s.chunks()[0].get();
}

template <class T, class Src>
void fill_num_side(NumSide<T>& side, const Series& phys) {
  side.owner = phys;
  side.n = phys.len();
  side.nulls = phys.null_count();
  const arrow::Array* a = single_chunk(phys);
  if (a == nullptr || side.n == 0) return;
  const auto& arr = static_cast<const arrow::PrimitiveArray<Src>&>(*a);
  side.validity = arr.validity();
  if constexpr (std::is_same_v<T, Src>) {
    side.values = arr.values_span().data();
  } else if constexpr (std::is_integral_v<Src> && sizeof(Src) == sizeof(T)) {
    // A signed integer and its unsigned counterpart may read each other's storage: no copy.
    side.values = reinterpret_cast<const T*>(arr.values_span().data());
  } else {
    // Narrow integers widen through their unsigned bit pattern: equal values keep equal words.
    side.owned.resize(side.n);
    auto src = arr.values_span();
    for (size_t i = 0; i < side.n; ++i) side.owned[i] = T(std::make_unsigned_t<Src>(src[i]));
    side.values = side.owned.data();
  }
}

/// Hashes every key of every chunk, in parallel unless `parallel` is false; the chunks are read where they are
/// (no rechunk).
void fill_bytes_side(BytesSide& side, const Series& phys, const HashSeeds& seeds, bool parallel) {
  side.owner = phys;
  side.n = phys.len();
  side.nulls = phys.null_count();
  side.keys.resize(side.n);
  const uint64_t seed = null_hash(seeds);
  const bool offsets = phys.dtype().is(DTag::BinaryOffset);
  size_t start = 0;
  for (const auto& chunk : phys.chunks()) {
    const arrow::Array& a = *chunk;
    const size_t len = a.len();
    const arrow::Bitmap* validity = a.validity();
    HashedBytes* out = side.keys.data() + start;
    auto fill = [&](auto value_at) {
      auto range = [&](size_t lo, size_t hi) {
        for (size_t i = lo; i < hi; ++i) {
          if (validity && !validity->get_bit_unchecked(i)) {
            out[i] = HashedBytes{nullptr, kNullBytes, 0};
            continue;
          }
          auto [p, l] = value_at(i);
          out[i] = HashedBytes{p, l, hash_bytes_with_seed(seed, p, l)};
        }
      };
      if (parallel) {
        worker_pool().parallel_for(0, len, range, 4096);
      } else {
        range(0, len);
      }
    };
    if (offsets) {
      const auto& arr = static_cast<const arrow::BinaryArray<int64_t>&>(a);
      const int64_t* off = arr.offsets().buffer().data();
      const uint8_t* vals = arr.values().data();
      fill([&](size_t i) { return std::pair<const uint8_t*, uint64_t>(vals + off[i], uint64_t(off[i + 1] - off[i])); });
    } else {
      auto views_of = [&](const auto& arr) {
        const auto* views = arr.views().data();
        const auto* bufs = arr.data_buffers()->data();
        fill([&](size_t i) {
          return std::pair<const uint8_t*, uint64_t>(arrow::view_value_ptr(views[i], bufs), views[i].length);
        });
      };
      if (phys.dtype().is(DTag::String)) {
        views_of(static_cast<const arrow::Utf8ViewArray&>(a));
      } else {
        views_of(static_cast<const arrow::BinaryViewArray&>(a));
      }
    }
    start += len;
  }
}

enum class KeyClass { Bits32, Bits64, F32, F64, Bytes, Unsupported };

KeyClass key_class(const DataType& phys) {
  switch (phys.tag()) {
    case DTag::Boolean:
    case DTag::Int8:
    case DTag::Int16:
    case DTag::Int32:
    case DTag::UInt32:
    case DTag::Null: return KeyClass::Bits32;
    case DTag::Int64:
    case DTag::UInt64: return KeyClass::Bits64;
    case DTag::Float32: return KeyClass::F32;
    case DTag::Float64: return KeyClass::F64;
    case DTag::String:
    case DTag::Binary:
    case DTag::BinaryOffset: return KeyClass::Bytes;
    default: return KeyClass::Unsupported;
  }
}

/// The key of one side in the form the tables read; the Series is one chunk of its physical type.
KeySide prepare_side(const Series& key, KeyClass cls, const HashSeeds& seeds, bool parallel = true) {
  Series phys = series_to_physical(key);
  if (phys.n_chunks() > 1 && cls != KeyClass::Bytes) phys = phys.rechunk();
  switch (cls) {
    case KeyClass::Bits32: {
      NumSide<uint32_t> s;
      switch (phys.dtype().tag()) {
        case DTag::Int8: fill_num_side<uint32_t, int8_t>(s, phys); break;
        case DTag::Int16: fill_num_side<uint32_t, int16_t>(s, phys); break;
        case DTag::Int32: fill_num_side<uint32_t, int32_t>(s, phys); break;
        case DTag::UInt32: fill_num_side<uint32_t, uint32_t>(s, phys); break;
        case DTag::Boolean: {
          s.owner = phys;
          s.n = phys.len();
          s.nulls = phys.null_count();
          s.owned.resize(s.n);
          if (const arrow::Array* a = single_chunk(phys); a != nullptr && s.n > 0) {
            const auto& arr = static_cast<const arrow::BooleanArray&>(*a);
            s.validity = arr.validity();
            for (size_t i = 0; i < s.n; ++i) s.owned[i] = arr.values().get_bit_unchecked(i) ? 1 : 0;
          }
          s.values = s.owned.data();
          break;
        }
        default:  // Null: every row a null key
          s.owner = phys;
          s.n = phys.len();
          s.nulls = s.n;
          s.all_null = true;
          s.owned.assign(s.n, 0);  // probes read a value of every row, valid or not
          s.values = s.owned.data();
          break;
      }
      return s;
    }
    case KeyClass::Bits64: {
      NumSide<uint64_t> s;
      if (phys.dtype().is(DTag::Int64)) {
        fill_num_side<uint64_t, int64_t>(s, phys);
      } else {
        fill_num_side<uint64_t, uint64_t>(s, phys);
      }
      return s;
    }
    case KeyClass::F32: {
      NumSide<float> s;
      fill_num_side<float, float>(s, phys);
      return s;
    }
    case KeyClass::F64: {
      NumSide<double> s;
      fill_num_side<double, double>(s, phys);
      return s;
    }
    case KeyClass::Bytes: {
      BytesSide s;
      fill_bytes_side(s, phys, seeds, parallel);
      return s;
    }
    case KeyClass::Unsupported: break;
  }
  panic("unsupported join key");
}

// ---- Key tables ------------------------------------------------------------------------------------------

/// A table slot. While building, `start` holds the key's group; once the rows are laid out it holds the
/// group's first position in the row layout and `count` its row count (0: an empty slot).
template <class K>
struct Slot {
  K key{};
  uint32_t start = 0;
  uint32_t count = 0;
};

/// A match: the first position of the group's rows (high half) and their count (low half); 0 for none.
using Match = uint64_t;
inline Match make_match(uint32_t start, uint32_t count) { return (uint64_t(start) << 32) | count; }
inline uint32_t match_start(Match m) { return uint32_t(m >> 32); }
inline uint32_t match_count(Match m) { return uint32_t(m); }

/// The tables of a build side: one open-addressing table per partition, and one layout of the build rows of
/// every group (ascending rows per group) shared by all partitions. Groups are numbered partition after
/// partition, in first-seen order inside a partition: the table order a full join drains in.
template <class K>
struct BuiltTables {
  struct Table {
    std::vector<Slot<K>> slots;
    uint64_t mask = 0;
    const Slot<K>* slot_at(uint64_t h) const { return &slots[h & mask]; }
    Match find(const K& k, uint64_t h) const {
      size_t i = h & mask;
      while (true) {
        const Slot<K>& s = slots[i];
        if (s.count == 0) return 0;
        if (key_eq(s.key, k)) return make_match(s.start, s.count);
        i = (i + 1) & mask;
      }
    }
  };
  std::vector<Table> tables;
  std::vector<uint32_t> offsets;  // groups + 1 entries into `rows`
  std::vector<RowIdx> rows;
  uint32_t null_group = kNone;  // the group of the build rows with a null key, when any
  size_t distinct_non_null = 0;
  // Direct form (integer keys of a dense range): the match of key word `lo + w` at `direct[w]`, groups in key
  // order; `tables` is then empty.
  bool is_direct = false;
  uint64_t lo = 0;
  arrow::Vec<Match> direct;
  // With unique build keys, the build row of key word `lo + w` at `direct_row[w]` (kNone for none): the probes
  // read a word of 4 bytes and write their pairs without a branch per row.
  arrow::Vec<RowIdx> direct_row;
  size_t groups() const { return offsets.empty() ? 0 : offsets.size() - 1; }
  Match null_match() const {
    if (null_group == kNone) return 0;
    return make_match(offsets[null_group], offsets[null_group + 1] - offsets[null_group]);
  }
};

size_t table_capacity(size_t keys) { return std::bit_ceil(std::max<size_t>(16, keys + keys / 2 + 1)); }

/// Builds the table of one partition over `rows` (ascending), whose hashes are `hashes` (or computed when
/// null). Writes the group of every row into `group_of` and the per-group counts into `counts`.
template <class Side>
void build_partition(const Side& side, const HashSeeds& seeds, std::span<const RowIdx> rows, const uint64_t* hashes,
                     typename BuiltTables<typename Side::Key>::Table& table, uint32_t* group_of,
                     std::vector<uint32_t>& counts, uint32_t& null_group) {
  using K = typename Side::Key;
  table.slots.assign(table_capacity(rows.size()), Slot<K>{});
  table.mask = table.slots.size() - 1;
  counts.clear();
  uint32_t next = 0;
  for (size_t j = 0; j < rows.size(); ++j) {
    const RowIdx r = rows[j];
    uint32_t g;
    if (!side.valid(r)) {
      if (null_group == kNone) {
        null_group = next++;
        counts.push_back(0);
      }
      g = null_group;
    } else {
      const K& k = side.key(r);
      const uint64_t h = hashes ? hashes[j] : Side::hash(seeds, k);
      size_t i = h & table.mask;
      while (true) {
        Slot<K>& s = table.slots[i];
        if (s.count == 0) {
          s.key = k;
          s.count = 1;
          s.start = g = next++;
          counts.push_back(0);
          break;
        }
        if (key_eq(s.key, k)) {
          g = s.start;
          break;
        }
        i = (i + 1) & table.mask;
      }
    }
    group_of[j] = g;
    ++counts[g];
  }
}

/// A direct table is used when the build keys span at most this many words per build row (and 2^26 in all).
constexpr uint64_t kDirectSpanPerRow = 4;
constexpr uint64_t kDirectMaxSpan = uint64_t{1} << 26;

/// Builds the direct form when the integer build keys are dense enough; false leaves `out` untouched.
template <class Side>
bool build_direct_table(const Side& side, BuiltTables<uint64_t>& out) {
  const size_t n = side.len();
  uint64_t lo = UINT64_MAX, hi = 0;
  size_t valid = 0;
  for (size_t i = 0; i < n; ++i) {
    if (!side.valid(i)) continue;
    const uint64_t w = side.key(i);
    lo = std::min(lo, w);
    hi = std::max(hi, w);
    ++valid;
  }
  if (valid == 0) return false;
  const uint64_t span = hi - lo + 1;  // no wrap: hi - lo < 2^64 - 1 unless the keys cover every word
  if (hi - lo >= kDirectMaxSpan || span > std::max<uint64_t>(1024, kDirectSpanPerRow * valid)) return false;
  arrow::Vec<uint32_t> counts;
  counts.resize(span, 0);
  for (size_t i = 0; i < n; ++i) {
    if (side.valid(i)) ++counts[side.key(i) - lo];
  }
  // Groups in key order, the null keys last; every group's rows ascend.
  out.is_direct = true;
  out.lo = lo;
  out.direct.resize(span, 0);
  out.offsets.clear();
  out.offsets.push_back(0);
  arrow::Vec<uint32_t> cursor = arrow::Vec<uint32_t>::with_capacity(span);
  cursor.set_len(span);  // every word is written below
  uint32_t at = 0;
  for (uint64_t w = 0; w < span; ++w) {
    cursor[w] = at;
    if (counts[w] == 0) continue;
    out.direct[w] = make_match(at, counts[w]);
    at += counts[w];
    out.offsets.push_back(at);
  }
  out.distinct_non_null = out.offsets.size() - 1;
  const uint32_t null_start = at;
  if (valid < n) {
    out.null_group = uint32_t(out.offsets.size() - 1);
    out.offsets.push_back(uint32_t(n));
  }
  if (out.distinct_non_null == valid) {
    out.direct_row.resize(span, kNone);
    for (size_t i = 0; i < n; ++i) {
      if (side.valid(i)) out.direct_row[side.key(i) - lo] = RowIdx(i);
    }
  }
  out.rows.resize(n);
  uint32_t null_at = null_start;
  for (size_t i = 0; i < n; ++i) {
    if (side.valid(i)) {
      out.rows[cursor[side.key(i) - lo]++] = RowIdx(i);
    } else {
      out.rows[null_at++] = RowIdx(i);
    }
  }
  return true;
}

template <class Side>
BuiltTables<typename Side::Key> build_tables(const Side& side, const HashSeeds& seeds) {
  using K = typename Side::Key;
  BuiltTables<K> out;
  if constexpr (Side::kDirectKeys) {
    if (build_direct_table(side, out)) return out;
  }
  const size_t n = side.len();
  const size_t threads = join_threads();
  const size_t parts = (n >= kPartitionedBuildThreshold && threads > 1) ? threads : 1;
  std::vector<RowIdx> part_rows(n);
  std::vector<uint64_t> part_hashes;
  std::vector<size_t> part_start(parts + 1, 0);
  if (parts == 1) {
    std::iota(part_rows.begin(), part_rows.end(), RowIdx{0});
    part_start[1] = n;
  } else {
    // Count per (portion, partition), then scatter each portion's rows in order, so every partition's rows
    // ascend. Null keys go to partition 0.
    const auto bounds = portion_bounds(n, threads);
    const size_t portions = bounds.size() - 1;
    std::vector<uint64_t> hashes(n);
    std::vector<size_t> counts(portions * parts, 0);
    worker_pool().parallel_for_each(portions, [&](size_t t) {
      size_t* c = &counts[t * parts];
      for (size_t i = bounds[t]; i < bounds[t + 1]; ++i) {
        const bool valid = side.valid(i);
        const uint64_t h = valid ? Side::hash(seeds, side.key(i)) : 0;
        hashes[i] = h;
        ++c[valid ? partition_of(h, parts) : 0];
      }
    });
    std::vector<size_t> offsets(portions * parts);
    size_t run = 0;
    for (size_t p = 0; p < parts; ++p) {
      part_start[p] = run;
      for (size_t t = 0; t < portions; ++t) {
        offsets[t * parts + p] = run;
        run += counts[t * parts + p];
      }
    }
    part_start[parts] = run;
    part_hashes.resize(n);
    worker_pool().parallel_for_each(portions, [&](size_t t) {
      size_t* o = &offsets[t * parts];
      for (size_t i = bounds[t]; i < bounds[t + 1]; ++i) {
        const size_t pos = o[side.valid(i) ? partition_of(hashes[i], parts) : 0]++;
        part_rows[pos] = RowIdx(i);
        part_hashes[pos] = hashes[i];
      }
    });
  }
  out.tables.resize(parts);
  std::vector<std::vector<uint32_t>> group_counts(parts);
  std::vector<uint32_t> local_null(parts, kNone);
  std::vector<uint32_t> group_of(n);
  worker_pool().parallel_for_each(parts, [&](size_t p) {
    const size_t s = part_start[p];
    const size_t e = part_start[p + 1];
    build_partition(side, seeds, std::span<const RowIdx>(part_rows.data() + s, e - s),
                    part_hashes.empty() ? nullptr : part_hashes.data() + s, out.tables[p], group_of.data() + s,
                    group_counts[p], local_null[p]);
  });
  // Number the groups globally and lay out their rows; the slots then point at their rows.
  std::vector<uint32_t> base(parts + 1, 0);
  for (size_t p = 0; p < parts; ++p) {
    if (local_null[p] != kNone) out.null_group = base[p] + local_null[p];
    base[p + 1] = base[p] + uint32_t(group_counts[p].size());
  }
  out.offsets.assign(size_t(base[parts]) + 1, 0);
  for (size_t p = 0; p < parts; ++p) {
    for (size_t g = 0; g < group_counts[p].size(); ++g) out.offsets[base[p] + g + 1] = group_counts[p][g];
  }
  for (size_t g = 0; g < base[parts]; ++g) out.offsets[g + 1] += out.offsets[g];
  out.rows.resize(n);
  worker_pool().parallel_for_each(parts, [&](size_t p) {
    const uint32_t b = base[p];
    std::vector<uint32_t> cursor(group_counts[p].size());
    for (size_t g = 0; g < cursor.size(); ++g) cursor[g] = out.offsets[b + g];
    for (size_t j = part_start[p]; j < part_start[p + 1]; ++j) out.rows[cursor[group_of[j]]++] = part_rows[j];
    for (Slot<K>& s : out.tables[p].slots) {
      if (s.count == 0) continue;
      const uint32_t g = b + s.start;
      s.start = out.offsets[g];
      s.count = out.offsets[g + 1] - out.offsets[g];
    }
  });
  out.distinct_non_null = base[parts] - (out.null_group == kNone ? 0 : 1);
  return out;
}

/// The distinct build keys as validation counts them: the null key counts only when nulls match.
template <class K>
size_t build_key_count(const BuiltTables<K>& t, bool join_nulls) {
  return t.distinct_non_null + (join_nulls && t.null_group != kNone ? 1 : 0);
}

/// The match of every probe row, and where each probe portion's output starts.
struct ProbeMatches {
  arrow::Vec<Match> match;
  std::vector<size_t> bounds;
  std::vector<size_t> out_start;  // portions + 1
};

/// Probe rows are looked up in blocks: the slots of a whole block are prefetched before the first compare,
/// so the cache misses of a block overlap.
constexpr size_t kProbeBlock = 16;

/// The build row a null probe key meets in a table of unique keys (kNone for none); false when the null keys
/// form a group of several rows, which the unique form does not cover.
template <class K>
bool unique_null_row(const BuiltTables<K>& t, Match null_match, RowIdx& null_row) {
  if (t.direct_row.empty()) return false;
  if (null_match == 0) {
    null_row = kNone;
    return true;
  }
  if (match_count(null_match) != 1) return false;
  null_row = t.rows[match_start(null_match)];
  return true;
}

/// The build row of probe row `i` in a table of unique keys.
template <class Side>
inline RowIdx unique_row_of(const Side& probe, const RowIdx* direct_row, uint64_t lo, uint64_t span, RowIdx null_row,
                            size_t i) {
  const uint64_t w = probe.key(i) - lo;
  const RowIdx r = w < span ? direct_row[w] : kNone;
  return probe.valid(i) ? r : null_row;
}

template <class Side>
ProbeMatches probe_matches(const Side& probe, const BuiltTables<typename Side::Key>& t, const HashSeeds& seeds,
                           bool join_nulls, bool count_unmatched, size_t threads = join_threads()) {
  ProbeMatches m;
  const size_t n = probe.len();
  m.match = arrow::Vec<Match>::with_capacity(n);
  m.match.set_len(n);  // every entry is written by the hashed probe
  m.bounds = portion_bounds(n, threads);
  const size_t portions = m.bounds.size() - 1;
  std::vector<size_t> counts(portions, 0);
  const size_t parts = t.tables.size();
  const Match null_match = join_nulls ? t.null_match() : 0;
  if constexpr (Side::kDirectKeys) {
    if (t.is_direct) {
      const uint64_t span = t.direct.size();
      const Match* direct = t.direct.data();
      // Direct lookups are cheap enough to repeat when the pairs are written: only count here.
      m.match.clear();
      RowIdx null_row = kNone;
      if (unique_null_row(t, null_match, null_row)) {
        const RowIdx* dr = t.direct_row.data();
        worker_pool().parallel_for_each(portions, [&](size_t p) {
          size_t c = 0;
          if (count_unmatched) {
            c = m.bounds[p + 1] - m.bounds[p];
          } else {
            for (size_t i = m.bounds[p]; i < m.bounds[p + 1]; ++i) {
              c += unique_row_of(probe, dr, t.lo, span, null_row, i) != kNone;
            }
          }
          counts[p] = c;
        });
        m.out_start.assign(portions + 1, 0);
        for (size_t p = 0; p < portions; ++p) m.out_start[p + 1] = m.out_start[p] + counts[p];
        return m;
      }
      worker_pool().parallel_for_each(portions, [&](size_t p) {
        size_t c = 0;
        for (size_t i = m.bounds[p]; i < m.bounds[p + 1]; ++i) {
          const uint64_t w = probe.key(i) - t.lo;
          Match mt = w < span ? direct[w] : 0;
          if (!probe.valid(i)) mt = null_match;
          c += mt == 0 ? (count_unmatched ? 1 : 0) : match_count(mt);
        }
        counts[p] = c;
      });
      m.out_start.assign(portions + 1, 0);
      for (size_t p = 0; p < portions; ++p) m.out_start[p + 1] = m.out_start[p] + counts[p];
      return m;
    }
  }
  worker_pool().parallel_for_each(portions, [&](size_t p) {
    size_t c = 0;
    uint64_t hashes[kProbeBlock];
    const typename BuiltTables<typename Side::Key>::Table* tables[kProbeBlock];
    for (size_t lo = m.bounds[p]; lo < m.bounds[p + 1]; lo += kProbeBlock) {
      const size_t hi = std::min(lo + kProbeBlock, m.bounds[p + 1]);
      for (size_t i = lo; i < hi; ++i) {
        const uint64_t h = Side::hash(seeds, probe.key(i));
        hashes[i - lo] = h;
        tables[i - lo] = &t.tables[parts == 1 ? 0 : partition_of(h, parts)];
        __builtin_prefetch(tables[i - lo]->slot_at(h));
      }
      for (size_t i = lo; i < hi; ++i) {
        const Match mt = probe.valid(i) ? tables[i - lo]->find(probe.key(i), hashes[i - lo]) : null_match;
        m.match[i] = mt;
        c += mt == 0 ? (count_unmatched ? 1 : 0) : match_count(mt);
      }
    }
    counts[p] = c;
  });
  m.out_start.assign(portions + 1, 0);
  for (size_t p = 0; p < portions; ++p) m.out_start[p + 1] = m.out_start[p] + counts[p];
  return m;
}

/// Writes the pairs of every probe row, in probe order: (probe, build) or (build, probe) when `probe_is_right`;
/// unmatched probe rows get `kNoPartner` as partner when `keep_unmatched`.
template <class K, class MatchOf>
void write_pairs_with(const ProbeMatches& m, const BuiltTables<K>& t, bool probe_is_right, bool keep_unmatched,
                      RowIdxVec& left, RowIdxVec& right, const MatchOf& match_of) {
  const size_t portions = m.bounds.size() - 1;
  RowIdx* probe_out = probe_is_right ? right.data() : left.data();
  RowIdx* build_out = probe_is_right ? left.data() : right.data();
  const RowIdx* rows = t.rows.data();
  worker_pool().parallel_for_each(portions, [&](size_t p) {
    size_t pos = m.out_start[p];
    for (size_t i = m.bounds[p]; i < m.bounds[p + 1]; ++i) {
      const Match mt = match_of(i);
      const uint32_t count = match_count(mt);
      if (count == 0) {
        if (keep_unmatched) {
          probe_out[pos] = RowIdx(i);
          build_out[pos] = kNoPartner;
          ++pos;
        }
        continue;
      }
      const RowIdx* r = rows + match_start(mt);
      if (count == 1) {
        probe_out[pos] = RowIdx(i);
        build_out[pos] = *r;
        ++pos;
      } else {
        std::fill(probe_out + pos, probe_out + pos + count, RowIdx(i));
        std::copy(r, r + count, build_out + pos);
        pos += count;
      }
    }
  });
}

/// The match of probe row `i` again, for a direct table (`m.match` is empty then).
template <class Side>
Match direct_match(const Side& probe, const BuiltTables<typename Side::Key>& t, Match null_match, size_t i) {
  const uint64_t w = probe.key(i) - t.lo;
  const Match mt = w < t.direct.size() ? t.direct[w] : 0;
  return probe.valid(i) ? mt : null_match;
}

template <class Side>
void write_pairs(const Side& probe, const ProbeMatches& m, const BuiltTables<typename Side::Key>& t, bool join_nulls,
                 bool probe_is_right, bool keep_unmatched, RowIdxVec& left, RowIdxVec& right) {
  if constexpr (Side::kDirectKeys) {
    if (t.is_direct) {
      const Match null_match = join_nulls ? t.null_match() : 0;
      RowIdx null_row = kNone;
      if (unique_null_row(t, null_match, null_row)) {
        // kNone is kNoPartner: an unmatched row of a left join is written as it comes.
        static_assert(kNone == kNoPartner);
        RowIdx* probe_out = probe_is_right ? right.data() : left.data();
        RowIdx* build_out = probe_is_right ? left.data() : right.data();
        const RowIdx* dr = t.direct_row.data();
        const uint64_t span = t.direct_row.size();
        worker_pool().parallel_for_each(m.bounds.size() - 1, [&](size_t p) {
          size_t pos = m.out_start[p];
          const size_t end = m.out_start[p + 1];
          // Every row is written at `pos`, kept by stepping on; the counts are exact, so the rows after the
          // portion's last pair have none and the loop stops before writing past it.
          for (size_t i = m.bounds[p]; i < m.bounds[p + 1] && pos < end; ++i) {
            const RowIdx r = unique_row_of(probe, dr, t.lo, span, null_row, i);
            probe_out[pos] = RowIdx(i);
            build_out[pos] = r;
            pos += (keep_unmatched || r != kNone) ? 1 : 0;
          }
        });
        return;
      }
      write_pairs_with(m, t, probe_is_right, keep_unmatched, left, right,
                       [&](size_t i) { return direct_match(probe, t, null_match, i); });
      return;
    }
  }
  write_pairs_with(m, t, probe_is_right, keep_unmatched, left, right, [&](size_t i) { return m.match[i]; });
}

/// Ids of `n` rows, every one written by the caller (the pages are first touched by the parallel writers).
RowIdxVec uninitialized_ids(size_t n) {
  RowIdxVec v = RowIdxVec::with_capacity(n);
  v.set_len(n);
  return v;
}

Status check_output_size(size_t n) {
  if (n >= kNoPartner) {
    return std::unexpected(EngineError::compute("join produced {} rows, more than a row index can address", n));
  }
  return {};
}

Status check_key_rows(size_t n) {
  if (n >= kNoPartner) {
    return std::unexpected(EngineError::compute("a join key of {} rows is more than a row index can address", n));
  }
  return {};
}

/// The pairs `m` found, written into fresh left and right id vectors.
template <class Side>
Result<std::pair<RowIdxVec, RowIdxVec>> matched_pairs(const Side& probe, const ProbeMatches& m,
                                                      const BuiltTables<typename Side::Key>& t, bool join_nulls,
                                                      bool probe_is_right, bool keep_unmatched) {
  const size_t total = m.out_start.back();
  VEXIL_TRY(check_output_size(total));
  std::pair<RowIdxVec, RowIdxVec> out{uninitialized_ids(total), uninitialized_ids(total)};
  write_pairs(probe, m, t, join_nulls, probe_is_right, keep_unmatched, out.first, out.second);
  return out;
}

template <class Side>
Result<InnerJoinIds> inner_core(const Side& left, const Side& right, JoinValidation validation, bool join_nulls,
                                const HashSeeds& seeds) {
  const bool swapped = left.len() <= right.len();
  const Side& build = swapped ? left : right;
  const Side& probe = swapped ? right : left;
  auto tables = build_tables(build, seeds);
  const size_t expected = build.len() - (join_nulls ? 0 : build.nulls);
  VEXIL_TRY(check_build_keys_unique(validation, build_key_count(tables, join_nulls), expected, swapped));
  auto m = probe_matches(probe, tables, seeds, join_nulls, false);
  VEXIL_ASSIGN_OR_RETURN(auto pairs, matched_pairs(probe, m, tables, join_nulls, swapped, false));
  InnerJoinIds out;
  out.left = std::move(pairs.first);
  out.right = std::move(pairs.second);
  out.left_sorted = !swapped;
  return out;
}

template <class Side>
Result<LeftJoinIds> left_core(const Side& left, const Side& right, JoinValidation validation, bool join_nulls,
                              const HashSeeds& seeds) {
  auto tables = build_tables(right, seeds);
  const size_t expected = right.len() - (join_nulls ? 0 : right.nulls);
  VEXIL_TRY(check_build_keys_unique(validation, build_key_count(tables, join_nulls), expected, false));
  auto m = probe_matches(left, tables, seeds, join_nulls, true);
  VEXIL_ASSIGN_OR_RETURN(auto pairs, matched_pairs(left, m, tables, join_nulls, false, true));
  LeftJoinIds out;
  out.left = std::move(pairs.first);
  out.right = std::move(pairs.second);
  return out;
}

template <class Side>
Result<FullJoinIds> full_core(const Side& left, const Side& right, JoinValidation validation, bool join_nulls,
                              const HashSeeds& seeds) {
  const bool swapped = left.len() <= right.len();
  const Side& build = swapped ? left : right;
  const Side& probe = swapped ? right : left;
  auto tables = build_tables(build, seeds);
  const size_t expected = build.len() - (join_nulls ? 0 : build.nulls);
  VEXIL_TRY(check_build_keys_unique(validation, build_key_count(tables, join_nulls), expected, swapped));
  auto m = probe_matches(probe, tables, seeds, join_nulls, true);
  // A group is matched when some probe row found it; a group's first row position names it.
  std::vector<uint8_t> matched(tables.rows.size(), 0);
  if (m.match.size() == probe.len()) {
    for (Match mt : m.match) {
      if (mt != 0) matched[match_start(mt)] = 1;
    }
  } else {
    if constexpr (Side::kDirectKeys) {
      const Match null_match = join_nulls ? tables.null_match() : 0;
      for (size_t i = 0; i < probe.len(); ++i) {
        if (const Match mt = direct_match(probe, tables, null_match, i); mt != 0) matched[match_start(mt)] = 1;
      }
    }
  }
  size_t unmatched_build = 0;
  for (size_t g = 0; g < tables.groups(); ++g) {
    if (!matched[tables.offsets[g]]) unmatched_build += tables.offsets[g + 1] - tables.offsets[g];
  }
  const size_t probed = m.out_start.back();
  VEXIL_TRY(check_output_size(probed + unmatched_build));
  FullJoinIds out;
  out.left = uninitialized_ids(probed + unmatched_build);
  out.right = uninitialized_ids(probed + unmatched_build);
  write_pairs(probe, m, tables, join_nulls, swapped, true, out.left, out.right);
  // Drain the build rows nothing matched, in table order.
  RowIdx* build_out = swapped ? out.left.data() : out.right.data();
  RowIdx* probe_out = swapped ? out.right.data() : out.left.data();
  size_t pos = probed;
  for (size_t g = 0; g < tables.groups(); ++g) {
    if (matched[tables.offsets[g]]) continue;
    for (uint32_t j = tables.offsets[g]; j < tables.offsets[g + 1]; ++j) {
      build_out[pos] = tables.rows[j];
      probe_out[pos] = kNoPartner;
      ++pos;
    }
  }
  return out;
}

/// Prepares both keys and runs `core` on them; `what` names the join in the "not yet implemented" texts.
template <class R, class Core>
Result<R> dispatch(const Series& left, const Series& right, std::string_view what, Core&& core) {
  const DataType lp = physical_dtype(left.dtype());
  const DataType rp = physical_dtype(right.dtype());
  const KeyClass lc = key_class(lp);
  const KeyClass rc = key_class(rp);
  if (lc == KeyClass::Unsupported || rc == KeyClass::Unsupported) {
    return std::unexpected(EngineError::compute("not yet implemented: {} between {} and {}", what, left.dtype(),
                                                right.dtype()));
  }
  if (lc != rc) {
    const bool bits = (lc == KeyClass::Bits32 || lc == KeyClass::Bits64) &&
                      (rc == KeyClass::Bits32 || rc == KeyClass::Bits64);
    if (bits) {
      return std::unexpected(EngineError::compute("not yet implemented: Mismatch bit repr {} between {} and {}", what,
                                                  left.dtype(), right.dtype()));
    }
    return std::unexpected(EngineError::compute("not yet implemented: {} between {} and {}", what, left.dtype(),
                                                right.dtype()));
  }
  VEXIL_TRY(check_key_rows(std::max(left.len(), right.len())));
  const HashSeeds seeds = hash_seeds_new();
  KeySide l = prepare_side(left, lc, seeds);
  KeySide r = prepare_side(right, rc, seeds);
  return std::visit(
      [&](auto& a, auto& b) -> Result<R> {
        using A = std::decay_t<decltype(a)>;
        using B = std::decay_t<decltype(b)>;
        if constexpr (std::is_same_v<A, B>) {
          return core(a, b, seeds);
        } else {
          panic("join key sides of different classes");
        }
      },
      l, r);
}

}  // namespace

// ---- A build table probed chunk by chunk -------------------------------------------------------------------

struct JoinBuildTable::Impl {
  HashSeeds seeds;
  KeyClass cls = KeyClass::Unsupported;
  DataType dtype;
  KeySide side;
  std::variant<BuiltTables<uint64_t>, BuiltTables<HashedBytes>> tables;
};

JoinBuildTable::JoinBuildTable(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
JoinBuildTable::~JoinBuildTable() = default;

bool JoinBuildTable::supports(const DataType& build, const DataType& probe) {
  const KeyClass b = key_class(physical_dtype(build));
  return b != KeyClass::Unsupported && b == key_class(physical_dtype(probe));
}

Result<std::shared_ptr<const JoinBuildTable>> JoinBuildTable::make(const Series& build_key) {
  auto impl = std::make_unique<Impl>();
  impl->dtype = build_key.dtype();
  impl->cls = key_class(physical_dtype(build_key.dtype()));
  // Callers pick these tables only for key types `supports` accepts.
  VEXIL_ASSERT(impl->cls != KeyClass::Unsupported);
  VEXIL_TRY(check_key_rows(build_key.len()));
  impl->seeds = hash_seeds_new();
  impl->side = prepare_side(build_key, impl->cls, impl->seeds);
  std::visit([&](const auto& side) { impl->tables = build_tables(side, impl->seeds); }, impl->side);
  return std::make_shared<const JoinBuildTable>(std::move(impl));
}

size_t JoinBuildTable::build_rows() const {
  return std::visit([](const auto& side) { return side.len(); }, impl_->side);
}

Result<JoinChunkIds> JoinBuildTable::probe(const Series& probe_key, bool join_nulls, bool keep_unmatched) const {
  const Impl& b = *impl_;
  VEXIL_ASSERT(key_class(physical_dtype(probe_key.dtype())) == b.cls);
  VEXIL_TRY(check_key_rows(probe_key.len()));
  // One portion on the calling thread: the pipeline runs a chunk per thread already.
  const KeySide probe = prepare_side(probe_key, b.cls, b.seeds, false);
  return std::visit(
      [&](const auto& p) -> Result<JoinChunkIds> {
        using Side = std::decay_t<decltype(p)>;
        const auto& t = std::get<BuiltTables<typename Side::Key>>(b.tables);
        const auto m = probe_matches(p, t, b.seeds, join_nulls, keep_unmatched, 1);
        VEXIL_ASSIGN_OR_RETURN(auto pairs, matched_pairs(p, m, t, join_nulls, false, keep_unmatched));
        return JoinChunkIds{std::move(pairs.first), std::move(pairs.second)};
      },
      probe);
}

Status check_build_keys_unique(JoinValidation validation, size_t build_size, size_t expected_size, bool swapped) {
  JoinValidation v = validation;
  if (swapped) {
    if (v == JoinValidation::AnyToUnique) {
      v = JoinValidation::UniqueToAny;
    } else if (v == JoinValidation::UniqueToAny) {
      v = JoinValidation::AnyToUnique;
    }
  }
  const bool needs = v == JoinValidation::AnyToUnique || v == JoinValidation::UniqueToUnique;
  if (needs && build_size != expected_size) {
    return std::unexpected(
        EngineError::compute("join keys did not fulfill {} validation", join_validation_text(validation)));
  }
  return {};
}

Status check_probe_keys_unique(JoinValidation validation, const Series& left, const Series& right,
                               bool build_shortest_table, bool join_nulls) {
  JoinValidation v = validation;
  const Series* probe = &left;
  if (build_shortest_table && left.len() <= right.len()) {
    probe = &right;
    if (v == JoinValidation::AnyToUnique) {
      v = JoinValidation::UniqueToAny;
    } else if (v == JoinValidation::UniqueToAny) {
      v = JoinValidation::AnyToUnique;
    }
  }
  if (v != JoinValidation::UniqueToAny && v != JoinValidation::UniqueToUnique) return {};
  VEXIL_ASSIGN_OR_RETURN(const size_t distinct, probe->n_unique());
  const size_t len = probe->len();
  const size_t nulls = probe->null_count();
  const bool ok = (!join_nulls && nulls > 0) ? distinct - 1 == len - nulls : distinct == len;
  if (!ok) {
    return std::unexpected(
        EngineError::compute("join keys did not fulfill {} validation", join_validation_text(validation)));
  }
  return {};
}

Result<InnerJoinIds> hash_join_inner_dispatch(const Series& left, const Series& right, JoinValidation validation,
                                              bool join_nulls) {
  VEXIL_TRY(check_probe_keys_unique(validation, left, right, true, join_nulls));
  return dispatch<InnerJoinIds>(left, right, "Hash Inner Join",
                                [&](const auto& l, const auto& r, const HashSeeds& seeds) {
                                  return inner_core(l, r, validation, join_nulls, seeds);
                                });
}

Result<LeftJoinIds> hash_join_left_dispatch(const Series& left, const Series& right, JoinValidation validation,
                                            bool join_nulls) {
  VEXIL_TRY(check_probe_keys_unique(validation, left, right, false, join_nulls));
  return dispatch<LeftJoinIds>(left, right, "Hash Left Join",
                               [&](const auto& l, const auto& r, const HashSeeds& seeds) {
                                  return left_core(l, r, validation, join_nulls, seeds);
                                });
}

Result<FullJoinIds> hash_join_full_dispatch(const Series& left, const Series& right, JoinValidation validation,
                                            bool join_nulls) {
  VEXIL_TRY(check_probe_keys_unique(validation, left, right, true, join_nulls));
  return dispatch<FullJoinIds>(left, right, "Hash Join Outer",
                               [&](const auto& l, const auto& r, const HashSeeds& seeds) {
                                  return full_core(l, r, validation, join_nulls, seeds);
                                });
}

}  // namespace vexil::ops
