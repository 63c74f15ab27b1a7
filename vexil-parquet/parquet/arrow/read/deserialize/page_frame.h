/// What every page decoder starts from: the level and value sections of a data page, its value
/// encoding, its validity from the definition levels, and the common errors.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "vexil-arrow/bitmap/bitmap.h"
#include "vexil-arrow/bitmap/mutable.h"
#include "vexil-parquet/parquet/encoding/encoding.h"
#include "vexil-parquet/parquet/encoding/hybrid_rle/reader.h"
#include "vexil-parquet/parquet/error.h"
#include "vexil-parquet/parquet/page/expand.h"

namespace vexil::parquet {

/// The three consecutive sections of a page's bytes; an absent section is empty.
struct PageBufferParts {
  std::span<const uint8_t> rep_levels;
  std::span<const uint8_t> def_levels;
  std::span<const uint8_t> values;
};

/// Cuts a page into its level and value sections: V1 levels carry a 4-byte length prefix and are
/// present only for a positive maximum level; V2 level lengths come from the header. Lengths that
/// pass the page are OutOfSpec, and so is a V2 header that counts nulls in a column without
/// definition levels (an optional column relabelled required would read its levels as values).
ParquetResult<PageBufferParts> split_page_buffer(const ExpandedDataPage& page);

/// Returns the page's value encoding, or OutOfSpec "Thrift out of range".
ParquetResult<Encoding> page_encoding(const ExpandedDataPage& page);

/// Returns the page's value count, or OutOfSpec for a negative count.
ParquetResult<uint64_t> page_num_values(const DataHeader& header);

/// Returns FeatureNotSupported "Decoding {} \"{}\"-encoded {} parquet pages not yet supported".
ParquetFormatError unsupported_page_error(const Descriptor& descriptor, Encoding encoding);

/// OutOfSpec "Dictionary Index is out-of-bounds".
ParquetFormatError dict_index_out_of_bounds();

/// OutOfSpec for a page whose value section holds fewer values than its rows need.
ParquetFormatError page_values_ran_out();

/// Checks that `bytes` bytes are exactly `count` fixed-width values of `width` bytes, else
/// OutOfSpec naming the column and the section (`what`): more bytes are level bytes or values of
/// another physical type that would be read as values. A section that is no whole number of
/// values starts with "Page content does not align with expected element size", one of fewer
/// values with the text of `page_values_ran_out`.
ParquetResult<void> check_fixed_width_values(std::string_view column, std::string_view what, uint64_t bytes,
                                             uint64_t count, uint64_t width);

/// Returns the validity of `num_values` rows from width-1 definition levels: absent when every
/// level is 1 (leading runs of 1 are only counted or scanned), else one bit per row. Levels that
/// end before `num_values` are OutOfSpec.
ParquetResult<std::optional<arrow::Bitmap>> decode_page_validity(std::span<const uint8_t> def_levels,
                                                                 uint64_t num_values);

/// Appends up to `limit` width-1 levels of `reader` to `out`.
ParquetResult<void> decode_hybrid_rle_into_bitmap(HybridRleReader& reader, uint64_t limit,
                                                  arrow::EditableBitmap& out);

/// Freezes a column's validity: no bits, or no unset bit, gives no validity.
std::optional<arrow::Bitmap> freeze_validity(arrow::EditableBitmap validity);

/// Returns the HybridRleReader of a dictionary-encoded value section: its first byte is the index
/// bit width (above 32 is OutOfSpec), `count` indices follow.
ParquetResult<HybridRleReader> dictionary_index_reader(std::span<const uint8_t> values,
                                                       uint64_t count);

struct PageState;
/// Checks that a value section whose own encoding gives `held` values holds the values the page
/// needs (`st.values_in_section()`), else OutOfSpec naming the column: more values are level
/// bytes read as values, or values the damaged levels no longer place.
ParquetResult<void> check_section_values(const PageState& st, uint64_t held);

/// Returns the index reader of a dictionary-encoded page's kept values, after checking that the
/// runs of all the values the page's levels give end exactly where the section ends: bytes left
/// over are level bytes (or values of another type) read as indices, OutOfSpec naming the column.
/// A bit width of 0 (indices without bytes) and a page without values are taken as they are.
ParquetResult<HybridRleReader> dictionary_index_reader(const PageState& st);

}  // namespace vexil::parquet
