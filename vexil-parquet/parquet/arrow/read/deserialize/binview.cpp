/// Byte-array page decoding into views.
#include "vexil-parquet/parquet/arrow/read/deserialize/binview.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>

#include "vexil-arrow/array/binary/binary.h"
#include "vexil-arrow/array/binview/view.h"
#include "vexil-arrow/offset/offsets.h"
#include "vexil-error/utf8.h"
#include "vexil-parquet/parquet/arrow/read/deserialize/index_stream.h"
#include "vexil-parquet/parquet/arrow/read/deserialize/page_frame.h"
#include "vexil-parquet/parquet/arrow/read/deserialize/page_frame_inl.h"
#include "vexil-parquet/parquet/encoding/delta_bitpacked/decoder.h"
#include "vexil-parquet/parquet/encoding/delta_byte_array.h"

namespace vexil::parquet {

namespace {

using arrow::View;

ParquetFormatError invalid_utf8() {
  return ParquetFormatError::out_of_spec("String data contained invalid UTF-8");
}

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

// Checks the PLAIN values that lie back to back, with their length prefixes, in `range`. When every
// length is below 128 (`or_lengths`, the lengths or-ed together) the prefixes are ASCII, and the
// whole range is valid UTF-8 exactly when every value is: one check of the block. Otherwise each
// value is checked on its own.
ParquetResult<void> check_plain_values(std::span<const uint8_t> range, uint32_t or_lengths) {
  if (or_lengths < 128) {
    if (!is_valid_utf8(range.data(), range.size())) return invalid_utf8();
    return {};
  }
  size_t pos = 0;
  std::span<const uint8_t> v;
  while (next_plain_value(range, pos, v)) {
    if (!is_valid_utf8(v.data(), v.size())) return invalid_utf8();
  }
  return {};
}

// Whether a value does not begin inside a character (with a continuation byte).
inline bool starts_on_boundary(std::span<const uint8_t> v) { return v.empty() || (v[0] & 0xC0) != 0x80; }

// PLAIN values: `count` length-prefixed values that must fill the section exactly.
struct PlainViewSource {
  std::span<const uint8_t> bytes;
  bool check_utf8;
  std::string_view column;
  uint64_t count;
  size_t pos = 0;
  // Values read or skipped so far.
  uint64_t taken = 0;

  ParquetFormatError ran_out(uint64_t i) const {
    return ParquetFormatError::out_of_spec(
        fmt::format("{}: the page of column {} ends within value {} of {}",
                    page_values_ran_out().text(), column, taken + i + 1, count));
  }
  ParquetResult<void> read(uint64_t n, ViewTarget& t) {
    t.values.reserve(n);
    const size_t start = pos;
    uint32_t or_lengths = 0;
    std::span<const uint8_t> v;
    for (uint64_t i = 0; i < n; ++i) {
      if (!next_plain_value(bytes, pos, v)) return ran_out(i);
      or_lengths |= uint32_t(v.size());
      t.values.push_value_ignore_validity(v);
    }
    taken += n;
    if (check_utf8) return check_plain_values(bytes.subspan(start, pos - start), or_lengths);
    return {};
  }
  ParquetResult<void> skip(uint64_t n) {
    std::span<const uint8_t> v;
    for (uint64_t i = 0; i < n; ++i) {
      if (!next_plain_value(bytes, pos, v)) return ran_out(i);
    }
    taken += n;
    return {};
  }
  // After the kept rows: the values past them are walked, and no byte may follow the last value
  // (level bytes read as the first value push every value one row down and leave the last over).
  ParquetResult<void> finish() {
    if (count > taken) VEXIL_PARQUET_TRY(skip(count - taken));
    if (pos == bytes.size()) return {};
    return ParquetFormatError::out_of_spec(
        fmt::format("The page of column {} holds {} value bytes past its {} values", column,
                    bytes.size() - pos, count));
  }
};

// Dictionary indices gathering the dictionary's Views: 16 bytes per row, no value bytes copied.
struct DictViewSource {
  IndexStream indices;
  const View* dict;
  uint64_t dict_len;

  ParquetResult<void> read(uint64_t n, ViewTarget& t) {
    arrow::Vec<View>& views = t.values.views_mut();
    views.reserve(n);
    uint64_t value_bytes = 0;
    auto done = indices.read(
        n,
        [&](uint32_t v, uint64_t k) -> ParquetResult<void> {
          if (v >= dict_len) return dict_index_out_of_bounds();
          views.extend_constant(k, dict[v]);
          value_bytes += uint64_t{dict[v].length} * k;
          return {};
        },
        [&](const uint32_t* idx, uint64_t k) -> ParquetResult<void> {
          // One bound check per block of indices, then a branch-free gather.
          uint32_t top = 0;
          for (uint64_t i = 0; i < k; ++i) top = std::max(top, idx[i]);
          if (top >= dict_len) return dict_index_out_of_bounds();
          View* out = views.spare();
          for (uint64_t i = 0; i < k; ++i) {
            out[i] = dict[idx[i]];
            value_bytes += out[i].length;
          }
          views.set_len(views.size() + k);
          return {};
        });
    t.values.add_total_value_bytes(value_bytes);
    return done;
  }
  ParquetResult<void> skip(uint64_t n) { return indices.skip(n); }
};

// DELTA_LENGTH_BYTE_ARRAY: every length first, then the values back to back.
struct DeltaLengthViewSource {
  std::vector<int64_t> lengths;
  std::span<const uint8_t> data;
  bool check_utf8;
  uint64_t index = 0;
  uint64_t offset = 0;

  ParquetResult<void> take(uint64_t n, ViewTarget* t) {
    if (n > lengths.size() - index) return page_values_ran_out();
    if (t != nullptr) t->values.reserve(n);
    const uint64_t start = offset;
    for (uint64_t i = 0; i < n; ++i) {
      const int64_t len = lengths[index + i];
      if (len < 0 || uint64_t(len) > data.size() - offset) {
        return ParquetFormatError::out_of_spec(
            "A delta-length byte array value does not fit the page");
      }
      const auto v = data.subspan(offset, size_t(len));
      if (t != nullptr) {
        if (check_utf8 && !starts_on_boundary(v)) return invalid_utf8();
        t->values.push_value_ignore_validity(v);
      }
      offset += uint64_t(len);
    }
    index += n;
    // Values that each begin on a character boundary are all valid exactly when their
    // concatenation is.
    if (t != nullptr && check_utf8 && !is_valid_utf8(data.data() + start, offset - start)) {
      return invalid_utf8();
    }
    return {};
  }
  ParquetResult<void> read(uint64_t n, ViewTarget& t) { return take(n, &t); }
  ParquetResult<void> skip(uint64_t n) { return take(n, nullptr); }
};

struct DeltaByteArrayViewSource {
  DeltaByteArrayDecoder dec;
  bool check_utf8;

  ParquetResult<void> take(uint64_t n, ViewTarget* t) {
    for (uint64_t i = 0; i < n; ++i) {
      VEXIL_PARQUET_ASSIGN_OR_RETURN(auto v, dec.next());
      if (!v) return page_values_ran_out();
      if (t != nullptr) {
        if (check_utf8 && !is_valid_utf8(v->data(), v->size())) return invalid_utf8();
        t->values.push_value_ignore_validity(std::span<const uint8_t>(*v));
      }
    }
    return {};
  }
  ParquetResult<void> read(uint64_t n, ViewTarget& t) { return take(n, &t); }
  ParquetResult<void> skip(uint64_t n) { return take(n, nullptr); }
};

// Gives `t` the dictionary's Views, its buffer taking the next index of `t`'s buffer list.
void adopt_dictionary(const ViewDictionary& dict, ViewTarget& t) {
  arrow::Vec<View> views = arrow::Vec<View>::from_span(dict.views.span());
  if (!dict.buffer.empty()) {
    const uint32_t index = t.values.adopt_buffer(dict.buffer);
    if (index != 0) {
      for (View& v : views) {
        if (!v.is_inline()) v.buffer_index = index;
      }
    }
  }
  t.dict_views = std::move(views);
}

// The decoded values as one block of bytes behind 64-bit offsets (LargeBinary and LargeUtf8
// targets): one copy of each value, no cast.
template <class A>
arrow::ArrayRef to_offsets_array(const arrow::ArrowDataType& dtype, const arrow::BinaryViewArray& bin,
                                 std::optional<arrow::Bitmap> validity) {
  const size_t n = bin.len();
  arrow::Vec<int64_t> offsets = arrow::Vec<int64_t>::with_capacity(n + 1);
  arrow::Vec<uint8_t> bytes = arrow::Vec<uint8_t>::with_capacity(bin.total_value_bytes());
  offsets.push_back_unchecked(0);
  for (size_t i = 0; i < n; ++i) {
    const std::span<const uint8_t> v = arrow::value_bytes(bin.value_unchecked(i));
    if (!v.empty()) {
      std::memcpy(bytes.spare(), v.data(), v.size());
      bytes.set_len(bytes.size() + v.size());
    }
    offsets.push_back_unchecked(int64_t(bytes.size()));
  }
  auto out = A::new_unchecked(dtype, arrow::OffsetsBuffer<int64_t>::new_unchecked(arrow::Buffer<int64_t>(std::move(offsets))),
                              arrow::Buffer<uint8_t>(std::move(bytes)), std::move(validity));
  return arrow::ArrayRef(std::make_unique<A>(std::move(out)));
}

}  // namespace

ViewTarget ViewDecoder::make_target(uint64_t n) {
  ViewTarget t;
  t.values.reserve(n);
  return t;
}

ParquetResult<ViewDictionary> ViewDecoder::decode_dictionary_page(ExpandedDictPage&& page) {
  const auto bytes = page.bytes();
  ViewDictionary dict;
  // Every value takes at least its 4-byte length, which bounds the reservation; the long values
  // together are shorter than the page.
  dict.views.reserve(std::min<uint64_t>(page.num_values, bytes.size() / 4));
  arrow::Vec<uint8_t> data = arrow::Vec<uint8_t>::with_capacity(bytes.size());
  size_t pos = 0;
  uint32_t or_lengths = 0;
  std::span<const uint8_t> v;
  for (uint64_t i = 0; i < page.num_values; ++i) {
    if (!next_plain_value(bytes, pos, v)) return page_values_ran_out();
    const auto n = uint32_t(v.size());
    or_lengths |= n;
    if (n <= arrow::kMaxInlineSize) {
      dict.views.push_back(View::make_inline(v.data(), n));
    } else {
      const size_t offset = data.size();
      std::memcpy(data.spare(), v.data(), n);
      data.set_len(offset + n);
      dict.views.push_back(View::make_long(v.data(), n, 0, uint32_t(offset)));
    }
  }
  if (check_utf8_) VEXIL_PARQUET_TRY(check_plain_values(bytes.subspan(0, pos), or_lengths));
  dict.buffer = arrow::Buffer<uint8_t>(std::move(data));
  return dict;
}

ParquetResult<void> ViewDecoder::decode_page(PageState&& st, const Dict* dict, Target& t) {
  const auto run = [&](auto& src) {
    return extend_from_page(st.num_values, src, st.filter, std::move(st.validity), st.is_optional,
                            t);
  };
  switch (st.encoding) {
    case Encoding::Plain: {
      PlainViewSource src{st.values, check_utf8_,
                          st.page->descriptor.primitive_type.field_info.name.view(),
                          st.values_in_section()};
      VEXIL_PARQUET_TRY(run(src));
      return src.finish();
    }
    case Encoding::PlainDictionary:
    case Encoding::RleDictionary: {
      if (dict == nullptr) break;
      if (!t.dict_views) adopt_dictionary(*dict, t);
      VEXIL_PARQUET_ASSIGN_OR_RETURN(auto reader,
                                     dictionary_index_reader(st));
      DictViewSource src{IndexStream(reader), t.dict_views->data(), t.dict_views->size()};
      return run(src);
    }
    case Encoding::DeltaLengthByteArray: {
      VEXIL_PARQUET_ASSIGN_OR_RETURN(auto dec, DeltaBitpackedDecoder::try_new(st.values));
      const auto data = dec.rest();
      VEXIL_PARQUET_TRY(check_section_values(st, dec.total_count()));
      VEXIL_PARQUET_ASSIGN_OR_RETURN(auto lengths, dec.collect_all());
      DeltaLengthViewSource src{std::move(lengths), data, check_utf8_};
      return run(src);
    }
    case Encoding::DeltaByteArray: {
      VEXIL_PARQUET_ASSIGN_OR_RETURN(auto dec, DeltaByteArrayDecoder::try_new(st.values));
      VEXIL_PARQUET_TRY(check_section_values(st, dec.remaining()));
      DeltaByteArrayViewSource src{std::move(dec), check_utf8_};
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
  const arrow::ArrowDataType& logical = dtype.strip_extension();
  if (logical.is(arrow::ArrowTypeTag::LargeBinary)) {
    return to_offsets_array<arrow::BinaryArray<int64_t>>(dtype, bin, std::move(validity));
  }
  if (logical.is(arrow::ArrowTypeTag::LargeUtf8)) {
    VEXIL_ASSERT(check_utf8_, "a text column decoded without its UTF-8 check");
    return to_offsets_array<arrow::Utf8Array<int64_t>>(dtype, bin, std::move(validity));
  }
  if (logical.is(arrow::ArrowTypeTag::BinaryView)) {
    auto out = arrow::BinaryViewArray::new_unchecked(dtype, bin.views(), bin.data_buffers(),
                                                     std::move(validity), bin.total_value_bytes(),
                                                     bin.total_buffer_bytes());
    return arrow::ArrayRef(std::make_unique<arrow::BinaryViewArray>(std::move(out)));
  }
  // A text target always decodes with the UTF-8 check (see the leaf dispatch).
  VEXIL_ASSERT(check_utf8_, "a text column decoded without its UTF-8 check");
  auto out = arrow::Utf8ViewArray::new_unchecked(dtype, bin.views(), bin.data_buffers(),
                                                 std::move(validity), bin.total_value_bytes(),
                                                 bin.total_buffer_bytes());
  return arrow::ArrayRef(std::make_unique<arrow::Utf8ViewArray>(std::move(out)));
}

}  // namespace vexil::parquet
