/// The value decoder of fixed-width columns (INT32, INT64, INT96, FLOAT, DOUBLE) into primitive
/// arrays, with a per-value conversion compiled in: PLAIN, dictionary, DELTA_BINARY_PACKED and
/// BYTE_STREAM_SPLIT pages.
#pragma once

#include <algorithm>
#include <cstring>
#include <type_traits>
#include <vector>

#include "vexil-arrow/array/primitive/primitive.h"
#include "vexil-arrow/bitmap/mutable.h"
#include "vexil-arrow/vec/vec.h"
#include "vexil-parquet/parquet/arrow/read/deserialize/index_stream.h"
#include "vexil-parquet/parquet/arrow/read/deserialize/page_frame.h"
#include "vexil-parquet/parquet/arrow/read/deserialize/page_frame_inl.h"
#include "vexil-parquet/parquet/arrow/read/deserialize/page_state.h"
#include "vexil-parquet/parquet/encoding/byte_stream_split.h"
#include "vexil-parquet/parquet/encoding/delta_bitpacked/decoder.h"
#include "vexil-parquet/parquet/types/native.h"

namespace vexil::parquet {

/// Values and validity of a primitive column being decoded; a null slot holds 0.
template <class T>
struct PrimitiveTarget {
  // One slot for each appended row, null or not. A source appends the slots of a kept run first
  // and `extend_from_page` adds the matching validity bits after them.
  arrow::Vec<T> values;
  // Gets no bits for a required column, which `finish_array` then freezes to no validity.
  arrow::EditableBitmap validity;

  void push_fillers(uint64_t n) { values.extend_constant(n, T{}); }
  uint64_t len() const { return values.size(); }
};

namespace detail {

inline ParquetFormatError misaligned_page() {
  return ParquetFormatError::out_of_spec("Page content does not align with expected element size");
}

// PLAIN values of physical type P, converted on the way.
template <class P, class T, class Conv>
struct PlainFixedSource {
  // Borrowed from the page's value section, so the page bytes must outlive the source.
  const uint8_t* data;
  uint64_t count;
  // Counts values, not bytes, and never passes `count`, so `count - pos` cannot wrap.
  uint64_t pos = 0;
  Conv conv;

  ParquetResult<void> read(uint64_t n, PrimitiveTarget<T>& t) {
    // Subtracting instead of testing `pos + n` avoids an overflow for a huge n. With 10 values and
    // `pos` 8, a read of 3 fails here before anything is appended.
    if (n > count - pos) return page_values_ran_out();
    t.values.reserve(n);
    T* out = t.values.spare();
    const uint8_t* in = data + pos * sizeof(P);
    // Equal types alone do not allow the bulk copy, since another conversion from T to T may still
    // change the value.
    if constexpr (std::is_same_v<P, T> && std::is_same_v<Conv, CastConversion<T>>) {
      std::memcpy(static_cast<void*>(out), in, n * sizeof(P));
    } else {
      for (uint64_t i = 0; i < n; ++i) {
        P v;
        // Copied through memcpy because page bytes need not be aligned for P.
        std::memcpy(&v, in + i * sizeof(P), sizeof(P));
        out[i] = conv(v);
      }
    }
    // Values written to the spare room count only from here on.
    t.values.set_len(t.values.size() + n);
    pos += n;
    return {};
  }
  ParquetResult<void> skip(uint64_t n) {
    // Fixed widths make a skip pure arithmetic: with 4-byte values, skipping 3 from `pos` 2 makes
    // the next read start at byte 20.
    if (n > count - pos) return page_values_ran_out();
    pos += n;
    return {};
  }
};

// Dictionary indices gathering already converted dictionary values.
template <class T>
struct DictSource {
  IndexStream indices;
  // Borrows the vector made by `decode_dictionary_page`, which must stay alive and unchanged while
  // pages are read.
  std::span<const T> dict;

  ParquetResult<void> read(uint64_t n, PrimitiveTarget<T>& t) {
    // Room for all n values is made once, because the batch callback below writes to the spare
    // room without a reserve of its own.
    t.values.reserve(n);
    return indices.read(
        n,
        [&](uint32_t v, uint64_t k) -> ParquetResult<void> {
          // A run repeats one index k times, so one check covers all of it.
          if (v >= dict.size()) return dict_index_out_of_bounds();
          t.values.extend_constant(k, dict[v]);
          return {};
        },
        [&](const uint32_t* idx, uint64_t k) -> ParquetResult<void> {
          // Checked before the gather: an empty dictionary has no slot to read, not even 0.
          uint32_t top = 0;
          // The largest index stands for the batch: with 3 dictionary values, the indices 0, 3, 1
          // give 3 and fail, and the gather loop needs no test per value.
          for (uint64_t i = 0; i < k; ++i) top = std::max(top, idx[i]);
          if (top >= dict.size()) return dict_index_out_of_bounds();
          T* out = t.values.spare();
          for (uint64_t i = 0; i < k; ++i) out[i] = dict[idx[i]];
          t.values.set_len(t.values.size() + k);
          return {};
        });
  }
  ParquetResult<void> skip(uint64_t n) { return indices.skip(n); }
};

// DELTA_BINARY_PACKED values collected for the page; an Int32 page keeps their low 32 bits.
template <class P, class T, class Conv>
struct DeltaSource {
  // The whole page is decoded before the first read, so a skip only moves `pos`.
  std::vector<int64_t> values;
  uint64_t pos = 0;
  Conv conv;

  ParquetResult<void> read(uint64_t n, PrimitiveTarget<T>& t) {
    if (n > values.size() - pos) return page_values_ran_out();
    t.values.reserve(n);
    T* out = t.values.spare();
    // For an Int32 page the cast wraps a 64-bit sum back into range: 2147483648 becomes
    // -2147483648.
    for (uint64_t i = 0; i < n; ++i) out[i] = conv(static_cast<P>(values[pos + i]));
    t.values.set_len(t.values.size() + n);
    pos += n;
    return {};
  }
  ParquetResult<void> skip(uint64_t n) {
    if (n > values.size() - pos) return page_values_ran_out();
    pos += n;
    return {};
  }
};

// BYTE_STREAM_SPLIT values, gathered a block at a time.
template <class P, class T, class Conv>
struct BssSource {
  // Keeps the read position itself, so this source has no `pos` of its own.
  ByteStreamSplitDecoder dec;
  Conv conv;

  ParquetResult<void> read(uint64_t n, PrimitiveTarget<T>& t) {
    // Checked for the whole request first, so no partial run is appended and the loop below does
    // not ask for values past the end.
    if (n > dec.len() - dec.position()) return page_values_ran_out();
    t.values.reserve(n);
    // Scratch for the raw P values before conversion; a read of 150 goes through it as 64, 64 and
    // 22.
    P block[64];
    while (n > 0) {
      const size_t k = dec.gather(reinterpret_cast<uint8_t*>(block), std::min<uint64_t>(n, 64));
      T* out = t.values.spare();
      for (size_t i = 0; i < k; ++i) out[i] = conv(block[i]);
      t.values.set_len(t.values.size() + k);
      n -= k;
    }
    return {};
  }
  // Moves the decoder forward by gathering blocks and discarding them.
  ParquetResult<void> skip(uint64_t n) {
    if (n > dec.len() - dec.position()) return page_values_ran_out();
    P block[64];
    while (n > 0) n -= dec.gather(reinterpret_cast<uint8_t*>(block), std::min<uint64_t>(n, 64));
    return {};
  }
};

}  // namespace detail

/// Decodes physical values P into native T through `Conv` (see conversions.h).
template <class P, class T, class Conv>
class FixedValueDecoder {
 public:
  using Target = PrimitiveTarget<T>;
  /// The dictionary, converted once.
  using Dict = std::vector<T>;

  /// `column` names the column in errors.
  explicit FixedValueDecoder(Conv conv = {}, std::string_view column = {}) : conv_(conv), column_(column) {}

  Target make_target(uint64_t n) {
    Target t;
    t.values.reserve(n);
    return t;
  }

  // Converts each entry here, so a dictionary page read later copies finished T values however
  // often an index repeats.
  ParquetResult<Dict> decode_dictionary_page(ExpandedDictPage&& page) {
    const auto bytes = page.bytes();
    VEXIL_PARQUET_TRY(check_fixed_width_values(column_, "dictionary page", bytes.size(), page.num_values, sizeof(P)));
    if (bytes.size() % sizeof(P) != 0) return detail::misaligned_page();
    const uint64_t n = page.num_values;
    Dict dict;
    dict.reserve(n);
    for (uint64_t i = 0; i < n; ++i) {
      P v;
      std::memcpy(&v, bytes.data() + i * sizeof(P), sizeof(P));
      dict.push_back(conv_(v));
    }
    return dict;
  }

  // Picks a source by encoding, checks the section against the page's levels, then hands the
  // source to `run`. A case that breaks out of the switch ends in the unsupported-page error.
  ParquetResult<void> decode_page(PageState&& st, const Dict* dict, Target& t) {
    const Descriptor& descr = st.page->descriptor;
    switch (st.encoding) {
      case Encoding::Plain: {
        // The expected size follows from the levels: 10 rows with 3 nulls of a 4-byte type need
        // exactly 28 bytes.
        VEXIL_PARQUET_TRY(check_fixed_width_values(column_, "page", st.values.size(), st.values_in_section(), sizeof(P)));
        if (st.values.size() % sizeof(P) != 0) return detail::misaligned_page();
        detail::PlainFixedSource<P, T, Conv> src{st.values.data(), st.values.size() / sizeof(P), 0,
                                                 conv_};
        return run(st, src, t);
      }
      case Encoding::PlainDictionary:
      case Encoding::RleDictionary: {
        // Without a dictionary the indices have nothing to refer to, so the page is reported as
        // unsupported.
        if (dict == nullptr) break;
        VEXIL_PARQUET_ASSIGN_OR_RETURN(auto reader,
                                       dictionary_index_reader(st));
        detail::DictSource<T> src{IndexStream(reader), std::span<const T>(*dict)};
        return run(st, src, t);
      }
      case Encoding::DeltaBinaryPacked: {
        // Other physical types leave this branch empty at compile time and reach the
        // unsupported-page error.
        if constexpr (std::is_same_v<P, int32_t> || std::is_same_v<P, int64_t>) {
          VEXIL_PARQUET_ASSIGN_OR_RETURN(auto dec, DeltaBitpackedDecoder::try_new(st.values));
          // Compares the decoder's total with the levels before `collect_all` builds the vector.
          VEXIL_PARQUET_TRY(check_section_values(st, dec.total_count()));
          VEXIL_PARQUET_ASSIGN_OR_RETURN(auto values, dec.collect_all());
          detail::DeltaSource<P, T, Conv> src{std::move(values), 0, conv_};
          return run(st, src, t);
        }
        break;
      }
      case Encoding::ByteStreamSplit: {
        if constexpr (std::is_same_v<P, Int96>) {
          return ParquetFormatError::out_of_spec(fmt::format(
              "Byte stream split decoding only supports up to {} byte element sizes",
              ByteStreamSplitDecoder::kMaxElementSize));
        } else {
          VEXIL_PARQUET_ASSIGN_OR_RETURN(auto dec,
                                         ByteStreamSplitDecoder::try_new(st.values, sizeof(P)));
          VEXIL_PARQUET_TRY(
              check_fixed_width_values(column_, "page", st.values.size(), st.values_in_section(), sizeof(P)));
          detail::BssSource<P, T, Conv> src{dec, conv_};
          return run(st, src, t);
        }
      }
      default:
        break;
    }
    return unsupported_page_error(descr, st.encoding);
  }

  Result<arrow::ArrayRef> finish_array(const arrow::ArrowDataType& dtype, Target&& t) {
    VEXIL_ASSIGN_OR_RETURN(auto array,
                           arrow::PrimitiveArray<T>::try_new(dtype, std::move(t.values),
                                                             freeze_validity(std::move(t.validity))));
    return arrow::ArrayRef(std::make_unique<arrow::PrimitiveArray<T>>(std::move(array)));
  }

 private:
  // Moves the validity out of `st`. The section checks count present values through that validity,
  // so they must run before this call.
  template <class Src>
  ParquetResult<void> run(PageState& st, Src& src, Target& t) {
    return extend_from_page(st.num_values, src, st.filter, std::move(st.validity), st.is_optional,
                            t);
  }

  Conv conv_;
  // A view only: the string passed to the constructor must outlive the decoder.
  std::string_view column_;
};

}  // namespace vexil::parquet
