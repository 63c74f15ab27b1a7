/// File information of scans at lowering time: the schema and row estimate of CSV sources (from
/// file prefixes where those suffice), and of Parquet sources from the first file's footer.
#include <cmath>
#include <limits>
#include <optional>
#include <span>
#include <vector>

#include "vexil-error/macros.h"
#include "vexil-io/csv/read/data_start.h"
#include "vexil-io/csv/read/infer.h"
#include "vexil-io/parquet/read/file_reader.h"
#include "vexil-io/utils/compression.h"
#include "vexil-plan/plans/conversion/entry_prefix.h"
#include "vexil-plan/plans/conversion/lower_scan.h"
#include "vexil-utils/env_switches.h"
#include "vexil-utils/worker_pool.h"

namespace vexil::plan {

namespace {

// What inference learnt of one source; an empty schema stands for "nothing known".
struct CsvInference {
  SchemaRef schema = std::make_shared<const Schema>();
  uint64_t rows_read = 0;
  uint64_t bytes_read = 0;
  uint64_t bytes_total = 0;
};

// The first prefix inference reads, and its growth per retry.
constexpr size_t kFirstPrefixBytes = size_t{256} << 10;
constexpr size_t kPrefixGrowth = 8;

// Inference over all bytes of a source, decompressed when they are compressed.
Result<CsvInference> infer_whole(std::span<const uint8_t> raw, const io::CsvReadOptions& options) {
  std::vector<uint8_t> scratch;
  VEXIL_ASSIGN_OR_RETURN(std::span<const uint8_t> data, io::maybe_decompress_bytes(raw, scratch));
  if (data.size() < 2 && options.raise_if_empty) return EngineError::no_data("empty CSV");
  VEXIL_ASSIGN_OR_RETURN(io::CsvScanSchema inferred, io::infer_schema_for_scan(data, options));
  return CsvInference{std::move(inferred.schema), inferred.rows_examined, inferred.bytes_examined,
                      inferred.input_len};
}

// Infers over `prefix`, a strict prefix of a file of `file_size` bytes; nullopt unless the result
// is the one the whole file gives. Inference takes lines by one sequential quote-aware walk, so
// when it took its full row budget and the last line taken ended strictly inside the prefix, every
// byte it looked at is a byte of the whole file at the same place, and so is its result. Errors
// give nullopt too: a longer prefix may clear them, else the whole-file road reports them.
std::optional<CsvInference> infer_prefix(std::span<const uint8_t> prefix, uint64_t file_size,
                                         const io::CsvReadOptions& options) {
  Result<io::CsvScanSchema> r = io::infer_schema_for_scan(prefix, options);
  if (!r || r->rows_examined != *options.infer_schema_length) return std::nullopt;
  // With `skip_lines` inference counts its bytes after the skipped lines: add them back.
  size_t examined_from = 0;
  if (options.skip_lines > 0) {
    const uint8_t eol = options.parse_options->eol_char;
    examined_from = prefix.size() - io::skip_lines_plain(prefix, eol, options.skip_lines).size();
  }
  if (examined_from + r->bytes_examined >= prefix.size()) return std::nullopt;
  return CsvInference{std::move(r->schema), r->rows_examined, r->bytes_examined, file_size};
}

// Inference over ever longer prefixes of a file; nullopt when none of them settles it before a
// prefix would reach the file's end.
std::optional<CsvInference> infer_growing_prefixes(EntryPrefixReader& reader,
                                                   const io::CsvReadOptions& options) {
  for (size_t want = kFirstPrefixBytes; want < reader.file_size(); want *= kPrefixGrowth) {
    if (!reader.read_to(want) || reader.at_end()) return std::nullopt;
    // Compressed bytes can only be inferred whole, after decompression.
    if (io::detect_compression(reader.bytes())) return std::nullopt;
    std::optional<CsvInference> r = infer_prefix(reader.bytes(), reader.file_size(), options);
    if (r) return r;
  }
  return std::nullopt;
}

// A bounded row budget is what lets a prefix stand for the whole file.
bool prefix_inference_applies(const io::CsvReadOptions& options) {
  return options.infer_schema_length && *options.infer_schema_length > 0;
}

Result<CsvInference> infer_source(const ScanInputs& sources, size_t i,
                                  const io::CsvReadOptions& options) {
  const ScanInputRef entry = sources.entry_at(i);
  if (prefix_inference_applies(options)) {
    if (std::optional<EntryPrefixReader> reader = EntryPrefixReader::open(entry)) {
      if (std::optional<CsvInference> r = infer_growing_prefixes(*reader, options)) {
        return std::move(*r);
      }
      // The rest is read onto the bytes already held; on a failure the whole-entry read below
      // reports the error as it always did.
      Result<io::SharedBytes> all = std::move(*reader).read_rest();
      if (all) return infer_whole(all->bytes, options);
    }
  }
  VEXIL_ASSIGN_OR_RETURN(io::SharedBytes bytes, entry.open_scan_source(false));
  return infer_whole(bytes.bytes, options);
}

// Folds `right` into `left`: the user's schema when given, else the side that knows something, else
// the column-wise supertypes. The counts always stay those of the left side.
Status merge_into(CsvInference& left, const CsvInference& right, const io::CsvReadOptions& options) {
  if (options.schema) {
    left.schema = options.schema;
  } else if (left.schema->empty()) {
    left.schema = right.schema;
  } else if (!right.schema->empty()) {
    Schema widened = *left.schema;
    VEXIL_TRY(schema_to_supertype(widened, *right.schema));
    left.schema = std::make_shared<const Schema>(std::move(widened));
  }
  return ok();
}

// Extrapolates the rows of the whole source from the rows inference read; NaN and negative values
// give 0 and values past the count range saturate.
uint64_t estimate_rows(const CsvInference& r) {
  const double estimate = static_cast<double>(r.rows_read) / static_cast<double>(r.bytes_read) *
                          static_cast<double>(r.bytes_total);
  if (!(estimate > 0.0)) return 0;
  constexpr double kMax = 18446744073709551616.0;  // 2^64
  if (estimate >= kMax) return std::numeric_limits<uint64_t>::max();
  return static_cast<uint64_t>(estimate);
}

}  // namespace

Result<FileInfo> csv_file_info(const ScanInputs& sources, const FileScanOptions& options,
                               ScanKind::Csv& csv) {
  if (sources.empty()) return EngineError::compute("expected at least 1 source");
  // Remote and asynchronous reads are not part of this build: a clear error, not a stop.
  if (sources.is_paths() && (sources.is_cloud_address() || is_force_async_enabled())) {
    return EngineError::compute("activate 'cloud, ' feature");
  }
  const io::CsvReadOptions& read_options = csv.options;

  // 1. Every source is inferred on its own, in parallel; each task opens its own source.
  const size_t n = sources.len();
  std::vector<std::optional<Result<CsvInference>>> results(n);
  auto infer = [&](size_t i) { results[i].emplace(infer_source(sources, i, read_options)); };
  if (n == 1) {
    infer(0);
  } else {
    worker_pool().install([&] { worker_pool().parallel_for_each(n, infer); });
  }

  // 2. Merged from the left, so the error of the earliest failing source wins and the counts are
  // those of source 0.
  if (!*results[0]) return std::move(*results[0]).error();
  CsvInference merged = std::move(**results[0]);
  for (size_t i = 1; i < n; ++i) {
    if (!*results[i]) return std::move(*results[i]).error();
    VEXIL_TRY(merge_into(merged, **results[i], read_options));
  }
  SchemaRef reader_schema = read_options.schema ? read_options.schema : merged.schema;

  // 3. The row-number column leads the output schema; the reader schema stays the file's.
  FileInfo info;
  info.schema = reader_schema;
  if (options.row_index) {
    Schema with_index = *reader_schema;
    VEXIL_TRY(with_index.insert_at_index(0, options.row_index->name, DataType::uint32()));
    info.schema = std::make_shared<const Schema>(std::move(with_index));
  }
  info.reader_schema = reader_schema;
  // An estimate only: CSV row counts are never known without reading every line.
  info.row_estimation = {std::nullopt, estimate_rows(merged)};
  return info;
}

Result<FileInfo> parquet_file_info(const ScanInputs& sources, const FileScanOptions& options,
                                   ScanKind::Parquet& parquet) {
  if (sources.empty()) return EngineError::compute("expected at least 1 source");
  // Remote reads are not part of this build: a clear error, not a stop.
  if (sources.is_paths() && sources.is_cloud_address()) return EngineError::compute("activate 'cloud, ' feature");
  // Only the first source is read, and of it only the footer.
  VEXIL_ASSIGN_OR_RETURN(io::SharedBytes bytes, sources.entry_at(0).open_scan_source(false));
  io::ParquetFileReader reader(::vexil::SharedBytes(bytes.owner, bytes.bytes));
  VEXIL_ASSIGN_OR_RETURN(std::shared_ptr<const parquet::FileMetadata> metadata, reader.file_metadata());
  VEXIL_ASSIGN_OR_RETURN(std::shared_ptr<const ArrowSchema> arrow_schema, reader.file_schema());
  VEXIL_ASSIGN_OR_RETURN(Schema schema, schema_from_arrow_schema(*arrow_schema));
  if (options.row_index) (void)schema.insert_at_index(0, options.row_index->name, DataType::uint32());
  FileInfo info;
  info.schema = std::make_shared<const Schema>(std::move(schema));
  info.reader_schema = arrow_schema;
  info.row_estimation = {metadata->num_rows, metadata->num_rows};
  parquet.metadata = std::move(metadata);
  return info;
}

}  // namespace vexil::plan
