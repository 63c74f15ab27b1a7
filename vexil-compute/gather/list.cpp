/// Gathers of large lists, fixed-size lists and structs.
#include "vexil-compute/gather/list.h"

#include <cstring>

#include "vexil-arrow/array/growable/growable.h"
#include "vexil-arrow/bitmap/builder.h"
#include "vexil-arrow/bitmap/ops.h"
#include "vexil-arrow/datatypes/reshape.h"
#include "vexil-compute/gather/bitmap.h"
#include "vexil-compute/gather/gather.h"
#include "vexil-error/panic.h"

namespace vexil::compute {

using arrow::Array;
using arrow::ArrayRef;
using arrow::Bitmap;
using arrow::FixedSizeListArray;
using arrow::LargeListArray;
using Indices = arrow::PrimitiveArray<uint32_t>;

namespace {

// Whether row i of the result takes a source row: its index is valid and names a valid row.
struct RowTest {
  // Null when no index is null, which lets the test skip the bitmap read.
  const Bitmap* index_validity;
  // Null when no source row is null. Its bits are addressed by source row, while those of
  // index_validity are addressed by result row.
  const Bitmap* source_validity;
  const uint32_t* idx;

  // Tells callers whether a result row can be null at all, and so whether to build a validity
  // bitmap.
  bool nullable() const { return index_validity != nullptr || source_validity != nullptr; }
  bool operator()(size_t i) const {
    // This must come first: a null slot may hold any value in idx, and using it to address the
    // source bitmap could read out of range.
    if (index_validity != nullptr && !index_validity->get_bit_unchecked(i)) return false;
    return source_validity == nullptr || source_validity->get_bit_unchecked(idx[i]);
  }
};

// Tests the null counts rather than the presence of a bitmap, so a bitmap with no cleared bits
// costs nothing per row. The result borrows from both arrays and must not outlive them.
RowTest row_test(const Array& source, const Indices& indices) {
  return RowTest{indices.null_count() > 0 ? indices.validity() : nullptr,
                 source.null_count() > 0 ? source.validity() : nullptr, indices.values().data()};
}

// Also true when the source or the indices are empty, since 0 equals 0; callers then return a null
// array of indices.len() rows.
bool all_null(const Array& source, const Indices& indices) {
  return source.null_count() == source.len() || indices.null_count() == indices.len();
}

arrow::GrowableRef growable_or_panic(std::span<const Array* const> sources, bool use_validity, size_t capacity) {
  auto g = arrow::growable_for_arrays(sources, use_validity, capacity);
  if (!g) panic(g.error().display());
  return std::move(*g);
}

// Whether no level below the top of a fixed-size list holds a null.
bool nested_validity_free(const Array& values) {
  // Checks this level before going down. The recursion ends at the first values that are not a
  // fixed-size list, whose own nulls have been counted by then.
  if (values.null_count() > 0) return false;
  const auto* level = arrow::array_as<FixedSizeListArray>(values);
  return level == nullptr || nested_validity_free(level->values());
}

// Copies whole rows of primitive leaves as byte blocks and rebuilds the nesting over them.
template <arrow::NativeType T>
FixedSizeListArray gather_rows_as_bytes(const FixedSizeListArray& source, const Array& leaves_array, size_t stride,
                                        const Indices& indices) {
  // The leaves hold stride elements for each top-level row, so row r starts at r * stride.
  const auto& leaves = arrow::array_cast<arrow::PrimitiveArray<T>>(leaves_array);
  const size_t n = indices.len();
  const size_t row = stride;  // elements per row
  arrow::Vec<T> out(n * row);
  const T* src = leaves.values().data();
  const uint32_t* idx = indices.values().data();
  const Bitmap* iv = indices.null_count() > 0 ? indices.validity() : nullptr;
  // A null index leaves its row zero-filled.
  for (size_t i = 0; i < n; ++i) {
    if (iv != nullptr && !iv->get_bit_unchecked(i)) continue;
    // With stride 6 and index 4, elements 24 to 29 are copied. The index is widened to size_t
    // first, so the product does not wrap at 32 bits. A source row that is null is copied too and
    // masked by the validity built below.
    if (row > 0) std::memcpy(out.data() + i * row, src + static_cast<size_t>(idx[i]) * row, row * sizeof(T));
  }
  // The leaves keep their own (logical) type, as list gathers do.
  ArrayRef new_leaves = std::make_unique<arrow::PrimitiveArray<T>>(
      arrow::PrimitiveArray<T>::new_unchecked(leaves.dtype(), arrow::Buffer<T>(std::move(out)), std::nullopt));
  std::vector<arrow::ReshapeDimension> dims = arrow::fixed_size_list_dimensions(source);
  // Only the row count changes, the inner widths stay: 10 rows of 2 by 3 gathered at 4 indices go
  // from [10, 2, 3] to [4, 2, 3].
  dims[0] = arrow::ReshapeDimension::specified(n);
  auto nested = arrow::reshape_into_fixed_size_lists(std::move(new_leaves), dims);
  if (!nested) panic(nested.error().display());

  // A row is valid when its index is valid and the source row it names is valid. The AND clears
  // rows with a null index, whatever bit the gather produced for them.
  std::optional<Bitmap> validity = indices.optional_validity();
  if (const Bitmap* sv = source.validity()) {
    Bitmap outer = bitmap_gather_nullable(*sv, indices);
    validity = validity ? arrow::bitmap_and(*validity, outer) : std::move(outer);
  }
  // The nesting was rebuilt without outer nulls, so the top-level validity is put on afterwards.
  ArrayRef result = (*nested)->replace_validity(std::move(validity));
  return arrow::array_cast<FixedSizeListArray>(*result);
}

// The rows of a list whose child is primitive without nulls: first every row's range (independent loads that
// overlap), then the values copied element by element (lists are short; a call per row costs more).
template <arrow::NativeType T>
ArrayRef gather_plain_child(const LargeListArray& source, const RowTest& take, const Indices& indices,
                            arrow::Vec<int64_t>& offsets, std::optional<arrow::BitmapBuilder>& validity) {
  // Expects offsets to hold its leading 0 already, with room for n more entries. Besides returning
  // the child, it fills offsets and, if present, validity for the caller.
  const size_t n = indices.len();
  const uint32_t* idx = indices.values().data();
  const int64_t* off = source.offsets().data();
  arrow::Vec<int64_t> starts = arrow::Vec<int64_t>::with_capacity(n);
  int64_t total = 0;
  for (size_t i = 0; i < n; ++i) {
    const bool present = take(i);
    // A row without a source gets the empty range 0..0, and its index is never used as an address.
    const int64_t s = present ? off[idx[i]] : 0;
    const int64_t e = present ? off[idx[i] + 1] : 0;
    starts.push_back_unchecked(s);
    total += e - s;
    // Source offsets {0, 2, 5} with indices {1, null, 0} give starts 2, 0, 0 and extend offsets to
    // {0, 3, 3, 5}.
    offsets.push_back_unchecked(total);
    if (validity) validity->push_unchecked(present);
  }
  const auto& child = arrow::array_cast<arrow::PrimitiveArray<T>>(source.values());
  const T* src = child.values().data();
  // total is the exact element count after the first pass, so the copy below can write through a
  // raw pointer without growing the vector.
  arrow::Vec<T> values = arrow::Vec<T>::with_capacity(static_cast<size_t>(total));
  T* dst = values.data();
  const int64_t* o = offsets.data();
  for (size_t i = 0; i < n; ++i) {
    // starts holds positions in the source child, while the row's length comes from the new
    // offsets; the two differ as soon as rows are reordered.
    const T* from = src + starts[i];
    for (int64_t k = 0, len = o[i + 1] - o[i]; k < len; ++k) *dst++ = from[k];
  }
  // The elements were written behind the vector's back, so its length must be set before it is
  // moved into a buffer.
  values.set_len(static_cast<size_t>(total));
  return std::make_unique<arrow::PrimitiveArray<T>>(
      arrow::PrimitiveArray<T>::new_unchecked(child.dtype(), arrow::Buffer<T>(std::move(values)), std::nullopt));
}

}  // namespace

// Works in one of two ways: a primitive child without nulls is copied directly by
// gather_plain_child, while other children go row by row through a growable. Both build the
// offsets as a running total, so null rows take up no child elements.
LargeListArray gather_sublists(const LargeListArray& source, const Indices& indices) {
  const size_t n = indices.len();
  // Handled first, so the paths below do no work for a result without valid rows. It also covers
  // an empty index array, and it keeps the source's own type instead of the rebuilt one.
  if (all_null(source, indices)) return LargeListArray::new_null(source.dtype(), n);
  const arrow::PhysicalKind child_kind = source.values().dtype().to_physical_type();
  if (child_kind.is_primitive() && source.values().null_count() == 0) {
    const RowTest take = row_test(source, indices);
    arrow::Vec<int64_t> offsets = arrow::Vec<int64_t>::with_capacity(n + 1);
    offsets.push_back_unchecked(0);
    std::optional<arrow::BitmapBuilder> validity;
    // Left unset when no row can be null, and the result then carries no validity.
    if (take.nullable()) validity = arrow::BitmapBuilder::with_capacity(n);
    // offsets and validity are captured by reference and filled during this call, so they may be
    // moved into the result only after it.
    auto child = arrow::visit_primitive(child_kind.primitive_type(), [&]<class T>(std::type_identity<T>) -> Result<ArrayRef> {
      return gather_plain_child<T>(source, take, indices, offsets, validity);
    });
    if (!child) panic(child.error().display());
    std::optional<Bitmap> v;
    if (validity) v = std::move(*validity).into_validity();
    // The offsets skip validation because they start at 0 and grow only by row lengths.
    return LargeListArray::new_checked(arrow::large_list_dtype_of(source.child_field().dtype),
                                       arrow::OffsetsBuffer<int64_t>::new_unchecked(arrow::Buffer<int64_t>(std::move(offsets))),
                                       std::move(*child), std::move(v));
  }
  const Array* child[] = {&source.values()};
  arrow::GrowableRef values = growable_or_panic(child, false, 0);
  const RowTest take = row_test(source, indices);
  const uint32_t* idx = indices.values().data();

  arrow::Vec<int64_t> offsets = arrow::Vec<int64_t>::with_capacity(n + 1);
  offsets.push_back_unchecked(0);
  std::optional<arrow::BitmapBuilder> validity;
  if (take.nullable()) validity = arrow::BitmapBuilder::with_capacity(n);
  int64_t total = 0;
  for (size_t i = 0; i < n; ++i) {
    const bool present = take(i);
    if (present) {
      auto [s, e] = source.range(idx[i]);
      // append_range takes a start and a length, not an end; a row spanning 5..8 appends 3
      // elements from position 5.
      values->append_range(0, s, e - s);
      total += static_cast<int64_t>(e - s);
    }
    if (validity) validity->push_unchecked(present);
    // Pushed for null rows as well: they repeat the previous offset, which keeps n + 1 entries for
    // n rows.
    offsets.push_back_unchecked(total);
  }
  std::optional<Bitmap> v;
  if (validity) v = std::move(*validity).into_validity();
  return LargeListArray::new_checked(arrow::large_list_dtype_of(source.child_field().dtype),
                                     arrow::OffsetsBuffer<int64_t>::new_unchecked(arrow::Buffer<int64_t>(std::move(offsets))),
                                     values->finish_boxed(), std::move(v));
}

FixedSizeListArray fixed_size_list_gather(const FixedSizeListArray& source, const Indices& indices) {
  // Stride and leaves: the widths of every level multiplied, the first values that are not a fixed-size list.
  size_t stride = source.size();
  const Array* leaves = &source.values();
  // Walks down to the leaves while multiplying the widths: lists of 2 holding lists of 3 give a
  // stride of 6 leaf elements per row.
  while (const auto* level = arrow::array_as<FixedSizeListArray>(*leaves)) {
    stride *= level->size();
    leaves = &level->values();
  }
  const arrow::PhysicalKind leaf_kind = leaves->dtype().to_physical_type();
  // Nulls of the top level do not prevent the byte copy, as it gathers that bitmap separately.
  // Nulls further down do, because the copy moves only leaf values and would lose them.
  if (leaf_kind.is_primitive() && nested_validity_free(source.values())) {
    auto r = arrow::visit_primitive(leaf_kind.primitive_type(),
                                    [&]<class T>(std::type_identity<T>) -> Result<FixedSizeListArray> {
                                      return gather_rows_as_bytes<T>(source, *leaves, stride, indices);
                                    });
    if (!r) panic(r.error().display());
    return std::move(*r);
  }

  const size_t n = indices.len();
  if (all_null(source, indices)) return FixedSizeListArray::new_null(source.dtype(), n);
  // Nulls below the top level: rows move through the growable, runs of consecutive rows at once.
  const Array* sources[] = {&source};
  // Validity is requested up front because rows without a source are added with append_nulls.
  arrow::GrowableRef g = growable_or_panic(sources, true, n);
  const RowTest take = row_test(source, indices);
  const uint32_t* idx = indices.values().data();
  size_t i = 0;
  while (i < n) {
    if (!take(i)) {
      g->append_nulls(1);
      ++i;
      continue;
    }
    // Extends the run while rows are present and indices rise by exactly one. Indices {4, 5, 6, 2}
    // become append_range(0, 4, 3) and append_range(0, 2, 1). take(run) is tested before idx[run]
    // is compared, since a null slot's value means nothing.
    size_t run = i + 1;
    while (run < n && take(run) && idx[run] == idx[run - 1] + 1) ++run;
    g->append_range(0, idx[i], run - i);
    i = run;
  }
  ArrayRef out = g->finish_boxed();
  return arrow::array_cast<FixedSizeListArray>(*out);
}

// Each child is gathered with the same nullable indices, so a null index makes the child rows null
// too. A null struct row does not: its children keep the values they had, and only the struct's
// validity hides them.
arrow::StructArray gather_struct(const arrow::StructArray& source, const Indices& indices) {
  std::vector<ArrayRef> children;
  children.reserve(source.num_children());
  for (const ArrayRef& c : source.children()) children.push_back(gather_by_index(*c, indices));
  std::optional<Bitmap> validity = indices.optional_validity();
  if (const Bitmap* sv = source.validity()) {
    Bitmap rows = bitmap_gather_nullable(*sv, indices);
    // Without index nulls to combine, the gathered source validity is used alone; if the source
    // has no bitmap, the index validity stands as it is.
    validity = validity ? arrow::bitmap_and(rows, *validity) : std::move(rows);
  }
  // The row count is passed explicitly, since a struct without children has nothing to derive it
  // from.
  return arrow::StructArray::new_checked(source.dtype(), indices.len(), std::move(children), std::move(validity));
}

// Returns one entry per index, in order, so entry i belongs to indices[i]. There is no shortcut
// for all-null input; such rows simply yield nullopt one by one.
std::vector<std::optional<ArrayRef>> gather_list_rows(const LargeListArray& source, const Indices& indices) {
  const RowTest take = row_test(source, indices);
  const uint32_t* idx = indices.values().data();
  std::vector<std::optional<ArrayRef>> out;
  out.reserve(indices.len());
  for (size_t i = 0; i < indices.len(); ++i) {
    if (!take(i)) {
      out.emplace_back(std::nullopt);
    } else {
      // Reached only for a valid index that names a valid row, so an empty array here means an
      // empty list and never a null one.
      out.emplace_back(source.value_unchecked(idx[i]));
    }
  }
  return out;
}

}  // namespace vexil::compute
