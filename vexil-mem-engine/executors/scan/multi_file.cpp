/// The multi-file scan executor and the constant columns its hive predicates read.
#include "vexil-mem-engine/executors/scan/multi_file.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "vexil-core/chunked_array/logical/categorical/string_cache.h"
#include "vexil-core/frame/edit.h"
#include "vexil-core/frame/stack.h"
#include "vexil-error/debug_text.h"
#include "vexil-error/macros.h"
#include "vexil-error/panic.h"
#include "vexil-mem-engine/executors/scan/csv.h"
#include "vexil-mem-engine/executors/scan/parquet.h"
#include "vexil-utils/diagnostics.h"
#include "vexil-utils/utf8_lossy.h"

namespace vexil::mem {

namespace {

// Reads a scan of several sources one after another and stacks the per-file frames. execute holds
// a shared string cache if the schema needs one, then multi_file_read moves the scan options out
// of the node and, source by source, builds a one-source CSV or Parquet reader, decides whether to
// skip it, reads it and adds the columns the file does not supply. The slice cursor and the row
// offset carry state between files and advance by unfiltered row counts, so sources must be
// visited in order. ConstantColumnsEval lets a predicate given to a reader see that file's hive
// values.
bool holds_categories(const Schema& schema) {
  for (const auto& [name, dtype] : schema) {
    // Lists are unwrapped down to their innermost type, so a List of List of Categorical counts as
    // holding categories.
    const DataType* t = &dtype;
    while (t->is(DTag::List)) t = &t->inner();
    if (t->is_categorical_kind()) return true;
  }
  return false;
}

// The types a hive partition value may have.
bool hive_value_type(const DataType& t) {
  if (t.is_numeric() || t.is_temporal() || t.is(DTag::Boolean) || t.is(DTag::String) ||
      t.is(DTag::Binary))
    return true;
  // Of the unknown types only those tagged Int or Float pass; a column with another tag makes
  // hive_columns_of return an error.
  return t.is_unknown_of(UnknownTag::Int) || t.is_unknown_of(UnknownTag::Float);
}

// One one-row column per hive column of a file, named as the first file's columns (matched by
// position).
Result<std::vector<Column>> hive_columns_of(const plan::HivePartitions& part,
                                            std::span<const NameStr> names) {
  VEXIL_ASSIGN_OR_RETURN(std::vector<Series> values, plan::hive_partition_columns(part));
  std::vector<Column> out;
  out.reserve(values.size());
  for (size_t k = 0; k < values.size(); ++k) {
    Series& s = values[k];
    // Position decides the name: value k takes the first file's name k even where this partition
    // spells it differently. Past the end of `names` the partition's own field name is used.
    const NameStr& name = k < names.size() ? names[k] : part.stats.stats[k].field.name;
    // Exactly one row is required because the value is later repeated over the whole frame; an
    // empty or longer series is an error rather than a null.
    if (s.len() != 1 || !hive_value_type(s.dtype()))
      return EngineError::compute("the hive column {} holds no single value of a partition type",
                                  debug_str(name));
    s.rename(name);
    out.push_back(Column(ScalarColumn::from_unit_series(std::move(s))));
  }
  return out;
}

// The name of a source in messages and in the file-path column (invalid UTF-8 replaced).
std::string display_name(const plan::ScanInputs& sources, size_t i) {
  const plan::ScanInputRef e = sources.entry_at(i);
  if (const auto* p = std::get_if<io::ScanSourceRef::PathEntry>(&e.v)) return utf8_lossy(p->path);
  if (std::holds_alternative<io::ScanSourceRef::FileEntry>(e.v)) return "open-file";
  return "in-mem";
}

// The name of a source in the schema mismatch of an extra column.
std::string mismatch_name(const plan::ScanInputs& sources, size_t i) {
  const plan::ScanInputRef e = sources.entry_at(i);
  if (const auto* p = std::get_if<io::ScanSourceRef::PathEntry>(&e.v)) return utf8_lossy(p->path);
  if (std::holds_alternative<io::ScanSourceRef::FileEntry>(e.v))
    return fmt::format("file descriptor #{}", i + 1);
  // Numbers count from one here, so the source at index 0 is reported as "#1".
  return fmt::format("in-memory buffer #{}", i + 1);
}

}  // namespace

EngineError row_index_overflow(uint64_t offset) {
  return EngineError::compute("a row index from {} does not fit the 32-bit row index", offset);
}

// Works on a copy, so the caller's frame keeps its own columns and the constants are visible only
// to the inner expression.
Result<DataFrame> ConstantColumnsEval::extended(const DataFrame& frame) const {
  DataFrame out = frame;
  for (const Column& c : constants_) VEXIL_TRY(frame_with_column(out, c));
  return out;
}

Result<Column> ConstantColumnsEval::eval_on_frame(const DataFrame& frame,
                                                  const expr::RunState& state) const {
  VEXIL_ASSIGN_OR_RETURN(DataFrame f, extended(frame));
  return inner_->eval_on_frame(f, state);
}

// The groups are passed on unchanged: they refer to rows, and the extension only adds columns.
Result<expr::GroupEvalContext> ConstantColumnsEval::eval_on_groups(
    const DataFrame& frame, const GroupIndexView& groups, const expr::RunState& state) const {
  VEXIL_ASSIGN_OR_RETURN(DataFrame f, extended(frame));
  return inner_->eval_on_groups(f, groups, state);
}

Result<DataFrame> MultiFileScanExecNode::execute(expr::RunState& state) {
  // Categories of every file must share one map.
  std::optional<StringCacheHolder> hold;
  // The holder lives until this function returns, so it spans both the reading of every file and
  // the final stacking of their frames.
  if (holds_categories(*file_info_.schema)) hold.emplace();
  return multi_file_read(state);
}

// Wraps source `i` in a reader of its own that sees exactly one source, at index 0. A scan with a
// slice from the end calls this twice for some files, once to count rows and once to read.
Result<std::unique_ptr<FileScanReader>> MultiFileScanExecNode::build_file_reader(
    size_t i, bool allow_missing) const {
  const plan::ScanInputRef entry = sources_.entry_at(i);
  plan::ScanInputs one;
  if (const auto* p = std::get_if<io::ScanSourceRef::PathEntry>(&entry.v)) {
    one = plan::ScanInputs::paths({std::string(p->path)});
  } else if (const auto* b = std::get_if<io::ScanSourceRef::BufferEntry>(&entry.v)) {
    one = plan::ScanInputs::buffers({*b->buffer});
  } else {
    // An open file is read whole into memory here and handed on as a buffer.
    VEXIL_ASSIGN_OR_RETURN(io::ScanSource source, io::ScanSource::open(entry, false));
    VEXIL_ASSIGN_OR_RETURN(io::SharedBytes bytes, std::move(source).read_all());
    one = plan::ScanInputs::buffers({std::move(bytes)});
  }
  plan::FileInfo info = file_info_;
  // Each reader counts its own file; the scan's estimate covers every file.
  info.row_estimation = {std::nullopt, 0};
  // Held bytes are looked up by source index, and the reader's only source has index 0. Left in
  // place, they would give the first file's bytes to the reader of any later file.
  info.held_sources = nullptr;
  // With missing columns allowed, files after the first must report their own schema, so the
  // scan's schema is removed from both the info and the format options. The first file keeps it,
  // being the one the others are compared with.
  const bool own_schema = allow_missing && i != 0;
  if (own_schema) info.reader_schema.reset();
  if (const auto* csv = std::get_if<plan::ScanKind::Csv>(&scan_type_.v)) {
    io::CsvReadOptions options = csv->options;
    if (own_schema) options.schema = nullptr;
    // No predicate is set here; it arrives later through read_frame, once multi_file_read has
    // bound the file's hive values to it.
    return std::unique_ptr<FileScanReader>(std::make_unique<CsvScanExecNode>(
        std::move(one), std::move(info), std::move(options), nullptr, file_options_));
  }
  if (const auto* pq = std::get_if<plan::ScanKind::Parquet>(&scan_type_.v)) {
    plan::ParquetOptions options = pq->options;
    if (own_schema) options.schema = nullptr;
    // The stored metadata is the first file's footer, and a Parquet reader uses what it is given
    // for its row count and schema. Any other file must therefore get null and read its own
    // footer.
    return std::unique_ptr<FileScanReader>(std::make_unique<ParquetScanExecNode>(
        std::move(one), std::move(info), nullptr, nullptr, std::move(options), file_options_,
        i == 0 ? pq->metadata : nullptr));
  }
  // Only Csv and Parquet scans may reach this node; another kind panics.
  panic("internal error: entered unreachable code");
}

Result<DataFrame> MultiFileScanExecNode::multi_file_read(const expr::RunState& state) {
  // Options are moved out, not copied, because build_file_reader passes file_options_ to each
  // reader. A slice or file-path column left there would be applied per file as well as by this
  // loop. It also means a second run would find them gone.
  std::optional<NameStr> include_file_paths =
      std::exchange(file_options_.include_file_paths, std::nullopt);
  EvalExprRef predicate = std::exchange(predicate_, nullptr);
  const size_t n = sources_.len();

  std::vector<NameStr> hive_names;
  if (hive_parts_) {
    VEXIL_ASSERT(hive_parts_->size() == n, "one hive partition per source");
    if (!hive_parts_->empty())
      for (const io::ColumnStats& c : hive_parts_->front().stats.stats)
        hive_names.push_back(c.field.name);
  }
  // The predicate is wrapped per file only if it reads a hive column; otherwise all files share
  // the same expression.
  bool uses_hive = false;
  if (predicate) {
    expr::NameSet read;
    predicate->collect_input_columns(read);
    for (const NameStr& h : hive_names) uses_hive = uses_hive || read.contains(h);
  }

  std::shared_ptr<const std::vector<NameStr>> with_columns =
      std::exchange(file_options_.with_columns, nullptr);
  const bool allow_missing = std::exchange(file_options_.allow_missing_columns, false);
  std::optional<plan::RowIndex> row_index = std::exchange(file_options_.row_index, std::nullopt);
  const std::optional<std::pair<int64_t, uint64_t>> slice =
      std::exchange(file_options_.slice, std::nullopt);
  // Kept in 64 bits so that the sum over files can pass the 32-bit limit and be detected before a
  // read.
  uint64_t row_offset = row_index ? row_index->offset : 0;

  // The slice cursor counts unfiltered file rows; a slice from the end finds its first file
  // backwards.
  std::optional<std::pair<uint64_t, uint64_t>> cursor;
  std::optional<size_t> first_slice_file;
  if (slice) {
    if (slice->first >= 0) {
      cursor.emplace(static_cast<uint64_t>(slice->first), slice->second);
    } else {
      // Negating in unsigned arithmetic is defined even for the smallest int64_t, where negating
      // the signed value would overflow.
      uint64_t remaining = 0 - static_cast<uint64_t>(slice->first);
      for (size_t i = n; i-- > 0;) {
        VEXIL_ASSIGN_OR_RETURN(std::unique_ptr<FileScanReader> reader,
                               build_file_reader(i, allow_missing));
        VEXIL_ASSIGN_OR_RETURN(uint32_t rows, reader->file_row_count());
        // With files of 5, 4 and 3 rows and slice (-6, 4), the last file leaves 3 rows to go back.
        // The middle one covers them, so reading starts at its row 4 - 3 = 1 and the cursor is (1,
        // 4).
        if (remaining <= rows) {
          first_slice_file = i;
          cursor.emplace(rows - remaining, slice->second);
          break;
        }
        remaining -= rows;
      }
      if (!first_slice_file) {
        first_slice_file = 0;
        // The slice starts before the first row, so the part of its length that falls there is
        // lost. With 12 rows in total and slice (-20, 10), 8 remain uncovered and the cursor
        // becomes (0, 2).
        cursor.emplace(0, slice->second > remaining ? slice->second - remaining : 0);
      }
    }
  }

  // The output schema: the wanted columns in their order, then the file-path column.
  SchemaRef out_schema = file_info_.schema;
  if (with_columns) {
    auto s = std::make_shared<Schema>(with_columns->size() + 1);
    for (const NameStr& name : *with_columns) {
      const DataType* dtype = file_info_.schema->get(name);
      if (dtype == nullptr) return EngineError::column_not_found("{} not found", debug_str(name));
      s->insert(name, *dtype);
    }
    if (include_file_paths) s->insert(*include_file_paths, DataType::string());
    out_schema = std::move(s);
  }
  if (cursor && cursor->second == 0) return frame_empty_from_schema(*out_schema);

  const bool verbose = state.verbose();
  bool use_statistics = true;
  if (const auto* pq = std::get_if<plan::ScanKind::Parquet>(&scan_type_.v))
    use_statistics = pq->options.use_statistics;

  // The columns the scan adds itself never come from a file.
  auto added_here = [&](std::string_view name) {
    if (row_index && row_index->name.view() == name) return true;
    if (include_file_paths && include_file_paths->view() == name) return true;
    for (const NameStr& h : hive_names)
      if (h.view() == name) return true;
    return false;
  };

  std::vector<DataFrame> frames;
  frames.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    // Once the slice's length is used up, later sources are not opened at all.
    if (cursor && cursor->second == 0) break;
    const plan::HivePartitions* part =
        hive_parts_ && i < hive_parts_->size() ? &(*hive_parts_)[i] : nullptr;
    VEXIL_ASSIGN_OR_RETURN(std::unique_ptr<FileScanReader> reader,
                           build_file_reader(i, allow_missing));
    const std::string name = display_name(sources_, i);
    if (verbose)
      write_diagnostic(fmt::format("Multi-file / Hive read: currently reading '{}'\n", name));

    bool skip = false;
    if (cursor && first_slice_file) {
      skip = i < *first_slice_file;
    } else if (cursor) {
      VEXIL_ASSIGN_OR_RETURN(uint32_t rows, reader->file_row_count());
      // A file that ends at or before the slice start has nothing to give: with offset 5, a file
      // of 5 rows is skipped and one of 6 is read for its last row.
      skip = rows <= cursor->first;
    }
    if (skip && verbose) write_diagnostic(fmt::format("Slice allows skipping of '{}'\n", name));

    EvalExprRef file_predicate = predicate;
    if (predicate && uses_hive) {
      VEXIL_ASSERT(part != nullptr, "a predicate on hive columns reads files with partitions");
      VEXIL_ASSIGN_OR_RETURN(std::vector<Column> constants, hive_columns_of(*part, hive_names));
      file_predicate = std::make_shared<const ConstantColumnsEval>(std::move(constants), predicate);
    }
    if (file_predicate && use_statistics) {
      if (const expr::StatsChecker* checker = file_predicate->as_stats_checker()) {
        Result<bool> may = checker->may_match(io::BatchStats{});
        // Only a definite "no" skips the file; if the check itself fails, the error is dropped and
        // the file is read.
        if (may.has_value() && !*may) {
          skip = true;
          if (verbose)
            write_diagnostic(fmt::format("File statistics allows skipping of '{}'\n", name));
        }
      }
    }
    // For a slice from the end the cursor is already relative to first_slice_file, so the rows of
    // earlier files must not be taken off it.
    const bool slice_counts_here = cursor && (!first_slice_file || i >= *first_slice_file);
    if (skip) {
      // A skipped file still uses up row numbers, so its rows are counted whenever a row index is
      // wanted.
      if (row_index || slice_counts_here) {
        VEXIL_ASSIGN_OR_RETURN(uint32_t rows, reader->file_row_count());
        row_offset += rows;
        if (slice_counts_here) cursor->first = cursor->first > rows ? cursor->first - rows : 0;
      }
      continue;
    }

    std::vector<Field> missing;
    std::shared_ptr<const std::vector<NameStr>> reader_columns = with_columns;
    if (allow_missing) {
      VEXIL_ASSIGN_OR_RETURN(SchemaRef file_schema, reader->file_schema());
      std::vector<std::string> extra;
      for (const auto& [fname, fdtype] : *file_schema)
        if (!file_info_.schema->contains(fname)) extra.push_back(fmt::format("'{}'", fname.view()));
      // Only absent columns are tolerated; a column the first file's schema lacks is an error,
      // even if the query does not select it.
      if (!extra.empty())
        return EngineError::schema_mismatch(
            "'{}' contains column(s) {}, which are not present in the first scanned file",
            mismatch_name(sources_, i), fmt::join(extra, ", "));
      for (const auto& [fname, fdtype] : *file_info_.schema)
        if (!file_schema->contains(fname) && !added_here(fname))
          missing.push_back(Field{fname, fdtype});
      if (with_columns) {
        auto kept = std::make_shared<std::vector<NameStr>>();
        for (const NameStr& c : *with_columns)
          if (file_schema->contains(c)) kept->push_back(c);
        reader_columns = std::move(kept);
      }
    } else if (with_columns) {
      auto kept = std::make_shared<std::vector<NameStr>>();
      for (const NameStr& c : *with_columns)
        if (!added_here(c) || (row_index && row_index->name == c)) kept->push_back(c);
      reader_columns = std::move(kept);
    }

    std::optional<plan::RowIndex> file_row_index;
    if (row_index) {
      // Checked before the read, since the cast below would wrap and repeat numbers already given
      // to earlier files.
      if (row_offset > UINT32_MAX) return row_index_overflow(row_offset);
      file_row_index = plan::RowIndex{row_index->name, static_cast<uint32_t>(row_offset)};
    }
    std::optional<std::pair<int64_t, uint64_t>> file_slice;
    if (cursor) file_slice.emplace(static_cast<int64_t>(cursor->first), cursor->second);
    VEXIL_ASSIGN_OR_RETURN(
        DataFrame frame,
        reader->read_frame(std::move(reader_columns), file_slice, file_predicate, file_row_index));

    if (row_index || slice_counts_here) {
      // The file's full row count is used, not the frame's height, which the slice and the
      // predicate may have reduced.
      VEXIL_ASSIGN_OR_RETURN(uint32_t rows, reader->file_row_count());
      row_offset += rows;
      if (slice_counts_here) {
        const uint64_t o = cursor->first;
        cursor->first = o > rows ? o - rows : 0;
        // Takes off the rows this file supplied. From cursor (1, 4), a file of 4 rows supplies 3
        // and leaves (0, 1), so the next file gives one row.
        if (rows > o) cursor->second = cursor->second > rows - o ? cursor->second - (rows - o) : 0;
      }
    }
    // Taken after slicing and filtering, so the null, hive and file-path columns below match the
    // rows that are left.
    const size_t height = frame.height();
    for (const Field& f : missing)
      VEXIL_TRY(
          frame_with_column(frame, Column(ScalarColumn(f.name, Scalar::null(f.dtype), height))));
    if (part != nullptr) {
      VEXIL_ASSIGN_OR_RETURN(std::vector<Column> hive, hive_columns_of(*part, hive_names));
      for (Column& c : hive)
        VEXIL_TRY(frame_with_column(frame, column_repeat_first_value(c, height)));
    }
    if (include_file_paths)
      VEXIL_TRY(frame_with_column(
          frame,
          Column(ScalarColumn(*include_file_paths,
                              Scalar(DataType::string(), AnyValue::string_owned(name)), height))));
    std::vector<NameStr> names;
    names.reserve(out_schema->len());
    for (const auto& [sname, sdtype] : *out_schema) names.push_back(sname);
    // Puts each frame's columns in the same order and drops those not requested, such as an
    // unselected hive column. The stacking at the end relies on this common layout.
    VEXIL_ASSIGN_OR_RETURN(DataFrame selected, frame_select(frame, names));
    frames.push_back(std::move(selected));
  }
  if (frames.empty()) return frame_empty_from_schema(*file_info_.schema);
  return accumulate_frames_vertical_unchecked(std::move(frames));
}

}  // namespace vexil::mem
