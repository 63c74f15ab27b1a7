/// Cutting long binary and text bounds of statistics to a length: the minimum to a prefix, the
/// maximum to a prefix rounded up, so the cut bounds still bound every value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "vexil-parquet-format/parquet_format/column_chunk.h"
#include "vexil-parquet/parquet/schema/types.h"
#include "vexil-parquet/parquet/statistics/statistics.h"

namespace vexil::parquet {

/// Returns a lower bound of `value` of at most `limit` bytes: `value` itself when it fits, else
/// its prefix. With `utf8` (a text leaf whose value is valid UTF-8) the prefix ends on a code
/// point boundary, so the bound stays valid text.
ByteString truncate_min_bound(std::span<const uint8_t> value, size_t limit, bool utf8);

/// Returns an upper bound of `value` of at most `limit` bytes: `value` itself when it fits, else a
/// prefix whose last unit is incremented and what follows it dropped. Bytes: the last byte below
/// 0xFF is incremented (0xFF bytes after it go). Text: the last code point that can be
/// incremented within the limit is (surrogates skipped), so the bound stays valid text. Absent
/// when no such prefix exists (a prefix of only 0xFF bytes, or of U+10FFFF).
std::optional<ByteString> truncate_max_bound(std::span<const uint8_t> value, size_t limit, bool utf8);

/// Returns true for the leaves whose bounds are text (String, Enum and JSON annotations).
bool is_text_leaf(const PrimitiveType& type);

/// Cuts the bounds of a ByteArray leaf's statistics that are longer than `limit` bytes, marking
/// each cut bound not exact; a maximum that cannot be rounded up is dropped, leaving a minimum
/// without a maximum (no upper bound is known). Bounds within the limit and the statistics of
/// other leaves are left as they are.
void truncate_statistics_bounds(format::Statistics& stats, const PrimitiveType& type, size_t limit);

}  // namespace vexil::parquet
