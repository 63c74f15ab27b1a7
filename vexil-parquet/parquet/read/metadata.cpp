/// Footer reading: locating the metadata at the end of the file, decoding and validating it.
#include "vexil-parquet/parquet/read/metadata.h"

#include <cstring>
#include <new>
#include <stdexcept>
#include <vector>

#include "vexil-error/macros.h"
#include "vexil-parquet-format/parquet_format/file_metadata.h"

namespace vexil::parquet {

namespace {

// Finds the footer at the end of a Parquet source, decodes its thrift metadata and checks the
// column chunk ranges against the source's size. The file and in-memory entry points differ only
// in the read callback they give to read_footer, which does the locating and checking. One read of
// the tail is enough for a small footer; a larger one is fetched by a second read.
constexpr uint8_t kMagic[4] = {'P', 'A', 'R', '1'};

ParquetFormatError oos(const char* text) { return ParquetFormatError::out_of_spec(text); }

// Reads the footer through `read_at(offset, buffer) -> ParquetResult<size_t>` (bytes delivered,
// fewer only at the end of the source) from a source of `size` bytes.
template <class ReadAt>
ParquetResult<FileMetadata> read_footer(uint64_t size, ReadAt&& read_at) {
  if (size < 12) return oos("A parquet file must contain a header and footer with at least 12 bytes");
  // The offsets below count back 8 bytes from the end of the tail, so kFooterTailRead must be at
  // least 8; the size check above covers small sources.
  const uint64_t tail_len = std::min(size, kFooterTailRead);
  std::vector<uint8_t> buffer(tail_len);
  VEXIL_PARQUET_ASSIGN_OR_RETURN(size_t got, read_at(size - tail_len, std::span<uint8_t>(buffer)));
  if (got != tail_len || std::memcmp(buffer.data() + tail_len - 4, kMagic, 4) != 0) {
    return oos("The file must end with PAR1");
  }
  int32_t metadata_len;
  // The file ends with a 4-byte metadata length followed by the magic. The length is copied out
  // because this position in the buffer need not be aligned for an int32_t.
  std::memcpy(&metadata_len, buffer.data() + tail_len - 8, 4);
  if (metadata_len < 0) return parquet_error_from_int_conversion();
  // Widened before adding, so the largest 32-bit length plus the 8 trailing bytes does not
  // overflow.
  const uint64_t footer_len = uint64_t(metadata_len) + 8;
  // Has to precede the allocation and the subtractions below: it caps the buffer at the source's
  // size and keeps size - footer_len from wrapping.
  if (footer_len > size) return oos("The footer size must be smaller or equal to the file's size");
  // Run at once as a lambda so that the returns of both paths end in `out` and pass through the
  // same range checks.
  ParquetResult<FileMetadata> out = [&]() -> ParquetResult<FileMetadata> {
    if (footer_len < tail_len) {
      std::span<const uint8_t> footer(buffer.data() + (tail_len - footer_len), footer_len);
      // The decoding budget grows with the footer: 1000 bytes of metadata give a footer_len of
      // 1008 and a budget of 3040.
      return deserialize_metadata(footer, 2 * footer_len + 1024);
    }
    // The tail is dropped first so that its bytes are not carried into the larger buffer; the
    // second read fetches the whole footer again.
    buffer.clear();
    buffer.shrink_to_fit();
    // Allocation failure becomes an error result here, so a large declared footer does not throw
    // through the reader.
    try {
      buffer.resize(footer_len);
    } catch (const std::length_error&) {
      return parquet_error_from_alloc_error(true);
    } catch (const std::bad_alloc&) {
      return parquet_error_from_alloc_error(false);
    }
    VEXIL_PARQUET_ASSIGN_OR_RETURN(size_t t, read_at(size - footer_len, std::span<uint8_t>(buffer)));
    // Only the bytes delivered are decoded. If the source ended early, the zero-filled rest of the
    // buffer is left out of both the span and the budget.
    return deserialize_metadata(std::span<const uint8_t>(buffer.data(), t), 2 * uint64_t(t) + 1024);
  }();
  if (!out.has_value()) return out;
  // Column chunks are later cut out of the file by their byte ranges; refuse ranges past its end,
  // into the footer or into one another.
  VEXIL_PARQUET_TRY(out->check_chunk_ranges(size));
  VEXIL_PARQUET_TRY(out->check_chunk_spans(size - footer_len));
  return out;
}

}  // namespace

ParquetResult<FileMetadata> deserialize_metadata(std::span<const uint8_t> bytes, uint64_t budget) {
  format::CompactDecoder dec(bytes, budget);
  VEXIL_PARQUET_ASSIGN_OR_RETURN(format::FileMetaData thrift, from_thrift_result(format::read_file_metadata(dec)));
  // Decoding and validation are separate steps: thrift failures have returned above, and this one
  // can still reject metadata that decoded well.
  return FileMetadata::try_from_thrift(std::move(thrift));
}

ParquetResult<FileMetadata> read_file_metadata(const File& file) {
  auto size = file.size();
  if (!size.has_value()) return parquet_error_from_io_error(IoError{0, std::string(size.error().display())});
  return read_footer(*size, [&](uint64_t offset, std::span<uint8_t> buf) -> ParquetResult<size_t> {
    size_t done = 0;
    // A single read may deliver less than asked, so reading goes on until the buffer is full. Zero
    // bytes means the end of the file; the short count then makes read_footer reject an incomplete
    // tail.
    while (done < buf.size()) {
      auto n = file.read_at(offset + done, buf.subspan(done));
      if (!n.has_value()) return parquet_error_from_io_error(IoError{0, std::string(n.error().display())});
      if (*n == 0) break;
      done += *n;
    }
    return done;
  });
}

ParquetResult<FileMetadata> read_file_metadata(std::span<const uint8_t> file_bytes) {
  return read_footer(file_bytes.size(), [&](uint64_t offset, std::span<uint8_t> buf) -> ParquetResult<size_t> {
    // read_footer asks only for offsets up to the source's size, so the subtraction does not wrap.
    const size_t n = std::min<uint64_t>(buf.size(), file_bytes.size() - offset);
    std::memcpy(buf.data(), file_bytes.data() + offset, n);
    return n;
  });
}

Result<FileMetadata> read_file_metadata_at(std::string_view path) {
  VEXIL_ASSIGN_OR_RETURN(File file, open_file(path));
  return to_engine_result(read_file_metadata(file));
}

}  // namespace vexil::parquet
