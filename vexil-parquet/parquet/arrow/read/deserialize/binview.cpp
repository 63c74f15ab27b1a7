/// Byte-array page decoding into views.
#include "vexil-parquet/parquet/arrow/read/deserialize/binview.h"

#include <cstring>

#include "vexil-arrow/array/binview/view.h"
#include "vexil-parquet/parquet/arrow/read/deserialize/index_stream.h"
#include "vexil-parquet/parquet/arrow/read/deserialize/page_frame.h"
#include "vexil-parquet/parquet/arrow/read/deserialize/page_frame_inl.h"
#include "vexil-parquet/parquet/encoding/delta_bitpacked/decoder.h"
#include "vexil-parquet/parquet/encoding/delta_byte_array.h"

namespace vexil::parquet {

namespace {

// Takes the next length-prefixed PLAIN value of `bytes` at `pos`; false when it is cut off.
inline bool next_plain_value(std::span<const uint8_t> bytes, size_t& pos,
                             std::span<const uint8_t>& value) {
  if (bytes.size() - pos < 4) return false;
  uint32_t len;
  std::memcpy(&len, bytes.data() + pos, 4);
  pos += 4;
  if (bytes.size() - pos < len) return false;
  value = bytes.subspan(pos, len);
  pos += len;
  return true;
}

struct PlainViewSource {
  std::span<const uint8_t> bytes;
  size_t pos = 0;

  ParquetResult<void> read(uint64_t n, ViewTarget& t) {
    t.values.reserve(n);
    std::span<const uint8_t> v;
    for (uint64_t i = 0; i < n; ++i) {
      if (!next_plain_value(bytes, pos, v)) return page_values_ran_out();
      t.values.push_value_ignore_validity(v);
    }
    return {};
  }
  ParquetResult<void> skip(uint64_t n) {
    std::span<const uint8_t> v;
    for (uint64_t i = 0; i < n; ++i) {
      if (!next_plain_value(bytes, pos, v)) return page_values_ran_out();
    }
    return {};
  }
};

struct DictViewSource {
  IndexStream indices;
  const std::vector<std::span<const uint8_t>>* dict;

  ParquetResult<void> read(uint64_t n, ViewTarget& t) {
    t.values.reserve(n);
    const auto& d = *dict;
    return indices.read(
        n,
        [&](uint32_t v, uint64_t k) -> ParquetResult<void> {
          if (v >= d.size()) return dict_index_out_of_bounds();
          for (uint64_t i = 0; i < k; ++i) t.values.push_value_ignore_validity(d[v]);
          return {};
        },
        [&](const uint32_t* idx, uint64_t k) -> ParquetResult<void> {
          for (uint64_t i = 0; i < k; ++i) {
            if (idx[i] >= d.size()) return dict_index_out_of_bounds();
            t.values.push_value_ignore_validity(d[idx[i]]);
          }
          return {};
        });
  }
  ParquetResult<void> skip(uint64_t n) { return indices.skip(n); }
};

// DELTA_LENGTH_BYTE_ARRAY: every length first, then the values back to back.
struct DeltaLengthViewSource {
  std::vector<int64_t> lengths;
  std::span<const uint8_t> data;
  uint64_t index = 0;
  uint64_t offset = 0;

  ParquetResult<void> take(uint64_t n, ViewTarget* t) {
    if (n > lengths.size() - index) return page_values_ran_out();
    if (t != nullptr) t->values.reserve(n);
    for (uint64_t i = 0; i < n; ++i) {
      const int64_t len = lengths[index + i];
      if (len < 0 || uint64_t(len) > data.size() - offset) {
        return ParquetFormatError::out_of_spec(
            "A delta-length byte array value does not fit the page");
      }
      if (t != nullptr) t->values.push_value_ignore_validity(data.subspan(offset, size_t(len)));
      offset += uint64_t(len);
    }
    index += n;
    return {};
  }
  ParquetResult<void> read(uint64_t n, ViewTarget& t) { return take(n, &t); }
  ParquetResult<void> skip(uint64_t n) { return take(n, nullptr); }
};

struct DeltaByteArrayViewSource {
  DeltaByteArrayDecoder dec;

  ParquetResult<void> take(uint64_t n, ViewTarget* t) {
    for (uint64_t i = 0; i < n; ++i) {
      VEXIL_PARQUET_ASSIGN_OR_RETURN(auto v, dec.next());
      if (!v) return page_values_ran_out();
      if (t != nullptr) t->values.push_value_ignore_validity(std::span<const uint8_t>(*v));
    }
    return {};
  }
  ParquetResult<void> read(uint64_t n, ViewTarget& t) { return take(n, &t); }
  ParquetResult<void> skip(uint64_t n) { return take(n, nullptr); }
};

}  // namespace

ViewTarget ViewDecoder::make_target(uint64_t n) {
  ViewTarget t;
  t.values.reserve(n);
  return t;
}

ParquetResult<ViewDictionary> ViewDecoder::decode_dictionary_page(ExpandedDictPage&& page) {
  ViewDictionary dict{std::move(page), {}};
  const auto bytes = dict.page.bytes();
  // Every value takes at least its 4-byte length, which bounds the reservation.
  dict.values.reserve(std::min<uint64_t>(dict.page.num_values, bytes.size() / 4));
  size_t pos = 0;
  std::span<const uint8_t> v;
  for (uint64_t i = 0; i < dict.page.num_values; ++i) {
    if (!next_plain_value(bytes, pos, v)) return page_values_ran_out();
    dict.values.push_back(v);
  }
  return dict;
}

ParquetResult<void> ViewDecoder::decode_page(PageState&& st, const Dict* dict, Target& t) {
  const auto run = [&](auto& src) {
    return extend_from_page(st.num_values, src, st.filter, std::move(st.validity), st.is_optional,
                            t);
  };
  switch (st.encoding) {
    case Encoding::Plain: {
      PlainViewSource src{st.values};
      return run(src);
    }
    case Encoding::PlainDictionary:
    case Encoding::RleDictionary: {
      if (dict == nullptr) break;
      VEXIL_PARQUET_ASSIGN_OR_RETURN(auto reader,
                                     dictionary_index_reader(st.values, st.num_present()));
      DictViewSource src{IndexStream(reader), &dict->values};
      return run(src);
    }
    case Encoding::DeltaLengthByteArray: {
      VEXIL_PARQUET_ASSIGN_OR_RETURN(auto dec, DeltaBitpackedDecoder::try_new(st.values));
      const auto data = dec.rest();
      VEXIL_PARQUET_ASSIGN_OR_RETURN(auto lengths, dec.collect_all());
      DeltaLengthViewSource src{std::move(lengths), data};
      return run(src);
    }
    case Encoding::DeltaByteArray: {
      VEXIL_PARQUET_ASSIGN_OR_RETURN(auto dec, DeltaByteArrayDecoder::try_new(st.values));
      DeltaByteArrayViewSource src{std::move(dec)};
      return run(src);
    }
    default:
      break;
  }
  return unsupported_page_error(st.page->descriptor, st.encoding);
}

Result<arrow::ArrayRef> ViewDecoder::finish_array(const arrow::ArrowDataType& dtype, Target&& t) {
  auto validity = freeze_validity(std::move(t.validity));
  arrow::BinaryViewArray bin = std::move(t.values).finish();
  if (dtype.strip_extension().is(arrow::ArrowTypeTag::BinaryView)) {
    auto out = arrow::BinaryViewArray::new_unchecked(dtype, bin.views(), bin.data_buffers(),
                                                     std::move(validity), bin.total_value_bytes(),
                                                     bin.total_buffer_bytes());
    return arrow::ArrayRef(std::make_unique<arrow::BinaryViewArray>(std::move(out)));
  }
  if (!arrow::validate_utf8_views(bin.views().span(), *bin.data_buffers()).has_value()) {
    return parquet_error_to_engine_error(
        ParquetFormatError::out_of_spec("String data contained invalid UTF-8"));
  }
  auto out = arrow::Utf8ViewArray::new_unchecked(dtype, bin.views(), bin.data_buffers(),
                                                 std::move(validity), bin.total_value_bytes(),
                                                 bin.total_buffer_bytes());
  return arrow::ArrayRef(std::make_unique<arrow::Utf8ViewArray>(std::move(out)));
}

}  // namespace vexil::parquet
