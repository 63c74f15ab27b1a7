/// The array record of the Arrow C data interface, laid out as the published ABI fixes it (80 bytes).
#pragma once

#include <cstdint>

extern "C" {

#ifndef ARROW_C_DATA_INTERFACE
#define ARROW_C_DATA_INTERFACE

struct ArrowArray {
  int64_t length;
  int64_t null_count;
  int64_t offset;
  int64_t n_buffers;
  int64_t n_children;
  const void** buffers;
  struct ArrowArray** children;
  struct ArrowArray* dictionary;
  /// Frees the producer's memory; null once released. Called once, by the record's last holder.
  void (*release)(struct ArrowArray*);
  void* private_data;
};

#endif  // ARROW_C_DATA_INTERFACE

}  // extern "C"

static_assert(sizeof(ArrowArray) == 80, "the C data interface fixes the record at 80 bytes");

namespace vexil::arrow {

/// Returns a record with every field zero (a released record).
inline ArrowArray empty_arrow_array() { return ArrowArray{0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr}; }

/// Calls the record's release callback when it is set (the callback clears it).
inline void release_arrow_array(ArrowArray* record) {
  if (record != nullptr && record->release != nullptr) record->release(record);
}

}  // namespace vexil::arrow
