/// CSV reads of scan sources: schema inference from growing prefixes, and reads that take only the
/// bytes their rows need.
#pragma once

#include <memory>

#include "vexil-core/frame/frame.h"
#include "vexil-error/result.h"
#include "vexil-io/csv/read/infer.h"
#include "vexil-io/csv/read/options.h"
#include "vexil-io/csv/read/read_impl.h"
#include "vexil-io/utils/scan_source.h"

namespace vexil::io {

/// Infers the schema of `source` under `options`. A file, pipe or device with a bounded, non-zero
/// row budget is read in growing prefixes (256 KiB, then eight times more per step) until one
/// settles the result; buffers, and inputs no prefix settles, are read whole (decompressed when
/// compressed; fewer than 2 bytes with `raise_if_empty` fail with NoData "empty CSV"). The bytes
/// read stay in `source`, for the read that follows. For a prefix `input_len` is the file's stated
/// size, or the bytes read of an input without one. A pipe or device is read with its lines
/// bounded (ScanSource::bound_lines).
Result<CsvScanSchema> infer_csv_source_schema(ScanSource& source, const CsvReadOptions& options);

/// Returns whether inference over `prefix`, a strict prefix of a larger input, gave exactly what
/// the whole input gives: it took its full row budget and the last line it took ended strictly
/// inside the prefix (inference walks lines in one sequential quote-aware pass, so every byte it
/// looked at is then the input's byte at the same place).
bool csv_prefix_inference_settled(std::span<const uint8_t> prefix, const CsvScanSchema& inferred,
                                  const CsvReadOptions& options);

/// Reads `source` into one frame with `options` (whose `schema`, when given, is the file schema)
/// and the row filter `predicate`. With a row limit and a given schema only a prefix holding the
/// limit's rows is read, grown while the rows are longer than its head suggested; bytes past those
/// rows are neither read nor parsed. Other reads take the whole input. A pipe or device is read with
/// its lines bounded (ScanSource::bound_lines).
Result<DataFrame> read_csv_source(ScanSource source, const CsvReadOptions& options,
                                  std::shared_ptr<const PushedPredicate> predicate = {});

/// Returns the bytes to parse of a whole input: the input itself, or its decompressed form, which
/// the result then owns.
Result<SharedBytes> csv_bytes_to_parse(SharedBytes raw);

}  // namespace vexil::io
