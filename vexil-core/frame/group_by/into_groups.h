/// Grouping one key column into a GroupIndex: runs of a column flagged sorted become RowSlices; every other key is
/// hashed into RowLists, on one thread or in hash partitions on the WorkerPool. Several key columns are grouped
/// as one byte-string column of their encoded rows (`group_binary_keys`).
#pragma once

#include <cstdint>

#include "vexil-core/chunked_array/chunked_array.h"
#include "vexil-core/frame/group_by/group_index.h"
#include "vexil-error/result.h"

namespace vexil {

// The flags every builder takes: `multithreaded` permits the WorkerPool (its partitioned paths need
// two threads or more); `sorted` asks for groups in order of first appearance (`sorted_by_first`
// set). Without `sorted` the group order is free. Nulls form one group; -0.0 and 0.0 are one key,
// and so are all NaNs. The hash groupings look at the stop flag between blocks of rows and fail
// with the interrupted error once the call is asked to stop.

/// Returns the initial room of a grouping table: 512 outside the WorkerPool, 0 on one of its threads.
size_t grouping_table_capacity();

/// Hash-groups numeric keys by their key bits (the float members by canonical bits). The partitioned path is
/// taken with `multithreaded`, more than 1000 rows and two or more pool threads.
Result<GroupIndex> hash_group_column(const UInt32Column& keys, bool multithreaded, bool sorted);
Result<GroupIndex> hash_group_column(const UInt64Column& keys, bool multithreaded, bool sorted);
Result<GroupIndex> hash_group_column(const Float32Column& keys, bool multithreaded, bool sorted);
Result<GroupIndex> hash_group_column(const Float64Column& keys, bool multithreaded, bool sorted);

/// Groups a numeric key column: a column flagged sorted by `sorted_key_slices`, any other by its bits (Int32 and
/// Int64 reinterpreted as unsigned, Int8 and Int16 widened with wrap-around) through `hash_group_column`.
template <NumericTag T>
Result<GroupIndex> build_numeric_groups(const ChunkedColumn<T>& keys, bool multithreaded,
                                        bool sorted);

/// Returns the RowSlices of the runs of a column flagged sorted (its nulls as one group at the end they stand
/// at), scanning pieces in parallel when `multithreaded` and the pool has two threads or more.
template <NumericTag T>
GroupIndex sorted_key_slices(const ChunkedColumn<T>& keys, bool multithreaded);

/// Groups byte-string keys by their bytes (a null differs from the empty value); every row is hashed once. With
/// `multithreaded` and two or more pool threads the rows are hashed and grouped in parallel at any length.
Result<GroupIndex> group_binary_keys(const BinaryColumn& keys, bool multithreaded, bool sorted);
Result<GroupIndex> group_binary_keys(const BinaryOffsetColumn& keys, bool multithreaded,
                                     bool sorted);

/// Groups Boolean keys as UInt32 values (false 0, true 1).
Result<GroupIndex> group_boolean_keys(const BooleanColumn& keys, bool multithreaded, bool sorted);

}  // namespace vexil
