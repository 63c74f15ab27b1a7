/// The body encoder of every array kind and the RecordBatch message of a chunk.
#include "vexil-arrow/io/ipc/write/serialize.h"

#include <algorithm>
#include <cstring>

#include "format_generated.h"
#include "vexil-arrow/array/binary/binary.h"
#include "vexil-arrow/array/binview/binview.h"
#include "vexil-arrow/array/boolean/boolean.h"
#include "vexil-arrow/array/dictionary/dictionary.h"
#include "vexil-arrow/array/fixed_size_binary/fixed_size_binary.h"
#include "vexil-arrow/array/fixed_size_list/fixed_size_list.h"
#include "vexil-arrow/array/list/list.h"
#include "vexil-arrow/array/map/map.h"
#include "vexil-arrow/array/primitive/native.h"
#include "vexil-arrow/array/primitive/primitive.h"
#include "vexil-arrow/array/struct_/struct_.h"
#include "vexil-arrow/array/union/union.h"
#include "vexil-arrow/compute/aggregate/memory.h"
#include "vexil-error/macros.h"

namespace vexil::arrow::ipc {

namespace f = ::vexil::arrow::ipc::fb;

namespace {

// Pads the buffer that began at `start` to a multiple of 64 and records its entry.
void close_buffer(size_t start, IpcBodyWriter& w) {
  // The length is taken from the growth of the body, so `start` must be the body size before
  // anything of this buffer was appended, a compression prefix included.
  const size_t written = w.body.size() - start;
  // 70 bytes written are padded to 128, and 0 stay 0. The entry below records 70 while `w.offset`
  // moves on by 128, which keeps the offset equal to the body size and each buffer start on a
  // multiple of 64.
  const size_t padded = (written + 63) & ~size_t(63);
  w.body.resize(start + padded, 0);
  // The entry is pushed before the offset moves, since it must point at the start of this buffer.
  w.buffers.push_back({w.offset, static_cast<int64_t>(written)});
  w.offset += static_cast<int64_t>(padded);
}

// Appends `bytes` compressed behind their uncompressed length; on failure the body is restored.
Status append_compressed(std::span<const uint8_t> bytes, IpcBodyWriter& w) {
  // `w.body` may be reallocated while it grows, so `bytes` must not point into it. Data prepared
  // in `w.scratch` is fine.
  const size_t start = w.body.size();
  const int64_t n = static_cast<int64_t>(bytes.size());
  uint8_t prefix[8];
  std::memcpy(prefix, &n, 8);
  w.body.insert(w.body.end(), prefix, prefix + 8);
  Status st = compress_ipc_buffer(w.compression, bytes, w.body);
  // Cutting back to `start` removes the length prefix along with whatever the codec had appended.
  if (!st) w.body.resize(start);
  return st;
}

// Appends a buffer whose bytes are already final (raw bytes or little-endian values).
Status append_buffer(std::span<const uint8_t> bytes, IpcBodyWriter& w) {
  // Taken before the compressed branch, so that the recorded length covers the 8-byte prefix. With
  // a codec set, even an empty buffer therefore takes up body space.
  const size_t start = w.body.size();
  if (w.compression == IpcCompression::None) {
    w.body.insert(w.body.end(), bytes.begin(), bytes.end());
  } else {
    VEXIL_TRY(append_compressed(bytes, w));
  }
  close_buffer(start, w);
  return ok();
}

// Views the values in their in-memory byte order without copying; the result is valid only as long
// as the values are.
template <class T>
std::span<const uint8_t> as_bytes(std::span<const T> v) {
  return {reinterpret_cast<const uint8_t*>(v.data()), v.size_bytes()};
}

// Writes offsets minus the first one, so that the written offsets start at 0.
template <class O>
Status write_rebased_offsets(std::span<const O> offsets, IpcBodyWriter& w) {
  // Offsets [5, 8, 12] are written as [0, 3, 7], and the callers then write only the child range 5
  // to 12. The span must not be empty: an array of n rows has n + 1 offsets.
  const O first = offsets.front();
  // Offsets that already start at 0 need no copy.
  if (first == 0) return write_ipc_buffer<O>(offsets, w);
  std::vector<uint8_t>& tmp = w.scratch;
  tmp.resize(offsets.size_bytes());
  O* out = reinterpret_cast<O*>(tmp.data());
  for (size_t i = 0; i < offsets.size(); ++i) out[i] = static_cast<O>(offsets[i] - first);
  if (!w.little_endian) {
    // A second vector is needed because the encoder reads from `tmp` and so cannot write into it.
    // After the swap `tmp` holds the final bytes, and `out` must no longer be used.
    std::vector<uint8_t> swapped;
    encode_values_big_endian<O>(std::span<const O>(out, offsets.size()), swapped);
    tmp.swap(swapped);
  }
  return append_buffer(tmp, w);
}

// The length is passed along so that `ipc_write_bitmap` can check the bitmap against it.
Status write_validity(const Array& a, size_t length, IpcBodyWriter& w) {
  return ipc_write_bitmap(a.validity(), length, w);
}

// Writes validity, offsets and values, in that order. Only the values between the first and last
// offset are copied, so a small slice of a large array does not drag the whole value buffer into
// the message.
template <class O, class K>
Status write_binary(const BinaryArrayGeneric<O, K>& a, IpcBodyWriter& w) {
  VEXIL_TRY(write_validity(a, a.len(), w));
  const std::span<const O> offsets = a.offsets().span();
  VEXIL_TRY(write_rebased_offsets<O>(offsets, w));
  const auto first = static_cast<size_t>(offsets.front());
  const auto last = static_cast<size_t>(offsets.back());
  // Guards the subspan below, which would otherwise reach outside the values.
  VEXIL_ASSERT(first <= last && last <= a.values().size());
  return write_ipc_bytes(a.values().span().subspan(first, last - first), w);
}

// Writes validity and rebased offsets, then recurses into the part of the child that the offsets
// cover. The child's node length, last minus first, then equals the last written offset.
template <class O>
Status write_list(const ListArray<O>& a, IpcBodyWriter& w) {
  VEXIL_TRY(write_validity(a, a.len(), w));
  const std::span<const O> offsets = a.offsets().span();
  VEXIL_TRY(write_rebased_offsets<O>(offsets, w));
  const auto first = static_cast<size_t>(offsets.front());
  const auto last = static_cast<size_t>(offsets.back());
  return serialize_array_ipc(*a.values().slice_copy(first, last - first), w);
}

// Writes a map: validity, rebased offsets, then only the entries its rows refer to.
Status ipc_write_map(const MapArray& a, IpcBodyWriter& w) {
  // The node of the map itself is already recorded by `serialize_array_ipc`; the recursion at the
  // end adds the one of the entries.
  VEXIL_TRY(write_validity(a, a.len(), w));
  const std::span<const int32_t> offsets = a.offsets().span();
  VEXIL_TRY(write_rebased_offsets<int32_t>(offsets, w));
  const auto first = static_cast<size_t>(offsets.front());
  const auto last = static_cast<size_t>(offsets.back());
  return serialize_array_ipc(*a.field().slice_copy(first, last - first), w);
}

// The number of buffers varies with the array: validity, views, then each data buffer. Data
// buffers are written whole and in order, because the views name them by index and byte offset.
template <class K>
Status write_view(const BinaryViewArrayGeneric<K>& a, IpcBodyWriter& w) {
  VEXIL_TRY(write_validity(a, a.len(), w));
  VEXIL_TRY(write_ipc_buffer<View>(a.views().span(), w));
  const ViewBuffers& data = *a.data_buffers();
  for (const Buffer<uint8_t>& b : data) VEXIL_TRY(write_ipc_bytes(b.span(), w));
  // One count per view array, in the order of the nodes and even when it is 0; a reader needs it
  // to know where the next array's buffers begin.
  w.variadic_counts.push_back(static_cast<int64_t>(data.size()));
  return ok();
}

// A union has no validity buffer, so the type ids come first. In the dense form the offsets point
// into the children, which are therefore written whole.
Status write_union(const UnionArray& a, IpcBodyWriter& w) {
  VEXIL_TRY(write_ipc_buffer<int8_t>(a.types().span(), w));
  if (a.offsets()) {
    VEXIL_TRY(write_ipc_buffer<int32_t>(a.offsets()->span(), w));
    for (size_t k = 0; k < a.num_fields(); ++k) VEXIL_TRY(serialize_array_ipc(a.field(k), w));
    return ok();
  }
  // A sparse slot i lives at child position offset + i: the children are written from there, so
  // that the written slots line up with the written type ids.
  for (size_t k = 0; k < a.num_fields(); ++k) {
    const Array& child = a.field(k);
    // With offset 2 and length 3 over a child of 10 slots, slots 2 to 4 are written. A child that
    // already matches the union is written without slicing.
    if (a.offset() == 0 && child.len() == a.len()) {
      VEXIL_TRY(serialize_array_ipc(child, w));
    } else {
      VEXIL_TRY(serialize_array_ipc(*child.slice_copy_no_check(a.offset(), a.len()), w));
    }
  }
  return ok();
}

// Only the keys and their validity belong in the batch body; the values travel in DictionaryBatch
// messages. The keys are written directly because a call to `serialize_array_ipc` would record a
// second node for the same column.
Status write_dictionary_keys(const Array& a, IntegerType key, IpcBodyWriter& w) {
  return visit_dictionary_key(key, [&]<class K>(std::type_identity<K>) -> Status {
    const auto& keys = array_cast<DictionaryArray<K>>(a).keys();
    VEXIL_TRY(write_validity(keys, keys.len(), w));
    return write_ipc_buffer<K>(keys.values().span(), w);
  });
}

// Compaction is chosen when the bytes it saves reach the smaller of the value bytes and 1024.
// Buffers of 700 bytes for 300 bytes of values save 400, which is enough; 5000 for 4500 save 500,
// which is not.
template <class K>
bool compaction_pays(const BinaryViewArrayGeneric<K>& a) {
  const uint64_t buffers = a.total_buffer_bytes();
  // Without data bytes there is nothing to drop. This return also covers values of 0 bytes, where
  // the comparison below would hold as 0 >= 0.
  if (buffers == 0) return false;
  const uint64_t bytes = a.total_value_bytes();
  // Value bytes can exceed buffer bytes, for example when several views share data; the test keeps
  // the unsigned subtraction from wrapping.
  const uint64_t surplus = buffers > bytes ? buffers - bytes : 0;
  return surplus >= std::min<uint64_t>(bytes, 1024);
}

// Serializes a top-level column, compacting a wasteful view array first.
Status serialize_column(const Array& a, IpcBodyWriter& w) {
  // Only the tag of the column itself is tested: views nested in a list or struct, or wrapped in
  // an extension type, are written with their buffers as they are.
  if (a.dtype().is(ArrowTypeTag::Utf8View)) {
    const auto& v = array_cast<Utf8ViewArray>(a);
    if (compaction_pays(v)) return serialize_array_ipc(view_array_compact(v), w);
  } else if (a.dtype().is(ArrowTypeTag::BinaryView)) {
    const auto& v = array_cast<BinaryViewArray>(a);
    if (compaction_pays(v)) return serialize_array_ipc(view_array_compact(v), w);
  }
  return serialize_array_ipc(a, w);
}

}  // namespace

// Must run before each message. `body` and `offset` are cleared together because the entries rely
// on the two agreeing. `little_endian` and `scratch` carry over.
void IpcBodyWriter::reset(IpcCompression codec) {
  nodes.clear();
  buffers.clear();
  variadic_counts.clear();
  body.clear();
  offset = 0;
  compression = codec;
}

// Appends each value with its bytes reversed: the bytes 01 02 03 04 of an int32 become 04 03 02
// 01. `values` must not lie in `out`, which the resize may move.
template <class T>
void encode_values_big_endian(std::span<const T> values, std::vector<uint8_t>& out) {
  const size_t start = out.size();
  out.resize(start + values.size_bytes());
  const auto* in = reinterpret_cast<const uint8_t*>(values.data());
  uint8_t* dst = out.data() + start;
  for (size_t i = 0; i < values.size(); ++i) {
    for (size_t b = 0; b < sizeof(T); ++b) dst[i * sizeof(T) + b] = in[i * sizeof(T) + sizeof(T) - 1 - b];
  }
}

// For data without a byte order, such as characters and packed bits; wider values go through
// `write_ipc_buffer`, which swaps when needed.
Status write_ipc_bytes(std::span<const uint8_t> bytes, IpcBodyWriter& w) { return append_buffer(bytes, w); }

// A missing bitmap still gets an entry, of length 0, because readers assign buffers to arrays by
// position alone. It adds no body bytes, not even a compression prefix.
Status ipc_write_bitmap(const Bitmap* bitmap, size_t length, IpcBodyWriter& w) {
  if (bitmap == nullptr) {
    w.buffers.push_back({w.offset, 0});
    return ok();
  }
  VEXIL_ASSERT(bitmap->len() == length);
  // Rounds bits up to whole bytes: 10 bits take 2.
  const size_t n = (length + 7) / 8;
  // A bit offset on a byte boundary needs no shifting: offset 16 and length 10 take storage bytes
  // 2 and 3. Bits after the last row are copied as they stand.
  if (bitmap->offset() % 8 == 0) {
    return write_ipc_bytes(bitmap->storage_bytes().subspan(bitmap->offset() / 8, n), w);
  }
  // Any other offset needs a shifted copy whose first row sits at bit 0. `packed` must outlive the
  // write, which reads from its storage.
  const Bitmap packed = bitmap_realigned_slice(*bitmap, 0);
  return write_ipc_bytes(packed.storage_bytes().subspan(0, n), w);
}

// One-byte types skip the swap in either byte order. `values` must not lie in `w.scratch`, which
// is overwritten here.
template <class T>
Status write_ipc_buffer(std::span<const T> values, IpcBodyWriter& w) {
  if (w.little_endian || sizeof(T) == 1) return append_buffer(as_bytes(values), w);
  std::vector<uint8_t>& tmp = w.scratch;
  tmp.clear();
  encode_values_big_endian(values, tmp);
  return append_buffer(tmp, w);
}

// Records the array's node, then its own buffers, then its children, depth first. A reader walks
// the schema in the same order and takes nodes and buffers one after the other, so a reordered or
// missing entry would shift all that follow.
Status serialize_array_ipc(const Array& array, IpcBodyWriter& w) {
  const size_t len = array.len();
  w.nodes.push_back({static_cast<int64_t>(len), static_cast<int64_t>(array.null_count())});
  const PhysicalKind kind = array.dtype().to_physical_type();
  switch (kind.type) {
    // A null array is its node alone, without even an empty validity entry.
    case PhysicalType::Null:
      return ok();
    case PhysicalType::Boolean: {
      const auto& a = array_cast<BooleanArray>(array);
      VEXIL_TRY(write_validity(a, len, w));
      return ipc_write_bitmap(&a.values(), len, w);
    }
    case PhysicalType::Primitive:
      return visit_primitive(kind.primitive_type(), [&]<class T>(std::type_identity<T>) -> Status {
        const auto& a = array_cast<PrimitiveArray<T>>(array);
        VEXIL_TRY(write_validity(a, len, w));
        return write_ipc_buffer<T>(a.values().span(), w);
      });
    case PhysicalType::Binary: return write_binary(array_cast<BinaryArray<int32_t>>(array), w);
    case PhysicalType::LargeBinary: return write_binary(array_cast<BinaryArray<int64_t>>(array), w);
    case PhysicalType::Utf8: return write_binary(array_cast<Utf8Array<int32_t>>(array), w);
    case PhysicalType::LargeUtf8: return write_binary(array_cast<Utf8Array<int64_t>>(array), w);
    case PhysicalType::FixedSizeBinary: {
      const auto& a = array_cast<FixedSizeBinaryArray>(array);
      VEXIL_TRY(write_validity(a, a.values().size() / a.size(), w));
      return write_ipc_bytes(a.values().span(), w);
    }
    case PhysicalType::List: return write_list(array_cast<ListArray<int32_t>>(array), w);
    case PhysicalType::LargeList: return write_list(array_cast<ListArray<int64_t>>(array), w);
    case PhysicalType::FixedSizeList: {
      // There are no offsets to write, since the fixed size in the schema gives the row
      // boundaries; the child is written whole.
      const auto& a = array_cast<FixedSizeListArray>(array);
      VEXIL_TRY(write_validity(a, len, w));
      return serialize_array_ipc(a.values(), w);
    }
    case PhysicalType::Struct: {
      const auto& a = array_cast<StructArray>(array);
      VEXIL_TRY(write_validity(a, len, w));
      // The children follow in member order, which must be the order of the struct's fields in the
      // schema.
      for (const ArrayRef& child : a.children()) VEXIL_TRY(serialize_array_ipc(*child, w));
      return ok();
    }
    case PhysicalType::Union: return write_union(array_cast<UnionArray>(array), w);
    case PhysicalType::Map: return ipc_write_map(array_cast<MapArray>(array), w);
    case PhysicalType::Dictionary: return write_dictionary_keys(array, kind.key_type(), w);
    case PhysicalType::BinaryView: return write_view(array_cast<BinaryViewArray>(array), w);
    case PhysicalType::Utf8View: return write_view(array_cast<Utf8ViewArray>(array), w);
  }
  VEXIL_UNREACHABLE();
}

void finish_batch_message(size_t length, const IpcBodyWriter& w, std::optional<int64_t> dictionary_id,
                          std::vector<uint8_t>& message) {
  // Each node and each buffer entry is a struct of two 64-bit integers, hence 16 bytes apiece; the
  // builder grows if the guess is short.
  flatbuffers::FlatBufferBuilder b(256 + 16 * (w.nodes.size() + w.buffers.size()));
  std::vector<f::FieldNode> nodes;
  nodes.reserve(w.nodes.size());
  for (const IpcFieldNode& n : w.nodes) nodes.emplace_back(n.length, n.null_count);
  std::vector<f::Buffer> buffers;
  buffers.reserve(w.buffers.size());
  for (const IpcBufferEntry& e : w.buffers) buffers.emplace_back(e.offset, e.length);
  // The vectors, and the optional tables below, must be complete before CreateRecordBatch begins
  // its own table.
  auto nodes_v = b.CreateVectorOfStructs(nodes);
  auto buffers_v = b.CreateVectorOfStructs(buffers);
  flatbuffers::Offset<f::BodyCompression> compression;
  // Leaving the table out is how the format marks an uncompressed body. The codec's enumerator
  // value is written as it is, and method 0 means that each buffer is compressed by itself.
  if (w.compression != IpcCompression::None) {
    compression = f::CreateBodyCompression(b, static_cast<int8_t>(w.compression), 0);
  }
  flatbuffers::Offset<flatbuffers::Vector<int64_t>> counts;
  if (!w.variadic_counts.empty()) counts = b.CreateVector(w.variadic_counts);
  auto batch = f::CreateRecordBatch(b, static_cast<int64_t>(length), nodes_v, buffers_v, compression, counts);
  // Includes the padding, so it is the distance a reader skips to get past the body.
  const auto body_length = static_cast<int64_t>(w.body.size());
  if (dictionary_id) {
    // A dictionary message wraps the same RecordBatch table and adds the id; `false` says that it
    // is not a delta to be appended to earlier values.
    auto dict = f::CreateDictionaryBatch(b, *dictionary_id, batch, false);
    b.Finish(f::CreateMessage(b, 4, f::MessageHeader_DictionaryBatch, dict.Union(), body_length));
  } else {
    b.Finish(f::CreateMessage(b, 4, f::MessageHeader_RecordBatch, batch.Union(), body_length));
  }
  message.assign(b.GetBufferPointer(), b.GetBufferPointer() + b.GetSize());
}

namespace {

// The body bytes of a column, near enough for one reservation: a view column writes its views and
// every data buffer whole, which the estimate of its values alone falls far short of.
uint64_t body_estimate(const Array& a) {
  // The physical type sees through extension types. For 100 views over 2 buffers holding 10000
  // bytes the sum is 1600 + 13 + 10000 + 192 = 11805. The result only sizes a reservation, so a
  // wrong guess costs time or memory, not correctness.
  const PhysicalType t = a.dtype().to_physical_type().type;
  auto views = [&](const auto& v) {
    // Views, validity and the padding of each data buffer.
    return v.len() * sizeof(View) + (v.len() + 7) / 8 + v.total_buffer_bytes() + 64 * (v.data_buffers()->size() + 1);
  };
  if (t == PhysicalType::BinaryView) return views(static_cast<const BinaryViewArray&>(a));
  if (t == PhysicalType::Utf8View) return views(static_cast<const Utf8ViewArray&>(a));
  return array_estimated_bytes(a);
}

}  // namespace

Status encode_record_batch(size_t length, std::span<const ArrayRef> arrays, IpcCompression compression,
                           IpcBodyWriter& w, EncodedIpcMessage& out) {
  // The body storage of the message is reused from batch to batch.
  w.body.swap(out.body);
  // Must follow the swap: the body just taken from `out` still holds the previous message, and
  // this clears it while keeping its capacity.
  w.reset(compression);
  if (compression == IpcCompression::None) {
    // One allocation for the whole body rather than a chain of regrowths and copies.
    uint64_t estimate = 0;
    // The extra 256 bytes per column leave room for padding. With a codec no reservation is made,
    // as the compressed size is not known beforehand.
    for (const ArrayRef& a : arrays) estimate += body_estimate(*a) + 256;
    w.body.reserve(static_cast<size_t>(estimate));
  }
  Status st = ok();
  for (const ArrayRef& a : arrays) {
    st = serialize_column(*a, w);
    if (!st) break;
  }
  // Has to run before the body is swapped back, because it reads the body length from `w`. After a
  // failure `out.message` keeps its earlier content and `out.body` holds a partial body, so the
  // caller must check the status before using either.
  if (st) finish_batch_message(length, w, std::nullopt, out.message);
  w.body.swap(out.body);
  return st;
}

// The template definitions live in this file, so other files can link only against the types
// instantiated here. A new value type needs its own line in the list.
#define VEXIL_IPC_BUFFER_INSTANCES(T)                                                   \
  template Status write_ipc_buffer<T>(std::span<const T> values, IpcBodyWriter & w);    \
  template void encode_values_big_endian<T>(std::span<const T> values, std::vector<uint8_t> & out);
VEXIL_IPC_BUFFER_INSTANCES(int8_t)
VEXIL_IPC_BUFFER_INSTANCES(uint8_t)
VEXIL_IPC_BUFFER_INSTANCES(int16_t)
VEXIL_IPC_BUFFER_INSTANCES(uint16_t)
VEXIL_IPC_BUFFER_INSTANCES(int32_t)
VEXIL_IPC_BUFFER_INSTANCES(uint32_t)
VEXIL_IPC_BUFFER_INSTANCES(int64_t)
VEXIL_IPC_BUFFER_INSTANCES(uint64_t)
VEXIL_IPC_BUFFER_INSTANCES(float)
VEXIL_IPC_BUFFER_INSTANCES(double)
VEXIL_IPC_BUFFER_INSTANCES(::vexil::arrow::float16)
VEXIL_IPC_BUFFER_INSTANCES(::vexil::arrow::i128)
VEXIL_IPC_BUFFER_INSTANCES(View)
#undef VEXIL_IPC_BUFFER_INSTANCES

}  // namespace vexil::arrow::ipc
