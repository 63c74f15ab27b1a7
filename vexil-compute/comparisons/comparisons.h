/// The element-wise comparison kernels of every comparable array kind, one include for callers.
///
/// Each kind offers the operations `total_eq`, `total_ne`, `total_eq_missing`, `total_ne_missing` and, where it
/// has an order, `total_lt`, `total_le`, `total_gt`, `total_ge`, as overloads on the concrete array type; the
/// forms against one value carry the `_scalar` suffix. Every result is a Bitmap of the operand length, one bit
/// per row, without validity.
#pragma once

#include "vexil-compute/comparisons/binary.h"
#include "vexil-compute/comparisons/boolean.h"
#include "vexil-compute/comparisons/derive.h"
#include "vexil-compute/comparisons/dictionary.h"
#include "vexil-compute/comparisons/dyn_array.h"
#include "vexil-compute/comparisons/list.h"
#include "vexil-compute/comparisons/native.h"
#include "vexil-compute/comparisons/primitive.h"
#include "vexil-compute/comparisons/struct_.h"
