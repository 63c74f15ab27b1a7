/// Row selections of a Series: every n-th row, and a replaced validity.
#include "vexil-core/series/ops/select.h"

#include <array>
#include <utility>
#include <vector>

#include <absl/container/flat_hash_set.h>

#include "vexil-core/utils/arithmetic_operands.h"
#include "vexil-error/macros.h"
#include "vexil-error/panic.h"
#include "vexil-utils/global_random.h"

namespace vexil {

Series series_gather_every(const Series& s, size_t n, size_t offset) {
  VEXIL_ASSERT(n != 0, "gather_every step must not be 0");
  std::vector<uint32_t> idx;
  // With 10 rows, step 4 and offset 1 this collects 1, 5 and 9. An offset at or past the end
  // collects nothing, and the loop bound is what permits the unchecked gather.
  for (size_t i = offset; i < s.len(); i += n) idx.push_back(uint32_t(i));
  return s.gather_by_slice_unchecked(idx);
}

Series series_select_chunk(const Series& s, size_t i) {
  VEXIL_ASSERT(i < s.n_chunks());
  ChunkVec chunks;
  chunks.push_back(s.chunks()[i]->boxed_clone());
  // Rebuilding with the Series' own type keeps a logical type that the bare chunk does not carry.
  return series_from_chunks_and_dtype(s.name(), std::move(chunks), s.dtype());
}

Series series_with_validity(const Series& s, std::optional<arrow::Bitmap> validity) {
  if (validity) VEXIL_ASSERT_EQ(validity->len(), uint64_t(s.len()));
  // One bitmap spans the whole Series, so the rows must sit in a single chunk before it can be
  // attached.
  Series one = s.rechunk();
  if (one.n_chunks() == 0) return one;
  ChunkVec chunks;
  chunks.push_back(one.chunks()[0]->replace_validity(std::move(validity)));
  return series_from_chunks_and_dtype(s.name(), std::move(chunks), s.dtype());
}

namespace {

// A generator seeded from one 64-bit seed (SplitMix64 expands it into the state).
Xoshiro256pp seeded_generator(std::optional<uint64_t> seed) {
  uint64_t x = seed ? *seed : global_random_u64();
  std::array<uint64_t, 4> state;
  for (uint64_t& w : state) {
    // `x` moves on before each mix, and the mix maps distinct inputs to distinct outputs. The four
    // words therefore differ even for seed 0, and the state cannot be all zero, a state Xoshiro
    // would never leave.
    uint64_t z = (x += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    w = z ^ (z >> 31);
  }
  return Xoshiro256pp(state);
}

// A uniform draw from [0, bound), bound > 0, without modulo bias.
uint64_t uniform_below(Xoshiro256pp& rng, uint64_t bound) {
  // The high 64 bits of draw * bound are the result; the low 64 bits tell whether the draw belongs
  // to the uneven remainder that must be redrawn.
  unsigned __int128 m = static_cast<unsigned __int128>(rng.next()) * bound;
  uint64_t low = uint64_t(m);
  if (low < bound) {
    // This is 2^64 mod bound. For bound 3 it is 1, so a low half of 0 is redrawn, leaving 2^64 - 1
    // draws that split evenly by 3. The outer test skips this division when `low` already reaches
    // the bound.
    const uint64_t threshold = (0 - bound) % bound;
    while (low < threshold) {
      m = static_cast<unsigned __int128>(rng.next()) * bound;
      low = uint64_t(m);
    }
  }
  return uint64_t(m >> 64);
}

}  // namespace

IdxColumn sample_indices_with_replacement(uint64_t n, uint64_t len, std::optional<uint64_t> seed) {
  arrow::Vec<uint32_t> idx;
  // An empty population returns before any draw because `uniform_below` needs a bound above 0.
  if (len == 0) return IdxColumn::from_vec(NameStr(), std::move(idx));
  Xoshiro256pp rng = seeded_generator(seed);
  idx.reserve(n);
  for (uint64_t i = 0; i < n; ++i) idx.push_back(uint32_t(uniform_below(rng, len)));
  return IdxColumn::from_vec(NameStr(), std::move(idx));
}

IdxColumn sample_indices_without_replacement(uint64_t n, uint64_t len, std::optional<uint64_t> seed, bool shuffle) {
  VEXIL_ASSERT(n <= len);
  Xoshiro256pp rng = seeded_generator(seed);
  arrow::Vec<uint32_t> idx;
  idx.reserve(n);
  if (n == len) {
    for (uint64_t i = 0; i < len; ++i) idx.push_back(uint32_t(i));
    if (shuffle) {
      // Fisher-Yates from the back: position i - 1 swaps with one of the first i, itself included,
      // which makes all orders equally likely.
      for (uint64_t i = len; i > 1; --i) std::swap(idx[i - 1], idx[uniform_below(rng, i)]);
    }
    return IdxColumn::from_vec(NameStr(), std::move(idx));
  }
  // Floyd's selection: n distinct positions, each set equally likely.
  absl::flat_hash_set<uint32_t> chosen;
  chosen.reserve(n);
  for (uint64_t j = len - n; j < len; ++j) {
    const uint32_t t = uint32_t(uniform_below(rng, j + 1));
    // With len 5 and n 2, j runs over 3 and 4. If both draws give 2, the first picks 2 and the
    // second falls back to 4. `j` cannot be taken yet, as earlier picks are all below it.
    const uint32_t pick = chosen.insert(t).second ? t : uint32_t(j);
    if (pick != t) chosen.insert(pick);
    idx.push_back(pick);
  }
  return IdxColumn::from_vec(NameStr(), std::move(idx));
}

Result<Series> series_sample_n(const Series& s, uint64_t n, bool with_replacement, bool shuffle,
                               std::optional<uint64_t> seed) {
  // This also establishes the n <= len precondition that `sample_indices_without_replacement`
  // asserts.
  VEXIL_ENSURE(with_replacement || n <= s.len(), ShapeMismatch,
               "cannot take a larger sample than the total population when `with_replacement=false`");
  if (n == 0) return s.is_empty() ? s : series_full_null(s.name(), 0, s.dtype());
  IdxColumn idx = with_replacement ? sample_indices_with_replacement(n, s.len(), seed)
                                   : sample_indices_without_replacement(n, s.len(), seed, shuffle);
  return s.gather_by_column_unchecked(idx);
}

Result<Series> series_unique_stable(const Series& s) {
  // The positions point at first appearances in row order, so gathering them keeps the original
  // order.
  VEXIL_ASSIGN_OR_RETURN(IdxColumn first, s.arg_unique());
  return s.gather_by_column_unchecked(first);
}

Result<Series> series_zip_with(const Series& s, const BooleanColumn& mask, const Series& other) {
  // Coercion must come first, since the zip below expects both sides to share one type. `pair`
  // stays alive through that call because it holds the operands.
  VEXIL_ASSIGN_OR_RETURN(CoercedPair pair, coerce_binary_operands(s, other));
  return pair.first->impl().zip_with_same_type(mask, pair.second.get());
}

}  // namespace vexil
