/// The hybrid run selection and the key, level and boolean writers built on it.
#include "vexil-parquet/parquet/encoding/hybrid_rle/encoder.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "vexil-arrow/array/primitive/native.h"
#include "vexil-arrow/bitmap/chunks.h"
#include "vexil-error/panic.h"
#include "vexil-parquet/parquet/encoding/bitpacked/kernels.h"
#include "vexil-parquet/parquet/encoding/uleb128.h"

namespace vexil::parquet {

namespace {

// Turns a stream of small integers into hybrid runs, choosing between literal and repeated runs as
// values arrive. The key, level and boolean writers feed a `HybridRleEncoder` through `push` or
// `push_repeated`, and it calls the two run writers once a run's extent is settled. `finish` has
// to come last, or the pending values are lost. Plain boolean packing bypasses the encoder and
// copies bits directly.
void append_uleb128(std::vector<uint8_t>& out, uint64_t v) {
  uint8_t buf[10];
  const size_t n = uleb128_encode(v, buf);
  out.insert(out.end(), buf, buf + n);
}

// Calls f(bit, run_length) for the maximal runs of equal bits among the low `n` bits of `w`.
template <class F>
void for_each_bit_run(uint64_t w, unsigned n, F&& f) {
  unsigned done = 0;
  while (done < n) {
    const bool bit = (w & 1) != 0;
    unsigned run = unsigned(bit ? std::countr_one(w) : std::countr_zero(w));
    // Once the remaining bits are all zero, `countr_zero` counts past bit n, so the run is clipped
    // to the bits still wanted.
    run = std::min(run, n - done);
    f(bit, run);
    done += run;
    // Shifting a 64-bit word by 64 is undefined, hence the separate case for a word of equal bits.
    w = run == 64 ? 0 : w >> run;
  }
}

// Calls f(i) for every set bit i of `b`, in order, a word at a time.
template <class F>
void for_each_set_bit(const arrow::Bitmap& b, F&& f) {
  arrow::BitChunks chunks = b.chunks();
  size_t base = 0;
  auto visit = [&](uint64_t w) {
    while (w != 0) {
      f(base + size_t(std::countr_zero(w)));
      // Clears the lowest set bit, so the loop runs once per set bit rather than once per
      // position.
      w &= w - 1;
    }
  };
  while (chunks.chunks_left() != 0) {
    visit(chunks.next_unchecked());
    base += 64;
  }
  visit(chunks.remainder_masked());
}

}  // namespace

void write_bitpacked_run_u32(std::vector<uint8_t>& out, std::span<const uint32_t> values, uint32_t num_bits) {
  const size_t groups = (values.size() + 7) / 8;
  append_uleb128(out, uint64_t(groups) * 2 + 1);
  const size_t start = out.size();
  out.resize(start + groups * num_bits);
  // Taken after `resize`, which may move the buffer.
  uint8_t* dst = out.data() + start;
  uint32_t block[32];
  uint8_t scratch[128];
  size_t i = 0;
  for (; i + 32 <= values.size(); i += 32) {
    std::memcpy(block, values.data() + i, sizeof block);
    pack_block_u32(block, std::span<uint8_t>(dst, 4 * num_bits), num_bits);
    dst += 4 * num_bits;
  }
  const size_t r = values.size() - i;
  if (r != 0) {
    // Unused slots of the last group are packed too, so they must be zero rather than leftovers of
    // the previous block.
    std::memset(block, 0, sizeof block);
    std::memcpy(block, values.data() + i, r * sizeof(uint32_t));
    pack_block_u32(block, scratch, num_bits);
    // A block packs to 4 * num_bits bytes, but only the groups in use were reserved in `out`, so
    // packing goes through `scratch`. With 10 values left at 3 bits, 2 groups take 6 of the 12
    // packed bytes.
    const size_t bytes = (r + 7) / 8 * num_bits;
    std::memcpy(dst, scratch, bytes);
  }
}

void write_rle_run_u32(std::vector<uint8_t>& out, uint64_t count, uint32_t value, uint32_t num_bits) {
  // Also keeps the byte count at 4 or less, so the shift below stays under 32.
  VEXIL_ASSERT(num_bits <= 32, "assertion failed: num_bits <= 32");
  append_uleb128(out, count << 1);
  const uint32_t bytes = (num_bits + 7) / 8;
  for (uint32_t b = 0; b < bytes; ++b) out.push_back(uint8_t(value >> (8 * b)));
}

// Called when `repeats_` reaches 8. A literal run followed by another run must fill whole groups,
// as padding would be read back as values, so the head of the repeat is given to the literals.
// With 3 literals, pad is 5: `literal_len_` becomes 8 and `repeats_` drops to 3. Fourteen equal
// values after those 3 thus end as 8 literals and a repeated run of 9. At most 7 are moved, so
// `repeats_` stays at least 1.
void HybridRleEncoder::align_literals() {
  const size_t pad = (8 - literal_len_ % 8) % 8;
  repeats_ -= pad;
  literal_len_ += pad;
}

// Literals go out first to keep stream order. Buffered values past `literal_len_` are copies of
// the repeated value already counted in `repeats_`, so they are dropped with the reset. The new
// value `v` then starts the next literal stretch as a run of one.
void HybridRleEncoder::end_long_run(uint32_t v) {
  if (literal_len_ > 0) write_bitpacked_run_u32(out_, {literals_, literal_len_}, num_bits_);
  write_rle_run_u32(out_, repeats_, previous_, num_bits_);
  buffered_ = 0;
  literal_len_ = 0;
  repeats_ = 1;
  literals_[buffered_++] = v;
  previous_ = v;
}

// The capacity is a multiple of 8, so this run needs no padding even though more values follow.
// `repeats_` restarts at 1 to count the value that `buffer` stores right after this call; a repeat
// crossing the boundary is therefore counted afresh.
void HybridRleEncoder::flush_full_buffer() {
  write_bitpacked_run_u32(out_, {literals_, buffered_}, num_bits_);
  buffered_ = 0;
  literal_len_ = 0;
  repeats_ = 1;
}

// On a fresh encoder, 64 ones take nine single pushes, then the other 55 are added at once.
void HybridRleEncoder::push_repeated(uint32_t v, uint64_t n) {
  // Single steps until the run is counted rather than buffered, then the rest in one addition.
  while (n > 0 && !(v == previous_ && repeats_ >= 9)) {
    push(v);
    --n;
  }
  repeats_ += n;
}

void HybridRleEncoder::finish() {
  // A closing repeat of 8 or fewer joins the literals. This is the one place where a partly filled
  // group may be written, since nothing follows it. An encoder that received no values writes
  // nothing.
  if (repeats_ <= 8) literal_len_ = buffered_;
  if (literal_len_ > 0) write_bitpacked_run_u32(out_, {literals_, literal_len_}, num_bits_);
  if (repeats_ >= 9) write_rle_run_u32(out_, repeats_, previous_, num_bits_);
  buffered_ = literal_len_ = 0;
  repeats_ = 0;
}

void hybrid_rle_encode_u32(std::vector<uint8_t>& out, std::span<const uint32_t> values, uint32_t num_bits) {
  HybridRleEncoder enc(out, num_bits);
  for (uint32_t v : values) enc.push(v);
  enc.finish();
}

template <class K>
void hybrid_rle_encode_keys(std::vector<uint8_t>& out, std::span<const K> keys, const arrow::Bitmap* validity,
                            uint32_t num_bits) {
  HybridRleEncoder enc(out, num_bits);
  if (validity == nullptr) {
    for (K k : keys) enc.push(uint32_t(k));
  } else {
    // Bit positions index `keys` directly, so the lengths must agree.
    VEXIL_ASSERT(validity->len() == keys.size(), "assertion failed: len == bitmap.len()");
    for_each_set_bit(*validity, [&](size_t i) { enc.push(uint32_t(keys[i])); });
  }
  enc.finish();
}

// The template body lives in this source file, so other sources can link only against the key
// types instantiated here; a new key type needs its own line.
#define VEXIL_INSTANTIATE_KEYS(K) \
  template void hybrid_rle_encode_keys<K>(std::vector<uint8_t>&, std::span<const K>, const arrow::Bitmap*, uint32_t);
VEXIL_INSTANTIATE_KEYS(int8_t)
VEXIL_INSTANTIATE_KEYS(int16_t)
VEXIL_INSTANTIATE_KEYS(int32_t)
VEXIL_INSTANTIATE_KEYS(int64_t)
VEXIL_INSTANTIATE_KEYS(arrow::i128)
VEXIL_INSTANTIATE_KEYS(uint8_t)
VEXIL_INSTANTIATE_KEYS(uint16_t)
VEXIL_INSTANTIATE_KEYS(uint32_t)
VEXIL_INSTANTIATE_KEYS(uint64_t)
#undef VEXIL_INSTANTIATE_KEYS

void hybrid_rle_encode_bools(std::vector<uint8_t>& out, const arrow::Bitmap& bits) {
  HybridRleEncoder enc(out, 1);
  arrow::BitChunks chunks = bits.chunks();
  // A run crossing a word boundary arrives in pieces, which the encoder joins because it compares
  // against the last value pushed.
  auto run = [&](bool bit, unsigned n) { enc.push_repeated(bit ? 1 : 0, n); };
  while (chunks.chunks_left() != 0) for_each_bit_run(chunks.next_unchecked(), 64, run);
  for_each_bit_run(chunks.remainder_masked(), unsigned(chunks.remainder_len()), run);
  enc.finish();
}

void hybrid_rle_encode_bools_at(std::vector<uint8_t>& out, const arrow::Bitmap& values, const arrow::Bitmap& validity) {
  // Equal lengths are what make the unchecked bit read below stay in range.
  VEXIL_ASSERT(values.len() == validity.len(), "assertion failed: len == bitmap.len()");
  HybridRleEncoder enc(out, 1);
  for_each_set_bit(validity, [&](size_t i) { enc.push(values.get_bit_unchecked(i) ? 1 : 0); });
  enc.finish();
}

void encode_bool_bitmap(std::vector<uint8_t>& out, const arrow::Bitmap& values, const arrow::Bitmap* validity) {
  if (validity == nullptr) {
    const size_t n = values.len();
    const size_t start = out.size();
    out.resize(start + (n + 7) / 8);
    uint8_t* dst = out.data() + start;
    arrow::BitChunks chunks = values.chunks();
    while (chunks.chunks_left() != 0) {
      const uint64_t w = chunks.next_unchecked();
      // Relies on a little-endian machine to put the word's lowest bits in the first byte; the
      // tail loop uses shifts and does not.
      std::memcpy(dst, &w, 8);
      dst += 8;
    }
    const uint64_t rem = chunks.remainder_masked();
    const size_t rem_bytes = (chunks.remainder_len() + 7) / 8;
    for (size_t b = 0; b < rem_bytes; ++b) dst[b] = uint8_t(rem >> (8 * b));
    return;
  }
  VEXIL_ASSERT(values.len() == validity->len(), "assertion failed: len == bitmap.len()");
  uint8_t byte = 0;
  unsigned filled = 0;
  // Kept bits are closed up, so an output position no longer matches its row: 10 set validity bits
  // give 2 bytes, however long the bitmap is.
  for_each_set_bit(*validity, [&](size_t i) {
    byte |= uint8_t(values.get_bit_unchecked(i)) << filled;
    if (++filled == 8) {
      out.push_back(byte);
      byte = 0;
      filled = 0;
    }
  });
  if (filled != 0) out.push_back(byte);
}

}  // namespace vexil::parquet
