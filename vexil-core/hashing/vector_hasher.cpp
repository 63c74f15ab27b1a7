/// Column hashing per DataType: numbers by their key words, Booleans by two fixed hashes, byte strings by the
/// seeded byte hash; null rows by the null hash.
#include "vexil-core/hashing/vector_hasher.h"

namespace vexil {

namespace {

// Numbers hash every value slot in one loop without reading validity; null rows are patched afterwards, only in
// chunks that have nulls.
template <NumericTag T>
void hash_numeric(const ChunkedColumn<T>& column, const HashSeeds& seeds, std::vector<uint64_t>& out) {
  using N = typename T::Native;
  out.clear();
  out.reserve(column.len());
  column.for_each_chunk([&](const arrow::PrimitiveArray<N>& chunk) {
    for (N v : chunk.values_span()) out.push_back(hash_word(seeds, hash_key_word(v)));
  });
  const uint64_t nh = null_hash(seeds);
  // Counts the rows of the chunks already passed, so that a chunk's row r maps to out[offset + r]:
  // after a chunk of 3 rows, row 1 of the next is out[4]. It must also advance over chunks without
  // nulls.
  size_t offset = 0;
  column.for_each_chunk([&](const arrow::PrimitiveArray<N>& chunk) {
    if (chunk.null_count() != 0) {
      const arrow::Bitmap& validity = *chunk.validity();
      const size_t n = std::min(chunk.len(), out.size() - offset);
      for (size_t r = 0; r < n; ++r) {
        if (!validity.get_bit_unchecked(r)) out[offset + r] = nh;
      }
    }
    offset += chunk.len();
  });
}

// Walks the rows of `column` that pair with `hashes` (chunk after chunk), calling `f(h, row_hash)` with the row's
// hash (`value_hash(chunk, i)` or the null hash).
template <ColumnTag T, class ValueHash, class Combine>
void combine_rows(const ChunkedColumn<T>& column, std::span<uint64_t> hashes, uint64_t nh, ValueHash value_hash,
                  Combine combine) {
  size_t offset = 0;
  column.for_each_chunk([&](const typename T::Array& chunk) {
    // This return ends the call for one chunk only. With 4 hashes and chunks of 3, 3 and 2 rows,
    // the second chunk folds one row, offset becomes 6, and the third chunk leaves here.
    if (offset >= hashes.size()) return;
    const size_t n = std::min(chunk.len(), hashes.size() - offset);
    // A null pointer here means that every row of the chunk is valid, which spares the bitmap
    // lookup per row.
    const arrow::Bitmap* validity = chunk.null_count() != 0 ? chunk.validity() : nullptr;
    for (size_t i = 0; i < n; ++i) {
      const uint64_t v = validity != nullptr && !validity->get_bit_unchecked(i) ? nh : value_hash(chunk, i);
      // The running hash goes in first and the row's hash second. Neither combine function is
      // symmetric, so key columns must be folded in the same order wherever the resulting hashes
      // are compared.
      hashes[offset + i] = combine(hashes[offset + i], v);
    }
    offset += chunk.len();
  });
}

// Appends one hash per row and never clears `out`, so it can be called chunk after chunk. `seed`
// must be null_hash(seeds), because it is pushed unchanged for null rows.
template <class A>
void hash_byte_rows(const A& array, uint64_t seed, std::vector<uint64_t>& out) {
  const size_t n = array.len();
  if (array.null_count() == 0) {
    for (size_t i = 0; i < n; ++i) {
      const auto v = array.value_unchecked(i);
      out.push_back(hash_bytes_with_seed(seed, v.data(), v.size()));
    }
    return;
  }
  const arrow::Bitmap& validity = *array.validity();
  for (size_t i = 0; i < n; ++i) {
    if (!validity.get_bit_unchecked(i)) {
      out.push_back(seed);  // the seed of the byte hash is the null hash
      continue;
    }
    const auto v = array.value_unchecked(i);
    out.push_back(hash_bytes_with_seed(seed, v.data(), v.size()));
  }
}

}  // namespace

// Both array layouts share one row hash and one seed, so equal bytes hash alike whichever layout
// holds them.
void hash_view_array(const arrow::BinaryViewArray& array, const HashSeeds& seeds, std::vector<uint64_t>& out) {
  hash_byte_rows(array, null_hash(seeds), out);
}

void hash_binary_array(const arrow::BinaryArray<int64_t>& array, const HashSeeds& seeds, std::vector<uint64_t>& out) {
  hash_byte_rows(array, null_hash(seeds), out);
}

template <SeriesTag T>
void column_vec_hash(const ChunkedColumn<T>& column, const HashSeeds& seeds, std::vector<uint64_t>& out) {
  if constexpr (NumericTag<T>) {
    hash_numeric(column, seeds, out);
  } else if constexpr (std::is_same_v<T, BooleanType>) {
    // The three possible results are computed once, and the loop only picks among them. The words
    // 1 and 0 are what hash_key_word returns for the integers 1 and 0, which keeps Booleans in
    // step with integer keys.
    const uint64_t t = hash_word(seeds, 1), f = hash_word(seeds, 0), nh = null_hash(seeds);
    out.clear();
    out.reserve(column.len());
    column.for_each_chunk([&](const arrow::BooleanArray& chunk) {
      const bool nulls = chunk.null_count() != 0;
      for (size_t i = 0; i < chunk.len(); ++i) {
        // The null count is tested first, so the validity of a chunk without nulls is not
        // consulted.
        if (nulls && chunk.is_null_no_check(i)) {
          out.push_back(nh);
        } else {
          out.push_back(chunk.value_unchecked(i) ? t : f);
        }
      }
    });
  } else if constexpr (std::is_same_v<T, StringType>) {
    // Strings are hashed through their Binary form, which makes String and Binary keys of the same
    // bytes agree. The inner call takes the last branch, and that one clears `out`.
    column_vec_hash(string_column_to_binary(column), seeds, out);
  } else {
    // Cleared once, ahead of the chunk loop, because hash_byte_rows appends; clearing per chunk
    // would keep only the last chunk's hashes.
    out.clear();
    out.reserve(column.len());
    const uint64_t seed = null_hash(seeds);
    column.for_each_chunk([&](const typename T::Array& chunk) { hash_byte_rows(chunk, seed, out); });
  }
}

// Folds a further key column into hashes that an earlier column produced. The column's type picks
// the combine function: numeric columns use fold_combine, the others golden_combine. A null in a
// numeric column is therefore folded differently from a null in a Boolean column, although both
// contribute the same null hash, and compared key sets need matching kinds of columns.
template <SeriesTag T>
void column_vec_hash_combine(const ChunkedColumn<T>& column, const HashSeeds& seeds, std::span<uint64_t> hashes) {
  const uint64_t nh = null_hash(seeds);
  if constexpr (NumericTag<T>) {
    combine_rows(
        column, hashes, nh,
        [&](const typename T::Array& c, size_t i) { return hash_word(seeds, hash_key_word(c.value_unchecked(i))); },
        fold_combine);
  } else if constexpr (std::is_same_v<T, BooleanType>) {
    const uint64_t t = hash_word(seeds, 1), f = hash_word(seeds, 0);
    combine_rows(
        column, hashes, nh, [&](const arrow::BooleanArray& c, size_t i) { return c.value_unchecked(i) ? t : f; },
        golden_combine);
  } else if constexpr (std::is_same_v<T, StringType>) {
    column_vec_hash_combine(string_column_to_binary(column), seeds, hashes);
  } else {
    combine_rows(
        column, hashes, nh,
        [&](const typename T::Array& c, size_t i) {
          const auto v = c.value_unchecked(i);
          // The null hash doubles as the byte seed, as in hash_byte_rows, so a value contributes
          // the same row hash here as in column_vec_hash.
          return hash_bytes_with_seed(nh, v.data(), v.size());
        },
        golden_combine);
  }
}

void null_vec_hash(size_t length, const HashSeeds& seeds, std::vector<uint64_t>& out) {
  // Needed because resize fills only the entries it adds: with 2 old hashes and length 5, the
  // first 2 would survive.
  out.clear();
  out.resize(length, null_hash(seeds));
}

void null_vec_hash_combine(const HashSeeds& seeds, std::span<uint64_t> hashes) {
  const uint64_t nh = null_hash(seeds);
  // The same step combine_rows takes for a null row of a Boolean or byte-string column.
  for (uint64_t& h : hashes) h = golden_combine(h, nh);
}

// The templates are defined in this source file and only declared in the header, so other
// translation units link against these explicit instantiations. A tag absent from the list would
// compile at the call and fail at link time.
#define VEXIL_INSTANTIATE_VEC_HASH(T)                                                                            \
  template void column_vec_hash<T>(const ChunkedColumn<T>&, const HashSeeds&, std::vector<uint64_t>&);         \
  template void column_vec_hash_combine<T>(const ChunkedColumn<T>&, const HashSeeds&, std::span<uint64_t>);
VEXIL_FOR_EACH_SERIES_TAG(VEXIL_INSTANTIATE_VEC_HASH)
#undef VEXIL_INSTANTIATE_VEC_HASH

}  // namespace vexil
