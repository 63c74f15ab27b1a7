/// Page sections, encodings, validity from definition levels and the common page errors.
#include "vexil-parquet/parquet/arrow/read/deserialize/page_frame.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>

#include "vexil-arrow/bitmap/utils.h"
#include "vexil-parquet/parquet/arrow/read/deserialize/page_state.h"
#include "vexil-parquet/parquet/encoding/hybrid_rle/reader.h"

namespace vexil::parquet {

namespace {

// Takes one V1 level section: a 4-byte little-endian length, then that many bytes.
ParquetResult<std::span<const uint8_t>> take_v1_levels(std::span<const uint8_t>& rest,
                                                       const char* which) {
  const auto too_long = [&] {
    return ParquetFormatError::out_of_spec(fmt::format(
        "The number of bytes declared in v1 {} levels is higher than the page size", which));
  };
  if (rest.size() < 4) return too_long();
  // The bytes are copied because the section can start at an unaligned address.
  uint32_t n;
  std::memcpy(&n, rest.data(), 4);
  // The size is known to be at least 4 here, so the subtraction cannot wrap, and comparing this
  // way avoids adding 4 to a declared length near the 32-bit limit.
  if (uint64_t(rest.size()) - 4 < n) return too_long();
  std::span<const uint8_t> section = rest.subspan(4, n);
  // The caller's span moves past the section, so the next call, or the value section, starts right
  // after it.
  rest = rest.subspan(4 + size_t(n));
  return section;
}

}  // namespace

// The returned parts are views into the page's bytes, so the page must outlive them. Both page
// layouts put repetition levels first, then definition levels, then values; they differ in where
// the section lengths are stored.
ParquetResult<PageBufferParts> split_page_buffer(const ExpandedDataPage& page) {
  std::span<const uint8_t> rest = page.bytes();
  PageBufferParts parts;
  if (const auto* v2 = std::get_if<format::DataPageHeaderV2>(&page.header)) {
    // The lengths are signed in the header, and a negative one would turn into a huge offset once
    // cast to unsigned.
    if (v2->definition_levels_byte_length < 0 || v2->repetition_levels_byte_length < 0) {
      return parquet_error_from_int_conversion();
    }
    if (page.descriptor.max_def_level == 0 && v2->num_nulls > 0) {
      return ParquetFormatError::out_of_spec(fmt::format(
          "The V2 page of column {} holds {} null values by its header, but the column is required",
          page.descriptor.primitive_type.field_info.name.view(), v2->num_nulls));
    }
    // Widening to 64 bits before adding keeps the sum of two 32-bit lengths from overflowing in
    // the bounds check below.
    const uint64_t def = uint64_t(v2->definition_levels_byte_length);
    const uint64_t rep = uint64_t(v2->repetition_levels_byte_length);
    if (def + rep > rest.size()) {
      return ParquetFormatError::out_of_spec(
          "The number of bytes declared in v2 levels is higher than the page size");
    }
    // V2 level sections carry no length prefix; the header lengths alone mark the boundaries. With
    // 2 repetition bytes and 5 definition bytes, the values start at byte 7.
    parts.rep_levels = rest.first(rep);
    parts.def_levels = rest.subspan(rep, def);
    parts.values = rest.subspan(rep + def);
    return parts;
  }
  // A V1 page has a level section only where the column's maximum is above 0. Reading one for a
  // maximum of 0 would take value bytes for a length prefix.
  if (page.descriptor.max_rep_level > 0) {
    VEXIL_PARQUET_ASSIGN_OR_RETURN(parts.rep_levels, take_v1_levels(rest, "rep"));
  }
  if (page.descriptor.max_def_level > 0) {
    VEXIL_PARQUET_ASSIGN_OR_RETURN(parts.def_levels, take_v1_levels(rest, "def"));
  }
  parts.values = rest;
  return parts;
}

ParquetResult<Encoding> page_encoding(const ExpandedDataPage& page) {
  return encoding_from_thrift(data_header_encoding(page.header));
}

ParquetResult<uint64_t> page_num_values(const DataHeader& header) {
  const int32_t n = data_header_num_values(header);
  // The sign is tested before the cast, since level readers and size checks downstream treat the
  // result as an unsigned count.
  if (n < 0) {
    return ParquetFormatError::out_of_spec(
        fmt::format("A data page declares a negative number of values ({})", n));
  }
  return uint64_t(n);
}

// Any repetition other than Optional, including a repeated one, is worded as "required" in the
// message.
ParquetFormatError unsupported_page_error(const Descriptor& descriptor, Encoding encoding) {
  const PrimitiveType& t = descriptor.primitive_type;
  return ParquetFormatError::feature_not_supported(fmt::format(
      "Decoding {} \"{}\"-encoded {} parquet pages not yet supported", t.physical_type.debug(),
      encoding_name(encoding),
      t.field_info.repetition == NodeRepetition::Optional ? "optional" : "required"));
}

ParquetFormatError dict_index_out_of_bounds() {
  return ParquetFormatError::out_of_spec("Dictionary Index is out-of-bounds");
}

ParquetFormatError page_values_ran_out() {
  return ParquetFormatError::out_of_spec("The page holds fewer values than its rows need");
}

// `width` must be above 0, as the remainder is taken by it. For 3 values of 4 bytes, 12 bytes
// pass, 10 are reported as misaligned, 8 as too few, and 16 get the plain size message.
ParquetResult<void> check_fixed_width_values(std::string_view column, std::string_view what, uint64_t bytes,
                                             uint64_t count, uint64_t width) {
  const uint64_t need = count * width;
  if (bytes == need) return {};
  const std::string sizes = fmt::format("{} of column {} holds {} value bytes, where its {} values of {} bytes need {}",
                                        what, column, bytes, count, width, need);
  if (bytes % width != 0) {
    return ParquetFormatError::out_of_spec("Page content does not align with expected element size: the " + sizes);
  }
  if (bytes < need) return ParquetFormatError::out_of_spec(page_values_ran_out().text() + ": the " + sizes);
  return ParquetFormatError::out_of_spec("The " + sizes);
}

// The match has to be exact: surplus values are rejected just like missing ones.
ParquetResult<void> check_section_values(const PageState& st, uint64_t held) {
  const uint64_t need = st.values_in_section();
  if (held == need) return {};
  return ParquetFormatError::out_of_spec(fmt::format(
      "The value section of a page of column {} holds {} values, where the page needs {}",
      st.page->descriptor.primitive_type.field_info.name.view(), held, need));
}

// Appends at most `limit` levels. Running out of runs early is not an error here, so the caller
// has to compare the bitmap's length with what it expected.
ParquetResult<void> decode_hybrid_rle_into_bitmap(HybridRleReader& reader, uint64_t limit,
                                                  arrow::EditableBitmap& out) {
  while (limit > 0) {
    VEXIL_PARQUET_ASSIGN_OR_RETURN(auto run, reader.next_run());
    if (!run) break;
    if (auto* rep = std::get_if<RepeatedRun>(&*run)) {
      // A run can be longer than what is still wanted, so it is cut to the limit.
      const uint64_t k = std::min(limit, rep->length);
      out.extend_constant(k, rep->value != 0);
      limit -= k;
      continue;
    }
    auto& packed = std::get<BitpackedDecoder<uint32_t>>(*run);
    const uint64_t k = std::min<uint64_t>(limit, packed.length());
    // The decoder was built over exactly the run's bytes, which hold at least its levels.
    out.extend_from_slice(packed.packed(), 0, k);
    limit -= k;
  }
  return {};
}

// Levels are read at a width of 1 bit, so this fits columns whose maximum definition level is 1.
// For 10 values stored as a run of four 1s and then a mixed run, `leading` reaches 4, the bitmap
// starts with 4 set bits, and the other 6 are decoded into it.
ParquetResult<std::optional<arrow::Bitmap>> decode_page_validity(std::span<const uint8_t> def_levels,
                                                                 uint64_t num_values) {
  VEXIL_PARQUET_ASSIGN_OR_RETURN(HybridRleReader reader,
                                 HybridRleReader::try_new(def_levels, 1, num_values));
  const auto short_levels = [] {
    return ParquetFormatError::out_of_spec(
        "The definition levels of a page end before its values");
  };
  // Leading runs of 1 are only counted (bit-packed ones scanned a word at a time): a page without
  // nulls costs no bitmap.
  uint64_t leading = 0;
  arrow::EditableBitmap bits;
  while (true) {
    // The run has to be consumed to learn whether it is all ones, so a copy of the reader is kept
    // to return to its start.
    const HybridRleReader before = reader;
    VEXIL_PARQUET_ASSIGN_OR_RETURN(auto run, reader.next_run());
    if (!run) {
      // No result means that every value is present; a page of zero values also ends here.
      if (leading == num_values) return std::optional<arrow::Bitmap>{};
      return short_levels();
    }
    if (auto* rep = std::get_if<RepeatedRun>(&*run); rep != nullptr && rep->value != 0) {
      leading += rep->length;
      continue;
    }
    if (auto* packed = std::get_if<BitpackedDecoder<uint32_t>>(&*run);
        packed != nullptr &&
        arrow::count_leading_set_bits(packed->packed(), 0, packed->length()) == packed->length()) {
      leading += packed->length();
      continue;
    }
    // Re-read this run into the bitmap, after the leading set bits.
    reader = before;
    // This is just a reservation: one level per bit of input plus the counted ones, capped at the
    // page's count. Repeated runs may still grow the bitmap beyond the first estimate.
    bits = arrow::EditableBitmap::with_capacity(
        std::min<uint64_t>(num_values, leading + 8 * uint64_t(def_levels.size())));
    bits.extend_set(leading);
    break;
  }
  VEXIL_PARQUET_TRY(decode_hybrid_rle_into_bitmap(reader, num_values - leading, bits));
  // The decoding stops quietly when the runs end, so short levels show up only in this length.
  if (bits.len() != num_values) return short_levels();
  return std::optional<arrow::Bitmap>(std::move(bits).freeze());
}

// An empty bitmap means that no validity was collected, which is different from a bitmap full of
// nulls.
std::optional<arrow::Bitmap> freeze_validity(arrow::EditableBitmap validity) {
  if (validity.len() == 0) return std::nullopt;
  return arrow::validity_if_has_nulls(std::move(validity).freeze());
}

// The first byte of the section is the bit width of the indices and the runs follow it. An empty
// section is accepted only when no index is wanted.
ParquetResult<HybridRleReader> dictionary_index_reader(std::span<const uint8_t> values,
                                                       uint64_t count) {
  if (values.empty()) {
    if (count == 0) return HybridRleReader::try_new(values, 0, 0);
    return ParquetFormatError::out_of_spec(
        "A dictionary-encoded page lacks the bit width of its indices");
  }
  return HybridRleReader::try_new(values.subspan(1), values[0], count);
}

// Two readers are built over the same bytes: one limited to the present values, which is returned
// still at its start, and one sized for the whole section, which is walked to its end as a check.
ParquetResult<HybridRleReader> dictionary_index_reader(const PageState& st) {
  VEXIL_PARQUET_ASSIGN_OR_RETURN(HybridRleReader reader, dictionary_index_reader(st.values, st.num_present()));
  const uint64_t all = st.values_in_section();
  // Indices of width 0 are accepted without the walk, as is a section that should hold no values.
  if (reader.bit_width() == 0 || all == 0) return reader;
  VEXIL_PARQUET_ASSIGN_OR_RETURN(HybridRleReader walk, dictionary_index_reader(st.values, all));
  // Runs are skipped rather than decoded, so the check costs one step per run and not one per
  // index.
  while (walk.values_left() > 0) {
    VEXIL_PARQUET_ASSIGN_OR_RETURN(std::optional<uint64_t> n, walk.skip_run());
    if (!n) return hybrid_rle_ran_out();
  }
  // Bytes left after the last expected index mean that the section and the levels disagree about
  // the number of values.
  if (!walk.bytes().empty()) {
    return ParquetFormatError::out_of_spec(fmt::format(
        "The dictionary indices of a page of column {} end {} bytes before its value section does",
        st.page->descriptor.primitive_type.field_info.name.view(), walk.bytes().size()));
  }
  return reader;
}

}  // namespace vexil::parquet
