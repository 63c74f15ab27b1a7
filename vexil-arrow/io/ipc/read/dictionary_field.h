/// The lookup of a dictionary's field, shared by the IPC readers of this component.
#pragma once

#include <cstdint>

#include "vexil-arrow/io/ipc/framing.h"

namespace vexil::arrow::ipc {

/// The first field carrying dictionary `id` (outer fields before the fields nested in them) and its
/// IpcField in `*ipc`; null when no field carries it.
const Field* find_dictionary_field(const IpcFileMetadata& meta, int64_t id, const IpcField** ipc);

}  // namespace vexil::arrow::ipc
