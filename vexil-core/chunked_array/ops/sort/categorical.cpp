/// Sorts of Categorical and Enum columns over their codes or their lexical ranks.
#include "vexil-core/chunked_array/ops/sort/categorical.h"

#include <algorithm>
#include <numeric>

#include "vexil-core/chunked_array/ops/sort/arg_sort.h"
#include "vexil-core/chunked_array/ops/sort/arg_sort_multiple.h"
#include "vexil-core/chunked_array/ops/sort/sort.h"
#include "vexil-core/series/row_comparer_layouts.h"
#include "vexil-error/error.h"

namespace vexil {

namespace {

using CodesArray = arrow::PrimitiveArray<uint32_t>;

// Each value through `table` (values of null slots read as 0), the validity kept.
UInt32Column remap_column(const UInt32Column& codes, std::span<const uint32_t> table) {
  // Output chunks mirror the input chunks in number and length, so every row keeps its position.
  ChunkVec chunks;
  chunks.reserve(codes.n_chunks());
  for (size_t c = 0; c < codes.n_chunks(); ++c) {
    const CodesArray& chunk = codes.chunk(c);
    const auto v = chunk.values_span();
    auto out = arrow::Vec<uint32_t>::with_capacity(v.size());
    if (chunk.null_count() == 0) {
      for (uint32_t code : v) out.push_back_unchecked(table[code]);
    } else {
      const arrow::Bitmap& valid = *chunk.validity();
      // The value under a null is never used as an index, so it may lie outside the table; an
      // all-null chunk works even with an empty table.
      for (size_t i = 0; i < v.size(); ++i) out.push_back_unchecked(valid.get_bit_unchecked(i) ? table[v[i]] : 0);
    }
    chunks.push_back(std::make_unique<CodesArray>(CodesArray::from_vec(std::move(out)).with_validity(chunk.optional_validity())));
  }
  return UInt32Column::from_chunks(codes.name_str(), std::move(chunks));
}

}  // namespace

LexicalRanks category_lexical_ranks(const CategoryMap& map) {
  const arrow::Utf8ViewArray& cats = map.categories();
  const size_t n = cats.len();
  std::vector<uint32_t> by_text(n);
  std::iota(by_text.begin(), by_text.end(), 0u);
  // Sorts category positions, not rows, so text comparisons depend on the number of categories
  // rather than the column's length.
  std::sort(by_text.begin(), by_text.end(), [&](uint32_t a, uint32_t b) { return cats.value(a) < cats.value(b); });
  LexicalRanks out;
  if (map.is_local()) {
    out.code_of_rank = by_text;
    out.rank_of_code.assign(n, 0);
    // Inverts the permutation: texts b, c, a give by_text {2, 0, 1} and rank_of_code {1, 2, 0}.
    for (uint32_t r = 0; r < n; ++r) out.rank_of_code[by_text[r]] = r;
    return out;
  }
  // Global: codes are cache codes; the table gives each one's position.
  std::vector<uint32_t> code_of_pos(n, 0);
  uint32_t max_code = 0;
  for (const auto& [code, pos] : map.global_to_local()) {
    code_of_pos[pos] = code;
    max_code = std::max(max_code, code);
  }
  std::vector<uint32_t> rank_of_pos(n, 0);
  for (uint32_t r = 0; r < n; ++r) rank_of_pos[by_text[r]] = r;
  // Indexed by code, so sized by the largest code, not the category count; widening before the + 1
  // avoids 32-bit wraparound. Codes 7 and 3 at positions 0 and 1 with texts b and a give eight
  // entries, with rank 1 at 7 and rank 0 at 3, and code_of_rank {3, 7}.
  out.rank_of_code.assign(n == 0 ? 0 : size_t(max_code) + 1, 0);
  for (const auto& [code, pos] : map.global_to_local()) out.rank_of_code[code] = rank_of_pos[pos];
  out.code_of_rank.resize(n);
  for (uint32_t r = 0; r < n; ++r) out.code_of_rank[r] = code_of_pos[by_text[r]];
  return out;
}

UInt32Column categorical_rank_column(const CategoricalColumn& column, const LexicalRanks& ranks) {
  return remap_column(column.codes, ranks.rank_of_code);
}

std::unique_ptr<RowComparer> categorical_row_comparer(const CategoricalColumn& column) {
  // Ranks are worked out once here, so each later row comparison is between integers instead of
  // texts.
  return make_row_comparer(categorical_rank_column(column, category_lexical_ranks(*categorical_map(column))));
}

Result<CategoricalColumn> categorical_sort_with(const CategoricalColumn& column, const SingleSortOptions& options) {
  // Refused for both orders before any work; the two permutation functions below have no such
  // check.
  if (options.nulls_last) {
    return EngineError::invalid_operation("null last not yet supported for categorical dtype");
  }
  if (categorical_order(column) == CategoryOrder::Lexical) {
    const LexicalRanks ranks = category_lexical_ranks(*categorical_map(column));
    SingleSortOptions o = options;
    // Descending reverses the whole order, nulls included.
    o.nulls_last = options.descending;
    const UInt32Column sorted = sort_with(categorical_rank_column(column, ranks), o);
    // Ranks were only the sort key, so the inverse table turns them back into codes, with nulls
    // staying where the sort put them.
    UInt32Column codes = remap_column(sorted, ranks.code_of_rank);
    // Text order says nothing about code order: the sorted codes may read 2, 0, 1, so a sorted
    // flag on them would be false.
    codes.set_sorted_flag(Sortedness::Not);
    return categorical_from_codes(column, false, std::move(codes));
  }
  return categorical_from_codes(column, false, sort_with(column.codes, options));
}

Result<IdxColumn> categorical_arg_sort(const CategoricalColumn& column,
                                       const SingleSortOptions& options) {
  if (categorical_order(column) == CategoryOrder::Physical) return chunked_arg_sort(column.codes, options);
  // The result holds row positions, so unlike the sort above nothing needs mapping back to codes.
  return chunked_arg_sort(categorical_rank_column(column, category_lexical_ranks(*categorical_map(column))), options);
}

Result<IdxColumn> categorical_arg_sort_multiple(const CategoricalColumn& column, std::span<const Column> further,
                                                const SortMultipleOptions& options) {
  if (categorical_order(column) == CategoryOrder::Physical) {
    return chunked_arg_sort_multiple(column.codes, further, options);
  }
  // Only this first key is replaced by ranks. Different categories have different ranks, so
  // non-null rows reach the further keys only when their texts are equal.
  return chunked_arg_sort_multiple(categorical_rank_column(column, category_lexical_ranks(*categorical_map(column))),
                                   further, options);
}

}  // namespace vexil
