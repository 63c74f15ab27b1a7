/// The IPC reading road: body buffers, array loaders, record and dictionary batches, the footer.
#include "vexil-arrow/io/ipc/read/reader.h"
#include "vexil-arrow/io/ipc/read/dictionary_field.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <new>
#include <numeric>

#include "vexil-arrow/array/binary/binary.h"
#include "vexil-arrow/array/binview/binview.h"
#include "vexil-arrow/array/boolean/boolean.h"
#include "vexil-arrow/array/dictionary/dictionary.h"
#include "vexil-arrow/array/fixed_size_binary/fixed_size_binary.h"
#include "vexil-arrow/array/fixed_size_list/fixed_size_list.h"
#include "vexil-arrow/array/list/list.h"
#include "vexil-arrow/array/map/map.h"
#include "vexil-arrow/array/null/null.h"
#include "vexil-arrow/array/primitive/native.h"
#include "vexil-arrow/array/primitive/primitive.h"
#include "vexil-arrow/array/struct_/struct_.h"
#include "vexil-arrow/array/union/union.h"
#include "vexil-arrow/io/ipc/compression.h"
#include "vexil-arrow/io/ipc/format_error.h"
#include "vexil-arrow/io/ipc/framing_internal.h"
#include "vexil-arrow/io/ipc/write/serialize.h"
#include "vexil-error/macros.h"

namespace vexil::arrow::ipc {

namespace {

// Failures in the bytes read are reported as I/O errors with code EIO and a fixed text, which
// keeps them apart from the compute and format errors that the decoding steps below raise.
EngineError io_text(std::string_view text) { return EngineError::io(IoError{EIO, std::string(text)}); }
EngineError fill_error() { return io_text("failed to fill whole buffer"); }

EngineError oom_capacity() {
  return EngineError::compute(
      "OOM: memory allocation failed because the computed capacity exceeded the collection's maximum");
}

// A zeroed vector of `count` elements sized from the file: a size that cannot be represented or
// that the allocator refuses is an error rather than an exception.
EngineError oom_refused() {
  // This is the refusal for a count that could be represented but that the allocator would not
  // serve; oom_capacity is for a count above the ceiling of max_vec_elements, where no allocation
  // is attempted.
  return EngineError::compute("OOM: memory allocation failed because the memory allocator returned an error");
}

// The most elements of T a vector holds.
template <class T>
constexpr uint64_t max_vec_elements() {
  // The ceiling is half the address range in bytes, divided by the element size. With a 64-bit
  // size_t and 8-byte elements it is 1152921504606846975 elements, so count * sizeof(T) cannot
  // wrap once a count has passed this test.
  return (std::numeric_limits<size_t>::max() / 2) / sizeof(T);
}

// Counts come from the file, so both ways an allocation can fail are turned into error results
// here. Callers rely on the ceiling check coming first, because the cast to size_t and the byte
// size are computed from the same count.
template <class T>
Result<Vec<T>> allocate_vec(uint64_t count) {
  if (count > max_vec_elements<T>()) return oom_capacity();
  try {
    return Vec<T>(static_cast<size_t>(count));
  } catch (const std::bad_alloc&) {
    return oom_refused();
  }
}

// Reads up to `buf.size()` bytes at `offset`; returns how many arrived.
Result<size_t> read_bounded(const IpcSource& src, uint64_t offset, std::span<uint8_t> buf) {
  size_t got = 0;
  // A source may deliver fewer bytes than asked, so the loop goes on from where the last read
  // stopped. A read of zero bytes means the end of the source and ends the loop with a short
  // count, which is not an error at this level.
  while (got < buf.size()) {
    VEXIL_ASSIGN_OR_RETURN(size_t n, src.read_at(offset + got, buf.subspan(got)));
    if (n == 0) break;
    got += n;
  }
  return got;
}

// Unlike read_bounded, a short read is an error here. It is meant for places where a partial
// result has no use, such as a length word, the footer or a plain values buffer.
Status read_exact(const IpcSource& src, uint64_t offset, std::span<uint8_t> buf) {
  VEXIL_ASSIGN_OR_RETURN(size_t got, read_bounded(src, offset, buf));
  if (got < buf.size()) return fill_error();
  return ok();
}

// The bytes of the source from `offset`, at most `n` of them (never allocates past the source).
Result<Vec<uint8_t>> read_capped(const IpcSource& src, uint64_t offset, uint64_t n) {
  // An offset at or past the end counts as zero bytes present, which also keeps the subtraction
  // from wrapping. With a source of 100 bytes, offset 90 and n of 50, ten bytes are allocated and
  // read.
  const uint64_t present = offset < src.size() ? src.size() - offset : 0;
  VEXIL_ASSIGN_OR_RETURN(Vec<uint8_t> out, allocate_vec<uint8_t>(std::min(n, present)));
  VEXIL_ASSIGN_OR_RETURN(size_t got, read_bounded(src, offset, std::span(out.data(), out.size())));
  // The source may still deliver less than its size promised, so the vector is cut to what
  // arrived. Callers must therefore check the size of the result and not assume n bytes.
  out.resize(got);
  return out;
}

// The most rows a column of the engine holds.
constexpr uint64_t kMaxIpcColumnRows = 4294967294ULL;

// Where one buffer lies: the offset counts from the start of the batch body, and the length is the
// stored one, so for a compressed buffer it covers the 8-byte prefix and the compressed stream.
struct Descriptor {
  int64_t offset;
  int64_t length;
};

// Everything the loaders of one batch share.
struct BatchState {
  const IpcSource& src;
  // Absolute position in the source of the batch body. Descriptor offsets are relative to it, and
  // the function at adds the two.
  uint64_t body_offset;
  bool little_endian;
  // Set when the batch declares body compression. It then applies to the whole batch, and the
  // loaders branch on it to decide whether a buffer starts with a length prefix.
  std::optional<IpcCompression> codec;
  /// Batches before V5 give unions a validity buffer, which is taken and not read.
  bool v5;
  // The three queues are consumed from the front and carry no names or indexes, so the position
  // alone ties an entry to a column. Each loader and skip_column must take exactly the entries its
  // type owns, validity first where there is one, or every later column would read its neighbour's
  // buffers.
  std::deque<IpcFieldNode> nodes;
  std::deque<Descriptor> buffers;
  std::deque<uint64_t> variadic;
  // Dictionary values loaded so far, by id. Dictionary columns look their values up here, so the
  // dictionary batches have to be read before the record batches that use them.
  const IpcDictionaries& dictionaries;
  // Holds the compressed bytes of one buffer at a time and is overwritten by the next. Decoded
  // output must not point into it, and it must not be the same vector that holds the flatbuffer
  // message of the batch.
  std::vector<uint8_t>& scratch;
};

// These names appear in error texts and do not influence decoding. A type that is not listed
// yields a question mark instead of failing to compile.
template <class T>
constexpr std::string_view type_name() {
  if constexpr (std::is_same_v<T, int8_t>) return "i8";
  else if constexpr (std::is_same_v<T, uint8_t>) return "u8";
  else if constexpr (std::is_same_v<T, int16_t>) return "i16";
  else if constexpr (std::is_same_v<T, uint16_t>) return "u16";
  else if constexpr (std::is_same_v<T, float16>) return "vexil_arrow::types::native::f16";
  else if constexpr (std::is_same_v<T, int32_t>) return "i32";
  else if constexpr (std::is_same_v<T, uint32_t>) return "u32";
  else if constexpr (std::is_same_v<T, float>) return "f32";
  else if constexpr (std::is_same_v<T, int64_t>) return "i64";
  else if constexpr (std::is_same_v<T, uint64_t>) return "u64";
  else if constexpr (std::is_same_v<T, double>) return "f64";
  else if constexpr (std::is_same_v<T, i128>) return "i128";
  else if constexpr (std::is_same_v<T, View>) return "vexil_arrow::array::binview::view::View";
  else return "?";
}

// Takes the next buffer entry and refuses negative fields, so the later casts to uint64_t cannot
// turn them into huge positions. The entry is removed before the check. Whether the range lies
// inside the source is not tested here; the reads find that out.
Result<Descriptor> take_descriptor(BatchState& s) {
  if (s.buffers.empty()) return ipc_format_error(IpcFormatViolation::ExpectedBuffer);
  const Descriptor d = s.buffers.front();
  s.buffers.pop_front();
  if (d.offset < 0 || d.length < 0) return ipc_format_error(IpcFormatViolation::NegativeFooterLength);
  return d;
}

// Expects a descriptor that went through take_descriptor, since a negative offset would wrap in
// the cast.
uint64_t at(const BatchState& s, const Descriptor& d) { return s.body_offset + static_cast<uint64_t>(d.offset); }

// The InvalidBuffer error of a buffer of `count` values of `type_name` that cannot give `required`
// bytes.
EngineError invalid_buffer(uint64_t count, std::string_view type_name, uint64_t required, int64_t length) {
  return EngineError::compute(
      "out-of-spec: InvalidBuffer {{ length: {}, type_name: \"{}\", required_number_of_bytes: {}, buffer_length: {} }}",
      count, type_name, required, length);
}

// The first piece of a decoded buffer; each further piece doubles the output.
constexpr uint64_t kFirstDecodedPiece = uint64_t(64) << 20;

// Decodes one compressed buffer of `count` values of T. The size comes from the field node, so
// the length prefix is not trusted for it (some writers store the compressed length there); only
// the prefix -1, bytes stored as they are, is honoured, and other negative prefixes are refused.
// The output grows from at most 64 MiB by doubling while the stream delivers its bytes, so a count
// that no stream backs never allocates its whole size.
template <class T>
Result<Vec<T>> decode_compressed(BatchState& s, const Descriptor& d, uint64_t count, std::string_view type_name) {
  // The template works in elements while the decoder works in bytes. The ceiling check on the next
  // line has to come before the product, because it is what keeps count * w within 64 bits.
  constexpr uint64_t w = sizeof(T);
  if (count > max_vec_elements<T>()) return oom_capacity();
  const uint64_t need = count * w;
  // The compressed bytes go to the batch's scratch, which keeps its capacity from buffer to buffer.
  const uint64_t pos = at(s, d);
  // The stored length is capped by what the source holds from this position on, so a huge length
  // in the file does not make the scratch grow beyond the source.
  const uint64_t present = pos < s.src.size() ? s.src.size() - pos : 0;
  s.scratch.resize(static_cast<size_t>(std::min<uint64_t>(static_cast<uint64_t>(d.length), present)));
  VEXIL_ASSIGN_OR_RETURN(size_t got, read_bounded(s.src, pos, s.scratch));
  s.scratch.resize(got);
  // The first 8 bytes are the length prefix. With fewer than that there is no prefix to read, and
  // the stream size got - 8 below would wrap.
  if (got < 8) return invalid_buffer(count, type_name, need, d.length);
  int64_t declared;
  // The prefix is copied out with memcpy because the scratch bytes carry no int64_t object to
  // point at. It is taken in host byte order; read_buffer and read_bytes refuse big-endian files
  // before they get here.
  std::memcpy(&declared, s.scratch.data(), 8);
  const std::span<const uint8_t> stream(s.scratch.data() + 8, got - 8);
  // A prefix of -1 marks bytes stored uncompressed. More bytes than needed are accepted and the
  // rest ignored, because writers may pad; fewer are refused before the output is allocated.
  if (declared == -1) {
    if (stream.size() < need) return invalid_buffer(count, type_name, need, d.length);
    VEXIL_ASSIGN_OR_RETURN(Vec<T> out, allocate_vec<T>(count));
    std::memcpy(out.data(), stream.data(), static_cast<size_t>(need));
    return out;
  }
  if (declared < 0) return invalid_buffer(count, type_name, need, d.length);
  IpcStreamDecoder decoder(*s.codec, stream);
  Vec<T> out;
  // Target counts elements, not bytes. For 8-byte values the first piece is 8388608 elements, so a
  // count of 20000000 is decoded in steps that end at 8388608, 16777216 and 20000000. The lower
  // bound of 1 keeps the loop moving whatever the element size.
  uint64_t target = std::min<uint64_t>(count, std::max<uint64_t>(1, kFirstDecodedPiece / w));
  while (out.size() < count) {
    const size_t from = out.size();
    try {
      // Growth is requested as the exact difference to the target, so that the vector does not
      // over-allocate on top of the doubling done here. The elements decoded so far are kept, and
      // the decoder continues its stream behind them.
      out.reserve_exact(static_cast<size_t>(target) - from);
    } catch (const std::bad_alloc&) {
      return oom_refused();
    }
    // The length is raised before the new elements have contents, and fill then writes them. If
    // fill fails, the function returns the error and the half-filled vector is dropped without
    // being seen by a caller.
    out.set_len(static_cast<size_t>(target));
    auto* bytes = reinterpret_cast<uint8_t*>(out.data());
    VEXIL_TRY(decoder.fill(std::span(bytes + from * w, static_cast<size_t>((target - from) * w))));
    target = std::min<uint64_t>(count, target * 2);
  }
  return out;
}

// The size a compressed buffer may decode to without trusting a length read from the file.
Status check_decoded_size(const Descriptor& d, uint64_t want) {
  // Neither codec expands a stream by more than this factor; larger claims are corrupt.
  constexpr uint64_t kMaxRatio = 1u << 16;
  // The 8 prefix bytes do not count as stream. A descriptor of 9 bytes leaves 1 stream byte and
  // may claim up to 65600 decoded bytes; one of 8 bytes or fewer may claim up to 64, which leaves
  // room for tiny or empty streams.
  const uint64_t stream = d.length > 8 ? static_cast<uint64_t>(d.length) - 8 : 0;
  if (want > stream * kMaxRatio + 64) {
    return EngineError::compute("out-of-spec: IPC: a compressed buffer of {} bytes cannot hold {} bytes",
                                d.length, want);
  }
  return ok();
}

// Loads one buffer of exactly count elements, the count coming from the field node or from offsets
// already read. The descriptor is taken in every case, even for a count of zero, so that the queue
// stays in step with the columns.
template <class T>
Result<Buffer<T>> read_buffer(BatchState& s, uint64_t count) {
  VEXIL_ASSIGN_OR_RETURN(Descriptor d, take_descriptor(s));
  constexpr uint64_t w = sizeof(T);
  if (s.codec) {
    // An empty compressed buffer may have no prefix at all, so nothing is decoded when no values
    // are wanted. The 8-byte minimum of decode_compressed would otherwise refuse it.
    if (count == 0) return Buffer<T>();
    if (!s.little_endian) return EngineError::compute("Reading compressed and big endian IPC");
    // The same ceiling is tested again in decode_compressed, but it is needed here already because
    // the next line multiplies count by the element size.
    if (count > max_vec_elements<T>()) return oom_capacity();
    VEXIL_TRY(check_decoded_size(d, count * w));
    VEXIL_ASSIGN_OR_RETURN(Vec<T> out, decode_compressed<T>(s, d, count, type_name<T>()));
    return Buffer<T>::from_vec(std::move(out));
  }
  // The product saturates instead of wrapping. A wrapped product could be small enough to pass the
  // length test below, while the saturated value exceeds any stored length and is refused there.
  const uint64_t required = count > std::numeric_limits<uint64_t>::max() / w ? std::numeric_limits<uint64_t>::max()
                                                                           : count * w;
  // A longer buffer is fine, since stored lengths may include padding and a row limit asks for
  // fewer values than are stored. The bytes past the required ones are not read.
  if (required > static_cast<uint64_t>(d.length)) {
    return invalid_buffer(count, type_name<T>(), required, d.length);
  }
  VEXIL_ASSIGN_OR_RETURN(Vec<T> out, allocate_vec<T>(count));
  auto bytes = std::span(reinterpret_cast<uint8_t*>(out.data()), static_cast<size_t>(required));
  VEXIL_TRY(read_exact(s.src, at(s, d), bytes));
  // Big-endian values are turned around one element at a time. An int32_t stored as 00 00 01 02
  // becomes 02 01 00 00, which a little-endian host reads as 258. Single-byte elements need no
  // change.
  if (!s.little_endian && w > 1) {
    for (size_t i = 0; i < count; ++i) std::reverse(bytes.data() + i * w, bytes.data() + (i + 1) * w);
  }
  return Buffer<T>::from_vec(std::move(out));
}

Result<Bitmap> read_bitmap(BatchState& s, uint64_t bits) {
  VEXIL_ASSIGN_OR_RETURN(Descriptor d, take_descriptor(s));
  // Bits are rounded up to whole bytes: 10 bits need (10 + 7) / 8 = 2 bytes. This size is used for
  // compressed bitmaps, while a plain one is read with its full stored length.
  const uint64_t nbytes = (bits + 7) / 8;
  Vec<uint8_t> bytes;
  if (s.codec) {
    VEXIL_TRY(check_decoded_size(d, nbytes));
    if (nbytes > 0) {
      VEXIL_ASSIGN_OR_RETURN(bytes, decode_compressed<uint8_t>(s, d, nbytes, "u8"));
    }
  } else {
    const uint64_t have = static_cast<uint64_t>(d.length);
    // The first half of the condition protects have * 8 from wrapping; a stored length that large
    // skips this test and is judged by the bytes really read. For example, 10 bits against a
    // stored length of 1 are refused, since 10 is more than 8.
    if (have <= std::numeric_limits<uint64_t>::max() / 8 && bits > have * 8) {
      return EngineError::compute("out-of-spec: InvalidBitmap {{ length: {}, number_of_bits: {} }}", bits, have * 8);
    }
    VEXIL_ASSIGN_OR_RETURN(bytes, read_capped(s.src, at(s, d), have));
  }
  // The read above is capped by the source, so a file that ends early gives fewer bytes than its
  // descriptor states. This check compares the bits with the bytes that arrived and covers both
  // branches.
  if (bits > uint64_t(bytes.size()) * 8) {
    return EngineError::invalid_operation(
        "The offset + length of the bitmap ({}) must be `<=` to the number of bytes times 8 ({})", bits,
        bytes.size() * 8);
  }
  return bitmap_from_bytes(std::move(bytes), bits);
}

Result<std::optional<Bitmap>> read_validity(BatchState& s, const IpcFieldNode& node, uint64_t n) {
  // A field node without nulls still owns a validity entry. The entry is removed unread and the
  // column gets no bitmap, which stands for all rows valid. Without the removal the validity entry
  // would be taken for the values buffer.
  if (node.null_count <= 0) {
    VEXIL_ASSIGN_OR_RETURN(Descriptor unused, take_descriptor(s));
    (void)unused;
    return std::optional<Bitmap>();
  }
  VEXIL_ASSIGN_OR_RETURN(Bitmap b, read_bitmap(s, n));
  return std::optional<Bitmap>(std::move(b));
}

// Loads a buffer whose size no field node states, as the data buffers of view columns are.
// Uncompressed, the descriptor gives the size; compressed, the prefix does, so it is read once
// here and again as part of the buffer in decode_compressed.
Result<Buffer<uint8_t>> read_bytes(BatchState& s) {
  VEXIL_ASSIGN_OR_RETURN(Descriptor d, take_descriptor(s));
  if (!s.codec) {
    VEXIL_ASSIGN_OR_RETURN(Vec<uint8_t> v, read_capped(s.src, at(s, d), static_cast<uint64_t>(d.length)));
    return Buffer<uint8_t>::from_vec(std::move(v));
  }
  if (!s.little_endian) return EngineError::compute("Reading compressed and big endian IPC");
  // No field node gives the size of a data buffer: it is the length prefix.
  uint8_t prefix[8];
  if (d.length < 8) return invalid_buffer(0, "u8", 8, d.length);
  VEXIL_TRY(read_exact(s.src, at(s, d), prefix));
  int64_t declared;
  std::memcpy(&declared, prefix, 8);
  // Of the negative prefixes, -1 alone has a meaning. The others are refused before the cast below
  // could turn them into enormous sizes.
  if (declared < -1) return invalid_buffer(0, "u8", 0, d.length);
  const uint64_t want = declared == -1 ? static_cast<uint64_t>(d.length) - 8 : static_cast<uint64_t>(declared);
  // A stored buffer, marked by -1, takes its size from the descriptor and needs no test of the
  // expansion. A declared size comes straight from the file and has to be plausible for the
  // compressed length before anything is allocated for it.
  if (declared != -1) VEXIL_TRY(check_decoded_size(d, want));
  if (want == 0) return Buffer<uint8_t>();
  VEXIL_ASSIGN_OR_RETURN(Vec<uint8_t> out, decode_compressed<uint8_t>(s, d, want, "u8"));
  return Buffer<uint8_t>::from_vec(std::move(out));
}

// Takes the field node of one column. Its callers count on a length that is not negative, because
// they cast it to an unsigned row count. The null count is passed on unchecked, and read_validity
// treats a negative one like zero.
Result<IpcFieldNode> take_node(BatchState& s, const ArrowDataType& dtype) {
  if (s.nodes.empty()) {
    return EngineError::compute("IPC: unable to fetch the field for {}\n\nThe file or stream is corrupted.",
                                dtype.debug());
  }
  IpcFieldNode node = s.nodes.front();
  s.nodes.pop_front();
  if (node.length < 0) return ipc_format_error(IpcFormatViolation::NegativeFooterLength);
  return node;
}

// Rows to load for a column: the node's length, or the limit if that is smaller. Values and
// offsets buffers are then asked for that many entries, which is how a limited read avoids loading
// the remainder of each buffer.
uint64_t cut(const IpcFieldNode& node, std::optional<size_t> limit) {
  const auto n = static_cast<uint64_t>(node.length);
  return limit ? std::min<uint64_t>(n, *limit) : n;
}

template <class T>
ArrayRef boxed(T&& a) {
  return std::make_unique<std::decay_t<T>>(std::forward<T>(a));
}

// Declared ahead because the nested loaders below and read_column call each other.
Result<ArrayRef> read_column(BatchState& s, const Field& field, const IpcField& ipc, std::optional<size_t> limit);

// Offsets of n + 1 entries; a missing or short offsets buffer reads as the single offset 0.
template <class O>
Result<OffsetsBuffer<O>> read_offsets(BatchState& s, uint64_t n) {
  auto raw = read_buffer<O>(s, n + 1);
  if (!raw) {
    Vec<O> zero(1, O(0));
    raw = Buffer<O>::from_vec(std::move(zero));
  }
  return OffsetsBuffer<O>::try_from_buffer(std::move(*raw));
}

template <class A, class O>
Result<ArrayRef> read_binary(BatchState& s, const ArrowDataType& dtype, std::optional<size_t> limit) {
  // The order of the takes is the order of the entries in the batch: node, validity, offsets,
  // values. Moving one of these lines would hand a buffer to the wrong role.
  VEXIL_ASSIGN_OR_RETURN(IpcFieldNode node, take_node(s, dtype));
  const uint64_t n = cut(node, limit);
  VEXIL_ASSIGN_OR_RETURN(std::optional<Bitmap> validity, read_validity(s, node, n));
  // A column of n rows has n + 1 offsets, each row lying between two neighbours. If the buffer
  // cannot be read, the single offset 0 describes a column of zero rows; as a top-level column in
  // a batch that has rows, it fails the equal-length check in read_ipc_batch at the latest.
  auto raw = read_buffer<O>(s, n + 1);
  if (!raw) raw = Buffer<O>::from_vec(Vec<O>(1, O(0)));
  // The last offset tells how many value bytes the loaded rows reach, so with a row limit just the
  // front of the values is read. With offsets 0, 3, 3, 8 that is 8 bytes. A negative last offset
  // asks for zero bytes, which keeps the cast from producing a huge count.
  const O last = raw->size() > 0 ? (*raw)[raw->size() - 1] : O(0);
  VEXIL_ASSIGN_OR_RETURN(Buffer<uint8_t> values, read_buffer<uint8_t>(s, last < 0 ? 0 : static_cast<uint64_t>(last)));
  VEXIL_ASSIGN_OR_RETURN(OffsetsBuffer<O> offsets, OffsetsBuffer<O>::try_from_buffer(std::move(*raw)));
  VEXIL_ASSIGN_OR_RETURN(A a, A::try_new(dtype, std::move(offsets), std::move(values), std::move(validity)));
  return boxed(std::move(a));
}

template <class O>
Result<ArrayRef> read_list(BatchState& s, const Field& field, const IpcField& ipc, std::optional<size_t> limit) {
  const ArrowDataType& dtype = field.dtype;
  VEXIL_ASSIGN_OR_RETURN(IpcFieldNode node, take_node(s, dtype));
  const uint64_t n = cut(node, limit);
  VEXIL_ASSIGN_OR_RETURN(std::optional<Bitmap> validity, read_validity(s, node, n));
  VEXIL_ASSIGN_OR_RETURN(OffsetsBuffer<O> offsets, read_offsets<O>(s, n));
  if (ipc.fields.empty()) return EngineError::compute("out-of-spec: IPC field of {} has no child", dtype.debug());
  const Field& child = dtype.strip_extension().child();
  // The child needs no more rows than the last offset refers to, so that offset becomes the
  // child's limit. Offsets 0, 2, 5 load at most 5 child rows, whatever length the child's node
  // states. The offsets must therefore be complete before the recursion starts.
  VEXIL_ASSIGN_OR_RETURN(ArrayRef values, read_column(s, child, ipc.fields[0], static_cast<size_t>(offsets.last())));
  // Maps share the layout of lists with 32-bit offsets and differ in the array type built at the
  // end. The constexpr test keeps the map branch out of the 64-bit instantiation.
  if (dtype.strip_extension().is(ArrowTypeTag::Map)) {
    if constexpr (std::is_same_v<O, int32_t>) {
      VEXIL_ASSIGN_OR_RETURN(MapArray a, MapArray::try_new(dtype, std::move(offsets), std::move(values),
                                                           std::move(validity)));
      return boxed(std::move(a));
    }
  }
  VEXIL_ASSIGN_OR_RETURN(ListArray<O> a, ListArray<O>::try_new(dtype, std::move(offsets), std::move(values),
                                                               std::move(validity)));
  return boxed(std::move(a));
}

template <class K>
Result<ArrayRef> read_view(BatchState& s, const ArrowDataType& dtype, std::optional<size_t> limit) {
  VEXIL_ASSIGN_OR_RETURN(IpcFieldNode node, take_node(s, dtype));
  const uint64_t n = cut(node, limit);
  VEXIL_ASSIGN_OR_RETURN(std::optional<Bitmap> validity, read_validity(s, node, n));
  VEXIL_ASSIGN_OR_RETURN(Buffer<View> views, read_buffer<View>(s, n));
  // View columns own a varying number of data buffers, and the batch lists that number in a queue
  // of its own, one entry for each view column. The entry is taken even if it is zero, or the next
  // view column would use this one's count.
  if (s.variadic.empty()) {
    return EngineError::compute("IPC: unable to fetch the variadic buffers\n\nThe file or stream is corrupted.");
  }
  const uint64_t count = s.variadic.front();
  s.variadic.pop_front();
  // Checked before the reserve, so the allocation is bounded by the buffers the batch really
  // lists. A negative count in the file was cast to a very large unsigned number and is refused
  // here as well.
  if (count > s.buffers.size()) return EngineError::compute("out-of-spec: IPC: missing variadic buffer");
  auto data = std::make_shared<ViewBuffers>();
  data->reserve(static_cast<size_t>(count));
  for (uint64_t i = 0; i < count; ++i) {
    VEXIL_ASSIGN_OR_RETURN(Buffer<uint8_t> b, read_bytes(s));
    data->push_back(std::move(b));
  }
  VEXIL_ASSIGN_OR_RETURN(BinaryViewArrayGeneric<K> a,
                         BinaryViewArrayGeneric<K>::try_new(dtype, std::move(views), std::move(data),
                                                            std::move(validity)));
  return boxed(std::move(a));
}

Result<ArrayRef> read_union(BatchState& s, const Field& field, const IpcField& ipc, std::optional<size_t> limit) {
  const ArrowDataType& dtype = field.dtype;
  VEXIL_ASSIGN_OR_RETURN(IpcFieldNode node, take_node(s, dtype));
  // For older batches the extra validity entry comes first, before the type ids. It is removed
  // directly, so its offset and length are not looked at.
  if (!s.v5) {
    if (s.buffers.empty()) return EngineError::compute("out-of-spec: IPC: missing validity buffer.");
    s.buffers.pop_front();
  }
  const uint64_t n = cut(node, limit);
  VEXIL_ASSIGN_OR_RETURN(Buffer<int8_t> types, read_buffer<int8_t>(s, n));
  const UnionType& u = dtype.strip_extension().union_type();
  std::optional<Buffer<int32_t>> offsets;
  // Dense unions carry one offset for each row into the chosen child and so own one more buffer;
  // sparse unions have none, and taking one here would shift all entries that follow.
  if (u.mode == UnionMode::Dense) {
    VEXIL_ASSIGN_OR_RETURN(Buffer<int32_t> o, read_buffer<int32_t>(s, n));
    offsets = std::move(o);
  }
  std::vector<ArrayRef> children;
  const size_t k = std::min(u.fields.size(), ipc.fields.size());
  for (size_t i = 0; i < k; ++i) {
    // Children are read without the row limit, because the rows of a dense union point into them
    // by offset and the n rows kept may refer to any position of a child.
    VEXIL_ASSIGN_OR_RETURN(ArrayRef c, read_column(s, u.fields[i], ipc.fields[i], std::nullopt));
    children.push_back(std::move(c));
  }
  VEXIL_ASSIGN_OR_RETURN(UnionArray a, UnionArray::try_new(dtype, std::move(types), std::move(children),
                                                           std::move(offsets)));
  return boxed(std::move(a));
}

// Dispatches on the physical type, after which the loaders agree on one order: take the node, cut
// the row count, read the validity, read the own buffers, then recurse into children depth first.
// A type added here needs the matching takes in skip_column, or projected reads would fall out of
// step.
Result<ArrayRef> read_column(BatchState& s, const Field& field, const IpcField& ipc, std::optional<size_t> limit) {
  const ArrowDataType& dtype = field.dtype;
  const PhysicalKind kind = dtype.to_physical_type();
  switch (kind.type) {
    case PhysicalType::Null: {
      VEXIL_ASSIGN_OR_RETURN(IpcFieldNode node, take_node(s, dtype));
      // No buffer bounds a Null column's length, yet its all-unset validity is allocated: a length
      // past what a column may hold is refused instead of allocated.
      const uint64_t n = cut(node, limit);
      // The test uses the row count after the limit. A node that claims more rows is accepted when
      // the limit brings the count down to what a column may hold.
      if (n > kMaxIpcColumnRows) {
        return EngineError::compute("out-of-spec: IPC: a Null column of {} rows exceeds the {} rows a column holds", n,
                                    kMaxIpcColumnRows);
      }
      VEXIL_ASSIGN_OR_RETURN(NullArray a, NullArray::try_new(dtype, static_cast<size_t>(n)));
      return boxed(std::move(a));
    }
    case PhysicalType::Boolean: {
      VEXIL_ASSIGN_OR_RETURN(IpcFieldNode node, take_node(s, dtype));
      const uint64_t n = cut(node, limit);
      VEXIL_ASSIGN_OR_RETURN(std::optional<Bitmap> validity, read_validity(s, node, n));
      VEXIL_ASSIGN_OR_RETURN(Bitmap values, read_bitmap(s, n));
      VEXIL_ASSIGN_OR_RETURN(BooleanArray a, BooleanArray::try_new(dtype, std::move(values), std::move(validity)));
      return boxed(std::move(a));
    }
    case PhysicalType::Primitive:
      switch (kind.primitive_type()) {
        case PrimitiveType::Int256:
        case PrimitiveType::UInt128:
        case PrimitiveType::DaysMs:
        case PrimitiveType::MonthDayNano:
          // Kinds without a loader: the file's contents, not the engine, are at fault.
          return EngineError::compute("operator does not support primitive `{}`",
                                      primitive_type_name(kind.primitive_type()));
        default: break;
      }
      // The type ids choose T once, and the lambda then loads node, validity and values for it.
      // The element width, the byte swap and the name used in errors all follow from T.
      return visit_primitive(kind.primitive_type(), [&]<class T>(std::type_identity<T>) -> Result<ArrayRef> {
        VEXIL_ASSIGN_OR_RETURN(IpcFieldNode node, take_node(s, dtype));
        const uint64_t n = cut(node, limit);
        VEXIL_ASSIGN_OR_RETURN(std::optional<Bitmap> validity, read_validity(s, node, n));
        VEXIL_ASSIGN_OR_RETURN(Buffer<T> values, read_buffer<T>(s, n));
        VEXIL_ASSIGN_OR_RETURN(PrimitiveArray<T> a,
                               PrimitiveArray<T>::try_new(dtype, std::move(values), std::move(validity)));
        return boxed(std::move(a));
      });
    case PhysicalType::Binary: return read_binary<BinaryArray<int32_t>, int32_t>(s, dtype, limit);
    case PhysicalType::LargeBinary: return read_binary<BinaryArray<int64_t>, int64_t>(s, dtype, limit);
    case PhysicalType::Utf8: return read_binary<Utf8Array<int32_t>, int32_t>(s, dtype, limit);
    case PhysicalType::LargeUtf8: return read_binary<Utf8Array<int64_t>, int64_t>(s, dtype, limit);
    case PhysicalType::FixedSizeBinary: {
      VEXIL_ASSIGN_OR_RETURN(IpcFieldNode node, take_node(s, dtype));
      const uint64_t n = cut(node, limit);
      VEXIL_ASSIGN_OR_RETURN(std::optional<Bitmap> validity, read_validity(s, node, n));
      VEXIL_ASSIGN_OR_RETURN(const size_t width, fixed_size_binary_size(dtype));
      // A product past 64 bits saturates, which no buffer holds.
      const uint64_t bytes =
          n > std::numeric_limits<uint64_t>::max() / width ? std::numeric_limits<uint64_t>::max() : n * width;
      VEXIL_ASSIGN_OR_RETURN(Buffer<uint8_t> values, read_buffer<uint8_t>(s, bytes));
      VEXIL_ASSIGN_OR_RETURN(FixedSizeBinaryArray a,
                             FixedSizeBinaryArray::try_new(dtype, std::move(values), std::move(validity)));
      return boxed(std::move(a));
    }
    case PhysicalType::List: return read_list<int32_t>(s, field, ipc, limit);
    case PhysicalType::LargeList: return read_list<int64_t>(s, field, ipc, limit);
    case PhysicalType::Map: return read_list<int32_t>(s, field, ipc, limit);
    case PhysicalType::FixedSizeList: {
      VEXIL_ASSIGN_OR_RETURN(IpcFieldNode node, take_node(s, dtype));
      const uint64_t n = cut(node, limit);
      VEXIL_ASSIGN_OR_RETURN(std::optional<Bitmap> validity, read_validity(s, node, n));
      const uint64_t width = dtype.strip_extension().fixed_size();
      // Zero has to be refused before the width is used as a divisor, both for the child limit and
      // for the length derived from the child.
      if (width == 0) return EngineError::compute("not yet implemented: Cannot read zero sized arrays from IPC");
      if (ipc.fields.empty()) {
        return EngineError::compute("out-of-spec: IPC field of {} has no child", dtype.debug());
      }
      std::optional<size_t> child_limit;
      if (limit) {
        // The limit is in lists while the child counts elements: 10 lists of width 3 allow 30
        // child rows. A product that would not fit saturates, which amounts to no limit for the
        // child.
        child_limit = *limit > std::numeric_limits<size_t>::max() / width ? std::numeric_limits<size_t>::max()
                                                                          : *limit * static_cast<size_t>(width);
      }
      VEXIL_ASSIGN_OR_RETURN(ArrayRef values,
                             read_column(s, dtype.strip_extension().child(), ipc.fields[0], child_limit));
      // The length follows the child; a node disagreeing with it fails in the validity check.
      const size_t length = values->len() / static_cast<size_t>(width);
      VEXIL_ASSIGN_OR_RETURN(FixedSizeListArray a, FixedSizeListArray::try_new(dtype, length, std::move(values),
                                                                               std::move(validity)));
      return boxed(std::move(a));
    }
    case PhysicalType::Struct: {
      VEXIL_ASSIGN_OR_RETURN(IpcFieldNode node, take_node(s, dtype));
      const uint64_t n = cut(node, limit);
      VEXIL_ASSIGN_OR_RETURN(std::optional<Bitmap> validity, read_validity(s, node, n));
      const std::vector<Field>& fields = dtype.strip_extension().fields();
      std::vector<ArrayRef> children;
      // The schema and the field layouts are walked together, so the shorter of the two decides
      // how many children are read. A struct left with too few children is for the array's
      // constructor to judge.
      const size_t k = std::min(fields.size(), ipc.fields.size());
      for (size_t i = 0; i < k; ++i) {
        VEXIL_ASSIGN_OR_RETURN(ArrayRef c, read_column(s, fields[i], ipc.fields[i], limit));
        children.push_back(std::move(c));
      }
      // The row count is passed explicitly, because a struct owns no values buffer and may have no
      // children from which a length could be taken.
      VEXIL_ASSIGN_OR_RETURN(StructArray a, StructArray::try_new(dtype, static_cast<size_t>(n), std::move(children),
                                                                 std::move(validity)));
      return boxed(std::move(a));
    }
    case PhysicalType::Union: return read_union(s, field, ipc, limit);
    case PhysicalType::Dictionary:
      return visit_dictionary_key(kind.key_type(), [&]<class K>(std::type_identity<K>) -> Result<ArrayRef> {
        // A dictionary column stores just its keys in the record batch. The id from the field
        // layout leads to the values, and both the id and the values are checked before the node
        // is taken.
        if (!ipc.dict_id) return EngineError::compute("out-of-spec: Dictionary has no id.");
        const auto found = s.dictionaries.find(*ipc.dict_id);
        if (found == s.dictionaries.end()) {
          std::string ids;
          // The ids present are listed in the error, separated by commas, so that a missing
          // dictionary batch can be told from a wrong id in the schema.
          for (const auto& [id, values] : s.dictionaries) ids += (ids.empty() ? "" : ", ") + std::to_string(id);
          return EngineError::compute("Dictionary id {} not found. Valid ids: {{{}}}", *ipc.dict_id, ids);
        }
        VEXIL_ASSIGN_OR_RETURN(IpcFieldNode node, take_node(s, dtype));
        const uint64_t n = cut(node, limit);
        VEXIL_ASSIGN_OR_RETURN(std::optional<Bitmap> validity, read_validity(s, node, n));
        VEXIL_ASSIGN_OR_RETURN(Buffer<K> values, read_buffer<K>(s, n));
        VEXIL_ASSIGN_OR_RETURN(PrimitiveArray<K> keys,
                               PrimitiveArray<K>::try_new(ArrowDataType::from_integer_type(kind.key_type()),
                                                          std::move(values), std::move(validity)));
        // The array gets its own boxed clone of the values, so the entry in the map stays
        // available for further columns and batches that use the same id. The keys are checked
        // against the values in the constructor call or not at all; nothing here compares them.
        VEXIL_ASSIGN_OR_RETURN(DictionaryArray<K> a,
                               DictionaryArray<K>::try_new(dtype, std::move(keys), found->second->boxed_clone()));
        return boxed(std::move(a));
      });
    case PhysicalType::BinaryView: return read_view<BytesKind>(s, dtype, limit);
    case PhysicalType::Utf8View: return read_view<TextKind>(s, dtype, limit);
  }
  VEXIL_UNREACHABLE();
}

// Skips: take the entries of one column without reading a byte.
Status pop_node(BatchState& s, std::string_view what) {
  if (s.nodes.empty()) {
    return EngineError::compute("out-of-spec: IPC: unable to fetch the field for {}. The file or stream is corrupted.",
                                what);
  }
  s.nodes.pop_front();
  return ok();
}
Status pop_buffer(BatchState& s, std::string_view what) {
  if (s.buffers.empty()) return EngineError::compute("out-of-spec: IPC: missing {} buffer.", what);
  s.buffers.pop_front();
  return ok();
}

// Mirrors the takes of read_column for each type and reads nothing from the source. Buffer offsets
// and lengths are not examined, so a damaged entry in a column that is not projected does not stop
// the read; a missing entry does.
Status skip_column(BatchState& s, const ArrowDataType& dtype) {
  const ArrowDataType& t = dtype.strip_extension();
  switch (t.to_physical_type().type) {
    case PhysicalType::Null: return pop_node(s, "null");
    case PhysicalType::Boolean:
      VEXIL_TRY(pop_node(s, "boolean"));
      VEXIL_TRY(pop_buffer(s, "validity"));
      return pop_buffer(s, "values");
    case PhysicalType::Primitive:
    // Dictionary columns are skipped like primitive ones, since the batch holds only a node, a
    // validity and a keys buffer for them. The values live in dictionary batches and own no
    // entries here.
    case PhysicalType::Dictionary:
      VEXIL_TRY(pop_node(s, "primitive"));
      VEXIL_TRY(pop_buffer(s, "validity"));
      return pop_buffer(s, "values");
    case PhysicalType::Binary:
    case PhysicalType::LargeBinary:
    case PhysicalType::Utf8:
    case PhysicalType::LargeUtf8: {
      const bool text = t.is(ArrowTypeTag::Utf8) || t.is(ArrowTypeTag::LargeUtf8);
      VEXIL_TRY(pop_node(s, text ? "utf8" : "binary"));
      VEXIL_TRY(pop_buffer(s, "validity"));
      VEXIL_TRY(pop_buffer(s, "offsets"));
      return pop_buffer(s, "values");
    }
    case PhysicalType::FixedSizeBinary:
      VEXIL_TRY(pop_node(s, "fixed-size binary"));
      VEXIL_TRY(pop_buffer(s, "validity"));
      return pop_buffer(s, "values");
    case PhysicalType::List:
    case PhysicalType::LargeList:
    case PhysicalType::Map:
      VEXIL_TRY(pop_node(s, t.is(ArrowTypeTag::Map) ? "map" : "list"));
      VEXIL_TRY(pop_buffer(s, "validity"));
      VEXIL_TRY(pop_buffer(s, "offsets"));
      return skip_column(s, t.child().dtype);
    case PhysicalType::FixedSizeList:
      VEXIL_TRY(pop_node(s, "fixed-size list"));
      VEXIL_TRY(pop_buffer(s, "validity"));
      return skip_column(s, t.child().dtype);
    case PhysicalType::Struct:
      VEXIL_TRY(pop_node(s, "struct"));
      VEXIL_TRY(pop_buffer(s, "validity"));
      for (const Field& f : t.fields()) VEXIL_TRY(skip_column(s, f.dtype));
      return ok();
    case PhysicalType::Union: {
      VEXIL_TRY(pop_node(s, "union"));
      // Before V5 a union has a validity entry ahead of its type ids. The unconditional take after
      // it removes the type ids, although its error text says validity. An old dense union thus
      // gives up three buffers, a new sparse one a single buffer.
      if (!s.v5) VEXIL_TRY(pop_buffer(s, "validity"));
      VEXIL_TRY(pop_buffer(s, "validity"));
      if (t.union_type().mode == UnionMode::Dense) VEXIL_TRY(pop_buffer(s, "offsets"));
      for (const Field& f : t.union_type().fields) VEXIL_TRY(skip_column(s, f.dtype));
      return ok();
    }
    case PhysicalType::BinaryView:
    case PhysicalType::Utf8View: {
      VEXIL_TRY(pop_node(s, "utf8"));
      VEXIL_TRY(pop_buffer(s, "validity"));
      VEXIL_TRY(pop_buffer(s, "views"));
      if (s.variadic.empty()) {
        return EngineError::compute("IPC: unable to fetch the variadic buffers\n\nThe file or stream is corrupted.");
      }
      // The count is not compared with the queue first, as nothing is allocated for it. An
      // excessive count simply runs into the empty queue and ends there with the error.
      const uint64_t c = s.variadic.front();
      s.variadic.pop_front();
      for (uint64_t i = 0; i < c; ++i) {
        if (s.buffers.empty()) return EngineError::compute("out-of-spec: IPC: missing variadic buffer");
        s.buffers.pop_front();
      }
      return ok();
    }
  }
  VEXIL_UNREACHABLE();
}

// Reads a RecordBatch table: every column, or the ascending `projection` with the others skipped.
Result<IpcBatch> read_ipc_batch(const fb::RecordBatch* batch, const ArrowFieldSchema& schema,
                                const std::vector<IpcField>& ipc_fields, bool little_endian,
                                const std::vector<size_t>* projection, std::optional<size_t> limit,
                                const IpcDictionaries& dictionaries, const IpcSource& src, uint64_t body_offset,
                                std::vector<uint8_t>& scratch, bool v5 = true) {
  // Checked up front because the loop over the columns indexes the schema and the layouts with the
  // same position.
  if (schema.len() != ipc_fields.size()) {
    return EngineError::compute("out-of-spec: IPC: the schema has {} fields and {} field layouts", schema.len(),
                                ipc_fields.size());
  }
  // The braces fill the members in declaration order, so a member added to BatchState has to be
  // placed here too. The codec starts empty and the three queues are filled below, before the
  // first column is read.
  BatchState s{src, body_offset, little_endian, std::nullopt, v5, {}, {}, {}, dictionaries, scratch};
  if (batch->buffers() == nullptr) return ipc_format_error(IpcFormatViolation::MissingMessageBuffers);
  if (const auto* counts = batch->variadic_buffer_counts()) {
    for (flatbuffers::uoffset_t i = 0; i < counts->size(); ++i) {
      s.variadic.push_back(static_cast<uint64_t>(ipc_vector_at(*counts, i)));
    }
  }
  uint64_t sum = 0;
  const auto& buffers = *batch->buffers();
  for (flatbuffers::uoffset_t i = 0; i < buffers.size(); ++i) {
    const fb::Buffer b = ipc_vector_at(buffers, i);
    // Negative lengths are refused before the sum, where the cast would add an enormous number.
    // Negative offsets are left to take_descriptor, so they matter only for buffers that are
    // really loaded.
    if (b.length() < 0) return ipc_format_error(IpcFormatViolation::NegativeFooterLength);
    sum += static_cast<uint64_t>(b.length());
    s.buffers.push_back({b.offset(), b.length()});
  }
  // The buffers of one batch cannot together be longer than the whole source, so a larger sum
  // shows corrupt lengths before any column is loaded.
  if (sum > src.size()) {
    return EngineError::compute("out-of-spec: InvalidBuffersLength {{ buffers_size: {}, file_size: {} }}", sum,
                                src.size());
  }
  if (batch->nodes() == nullptr) return ipc_format_error(IpcFormatViolation::MissingMessageNodes);
  const auto& nodes = *batch->nodes();
  for (flatbuffers::uoffset_t i = 0; i < nodes.size(); ++i) {
    const fb::FieldNode n = ipc_vector_at(nodes, i);
    s.nodes.push_back({n.length(), n.null_count()});
  }
  if (const fb::BodyCompression* c = batch->compression()) {
    const int8_t codec = c->codec();
    // The codec comes from the file as a plain byte: 0 is LZ4 frames and 1 is Zstandard. Any other
    // value is reported as an unknown enum tag instead of being passed to a decoder.
    if (codec != 0 && codec != 1) {
      FlatbufferError e;
      e.type_name = "BodyCompression";
      e.method = "codec";
      e.kind = FlatbufferErrorKind::UnknownEnumTag;
      e.value = codec;
      return ipc_format_error(IpcFormatViolation::InvalidFlatbufferCompression, e);
    }
    s.codec = codec == 0 ? IpcCompression::Lz4Frame : IpcCompression::Zstd;
  }
  IpcBatch out;
  size_t next = 0;
  for (size_t i = 0; i < schema.len(); ++i) {
    const Field& f = schema.get_at_index(i)->value;
    // One cursor walks the projection alongside the schema, which works because the projection is
    // ascending. With positions 1 and 3 out of four columns, column 0 is skipped, 1 read, 2
    // skipped, 3 read. In an unsorted list, a position smaller than its predecessor would not be
    // matched and the cursor would stop there.
    if (projection == nullptr || (next < projection->size() && (*projection)[next] == i)) {
      VEXIL_ASSIGN_OR_RETURN(ArrayRef a, read_column(s, f, ipc_fields[i], limit));
      out.arrays.push_back(std::move(a));
      ++next;
    } else {
      VEXIL_TRY(skip_column(s, f.dtype));
    }
  }
  if (batch->length() < 0) return ipc_format_error(IpcFormatViolation::NegativeFooterLength);
  out.length = static_cast<size_t>(batch->length());
  // The limit cuts the batch length in the same way as cut does for the columns, so the comparison
  // below still holds for a limited read. Column nodes that disagree with the batch's own row
  // count are refused there.
  if (limit) out.length = std::min(out.length, *limit);
  for (const ArrayRef& a : out.arrays) {
    VEXIL_ENSURE(a->len() == out.length, ComputeError,
                 "RecordBatch requires all its arrays to have an equal number of rows");
  }
  return out;
}

// The first field carrying dictionary `id`, outer fields before the fields nested in them.
const Field* find_in_type(int64_t id, const Field& field, const IpcField& ipc, const IpcField** found_ipc) {
  // The field itself is tested before its children, so the outermost match wins. The layout is
  // written to the out parameter on a match alone; callers must look at the returned pointer
  // before using it.
  if (ipc.dict_id && *ipc.dict_id == id) {
    *found_ipc = &ipc;
    return &field;
  }
  const ArrowDataType& t = field.dtype;
  switch (t.tag()) {
    case ArrowTypeTag::List:
    case ArrowTypeTag::LargeList:
    case ArrowTypeTag::FixedSizeList:
    case ArrowTypeTag::Map:
      if (ipc.fields.empty()) return nullptr;
      return find_in_type(id, t.child(), ipc.fields[0], found_ipc);
    case ArrowTypeTag::Struct:
    case ArrowTypeTag::Union: {
      const std::vector<Field>& fs = t.is(ArrowTypeTag::Struct) ? t.fields() : t.union_type().fields;
      // Fields are searched left to right, each one to its full depth before its neighbour, and
      // the shorter of the two lists bounds the walk so that no field is visited without its
      // layout.
      for (size_t i = 0; i < std::min(fs.size(), ipc.fields.size()); ++i) {
        if (const Field* f = find_in_type(id, fs[i], ipc.fields[i], found_ipc)) return f;
      }
      return nullptr;
    }
    default: return nullptr;
  }
}

Status read_ipc_dictionary_batch(const fb::DictionaryBatch* dict, const IpcFileMetadata& meta,
                                 IpcDictionaries& dictionaries, const IpcSource& src, uint64_t body_offset,
                                 std::vector<uint8_t>& scratch) {
  // A delta batch would append to the values already held for the id. It is refused, because this
  // function replaces the entry and would otherwise lose the earlier values.
  if (dict->is_delta()) return EngineError::compute("delta dictionary batches not supported");
  const int64_t id = dict->id();
  const Field* field = nullptr;
  const IpcField* ipc = nullptr;
  const ArrowFieldSchema& schema = *meta.schema;
  // A dictionary batch carries an id but no type. The type is found by searching the schema for
  // the field that uses the id, and the search stops at the first match.
  for (size_t i = 0; i < schema.len() && i < meta.ipc_schema.fields.size() && field == nullptr; ++i) {
    field = find_in_type(id, schema.get_at_index(i)->value, meta.ipc_schema.fields[i], &ipc);
  }
  if (field == nullptr) return EngineError::compute("out-of-spec: InvalidId {{ requested_id: {} }}", id);
  if (dict->data() == nullptr) return ipc_format_error(IpcFormatViolation::MissingData);
  const ArrowDataType& t = field->dtype.strip_extension();
  if (!t.is(ArrowTypeTag::Dictionary)) {
    return EngineError::compute("out-of-spec: InvalidIdDataType {{ requested_id: {} }}", id);
  }
  // The values travel as a record batch with one column, so a schema with one unnamed field of the
  // dictionary's value type is built and the normal batch reader is reused on it.
  ArrowFieldSchema values_schema;
  values_schema.insert(NameStr(""), Field("", t.dictionary_values(), false));
  IpcField values_ipc = *ipc;
  // The copied layout keeps its child layouts, which nested values need, but loses the id: the
  // column being read holds the values and is not itself encoded with this dictionary.
  values_ipc.dict_id.reset();
  // The map is passed along while it is being filled, so values that contain dictionary columns of
  // their own find the dictionaries that came earlier in the footer. No projection and no limit
  // are given, as keys may refer to any value.
  VEXIL_ASSIGN_OR_RETURN(IpcBatch b, read_ipc_batch(dict->data(), values_schema, {values_ipc},
                                                    meta.ipc_schema.little_endian, nullptr, std::nullopt,
                                                    dictionaries, src, body_offset, scratch));
  if (b.arrays.size() != 1) return ipc_format_error(IpcFormatViolation::MissingData);
  dictionaries[id] = SharedArray(std::move(b.arrays[0]));
  return ok();
}

// Reads the message at `offset` into `scratch`: an optional continuation marker, the length, the
// flatbuffer (capped by the bytes the file holds).
Result<const fb::Message*> read_message(const IpcSource& src, int64_t offset, std::vector<uint8_t>& scratch) {
  if (offset < 0) return ipc_format_error(IpcFormatViolation::NegativeFooterLength);
  auto pos = static_cast<uint64_t>(offset);
  uint8_t word[4];
  VEXIL_TRY(read_exact(src, pos, word));
  pos += 4;
  uint32_t marker;
  std::memcpy(&marker, word, 4);
  // The continuation marker is optional because older files start the message with the length
  // itself. If the first word is the marker, the next word is the length; if not, the word just
  // read already is the length and stays in the buffer.
  if (marker == kIpcContinuation) {
    VEXIL_TRY(read_exact(src, pos, word));
    pos += 4;
  }
  int32_t length;
  std::memcpy(&length, word, 4);
  if (length < 0) return ipc_format_error(IpcFormatViolation::UnexpectedNegativeInteger);
  // The flatbuffer's stated length is up to 2147483647 bytes, and the capped read bounds the
  // allocation by the source. A message cut short by the end of the source goes on to the
  // verification with the bytes that are there.
  VEXIL_ASSIGN_OR_RETURN(Vec<uint8_t> bytes, read_capped(src, pos, static_cast<uint64_t>(length)));
  scratch.assign(bytes.data(), bytes.data() + bytes.size());
  // The returned message points into scratch, so the vector must stay alive and unchanged while
  // the message or any batch table taken from it is in use.
  return verified_ipc_message(scratch);
}

}  // namespace

// The size is asked for once and kept, so all later bounds refer to the file as it was when the
// source was opened.
Result<FileIpcSource> FileIpcSource::open(const File& file) {
  VEXIL_ASSIGN_OR_RETURN(uint64_t size, file.size());
  return FileIpcSource(file, size);
}

Result<size_t> FileIpcSource::read_at(uint64_t offset, std::span<uint8_t> buf) const {
  // A position at or past the end gives zero bytes and no error, the signal on which read_bounded
  // stops. It also keeps size_ - offset from wrapping in the line that follows.
  if (offset >= size_) return size_t(0);
  return file_->read_at(offset, buf.subspan(0, static_cast<size_t>(std::min<uint64_t>(buf.size(), size_ - offset))));
}

Result<size_t> BytesIpcSource::read_at(uint64_t offset, std::span<uint8_t> buf) const {
  if (offset >= bytes_.size()) return size_t(0);
  // Clipped to the bytes left: with 100 bytes held, offset 96 and a buffer of 10, four bytes are
  // copied and 4 is returned.
  const size_t n = std::min<size_t>(buf.size(), bytes_.size() - static_cast<size_t>(offset));
  std::memcpy(buf.data(), bytes_.data() + offset, n);
  return n;
}

// Splits the caller's projection into an ascending list for the batch reader and the permutation
// that restores the caller's order. The schema in the result already has the caller's order, so
// the arrays match it after apply_ipc_projection has run.
IpcProjection prepare_ipc_projection(const ArrowFieldSchema& schema, std::span<const size_t> projection) {
  IpcProjection p;
  // A position past the schema is the caller's fault (a panic).
  auto projected_schema = schema.project_positions(projection);
  if (!projected_schema) ::vexil::panic(std::string(projected_schema.error().display()));
  auto projected = std::make_shared<ArrowFieldSchema>(std::move(*projected_schema));
  std::vector<size_t> order(projection.size());
  std::iota(order.begin(), order.end(), size_t(0));
  // Sorts positions of the projection by the column each one names. For a projection of 3, 1 the
  // order becomes 1, 0: the first column read belongs in place 1 and the second in place 0.
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return projection[a] < projection[b]; });
  p.reorder = order;
  p.sorted.assign(projection.begin(), projection.end());
  std::sort(p.sorted.begin(), p.sorted.end());
  // After sorting, equal positions are neighbours, so comparing each with the one before finds
  // every duplicate. A duplicate could not be served, because the batch reader passes over each
  // column once.
  for (size_t i = 1; i < p.sorted.size(); ++i) {
    if (p.sorted[i] == p.sorted[i - 1]) ::vexil::panic("The projection on IPC must not contain duplicates");
  }
  p.schema = std::move(projected);
  return p;
}

IpcBatch apply_ipc_projection(IpcBatch batch, const IpcProjection& p) {
  std::vector<ArrayRef> arrays(batch.arrays.size());
  for (size_t k = 0; k < p.reorder.size() && k < batch.arrays.size(); ++k) {
    // Array k of the batch is the k-th column in ascending order, and reorder tells its place in
    // the caller's order. For a projection of 3, 1 the batch holds columns 1 and 3, and they are
    // moved to give 3, 1. This expects a batch that was read with the sorted list of the same
    // projection.
    arrays[p.reorder[k]] = std::move(batch.arrays[k]);
  }
  batch.arrays = std::move(arrays);
  return batch;
}

Result<IpcFileMetadata> read_ipc_file_metadata(const IpcSource& src) {
  const uint64_t total = src.size();
  // The file ends with 10 fixed bytes, the footer length and the closing magic. A shorter source
  // cannot hold them, and total - 10 would wrap.
  if (total < 10) return io_text("invalid seek to a negative or overflowing position");
  std::array<uint8_t, 10> tail;
  VEXIL_TRY(read_exact(src, total - 10, tail));
  VEXIL_ASSIGN_OR_RETURN(auto end_len, ipc_file_tail(std::span<const uint8_t, 10>(tail), total));
  const uint64_t footer_len = end_len.second;
  // The footer has to lie before the 10 closing bytes. The test bounds the allocation below and
  // keeps the start position from wrapping: with 1000 bytes in total and a footer of 200, the
  // footer is read from position 790.
  if (footer_len > total - 10) return io_text("invalid seek to a negative or overflowing position");
  std::vector<uint8_t> footer(static_cast<size_t>(footer_len));
  VEXIL_TRY(read_exact(src, total - 10 - footer_len, footer));
  return decode_ipc_footer(footer, total);
}

// Adds up the row counts stated in the batch headers. No column buffers and no dictionaries are
// read, so the work depends on the number of batches and not on their size, and a damaged body
// goes unnoticed.
Result<int64_t> count_ipc_rows(const IpcSource& src) {
  VEXIL_ASSIGN_OR_RETURN(IpcFileMetadata meta, read_ipc_file_metadata(src));
  std::vector<uint8_t> scratch;
  int64_t total = 0;
  for (const IpcBlock& b : meta.blocks) {
    VEXIL_ASSIGN_OR_RETURN(const fb::Message* m, read_message(src, b.offset, scratch));
    VEXIL_ASSIGN_OR_RETURN(const fb::RecordBatch* rb, record_batch_of_message(m));
    const int64_t n = rb->length();
    if (n < 0) return ipc_format_error(IpcFormatViolation::NegativeFooterLength);
    // Compared by subtraction, since adding first would overflow the signed total. Total is never
    // negative at this point because negative counts were refused above.
    if (n > std::numeric_limits<int64_t>::max() - total) {
      return EngineError::compute("out-of-spec: IPC: the row counts of the batches overflow a 64-bit count");
    }
    total += n;
  }
  return total;
}

Result<IpcDictionaries> read_file_dictionaries(const IpcSource& src, const IpcFileMetadata& meta,
                                               std::vector<uint8_t>& scratch) {
  IpcDictionaries out;
  if (!meta.dictionaries) return out;
  // Kept apart from scratch on purpose. The dictionary table points into this vector while its
  // buffers are loaded, and decompression overwrites scratch during that time.
  std::vector<uint8_t> message;
  for (const IpcBlock& b : *meta.dictionaries) {
    VEXIL_ASSIGN_OR_RETURN(const fb::Message* m, read_message(src, b.offset, message));
    VEXIL_ASSIGN_OR_RETURN(const fb::DictionaryBatch* d, dictionary_batch_of_message(m));
    if (b.meta_data_length < 0) return ipc_format_error(IpcFormatViolation::UnexpectedNegativeInteger);
    // The body starts after the message's metadata, at block offset plus metadata length. The
    // offset is known not to be negative, since read_message has refused that case. Batches are
    // applied in footer order, so a repeated id keeps the last values.
    VEXIL_TRY(read_ipc_dictionary_batch(d, meta, out, src,
                                        static_cast<uint64_t>(b.offset) + static_cast<uint64_t>(b.meta_data_length),
                                        scratch));
  }
  return out;
}

Result<IpcBatch> read_record_batch_at(const IpcSource& src, const IpcDictionaries& dictionaries,
                                      const IpcFileMetadata& meta, const std::vector<size_t>* projection,
                                      std::optional<size_t> limit, size_t index, std::vector<uint8_t>& message,
                                      std::vector<uint8_t>& scratch) {
  // An index past the last block is a mistake of the caller and not of the file, hence an
  // assertion and not an error result.
  VEXIL_ASSERT(index < meta.blocks.size());
  const IpcBlock& b = meta.blocks[index];
  if (b.offset < 0 || b.meta_data_length < 0) return ipc_format_error(IpcFormatViolation::NegativeFooterLength);
  // The message vector and scratch must be two different vectors, because the batch table read
  // from the first is still in use while the loaders overwrite the second.
  VEXIL_ASSIGN_OR_RETURN(const fb::Message* m, read_message(src, b.offset, message));
  VEXIL_ASSIGN_OR_RETURN(const fb::RecordBatch* rb, record_batch_of_message(m));
  const int16_t version = m->version();  // absent: V1
  // Versions are numbered from zero, so 0 to 4 stand for V1 to V5. The value 4 at the end of this
  // function selects the V5 layout of unions, which has no validity buffer.
  if (version < 0 || version > 4) {
    FlatbufferError e;
    e.type_name = "Message";
    e.method = "version";
    e.kind = FlatbufferErrorKind::UnknownEnumTag;
    e.value = version;
    return ipc_format_error(IpcFormatViolation::InvalidFlatbufferVersion, e);
  }
  return read_ipc_batch(rb, *meta.schema, meta.ipc_schema.fields, meta.ipc_schema.little_endian, projection, limit,
                        dictionaries, src,
                        static_cast<uint64_t>(b.offset) + static_cast<uint64_t>(b.meta_data_length), scratch,
                        version == 4);
}

Result<IpcFileContents> read_ipc_file(const IpcSource& src) {
  IpcFileContents out;
  VEXIL_ASSIGN_OR_RETURN(out.metadata, read_ipc_file_metadata(src));
  // Both vectors live outside the loop so that their capacity is reused from batch to batch. The
  // finished arrays own their data and do not refer to them.
  std::vector<uint8_t> message;
  std::vector<uint8_t> scratch;
  VEXIL_ASSIGN_OR_RETURN(IpcDictionaries dicts, read_file_dictionaries(src, out.metadata, scratch));
  for (size_t i = 0; i < out.metadata.blocks.size(); ++i) {
    VEXIL_ASSIGN_OR_RETURN(IpcBatch b,
                           read_record_batch_at(src, dicts, out.metadata, nullptr, std::nullopt, i, message, scratch));
    out.batches.push_back(std::move(b));
  }
  return out;
}

// Offers the search of find_in_type over the whole schema to callers outside this file. It returns
// null when no field uses the id, and then leaves the layout pointer as it was.
const Field* find_dictionary_field(const IpcFileMetadata& meta, int64_t id, const IpcField** ipc) {
  const ArrowFieldSchema& schema = *meta.schema;
  for (size_t i = 0; i < schema.len() && i < meta.ipc_schema.fields.size(); ++i) {
    if (const Field* f = find_in_type(id, schema.get_at_index(i)->value, meta.ipc_schema.fields[i], ipc)) return f;
  }
  return nullptr;
}

}  // namespace vexil::arrow::ipc
