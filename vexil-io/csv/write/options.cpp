/// The default value options of the CSV writer.
#include "vexil-io/csv/write/options.h"

namespace vexil::io {

SerializeOptions serialize_options_default() { return SerializeOptions{}; }

}  // namespace vexil::io
