/// Counts of true values per list of a List(Boolean) column, read from the child's value bits.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "vexil-arrow/bitmap/bitmap.h"
#include "vexil-core/chunked_array/chunked_array.h"

namespace vexil::ops {

/// Returns, for each of the n = offsets.size() - 1 lists, the number of set bits of `values` in the list's
/// range (offsets index the bitmap's bits). A fully unset or fully set bitmap is answered from its cached
/// count without reading the bits. `offsets` must hold at least one entry (panic).
std::vector<uint32_t> count_set_bits_by_offsets(const arrow::Bitmap& values, std::span<const int64_t> offsets);

/// Returns the UInt32 column of true counts per list, one chunk per input chunk sharing its validity; null
/// lists are null, empty lists 0. Every chunk's Boolean child must be free of nulls (panic otherwise).
ChunkedColumn<UInt32Type> list_boolean_true_counts(const ChunkedColumn<ListType>& column);

}  // namespace vexil::ops
