/// The multi-file scan executor: one file scan read source by source through per-file readers.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "vexil-mem-engine/executors/executor.h"
#include "vexil-plan/dsl/hive_partitions.h"
#include "vexil-plan/dsl/scan_options.h"
#include "vexil-plan/dsl/scan_sources.h"

namespace vexil::mem {

/// Reads a CSV or Parquet scan of several sources one source at a time, carrying the slice (also
/// one from the end), the row-index offset, the hive partition values, the file-path column and the
/// columns a later file lacks across the files; files the slice excludes are not read. Runs once.
class MultiFileScanExecNode final : public ExecNode {
 public:
  MultiFileScanExecNode(plan::ScanInputs sources, plan::FileInfo file_info,
                        std::shared_ptr<const std::vector<plan::HivePartitions>> hive_parts,
                        EvalExprRef predicate, plan::FileScanOptions file_options,
                        plan::ScanKind scan_type)
      : sources_(std::move(sources)),
        file_info_(std::move(file_info)),
        hive_parts_(std::move(hive_parts)),
        predicate_(std::move(predicate)),
        file_options_(std::move(file_options)),
        scan_type_(std::move(scan_type)) {}
  Result<DataFrame> execute(expr::RunState& state) override;
  std::string_view kind_name() const override { return "MultiFileScanExecNode"; }

 private:
  Result<DataFrame> multi_file_read(const expr::RunState& state);
  Result<std::unique_ptr<FileScanReader>> build_file_reader(size_t i, bool allow_missing) const;

  plan::ScanInputs sources_;
  plan::FileInfo file_info_;
  std::shared_ptr<const std::vector<plan::HivePartitions>> hive_parts_;
  EvalExprRef predicate_;
  plan::FileScanOptions file_options_;
  plan::ScanKind scan_type_;
};

/// The predicate of one file of a hive scan: the inner expression evaluated on the frame extended
/// by one constant column per hive column, holding that file's partition value.
class ConstantColumnsEval final : public expr::EvalExpr {
 public:
  ConstantColumnsEval(std::vector<Column> constants, EvalExprRef inner)
      : constants_(std::move(constants)), inner_(std::move(inner)) {}
  const plan::Expr* source_expr() const override { return nullptr; }
  Result<Column> eval_on_frame(const DataFrame& frame, const expr::RunState& state) const override;
  Result<expr::GroupEvalContext> eval_on_groups(const DataFrame& frame,
                                                const GroupIndexView& groups,
                                                const expr::RunState& state) const override;
  Result<Field> output_field(const Schema& schema) const override {
    return inner_->output_field(schema);
  }
  void collect_input_columns(expr::NameSet& names) const override {
    inner_->collect_input_columns(names);
  }
  bool returns_scalar() const override { return inner_->returns_scalar(); }

 private:
  Result<DataFrame> extended(const DataFrame& frame) const;

  // One-row columns, repeated to each frame's height.
  std::vector<Column> constants_;
  EvalExprRef inner_;
};

/// Returns the ComputeError of a file whose first row index, `offset`, is past the 32-bit row index; every
/// multi-file scan, in memory or streamed, checks before it opens the next file.
EngineError row_index_overflow(uint64_t offset);

}  // namespace vexil::mem
