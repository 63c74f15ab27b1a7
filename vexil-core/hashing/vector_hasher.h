/// Column hashing: one 64-bit hash per row under one HashSeeds value, so that rows with equal keys (over one key
/// column or several) get equal hashes; and the folding of a further key column into existing hashes.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <span>
#include <vector>

#include "vexil-arrow/array/binary/binary.h"
#include "vexil-arrow/array/binview/binview.h"
#include "vexil-core/chunked_array/chunked_array.h"
#include "vexil-utils/hash_seeds.h"

namespace vexil {

// Hashes are comparable only under one HashSeeds value; never store or compare them across values. Equalities
// the rules give: integers of different widths hash alike when their zero-extended bit patterns agree (Int32 5,
// UInt32 5 and Int64 5; Int32 -1 is the word 0xFFFFFFFF, unlike Int64 -1), Boolean true like the integer 1, every
// NaN like the canonical NaN and -0.0 like +0.0, String and Binary values of the same bytes alike, and a null
// alike in every column.

/// Multiplier of the partition word of numeric keys.
inline constexpr uint64_t kPartitionMultiplier = 0x55fbfd6bfc5458e9ULL;
/// The 64-bit addend of the golden-ratio combine (upper 32 bits zero).
inline constexpr uint64_t kGoldenRatioAddend = 0x9e3779b9ULL;

/// Returns the key bits of a float: the quiet NaN for every NaN, else the bits of (x + 0.0), so -0.0 becomes +0.0.
inline uint32_t canonical_float_bits(float x) {
  return std::isnan(x) ? 0x7fc00000u : std::bit_cast<uint32_t>(x + 0.0f);
}
inline uint64_t canonical_float_bits(double x) {
  return std::isnan(x) ? 0x7ff8000000000000ull : std::bit_cast<uint64_t>(x + 0.0);
}

/// Returns the word a numeric value is hashed as: its bit pattern zero-extended (floats canonical first).
template <class N>
uint64_t hash_key_word(N v) {
  if constexpr (std::is_same_v<N, float> || std::is_same_v<N, double>) {
    return uint64_t(canonical_float_bits(v));
  } else {
    return uint64_t(std::make_unsigned_t<N>(v));
  }
}

/// Folds the hash of a further numeric key into `h`.
inline uint64_t fold_combine(uint64_t h, uint64_t v) {
  return folded_multiply(folded_multiply(h, kFoldMultiplier) ^ v, kFoldMultiplier);
}
/// Folds the hash of a further Boolean, byte-string or Null key into `h`.
inline uint64_t golden_combine(uint64_t h, uint64_t v) { return v ^ (h + kGoldenRatioAddend + (v << 6) + (h >> 2)); }

/// Returns the partition of `word` among `n` partitions: the high half of the 128-bit product.
inline uint64_t key_partition(uint64_t word, uint64_t n) {
  return uint64_t((static_cast<unsigned __int128>(word) * n) >> 64);
}

/// Appends the hash of every row of a binary-view array to `out` (nulls get the null hash).
void hash_view_array(const arrow::BinaryViewArray& array, const HashSeeds& seeds, std::vector<uint64_t>& out);
/// Appends the hash of every row of a 64-bit-offset binary array to `out`.
void hash_binary_array(const arrow::BinaryArray<int64_t>& array, const HashSeeds& seeds, std::vector<uint64_t>& out);

/// Replaces `out` by one hash per row of `column`, in row order (the capacity is kept).
template <SeriesTag T>
void column_vec_hash(const ChunkedColumn<T>& column, const HashSeeds& seeds, std::vector<uint64_t>& out);
/// Folds each row's hash into `hashes` (one entry per row; a shorter span stops early).
template <SeriesTag T>
void column_vec_hash_combine(const ChunkedColumn<T>& column, const HashSeeds& seeds, std::span<uint64_t> hashes);

/// The hashes of a Null column of `length` rows (every row the null hash).
void null_vec_hash(size_t length, const HashSeeds& seeds, std::vector<uint64_t>& out);
/// Folds the null hash into every entry.
void null_vec_hash_combine(const HashSeeds& seeds, std::span<uint64_t> hashes);

}  // namespace vexil
