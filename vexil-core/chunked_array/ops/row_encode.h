/// Row-encoded keys of Columns: one byte string per row whose byte order is the order of the key tuples
/// (ordered form) or whose byte equality is tuple equality (unordered form), as rows, as a BinaryOffset column,
/// in parallel, and as a sort permutation.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "vexil-arrow/array/binary/binary.h"
#include "vexil-core/chunked_array/chunked_array.h"
#include "vexil-core/chunked_array/ops/sort/sort_options.h"
#include "vexil-core/frame/column/column.h"
#include "vexil-error/result.h"
#include "vexil-row/row.h"

namespace vexil {

/// Returns the row-encoding context of a key's logical type: none for every type but Categorical and Enum and
/// Lists of them; Unknown panics "Unsupported in row encoding". The bound of the codes is one past the largest
/// code of a Global map (the lexical ranks then cover every cached text below it, read under the cache's read
/// lock) or the number of categories of a Local map; the ranks are stable on equal texts.
std::optional<row::RowEncodeContext> category_key_context(const DataType& dtype);

/// Checks that an option list holds one entry per key, repeating a single entry first when there are several
/// keys: ComputeError "the length of `{}` ({}) does not match the number of series ({})" otherwise.
Status broadcast_key_flags(std::vector<bool>& flags, size_t keys, std::string_view name);

/// Encodes the keys (Columns of equal length; the row count is the first key's) in the ordered form, key i
/// ascending or descending by `descending[i]` with its nulls by `nulls_last[i]`. One-entry lists apply to every
/// key; other lengths that differ from the key count fail as `broadcast_key_flags`.
Result<row::EncodedRows> encode_key_rows(std::span<const Column> keys, std::vector<bool> descending,
                                         std::vector<bool> nulls_last);
/// Encodes the keys in the unordered form (rows byte-equal exactly when the tuples are equal, null = null).
Result<row::EncodedRows> encode_key_rows_unordered(std::span<const Column> keys);
/// The unordered rows as a one-chunk BinaryOffset column named "".
Result<BinaryOffsetColumn> encode_key_rows_unordered_column(std::span<const Column> keys);
/// As `encode_key_rows_unordered_column`, named `name`.
Result<BinaryOffsetColumn> encode_key_rows_unordered_named(NameStr name, std::span<const Column> keys);
/// The unordered rows encoded as one part per WorkerPool thread, in parallel: a BinaryOffset column named ""
/// with one chunk per part, in row order. Needs at least one key.
Result<BinaryOffsetColumn> encode_key_rows_parallel(std::span<const Column> keys);
/// As `encode_key_rows_parallel`, each row null when any key is null in it.
Result<BinaryOffsetColumn> encode_key_rows_parallel_null_rows(std::span<const Column> keys);

/// Returns the unordered rows of the key rows [offset, offset + length) as a LargeBinary array.
Result<arrow::BinaryArray<int64_t>> encode_rows_range_unordered(std::span<const Column> keys, size_t offset,
                                                                size_t length);
/// As `encode_rows_range_unordered`, with a validity: a row is null when any key is null in it.
Result<arrow::BinaryArray<int64_t>> encode_rows_range_unordered_null_rows(std::span<const Column> keys, size_t offset,
                                                                          size_t length);

/// Returns the permutation that sorts the rows by the keys (a UInt32 column named ""), from the ordered rows
/// sorted stably by their bytes: rows with equal keys keep ascending row order. In parallel on the WorkerPool
/// when `multithreaded`. Option lists as `encode_key_rows`.
Result<IdxColumn> arg_sort_by_encoded_rows(std::span<const Column> keys, std::vector<bool> descending,
                                           std::vector<bool> nulls_last, bool multithreaded);
/// The sort permutation of one List key through its encoded rows (ties in ascending row order). Lists of
/// categories order by their codes or, for a Lexical order, by their texts.
Result<IdxColumn> arg_sort_list_by_encoded_rows(const Column& list, bool descending, bool nulls_last,
                                                bool multithreaded);

/// Returns `options` with `descending` replaced by the one-entry list [value].
SortMultipleOptions sort_options_with_descending(SortMultipleOptions options, bool value);
/// Returns `options` with `nulls_last` replaced by the one-entry list [value].
SortMultipleOptions sort_options_with_nulls_last(SortMultipleOptions options, bool value);

}  // namespace vexil
