/// Collection of a walk from the last row to the first into row order: the first item taken lands
/// in the last slot, so the output needs no reversal afterwards.
#pragma once

#include <cstddef>
#include <utility>

#include "vexil-arrow/vec/vec.h"

namespace vexil::arrow {

/// Returns `n` items; item k of `next` (called n times, k from 0) is stored at slot n - 1 - k.
template <class T, class F>
Vec<T> collect_reversed(size_t n, F&& next) {
  Vec<T> out = Vec<T>::with_capacity(n);
  T* slot = out.data() + n;
  for (size_t k = 0; k < n; ++k) *--slot = next();
  out.set_len(n);
  return out;
}

}  // namespace vexil::arrow
