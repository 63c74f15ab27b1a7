/*
 * Gathers frame columns into one List column, pushing each present column's full Series as a row
 * and each absent one as null.
 */
#include "vexil-core/frame/column/list_collect.h"

namespace vexil {

Result<ListColumn> list_column_from_columns(std::span<const std::optional<Column>> columns) {
  ListCollector collector(columns.size());
  for (const std::optional<Column>& c : columns) {
    if (c) {
      collector.push(c->materialized_series());
    } else {
      collector.push(std::nullopt);
    }
  }
  return std::move(collector).finish();
}

}  // namespace vexil
