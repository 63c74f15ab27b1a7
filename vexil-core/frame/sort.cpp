/// The DataFrame sort: its roads (no keys, empty frame, already sorted, the one-column value sort, the
/// permutation and gather) and the Column sort permutation.
#include "vexil-core/frame/sort.h"

#include <algorithm>

#include "vexil-arrow/array/binary/binary.h"
#include "vexil-arrow/array/binview/binview.h"
#include "vexil-arrow/array/boolean/boolean.h"
#include "vexil-core/chunked_array/ops/row_encode.h"
#include "vexil-core/chunked_array/ops/sort/arg_bottom_k.h"
#include "vexil-core/chunked_array/ops/sort/arg_sort_multiple.h"
#include "vexil-core/frame/column/column_forward.h"
#include "vexil-core/frame/column/column_ops.h"
#include "vexil-core/frame/layout.h"
#include "vexil-core/frame/rows.h"
#include "vexil-error/env.h"
#include "vexil-error/macros.h"
#include "vexil-error/panic.h"
#include "vexil-utils/interrupt.h"

namespace vexil {

namespace {

// ---- Column sort permutation ----------------------------------------------------------------------------

// Appends the rows of [start, end): forwards, or backwards (runs of equal values kept in row order when
// `maintain_order`).
void emit_index_range(uint32_t start, uint32_t end, const Column& column, arrow::Vec<uint32_t>& out,
                      bool ascending_only, bool reverse, bool maintain_order) {
  out.reserve(end - start);
  if (ascending_only || !reverse) {
    for (uint32_t i = start; i < end; ++i) out.push_back_unchecked(i);
    return;
  }
  if (!maintain_order) {
    for (uint32_t i = end; i > start; --i) out.push_back_unchecked(i - 1);
    return;
  }
  // The runs from the last to the first, each in ascending row order.
  const Series& s = column.materialized_series();
  uint32_t run_end = end;
  for (uint32_t i = end; i > start; --i) {
    const uint32_t r = i - 1;
    if (r == start || !s.impl().equal_element(r - 1, r, s)) {
      for (uint32_t k = r; k < run_end; ++k) out.push_back_unchecked(k);
      run_end = r;
    }
  }
}

// ---- Identity of a key with a frame column -----------------------------------------------------------------

// The address that identifies an array's data: two arrays with the same address read the same values.
const void* data_address(const arrow::Array& a) {
  switch (a.dtype().to_physical_type().type) {
    case arrow::PhysicalType::Primitive: {
      const void* p = nullptr;
      (void)arrow::visit_primitive(a.dtype().to_physical_type().primitive_type(),
                                   [&]<class T>(std::type_identity<T>) -> Result<int> {
                                     p = static_cast<const arrow::PrimitiveArray<T>&>(a).values().data();
                                     return 0;
                                   });
      return p;
    }
    case arrow::PhysicalType::Boolean: {
      const auto& b = static_cast<const arrow::BooleanArray&>(a);
      return b.values().storage_bytes().data() + b.values().offset() / 8;
    }
    case arrow::PhysicalType::LargeBinary:
      return static_cast<const arrow::BinaryArray<int64_t>&>(a).offsets().data();
    case arrow::PhysicalType::BinaryView:
      return static_cast<const arrow::BinaryViewArray&>(a).views().data();
    case arrow::PhysicalType::Utf8View:
      return static_cast<const arrow::Utf8ViewArray&>(a).views().data();
    default:
      return nullptr;
  }
}

// True when `key` is the frame's column `column` itself: same name and the same chunks of the same data. A
// computed key that only shares the name is not.
bool key_is_column(const Column& key, const Column& column) {
  if (key.name() != column.name() || key.len() != column.len() || !datatype_eq(key.dtype(), column.dtype())) {
    return false;
  }
  if (key.is_scalar() || column.is_scalar() || key.is_partitioned() || column.is_partitioned()) return false;
  const Series& a = *key.as_series_column();
  const Series& b = *column.as_series_column();
  if (&a.impl() == &b.impl()) return true;
  if (a.n_chunks() != b.n_chunks()) return false;
  for (size_t i = 0; i < a.n_chunks(); ++i) {
    const arrow::Array& x = *a.chunks()[i];
    const arrow::Array& y = *b.chunks()[i];
    const void* px = data_address(x);
    if (px == nullptr || px != data_address(y) || x.len() != y.len()) return false;
    const arrow::Bitmap* vx = x.validity();
    const arrow::Bitmap* vy = y.validity();
    if ((vx == nullptr) != (vy == nullptr)) return false;
    if (vx && (vx->storage().get() != vy->storage().get() || vx->offset() != vy->offset())) return false;
  }
  return true;
}

// Flags the result's column at `index` sorted (a one-row copy is repeated to the frame's height).
void flag_sorted_column(DataFrame& frame, std::optional<size_t> index, bool descending) {
  if (!index || *index >= frame.width()) return;
  Column c = frame.columns()[*index];
  column_set_sorted_flag(c, descending ? Sortedness::Descending : Sortedness::Ascending);
  if (c.len() == 1) c = column_repeat_first_value(c, frame.height());
  if (c.len() != frame.height()) return;
  frame.columns_layout_mut()[*index] = std::move(c);
}

// The permutation of a sort by several keys: through the encoded rows when every key puts its nulls last (an
// empty list counts) or when VEXIL_ROW_FMT_SORT is set to any text, read at every such sort; else through the
// first key's column with the others breaking ties.
Result<IdxColumn> multi_key_order(std::vector<Column> keys, SortMultipleOptions options) {
  const bool all_nulls_last = std::ranges::all_of(options.nulls_last, [](bool b) { return b; });
  if (all_nulls_last || env_text("VEXIL_ROW_FMT_SORT")) {
    return arg_sort_by_encoded_rows(keys, options.descending, options.nulls_last, options.multithreaded);
  }
  auto [first, further] = prepare_sort_keys(std::move(keys), options);
  return first.materialized_series().impl().arg_sort_multiple(further, options);
}

}  // namespace

SingleSortOptions first_key_options(const SortMultipleOptions& options) {
  return SingleSortOptions{
      .descending = !options.descending.empty() && options.descending[0],
      .nulls_last = !options.nulls_last.empty() && options.nulls_last[0],
      .multithreaded = options.multithreaded,
      .maintain_order = options.maintain_order,
      .limit = options.limit,
  };
}

Result<IdxColumn> column_arg_sort(const Column& column, const SingleSortOptions& options) {
  const size_t len = column.len();
  NameStr name(column.name());
  if (len == 0) return IdxColumn::from_vec(std::move(name), arrow::Vec<uint32_t>());
  const size_t nc = column.null_count();
  arrow::Vec<uint32_t> out = arrow::Vec<uint32_t>::with_capacity(len);
  if (nc == len) {
    // Every row null: the rows in order, or backwards when descending (limit and null placement unused).
    emit_index_range(0, static_cast<uint32_t>(len), column, out, false, options.descending, false);
    return IdxColumn::from_vec(std::move(name), std::move(out));
  }
  bool reverse = false;
  switch (column_is_sorted_flag(column)) {
    case Sortedness::Ascending: reverse = options.descending; break;
    case Sortedness::Descending: reverse = !options.descending; break;
    case Sortedness::Not: return column.materialized_series().impl().sort_indices(options);
  }
  const uint32_t n = static_cast<uint32_t>(len);
  if (nc == 0) {
    emit_index_range(0, n, column, out, false, reverse, options.maintain_order);
  } else {
    auto last = column_get(column, len - 1);
    if (!last) panic(fmt::format("called `Result::unwrap()` on an `Err` value: {}", last.error().debug()));
    const uint32_t k = static_cast<uint32_t>(nc);
    const bool nulls_at_end = last->is_null();
    const uint32_t null_start = nulls_at_end ? n - k : 0;
    const uint32_t value_start = nulls_at_end ? 0 : k;
    const uint32_t value_end = nulls_at_end ? n - k : n;
    if (options.nulls_last) {
      emit_index_range(value_start, value_end, column, out, false, reverse, options.maintain_order);
      emit_index_range(null_start, null_start + k, column, out, true, false, false);
    } else {
      emit_index_range(null_start, null_start + k, column, out, true, false, false);
      emit_index_range(value_start, value_end, column, out, false, reverse, options.maintain_order);
    }
  }
  if (options.limit && *options.limit < out.size()) out.truncate(*options.limit);
  return IdxColumn::from_vec(std::move(name), std::move(out));
}

Result<DataFrame> frame_sort(const DataFrame& frame, std::vector<Column> keys, SortMultipleOptions options,
                             std::optional<std::pair<int64_t, uint64_t>> slice) {
  // 1. No keys: only the slice applies.
  if (keys.empty()) return slice ? frame_slice(frame, slice->first, slice->second) : frame;
  // 2. The first key's direction, and the frame column it is (if it is one).
  const bool descending = !options.descending.empty() && options.descending[0];
  std::optional<size_t> key_column;
  if (auto i = frame_column_index(frame, keys[0].name()); i && key_is_column(keys[0], frame.columns()[*i])) {
    key_column = *i;
  }
  // 3. Nothing to order.
  if (frame.is_empty()) {
    DataFrame out = frame;
    flag_sorted_column(out, key_column, descending);
    return out;
  }
  // 4. A leading slice shorter than the frame selects the first rows instead of sorting them all.
  if (slice && slice->first == 0 && slice->second < frame.height()) {
    VEXIL_ASSIGN_OR_RETURN(IdxColumn first_rows, arg_bottom_k(static_cast<size_t>(slice->second), keys, options));
    DataFrame out = frame_gather_by_index_column(frame, first_rows, /*parallel=*/true);
    flag_sorted_column(out, key_column, descending);
    return out;
  }
  // 5. A key already in the asked order, its nulls on the asked side, needs no sort.
  const Column& key = keys[0];
  const bool nulls_last = !options.nulls_last.empty() && options.nulls_last[0];
  if (keys.size() == 1 && !key.dtype().is_categorical_kind()) {
    const Sortedness want = descending ? Sortedness::Descending : Sortedness::Ascending;
    if (column_is_sorted_flag(key) == want) {
      bool nulls_ok = key.null_count() == 0;
      if (!nulls_ok) {
        VEXIL_ASSIGN_OR_RETURN(AnyValue last, column_get(key, key.len() - 1));
        nulls_ok = last.is_null() == nulls_last;
      }
      if (nulls_ok) return slice ? frame_slice(frame, slice->first, slice->second) : frame;
    }
  }
  // 6. The row order, on a copy whose columns are one chunk each.
  DataFrame work = frame;
  VEXIL_TRY(frame_rechunk_until_stopped(work));
  const SingleSortOptions single = first_key_options(options);
  if (keys.size() == 1 && work.width() == 1 && key_column) {
    VEXIL_ASSIGN_OR_RETURN(Column sorted, column_sort(key, single));
    if (slice) sorted = column_slice(sorted, slice->first, slice->second);
    return column_into_frame(std::move(sorted));
  }
  const bool multithreaded = options.multithreaded;
  IdxColumn order;
  if (keys.size() == 1) {
    VEXIL_ASSIGN_OR_RETURN(order, column_arg_sort(key, single));
  } else {
    VEXIL_ASSIGN_OR_RETURN(order, multi_key_order(std::move(keys), std::move(options)));
  }
  if (slice) order = order.slice_signed(slice->first, static_cast<size_t>(slice->second));
  // The order of a large frame takes long: a stop asked meanwhile skips the gather.
  VEXIL_TRY(check_interrupt());
  // 7. Every column gathered by the order; 8. the key's column flagged.
  VEXIL_ASSIGN_OR_RETURN(DataFrame out, frame_gather_by_index_column_until_stopped(work, order, multithreaded));
  flag_sorted_column(out, key_column, descending);
  return out;
}

Status frame_sort_in_place(DataFrame& frame, std::span<const std::string_view> names, SortMultipleOptions options) {
  std::vector<NameStr> owned(names.begin(), names.end());
  VEXIL_ASSIGN_OR_RETURN(std::vector<Column> keys, frame_select_columns(frame, owned));
  VEXIL_ASSIGN_OR_RETURN(DataFrame sorted, frame_sort(frame, std::move(keys), std::move(options), std::nullopt));
  // Names, types, order and height are unchanged, so the schema cache stays valid.
  frame.columns_layout_mut() = std::move(sorted).take_columns();
  return {};
}

}  // namespace vexil
