/// Panic construction.
#include "vexil-error/panic.h"

namespace vexil {

void panic(std::string message) { throw Panic(std::move(message)); }

}  // namespace vexil
