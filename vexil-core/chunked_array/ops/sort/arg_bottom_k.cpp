/// Bottom-k selection over encoded sort keys.
#include "vexil-core/chunked_array/ops/sort/arg_bottom_k.h"

#include <algorithm>

#include "vexil-core/chunked_array/ops/row_encode.h"
#include "vexil-core/chunked_array/ops/sort/encoded_row_order.h"
#include "vexil-core/chunked_array/ops/sort/parallel_sort.h"
#include "vexil-core/chunked_array/ops/sort/sort.h"
#include "vexil-core/frame/column/column.h"
#include "vexil-core/frame/sort.h"
#include "vexil-error/macros.h"
#include "vexil-error/panic.h"

namespace vexil {

Result<IdxColumn> arg_bottom_k(size_t k, std::span<const Column> keys, SortMultipleOptions& options) {
  VEXIL_ASSERT(!keys.empty(), "assertion failed: !by.is_empty()");
  // 1. One-entry option lists apply to every key (the caller's options keep the repetition).
  broadcast_flags(keys.size(), options.descending);
  broadcast_flags(keys.size(), options.nulls_last);
  // 2. One key with a limit and free tie order: the column's own limited permutation.
  if (keys.size() == 1 && options.limit && !options.maintain_order) {
    const SingleSortOptions single{
        .descending = !options.descending.empty() && options.descending[0],
        .nulls_last = !options.nulls_last.empty() && options.nulls_last[0],
        .multithreaded = options.multithreaded,
        .maintain_order = false,
        .limit = options.limit,
    };
    return column_arg_sort(keys[0], single);
  }
  // 3. Encode, select the k smallest rows (bytes, then row position), sort only those.
  VEXIL_ASSIGN_OR_RETURN(row::EncodedRows rows, encode_key_rows(keys, options.descending, options.nulls_last));
  arrow::Vec<EncodedRowKey> order = encoded_row_keys(rows);
  const EncodedRowLess less(rows);
  if (k < order.size()) {
    std::nth_element(order.begin(), order.begin() + static_cast<ptrdiff_t>(k), order.end(), less);
    order.truncate(k);
  }
  sort_run(order.span(), less, options.multithreaded, /*stable=*/false);
  auto out = arrow::Vec<uint32_t>::with_capacity(order.size());
  for (const EncodedRowKey& key : order) out.push_back_unchecked(key.row);
  return row_idx_column_from_vec(NameStr(), std::move(out));
}

}  // namespace vexil
