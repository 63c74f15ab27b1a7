/// DELTA_BINARY_PACKED encoding: one pass, fixed stack scratch, miniblocks packed 64 values at a
/// time.
#include "vexil-parquet/parquet/encoding/delta_bitpacked/encoder.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "vexil-arrow/bitmap/iterator.h"
#include "vexil-error/panic.h"
#include "vexil-parquet/parquet/encoding/bitpacked/encode.h"
#include "vexil-parquet/parquet/encoding/uleb128.h"

namespace vexil::parquet {

namespace {

// Writes integers as a header with the first value, followed by blocks of up to 256 deltas stored
// relative to the block's smallest one. The exported functions differ in where the values come
// from: each wraps its source in a callable and passes it with an exact count to `encode`, which
// pulls values in order and appends to `out`. A validity bitmap without unset bits takes the same
// path as no bitmap.
constexpr size_t kBlockSize = 256;

void put_uleb128(uint64_t v, std::vector<uint8_t>& out) {
  uint8_t buf[10];
  const size_t n = uleb128_encode(v, buf);
  out.insert(out.end(), buf, buf + n);
}

// Zigzag keeps small negative numbers short: -3 becomes 5, a single byte.
void put_zigzag(int64_t v, std::vector<uint8_t>& out) { put_uleb128(zigzag_encode(v), out); }

// Encodes `count` values, `next()` yielding each widened to 64 bits; the caller guarantees the
// count.
template <class Next>
void encode(uint64_t count, Next&& next, std::vector<uint8_t>& out,
            size_t num_miniblocks_per_block) {
  VEXIL_ASSERT(num_miniblocks_per_block == 1 || num_miniblocks_per_block == 2 ||
                   num_miniblocks_per_block == 4,
               "assertion failed: [1, 2, 4].contains(&num_miniblocks_per_block)");
  // Gives 256, 128 or 64, all multiples of 64, so `bitpacked_encode` sees whole blocks only.
  const size_t vpm = kBlockSize / num_miniblocks_per_block;
  // The block size 256 as ULEB128: seven zero bits with the continuation bit set, then 2 * 128.
  // These two bytes must change together with `kBlockSize`.
  out.push_back(0x80);
  out.push_back(0x02);
  out.push_back(uint8_t(num_miniblocks_per_block));
  put_uleb128(count, out);

  uint64_t reduced[kBlockSize] = {};
  int64_t deltas[kBlockSize] = {};
  uint8_t widths[4] = {};

  // An empty input has nothing to pull, so `next` is not called and 0 is written as the first
  // value.
  int64_t prev = count == 0 ? 0 : next();
  put_zigzag(prev, out);
  uint64_t left = count == 0 ? 0 : count - 1;
  while (left > 0) {
    const size_t n = size_t(std::min<uint64_t>(kBlockSize, left));
    left -= n;
    int64_t min_delta = INT64_MAX;
    // The minimum is shared by the block but maxima are kept per miniblock, so one large delta
    // widens only its own miniblock.
    int64_t max_delta[4] = {INT64_MIN, INT64_MIN, INT64_MIN, INT64_MIN};
    for (size_t i = 0; i < n; ++i) {
      const int64_t v = next();
      // Subtracts unsigned because the difference can leave the int64_t range; the decoder's
      // wrapping sum undoes it. `prev` carries over between blocks.
      const int64_t d = int64_t(uint64_t(v) - uint64_t(prev));
      prev = v;
      deltas[i] = d;
      min_delta = std::min(min_delta, d);
      max_delta[i / vpm] = std::max(max_delta[i / vpm], d);
    }
    for (size_t i = 0; i < n; ++i) reduced[i] = uint64_t(deltas[i]) - uint64_t(min_delta);
    const size_t used = (n + vpm - 1) / vpm;
    // The padding of a last partial miniblock is zero: slots past the block's last delta would otherwise hold
    // an earlier block's values, wider than this miniblock's width.
    std::fill(reduced + n, reduced + used * vpm, uint64_t{0});
    for (size_t k = 0; k < num_miniblocks_per_block; ++k) {
      // Bits needed by the largest reduced delta. Values 3, 0, 4 have deltas -3 and 4, reduced to
      // 0 and 7, so the width is 3; equal deltas give countl_zero(0) = 64 and width 0. Unused
      // miniblocks are excluded because their maximum is still INT64_MIN.
      widths[k] = k < used
                      ? uint8_t(64 - std::countl_zero(uint64_t(max_delta[k]) - uint64_t(min_delta)))
                      : 0;
    }
    put_zigzag(min_delta, out);
    out.insert(out.end(), widths, widths + num_miniblocks_per_block);
    for (size_t k = 0; k < used; ++k) {
      const size_t w = widths[k];
      // Width 0 has no body: the decoder fills in zeros, and `bitpacked_encode` would panic.
      if (w == 0) continue;
      const size_t at = out.size();
      // 64 values at width 3 add 24 bytes. The resize may reallocate, so the pointer is taken
      // after it.
      out.resize(at + vpm * w / 8);
      bitpacked_encode(std::span<const uint64_t>(reduced + k * vpm, vpm), w,
                       std::span<uint8_t>(out.data() + at, vpm * w / 8));
    }
  }
}

template <class T>
void encode_slice(std::span<const T> values, std::vector<uint8_t>& out, size_t m) {
  const T* p = values.data();
  encode(
      values.size(), [&] { return int64_t(*p++); }, out, m);
}

}  // namespace

void delta_bitpacked_encode(std::span<const int8_t> values, std::vector<uint8_t>& out, size_t m) {
  encode_slice(values, out, m);
}
void delta_bitpacked_encode(std::span<const uint8_t> values, std::vector<uint8_t>& out, size_t m) {
  encode_slice(values, out, m);
}
void delta_bitpacked_encode(std::span<const int16_t> values, std::vector<uint8_t>& out, size_t m) {
  encode_slice(values, out, m);
}
void delta_bitpacked_encode(std::span<const uint16_t> values, std::vector<uint8_t>& out, size_t m) {
  encode_slice(values, out, m);
}
void delta_bitpacked_encode(std::span<const int32_t> values, std::vector<uint8_t>& out, size_t m) {
  encode_slice(values, out, m);
}
void delta_bitpacked_encode(std::span<const int64_t> values, std::vector<uint8_t>& out, size_t m) {
  encode_slice(values, out, m);
}

template <class T>
void delta_bitpacked_encode_valid(std::span<const T> values, const arrow::Bitmap* validity,
                                  std::vector<uint8_t>& out, size_t m) {
  if (validity == nullptr || validity->unset_bits() == 0) {
    encode_slice(values, out, m);
    return;
  }
  arrow::SetBitIndexIter it(values.size(), validity);
  // Each `next` result is dereferenced unchecked, which relies on `encode` calling exactly
  // `remaining` times: once for the first value and once per delta.
  encode(
      it.remaining(), [&] { return int64_t(values[*it.next()]); }, out, m);
}

// The template body is in this source file, so an element type without a line here would compile
// for callers but fail to link.
#define VEXIL_INSTANTIATE_VALID(T)                                                        \
  template void delta_bitpacked_encode_valid<T>(std::span<const T>, const arrow::Bitmap*, \
                                                std::vector<uint8_t>&, size_t);
VEXIL_INSTANTIATE_VALID(int8_t)
VEXIL_INSTANTIATE_VALID(uint8_t)
VEXIL_INSTANTIATE_VALID(int16_t)
VEXIL_INSTANTIATE_VALID(uint16_t)
VEXIL_INSTANTIATE_VALID(int32_t)
VEXIL_INSTANTIATE_VALID(int64_t)
#undef VEXIL_INSTANTIATE_VALID

void delta_bitpacked_encode_lengths(std::span<const int64_t> offsets, const arrow::Bitmap* validity,
                                    std::vector<uint8_t>& out, size_t m) {
  // Without the empty case the subtraction would wrap to a huge count.
  const size_t n = offsets.empty() ? 0 : offsets.size() - 1;
  if (validity == nullptr || validity->unset_bits() == 0) {
    const int64_t* o = offsets.data();
    encode(
        n,
        [&] {
          // Only differences matter, so offsets need not start at 0: 5, 8, 8, 12 give lengths 3,
          // 0, 4.
          const int64_t len = o[1] - o[0];
          ++o;
          return len;
        },
        out, m);
    return;
  }
  arrow::SetBitIndexIter it(n, validity);
  encode(
      it.remaining(),
      [&] {
        const size_t i = *it.next();
        return offsets[i + 1] - offsets[i];
      },
      out, m);
}

void delta_bitpacked_encode_view_lengths(std::span<const arrow::View> views,
                                         const arrow::Bitmap* validity, std::vector<uint8_t>& out,
                                         size_t m) {
  if (validity == nullptr || validity->unset_bits() == 0) {
    const arrow::View* v = views.data();
    encode(
        views.size(), [&] { return int64_t((v++)->length); }, out, m);
    return;
  }
  arrow::SetBitIndexIter it(views.size(), validity);
  // Views at unset bits are skipped, so their lengths enter neither the count nor the deltas.
  encode(
      it.remaining(), [&] { return int64_t(views[*it.next()].length); }, out, m);
}

}  // namespace vexil::parquet
