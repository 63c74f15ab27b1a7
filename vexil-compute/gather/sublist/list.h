/// Element access within the lists of a large list: the k-th element of every list, and unit lists.
#pragma once

#include <cstdint>

#include "vexil-arrow/array/list/list.h"

namespace vexil::compute {

/// Returns the k-th element of every list (k < 0 counts from the end: -1 is the last), null where the list is
/// null, empty or has no such element; the result has the child's type and one element per list. Panics
/// when k is the smallest 64-bit value or a child position does not fit 32 bits.
arrow::ArrayRef list_element_at(const arrow::LargeListArray& list, int64_t k);

/// Returns whether some valid list has no element k (empty valid lists have none for any k).
bool list_position_out_of_range(const arrow::LargeListArray& list, int64_t k);

/// Returns a large list whose list i holds element i of `array` alone (child field "item", nullable).
arrow::LargeListArray wrap_as_unit_lists(arrow::ArrayRef array);

}  // namespace vexil::compute
