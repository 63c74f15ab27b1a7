/// DELTA_BINARY_PACKED decoding: header and block validation once, then buffered miniblocks.
#include "vexil-parquet/parquet/encoding/delta_bitpacked/decoder.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>

#include "vexil-parquet/parquet/encoding/bitpacked/kernels.h"
#include "vexil-parquet/parquet/encoding/uleb128.h"

namespace vexil::parquet {
namespace {

// Turns a delta stream back into integers by adding the block's minimum delta and an unpacked
// remainder to a running value. Construction parses the header and walks the blocks to trim the
// input to the stream's own bytes. Afterwards `gather_n`, `collect_all` and `next` all go through
// `take`, which opens blocks and miniblocks on demand and refills a buffer of up to 64 deltas. The
// position lives in the object, so each call continues where the last one stopped.
ParquetFormatError no_bitwidths() {
  return ParquetFormatError::out_of_spec("Not enough bitwidths available in delta encoding");
}

// Rounds up without forming a + b - 1, which could wrap for a count near 2^64.
uint64_t ceil_div(uint64_t a, uint64_t b) { return a / b + (a % b != 0); }

// Body bytes of one miniblock of `vpm` values at `width` bits (vpm is a multiple of 32, so the
// product is whole bytes); 128-bit so that a hostile block size cannot wrap it.
unsigned __int128 body_bytes(uint64_t vpm, uint64_t width) {
  return (unsigned __int128)vpm * width / 8;
}

}  // namespace

ParquetResult<DeltaBitpackedDecoder> DeltaBitpackedDecoder::try_new(
    std::span<const uint8_t> bytes) {
  std::span<const uint8_t> b = bytes;
  uint64_t fields[4];
  for (uint64_t& f : fields) {
    if (!uleb128_take_complete(b, f)) {
      return ParquetFormatError::out_of_spec("Insufficient bytes for Delta encoding header");
    }
  }
  DeltaBitpackedDecoder d;
  d.block_size_ = fields[0];
  d.miniblocks_ = fields[1];
  d.total_ = fields[2];
  const int64_t first = zigzag_decode_u64(fields[3]);
  // A block must split into miniblocks of a multiple of 32 values; anything else would divide by
  // zero or leave bodies of partial bytes.
  if (d.block_size_ == 0 || d.block_size_ % 128 != 0 || d.miniblocks_ == 0 ||
      d.block_size_ % d.miniblocks_ != 0 || (d.block_size_ / d.miniblocks_) % 32 != 0) {
    return ParquetFormatError::out_of_spec(fmt::format(
        "Delta encoding header with block size {} and {} miniblocks per block is invalid",
        d.block_size_, d.miniblocks_));
  }
  d.vpm_ = d.block_size_ / d.miniblocks_;

  if (d.total_ <= 1) {
    d.values_ = {};
    d.rest_ = b;
  } else {
    // Walk every block once to check it and find the end of the stream.
    std::span<const uint8_t> w = b;
    uint64_t left = d.total_ - 1;
    for (;;) {
      // Only miniblocks that hold deltas count: with 64 values a miniblock and 100 deltas left,
      // ceil(100 / 64) = 2 are used. The width bytes of the others must be present, but their
      // values are not checked and no body is expected for them.
      const uint64_t used = std::min(ceil_div(left, d.vpm_), d.miniblocks_);
      (void)uleb128_take(w);  // min delta
      if (w.size() < d.miniblocks_) return no_bitwidths();
      unsigned __int128 need = 0;
      for (uint64_t i = 0; i < used; ++i) {
        if (w[i] > 64) {
          return ParquetFormatError::out_of_spec(fmt::format(
              "Delta encoding miniblock with bitwidth {} higher than maximum {} bits", w[i], 64));
        }
        need += body_bytes(d.vpm_, w[i]);
      }
      w = w.subspan(d.miniblocks_);
      if (w.size() < need) {
        return ParquetFormatError::out_of_spec(
            "Not enough bytes for all bitpacked values in delta encoding");
      }
      w = w.subspan(size_t(need));
      // Each round has consumed at least one width byte, so the input length bounds the number of
      // rounds, whatever count the header announces.
      if (left <= d.block_size_) break;
      left -= d.block_size_;
    }
    d.values_ = b.first(b.size() - w.size());
    d.rest_ = w;
  }
  d.first_pending_ = d.total_ > 0;
  // The first value comes from the header, not from a block. Counting it as a block of one makes
  // `remaining` equal the total before anything is read.
  d.left_in_block_ = d.total_ > 0 ? 1 : 0;
  d.left_after_block_ = d.total_ > 0 ? d.total_ - 1 : 0;
  d.last_ = uint64_t(first);
  return d;
}

ParquetResult<void> DeltaBitpackedDecoder::consume_block() {
  const uint64_t in_block = std::min(block_size_, left_after_block_);
  const uint64_t used = std::min(ceil_div(in_block, vpm_), miniblocks_);
  min_delta_ = uint64_t(zigzag_decode_u64(uleb128_take(values_)));
  if (values_.size() < miniblocks_) return no_bitwidths();
  // Keeps only the used widths, while the next line skips all `miniblocks_` bytes, since the
  // bodies start after the complete width list.
  widths_ = values_.first(used);
  values_ = values_.subspan(miniblocks_);
  left_in_block_ = in_block;
  left_after_block_ -= in_block;
  mini_left_ = 0;
  buf_pos_ = buf_len_ = 0;
  return {};
}

ParquetResult<void> DeltaBitpackedDecoder::start_miniblock() {
  if (widths_.empty()) return no_bitwidths();
  const uint64_t width = widths_[0];
  widths_ = widths_.subspan(1);
  if (width > 64) {
    return ParquetFormatError::out_of_spec(
        fmt::format("Delta encoding bitwidth '{}' is larger than maximum {})", width, 64));
  }
  const unsigned __int128 body = body_bytes(vpm_, width);
  if (values_.size() < body) {
    return ParquetFormatError::out_of_spec("Not enough space for delta encoded miniblock");
  }
  mini_ = values_.first(size_t(body));
  values_ = values_.subspan(size_t(body));
  mini_width_ = width;
  // Capped by the block's remaining deltas so that padding is not delivered: 36 deltas left in a
  // miniblock of 64 give 36.
  mini_left_ = std::min(vpm_, left_in_block_);
  return {};
}

void DeltaBitpackedDecoder::refill() {
  const uint64_t n = std::min<uint64_t>(64, mini_left_);
  if (mini_width_ == 0) {
    std::memset(buffer_, 0, sizeof buffer_);
  } else {
    // Bytes of 64 values at this width. A 32-value miniblock at width 5 has only 20 of the 40
    // bytes and takes the padded path; `buf_len_` then hides the extra zero slots.
    const size_t chunk = size_t(8 * mini_width_);
    if (mini_.size() >= chunk) {
      unpack64(mini_, buffer_, mini_width_);
      mini_ = mini_.subspan(chunk);
    } else {
      // A miniblock of 32 values, or its last part: unpack from zero-padded bytes.
      uint8_t scratch[512] = {};
      if (!mini_.empty()) std::memcpy(scratch, mini_.data(), mini_.size());
      unpack64(std::span<const uint8_t>(scratch, chunk), buffer_, mini_width_);
      mini_ = {};
    }
  }
  buf_pos_ = 0;
  buf_len_ = uint32_t(n);
  mini_left_ -= n;
}

ParquetResult<uint64_t> DeltaBitpackedDecoder::take(int64_t* out, uint64_t n) {
  const uint64_t want = std::min(n, remaining());
  uint64_t done = 0;
  if (want > 0 && first_pending_) {
    // Hands out the header value still held in `last_`; clearing `left_in_block_` below makes the
    // loop open the first real block.
    out[done++] = int64_t(last_);
    first_pending_ = false;
    left_in_block_ = 0;
  }
  while (done < want) {
    if (left_in_block_ == 0) VEXIL_PARQUET_TRY(consume_block());
    if (buf_pos_ == buf_len_) {
      if (mini_left_ == 0) VEXIL_PARQUET_TRY(start_miniblock());
      refill();
    }
    // A run ends at the request, the buffer or the block, whichever comes first, so `min_delta_`
    // is constant within it.
    const uint64_t k = std::min({want - done, uint64_t(buf_len_ - buf_pos_), left_in_block_});
    // Wrapping sums in unsigned arithmetic.
    uint64_t last = last_;
    const uint64_t step = min_delta_;
    const uint64_t* deltas = buffer_ + buf_pos_;
    for (uint64_t i = 0; i < k; ++i) {
      // With a running value of 10, a minimum delta of -3 and an unpacked 7, the next value is 14;
      // -3 is held as 2^64 - 3 and the wrap cancels out.
      last += step + deltas[i];
      out[done + i] = int64_t(last);
    }
    last_ = last;
    buf_pos_ += uint32_t(k);
    left_in_block_ -= k;
    done += k;
  }
  return done;
}

ParquetResult<void> DeltaBitpackedDecoder::gather_n(std::vector<int64_t>& target, uint64_t n) {
  const uint64_t want = std::min(n, remaining());
  const size_t start = target.size();
  // Grow in bounded steps: a few bytes of width-0 miniblocks can announce many values.
  uint64_t done = 0;
  while (done < want) {
    const uint64_t step = std::min<uint64_t>(want - done, uint64_t(1) << 20);
    target.resize(start + done + step);
    auto r = take(target.data() + start + done, step);
    if (!r) {
      // Drops the failed step's slots, including values `take` may already have written there;
      // earlier steps stay in `target`.
      target.resize(start + done);
      return std::unexpected(std::move(r).error());
    }
    done += *r;
  }
  return {};
}

ParquetResult<std::vector<int64_t>> DeltaBitpackedDecoder::collect_all() {
  std::vector<int64_t> out;
  VEXIL_PARQUET_TRY(gather_n(out, remaining()));
  return out;
}

ParquetResult<std::optional<int64_t>> DeltaBitpackedDecoder::next() {
  int64_t v = 0;
  VEXIL_PARQUET_ASSIGN_OR_RETURN(uint64_t n, take(&v, 1));
  // `take` returns 0 only when nothing remains, so an empty optional means the end, not an error.
  if (n == 0) return std::optional<int64_t>();
  return std::optional<int64_t>(v);
}

}  // namespace vexil::parquet
