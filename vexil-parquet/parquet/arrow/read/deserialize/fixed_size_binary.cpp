/// Fixed-length byte-array page decoding.
#include "vexil-parquet/parquet/arrow/read/deserialize/fixed_size_binary.h"

#include <cstring>

#include "vexil-arrow/array/fixed_size_binary/fixed_size_binary.h"
#include "vexil-parquet/parquet/arrow/read/deserialize/index_stream.h"
#include "vexil-parquet/parquet/arrow/read/deserialize/page_frame.h"
#include "vexil-parquet/parquet/arrow/read/deserialize/page_frame_inl.h"

namespace vexil::parquet {

namespace {

// PLAIN values lie end to end, `size` bytes each. `pos` counts values, not bytes, and both read
// and skip advance it, so the two can be mixed in any order over one page.
struct PlainBytesSource {
  std::span<const uint8_t> bytes;
  size_t size;
  uint64_t pos = 0;

  uint64_t count() const { return bytes.size() / size; }
  ParquetResult<void> read(uint64_t n, FixedBytesTarget& t) {
    // Written as a subtraction because `pos` never passes count(), whereas `pos + n` could wrap
    // for a huge `n`.
    if (n > count() - pos) return page_values_ran_out();
    // With size 16, pos 3 and n 2 this appends the 32 bytes that start at byte 48.
    t.values.extend(bytes.subspan(pos * size, n * size));
    pos += n;
    return {};
  }
  ParquetResult<void> skip(uint64_t n) {
    if (n > count() - pos) return page_values_ran_out();
    pos += n;
    return {};
  }
};

struct DictBytesSource {
  IndexStream indices;
  std::span<const uint8_t> dict;
  size_t size;

  ParquetResult<void> read(uint64_t n, FixedBytesTarget& t) {
    // A 48-byte dictionary of 16-byte values has 3 entries, so index 3 is already out of bounds.
    const uint64_t entries = dict.size() / size;
    t.values.reserve(n * size);
    const auto push = [&](uint32_t v) -> ParquetResult<void> {
      if (v >= entries) return dict_index_out_of_bounds();
      t.values.extend(dict.subspan(size_t(v) * size, size));
      return {};
    };
    return indices.read(
        n,
        [&](uint32_t v, uint64_t k) -> ParquetResult<void> {
          // The run's one index is looked up again for each of its `k` rows, since the target
          // stores every row's bytes in full.
          for (uint64_t i = 0; i < k; ++i) VEXIL_PARQUET_TRY(push(v));
          return {};
        },
        [&](const uint32_t* idx, uint64_t k) -> ParquetResult<void> {
          for (uint64_t i = 0; i < k; ++i) VEXIL_PARQUET_TRY(push(idx[i]));
          return {};
        });
  }
  // Skipped indices are consumed without being compared with the dictionary's size; only those
  // read are.
  ParquetResult<void> skip(uint64_t n) { return indices.skip(n); }
};

}  // namespace

FixedBytesTarget FixedBytesDecoder::make_target(uint64_t n) {
  FixedBytesTarget t;
  // Must replace the default of 1: len() divides by it, and collect_flat_chunk charges len()
  // against its row budget, so a 16-byte value would otherwise count as 16 rows.
  t.size = size_;
  // Bounded: a declared row count must not reserve more than a modest start.
  t.values.reserve(std::min<uint64_t>(n, uint64_t(1) << 20) * size_);
  return t;
}

ParquetResult<FixedBytesDecoder::Dict> FixedBytesDecoder::decode_dictionary_page(
    ExpandedDictPage&& page) {
  const auto bytes = page.bytes();
  VEXIL_PARQUET_TRY(check_fixed_width_values(column_, "dictionary page", bytes.size(), page.num_values, size_));
  if (bytes.size() % size_ != 0) {
    return ParquetFormatError::out_of_spec(
        "Page content does not align with expected element size");
  }
  const uint64_t n = page.num_values;
  // Keeps the declared number of values, which then sets the entry count that DictBytesSource
  // checks indices against.
  return Dict(bytes.begin(), bytes.begin() + ptrdiff_t(n * size_));
}

ParquetResult<void> FixedBytesDecoder::decode_page(PageState&& st, const Dict* dict, Target& t) {
  // Moves the validity out of `st`, so it may run only once per page.
  const auto run = [&](auto& src) {
    return extend_from_page(st.num_values, src, st.filter, std::move(st.validity), st.is_optional,
                            t);
  };
  switch (st.encoding) {
    case Encoding::Plain: {
      VEXIL_PARQUET_TRY(check_fixed_width_values(column_, "page", st.values.size(), st.values_in_section(), size_));
      PlainBytesSource src{st.values, size_};
      return run(src);
    }
    case Encoding::PlainDictionary:
    case Encoding::RleDictionary: {
      // A dictionary-encoded page in a chunk without a dictionary page ends in the
      // unsupported-page error below.
      if (dict == nullptr) break;
      VEXIL_PARQUET_ASSIGN_OR_RETURN(auto reader,
                                     dictionary_index_reader(st));
      // The span borrows the dictionary, which the caller must keep alive until the page is
      // decoded.
      DictBytesSource src{IndexStream(reader), std::span<const uint8_t>(*dict), size_};
      return run(src);
    }
    default:
      break;
  }
  return unsupported_page_error(st.page->descriptor, st.encoding);
}

Result<arrow::ArrayRef> FixedBytesDecoder::finish_array(const arrow::ArrowDataType& dtype,
                                                        Target&& t) {
  // The value bytes move into the array, so `t` is spent afterwards.
  VEXIL_ASSIGN_OR_RETURN(
      auto array, arrow::FixedSizeBinaryArray::try_new(dtype, std::move(t.values),
                                                       freeze_validity(std::move(t.validity))));
  return arrow::ArrayRef(std::make_unique<arrow::FixedSizeBinaryArray>(std::move(array)));
}

}  // namespace vexil::parquet
