/// Statistics lookups of a batch.
#include "vexil-io/predicates.h"

#include "vexil-arrow/array/primitive/primitive.h"
#include "vexil-error/debug_text.h"
#include "vexil-error/error.h"

namespace vexil::io {

Result<const ColumnStats*> batch_stats_column(const BatchStats& stats, std::string_view name) {
  std::optional<size_t> i = stats.schema ? stats.schema->index_of(name) : std::nullopt;
  if (!i || *i >= stats.stats.size()) {
    std::vector<std::string_view> names = stats.schema ? stats.schema->names() : std::vector<std::string_view>{};
    return EngineError::column_not_found("unable to find column {}; valid columns: {}", debug_str(name),
                                         debug_str_list(names));
  }
  return &stats.stats[*i];
}

namespace {

template <class T>
std::optional<uint64_t> sum_counts(const arrow::Array& a, bool& typed) {
  const auto* p = dynamic_cast<const arrow::PrimitiveArray<T>*>(&a);
  if (p == nullptr) return std::nullopt;
  typed = true;
  uint64_t total = 0;
  bool any = false;
  for (size_t i = 0; i < p->len(); ++i) {
    if (!p->is_valid(i)) continue;
    any = true;
    total += static_cast<uint64_t>(p->value(i));
  }
  if (!any) return std::nullopt;
  return total;
}

}  // namespace

std::optional<uint64_t> column_stats_null_count(const ColumnStats& stats) {
  if (!stats.null_count) return std::nullopt;
  const arrow::Array& a = *stats.null_count;
  bool typed = false;
  if (auto n = sum_counts<uint64_t>(a, typed); typed) return n;
  if (auto n = sum_counts<int64_t>(a, typed); typed) return n;
  if (auto n = sum_counts<uint32_t>(a, typed); typed) return n;
  if (auto n = sum_counts<int32_t>(a, typed); typed) return n;
  return std::nullopt;
}

}  // namespace vexil::io
