/// The page loop of one flat leaf column chunk, written once over the value decoder.
#pragma once

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <string_view>

#include "vexil-parquet/parquet/arrow/read/deserialize/column_reader.h"
#include "vexil-parquet/parquet/arrow/read/deserialize/page_frame.h"
#include "vexil-parquet/parquet/arrow/read/deserialize/page_state.h"

namespace vexil::parquet {

namespace detail {

/// Rows a decoder reserves before the first page: the row budget, bounded so that a count the
/// file declares never sizes a large allocation alone (the target grows with the values read).
inline uint64_t initial_capacity(uint64_t budget) { return std::min<uint64_t>(budget, 1u << 20); }

/// Splits the filter for a page of `n` rows; a mask shorter than the page keeps none of the
/// rows past its end.
inline std::pair<std::optional<RowFilter>, std::optional<RowFilter>> split_for_page(
    const std::optional<RowFilter>& filter, uint64_t n) {
  if (filter) {
    if (const auto* m = std::get_if<RowMask>(&*filter); m != nullptr && m->mask.len() < n) {
      return split_row_filter(filter, m->mask.len());
    }
  }
  return split_row_filter(filter, n);
}

/// Checks that page `page_number` of a flat chunk of `total` rows, after `rows_before` rows, fits
/// in the chunk with its `n` values, and that a V2 page's header declares one value per row.
inline ParquetResult<void> check_flat_page_rows(const DataHeader& header, const Descriptor& descr,
                                                uint64_t page_number, uint64_t n,
                                                uint64_t rows_before, uint64_t total) {
  const std::string_view column = descr.primitive_type.field_info.name.view();
  if (const auto* v2 = std::get_if<format::DataPageHeaderV2>(&header);
      v2 != nullptr && (v2->num_rows < 0 || uint64_t(v2->num_rows) != n)) {
    return ParquetFormatError::out_of_spec(fmt::format(
        "Page {} of column {} declares {} values in {} rows, where a flat column has one value "
        "per row",
        page_number, column, n, v2->num_rows));
  }
  if (n > total - rows_before) {
    return ParquetFormatError::out_of_spec(
        fmt::format("Page {} of column {} ends at row {}, past the {} rows of its column chunk",
                    page_number, column, rows_before + n, total));
  }
  return {};
}

}  // namespace detail

/// Decodes the pages of one flat column chunk into the decoder's target:
/// 1. decode a leading dictionary page once;
/// 2. row budget = min(chunk values, rows the filter keeps); reserve the target once;
/// 3. per data page: check its rows (a V2 header's values equal its rows, the pages stay within
///    the chunk's rows); split the filter at its rows; skip the page undecompressed when its share
///    keeps nothing; expand it into the chunk's one reused buffer; decode its validity from the
///    definition levels (optional columns); hand it to the decoder; give the buffer back;
/// 4. stop once the budget is met (later pages are never read).
template <PageValueDecoder D>
ParquetResult<typename D::Target> collect_flat_chunk(ColumnPages& pages, D& decoder,
                                                     std::optional<RowFilter> filter) {
  const Descriptor& descr = pages.reader.descriptor();
  const bool is_optional = descr.primitive_type.field_info.repetition == NodeRepetition::Optional;

  std::optional<typename D::Dict> dict;
  VEXIL_PARQUET_ASSIGN_OR_RETURN(auto dict_page, next_dict_page_expanded(pages.reader));
  if (dict_page) {
    VEXIL_PARQUET_ASSIGN_OR_RETURN(auto d, decoder.decode_dictionary_page(std::move(*dict_page)));
    dict.emplace(std::move(d));
  }

  const int64_t total = pages.reader.total_num_values();
  if (total < 0) return parquet_error_from_int_conversion();
  uint64_t remaining = row_filter_count_capped(filter, uint64_t(total));
  typename D::Target target = decoder.make_target(detail::initial_capacity(remaining));
  // Rows of the pages read so far, and the page being read (from 1).
  uint64_t rows = 0;
  uint64_t page_number = 0;

  while (remaining > 0) {
    VEXIL_PARQUET_ASSIGN_OR_RETURN(auto raw, page_reader_next(pages.reader));
    if (!raw) break;
    ++page_number;
    VEXIL_PARQUET_ASSIGN_OR_RETURN(const uint64_t n, page_num_values(raw->header));
    // The filter is split at each page's rows: a page that declares other rows than it holds, or
    // passes the chunk's end, would move every later row of the chunk.
    VEXIL_PARQUET_TRY(
        detail::check_flat_page_rows(raw->header, descr, page_number, n, rows, uint64_t(total)));
    rows += n;
    auto [page_filter, rest] = detail::split_for_page(filter, n);
    filter = std::move(rest);
    if (page_filter && row_filter_count(*page_filter) == 0) continue;

    VEXIL_PARQUET_ASSIGN_OR_RETURN(ExpandedDataPage page, expand_data_page(std::move(*raw), pages));
    VEXIL_PARQUET_ASSIGN_OR_RETURN(PageBufferParts parts, split_page_buffer(page));
    PageState st;
    st.page = &page;
    st.num_values = n;
    st.is_optional = is_optional;
    st.filter = std::move(page_filter);
    st.values = parts.values;
    VEXIL_PARQUET_ASSIGN_OR_RETURN(st.encoding, page_encoding(page));
    // The levels decide which rows are null; only a V2 page without levels is taken at its
    // header's word that it has none.
    const auto* v2 = std::get_if<format::DataPageHeaderV2>(&page.header);
    if (is_optional && (v2 == nullptr || v2->num_nulls != 0 || !parts.def_levels.empty())) {
      VEXIL_PARQUET_ASSIGN_OR_RETURN(st.validity, decode_page_validity(parts.def_levels, n));
    }
    const uint64_t before = target.len();
    VEXIL_PARQUET_TRY(decoder.decode_page(std::move(st), dict ? &*dict : nullptr, target));
    const uint64_t appended = target.len() - before;
    if (appended > remaining) {
      return ParquetFormatError::out_of_spec(
          "The pages of a column chunk hold more values than its metadata declares");
    }
    remaining -= appended;
    recycle_page_buffer(pages, std::move(page));
  }
  return target;
}

/// Runs `collect_flat_chunk` and finishes the target into the array; page errors become
/// ComputeError "parquet: ...".
template <PageValueDecoder D>
Result<arrow::ArrayRef> decode_flat_chunk(ColumnPages& pages, D& decoder,
                                          const arrow::ArrowDataType& dtype,
                                          std::optional<RowFilter> filter) {
  VEXIL_ASSIGN_OR_RETURN(auto target,
                         to_engine_result(collect_flat_chunk(pages, decoder, std::move(filter))));
  return decoder.finish_array(dtype, std::move(target));
}

}  // namespace vexil::parquet
