/// Boolean page decoding.
#include "vexil-parquet/parquet/arrow/read/deserialize/boolean.h"

#include <fmt/format.h>

#include <cstring>

#include "vexil-arrow/array/boolean/boolean.h"
#include "vexil-parquet/parquet/arrow/read/deserialize/page_frame_inl.h"

namespace vexil::parquet {

namespace {

// PLAIN booleans: one bit per value, least significant bit first.
struct PlainBoolSource {
  std::span<const uint8_t> bytes;
  uint64_t pos = 0;

  ParquetResult<void> read(uint64_t n, BooleanTarget& t) {
    if (n > 8 * uint64_t(bytes.size()) - pos) return page_values_ran_out();
    t.values.extend_from_slice(bytes, pos, n);
    pos += n;
    return {};
  }
  ParquetResult<void> skip(uint64_t n) {
    if (n > 8 * uint64_t(bytes.size()) - pos) return page_values_ran_out();
    pos += n;
    return {};
  }
};

struct RleBoolSource {
  IndexStream runs;

  ParquetResult<void> read(uint64_t n, BooleanTarget& t) {
    return runs.read(
        n,
        [&](uint32_t v, uint64_t k) -> ParquetResult<void> {
          t.values.extend_constant(k, v != 0);
          return {};
        },
        [&](const uint32_t* v, uint64_t k) -> ParquetResult<void> {
          for (uint64_t i = 0; i < k; ++i) t.values.push(v[i] != 0);
          return {};
        });
  }
  ParquetResult<void> skip(uint64_t n) { return runs.skip(n); }
};

}  // namespace

BooleanTarget BooleanDecoder::make_target(uint64_t n) {
  BooleanTarget t;
  t.values = arrow::EditableBitmap::with_capacity(n);
  return t;
}

ParquetResult<void> BooleanDecoder::decode_page(PageState&& st, const Dict*, Target& t) {
  switch (st.encoding) {
    case Encoding::Plain: {
      // One bit per value, padded to a whole byte: any other length is level bytes (an optional
      // column relabelled required) or a section the page's levels do not describe.
      const uint64_t need = (st.values_in_section() + 7) / 8;
      if (st.values.size() != need) {
        return ParquetFormatError::out_of_spec(
            fmt::format("The page of column {} holds {} value bytes, where its {} booleans need {}",
                        st.page->descriptor.primitive_type.field_info.name.view(), st.values.size(),
                        st.values_in_section(), need));
      }
      PlainBoolSource src{st.values};
      return extend_from_page(st.num_values, src, st.filter, std::move(st.validity),
                              st.is_optional, t);
    }
    case Encoding::Rle: {
      if (st.values.size() < 4) {
        return ParquetFormatError::out_of_spec(
            "An RLE boolean page lacks the length of its runs");
      }
      uint32_t len;
      std::memcpy(&len, st.values.data(), 4);
      // The runs fill the section: bytes after them are values of an optional column relabelled
      // required (its level section has this same form) or a section of another page.
      if (len != st.values.size() - 4) {
        return ParquetFormatError::out_of_spec(fmt::format(
            "The RLE booleans of a page of column {} declare {} bytes of runs, where its value "
            "section holds {} after their length",
            st.page->descriptor.primitive_type.field_info.name.view(), len, st.values.size() - 4));
      }
      VEXIL_PARQUET_ASSIGN_OR_RETURN(
          auto reader, HybridRleReader::try_new(st.values.subspan(4, len), 1, st.num_present()));
      RleBoolSource src{IndexStream(reader)};
      return extend_from_page(st.num_values, src, st.filter, std::move(st.validity),
                              st.is_optional, t);
    }
    default:
      return unsupported_page_error(st.page->descriptor, st.encoding);
  }
}

Result<arrow::ArrayRef> BooleanDecoder::finish_array(const arrow::ArrowDataType& dtype, Target&& t) {
  VEXIL_ASSIGN_OR_RETURN(auto array,
                         arrow::BooleanArray::try_new(dtype, std::move(t.values).freeze(),
                                                      freeze_validity(std::move(t.validity))));
  return arrow::ArrayRef(std::make_unique<arrow::BooleanArray>(std::move(array)));
}

}  // namespace vexil::parquet
