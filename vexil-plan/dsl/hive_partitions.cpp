/// Partition segments of paths, the partition schema and the per-file values.
#include "vexil-plan/dsl/hive_partitions.h"

#include <algorithm>

#include "vexil-error/debug_text.h"
#include "vexil-error/macros.h"
#include "vexil-error/utf8.h"
#include "vexil-io/csv/read/buffer.h"
#include "vexil-io/csv/read/infer.h"
#include "vexil-io/csv/read/parser.h"
#include "vexil-io/csv/read/read_frame.h"
#include "vexil-utils/utf8_lossy.h"

namespace vexil::plan {

namespace {

// Turns key=value directory names into typed columns and per-file values that a scan can use like
// statistics. Each path is cut into segments, and the first path fixes the column set and order.
// Types come from the given schema, the reader schema or inference over all paths. A second pass
// over the paths pushes the texts through CSV field buffers, whose finished columns are cut into
// one-row slices, one set per file. The remaining functions work on such a set or on field lists:
// turning it into Series, narrowing it to chosen columns, and merging two field lists by schema
// position.
constexpr std::string_view kDefaultPartition = "__HIVE_DEFAULT_PARTITION__";

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Tests the decoded value, so both `x=` and the default partition name become nulls and take no
// part in type inference.
bool is_missing(std::string_view v) { return v.empty() || v == kDefaultPartition; }

// The segments of one path, in order (the file name excluded).
std::vector<std::pair<std::string, std::string>> segments_of(std::string_view path, uint64_t start) {
  // The same byte offset applies to each path, so none may be shorter than it; substr throws when
  // the start lies past the end.
  VEXIL_ASSERT(start <= path.size());
  std::string_view rest = path.substr(start);
  std::vector<std::pair<std::string, std::string>> out;
  // With start 0, `data/x=1/y=a/f.bin` yields (x, 1) and (y, a): `data` has no "=" and is dropped,
  // and `f.bin` is never examined because no slash follows it. Splitting comes before decoding, so
  // an encoded %2F stays inside its value.
  size_t pos = 0;
  while (true) {
    const size_t slash = rest.find('/', pos);
    if (slash == std::string_view::npos) break;  // the last piece is the file name
    if (auto seg = split_hive_segment(rest.substr(pos, slash - pos))) out.push_back(std::move(*seg));
    pos = slash + 1;
  }
  return out;
}

// With date parsing off, a temporal column is read as text, whichever schema its type came from.
DataType without_temporal(DataType t, bool try_parse_dates) {
  return !try_parse_dates && t.is_temporal() ? DataType::string() : t;
}

EngineError not_in_schema(std::string_view name, std::string_view path) {
  return EngineError::schema_field_not_found("path contains column not present in the given Hive schema: {}, path = {}",
                                             debug_str(name), utf8_escaped(debug_str(path)));
}

}  // namespace

std::optional<std::pair<std::string, std::string>> split_hive_segment(std::string_view piece) {
  // Both "=" and "*" are looked for in the raw text, before decoding. So `k=a%3Db` is accepted and
  // gives the value `a=b`, while `k=a=b` is rejected.
  const size_t eq = piece.find('=');
  if (eq == std::string_view::npos || piece.find('=', eq + 1) != std::string_view::npos) return std::nullopt;
  const std::string_view raw = piece.substr(eq + 1);
  if (raw.find('*') != std::string_view::npos) return std::nullopt;
  std::string value;
  value.reserve(raw.size());
  for (size_t i = 0; i < raw.size(); ++i) {
    // An escape needs two hex digits after the "%": `%41` becomes 4 * 16 + 1 = 65, the letter A. A
    // cut-off or malformed one such as `50%` or `%zz` is kept literally.
    if (raw[i] == '%' && i + 2 < raw.size()) {
      const int hi = hex_value(raw[i + 1]);
      const int lo = hex_value(raw[i + 2]);
      if (hi >= 0 && lo >= 0) {
        value.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    value.push_back(raw[i]);
  }
  // Decoding can produce arbitrary bytes, so the check must run on the decoded value;
  // parse_hive_partitions relies on it when it turns off the buffers' own UTF-8 check.
  if (!is_valid_utf8(value)) return std::nullopt;
  return std::pair{std::string(piece.substr(0, eq)), std::move(value)};
}

Result<std::shared_ptr<const std::vector<HivePartitions>>> parse_hive_partitions(
    const std::vector<std::string>& paths, uint64_t hive_start_idx, const Schema* schema,
    const Schema& reader_schema, bool try_parse_dates) {
  using Out = std::shared_ptr<const std::vector<HivePartitions>>;
  if (paths.empty()) return Out();
  const auto first = segments_of(paths[0], hive_start_idx);
  // 1. The partition schema, in first-path order.
  Schema parts;
  std::vector<std::string> inferred;
  for (const auto& [name, value] : first) {
    DataType t;
    if (schema != nullptr) {
      // Only names found in the first path enter `parts`; further columns of the given schema are
      // ignored, while a name the schema lacks is an error.
      const DataType* given = schema->get(name);
      if (given == nullptr) return not_in_schema(name, paths[0]);
      t = without_temporal(*given, try_parse_dates);
      parts.insert(NameStr(name), std::move(t));
      continue;
    }
    // A repeated name moves to the end with its new type.
    if (parts.contains(name)) {
      // For `x=1/y=2/x=3` the order becomes y, x. Dropping the name from `inferred` as well keeps
      // one slot per name; a second slot would stay empty in step 2 and overwrite the type found
      // through the first.
      Schema moved;
      for (const auto& [n, d] : parts) {
        if (n.view() != name) moved.insert(n, d);
      }
      parts = std::move(moved);
      std::erase(inferred, name);
    }
    if (const DataType* r = reader_schema.get(name)) {
      parts.insert(NameStr(name), without_temporal(*r, try_parse_dates));
    } else {
      // String is a placeholder here; step 2 replaces it for each name in `inferred`.
      parts.insert(NameStr(name), DataType::string());
      inferred.push_back(name);
    }
  }
  if (schema == nullptr && parts.empty()) return Out();
  // 2. Types of the columns that neither schema gives, from every path's values.
  if (!inferred.empty()) {
    std::vector<io::CsvSeenTypes> seen(inferred.size());
    for (const std::string& path : paths) {
      for (const auto& [name, value] : segments_of(path, hive_start_idx)) {
        auto it = std::find(inferred.begin(), inferred.end(), name);
        // Missing values say nothing about the type, so they are skipped. Names outside `inferred`
        // either have their type already or are unknown columns, which step 3 rejects.
        if (it == inferred.end() || is_missing(value)) continue;
        seen[size_t(it - inferred.begin())].add(io::infer_field_dtype(value, try_parse_dates, false));
      }
    }
    for (size_t k = 0; k < inferred.size(); ++k) *parts.get_mut(inferred[k]) = io::merge_field_dtypes(seen[k]);
  }
  // 3. Values, one buffer per partition column with a row per path.
  std::vector<uint64_t> projection(parts.len());
  // The identity projection makes buffer k belong to column k of `parts`, which the lookup by
  // `index_of` below depends on.
  for (size_t i = 0; i < projection.size(); ++i) projection[i] = i;
  VEXIL_ASSIGN_OR_RETURN(std::vector<io::CsvFieldBuffer> buffers,
                         io::init_csv_field_buffers(projection, paths.size(), parts, std::nullopt,
                                                    io::CsvTextEncoding::Utf8, false));
  // A value that does not parse as its column's type fails the whole call instead of turning into
  // a null.
  const io::CsvPushFlags flags{.ignore_errors = false, .missing_is_null = false, .check_utf8 = false};
  for (const std::string& path : paths) {
    for (const auto& [name, value] : segments_of(path, hive_start_idx)) {
      const std::optional<size_t> at = parts.index_of(name);
      // This also catches a later path with a column the first path lacks, even when no schema was
      // given.
      if (!at) return not_in_schema(name, path);
      io::CsvFieldBuffer& b = buffers[*at];
      if (is_missing(value)) {
        b.push_null(false);
        continue;
      }
      // The field only points into `value`, so it must be pushed before this iteration's segment
      // list goes away.
      io::CsvField field{reinterpret_cast<const uint8_t*>(value.data()), value.size(), false};
      VEXIL_TRY(b.push(field, flags));
    }
  }
  // Every path must carry every column once, so that row i of each column is path i.
  for (const io::CsvFieldBuffer& b : buffers) {
    if (b.len() != paths.size()) {
      return EngineError::compute("hive partitions differ between paths: column {} has {} values for {} paths",
                                  debug_str(b.name().view()), b.len(), paths.size());
    }
  }
  // Reached only with a given schema and no segments in any path; without a schema, an empty
  // `parts` has already returned null above.
  if (parts.empty()) {
    return EngineError::compute(
        "expected Hive partitioned path, got {}\n\nThis error occurs if some paths are Hive partitioned and some "
        "paths are not.",
        utf8_escaped(paths[0]));
  }
  // 4. Per-file statistics, ordered by reader-schema position (columns it lacks last, stable).
  std::vector<io::CsvColumnData> columns;
  for (io::CsvFieldBuffer& b : buffers) columns.push_back(std::move(b).finish());
  // With reader columns a, b, c and partition columns x, c, a the ranks are 3, 2, 0, giving the
  // order a, c, x.
  auto rank = [&](const io::CsvColumnData& c) {
    return reader_schema.index_of(c.name.view()).value_or(reader_schema.len());
  };
  std::stable_sort(columns.begin(), columns.end(),
                   [&](const io::CsvColumnData& a, const io::CsvColumnData& b) { return rank(a) < rank(b); });
  auto stats_schema = std::make_shared<Schema>();
  for (const auto& c : columns) stats_schema->insert(c.name, c.dtype);
  auto out = std::make_shared<std::vector<HivePartitions>>();
  out->reserve(paths.size());
  for (size_t i = 0; i < paths.size(); ++i) {
    HivePartitions p;
    p.stats.schema = stats_schema;
    for (const auto& c : columns) {
      // Row i of each column belongs to path i. The same one-row array serves as minimum and
      // maximum, since a partition column is constant within a file.
      arrow::SharedArray row(c.array->slice_copy(i, 1).release());
      p.stats.stats.push_back(io::ColumnStats{Field{c.name, c.dtype}, nullptr, row, row});
    }
    out->push_back(std::move(p));
  }
  return Out(std::move(out));
}

Result<std::vector<Series>> hive_partition_columns(const HivePartitions& parts) {
  std::vector<Series> out;
  out.reserve(parts.stats.stats.size());
  for (const io::ColumnStats& c : parts.stats.stats) {
    // parse_hive_partitions sets the minimum even for a missing value, as an array holding a null,
    // so a null pointer here breaks the contract.
    VEXIL_ASSERT(c.min_value != nullptr);
    // The row holds the parsed value in the CSV buffer's layout; it becomes a column of the parsed DataType as
    // the CSV reader wraps its own buffers (a Date stays a Date, not its day number).
    VEXIL_ASSIGN_OR_RETURN(Series s, io::csv_column_to_series(io::CsvColumnData{c.field.name, c.field.dtype,
                                                                                c.min_value->boxed_clone()}));
    out.push_back(std::move(s));
  }
  return out;
}

HivePartitions narrow_hive_partitions(const HivePartitions& parts,
                                      absl::FunctionRef<bool(std::string_view)> keep) {
  // Works on a copy. The schema object is shared by all files of one parse, so it is replaced by a
  // new one, never edited in place.
  HivePartitions out = parts;
  std::vector<size_t> indices;
  auto schema = std::make_shared<Schema>();
  size_t i = 0;
  for (const auto& [name, dt] : *parts.stats.schema) {
    if (keep(name.view())) {
      indices.push_back(i);
      schema->insert(name, dt);
    }
    // Counts rejected columns too, because the indices address the full statistics list: keeping
    // the first and third of three columns gives 0 and 2. Schema and statistics must be narrowed
    // together to stay parallel.
    ++i;
  }
  out.stats.schema = std::move(schema);
  out.stats.take_indices(indices);
  return out;
}

// A two-way merge. With `first` at positions 0 and 3 and `second` at 1 and 2, it emits 0, then 1
// and 2 as both are below 3, and the closing loops append 3.
void merge_in_schema_order(std::vector<Field> first, std::vector<Field> second, Schema& result,
                           absl::FunctionRef<std::optional<size_t>(std::string_view)> position) {
  size_t i = 0;
  size_t j = 0;
  if (!first.empty() && !second.empty()) {
    size_t pf = position(first[0].name.view()).value_or(0);
    std::optional<size_t> ps = position(second[0].name.view());
    while (ps) {
      if (*ps < pf) {
        result.insert(std::move(second[j].name), std::move(second[j].dtype));
        if (++j == second.size()) break;
        ps = position(second[j].name.view());
      } else {
        result.insert(std::move(first[i].name), std::move(first[i].dtype));
        if (++i == first.size()) break;
        // A field without a position cannot be compared, so interleaving stops and the closing
        // loops append what is left, `first` before `second`.
        std::optional<size_t> next = position(first[i].name.view());
        if (!next) break;
        pf = *next;
      }
    }
  }
  for (; i < first.size(); ++i) result.insert(std::move(first[i].name), std::move(first[i].dtype));
  for (; j < second.size(); ++j) result.insert(std::move(second[j].name), std::move(second[j].dtype));
}

}  // namespace vexil::plan
