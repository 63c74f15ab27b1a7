/// Run-by-run reading of the RLE / bit-packing hybrid encoding.
#include "vexil-parquet/parquet/encoding/hybrid_rle/reader.h"

#include <algorithm>

#include "vexil-parquet/parquet/encoding/uleb128.h"

namespace vexil::parquet {

// Walks a hybrid-encoded byte stream one run at a time, shrinking the borrowed span and the count
// of values left together. Each header's low bit selects a bit-packed run, handed out as a
// decoder, or a repeated value. `skip_run` advances the same way without decoding, and `gather`
// drives `next_run` to fill an output, treating an early end as the error built here.
ParquetFormatError hybrid_rle_ran_out() {
  return ParquetFormatError::out_of_spec(
      "Bitpacked Hybrid-RLE ran out before all values were served");
}

ParquetResult<HybridRleReader> HybridRleReader::try_new(std::span<const uint8_t> bytes,
                                                        uint64_t bit_width, uint64_t num_values) {
  if (bit_width > kMaxBitWidth) {
    return ParquetFormatError::out_of_spec(fmt::format(
        "Hybrid-RLE bit width {} is larger than the maximum of {} bits", bit_width, kMaxBitWidth));
  }
  return HybridRleReader(bytes, bit_width, num_values);
}

namespace {

// Bytes of one bit-packed run of `groups` groups of 8 values, clipped to what is there.
size_t bitpacked_run_bytes(uint64_t groups, uint64_t bit_width, size_t available) {
  // A header can claim up to 2^63 - 1 groups, which times the width overflows 64 bits; the wider
  // product keeps the comparison true.
  const unsigned __int128 want = (unsigned __int128)groups * bit_width;
  return want < available ? size_t(want) : available;
}

}  // namespace

ParquetResult<std::optional<HybridRleRun>> HybridRleReader::next_run() {
  if (values_left_ == 0) return std::optional<HybridRleRun>();
  // Zero-width values occupy no bytes, so one run of zeros covers all that is left and the bytes
  // are not consulted.
  if (bit_width_ == 0) {
    RepeatedRun run{0, values_left_};
    values_left_ = 0;
    return std::optional<HybridRleRun>(run);
  }
  if (bytes_.empty()) return std::optional<HybridRleRun>();
  const uint64_t h = uleb128_take(bytes_);
  if (h & 1) {
    const size_t n_bytes = bitpacked_run_bytes(h >> 1, bit_width_, bytes_.size());
    const std::span<const uint8_t> run = bytes_.first(n_bytes);
    bytes_ = bytes_.subspan(n_bytes);
    // Two limits apply: the values left, which drops the padding of the last group, and the whole
    // values present. At width 3, two groups are 6 bytes or 16 values; if only 4 bytes remain, 32
    // / 3 gives 10.
    const uint64_t count = std::min<uint64_t>(values_left_, uint64_t(n_bytes) * 8 / bit_width_);
    VEXIL_PARQUET_ASSIGN_OR_RETURN(auto dec,
                                   BitpackedDecoder<uint32_t>::create(run, bit_width_, count));
    values_left_ -= count;
    return std::optional<HybridRleRun>(std::move(dec));
  }
  const size_t value_bytes = (bit_width_ + 7) / 8;
  if (bytes_.size() < value_bytes) {
    return ParquetFormatError::out_of_spec("Not enough bytes for RLE encoded data");
  }
  uint32_t value = 0;
  for (size_t i = 0; i < std::min<size_t>(value_bytes, 4); ++i)
    value |= uint32_t(bytes_[i]) << (8 * i);
  bytes_ = bytes_.subspan(value_bytes);
  // A header may state a count of 0, giving a run of length 0 that is not the end of the stream;
  // callers must test the optional, not the length.
  const uint64_t length = std::min(values_left_, h >> 1);
  values_left_ -= length;
  return std::optional<HybridRleRun>(RepeatedRun{value, length});
}

// Repeats the header and length arithmetic of `next_run`, and both must change together, or
// skipping and reading would leave the cursor at different places.
ParquetResult<std::optional<uint64_t>> HybridRleReader::skip_run() {
  if (values_left_ == 0) return std::optional<uint64_t>();
  if (bit_width_ == 0) {
    const uint64_t n = values_left_;
    values_left_ = 0;
    return std::optional<uint64_t>(n);
  }
  if (bytes_.empty()) return std::optional<uint64_t>();
  const uint64_t h = uleb128_take(bytes_);
  uint64_t count;
  if (h & 1) {
    const size_t n_bytes = bitpacked_run_bytes(h >> 1, bit_width_, bytes_.size());
    bytes_ = bytes_.subspan(n_bytes);
    count = std::min<uint64_t>(values_left_, uint64_t(n_bytes) * 8 / bit_width_);
  } else {
    const size_t value_bytes = (bit_width_ + 7) / 8;
    if (bytes_.size() < value_bytes) {
      return ParquetFormatError::out_of_spec("Not enough bytes for RLE encoded data");
    }
    bytes_ = bytes_.subspan(value_bytes);
    count = std::min(values_left_, h >> 1);
  }
  values_left_ -= count;
  return std::optional<uint64_t>(count);
}

ParquetResult<void> HybridRleReader::gather(std::span<uint32_t> out) {
  size_t filled = 0;
  uint32_t block[32];
  while (filled < out.size()) {
    VEXIL_PARQUET_ASSIGN_OR_RETURN(auto run, next_run());
    // An empty `out` never gets here, so it succeeds even on an exhausted stream.
    if (!run) return hybrid_rle_ran_out();
    if (auto* rep = std::get_if<RepeatedRun>(&*run)) {
      // `next_run` has already charged the whole run against the values left, so whatever is
      // clipped here cannot be fetched later.
      const uint64_t n = std::min<uint64_t>(rep->length, out.size() - filled);
      std::fill_n(out.data() + filled, n, rep->value);
      filled += n;
      continue;
    }
    auto& dec = std::get<BitpackedDecoder<uint32_t>>(*run);
    while (filled < out.size()) {
      // A direct decode writes a full block, so both the output and the run must have 32 values to
      // go. Filling 50 values from a run of 56 decodes 32 in place and takes 18 from `block`.
      if (out.size() - filled >= 32 && dec.length() >= 32) {
        // Whole blocks go straight into the output.
        if (!dec.next_block_into(out.data() + filled)) break;
        filled += 32;
        continue;
      }
      auto n = dec.next_block(block);
      // An exhausted decoder only ends this run; the outer loop then asks for the next one.
      if (!n) break;
      const size_t take = std::min(*n, out.size() - filled);
      std::copy_n(block, take, out.data() + filled);
      filled += take;
    }
  }
  return {};
}

}  // namespace vexil::parquet
