/// Sorts of Categorical and Enum columns: by code in the Physical order, by text in the Lexical order. The
/// Lexical sorts run on each row's lexical rank among its map's categories, a UInt32 key that orders as the
/// texts do.
#pragma once

#include <memory>
#include <span>
#include <vector>

#include "vexil-core/chunked_array/logical/categorical/categorical.h"
#include "vexil-core/chunked_array/ops/sort/sort_options.h"
#include "vexil-core/series/row_comparer.h"
#include "vexil-error/result.h"

namespace vexil {

class Column;

/// The categories of a map in text order: `rank_of_code[c]` is the rank of code c (entries for codes the map
/// lacks are unspecified), `code_of_rank[r]` the code of rank r. Equal texts cannot occur within one map.
struct LexicalRanks {
  std::vector<uint32_t> rank_of_code;
  std::vector<uint32_t> code_of_rank;
};
LexicalRanks category_lexical_ranks(const CategoryMap& map);

/// The rank of every row's code, nulls kept, under the codes' name.
UInt32Column categorical_rank_column(const CategoricalColumn& column, const LexicalRanks& ranks);

/// The comparer of rows by their texts (whatever the order), nulls by the caller's flag. It holds the rank
/// column it reads, so it outlives the column.
std::unique_ptr<RowComparer> categorical_row_comparer(const CategoricalColumn& column);

/// The column sorted. InvalidOperation for `nulls_last`. Lexical: by text, descending putting the nulls last,
/// unflagged; Physical: the codes sorted and flagged. Kind, order and map are kept.
Result<CategoricalColumn> categorical_sort_with(const CategoricalColumn& column, const SingleSortOptions& options);
/// The sort permutation (descending and nulls_last both honoured); the interrupted error for a
/// stopped sort.
Result<IdxColumn> categorical_arg_sort(const CategoricalColumn& column,
                                       const SingleSortOptions& options);
/// The permutation of a sort by this column, then `further`.
Result<IdxColumn> categorical_arg_sort_multiple(const CategoricalColumn& column, std::span<const Column> further,
                                                const SortMultipleOptions& options);

}  // namespace vexil
