/// The per-page input of a value decoder and the decoder contract of the flat page loop.
#pragma once

#include <concepts>
#include <cstdint>
#include <optional>
#include <span>

#include "vexil-arrow/array/array.h"
#include "vexil-arrow/bitmap/bitmap.h"
#include "vexil-error/macros.h"
#include "vexil-error/result.h"
#include "vexil-parquet/parquet/arrow/read/deserialize/row_filter.h"
#include "vexil-parquet/parquet/encoding/encoding.h"
#include "vexil-parquet/parquet/page/expand.h"

namespace vexil::parquet {

/// One data page as a decoder sees it; lives for one `decode_page` call.
struct PageState {
  const ExpandedDataPage* page = nullptr;
  Encoding encoding = Encoding::Plain;
  /// The value section (after the levels).
  std::span<const uint8_t> values;
  /// The page's rows (its value count: the column is flat).
  uint64_t num_values = 0;
  /// One bit per row; absent when every row has a value.
  std::optional<arrow::Bitmap> validity;
  bool is_optional = false;
  /// The page's share of the chunk's row filter.
  std::optional<RowFilter> filter;
  /// The values the whole value section holds, when the rows above do not cover the whole page
  /// (a nested leaf's walk may stop before the page ends).
  std::optional<uint64_t> section_values;

  /// Rows that have a value in the value section.
  uint64_t num_present() const { return validity ? num_values - validity->unset_bits() : num_values; }
  /// The values the value section holds according to the page's levels.
  uint64_t values_in_section() const { return section_values ? *section_values : num_present(); }
};

/// A value decoder of one leaf column chunk, run by the flat page loop: it decodes the chunk's
/// dictionary page once, appends each data page's kept rows to its target, and finishes the
/// target into the array. Every per-value step is compiled into the decoder's own loops.
template <class D>
concept PageValueDecoder = requires(D& d, typename D::Target& t, typename D::Target&& tt,
                                    const typename D::Dict* dict, PageState&& st,
                                    ExpandedDictPage&& dp, const arrow::ArrowDataType& dtype,
                                    uint64_t n) {
  { d.make_target(n) } -> std::same_as<typename D::Target>;
  { d.decode_dictionary_page(std::move(dp)) } -> std::same_as<ParquetResult<typename D::Dict>>;
  { d.decode_page(std::move(st), dict, t) } -> std::same_as<ParquetResult<void>>;
  { d.finish_array(dtype, std::move(tt)) } -> std::same_as<Result<arrow::ArrayRef>>;
  { t.len() } -> std::convertible_to<uint64_t>;
};

}  // namespace vexil::parquet
