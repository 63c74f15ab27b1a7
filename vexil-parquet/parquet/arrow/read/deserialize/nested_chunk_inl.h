/// The page loop of one nested leaf column chunk, written once over the value decoder: levels of
/// every page become the entries of the enclosing levels, and the leaf slots the walk keeps are
/// handed to the decoder as the page's validity and row mask.
#pragma once

#include <algorithm>
#include <bit>
#include <optional>
#include <utility>
#include <vector>

#include "vexil-parquet/parquet/arrow/read/deserialize/column_reader.h"
#include "vexil-parquet/parquet/arrow/read/deserialize/flat_chunk_inl.h"
#include "vexil-parquet/parquet/arrow/read/deserialize/nested_utils.h"
#include "vexil-parquet/parquet/arrow/read/deserialize/page_frame.h"
#include "vexil-parquet/parquet/arrow/read/deserialize/page_state.h"

namespace vexil::parquet {

/// A chunk decoder of a nested leaf: its pages, value decoder, nesting description, dictionary
/// (decoded from the chunk's leading dictionary page) and target type.
template <PageValueDecoder D>
struct NestedPageDecoder {
  ColumnPages* pages;
  D decoder;
  std::vector<NestingLevelSpec> specs;
  std::optional<typename D::Dict> dict;
  arrow::ArrowDataType dtype;
};

/// Reads the chunk's leading dictionary page (if any) into the decoder's dictionary.
template <PageValueDecoder D>
ParquetResult<NestedPageDecoder<D>> nested_page_decoder_new(ColumnPages& pages, arrow::ArrowDataType dtype,
                                                            D decoder, std::vector<NestingLevelSpec> specs) {
  std::optional<typename D::Dict> dict;
  VEXIL_PARQUET_ASSIGN_OR_RETURN(auto dict_page, next_dict_page_expanded(pages.reader));
  if (dict_page) {
    VEXIL_PARQUET_ASSIGN_OR_RETURN(auto d, decoder.decode_dictionary_page(std::move(*dict_page)));
    dict.emplace(std::move(d));
  }
  return NestedPageDecoder<D>{&pages, std::move(decoder), std::move(specs), std::move(dict), std::move(dtype)};
}

namespace detail {

inline uint16_t level_bit_width(int16_t max_level) { return uint16_t(std::bit_width(uint16_t(max_level))); }

inline ParquetResult<void> decode_page_levels(std::span<const uint8_t> bytes, int16_t max_level, uint64_t n,
                                              std::vector<uint16_t>& out) {
  VEXIL_PARQUET_ASSIGN_OR_RETURN(auto reader, HybridRleReader::try_new(bytes, level_bit_width(max_level), n));
  return collect_levels(out, reader, uint16_t(max_level));
}

}  // namespace detail

/// The page state of a nested leaf's page: one slot per leaf position the walk met, the slots'
/// validity (absent when every slot has a value) and their filter as a row mask (absent when
/// every slot is kept).
inline ParquetResult<PageState> new_nested_page_state(const ExpandedDataPage& page, const PageBufferParts& parts,
                                                      LeafSlotCollector slots, bool is_optional,
                                                      uint64_t section_values) {
  PageState st;
  st.page = &page;
  st.values = parts.values;
  st.section_values = section_values;
  st.num_values = slots.filter.len();
  st.is_optional = is_optional;
  VEXIL_PARQUET_ASSIGN_OR_RETURN(st.encoding, page_encoding(page));
  if (slots.filter.unset_count() != 0) st.filter = RowFilter(RowMask{std::move(slots.filter).freeze()});
  if (slots.validity.unset_count() != 0) st.validity = std::move(slots.validity).freeze();
  return st;
}

/// Decodes every data page of the chunk: per page the repetition and definition levels (checked
/// against the column's maxima, equal in number and as many as the page declares), the walk over
/// them under the row selection, then the leaf slots through the value decoder. Returns the
/// nesting state without its leaf level, and the decoder's target.
template <PageValueDecoder D>
ParquetResult<std::pair<NestingState, typename D::Target>> collect_nested_chunk(NestedPageDecoder<D>& nd,
                                                                                std::optional<RowFilter> filter) {
  ColumnPages& pages = *nd.pages;
  const Descriptor& descr = pages.reader.descriptor();
  const bool is_optional = descr.primitive_type.field_info.repetition == NodeRepetition::Optional;
  const int64_t total = pages.reader.total_num_values();
  if (total < 0) return parquet_error_from_int_conversion();
  typename D::Target target = nd.decoder.make_target(detail::initial_capacity(uint64_t(total)));
  NestingState state = init_nesting_state(nd.specs, 0);
  const DepthBounds bounds = max_levels_per_depth(state);
  // The description must say what the column's levels say, or the walk would misplace entries.
  if (bounds.max_def.back() != uint16_t(descr.max_def_level) ||
      bounds.max_rep.back() != uint16_t(descr.max_rep_level)) {
    return ParquetFormatError::out_of_spec(fmt::format(
        "The levels of column {} (definition {}, repetition {}) do not match its type (definition {}, "
        "repetition {})",
        descr.primitive_type.field_info.name.view(), descr.max_def_level, descr.max_rep_level,
        bounds.max_def.back(), bounds.max_rep.back()));
  }
  std::vector<uint16_t> def;
  std::vector<uint16_t> rep;
  auto [cursor, mask] = nested_row_selection(filter);
  bool started = false;
  uint64_t page_number = 0;
  const auto where = [&] {
    return fmt::format("page {} of column {}", page_number,
                       descr.primitive_type.field_info.name.view());
  };

  while (true) {
    VEXIL_PARQUET_ASSIGN_OR_RETURN(auto raw, page_reader_next(pages.reader));
    if (!raw) break;
    ++page_number;
    VEXIL_PARQUET_ASSIGN_OR_RETURN(const uint64_t n, page_num_values(raw->header));
    VEXIL_PARQUET_ASSIGN_OR_RETURN(ExpandedDataPage page, expand_data_page(std::move(*raw), pages));
    VEXIL_PARQUET_ASSIGN_OR_RETURN(PageBufferParts parts, split_page_buffer(page));
    def.clear();
    rep.clear();
    VEXIL_PARQUET_TRY(detail::decode_page_levels(parts.def_levels, descr.max_def_level, n, def));
    VEXIL_PARQUET_TRY(detail::decode_page_levels(parts.rep_levels, descr.max_rep_level, n, rep));
    if (def.size() != rep.size()) {
      return ParquetFormatError::out_of_spec(
          fmt::format("the number of repetition levels ({}) differs from the number of definition "
                      "levels ({}) in {}",
                      rep.size(), def.size(), where()));
    }
    if (def.size() != n) {
      return ParquetFormatError::out_of_spec(
          fmt::format("{}: the levels of {} hold {} entries, where its header declares {}",
                      hybrid_rle_ran_out().text(), where(), def.size(), n));
    }
    if (n > 0 && !started && rep.front() != 0) {
      return ParquetFormatError::out_of_spec("The first level of a column chunk continues a row");
    }
    started |= n > 0;

    LeafSlotCollector slots;
    const LevelWalk walk = walk_levels(def, rep, slots, state, cursor, mask, bounds);
    slots.flush();
    // A V2 page starts at a row boundary and declares its rows: damaged repetition levels start
    // another number of them. The walk counted the rows of the pairs it walked. A writer of list
    // columns long stored the level count as the row count; the levels decide the rows then.
    if (const auto* v2 = std::get_if<format::DataPageHeaderV2>(&page.header);
        v2 != nullptr && descr.max_rep_level > 0 && v2->num_rows != v2->num_values) {
      uint64_t rows = walk.rows;
      for (size_t k = walk.pairs; k < rep.size(); ++k) rows += rep[k] == 0 ? 1 : 0;
      if (v2->num_rows < 0 || rows != uint64_t(v2->num_rows)) {
        return ParquetFormatError::out_of_spec(
            fmt::format("The repetition levels of {} start {} rows, where its header declares {}",
                        where(), rows, v2->num_rows));
      }
    }

    // Every level at the maximum has a value in the section, also past the rows the walk kept.
    const uint64_t stored = uint64_t(std::count(def.begin(), def.end(), bounds.max_def.back()));
    VEXIL_PARQUET_ASSIGN_OR_RETURN(PageState st,
                                   new_nested_page_state(page, parts, std::move(slots), is_optional, stored));
    if (st.num_values > 0) {
      VEXIL_PARQUET_TRY(nd.decoder.decode_page(std::move(st), nd.dict ? &*nd.dict : nullptr, target));
    }
    recycle_page_buffer(pages, std::move(page));
  }
  VEXIL_ASSERT(!state.levels.empty(), "called `Option::unwrap()` on a `None` value");
  state.levels.pop_back();
  return std::pair<NestingState, typename D::Target>(std::move(state), std::move(target));
}

/// Runs `collect_nested_chunk` and finishes the leaf array; page errors become ComputeError
/// "parquet: ...".
template <PageValueDecoder D>
Result<std::pair<NestingState, arrow::ArrayRef>> decode_nested_chunk(ColumnPages& pages, D decoder,
                                                                     const arrow::ArrowDataType& dtype,
                                                                     std::vector<NestingLevelSpec> specs,
                                                                     std::optional<RowFilter> filter) {
  VEXIL_ASSIGN_OR_RETURN(auto nd, to_engine_result(nested_page_decoder_new(pages, dtype, std::move(decoder),
                                                                           std::move(specs))));
  VEXIL_ASSIGN_OR_RETURN(auto collected, to_engine_result(collect_nested_chunk(nd, std::move(filter))));
  VEXIL_ASSIGN_OR_RETURN(arrow::ArrayRef leaf, nd.decoder.finish_array(nd.dtype, std::move(collected.second)));
  return std::pair<NestingState, arrow::ArrayRef>(std::move(collected.first), std::move(leaf));
}

}  // namespace vexil::parquet
