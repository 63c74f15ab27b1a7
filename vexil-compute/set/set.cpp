/// Run-wise set kernels: one block copy per kept run, one bulk fill per chosen run.
#include "vexil-compute/set/set.h"

#include "vexil-arrow/bitmap/ops.h"
#include "vexil-arrow/bitmap/runs.h"
#include "vexil-error/panic.h"
#include <fmt/format.h>

namespace vexil::compute {

namespace {

// Walks the runs of `bits`: a run with the bit equal to `fill_where` takes `value`, the others copy
// the source.
template <class T>
arrow::Vec<T> values_with_runs_filled(std::span<const T> src, const arrow::Bitmap& bits,
                                      bool fill_where, T value) {
  arrow::Vec<T> out = arrow::Vec<T>::with_capacity(src.size());
  arrow::MaskRunIter runs(bits);
  while (std::optional<arrow::BitRun> run = runs.next()) {
    const size_t n = size_t(run->end - run->start);
    if (run->set == fill_where) {
      out.extend_constant(n, value);
    } else {
      out.extend(src.subspan(size_t(run->start), n));
    }
  }
  return out;
}

}  // namespace

template <class T>
arrow::PrimitiveArray<T> set_at_nulls(const arrow::PrimitiveArray<T>& array, T value) {
  const std::optional<arrow::Bitmap>& validity = array.optional_validity();
  if (!validity || validity->unset_bits() == 0) return array;
  arrow::Vec<T> out = values_with_runs_filled(array.values_span(), *validity, false, value);
  return arrow::PrimitiveArray<T>::new_unchecked(array.dtype(), std::move(out), std::nullopt);
}

template <class T>
arrow::PrimitiveArray<T> set_masked_to_value(const arrow::PrimitiveArray<T>& array,
                                             const arrow::Bitmap& mask, T value,
                                             const arrow::ArrowDataType& dtype) {
  if (array.len() != mask.len()) [[unlikely]] {
    panic(fmt::format("assertion `left == right` failed\n  left: {}\n right: {}", array.len(),
                      mask.len()));
  }
  arrow::Vec<T> out = values_with_runs_filled(array.values_span(), mask, true, value);
  std::optional<arrow::Bitmap> validity;
  if (array.optional_validity()) validity = arrow::bitmap_or(*array.optional_validity(), mask);
  return arrow::PrimitiveArray<T>::new_unchecked(dtype, std::move(out), std::move(validity));
}

#define VEXIL_INSTANTIATE_SET(T)                                                         \
  template arrow::PrimitiveArray<T> set_at_nulls<T>(const arrow::PrimitiveArray<T>&, T); \
  template arrow::PrimitiveArray<T> set_masked_to_value<T>(                              \
      const arrow::PrimitiveArray<T>&, const arrow::Bitmap&, T, const arrow::ArrowDataType&);
VEXIL_SET_MEMBERS(VEXIL_INSTANTIATE_SET)
#undef VEXIL_INSTANTIATE_SET

}  // namespace vexil::compute
