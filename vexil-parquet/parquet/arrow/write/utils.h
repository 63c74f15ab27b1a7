/// Assembly of written data pages and the definition levels of flat leaves.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "vexil-arrow/bitmap/bitmap.h"
#include "vexil-arrow/bitmap/chunks.h"
#include "vexil-error/macros.h"
#include "vexil-error/result.h"
#include "vexil-parquet/parquet/arrow/write/options.h"
#include "vexil-parquet/parquet/encoding/encoding.h"
#include "vexil-parquet/parquet/page/expand.h"

namespace vexil::parquet {

/// Turns a finished payload into a data page: a version 1 header (levels RLE) or a version 2 one
/// (null count, rows, level lengths, `is_compressed` from the codec), the descriptor with levels
/// 0, and the owned payload. Counts above 2147483647 fail with ComputeError "A data page can only
/// contain i32::MAX values. This one contains {}" instead of wrapping in the 32-bit header.
Result<ExpandedDataPage> build_data_page(std::vector<uint8_t> payload, size_t num_values, size_t num_rows,
                                         size_t null_count, size_t repetition_levels_length,
                                         size_t definition_levels_length, std::optional<format::Statistics> statistics,
                                         PrimitiveType primitive_type, const PageWriteOptions& options,
                                         Encoding encoding);

/// Appends the definition levels of a flat leaf of `length` slots: nothing for a required leaf;
/// else the hybrid runs of the validity's bits, or one run of ones without a validity, behind a
/// back-patched 4-byte length in version 1.
void encode_flat_def_levels(std::vector<uint8_t>& out, bool is_optional, const arrow::Bitmap* validity, size_t length,
                            DataPageVersion version);

/// Returns true when the leaf's repetition is not Required (it then gets definition levels).
inline bool leaf_is_optional(const PrimitiveType& t) { return t.field_info.repetition != NodeRepetition::Required; }

/// Calls f(start, length) for every maximal run of set bits of `bits`, in order, reading 64 bits
/// at a time.
template <class F>
void for_each_set_run(const arrow::Bitmap& bits, F&& f) {
  arrow::BitChunks chunks = bits.chunks();
  size_t run_start = 0, run_len = 0, base = 0;
  auto word = [&](uint64_t w, unsigned n) {
    unsigned done = 0;
    while (done < n) {
      const bool set = (w & 1) != 0;
      unsigned run = unsigned(set ? std::countr_one(w) : std::countr_zero(w));
      if (run > n - done) run = n - done;
      if (set) {
        if (run_len == 0) run_start = base + done;
        run_len += run;
      } else if (run_len != 0) {
        f(run_start, run_len);
        run_len = 0;
      }
      done += run;
      w = run >= 64 ? 0 : w >> run;
    }
    base += n;
  };
  while (chunks.chunks_left() != 0) word(chunks.next_unchecked(), 64);
  word(chunks.remainder_masked(), unsigned(chunks.remainder_len()));
  if (run_len != 0) f(run_start, run_len);
}

}  // namespace vexil::parquet
