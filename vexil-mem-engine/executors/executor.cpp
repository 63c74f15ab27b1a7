/// The placeholder node that marks an input slot already moved out.
#include "vexil-mem-engine/executors/executor.h"

#include "vexil-error/panic.h"

namespace vexil::mem {

Result<DataFrame> PlaceholderExecNode::execute(expr::RunState&) { vexil::panic("should not get here"); }

}  // namespace vexil::mem
