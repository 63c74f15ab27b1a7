/// The plan node of an empty frame, which stands for a result known to have no columns.
#include "vexil-core/frame/frame.h"
#include "vexil-plan/plans/conversion/lower_scan.h"
#include "vexil-plan/plans/conversion/lowering_checks.h"

namespace vexil::plan {

IR empty_frame_scan() {
  return IR{ir::DataFrameScan{std::make_shared<const DataFrame>(), std::make_shared<const Schema>(),
                              nullptr}};
}

}  // namespace vexil::plan

namespace vexil::plan {

IR empty_scan_of_schema(SchemaRef schema) {
  // The frame holds no column data; its schema names the columns the scan would have produced.
  return IR{ir::DataFrameScan{std::make_shared<const DataFrame>(), std::move(schema), nullptr}};
}

}  // namespace vexil::plan
