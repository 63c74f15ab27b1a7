/// Fuzz target of page reading and the byte-level decoders: the first byte picks what the rest is
/// read as (a column chunk read page by page with decompression, a page header, a compressed
/// payload, hybrid RLE, delta bit-packed, delta byte array, byte stream split or bit-packed
/// values). Nothing may crash, hang or allocate beyond what the bytes can justify.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "vexil-parquet/fuzz/trace_pc_hook.h"
#include "vexil-parquet/parquet/encoding/bitpacked/decoder.h"
#include "vexil-parquet/parquet/encoding/byte_stream_split.h"
#include "vexil-parquet/parquet/encoding/delta_bitpacked/decoder.h"
#include "vexil-parquet/parquet/encoding/delta_byte_array.h"
#include "vexil-parquet/parquet/encoding/hybrid_rle/reader.h"
#include "vexil-parquet/parquet/page/expand.h"

namespace {

using namespace vexil::parquet;
using Bytes = std::span<const uint8_t>;

// Builds an optional, unnested Int32 column; such a column has a maximum definition level of 1 and
// repetition level of 0 in Parquet, which the trailing numbers match.
Descriptor leaf() {
  return Descriptor{
      PrimitiveType::try_new("c", NodeRepetition::Optional, std::nullopt, std::nullopt,
                             ParquetPhysicalType{ParquetPhysicalType::Kind::Int32, 0}, std::nullopt)
          .value(),
      1, 0};
}

uint32_t le32(Bytes b) {
  uint32_t v = 0;
  // With fewer than four bytes the missing ones stay zero, so short input never reads past its
  // end.
  std::memcpy(&v, b.data(), std::min<size_t>(4, b.size()));
  return v;
}

void chunk(Bytes data) {
  // Byte 0 picks the codec, bytes 1 to 4 the value count, byte 5 the limit, and the pages start at
  // byte 6.
  if (data.size() < 6) return;
  const PageCodec codec = PageCodec(data[0] % 8);
  // The cast through a signed 32-bit type lets negative counts reach the reader too.
  const int64_t num_values = int32_t(le32(data.subspan(1)));
  // An odd byte lifts the limit; an even one scales it, so 4 gives 256 and 0 gives 0.
  const uint64_t limit = data[5] & 1 ? ColumnPageReader::kNoPageLimit : uint64_t(data[5]) * 64;
  ColumnPageReader reader(vexil::SharedBytes::borrowed(data.subspan(6)),
                          PageReadMeta{num_values, codec, leaf()}, limit);
  // The dictionary is requested while `reader` is still owned here; afterwards it moves into
  // `pages`.
  auto dict = next_dict_page_expanded(reader);
  if (!dict) return;
  PageDecompressor pages(std::move(reader));
  // The cap bounds the work on input that holds very many small pages.
  for (int i = 0; i < 64; ++i) {
    auto raw = page_reader_next(pages.reader);
    if (!raw || !*raw) return;
    // Read before the expansion, because the raw page is moved from there.
    const uint64_t declared = (*raw)->uncompressed_page_size;
    auto page = expand_data_page(std::move(**raw), pages);
    if (!page) continue;  // the next page is still read after a failed expansion
    // Uncompressed chunks keep their payload as stored, whatever size the header declares.
    if (codec != PageCodec::Uncompressed && page->bytes().size() != declared) __builtin_trap();
    recycle_page_buffer(pages, std::move(*page));
  }
}

void header(Bytes data) {
  if (data.empty()) return;
  size_t pos = 0;
  auto h = decode_page_header(data.subspan(1), pos, data[0] * 16);
  // `pos` counts within the bytes after the first, so its upper bound is one less than the input
  // size.
  if (pos > data.size() - 1) __builtin_trap();
  // A header that decodes is joined to an empty payload, so whatever sizes it declares meet no
  // bytes.
  if (h) (void)assemble_raw_page(std::move(*h), vexil::SharedBytes(), PageCodec::Snappy, leaf());
}

void payload(Bytes data) {
  if (data.size() < 4) return;
  const PageCodec codec = PageCodec(data[0] % 8);
  // The mask keeps 22 bits, at most 4194303. It also drops the byte at index 4, which is already
  // the first byte of the payload.
  const uint64_t size = le32(data.subspan(1)) & 0x3FFFFF;
  // The output starts with one byte in it, so a successful call must append exactly `size` bytes:
  // 100 declared bytes leave 101.
  std::vector<uint8_t> out = {0x55};
  auto r = decompress_page_bytes_to(codec, data.subspan(4), size, out);
  if (r && out.size() != size + 1) __builtin_trap();
  // The second form writes into a buffer of fixed length, capped at 4096 and thus shorter than
  // `size` for larger values.
  std::vector<uint8_t> fixed(std::min<uint64_t>(size, 4096));
  (void)decompress_page_bytes(codec, data.subspan(4), fixed);
}

void hybrid(Bytes data) {
  if (data.size() < 3) return;
  const uint64_t n = uint64_t(data[1]) | uint64_t(data[2]) << 8;
  // Widths run from 0 to 39, so some exceed the 32 bits of the output type.
  auto reader = HybridRleReader::try_new(data.subspan(3), data[0] % 40, n);
  if (!reader) return;
  std::vector<uint32_t> out(n);
  // Each of the three walks starts from a fresh copy, so they all cover the same runs.
  auto copy = *reader;
  (void)copy.gather(out);
  // The largest value the width can hold: width 3 gives 7. From 32 bits on, the mask is all 32
  // ones.
  const uint64_t mask = reader->bit_width() >= 32 ? ~0u : (uint64_t(1) << reader->bit_width()) - 1;
  copy = *reader;
  uint64_t seen = 0;
  for (;;) {
    auto run = copy.next_run();
    if (!run || !*run) break;
    if (auto* dec = std::get_if<BitpackedDecoder<uint32_t>>(&**run)) {
      uint32_t block[32];
      while (auto k = dec->next_full_or_tail(block)) {
        for (size_t i = 0; i < *k; ++i) {
          if (block[i] > mask) __builtin_trap();
        }
        seen += *k;
      }
    } else {
      seen += std::get<RepeatedRun>(**run).length;
    }
  }
  // Fewer values are accepted, since a walk may stop at a broken run, but runs must not yield more
  // than were asked for.
  if (seen > n) __builtin_trap();
  copy = *reader;
  while (true) {
    auto s = copy.skip_run();
    if (!s || !*s) break;
  }
}

void delta(Bytes data) {
  auto dec = DeltaBitpackedDecoder::try_new(data);
  if (!dec) return;
  // The unread remainder must lie within the input: it starts no earlier and is no longer.
  if (dec->rest().data() < data.data() || dec->rest().size() > data.size()) __builtin_trap();
  std::vector<int64_t> out;
  uint64_t step = 1;
  // The size is tested before each call, so the last step can pass 65536: after 44281 values the
  // next request is for 88573.
  while (dec->remaining() > 0 && out.size() < (1u << 16)) {
    if (!dec->gather_n(out, step)) return;
    // Requests grow as 1, 4, 13, 40, so decoding stops and resumes at uneven positions.
    step = step * 3 + 1;
  }
}

void delta_bytes(Bytes data) {
  auto dec = DeltaByteArrayDecoder::try_new(data);
  if (!dec) return;
  for (int i = 0; i < 4096; ++i) {
    auto v = dec->next();
    if (!v || !*v) return;
    // A value is a prefix of the one before plus suffix bytes from the page, so it can never
    // outgrow the input.
    if ((*v)->size() > data.size()) __builtin_trap();
  }
}

void byte_stream_split(Bytes data) {
  if (data.empty()) return;
  // Element sizes run from 1 to 10.
  auto dec = ByteStreamSplitDecoder::try_new(data.subspan(1), 1 + data[0] % 10);
  if (!dec) return;
  std::vector<uint8_t> out(dec->len() * dec->element_size());
  // The copy is gathered in bulk while `dec` stays at the start, to be stepped through and
  // compared value by value.
  auto copy = *dec;
  if (copy.gather(out.data(), dec->len()) != dec->len()) __builtin_trap();
  size_t n = 0;
  while (dec->advance()) {
    if (std::memcmp(dec->current_value().data(), out.data() + n * dec->element_size(),
                    dec->element_size()) != 0) {
      __builtin_trap();
    }
    ++n;
  }
}

void bitpacked(Bytes data) {
  if (data.size() < 3) return;
  // Widths reach 69, beyond the 64 bits of the widest output type.
  const size_t width = data[0] % 70;
  const size_t n = size_t(data[1]) | size_t(data[2]) << 8;
  auto dec = BitpackedDecoder<uint64_t>::create_any_width(data.subspan(3), width, n);
  if (!dec) return;
  // A block holds as many values as the output type has bits: 64 here, 16 for `b16` and 32 in
  // `hybrid`.
  uint64_t block[64];
  while (dec->next_full_or_tail(block)) {
  }
  auto d16 = BitpackedDecoder<uint16_t>::create(data.subspan(3), width, n);
  uint16_t b16[16];
  if (d16) {
    while (d16->next_block(b16)) {
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Without this check an empty input would be read at index 0 and make `size - 1` wrap.
  if (size < 1) return 0;
  const Bytes rest(data + 1, size - 1);
  switch (data[0] % 9) {
    case 0:
      chunk(rest);
      break;
    case 1:
      header(rest);
      break;
    case 2:
      payload(rest);
      break;
    case 3:
      hybrid(rest);
      break;
    case 4:
      delta(rest);
      break;
    case 5:
      delta_bytes(rest);
      break;
    case 6:
      byte_stream_split(rest);
      break;
    case 7:
      bitpacked(rest);
      break;
    // Remainder 8 lands here, so chunk reading gets two of the nine selector values.
    default:
      chunk(rest);
      break;
  }
  return 0;
}
