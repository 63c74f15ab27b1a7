/// The option-list check and the further keys' comparers of the multi-key sort permutation.
#include "vexil-core/chunked_array/ops/sort/arg_sort_multiple.h"

#include <fmt/format.h>

#include "vexil-core/frame/column/column.h"
#include "vexil-core/frame/column/column_forward.h"
#include "vexil-error/panic.h"

namespace vexil {

// Readies the keys of a multi-key sort. prepare_sort_keys splits off the first key and spreads
// one-entry flag lists, which has to precede arg_sort_multiple_check because that demands one flag
// per key. row_comparers_of_columns then supplies the comparers that settle ties on the first key.
Status arg_sort_multiple_check(size_t first_len, std::span<const Column> further, const std::vector<bool>& values,
                               std::string_view name) {
  for (const Column& c : further) {
    if (c.len() != first_len) {
      panic(fmt::format("assertion `left == right` failed\n  left: {}\n right: {}", c.len(), first_len));
    }
  }
  if (values.size() != further.size() + 1) {
    return EngineError::compute("the length of `{}` ({}) does not match the number of series ({})", name,
                                values.size(), further.size() + 1);
  }
  return {};
}

std::pair<Column, std::vector<Column>> prepare_sort_keys(std::vector<Column> keys, SortMultipleOptions& options) {
  VEXIL_ASSERT(!keys.empty(), "assertion failed: the sort has at least one key");
  // With three keys, {true} becomes {true, true, true}. The fill value is passed as a plain bool,
  // so growing the list cannot disturb it.
  if (keys.size() > 1 && options.descending.size() == 1) options.descending.resize(keys.size(), options.descending[0]);
  if (keys.size() > 1 && options.nulls_last.size() == 1) options.nulls_last.resize(keys.size(), options.nulls_last[0]);
  Column first = std::move(keys.front());
  // The front slot is only moved from, so it must be erased; the others shift down in order.
  keys.erase(keys.begin());
  return {std::move(first), std::move(keys)};
}

namespace {
// A Null key holds only nulls: any two of its rows tie (as their encoded rows do).
class NullRowComparer final : public RowComparer {
 public:
  int8_t compare(size_t, size_t, bool) const override { return 0; }
};
}  // namespace

std::vector<std::unique_ptr<RowComparer>> row_comparers_of_columns(std::span<const Column> further) {
  std::vector<std::unique_ptr<RowComparer>> out;
  out.reserve(further.size());
  for (const Column& c : further) {
    // A Null key still gets a comparer: MultiColumnLess pairs comparer k with flag k + 1, so
    // skipping one would shift later keys onto wrong flags.
    if (c.dtype().is(DTag::Null)) {
      out.push_back(std::make_unique<NullRowComparer>());
    } else {
      out.push_back(column_into_total_ord_inner(c));
    }
  }
  return out;
}

}  // namespace vexil
