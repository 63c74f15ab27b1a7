/// Mapped IPC reading: message location, per-kind records over the file's bytes, batches, dictionaries.
#include "vexil-arrow/io/ipc/read/mmap.h"

#include <cstring>
#include <limits>

#include "vexil-arrow/array/binview/view.h"
#include "vexil-arrow/array/dictionary/dictionary.h"
#include "vexil-arrow/array/primitive/native.h"
#include "vexil-arrow/ffi/borrowed.h"
#include "vexil-arrow/ffi/export.h"
#include "vexil-arrow/ffi/import.h"
#include "vexil-arrow/io/ipc/format_error.h"
#include "vexil-arrow/io/ipc/framing_internal.h"
#include "vexil-arrow/io/ipc/read/dictionary_field.h"
#include "vexil-arrow/vec/vec.h"
#include "vexil-error/macros.h"

namespace vexil::arrow::ipc {

namespace {

// Turns the record batches and dictionaries of an IPC file held in memory into arrays whose
// buffers point straight into the file's bytes. For one message, the flatbuffer is located and
// verified, its nodes, buffers and variadic counts are laid out as queues, and a depth-first walk
// over the schema takes entries from their fronts. That order is the only link between an entry
// and its column, so mapping a column and skipping it must consume the same entries. Dictionaries
// are loaded before the batches that refer to them, and the iterator keeps them for all its
// chunks.
EngineError err(std::string_view text) { return EngineError::compute("{}", text); }

// A byte range of the file, checked to lie inside it.
struct Range {
  const uint8_t* ptr = nullptr;
  uint64_t len = 0;
};

// What one mapped batch shares between its fields.
struct MapState {
  const SharedBytes& data;
  uint64_t body;
  const IpcDictionaries& dictionaries;
  MmapQueues& q;
};

// A negative length or null count is refused here, so later code can cast both to unsigned without
// a wrap.
Result<IpcFieldNode> take_node(MapState& s) {
  if (s.q.nodes.empty()) return err("out-of-spec: ExpectedBuffer");
  const IpcFieldNode n = s.q.nodes.front();
  s.q.nodes.pop_front();
  if (n.length < 0 || n.null_count < 0) return err("out-of-spec: NegativeFooterLength");
  return n;
}

// Takes the entry without comparing it with the file's size; a caller that wants the bytes passes
// it on to checked. Splitting the two lets skipped columns and unused validities pass by without
// their range being examined.
Result<MmapBufferEntry> next_bounds(MapState& s) {
  if (s.q.buffers.empty()) return err("out-of-spec ExpectedBuffer");
  const MmapBufferEntry b = s.q.buffers.front();
  s.q.buffers.pop_front();
  if (b.offset < 0 || b.length < 0) return err("out-of-spec NegativeFooterLength");
  return b;
}

Result<Range> checked(MapState& s, const MmapBufferEntry& b) {
  const uint64_t start = s.body + uint64_t(b.offset);
  const uint64_t end = start + uint64_t(b.length);
  // Both sums are unsigned and may wrap, so each is compared with its starting value before the
  // end is compared with the file. With body 1000, offset 64 and length 40, the range is 1064 to
  // 1104 and the file needs at least 1104 bytes.
  if (start < s.body || end < start || end > s.data.size()) return err("buffer out of bounds");
  return Range{s.data.data() + start, uint64_t(b.length)};
}

Result<Range> next_bytes(MapState& s) {
  VEXIL_ASSIGN_OR_RETURN(MmapBufferEntry b, next_bounds(s));
  return checked(s, b);
}

// Rounds up without adding 7 first, which could wrap for huge counts: 10 bits give 1 + 1 = 2
// bytes, 16 bits give 2 + 0 = 2.
uint64_t bitmap_bytes(uint64_t bits) { return bits / 8 + (bits % 8 != 0); }

// The validity entry is always taken; with no nulls it is not looked at. A present validity must hold
// one bit per element.
Result<const void*> next_validity(MapState& s, const IpcFieldNode& node) {
  VEXIL_ASSIGN_OR_RETURN(MmapBufferEntry b, next_bounds(s));
  if (node.null_count == 0) return static_cast<const void*>(nullptr);
  VEXIL_ASSIGN_OR_RETURN(Range r, checked(s, b));
  if (r.len < bitmap_bytes(uint64_t(node.length))) return err("buffer's length is too small in mmap");
  return static_cast<const void*>(r.ptr);
}

// n elements of width w: long enough, and aligned for w.
Result<const void*> typed_buffer(MapState& s, uint64_t n, uint64_t w) {
  VEXIL_ASSIGN_OR_RETURN(Range r, next_bytes(s));
  // The division comes first so that n * w cannot wrap to a small number and let a short buffer
  // pass.
  if (n > std::numeric_limits<uint64_t>::max() / w || r.len < n * w) return err("buffer's length is too small in mmap");
  if (w > 1 && (reinterpret_cast<uintptr_t>(r.ptr) % w != 0 || r.len % w != 0)) {
    return err("buffer not aligned for mmap");
  }
  return static_cast<const void*>(r.ptr);
}

// Owners of the records whose memory is not only the file's bytes.
template <class T>
struct CopyOwner {
  std::shared_ptr<const void> bytes;  // held only while a validity still points into the file
  Vec<T> values;
};
// Keeps alive what a view record points to: the file's bytes, and the list of data buffer lengths,
// which exists nowhere in the file and is built here.
struct ViewOwner {
  std::shared_ptr<const void> bytes;
  std::vector<int64_t> lengths;
};

Result<ArrowArray> map_field(MapState& s, const ArrowDataType& dtype, const IpcField& ipc, uint64_t bound);

// Every kind other than the three large ones gets 4, including kinds that have no offsets, so the
// result means something only for binary, string and list kinds.
uint64_t offset_width(PhysicalType k) {
  return k == PhysicalType::LargeBinary || k == PhysicalType::LargeUtf8 || k == PhysicalType::LargeList ? 8 : 4;
}

// The offsets of n elements: n + 1 entries, the first not negative, the last within `limit` when given.
template <class O>
Result<uint64_t> check_offsets_ends(const void* ptr, uint64_t n, std::optional<uint64_t> limit) {
  O first, last;
  std::memcpy(&first, ptr, sizeof(O));
  std::memcpy(&last, static_cast<const uint8_t*>(ptr) + n * sizeof(O), sizeof(O));
  // Testing first for a negative value and last against first also proves last is not negative,
  // which makes the unsigned casts below exact.
  if (first < 0 || last < first) return err("out-of-spec: IPC: offsets of a mapped column are out of order");
  if (limit && uint64_t(last) > *limit) return err("buffer's length is too small in mmap");
  return uint64_t(last);
}

// Checks the first and last of n + 1 offsets; returns the last.
Result<uint64_t> check_ends(PhysicalType k, const void* ptr, uint64_t n, std::optional<uint64_t> limit) {
  return offset_width(k) == 8 ? check_offsets_ends<int64_t>(ptr, n, limit) : check_offsets_ends<int32_t>(ptr, n, limit);
}

// Uses the values in place when they are aligned and falls back to a copy when they are not, where
// typed_buffer would refuse them. A buffer that is too short is an error in both cases.
Result<ArrowArray> map_primitive(MapState& s, const IpcFieldNode& node, PrimitiveType p) {
  // Refused before any buffer entry is taken.
  if (p == PrimitiveType::Int256 || p == PrimitiveType::UInt128 || p == PrimitiveType::DaysMs ||
      p == PrimitiveType::MonthDayNano) {
    return EngineError::compute("operator does not support primitive `{}`", primitive_type_name(p));
  }
  return visit_primitive(p, [&]<class T>(std::type_identity<T>) -> Result<ArrowArray> {
    const uint64_t n = uint64_t(node.length);
    VEXIL_ASSIGN_OR_RETURN(const void* validity, next_validity(s, node));
    VEXIL_ASSIGN_OR_RETURN(Range r, next_bytes(s));
    constexpr uint64_t w = sizeof(T);
    if (n > std::numeric_limits<uint64_t>::max() / w || r.len < n * w) {
      return err("buffer's length is too small in mmap");
    }
    // One-byte values have no alignment to miss. An 8-byte type at an address that leaves
    // remainder 4 goes to the copy below, as do 4-byte values in a 14-byte buffer.
    if (w == 1 || (reinterpret_cast<uintptr_t>(r.ptr) % w == 0 && r.len % w == 0)) {
      return borrowed_array_record(s.data.owner(), node.length, node.null_count, {validity, r.ptr});
    }
    // Misaligned values are copied; the copy keeps the file's bytes only for the validity.
    auto owner = std::make_shared<CopyOwner<T>>();
    owner->values = Vec<T>(static_cast<size_t>(n));
    // With no elements either pointer may be null, and memcpy must not be given a null pointer
    // even for zero bytes.
    if (n != 0) std::memcpy(static_cast<void*>(owner->values.data()), r.ptr, static_cast<size_t>(n * w));
    if (validity != nullptr) owner->bytes = s.data.owner();
    // Read before the owner is moved into the call, because the order in which arguments are
    // evaluated is not fixed. Moving the shared pointer leaves the vector's storage where it is.
    const void* values = owner->values.data();
    return borrowed_array_record(std::move(owner), node.length, node.null_count, {validity, values});
  });
}

// Only the validity and the keys come from this batch. The values are looked up by id among the
// dictionaries loaded earlier, so a batch that refers to an absent id fails before its buffers are
// touched.
Result<ArrowArray> map_dictionary(MapState& s, const IpcFieldNode& node, const ArrowDataType& dtype,
                                  const IpcField& ipc) {
  if (!ipc.dict_id) return err("out-of-spec: IPC: a dictionary field without an id");
  const auto found = s.dictionaries.find(*ipc.dict_id);
  if (found == s.dictionaries.end()) return err("out-of-spec: missing dictionary");
  uint64_t width = 0;
  visit_dictionary_key(dtype.to_physical_type().key_type(), [&]<class K>(std::type_identity<K>) { width = sizeof(K); });
  VEXIL_ASSIGN_OR_RETURN(const void* validity, next_validity(s, node));
  VEXIL_ASSIGN_OR_RETURN(const void* keys, typed_buffer(s, uint64_t(node.length), width));
  // Exported after the last step that can return early, since an exported record has to be
  // released and no error path here would do it.
  ArrowArray dictionary = export_array(found->second->boxed_clone());
  return borrowed_array_record(s.data.owner(), node.length, node.null_count, {validity, keys}, {}, dictionary);
}

// Builds the children in ascending order, which matters because each call of child_at takes its
// entries from the shared queues. The buffers passed in must have been taken from the queues
// before this call.
template <class F>
Result<ArrowArray> with_children(MapState& s, const IpcFieldNode& node, std::vector<const void*> buffers,
                                  size_t count, F&& child_at) {
  std::vector<ArrowArray> children;
  auto drop = [&] {
    for (ArrowArray& c : children) release_arrow_array(&c);
  };
  for (size_t i = 0; i < count; ++i) {
    auto c = child_at(i);
    if (!c) {
      // Children already built are plain C records with no destructor, so a failure in a later one
      // must release them by hand or they leak.
      drop();
      return std::move(c).error();
    }
    children.push_back(*c);
  }
  return borrowed_array_record(s.data.owner(), node.length, node.null_count, std::move(buffers), std::move(children));
}

// `bound`: the most elements the parent lets this field have (its rows, the last list offset, ...). Only a
// Null column has no buffer that bounds its length, so only there is it checked before anything is made.
Result<ArrowArray> map_field(MapState& s, const ArrowDataType& dtype, const IpcField& ipc, uint64_t bound) {
  VEXIL_ASSIGN_OR_RETURN(IpcFieldNode node, take_node(s));
  const PhysicalKind kind = dtype.to_physical_type();
  const ArrowDataType& t = dtype.strip_extension();
  const uint64_t n = uint64_t(node.length);
  switch (kind.type) {
    case PhysicalType::Null:
      // The bound comes from the parent: a null child under 5 rows of a fixed-size list of 3 may
      // have up to 15 elements.
      if (n > bound) {
        return EngineError::compute("out-of-spec: IPC: a null column of {} rows where {} are possible", n, bound);
      }
      // A null column has a node but no buffer entries, not even one for validity.
      return borrowed_array_record(s.data.owner(), node.length, node.null_count, {});
    case PhysicalType::Boolean: {
      VEXIL_ASSIGN_OR_RETURN(const void* validity, next_validity(s, node));
      VEXIL_ASSIGN_OR_RETURN(Range values, next_bytes(s));
      if (values.len < bitmap_bytes(n)) return err("buffer's length is too small in mmap");
      return borrowed_array_record(s.data.owner(), node.length, node.null_count, {validity, values.ptr});
    }
    case PhysicalType::Primitive: return map_primitive(s, node, kind.primitive_type());
    case PhysicalType::Binary:
    case PhysicalType::LargeBinary:
    case PhysicalType::Utf8:
    case PhysicalType::LargeUtf8: {
      VEXIL_ASSIGN_OR_RETURN(const void* validity, next_validity(s, node));
      // Without this test n + 1 could wrap to 0 and an empty offsets buffer would be accepted.
      if (n == std::numeric_limits<uint64_t>::max()) return err("buffer's length is too small in mmap");
      VEXIL_ASSIGN_OR_RETURN(const void* offsets, typed_buffer(s, n + 1, offset_width(kind.type)));
      VEXIL_ASSIGN_OR_RETURN(Range values, next_bytes(s));
      // The import takes the last offset as the bytes' extent: it must lie inside the values buffer.
      VEXIL_TRY(check_ends(kind.type, offsets, n, values.len));
      return borrowed_array_record(s.data.owner(), node.length, node.null_count, {validity, offsets, values.ptr});
    }
    case PhysicalType::FixedSizeBinary: {
      if (!dtype.is(ArrowTypeTag::FixedSizeBinary)) return err("out-of-spec InvalidDataType");
      const uint64_t size = dtype.fixed_size();
      // A width of 0 would also make the division below undefined.
      if (size == 0) return err("C data interface: FixedSizeBinary records with width 0 are not supported");
      VEXIL_ASSIGN_OR_RETURN(const void* validity, next_validity(s, node));
      if (n > std::numeric_limits<uint64_t>::max() / size) return err("buffer's length is too small in mmap");
      // The bytes are requested as n * size elements of width 1, so no alignment is asked of them.
      VEXIL_ASSIGN_OR_RETURN(const void* values, typed_buffer(s, n * size, 1));
      return borrowed_array_record(s.data.owner(), node.length, node.null_count, {validity, values});
    }
    case PhysicalType::List:
    case PhysicalType::LargeList:
    case PhysicalType::FixedSizeList: {
      const bool fixed = kind.type == PhysicalType::FixedSizeList;
      // The physical kind alone is not enough: the child type is read from the logical type below,
      // so its tag must agree.
      if (kind.type == PhysicalType::List && !t.is(ArrowTypeTag::List)) {
        return err("ListArray<i32> expects DataType::List");
      }
      if (kind.type == PhysicalType::LargeList && !t.is(ArrowTypeTag::LargeList)) {
        return err("ListArray<i64> expects DataType::LargeList");
      }
      if (fixed && !t.is(ArrowTypeTag::FixedSizeList)) return err("FixedSizeListArray expects DataType::FixedSizeList");
      if (ipc.fields.empty()) return EngineError::compute("out-of-spec: IPC field of {} has no child", dtype.debug());
      VEXIL_ASSIGN_OR_RETURN(const void* validity, next_validity(s, node));
      std::vector<const void*> buffers{validity};
      const uint64_t size = fixed ? t.fixed_size() : 0;
      // Saturates instead of wrapping, so an enormous product leaves the child effectively
      // unbounded, not wrongly small. Five rows of size 3 give 15. For lists with offsets the size
      // is 0 and the value is replaced below.
      uint64_t child_bound = size != 0 && n > std::numeric_limits<uint64_t>::max() / size
                                 ? std::numeric_limits<uint64_t>::max()
                                 : n * size;
      if (!fixed) {
        if (n == std::numeric_limits<uint64_t>::max()) return err("buffer's length is too small in mmap");
        VEXIL_ASSIGN_OR_RETURN(const void* offsets, typed_buffer(s, n + 1, offset_width(kind.type)));
        // No limit is passed because the child's length is not known yet. The last offset becomes
        // the child's bound instead: offsets 0, 2, 5 give 5.
        VEXIL_ASSIGN_OR_RETURN(child_bound, check_ends(kind.type, offsets, n, std::nullopt));
        buffers.push_back(offsets);
      }
      return with_children(s, node, std::move(buffers), 1,
                           [&](size_t) { return map_field(s, t.child().dtype, ipc.fields[0], child_bound); });
    }
    case PhysicalType::Struct: {
      if (!t.is(ArrowTypeTag::Struct)) {
        return err("Struct array must be created with a DataType whose physical type is Struct");
      }
      VEXIL_ASSIGN_OR_RETURN(const void* validity, next_validity(s, node));
      // Only positions with both a type and a layout are mapped, so neither list is indexed past
      // its end.
      const size_t k = std::min(t.fields().size(), ipc.fields.size());
      return with_children(s, node, {validity}, k,
                           [&](size_t i) { return map_field(s, t.fields()[i].dtype, ipc.fields[i], n); });
    }
    case PhysicalType::Dictionary: return map_dictionary(s, node, dtype, ipc);
    case PhysicalType::BinaryView:
    case PhysicalType::Utf8View: {
      VEXIL_ASSIGN_OR_RETURN(const void* validity, next_validity(s, node));
      VEXIL_ASSIGN_OR_RETURN(Range views, next_bytes(s));
      if (n > std::numeric_limits<uint64_t>::max() / 16 || views.len < n * 16) {
        return err("buffer's length is too small in mmap");
      }
      if (reinterpret_cast<uintptr_t>(views.ptr) % 4 != 0 || views.len % 16 != 0) {
        return err("buffer not aligned for mmap");
      }
      if (s.q.variadic.empty()) return err("expected variadic_buffer_count");
      // A negative count turns into a huge unsigned number here and is then refused by the
      // comparison with the buffers left.
      const uint64_t c = s.q.variadic.front();
      s.q.variadic.pop_front();
      if (c > s.q.buffers.size()) return err("out-of-spec ExpectedBuffer");
      auto owner = std::make_shared<ViewOwner>();
      owner->bytes = s.data.owner();
      std::vector<const void*> buffers{validity, views.ptr};
      for (uint64_t i = 0; i < c; ++i) {
        VEXIL_ASSIGN_OR_RETURN(Range b, next_bytes(s));
        buffers.push_back(b.ptr);
        owner->lengths.push_back(int64_t(b.len));
      }
      // Added after the loop because growing the vector can move its storage. The C data interface
      // expects the lengths last: with two data buffers the list is validity, views, data, data,
      // lengths.
      buffers.push_back(owner->lengths.data());
      return borrowed_array_record(std::move(owner), node.length, node.null_count, std::move(buffers));
    }
    // These kinds fail only when the column is wanted; skip_field knows their entries and can step
    // over them.
    case PhysicalType::Union:
    case PhysicalType::Map: return err("not yet implemented");
  }
  VEXIL_UNREACHABLE();
}

// Consumes the entries of a column that is not wanted, without looking at its bytes.
Status skip_field(MapState& s, const ArrowDataType& dtype, const IpcField& ipc) {
  VEXIL_TRY(take_node(s));
  const ArrowDataType& t = dtype.strip_extension();
  auto entries = [&](size_t n) -> Status {
    for (size_t i = 0; i < n; ++i) VEXIL_TRY(next_bounds(s));
    return ok();
  };
  auto child = [&](size_t i, const ArrowDataType& c) -> Status {
    if (i >= ipc.fields.size()) return EngineError::compute("out-of-spec: IPC field of {} has no child", dtype.debug());
    return skip_field(s, c, ipc.fields[i]);
  };
  switch (dtype.to_physical_type().type) {
    case PhysicalType::Null: return ok();
    case PhysicalType::Boolean:
    case PhysicalType::Primitive:
    case PhysicalType::FixedSizeBinary:
    // Validity plus values or keys. A dictionary's values travel in their own message, so there is
    // no child to descend into here.
    case PhysicalType::Dictionary: return entries(2);
    case PhysicalType::Binary:
    case PhysicalType::LargeBinary:
    case PhysicalType::Utf8:
    case PhysicalType::LargeUtf8: return entries(3);
    case PhysicalType::List:
    case PhysicalType::LargeList:
    case PhysicalType::Map:
      VEXIL_TRY(entries(2));
      return child(0, t.child().dtype);
    case PhysicalType::FixedSizeList:
      VEXIL_TRY(entries(1));
      return child(0, t.child().dtype);
    case PhysicalType::Struct:
      VEXIL_TRY(entries(1));
      for (size_t i = 0; i < t.fields().size(); ++i) VEXIL_TRY(child(i, t.fields()[i].dtype));
      return ok();
    case PhysicalType::Union: {
      const UnionType& u = t.union_type();
      // A union has no validity entry: the dense form has type ids and offsets, the sparse form
      // only type ids.
      VEXIL_TRY(entries(u.mode == UnionMode::Dense ? 2 : 1));
      for (size_t i = 0; i < u.fields.size(); ++i) VEXIL_TRY(child(i, u.fields[i].dtype));
      return ok();
    }
    case PhysicalType::BinaryView:
    case PhysicalType::Utf8View: {
      VEXIL_TRY(entries(2));
      if (s.q.variadic.empty()) return err("expected variadic_buffer_count");
      const uint64_t c = s.q.variadic.front();
      s.q.variadic.pop_front();
      if (c > s.q.buffers.size()) return err("out-of-spec ExpectedBuffer");
      return entries(size_t(c));
    }
  }
  VEXIL_UNREACHABLE();
}

// The message of `block`: framing, then the flatbuffer copied out (the metadata is small and a copy is
// aligned for the verifier); the body start is block offset + metadata length.
Result<std::pair<const fb::Message*, uint64_t>> read_mapped_message(const SharedBytes& data, const IpcBlock& block,
                                                                    std::vector<uint8_t>& scratch) {
  if (block.offset < 0 || block.meta_data_length < 0) return err("out-of-spec NegativeFooterLength");
  uint64_t pos = uint64_t(block.offset);
  auto word = [&](int32_t& out) -> Status {
    // The first test keeps the subtraction from wrapping when the position is past the end.
    if (pos > data.size() || data.size() - pos < 4) return err("buffer out of bounds");
    std::memcpy(&out, data.data() + pos, 4);
    pos += 4;
    return ok();
  };
  int32_t length;
  VEXIL_TRY(word(length));
  // Minus one is the continuation marker, and the length follows it. Without a marker the first
  // word is already the length, so both framings are read.
  if (length == -1) VEXIL_TRY(word(length));
  if (length < 0) return err("out-of-spec NegativeFooterLength");
  if (data.size() - pos < uint64_t(length)) return err("buffer out of bounds");
  scratch.assign(data.data() + pos, data.data() + pos + length);
  VEXIL_ASSIGN_OR_RETURN(const fb::Message* m, verified_ipc_message(scratch));
  // The start is computed from the block, not from the read position, so padding after the
  // flatbuffer is covered. Offset 8 with metadata length 136 gives 144. It is not compared with
  // the file here; checked does that per buffer.
  return std::pair{m, uint64_t(block.offset) + uint64_t(block.meta_data_length)};
}

// Copies the entries out in message order, so the queues no longer depend on the flatbuffer.
// Absent variadic counts leave an empty queue, which is an error only once a view column asks for
// one.
Result<MmapQueues> batch_queues(const fb::RecordBatch* batch) {
  if (batch->compression() != nullptr) return err(kMmapCompressedText);
  MmapQueues q;
  if (batch->buffers() == nullptr) return err("out-of-spec MissingMessageBuffers");
  const auto& buffers = *batch->buffers();
  for (flatbuffers::uoffset_t i = 0; i < buffers.size(); ++i) {
    const fb::Buffer b = ipc_vector_at(buffers, i);
    q.buffers.push_back({b.offset(), b.length()});
  }
  if (batch->nodes() == nullptr) return err("out-of-spec MissingMessageNodes");
  const auto& nodes = *batch->nodes();
  for (flatbuffers::uoffset_t i = 0; i < nodes.size(); ++i) {
    const fb::FieldNode n = ipc_vector_at(nodes, i);
    q.nodes.push_back({n.length(), n.null_count()});
  }
  if (const auto* counts = batch->variadic_buffer_counts()) {
    for (flatbuffers::uoffset_t i = 0; i < counts->size(); ++i) {
      q.variadic.push_back(uint64_t(ipc_vector_at(*counts, i)));
    }
  }
  return q;
}

// Maps the columns of `sorted` (ascending positions; every column when null), skipping the others.
Result<IpcBatch> map_record_batch(const ArrowFieldSchema& schema, const std::vector<IpcField>& ipc_fields,
                                  bool little_endian, const SharedBytes& data, const fb::RecordBatch* batch,
                                  uint64_t body, const IpcDictionaries& dictionaries,
                                  const std::vector<size_t>* sorted = nullptr) {
  VEXIL_ASSIGN_OR_RETURN(MmapQueues q, batch_queues(batch));
  // Values are used in place, so their byte order must be the machine's.
  if (!little_endian) return err("out-of-spec: IPC: memory_map can only be done on little-endian IPC files");
  if (batch->length() < 0) return err("out-of-spec: NegativeFooterLength");
  // The loop below indexes both lists with the same position, so their sizes must agree.
  if (schema.len() != ipc_fields.size()) {
    return EngineError::compute("out-of-spec: IPC: the schema has {} fields and {} field layouts", schema.len(),
                                ipc_fields.size());
  }
  IpcBatch out;
  out.length = size_t(batch->length());
  // Top-level columns take this as their bound when mmap_array starts the walk.
  q.rows = uint64_t(batch->length());
  size_t next = 0;
  for (size_t i = 0; i < schema.len(); ++i) {
    // Once the last wanted column is mapped, the entries of the remaining ones need not be
    // consumed. For five columns and positions 1 and 3, column 0 is skipped, 1 mapped, 2 skipped,
    // 3 mapped, and 4 is never visited. A repeated position would be matched once only.
    if (sorted != nullptr && next == sorted->size()) break;
    const Field& f = schema.get_at_index(i)->value;
    if (sorted != nullptr && (*sorted)[next] != i) {
      MapState st{data, body, dictionaries, q};
      VEXIL_TRY(skip_field(st, f.dtype, ipc_fields[i]));
      continue;
    }
    VEXIL_ASSIGN_OR_RETURN(ArrayRef a, mmap_import_array(data, body, f.dtype, ipc_fields[i], dictionaries, q));
    out.arrays.push_back(std::move(a));
    ++next;
  }
  // Each column's length comes from its own node, so agreement with the batch has to be tested.
  // Skipped columns are not compared.
  for (const ArrayRef& a : out.arrays) {
    VEXIL_ENSURE(a->len() == out.length, ComputeError,
                 "RecordBatch requires all its arrays to have an equal number of rows");
  }
  return out;
}

}  // namespace

Result<ArrowArray> mmap_array(const SharedBytes& data, uint64_t body_offset, const ArrowDataType& dtype,
                              const IpcField& ipc_field, const IpcDictionaries& dictionaries, MmapQueues& queues) {
  MapState s{data, body_offset, dictionaries, queues};
  return map_field(s, dtype, ipc_field, queues.rows);
}

Result<ArrayRef> mmap_import_array(const SharedBytes& data, uint64_t body_offset, ArrowDataType dtype,
                                   const IpcField& ipc_field, const IpcDictionaries& dictionaries,
                                   MmapQueues& queues) {
  // The record is made while dtype is still intact; the type is moved away only in the next
  // statement.
  VEXIL_ASSIGN_OR_RETURN(ArrowArray record, mmap_array(data, body_offset, dtype, ipc_field, dictionaries, queues));
  return import_array(foreign_array_owner_new(record, std::move(dtype)), ImportChecks::Outside);
}

Result<IpcDictionaries> mmap_dictionary_batch(const IpcFileMetadata& meta, const SharedBytes& data) {
  IpcDictionaries out;
  if (!meta.dictionaries) return out;
  // Reused for each dictionary. Refilling it invalidates the previous message, which is no longer
  // needed by then.
  std::vector<uint8_t> scratch;
  for (const IpcBlock& block : *meta.dictionaries) {
    VEXIL_ASSIGN_OR_RETURN(auto located, read_mapped_message(data, block, scratch));
    VEXIL_ASSIGN_OR_RETURN(const fb::DictionaryBatch* dict, dictionary_batch_of_message(located.first));
    if (dict->is_delta()) return err("delta dictionary batches not supported");
    const int64_t id = dict->id();
    const IpcField* ipc = nullptr;
    const Field* field = find_dictionary_field(meta, id, &ipc);
    if (field == nullptr) return EngineError::compute("out-of-spec: InvalidId {{ requested_id: {} }}", id);
    if (dict->data() == nullptr) return err("out-of-spec MissingData");
    const ArrowDataType& t = field->dtype.strip_extension();
    if (!t.is(ArrowTypeTag::Dictionary)) {
      return EngineError::compute("out-of-spec InvalidIdDataType {{ requested_id: {} }}", id);
    }
    // The values are presented as a batch with a single column, so the ordinary batch mapping can
    // read them.
    ArrowFieldSchema values_schema;
    values_schema.insert(NameStr(""), Field("", t.dictionary_values(), false));
    IpcField values_ipc = *ipc;
    // The layout was found through the dictionary's own id, and the values column must not carry
    // that id as its own.
    values_ipc.dict_id.reset();
    // Passing the dictionaries gathered so far lets values refer to dictionaries nested in them,
    // provided those come earlier in the footer.
    VEXIL_ASSIGN_OR_RETURN(IpcBatch b, map_record_batch(values_schema, {values_ipc}, meta.ipc_schema.little_endian,
                                                        data, dict->data(), located.second, out));
    if (b.arrays.size() != 1) return err("out-of-spec MissingData");
    // A later batch with the same id replaces the earlier one.
    out[id] = SharedArray(std::move(b.arrays[0]));
  }
  return out;
}

Result<IpcBatch> mmap_chunk(const IpcFileMetadata& meta, const IpcDictionaries& dictionaries, const SharedBytes& data,
                            size_t chunk, const std::vector<size_t>* sorted) {
  // The caller must stay within the block count; this is a precondition, not a reported error.
  VEXIL_ASSERT(chunk < meta.blocks.size());
  std::vector<uint8_t> scratch;
  VEXIL_ASSIGN_OR_RETURN(auto located, read_mapped_message(data, meta.blocks[chunk], scratch));
  VEXIL_ASSIGN_OR_RETURN(const fb::RecordBatch* batch, record_batch_of_message(located.first));
  return map_record_batch(*meta.schema, meta.ipc_schema.fields, meta.ipc_schema.little_endian, data, batch,
                          located.second, dictionaries, sorted);
}

Result<MmapBatchIter> MmapBatchIter::create(SharedBytes data, std::shared_ptr<const IpcFileMetadata> metadata,
                                            std::optional<std::vector<size_t>> projection) {
  MmapBatchIter it;
  it.end_ = metadata->blocks.size();
  // Loaded once for the whole iteration, so a bad dictionary makes creation fail before any batch
  // is read. The metadata and data are moved into the iterator only after their last use here.
  VEXIL_ASSIGN_OR_RETURN(it.dictionaries_, mmap_dictionary_batch(*metadata, data));
  if (projection) it.projection_ = prepare_ipc_projection(*metadata->schema, *projection);
  it.metadata_ = std::move(metadata);
  it.data_ = std::move(data);
  return it;
}

Result<std::optional<IpcBatch>> MmapBatchIter::next() {
  // Past the end, each further call gives the same empty result.
  if (next_index_ >= end_) return std::optional<IpcBatch>();
  // Unwanted columns are skipped, not mapped; the wanted ones come back in the caller's order.
  VEXIL_ASSIGN_OR_RETURN(IpcBatch batch, mmap_chunk(*metadata_, dictionaries_, data_, next_index_,
                                                    projection_ ? &projection_->sorted : nullptr));
  // Advanced only after success, so after an error the next call tries the same chunk again.
  ++next_index_;
  if (projection_) batch = apply_ipc_projection(std::move(batch), *projection_);
  return std::optional<IpcBatch>(std::move(batch));
}

}  // namespace vexil::arrow::ipc
