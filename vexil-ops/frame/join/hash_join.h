/// Hash-join cores on one key Series per side: key preparation, partitioned key tables, the build-side and
/// probe-side uniqueness checks, and the inner, left and full probes producing row ids.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "vexil-arrow/vec/vec.h"
#include "vexil-core/series/series.h"
#include "vexil-error/result.h"
#include "vexil-ops/frame/join/args.h"

namespace vexil::ops {

/// A row position in a whole key column.
using RowIdx = uint32_t;
/// The right (or left) id of an output row without a partner.
inline constexpr RowIdx kNoPartner = 0xFFFFFFFFu;
/// A vector of row ids; grown without zero-filling, and frozen into an index buffer without a copy.
using RowIdxVec = arrow::Vec<RowIdx>;
/// At and above this many build keys the build side is cut into one table per partition.
inline constexpr size_t kPartitionedBuildThreshold = 256;

/// Matched pairs of an inner join; `left_sorted` tells that the left ids ascend (the left side probed).
struct InnerJoinIds {
  RowIdxVec left;
  RowIdxVec right;
  bool left_sorted = false;
};

/// Ids of a left join: every left row in order, each once per matching right row (ascending) or once with
/// `kNoPartner`.
struct LeftJoinIds {
  RowIdxVec left;
  RowIdxVec right;
};

/// Ids of a full join: output row i pairs `left[i]` with `right[i]`; `kNoPartner` stands for a missing side.
/// Probe rows come first, in order, then the unmatched build rows in table order.
struct FullJoinIds {
  RowIdxVec left;
  RowIdxVec right;
};

/// The pairs of one probed chunk: probe rows ascending, each with its build rows ascending.
struct JoinChunkIds {
  RowIdxVec probe;
  RowIdxVec build;
};

/// The build side of a hash join that many probe chunks meet in turn, as a streamed join probes it: the
/// tables of the in-memory join over one key Series, built once, then probed one chunk's key at a time on the
/// calling thread. Immutable once made, so probes may run on several threads at once.
class JoinBuildTable {
 public:
  struct Impl;

  /// Whether keys of these types meet in these tables: both of one supported class of physical type.
  static bool supports(const DataType& build, const DataType& probe);
  /// Builds the tables over `build_key` on the pool; its row positions are the build ids of the probes.
  static Result<std::shared_ptr<const JoinBuildTable>> make(const Series& build_key);

  explicit JoinBuildTable(std::unique_ptr<Impl> impl);
  ~JoinBuildTable();

  /// The pairs of one probe chunk's key; with `keep_unmatched` a probe row without a partner gives one pair
  /// with `kNoPartner`. A null key meets the build's null keys only with `join_nulls`.
  Result<JoinChunkIds> probe(const Series& probe_key, bool join_nulls, bool keep_unmatched) const;
  /// The number of build rows.
  size_t build_rows() const;

 private:
  std::unique_ptr<Impl> impl_;
};

/// Fails with ComputeError "join keys did not fulfill {} validation" when the build side's distinct key count
/// `build_size` differs from `expected_size` and the (mirrored when `swapped`) validation asks for unique build
/// keys.
Status check_build_keys_unique(JoinValidation validation, size_t build_size, size_t expected_size, bool swapped);
/// Checks the side that will not be hashed through its distinct-value count (`n_unique`).
Status check_probe_keys_unique(JoinValidation validation, const Series& left, const Series& right,
                               bool build_shortest_table, bool join_nulls);

/// Inner join of two keys of one physical type; the shorter side is hashed (the left one on equal lengths).
/// Different physical types panic with the "Mismatch bit repr" text.
Result<InnerJoinIds> hash_join_inner_dispatch(const Series& left, const Series& right, JoinValidation validation,
                                              bool join_nulls);
/// Left join; the right side is always hashed.
Result<LeftJoinIds> hash_join_left_dispatch(const Series& left, const Series& right, JoinValidation validation,
                                            bool join_nulls);
/// Full join; the shorter side is hashed (the left one on equal lengths).
Result<FullJoinIds> hash_join_full_dispatch(const Series& left, const Series& right, JoinValidation validation,
                                            bool join_nulls);

}  // namespace vexil::ops
