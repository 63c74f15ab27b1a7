/// Chunk alignment of two columns, and the parallel flattening of per-task result vectors.
#pragma once

#include <cstring>
#include <optional>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "vexil-core/chunked_array/chunked_array.h"
#include "vexil-error/panic.h"
#include "vexil-utils/worker_pool.h"

namespace vexil {

/// A column either borrowed from the caller (unchanged) or owned (built by alignment). Reads go through
/// `get()`; a borrowed column must outlive this reference.
template <ColumnTag T>
class ColumnRef {
 public:
  explicit ColumnRef(const ChunkedColumn<T>& borrowed) : ptr_(&borrowed) {}
  explicit ColumnRef(ChunkedColumn<T>&& owned) : owned_(std::move(owned)), ptr_(&*owned_) {}
  ColumnRef(ColumnRef&& o) noexcept : owned_(std::move(o.owned_)), ptr_(owned_ ? &*owned_ : o.ptr_) {}
  ColumnRef(const ColumnRef&) = delete;
  ColumnRef& operator=(const ColumnRef&) = delete;
  ColumnRef& operator=(ColumnRef&&) = delete;

  const ChunkedColumn<T>& get() const { return *ptr_; }
  const ChunkedColumn<T>& operator*() const { return *ptr_; }
  const ChunkedColumn<T>* operator->() const { return ptr_; }
  bool is_owned() const { return owned_.has_value(); }

 private:
  std::optional<ChunkedColumn<T>> owned_;
  const ChunkedColumn<T>* ptr_;
};

namespace detail {

template <ColumnTag T>
std::vector<size_t> chunk_lengths(const ChunkedColumn<T>& c) {
  std::vector<size_t> out;
  out.reserve(c.n_chunks());
  for (const auto& a : c.chunks()) out.push_back(a->len());
  return out;
}

}  // namespace detail

/// Gives two columns the same chunk boundaries. Two single chunks of one length, or equal chunk lengths pair
/// by pair, are returned borrowed. Otherwise the totals must agree (panic "expected arrays of the same length" showing
/// both): a single-chunk side is split along the other's lengths; with several chunks on both sides the left
/// is merged, then split along the right's. Values are copied only in that last case.
template <ColumnTag L, ColumnTag R>
std::pair<ColumnRef<L>, ColumnRef<R>> align_chunk_layouts(const ChunkedColumn<L>& left,
                                                          const ChunkedColumn<R>& right) {
  const size_t a = left.n_chunks();
  const size_t b = right.n_chunks();
  // Two single chunks are compared too: pairing them up unchecked would stop at the shorter one.
  if (a == 1 && b == 1 && left.len() == right.len()) return {ColumnRef<L>(left), ColumnRef<R>(right)};
  if (a == b) {
    bool same = true;
    for (size_t i = 0; i < a && same; ++i) same = left.chunks()[i]->len() == right.chunks()[i]->len();
    if (same) return {ColumnRef<L>(left), ColumnRef<R>(right)};
  }
  if (left.len() != right.len()) [[unlikely]] {
    panic(fmt::format("assertion `left == right` failed: expected arrays of the same length\n  left: {}\n right: {}",
                      left.len(), right.len()));
  }
  if (b == 1) {
    std::vector<size_t> lengths = detail::chunk_lengths(left);
    return {ColumnRef<L>(left), ColumnRef<R>(right.match_chunks(lengths))};
  }
  std::vector<size_t> lengths = detail::chunk_lengths(right);
  // match_chunks merges a multi-chunk left first.
  return {ColumnRef<L>(left.match_chunks(lengths)), ColumnRef<R>(right)};
}

/// Returns the total length and the start offset of each vector.
template <class V>
std::pair<size_t, std::vector<size_t>> lengths_and_offsets(std::span<const std::vector<V>> vectors) {
  std::vector<size_t> offsets;
  offsets.reserve(vectors.size());
  size_t total = 0;
  for (const auto& v : vectors) {
    offsets.push_back(total);
    total += v.size();
  }
  return {total, std::move(offsets)};
}

/// Concatenates `vectors` in order into one, copying each on the WorkerPool into its own disjoint range.
template <class V>
  requires std::is_trivially_copyable_v<V>
std::vector<V> flatten_in_parallel(std::span<const std::vector<V>> vectors) {
  auto [total, offsets] = lengths_and_offsets(vectors);
  std::vector<V> out(total);
  V* dst = out.data();
  worker_pool().install([&] {
    worker_pool().parallel_for_each(vectors.size(), [&](size_t i) {
      if (!vectors[i].empty()) std::memcpy(dst + offsets[i], vectors[i].data(), vectors[i].size() * sizeof(V));
    });
  });
  return out;
}

}  // namespace vexil
