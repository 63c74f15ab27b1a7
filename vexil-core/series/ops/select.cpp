/// Row selections of a Series: every n-th row, and a replaced validity.
#include "vexil-core/series/ops/select.h"

#include <vector>

#include "vexil-error/macros.h"
#include "vexil-error/panic.h"

namespace vexil {

Series series_gather_every(const Series& s, size_t n, size_t offset) {
  VEXIL_ASSERT(n != 0, "gather_every step must not be 0");
  std::vector<uint32_t> idx;
  for (size_t i = offset; i < s.len(); i += n) idx.push_back(uint32_t(i));
  return s.gather_by_slice_unchecked(idx);
}

Series series_select_chunk(const Series& s, size_t i) {
  VEXIL_ASSERT(i < s.n_chunks());
  ChunkVec chunks;
  chunks.push_back(s.chunks()[i]->boxed_clone());
  return series_from_chunks_and_dtype(s.name(), std::move(chunks), s.dtype());
}

Series series_with_validity(const Series& s, std::optional<arrow::Bitmap> validity) {
  if (validity) VEXIL_ASSERT_EQ(validity->len(), uint64_t(s.len()));
  Series one = s.rechunk();
  if (one.n_chunks() == 0) return one;
  ChunkVec chunks;
  chunks.push_back(one.chunks()[0]->replace_validity(std::move(validity)));
  return series_from_chunks_and_dtype(s.name(), std::move(chunks), s.dtype());
}

Result<Series> series_sample_n(const Series& s, uint64_t n, bool with_replacement, bool, std::optional<uint64_t>) {
  VEXIL_ENSURE(with_replacement || n <= s.len(), ShapeMismatch,
               "cannot take a larger sample than the total population when `with_replacement=false`");
  if (n == 0) return s.slice(0, 0);
  // The draw needs the engine's seeded random source, which the sampling layer brings.
  return op_not_built("sample_n", s.dtype());
}

}  // namespace vexil
