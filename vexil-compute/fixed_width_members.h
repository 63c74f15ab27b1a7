/// The fixed-width element types that the value kernels over masks (selection, setting) are
/// instantiated for: every physical numeric type a column holds.
#pragma once

#include <cstdint>

#define VEXIL_FIXED_WIDTH_MEMBERS(X) \
  X(int8_t)                          \
  X(int16_t)                         \
  X(int32_t)                         \
  X(int64_t)                         \
  X(uint32_t)                        \
  X(uint64_t)                        \
  X(float)                           \
  X(double)
