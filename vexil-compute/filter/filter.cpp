/*
 * Filters an array of arbitrary kind by narrowing the problem before copying rows. filter_by_mask
 * folds the mask's validity into its bits and passes on to filter_by_bitmap, which trims the unset
 * ends and slices the array to the same span. Only a span with both kept and dropped rows reaches
 * dispatch, which chooses a kernel by physical type. Boolean, primitive and view arrays have their
 * own kernels; the other kinds are rebuilt from runs of kept rows. Failures inside the kernels end
 * in a panic.
 */
#include "vexil-compute/filter/filter.h"

#include <fmt/format.h>

#include "vexil-arrow/array/binview/binview.h"
#include "vexil-arrow/array/growable/growable.h"
#include "vexil-arrow/array/new.h"
#include "vexil-arrow/array/primitive/primitive.h"
#include "vexil-arrow/bitmap/ops.h"
#include "vexil-arrow/bitmap/runs.h"
#include "vexil-arrow/bitmap/utils.h"
#include "vexil-compute/filter/boolean.h"
#include "vexil-compute/filter/primitive.h"
#include "vexil-error/panic.h"

namespace vexil::compute {

using arrow::ArrayRef;
using arrow::Bitmap;

namespace {

ArrayRef filter_boolean(const arrow::BooleanArray& a, const Bitmap& m) {
  auto [values, validity] = filter_bitmap_and_validity(a.values(), a.optional_validity(), m);
  auto out = arrow::BooleanArray::try_new(a.dtype(), std::move(values), std::move(validity));
  // The array is rebuilt through the checked constructor, so a rejected combination of type,
  // values and validity panics here with its message.
  if (!out) panic(fmt::format("filtering a boolean array failed: {}", out.error().display()));
  return std::make_unique<arrow::BooleanArray>(std::move(*out));
}

template <class T>
ArrayRef filter_primitive(const arrow::Array& array, const Bitmap& m) {
  const auto& a = arrow::array_cast<arrow::PrimitiveArray<T>>(array);
  auto [values, validity] = filter_fixed_width_with_validity<T>(a.values_span(), a.optional_validity(), m);
  return std::make_unique<arrow::PrimitiveArray<T>>(
      arrow::PrimitiveArray<T>::from_vec(std::move(values)).with_validity(std::move(validity)));
}

// Only the View records are copied; the result keeps every data buffer of the input.
template <class K>
ArrayRef filter_views(const arrow::Array& array, const Bitmap& m) {
  const auto& a = arrow::array_cast<arrow::BinaryViewArrayGeneric<K>>(array);
  auto [views, validity] = filter_fixed_width_with_validity<arrow::View>(a.views().span(), a.optional_validity(), m);
  // The buffers are the input's own, so their total size carries over. The bytes referenced by the
  // kept views are not summed, hence the unknown total.
  return std::make_unique<arrow::BinaryViewArrayGeneric<K>>(arrow::BinaryViewArrayGeneric<K>::new_unchecked(
      arrow::BinaryViewArrayGeneric<K>::kind_dtype(), arrow::Buffer<arrow::View>(std::move(views)), a.data_buffers(),
      std::move(validity), arrow::kUnknownTotalBytes, a.total_buffer_bytes()));
}

// Appends each maximal run of set bits whole, in order.
ArrayRef filter_by_runs(const arrow::Array& array, const Bitmap& m, uint64_t kept) {
  const arrow::Array* src[] = {&array};
  // kept is passed as the capacity, as that many rows will be appended from the single source at
  // index 0.
  auto g = arrow::growable_for_arrays(src, false, static_cast<size_t>(kept));
  if (!g) panic(std::string(g.error().message()));
  // Run positions count from the start of m, which matches row 0 of the array because both were
  // trimmed alike.
  arrow::SetBitRunIter runs(m);
  while (std::optional<arrow::BitRun> r = runs.next()) {
    (*g)->append_range(0, static_cast<size_t>(r->start), static_cast<size_t>(r->end - r->start));
  }
  return (*g)->finish_boxed();
}

ArrayRef dispatch(const arrow::Array& array, const Bitmap& m, uint64_t kept) {
  const arrow::PhysicalKind kind = arrow::to_physical_type(array.dtype());
  switch (kind.type) {
    case arrow::PhysicalType::Boolean:
      return filter_boolean(arrow::array_cast<arrow::BooleanArray>(array), m);
    case arrow::PhysicalType::Primitive: {
      // The visitor turns the runtime primitive type into the template argument T; an error from
      // it panics below.
      auto r = arrow::visit_primitive(kind.primitive_type(), [&]<class T>(std::type_identity<T>) -> Result<ArrayRef> {
        return filter_primitive<T>(array, m);
      });
      if (!r) panic(std::string(r.error().message()));
      return std::move(*r);
    }
    case arrow::PhysicalType::BinaryView:
      return filter_views<arrow::BytesKind>(array, m);
    case arrow::PhysicalType::Utf8View:
      // Whole values are kept, so the text stays valid: filtered like binary views, keeping its type.
      return filter_views<arrow::TextKind>(array, m);
    default:
      return filter_by_runs(array, m, kept);
  }
}

}  // namespace

ArrayRef filter_by_mask(const arrow::Array& array, const arrow::BooleanArray& mask) {
  arrow::assert_equal_lengths(array.len(), mask.len());
  if (!mask.optional_validity()) return filter_by_bitmap(array, mask.values());
  // A null entry has validity 0, so the AND drops its row whatever value bit is stored under it.
  return filter_by_bitmap(array, arrow::bitmap_and(mask.values(), *mask.optional_validity()));
}

// 1. Trim the unset bits at both ends (a contiguous selection becomes a slice). 2. Nothing kept: an empty array;
// everything in the trimmed span kept: the slice itself. 3. Otherwise the kernel of the physical kind.
ArrayRef filter_by_bitmap(const arrow::Array& array, const Bitmap& mask) {
  arrow::assert_equal_lengths(array.len(), mask.len());
  const arrow::BitBytes bytes = mask.storage_bytes();
  uint64_t o = mask.offset();
  uint64_t n = mask.len();
  // A negative count means unknown; it is passed through the trimming unchanged.
  int64_t u = mask.cached_unset_count();
  uint64_t leading;
  // A known all-unset mask needs no scan: the whole length counts as leading and an empty span
  // remains.
  if (u >= 0 && static_cast<uint64_t>(u) == n) {
    leading = n;
    o += n;
    n = 0;
    u = 0;
  } else {
    leading = arrow::count_leading_unset_bits(bytes, o, n);
    o += leading;
    n -= leading;
    // The trimmed bits are all unset, so they leave the count too. For mask 0010110 with u = 4,
    // two leading bits give n = 5 and u = 2; one trailing bit then gives n = 4 and u = 1.
    if (u >= 0) u -= static_cast<int64_t>(leading);
  }
  // A non-empty span now starts with a set bit, so an exact count equals n only when n is 0 and
  // there is nothing to scan.
  if (u >= 0 && static_cast<uint64_t>(u) == n) {
    n = 0;
    u = 0;
  } else {
    const uint64_t trailing = arrow::count_trailing_unset_bits(bytes, o, n);
    n -= trailing;
    if (u >= 0) u -= static_cast<int64_t>(trailing);
  }
  const Bitmap m(mask.storage(), o, n, u);
  // Slicing by the same leading and n keeps bit i of m on row i of the slice.
  ArrayRef sliced = array.slice_copy(static_cast<size_t>(leading), static_cast<size_t>(n));
  const uint64_t false_count = m.unset_bits();
  // Tested before the all-kept case: for an empty span both counts are 0, and it must give a new
  // empty array.
  if (false_count == n) return arrow::new_empty_array(sliced->dtype());
  if (false_count == 0) return sliced;
  return dispatch(*sliced, m, n - false_count);
}

}  // namespace vexil::compute
