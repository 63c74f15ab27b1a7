/// The length precondition of the comparison kernels over two arrays.
#pragma once

#include <cstddef>

#include "vexil-error/panic.h"

namespace vexil::compute::detail {

/// Panics "assertion failed: self.len() == other.len()" unless the operand lengths agree.
inline void check_same_len(size_t self_len, size_t other_len) {
  if (self_len != other_len) [[unlikely]] panic("assertion failed: self.len() == other.len()");
}

}  // namespace vexil::compute::detail
