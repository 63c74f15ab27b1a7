/// Chunk layout alignment of three typed columns for element-wise work (the two-column form is
/// `align_chunk_layouts` of the chunked-array layer, re-exported here).
#pragma once

#include <array>
#include <tuple>
#include <vector>

#include <fmt/format.h>

#include "vexil-core/chunked_array/ops/align.h"
#include "vexil-error/panic.h"

namespace vexil {

/// Gives three columns one chunk layout and returns them in argument order. Three single-chunk columns are
/// returned borrowed without a length check. Otherwise the totals must agree (panic "expected arrays of the
/// same length"). The donor layout is the third column's when it has several chunks, else the first's when it
/// has several, else the second's; the other columns are borrowed when they are the donor or when all three
/// have several chunks in one layout, and recut to the donor's chunk lengths otherwise. A recut shares buffers
/// except that a multi-chunk column is first merged into one chunk. Recut columns carry no sortedness flags.
template <ColumnTag A, ColumnTag B, ColumnTag C>
std::tuple<ColumnRef<A>, ColumnRef<B>, ColumnRef<C>> align_chunk_layouts3(const ChunkedColumn<A>& first,
                                                                          const ChunkedColumn<B>& second,
                                                                          const ChunkedColumn<C>& third) {
  const bool one1 = first.n_chunks() == 1;
  const bool one2 = second.n_chunks() == 1;
  const bool one3 = third.n_chunks() == 1;
  // Lengths are compared before the single-chunk short-cut too: pairing rows of unequal chunks would stop at
  // the shortest input without a word.
  if (first.len() != second.len() || first.len() != third.len()) [[unlikely]] {
    panic(fmt::format("assertion failed: expected arrays of the same length ({}, {}, {})", first.len(),
                      second.len(), third.len()));
  }
  if (one1 && one2 && one3) return {ColumnRef<A>(first), ColumnRef<B>(second), ColumnRef<C>(third)};
  if (!one1 && !one2 && !one3 && first.n_chunks() == second.n_chunks() && first.n_chunks() == third.n_chunks()) {
    bool same = true;
    for (size_t i = 0; i < first.n_chunks() && same; ++i) {
      const size_t l = first.chunks()[i]->len();
      same = second.chunks()[i]->len() == l && third.chunks()[i]->len() == l;
    }
    if (same) return {ColumnRef<A>(first), ColumnRef<B>(second), ColumnRef<C>(third)};
  }
  // Exactly one donor is borrowed; the two others are recut to its lengths.
  const int donor = !one3 ? 3 : (!one1 ? 1 : 2);
  std::vector<size_t> lengths = donor == 3   ? detail::chunk_lengths(third)
                                : donor == 1 ? detail::chunk_lengths(first)
                                             : detail::chunk_lengths(second);
  auto pick = [&]<ColumnTag T>(const ChunkedColumn<T>& c, int who) {
    return who == donor ? ColumnRef<T>(c) : ColumnRef<T>(c.match_chunks(lengths));
  };
  return {pick(first, 1), pick(second, 2), pick(third, 3)};
}

}  // namespace vexil
