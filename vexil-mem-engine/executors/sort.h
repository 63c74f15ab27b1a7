/// The sort executor: orders its input's frame by key expressions through the frame sort.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "vexil-core/chunked_array/ops/sort/sort_options.h"
#include "vexil-mem-engine/executors/executor.h"

namespace vexil::mem {

/// Runs its input, evaluates the keys on the input's frame (rechunked to one chunk per column first) and hands
/// frame, keys, options and slice to `frame_sort`. A key that is a plain column reference keeps its column's
/// name; any other key is named "_VEXIL_SORT_BY_{i}" (i its position among all keys), so it never passes for a
/// column of the frame. Keys only decide the order; they are never added to the output.
class SortExecNode final : public ExecNode {
 public:
  SortExecNode(ExecNodePtr input, std::vector<EvalExprRef> by_column, std::optional<std::pair<int64_t, uint64_t>> slice,
               SortMultipleOptions sort_options)
      : input_(std::move(input)),
        by_column_(std::move(by_column)),
        slice_(slice),
        sort_options_(std::move(sort_options)) {}
  Result<DataFrame> execute(expr::RunState& state) override;
  std::string_view kind_name() const override { return "SortExecNode"; }

 private:
  ExecNodePtr input_;
  std::vector<EvalExprRef> by_column_;
  std::optional<std::pair<int64_t, uint64_t>> slice_;
  SortMultipleOptions sort_options_;
};

}  // namespace vexil::mem
