/// ExecNode: one node of a physical plan, run once to produce a DataFrame; and the per-file reader interface.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "vexil-core/datatypes/schema.h"
#include "vexil-core/frame/frame.h"
#include "vexil-error/result.h"
#include "vexil-expr/expressions/eval_expr.h"
#include "vexil-expr/state/run_state.h"
#include "vexil-plan/dsl/scan_options.h"
#include "vexil-utils/vx_str/name_str.h"

namespace vexil::mem {

/// A node of the physical plan. It exclusively owns the nodes of its inputs and holds shared,
/// immutable references to everything else it needs; it never refers to its parent or to the IR.
/// The operator object itself carries no per-run state: whatever a run needs lives in the RunState
/// or on the stack of `execute`.
class ExecNode {
 public:
  virtual ~ExecNode() = default;
  /// Runs the node (its inputs first, as its kind prescribes) and returns its frame. Called at most
  /// once per node; needs exclusive access to the node and to `state`.
  virtual Result<DataFrame> execute(expr::RunState& state) = 0;
  /// Returns the kind's name ("CsvScanExecNode", ...), for messages and tests.
  virtual std::string_view kind_name() const = 0;
};

/// The owned handle of a node; releasing it releases every node below it.
using ExecNodePtr = std::unique_ptr<ExecNode>;

/// What a node leaves in a slot of a vector of inputs after moving that input out to run it.
/// Running it is a broken invariant.
class PlaceholderExecNode final : public ExecNode {
 public:
  Result<DataFrame> execute(expr::RunState& state) override;
  std::string_view kind_name() const override { return "PlaceholderExecNode"; }
};

/// Moves the input out of `slot`, leaving a placeholder, and returns it.
inline ExecNodePtr take_input(ExecNodePtr& slot) {
  return std::exchange(slot, std::make_unique<PlaceholderExecNode>());
}

using expr::EvalExprRef;

/// The per-file reader through which a multi-file scan drives the CSV and Parquet scan records.
/// One thread at a time.
class FileScanReader {
 public:
  virtual ~FileScanReader() = default;
  /// Replaces the reader's column list, slice (counted from the file's first row), predicate and row
  /// index, obtains the file schema when the reader has none, and reads the file.
  virtual Result<DataFrame> read_frame(std::shared_ptr<const std::vector<NameStr>> with_columns,
                                       std::optional<std::pair<int64_t, uint64_t>> slice,
                                       EvalExprRef predicate,
                                       std::optional<plan::RowIndex> row_index) = 0;
  /// Returns the file's own schema, derived and kept on first use when the reader was built
  /// without one.
  virtual Result<SchemaRef> file_schema() = 0;
  /// Returns the exact number of rows of the file before any predicate or slice.
  virtual Result<uint32_t> file_row_count() = 0;
};

}  // namespace vexil::mem
