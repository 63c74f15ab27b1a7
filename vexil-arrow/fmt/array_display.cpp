/// Stand-in of the array display until its module lands.
#include "vexil-arrow/fmt/array_display.h"

namespace vexil::arrow {

Status array_debug(const Array& array, std::string&) {
  return EngineError::invalid_operation("the display of {} arrays is not built yet", array.dtype().debug());
}

}  // namespace vexil::arrow
