/// The string cache's enabled test.
#include "vexil-core/chunked_array/logical/categorical/string_cache.h"

namespace vexil {

bool string_cache_enabled() { return false; }

}  // namespace vexil
