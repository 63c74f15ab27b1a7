/// A resumable cursor over hybrid-encoded values (dictionary indices, RLE booleans): reads and
/// skips any number of values, keeping its place inside a run between calls.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>

#include "vexil-parquet/parquet/encoding/hybrid_rle/reader.h"

namespace vexil::parquet {

/// Wraps a HybridRleReader; every shortage is OutOfSpec "Bitpacked Hybrid-RLE ran out before all
/// values were served", never zeros. One page, one thread.
class IndexStream {
 public:
  explicit IndexStream(HybridRleReader reader) : reader_(reader) {}

  /// Hands out the next `n` values: `repeated(value, count)` for a run of one value and
  /// `packed(values, count)` for unpacked ones; both return ParquetResult<void>.
  template <class Repeated, class Packed>
  ParquetResult<void> read(uint64_t n, Repeated&& repeated, Packed&& packed) {
    while (n > 0) {
      if (buffered_ == 0 && rep_left_ == 0) VEXIL_PARQUET_TRY(refill());
      if (rep_left_ > 0) {
        const uint64_t k = std::min(n, rep_left_);
        VEXIL_PARQUET_TRY(repeated(rep_value_, k));
        rep_left_ -= k;
        n -= k;
        continue;
      }
      const uint64_t k = std::min<uint64_t>(n, buffered_);
      VEXIL_PARQUET_TRY(packed(block_ + block_pos_, k));
      block_pos_ += uint32_t(k);
      buffered_ -= uint32_t(k);
      n -= k;
    }
    return {};
  }

  /// Consumes `n` values without handing them out (a repeated run by its header alone).
  ParquetResult<void> skip(uint64_t n) {
    while (n > 0) {
      if (buffered_ == 0 && rep_left_ == 0) VEXIL_PARQUET_TRY(refill());
      if (rep_left_ > 0) {
        const uint64_t k = std::min(n, rep_left_);
        rep_left_ -= k;
        n -= k;
        continue;
      }
      const uint64_t k = std::min<uint64_t>(n, buffered_);
      block_pos_ += uint32_t(k);
      buffered_ -= uint32_t(k);
      n -= k;
    }
    return {};
  }

 private:
  // Makes the next values current: the rest of the open bit-packed run, else the next run.
  ParquetResult<void> refill() {
    while (true) {
      if (packed_) {
        if (auto got = packed_->next_block_into(block_)) {
          block_pos_ = 0;
          buffered_ = uint32_t(*got);
          if (buffered_ > 0) return {};
          continue;
        }
        packed_.reset();
      }
      VEXIL_PARQUET_ASSIGN_OR_RETURN(auto run, reader_.next_run());
      if (!run) return hybrid_rle_ran_out();
      if (auto* r = std::get_if<RepeatedRun>(&*run)) {
        if (r->length == 0) continue;
        rep_value_ = r->value;
        rep_left_ = r->length;
        return {};
      }
      packed_.emplace(std::move(std::get<BitpackedDecoder<uint32_t>>(*run)));
    }
  }

  HybridRleReader reader_;
  std::optional<BitpackedDecoder<uint32_t>> packed_;
  uint32_t block_[32] = {};
  uint32_t block_pos_ = 0;
  uint32_t buffered_ = 0;
  uint32_t rep_value_ = 0;
  uint64_t rep_left_ = 0;
};

}  // namespace vexil::parquet
