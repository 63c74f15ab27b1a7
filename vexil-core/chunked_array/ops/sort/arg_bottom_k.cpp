/// Bottom-k selection over encoded sort keys.
#include "vexil-core/chunked_array/ops/sort/arg_bottom_k.h"

#include <algorithm>
#include <cstring>

#include "vexil-core/chunked_array/ops/row_encode.h"
#include "vexil-core/chunked_array/ops/sort/encoded_row_order.h"
#include "vexil-core/chunked_array/ops/sort/parallel_sort.h"
#include "vexil-core/chunked_array/ops/sort/sort.h"
#include "vexil-core/frame/column/column.h"
#include "vexil-core/frame/column/column_ops.h"
#include "vexil-core/frame/sort.h"
#include "vexil-error/macros.h"
#include "vexil-error/panic.h"
#include "vexil-utils/worker_pool.h"

namespace vexil {

namespace {

// Rows encoded per step of the block-wise selection: small enough that the rows stay in cache and their memory
// is reused, large enough that the per-step set-up does not count.
constexpr size_t kBlockRows = 1 << 16;

// One candidate row: its encoded bytes (in a block's rows or a candidate store) and its position.
struct Candidate {
  const uint8_t* data;
  size_t len;
  uint32_t row;
};

// The order of the sort: the encoded bytes, then the row position (so ties keep row order).
bool candidate_less(const Candidate& a, const Candidate& b) {
  const int c = encoded_row_order({a.data, a.len}, {b.data, b.len});
  return c != 0 ? c < 0 : a.row < b.row;
}

// The k smallest rows seen so far, their bytes owned.
struct CandidateStore {
  arrow::Vec<uint8_t> bytes;
  std::vector<Candidate> items;

  // Keeps the k smallest of `items` and `more`, copying their bytes into a new store.
  void keep_smallest(std::vector<Candidate> more, size_t k) {
    more.insert(more.end(), items.begin(), items.end());
    if (more.size() > k) {
      std::nth_element(more.begin(), more.begin() + static_cast<ptrdiff_t>(k), more.end(), candidate_less);
      more.resize(k);
    }
    size_t total = 0;
    for (const Candidate& c : more) total += c.len;
    auto fresh = arrow::Vec<uint8_t>::with_capacity(total);
    for (Candidate& c : more) {
      const size_t at = fresh.size();
      if (c.len != 0) fresh.extend(std::span<const uint8_t>(c.data, c.len));
      c.data = fresh.data() + at;
    }
    bytes = std::move(fresh);
    items = std::move(more);
  }
};

// Selects the k smallest rows of [lo, hi) block by block.
Result<CandidateStore> select_range(std::span<const Column> keys, const SortMultipleOptions& options, size_t k,
                                    size_t lo, size_t hi) {
  CandidateStore store;
  for (size_t start = lo; start < hi; start += kBlockRows) {
    const size_t len = std::min(kBlockRows, hi - start);
    std::vector<Column> block;
    block.reserve(keys.size());
    for (const Column& c : keys) block.push_back(column_slice(c, static_cast<int64_t>(start), len));
    VEXIL_ASSIGN_OR_RETURN(row::EncodedRows rows, encode_key_rows(block, options.descending, options.nulls_last));
    // Once k rows are kept, a row of a later block enters only when its bytes are below the largest kept row's
    // (on equal bytes its higher position loses).
    const Candidate* worst = nullptr;
    if (k > 0 && store.items.size() == k) {
      worst = &*std::max_element(store.items.begin(), store.items.end(), candidate_less);
    }
    std::vector<Candidate> items;
    items.reserve(worst ? k : len + store.items.size());
    for (size_t i = 0; i < len; ++i) {
      const auto r = rows.row(i);
      if (worst && encoded_row_order(r, {worst->data, worst->len}) >= 0) continue;
      items.push_back({r.data(), r.size(), static_cast<uint32_t>(start + i)});
    }
    if (!items.empty() || store.items.size() < k) store.keep_smallest(std::move(items), k);
  }
  return store;
}

// Bottom-k of a small k: block-wise selection in parallel parts, then the selection among the parts' candidates.
Result<arrow::Vec<uint32_t>> bottom_k_by_blocks(std::span<const Column> keys, const SortMultipleOptions& options,
                                                size_t k, size_t n) {
  const size_t parts = options.multithreaded ? std::max<size_t>(1, std::min(thread_count(), n / kBlockRows)) : 1;
  std::vector<std::optional<Result<CandidateStore>>> found(parts);
  auto run_part = [&](size_t p) { found[p].emplace(select_range(keys, options, k, n * p / parts, n * (p + 1) / parts)); };
  if (parts == 1) {
    run_part(0);
  } else {
    install([&] { worker_pool().parallel_for_each(parts, run_part); });
  }
  std::vector<Candidate> all;
  for (auto& f : found) {
    if (!*f) return std::move(*f).error();
    all.insert(all.end(), (**f).items.begin(), (**f).items.end());
  }
  if (all.size() > k) {
    std::nth_element(all.begin(), all.begin() + static_cast<ptrdiff_t>(k), all.end(), candidate_less);
    all.resize(k);
  }
  std::sort(all.begin(), all.end(), candidate_less);
  auto out = arrow::Vec<uint32_t>::with_capacity(all.size());
  for (const Candidate& c : all) out.push_back_unchecked(c.row);
  return out;
}

}  // namespace

Result<IdxColumn> arg_bottom_k(size_t k, std::span<const Column> keys, SortMultipleOptions& options) {
  VEXIL_ASSERT(!keys.empty(), "assertion failed: !by.is_empty()");
  // 1. One-entry option lists apply to every key (the caller's options keep the repetition); other lengths
  //    than the key count fail.
  VEXIL_TRY(broadcast_key_flags(options.descending, keys.size(), "descending"));
  VEXIL_TRY(broadcast_key_flags(options.nulls_last, keys.size(), "nulls_last"));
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
  // 3. Select the k smallest rows by (encoded bytes, row position) and sort only those. Ties at the cut keep row
  //    order, so the result is the stable full sort's first k rows with and without maintain_order. A small k
  //    is selected block by block; a large one over the encoding of every row.
  const size_t n = keys[0].len();
  if (k < n && k <= kBlockRows / 8) {
    VEXIL_ASSIGN_OR_RETURN(arrow::Vec<uint32_t> rows, bottom_k_by_blocks(keys, options, k, n));
    return row_idx_column_from_vec(NameStr(), std::move(rows));
  }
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
