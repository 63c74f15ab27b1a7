/// Hash joins of two DataFrames on evaluated key Series: the entry, the inner, left, right and full paths, the
/// combination of both halves under the suffix rule, and the merge of a full join's key columns.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "vexil-core/frame/frame.h"
#include "vexil-core/series/series.h"
#include "vexil-error/result.h"
#include "vexil-ops/frame/join/args.h"
#include "vexil-ops/frame/join/hash_join.h"

namespace vexil::ops {

/// Options of one join type, carried through the entry unread.
struct JoinTypeOptions {
  virtual ~JoinTypeOptions() = default;
};

/// Names of right-hand columns a path leaves out: absent means the column named like the right key; present
/// means exactly these names (names the frame lacks are ignored).
using DropNames = std::optional<std::vector<NameStr>>;

/// Joins `left` and `right` on the key Series (one per key, evaluated on each frame; equal counts). Several keys
/// are row-encoded into one. With `check_rechunk` (the executor's call) a fragmented frame is rechunked first,
/// unless VEXIL_NO_CHUNKED_JOIN is set or the join is a left join. `verbose` writes the rechunk lines to
/// standard error.
Result<DataFrame> join_data_frames(const DataFrame& left, const DataFrame& right, std::vector<Series> left_keys,
                                   std::vector<Series> right_keys, JoinArgs args,
                                   std::shared_ptr<const JoinTypeOptions> options, bool check_rechunk, bool verbose);

Result<DataFrame> join_inner_on_series(const DataFrame& left, const DataFrame& right, const Series& left_key,
                                       const Series& right_key, const JoinArgs& args, DropNames drop);
Result<DataFrame> left_join_on_keys(const DataFrame& left, const DataFrame& right, const Series& left_key,
                                    const Series& right_key, const JoinArgs& args, DropNames drop);
/// A left join with the frames swapped; the left frame loses its key columns (or `drop`).
Result<DataFrame> right_join_on_keys(const DataFrame& left, const DataFrame& right, const Series& left_key,
                                     const Series& right_key, const JoinArgs& args, DropNames drop);
Result<DataFrame> join_full_on_series(const DataFrame& left, const DataFrame& right, const Series& left_key,
                                      const Series& right_key, const JoinArgs& args);

/// The left-join halves: the gathered left frame and the gathered right frame without its keys.
Result<std::pair<DataFrame, DataFrame>> materialize_left_join(const DataFrame& left, const DataFrame& right,
                                                              const Series& left_key, const Series& right_key,
                                                              const JoinArgs& args, const DropNames& drop);

/// Puts the halves side by side; a right name already on the left gets the suffix ("_right" when absent). A
/// result that would hold a name twice fails with Duplicate.
Result<DataFrame> combine_join_results(DataFrame left, DataFrame right, const std::optional<NameStr>& suffix);
/// Replaces each left key column of a full join's result by the first non-null of it and its right key column,
/// and removes the right key columns (a name repeated among the right keys is removed once).
Result<DataFrame> merge_full_join_keys(DataFrame joined, std::span<const NameStr> left_keys,
                                       std::span<const NameStr> right_keys, const std::optional<NameStr>& suffix,
                                       const DataFrame& left_input);

/// Refuses keys whose category codes cannot be compared, at the top level or inside lists nested alike:
/// Categorical against Enum (ComputeError), or two maps of different sources (StringCacheMismatch).
Status categorical_source_check(const DataType& left, const DataType& right);

/// Refuses a pair of key columns of different DataTypes (ComputeError naming both), as every join checks its
/// keys before joining.
Status join_key_types_check(const Field& left, const Field& right);
/// Makes two category keys whose codes cannot be compared (see `categorical_source_check`) comparable: both
/// take one merged category map, the right key's codes re-encoded into it, names kept; lists of category
/// values, at any depth, have their values merged alike. Other keys are left as they are. A pair that cannot
/// be merged (an Enum against a Categorical, maps of different string caches) is the merge's error.
Status make_category_keys_comparable(Series& left, Series& right);

/// Row-encodes several key Series into one BinaryOffset key; with `join_nulls` off a row with any null key is
/// a null key. No keys is an InvalidOperation.
Result<Series> encode_join_keys(std::span<const Series> keys, bool join_nulls);
/// Several integer keys packed into one UInt64 key per side, the same word for equal key tuples, when every
/// column is an integer type and the product of their value ranges fits a word; nullopt otherwise (and when
/// `join_nulls` meets a null key).
std::optional<std::pair<Series, Series>> pack_integer_join_keys(std::span<const Series> left,
                                                                std::span<const Series> right, bool join_nulls);
/// The left-join ids of two sets of key columns (one frame of keys per side), through their encoded keys.
Result<LeftJoinIds> left_join_multiple_keys(const DataFrame& left_keys, const DataFrame& right_keys,
                                            bool join_nulls);

}  // namespace vexil::ops
