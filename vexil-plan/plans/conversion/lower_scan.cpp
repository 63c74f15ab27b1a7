/// Scan lowering: resolves sources, file information, hive, file-path and row-index columns once
/// per QueryPlan scan node, and caches the IR it builds there.
#include "vexil-plan/plans/conversion/lower_scan.h"

#include "vexil-error/macros.h"
#include "vexil-plan/plans/conversion/statistics.h"
#include "vexil-plan/dsl/hive_partitions.h"

namespace vexil::plan {

namespace {

// Returns a private copy of `schema` to edit (copied when shared).
Schema& make_mut(SchemaRef& schema) {
  // The copy is made on every call, whatever the use count. A reference from an earlier call
  // therefore points to an older object, so take a new one after each call. A null `schema`
  // becomes an empty one.
  auto fresh = std::make_shared<Schema>(schema ? *schema : Schema());
  Schema& out = *fresh;
  schema = std::move(fresh);
  return out;
}

// The reader schema as an engine Schema (the Arrow form converted).
Result<Schema> reader_schema_as_schema(const std::variant<std::shared_ptr<const ArrowSchema>, SchemaRef>& reader) {
  if (const auto* arrow = std::get_if<std::shared_ptr<const ArrowSchema>>(&reader)) {
    return schema_from_arrow_schema(**arrow);
  }
  return *std::get<SchemaRef>(reader);
}

// Hive columns already in the schema keep their place and take the hive type; others are appended.
void update_schema_with_hive_schema(FileInfo& info, const Schema& hive) {
  Schema& s = make_mut(info.schema);
  for (const auto& [name, dtype] : hive) s.insert(name, dtype);
}

// Works on copies of the options, kind and sources. The edits below to hive, file-path and column
// options end up in the returned IR, while the options held by the plan node stay as given.
Result<IR> build_scan_ir(qp::Scan& p) {
  FileScanOptions options = p.file_options;
  ScanKind kind = p.scan_type;
  HiveOptions& hive = options.hive_options;
  if (hive.schema) {
    if (hive.enabled && !*hive.enabled)
      return EngineError::compute("a hive schema was given but hive_partitioning was disabled");
    // A non-empty hive schema switches an unset `enabled` on. An empty one leaves it unset, to be
    // settled further down.
    if (!hive.enabled && !hive.schema->empty()) hive.enabled = true;
  }
  ScanInputs sources = p.sources;
  if (auto* csv = std::get_if<ScanKind::Csv>(&kind.v)) {
    (void)csv;
    VEXIL_ASSIGN_OR_RETURN(sources, p.sources.expand_inputs(options));
  } else if (auto* pq = std::get_if<ScanKind::Parquet>(&kind.v)) {
    VEXIL_ASSIGN_OR_RETURN(sources, p.sources.expand_inputs_with_hive(options, pq->cloud_options));
  }

  FileInfo info;
  if (auto* csv = std::get_if<ScanKind::Csv>(&kind.v)) {
    auto r = csv_file_info(sources, options, *csv);
    if (!r) return std::move(r).error().add_context(std::string("'csv scan'"));
    info = std::move(*r);
  } else if (auto* pq = std::get_if<ScanKind::Parquet>(&kind.v)) {
    if (pq->options.schema) {
      // No file is opened: the given schema is the files' schema, in the Arrow form the Parquet
      // readers take.
      info.schema = pq->options.schema;
      info.reader_schema = std::make_shared<const ArrowSchema>(schema_to_arrow_schema(*pq->options.schema));
      info.row_estimation = {std::nullopt, 0};
    } else {
      auto r = parquet_file_info(sources, options, *pq);
      if (!r) return std::move(r).error().add_context(std::string("'parquet scan'"));
      info = std::move(*r);
    }
  } else {
    // An anonymous scan has no files to infer from, so its file information must already be in the
    // plan node. Its absence is a panic, not an error returned to the caller.
    if (!p.file_info) panic("FileInfo should be set for AnonymousScan");
    info = *p.file_info;
  }

  // Still unset after source expansion counts as off. The dereference below needs a value.
  if (!hive.enabled) hive.enabled = false;
  std::shared_ptr<const std::vector<HivePartitions>> hive_parts;
  if (*hive.enabled && info.reader_schema) {
    if (!sources.is_paths())
      return EngineError::compute("not yet implemented: Hive-partitioning of in-memory buffers");
    VEXIL_ASSIGN_OR_RETURN(Schema reader, reader_schema_as_schema(*info.reader_schema));
    VEXIL_ASSIGN_OR_RETURN(hive_parts, parse_hive_partitions(*sources.path_list(), hive.hive_start_idx,
                                                             hive.schema.get(), reader, hive.try_parse_dates));
  }
  if (hive_parts) {
    VEXIL_ASSERT(!hive_parts->empty());
    // The partition schema of the first source stands for the whole scan.
    update_schema_with_hive_schema(info, *hive_parts->front().stats.schema);
  } else if (hive.schema) {
    // Reached when no partitions were parsed, for example without a reader schema. The given hive
    // columns still belong in the output.
    update_schema_with_hive_schema(info, *hive.schema);
  }

  if (options.include_file_paths) {
    if (std::holds_alternative<ScanKind::Anonymous>(kind.v)) {
      options.include_file_paths.reset();
    } else {
      const NameStr& name = *options.include_file_paths;
      // Checked after the hive merge, so a clash with a hive column is caught as well as one with
      // a file column.
      if (info.schema->contains(name))
        return EngineError::duplicate(
            "column name for file paths \"{}\" conflicts with column name from file", name);
      make_mut(info.schema).insert(name, DataType::string());
    }
  }
  options.with_columns.reset();
  if (info.reader_schema) {
    const Schema* first_hive = hive_parts ? hive_parts->front().stats.schema.get() : nullptr;
    // Built from the reader schema and not from `info.schema`, so the file-path column added above
    // does not enter the projection.
    options.with_columns = remove_hive_columns(*info.reader_schema, first_hive);
  }
  if (options.row_index) {
    // Inserted last, so nothing added later can move it from the front. With file columns a and b,
    // new hive column y, path column p and index i, the schema is i, a, b, y, p.
    VEXIL_TRY(make_mut(info.schema).insert_at_index(0, options.row_index->name, DataType::uint32()));
  }
  // Tested only now, so the empty frame has the same columns a scan with sources would have.
  if (sources.empty() && !std::holds_alternative<ScanKind::Anonymous>(kind.v))
    return empty_scan_of_schema(info.schema);
  return IR{ir::Scan{std::move(sources), std::move(info), std::move(hive_parts), std::nullopt, nullptr,
                     std::move(kind), std::move(options)}};
}

}  // namespace

Result<Node> lower_scan(qp::Scan& p, LoweringContext& ctx) {
  VEXIL_ASSERT(p.cached_ir != nullptr);
  // Held through the file work, so concurrent lowerings of the same scan wait for the first and
  // then copy its result.
  std::lock_guard<std::mutex> lock(p.cached_ir->mutex);
  if (!p.cached_ir->ir) {
    VEXIL_ASSIGN_OR_RETURN(IR built, build_scan_ir(p));
    p.cached_ir->ir = std::make_shared<const IR>(std::move(built));
  }
  // The cached IR is const and shared between lowerings; each arena gets a copy whose node can be
  // replaced without touching the cache.
  return ctx.ir_arena.add(IR(*p.cached_ir->ir));
}

}  // namespace vexil::plan
