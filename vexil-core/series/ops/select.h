/// Row selections of a Series that the frame layer uses: every n-th row, and a replaced validity.
#pragma once

#include <cstdint>
#include <optional>

#include "vexil-arrow/bitmap/bitmap.h"
#include "vexil-core/series/series.h"

namespace vexil {

/// Returns rows offset, offset + n, offset + 2n, ... (n must not be 0).
Series series_gather_every(const Series& s, size_t n, size_t offset);

/// Returns each distinct value of `s` once, in the order of first appearance (a null counts as one value);
/// the error of `arg_unique` is returned.
Result<Series> series_unique_stable(const Series& s);

/// Returns the rows of `s` where `mask` is true and those of `other` elsewhere, after coercing both to one
/// type; the coercion's and the slot's errors are returned.
Result<Series> series_zip_with(const Series& s, const BooleanColumn& mask, const Series& other);

/// Returns chunk `i` of `s` as a Series of the same name and type (flags not carried; i < n_chunks()).
Series series_select_chunk(const Series& s, size_t i);

/// Returns `s` in one chunk whose validity is `validity` (of `s`'s length; absent: every row valid).
Series series_with_validity(const Series& s, std::optional<arrow::Bitmap> validity);

/// Returns `n` positions drawn uniformly from [0, len) with replacement, in drawing order (none for len 0).
IdxColumn sample_indices_with_replacement(uint64_t n, uint64_t len, std::optional<uint64_t> seed);
/// Returns `n` distinct positions of [0, len) (n <= len): all positions in order when n = len (a random
/// permutation with `shuffle`), else n drawn ones in drawing order.
IdxColumn sample_indices_without_replacement(uint64_t n, uint64_t len, std::optional<uint64_t> seed, bool shuffle);

/// Returns `n` rows sampled from `s` (with or without replacement, optionally shuffled, from `seed` or a
/// process seed). Without replacement, `n` above the length fails with ShapeMismatch "cannot take a larger
/// sample than the total population when `with_replacement=false`".
Result<Series> series_sample_n(const Series& s, uint64_t n, bool with_replacement, bool shuffle,
                               std::optional<uint64_t> seed);

}  // namespace vexil
