/// Body of the per-value temporal column mapper.
#pragma once

#include <optional>
#include <utility>

#include "vexil-arrow/bitmap/builder.h"
#include "vexil-arrow/bitmap/ops.h"
#include "vexil-core/datatypes/arrow_convert.h"

namespace vexil {

// Runs `f` over the stored values chunk by chunk and builds a column of the output type under the
// same name. `f` is also called on the slots beneath nulls, so it must cope with whatever value
// lies there, and an empty result turns the row null. The input's validity passes through as it is
// unless some call gave no value.
template <NumericTag O, NumericTag I, class F>
ChunkedColumn<O> map_column_values(const ChunkedColumn<I>& column, F&& f) {
  using In = typename I::Native;
  using Out = typename O::Native;
  ChunkVec out;
  out.reserve(column.n_chunks());
  column.for_each_chunk([&](const arrow::PrimitiveArray<In>& chunk) {
    std::span<const In> in = chunk.values_span();
    arrow::Vec<Out> values = arrow::Vec<Out>::with_capacity(in.size());
    arrow::BitmapBuilder ok = arrow::BitmapBuilder::with_capacity(in.size());
    bool all_ok = true;
    for (const In v : in) {
      const std::optional<Out> r = f(v);
      values.push_back_unchecked(r ? *r : Out{});
      ok.push_unchecked(r.has_value());
      all_ok &= r.has_value();
    }
    std::optional<arrow::Bitmap> validity = chunk.optional_validity();
    // A merged mask is needed only after an empty result: a row then stays valid if it was valid
    // before and `f` gave a value.
    if (!all_ok) {
      arrow::Bitmap mask = std::move(ok).freeze();
      validity = validity ? arrow::bitmap_and(*validity, mask) : std::move(mask);
    }
    out.push_back(std::make_unique<arrow::PrimitiveArray<Out>>(arrow::PrimitiveArray<Out>::new_unchecked(
        data_type_to_arrow(O::dtype()), arrow::Buffer<Out>(std::move(values)), std::move(validity))));
  });
  return ChunkedColumn<O>::from_name_chunks_dtype(column.name_str(), std::move(out), O::dtype());
}

}  // namespace vexil
