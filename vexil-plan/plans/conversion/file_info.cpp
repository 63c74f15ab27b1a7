/// File information of scans at lowering time: the schema and row estimate of CSV sources (from
/// file prefixes where those suffice, kept for the scan), and of Parquet sources from the first
/// file's footer (that file's bytes kept for the scan).
#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>
#include <optional>
#include <span>
#include <vector>

#include <fmt/format.h>

#include "vexil-core/datatypes/arrow_convert.h"
#include "vexil-error/debug_text.h"
#include "vexil-error/macros.h"
#include "vexil-io/csv/read/input_error.h"
#include "vexil-io/csv/read/source_read.h"
#include "vexil-io/parquet/read/file_reader.h"
#include "vexil-io/utils/scan_source.h"
#include "vexil-plan/plans/conversion/lower_scan.h"
#include "vexil-utils/env_switches.h"
#include "vexil-utils/interrupt.h"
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

// Infers source `i` of `sources`; the bytes it read stay in `held` for the scan.
Result<CsvInference> infer_source(const ScanInputs& sources, size_t i,
                                  const io::CsvReadOptions& options, io::HeldScanSources& held) {
  const ScanInputRef entry = sources.entry_at(i);
  VEXIL_ASSIGN_OR_RETURN(io::ScanSource source, io::ScanSource::open(entry, false));
  Result<io::CsvScanSchema> r = io::infer_csv_source_schema(source, options);
  if (!r) return io::csv_input_error(entry, std::move(r).error());
  io::CsvScanSchema inferred = std::move(*r);
  VEXIL_TRY(io::check_csv_input(entry, source.bytes()));
  held.hold(i, std::move(source));
  return CsvInference{std::move(inferred.schema), inferred.rows_examined, inferred.bytes_examined,
                      inferred.input_len};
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

  // 1. Every source is inferred on its own, in parallel; each task opens its own source and leaves
  // what it read for the scan, which then reads no byte of it again.
  const size_t n = sources.len();
  auto held = std::make_shared<io::HeldScanSources>(n);
  std::vector<std::optional<Result<CsvInference>>> results(n);
  auto infer = [&](size_t i) { results[i].emplace(infer_source(sources, i, read_options, *held)); };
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
  info.held_sources = std::move(held);
  // An estimate only: CSV row counts are never known without reading every line.
  info.row_estimation = {std::nullopt, estimate_rows(merged)};
  return info;
}

namespace {

// The type of a column the engine does not read, in a few words: STRUCT, MAP, DECIMAL(10, 2), ...
std::string unread_type_words(const arrow::ArrowDataType& type) {
  using arrow::ArrowTypeTag;
  const arrow::ArrowDataType& t = type.strip_extension();
  switch (t.tag()) {
    case ArrowTypeTag::Struct: return "STRUCT";
    case ArrowTypeTag::Map: return "MAP";
    case ArrowTypeTag::Union: return "UNION";
    case ArrowTypeTag::Interval: return "INTERVAL";
    case ArrowTypeTag::Decimal:
    case ArrowTypeTag::Decimal256: return fmt::format("DECIMAL({}, {})", t.precision(), t.scale());
    case ArrowTypeTag::List:
    case ArrowTypeTag::LargeList: return "LIST of " + unread_type_words(t.child().dtype);
    case ArrowTypeTag::FixedSizeList: return "FIXED-SIZE LIST of " + unread_type_words(t.child().dtype);
    default: {
      // The type's own name, without its parameters.
      std::string name = t.debug();
      name.resize(std::min(name.find_first_of("({ "), name.size()));
      for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      return name;
    }
  }
}

// The refusal of a file's schema told by its first column of a type the engine does not read:
// "column 's' is a STRUCT, which is not read". A failure no column explains is returned as it is.
EngineError unread_column_error(const ArrowSchema& schema, EngineError error) {
  for (const auto& [name, field] : schema) {
    if (dtype_from_arrow_field(field)) continue;
    const std::string words = unread_type_words(field.dtype);
    const bool vowel = !words.empty() && std::string_view("AEIOU").find(words[0]) != std::string_view::npos;
    return EngineError::make(error.kind(),
                             fmt::format("column '{}' is {} {}, which is not read",
                                         escape_controls(name.view()), vowel ? "an" : "a", words));
  }
  return error;
}

// A failure of the first file's footer or schema, with that file named in front when the sources
// are paths (the form the scan gives a later file's): "reading '<path>': ...".
EngineError named_file_error(const ScanInputs& sources, EngineError error) {
  if (!sources.is_paths() || error.kind() == ErrorKind::Context || error.kind() == ErrorKind::IO ||
      is_interrupted_error(error)) {
    return error;
  }
  return EngineError::make(
      error.kind(), fmt::format("reading '{}': {}", escape_controls(sources.path_list()->at(0)),
                                error.message()));
}

}  // namespace

Result<FileInfo> parquet_file_info(const ScanInputs& sources, const FileScanOptions& options,
                                   ScanKind::Parquet& parquet) {
  if (sources.empty()) return EngineError::compute("expected at least 1 source");
  // Remote reads are not part of this build: a clear error, not a stop.
  if (sources.is_paths() && sources.is_cloud_address()) return EngineError::compute("activate 'cloud, ' feature");
  // Only the first source is read, whole: its footer is the file information, and its bytes are
  // left for the scan, which then reads none of them again.
  VEXIL_ASSIGN_OR_RETURN(io::ScanSource source, io::ScanSource::open(sources.entry_at(0), false));
  VEXIL_TRY(source.require_random_access("Parquet"));
  VEXIL_TRY(source.read_to_end());
  io::ParquetFileReader reader(::vexil::SharedBytes::borrowed(source.bytes()));
  Result<std::shared_ptr<const parquet::FileMetadata>> footer = reader.file_metadata();
  if (!footer) return named_file_error(sources, std::move(footer).error());
  std::shared_ptr<const parquet::FileMetadata> metadata = std::move(*footer);
  VEXIL_ASSIGN_OR_RETURN(std::shared_ptr<const ArrowSchema> arrow_schema, reader.file_schema());
  Result<Schema> converted = schema_from_arrow_schema(*arrow_schema);
  if (!converted) {
    return named_file_error(sources,
                            unread_column_error(*arrow_schema, std::move(converted).error()));
  }
  Schema schema = std::move(*converted);
  // Position 0 always exists, and a column of the same name moves there: the insertion cannot fail.
  if (options.row_index) (void)schema.insert_at_index(0, options.row_index->name, DataType::uint32());
  auto held = std::make_shared<io::HeldScanSources>(sources.len());
  held->hold(0, std::move(source));
  FileInfo info;
  info.schema = std::make_shared<const Schema>(std::move(schema));
  info.reader_schema = arrow_schema;
  info.row_estimation = {metadata->num_rows, metadata->num_rows};
  info.held_sources = std::move(held);
  parquet.metadata = std::move(metadata);
  return info;
}

}  // namespace vexil::plan
