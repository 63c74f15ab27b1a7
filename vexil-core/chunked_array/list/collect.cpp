/*
 * Builds List columns from optional Series, where each item becomes one row and an absent item
 * becomes a null list. ListCollector takes items one at a time and picks its builder at the first
 * Series present, while the pieces functions scan all items beforehand for the inner type and the
 * capacities. The collector keeps its first error until finish, whereas the pieces path returns it
 * at once.
 */
#include "vexil-core/chunked_array/list/collect.h"

#include "vexil-core/chunked_array/builder/list/anonymous.h"
#include "vexil-core/datatypes/arrow_convert.h"
#include "vexil-error/panic.h"

namespace vexil {

// The Arrow array uses the physical form of `inner`, while the column keeps the logical type.
ListColumn list_column_full_null(NameStr name, size_t length, const DataType& inner) {
  ChunkVec chunks;
  chunks.push_back(std::make_unique<arrow::LargeListArray>(arrow::LargeListArray::new_null(
      arrow::large_list_dtype_of(data_type_to_arrow(physical_dtype(inner))), length)));
  return ListColumn::from_name_chunks_dtype(std::move(name), std::move(chunks), DataType::list(inner));
}

void ListCollector::push(const std::optional<Series>& s) {
  // After the first error further items are ignored, and finish returns that error.
  if (error_) return;
  if (builder_) {
    if (Status st = builder_->push_optional_series(s); !st) error_ = st.error();
    return;
  }
  if (!s) {
    // There is no builder to take the null yet, so it is only counted.
    ++leading_nulls_;
    return;
  }
  // The first Series decides the builder. A Null-typed one without values says nothing of the type: the
  // anonymous builder takes it from the lists that follow.
  if (s->dtype().is(DTag::Null) && s->is_empty()) {
    builder_ = std::make_unique<AnonymousListBuilder>(NameStr(), capacity_, std::nullopt);
  } else {
    // Reserves room for five values per list: a capacity of 100 asks for 500 values.
    Result<std::unique_ptr<ListColumnBuilder>> b = new_list_builder(s->dtype(), 5 * capacity_, capacity_, NameStr());
    if (!b) {
      error_ = b.error();
      return;
    }
    builder_ = std::move(b).value();
  }
  // The counted nulls go in before the first Series to keep row order: null, null, [1] gives three
  // rows.
  for (size_t i = 0; i < leading_nulls_; ++i) builder_->push_null_list();
  if (Status st = builder_->push_series(*s); !st) error_ = st.error();
}

Result<ListColumn> ListCollector::finish() && {
  if (error_) return std::move(*error_);
  // Reached when no Series was pushed; with no items at all the column has zero rows.
  if (!builder_) return list_column_full_null(NameStr(), leading_nulls_, DataType::null());
  return builder_->finish_list();
}

Result<ListColumn> list_column_from_iter(std::span<const std::optional<Series>> items) {
  ListCollector collector(items.size());
  for (const std::optional<Series>& s : items) collector.push(s);
  return std::move(collector).finish();
}

size_t collected_series_total_length(const CollectedSeriesPieces& pieces) {
  size_t n = 0;
  for (const auto& piece : pieces) {
    for (const std::optional<Series>& s : piece) {
      if (s) n += s->len();
    }
  }
  return n;
}

// The first type other than Null wins, and the types of later Series are not examined here.
DataType collected_series_inner_dtype(const CollectedSeriesPieces& pieces) {
  for (const auto& piece : pieces) {
    for (const std::optional<Series>& s : piece) {
      if (s && !s->dtype().is(DTag::Null)) return s->dtype();
    }
  }
  return DataType::null();
}

namespace {
// Also true when there are no items, which leads the inferred path to a zero-row column.
bool collected_series_all_absent(const CollectedSeriesPieces& pieces) {
  for (const auto& piece : pieces) {
    for (const std::optional<Series>& s : piece) {
      if (s) return false;
    }
  }
  return true;
}
}  // namespace

Result<ListColumn> list_column_from_pieces(NameStr name, const CollectedSeriesPieces& pieces, const DataType& inner,
                                           size_t values_capacity, size_t list_capacity) {
  VEXIL_ASSIGN_OR_RETURN(std::unique_ptr<ListColumnBuilder> b,
                         new_list_builder(inner, values_capacity, list_capacity, std::move(name)));
  for (const auto& piece : pieces) {
    for (const std::optional<Series>& s : piece) VEXIL_TRY(b->push_optional_series(s));
  }
  return b->finish_list();
}

Result<ListColumn> list_column_from_pieces_inferred(NameStr name, const CollectedSeriesPieces& pieces) {
  size_t rows = 0;
  for (const auto& piece : pieces) rows += piece.size();
  DataType inner = collected_series_inner_dtype(pieces);
  // Only absent items make every row null; a Null-typed Series is a list of as many nulls as it has rows.
  if (inner.is(DTag::Null) && collected_series_all_absent(pieces)) {
    return list_column_full_null(std::move(name), rows, DataType::null());
  }
  // Pieces {[1,2], absent} and {[3]} ask for 3 values and 3 lists.
  return list_column_from_pieces(std::move(name), pieces, inner, collected_series_total_length(pieces), rows);
}

namespace detail {
void expected_list_dtype() { panic("expected list dtype"); }
}  // namespace detail

}  // namespace vexil
