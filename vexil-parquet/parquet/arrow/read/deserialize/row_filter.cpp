/// Row filter split and counting.
#include "vexil-parquet/parquet/arrow/read/deserialize/row_filter.h"

#include <algorithm>

namespace vexil::parquet {

std::pair<std::optional<RowFilter>, std::optional<RowFilter>> split_row_filter(
    const std::optional<RowFilter>& filter, uint64_t offset) {
  if (!filter) return {std::nullopt, std::nullopt};
  if (const auto* m = std::get_if<RowMask>(&*filter)) {
    auto [head, tail] = arrow::bitmap_split_in_two(m->mask, offset);
    return {RowFilter{RowMask{std::move(head)}}, RowFilter{RowMask{std::move(tail)}}};
  }
  const auto& r = std::get<RowRange>(*filter);
  // The range starts at or after the split, so the head keeps nothing and the tail shifts: [10,
  // 20) split at 4 gives [0, 0) and [6, 16).
  if (offset <= r.start) {
    return {RowFilter{RowRange{0, 0}}, RowFilter{RowRange{r.start - offset, r.end - offset}}};
  }
  RowRange head{r.start, std::min(offset, r.end)};
  // [10, 20) split at 15 gives [10, 15) and [0, 5). Split at 25, the head is the whole range and
  // the tail is empty; the test keeps the unsigned subtraction from wrapping.
  RowRange tail{0, r.end < offset ? 0 : r.end - offset};
  return {RowFilter{head}, RowFilter{tail}};
}

uint64_t row_filter_count(const RowFilter& filter) {
  if (const auto* m = std::get_if<RowMask>(&filter)) return m->mask.set_bits();
  const auto& r = std::get<RowRange>(filter);
  // The test comes first because the unsigned difference of an inverted range would wrap to a huge
  // count.
  return r.end < r.start ? 0 : r.end - r.start;
}

uint64_t row_filter_count_capped(const std::optional<RowFilter>& filter, uint64_t limit) {
  if (!filter) return limit;
  return std::min(limit, row_filter_count(*filter));
}

}  // namespace vexil::parquet
