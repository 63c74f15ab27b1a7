#include "vexil-compute/filter/primitive.h"

#include <cstring>

#include "vexil-arrow/bitmap/ops.h"
#include "vexil-arrow/bitmap/utils.h"
#include "vexil-compute/filter/boolean.h"

namespace vexil::compute {

using arrow::Bitmap;

namespace {

// Stores the values of the set bits of `m` (bit j for v[j]) at `out`, lowest first; returns the slot after them.
template <class T>
T* store_sparse(const T* v, uint64_t m, T* out) {
  while (m != 0) {
    *out++ = v[__builtin_ctzll(m)];
    m &= m - 1;
  }
  return out;
}

}  // namespace

// 1. The kept count, from the mask's cached count, sizes the output once (one spare slot: dropped values are
//    stored before the mask says so). 2. Mask bits before the first byte boundary. 3. 64 values per mask word.
//    4. The tail, reading only the mask bytes that remain.
template <class T>
arrow::Vec<T> filter_fixed_width_values(std::span<const T> values, const Bitmap& mask) {
  arrow::assert_equal_lengths(values.size(), mask.len());
  const uint64_t kept = mask.len() - mask.unset_bits();
  arrow::Vec<T> out = arrow::Vec<T>::with_capacity(static_cast<size_t>(kept + 1));
  T* o = out.data();
  const T* v = values.data();
  uint64_t n = values.size();
  const uint8_t* mb = mask.storage_bytes().data() + mask.offset() / 8;
  const uint32_t r = static_cast<uint32_t>(mask.offset() % 8);

  if (r != 0 && n != 0) {
    const uint32_t first = *mb++;
    const uint64_t take = std::min<uint64_t>(8 - r, n);
    for (uint64_t k = 0; k < take; ++k) {
      *o = v[k];
      o += (first >> (r + k)) & 1;
    }
    v += take;
    n -= take;
  }
  for (; n >= 64; n -= 64, v += 64, mb += 8) {
    const uint64_t m = arrow::load_u64_le(mb);
    if (m == 0) continue;
    if (m == ~uint64_t{0}) {
      std::memcpy(static_cast<void*>(o), v, 64 * sizeof(T));
      o += 64;
      continue;
    }
    const uint32_t p = arrow::popcount64(m);
    if (p > 16) {
      // Dense: every value is stored, the slot advances by its mask bit; no branch depends on the data.
      uint64_t h = 0;
      for (uint32_t j = 0; j < 64; ++j) {
        o[h] = v[j];
        h += (m >> j) & 1;
      }
      o += p;
    } else {
      o = store_sparse(v, m, o);
    }
  }
  if (n != 0) {
    const uint64_t m = arrow::load_padded_le(mb, static_cast<size_t>((n + 7) / 8)) & arrow::low_mask(n);
    o = store_sparse(v, m, o);
  }
  out.set_len(static_cast<size_t>(kept));
  return out;
}

template <class T>
std::pair<arrow::Vec<T>, std::optional<Bitmap>> filter_fixed_width_with_validity(
    std::span<const T> values, const std::optional<Bitmap>& validity, const Bitmap& mask) {
  arrow::Vec<T> kept = filter_fixed_width_values(values, mask);
  if (!validity) return {std::move(kept), std::nullopt};
  return {std::move(kept), filter_bitmap(*validity, mask)};
}

#define VEXIL_INSTANTIATE_FIXED_WIDTH_FILTER(T, P, NAME)                                           \
  template arrow::Vec<T> filter_fixed_width_values<T>(std::span<const T>, const Bitmap&);          \
  template std::pair<arrow::Vec<T>, std::optional<Bitmap>> filter_fixed_width_with_validity<T>(    \
      std::span<const T>, const std::optional<Bitmap>&, const Bitmap&);
VEXIL_FOR_EACH_NATIVE_TYPE(VEXIL_INSTANTIATE_FIXED_WIDTH_FILTER)
VEXIL_INSTANTIATE_FIXED_WIDTH_FILTER(arrow::View, View, "view")
#undef VEXIL_INSTANTIATE_FIXED_WIDTH_FILTER

}  // namespace vexil::compute
