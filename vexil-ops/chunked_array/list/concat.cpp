/*
 * Joins each row of a List column with the same row of further columns. One inner supertype is
 * settled first, and both sides are cast to it, so the later appends meet equal types. When each
 * operand has one row and the left side does not, the operand lists are read once and reused;
 * otherwise the operands are brought to the left length and read by row number. Both paths walk
 * the left rows in order into one builder, and an error inside the row callback leaves through a
 * local optional.
 */
#include "vexil-ops/chunked_array/list/concat.h"

#include <optional>
#include <utility>

#include "vexil-core/chunked_array/builder/list/anonymous.h"
#include "vexil-core/chunked_array/cast.h"
#include "vexil-core/chunked_array/list/list.h"
#include "vexil-core/datatypes/supertype.h"
#include "vexil-core/frame/column/column_forward.h"
#include "vexil-core/frame/column/column_ops.h"
#include "vexil-core/series/downcast.h"
#include "vexil-error/macros.h"
#include "vexil-ops/chunked_array/list/rows.h"

namespace vexil::ops {
namespace {

// Reads the lists of a List column by row number from one chunk.
struct ListRows {
  ListColumn column;
  DataType inner;

  // Rechunking up front lets `at` use the row number directly as an index into chunk 0.
  explicit ListRows(const ListColumn& c) : column(c.rechunk()), inner(list_inner_dtype(c)) {}
  std::optional<Series> at(size_t i) const {
    if (column.n_chunks() == 0) return std::nullopt;
    std::optional<arrow::ArrayRef> row = column.chunk(0).get(i);
    if (!row) return std::nullopt;
    ChunkVec chunks;
    chunks.push_back(std::move(*row));
    return series_from_chunks_and_dtype("", std::move(chunks), inner);
  }
};

const ListColumn& list_of(const Column& c) {
  // The result refers to data reached through `c`, so `c` must outlive it. The assertion relies on
  // prepare_concat_operands having turned the operand into a List column.
  Result<const ListColumn*> list = series_as_list(c.materialized_series());
  VEXIL_ASSERT(list.has_value());
  return **list;
}

}  // namespace

Status prepare_concat_operands(std::vector<Column>& operands, const DataType& inner, const DataType& list_type,
                               size_t length, bool broadcast) {
  for (Column& op : operands) {
    if (!op.dtype().is(DTag::List)) {
      VEXIL_ASSIGN_OR_RETURN(op, column_cast(op, inner));
      // Packing keeps the row count: the values 1, 2, 3 become the lists [1], [2], [3].
      if (op.dtype() == inner) op = Column(wrap_column_as_series(column_as_list_rows(op)));
    }
    if (!(op.dtype() == list_type)) {
      Result<Column> cast = column_cast(op, list_type);
      if (!cast) {
        return EngineError::schema_mismatch("cannot concat `{}` into a list of `{}`: {}", op.dtype().display(),
                                            list_type.display(), cast.error().display());
      }
      op = std::move(cast).value();
    }
    // The length is tested after the casts, so an operand wrong in both ways reports its type
    // first.
    if (op.len() != length) {
      if (op.len() != 1) {
        return EngineError::shape_mismatch("series length {} does not match expected length of {}", op.len(),
                                           length);
      }
      if (broadcast) op = column_repeat_first_value(op, length);
    }
  }
  return {};
}

Result<ListColumn> list_concat(const ListColumn& left, std::vector<Column> others) {
  const size_t n = left.len();
  DataType inner = list_inner_dtype(left);
  for (const Column& c : others) {
    const DataType t = c.dtype();
    VEXIL_ASSIGN_OR_RETURN(inner, supertype_or_error(inner, t.is(DTag::List) ? t.inner() : t));
  }
  const DataType list_type = DataType::list(inner);
  // `lhs` points into `cast_left`, which must therefore live until the rows have been walked.
  VEXIL_ASSIGN_OR_RETURN(Series cast_left, chunked_cast_list(left, list_type, CastMode::NonStrict));
  VEXIL_ASSIGN_OR_RETURN(const ListColumn* lhs, series_as_list(cast_left));

  // With no operands the general path runs with no readers and passes each left row through
  // unchanged.
  bool all_one = !others.empty();
  for (const Column& c : others) all_one = all_one && c.len() == 1;

  if (all_one && n != 1) {
    // Each further operand's single list is appended to every row; nothing is expanded.
    VEXIL_TRY(prepare_concat_operands(others, inner, list_type, n, false));
    std::vector<Series> tails;
    for (const Column& c : others) {
      const ListColumn& l = list_of(c);
      std::optional<Series> first = ListRows(l).at(0);
      // A null list in a one-row operand would null each row, so the whole result is null without
      // a walk.
      if (!first) return ListColumn::full_null_like(*lhs, n).with_name(left.name_str());
      tails.push_back(std::move(*first));
    }
    AnonymousListBuilder builder(left.name_str(), n, inner);
    std::optional<EngineError> error;
    for_each_list_row(*lhs, [&](const Series* row) {
      if (row == nullptr) {
        builder.push_null_list();
        return true;
      }
      Series joined = *row;
      // Both sides were cast to the same inner type above, so a failed append here would be a
      // broken invariant and not an input error.
      for (const Series& t : tails) VEXIL_ASSERT(series_append(joined, t).has_value());
      if (Status s = builder.push_series(joined); !s) {
        error = std::move(s).error();
        return false;
      }
      return true;
    });
    if (error) return std::move(*error);
    return builder.finish();
  }

  VEXIL_TRY(prepare_concat_operands(others, inner, list_type, n, true));
  std::vector<ListRows> readers;
  readers.reserve(others.size());
  for (const Column& c : others) {
    VEXIL_ASSIGN_OR_RETURN(const ListColumn* l, series_as_list(c.materialized_series()));
    readers.emplace_back(*l);
  }
  AnonymousListBuilder builder(left.name_str(), n, inner);
  std::optional<EngineError> error;
  size_t i = 0;
  for_each_list_row(*lhs, [&](const Series* row) {
    // The counter moves before the null test, so null left rows also use up a row number and the
    // operands stay aligned.
    const size_t at = i++;
    if (row == nullptr) {
      builder.push_null_list();
      return true;
    }
    Series joined = *row;
    bool has_nulls = false;
    for (const ListRows& r : readers) {
      std::optional<Series> part = r.at(at);
      if (!part) {
        // After the first null part nothing more is appended: for [1] with [2], null and [3], the
        // 2 is appended, the 3 is skipped and a null list is pushed.
        has_nulls = true;
      } else if (!has_nulls) {
        if (Status s = series_append(joined, *part); !s) {
          error = std::move(s).error();
          return false;
        }
      }
    }
    Status pushed = has_nulls ? (builder.push_null_list(), Status{}) : builder.push_series(joined);
    if (!pushed) {
      error = std::move(pushed).error();
      return false;
    }
    return true;
  });
  if (error) return std::move(*error);
  return builder.finish();
}

}  // namespace vexil::ops
