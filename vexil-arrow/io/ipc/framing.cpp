/// Message framing, the file tail, the footer and the batch headers of messages.
#include "vexil-arrow/io/ipc/framing.h"

#include <cstring>
#include <limits>
#include <optional>

#include "vexil-arrow/io/ipc/format_error.h"
#include "vexil-arrow/io/ipc/framing_internal.h"
#include "vexil-arrow/io/ipc/read/schema_internal.h"

namespace vexil::arrow::ipc {

namespace {

// Writes framed IPC messages and reads back the tail, footer and message headers. On the way out,
// metadata is padded to 8 bytes and the body to 64, with the zeros taken from this array. On the
// way in, ipc_file_tail finds the footer length, and the verified_ functions run the flatbuffer
// verifier before any table is read. The later steps rely on that check, and the table pointers
// they return point into the caller's bytes. When a message is refused, MessageLocator walks it
// again to name the faulty field.
constexpr uint8_t kZeros[64] = {};
// Tags above this are reported as unknown by header_of, so a new header kind needs a higher value
// here.
constexpr uint8_t kHeaderTags = 5;  // Schema .. SparseTensor

// Shifts write the lowest byte first on any host: 0x01020304 becomes 04 03 02 01.
void put_u32(uint8_t* out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(v >> (8 * i));
}

// The byte offset stays 0, because the error is placed at the root and not at a table.
FlatbufferError root_error(std::string_view type_name) {
  FlatbufferError e;
  e.type_name = type_name;
  e.method = "read_as_root";
  e.kind = FlatbufferErrorKind::InvalidOffset;
  return e;
}

// Keeps empty and oversized input away from the verifier, which requires sizes below this limit.
bool fits_flatbuffer(std::span<const uint8_t> bytes) {
  return !bytes.empty() && bytes.size() < static_cast<size_t>(FLATBUFFERS_MAX_BUFFER_SIZE);
}

// The entries are copied by value, so the result does not depend on the footer bytes staying
// alive.
std::vector<IpcBlock> copy_blocks(const flatbuffers::Vector<const fb::Block*>& v) {
  std::vector<IpcBlock> out;
  out.reserve(v.size());
  for (flatbuffers::uoffset_t i = 0; i < v.size(); ++i) {
    const fb::Block b = ipc_vector_at(v, i);
    out.push_back({b.offset(), b.meta_data_length(), b.body_length()});
  }
  return out;
}

// The union is an untyped pointer, so H must be the table type that belongs to `want`. An unknown
// tag, a missing header and a wrong kind give three different errors, tested in that order.
template <class H>
Result<const H*> header_of(const fb::Message* message, fb::MessageHeader want) {
  const auto tag = static_cast<uint8_t>(message->header_type());
  // The generated verifier accepts unknown union tags, so a verified message can still carry one.
  if (tag > kHeaderTags) {
    FlatbufferError e;
    e.type_name = "Message";
    e.method = "header";
    e.kind = FlatbufferErrorKind::UnknownUnionTag;
    e.value = tag;
    return ipc_format_error(IpcFormatViolation::InvalidFlatbufferHeader, e);
  }
  if (tag == fb::MessageHeader_NONE || message->header() == nullptr) {
    return ipc_format_error(IpcFormatViolation::MissingMessageHeader);
  }
  // Must come before the cast: the tag is the only sign of which table the pointer leads to.
  if (message->header_type() != want) return ipc_format_error(IpcFormatViolation::UnexpectedMessageType);
  return static_cast<const H*>(message->header());
}

// Finds which field of a refused message the verifier stopped at, walking the tables in the order
// the readers take their fields, so that the error names the field's own kind and location.
class MessageLocator {
 public:
  explicit MessageLocator(std::span<const uint8_t> bytes)
      : base_(bytes.data()), verifier_(bytes.data(), bytes.size()) {}

  // Each check covers what the next step reads, so no unchecked offset is followed. Whatever the
  // walk cannot pin down, such as a fault inside a schema header, ends in the general root error.
  EngineError locate() {
    const auto refused_root = ipc_format_error(IpcFormatViolation::InvalidFlatbufferMessage, root_error("[MessageRef]"));
    // The root offset must lie within the buffer before GetMessage follows it.
    if (!verifier_.VerifyOffset(0)) return refused_root;
    const fb::Message* m = fb::GetMessage(base_);
    const auto* t = table(m);
    // The table start covers the vtable, which every field lookup below goes through. The last
    // arguments are the alignments of the fields.
    if (!t->VerifyTableStart(verifier_) || !t->VerifyField<int16_t>(verifier_, fb::Message::VT_VERSION, 2) ||
        !t->VerifyField<uint8_t>(verifier_, fb::Message::VT_HEADER_TYPE, 1)) {
      return refused_root;
    }
    // An absent header passes this check, hence the null tests below.
    if (!t->VerifyOffset(verifier_, fb::Message::VT_HEADER)) {
      return ipc_format_error(IpcFormatViolation::InvalidFlatbufferHeader,
                              at(m, "Message", "header", FlatbufferErrorKind::InvalidOffset));
    }
    if (m->header_type() == fb::MessageHeader_RecordBatch && m->header() != nullptr) {
      if (auto e = record_batch(static_cast<const fb::RecordBatch*>(m->header()))) return *e;
    } else if (m->header_type() == fb::MessageHeader_DictionaryBatch && m->header() != nullptr) {
      if (auto e = dictionary_batch(static_cast<const fb::DictionaryBatch*>(m->header()))) return *e;
    }
    return refused_root;
  }

 private:
  // Generated tables inherit from flatbuffers::Table privately, so a static_cast is not possible
  // here.
  template <class X>
  static const flatbuffers::Table* table(const X* x) {
    return reinterpret_cast<const flatbuffers::Table*>(x);
  }
  FlatbufferError at(const void* tbl, std::string_view type, std::string_view method, FlatbufferErrorKind kind) const {
    FlatbufferError e;
    e.type_name = type;
    e.method = method;
    // The offset is that of the table holding the field, not of the field: a table 120 bytes into
    // the buffer gives 120.
    e.byte_offset = static_cast<size_t>(static_cast<const uint8_t*>(tbl) - base_);
    e.kind = kind;
    return e;
  }
  // An offset field and the vector it points at.
  template <class V>
  std::optional<FlatbufferErrorKind> vector_fault(const flatbuffers::Table* t, flatbuffers::voffset_t field,
                                                  const V* (*get)(const flatbuffers::Table*)) {
    // The offset is checked before `get` follows it. An absent vector passes both checks;
    // InvalidLength means that the vector does not fit in the buffer.
    if (!t->VerifyOffset(verifier_, field)) return FlatbufferErrorKind::InvalidOffset;
    if (!verifier_.VerifyVector(get(t))) return FlatbufferErrorKind::InvalidLength;
    return std::nullopt;
  }

  // Returns the first fault in reading order, or nothing if all checks pass. The order decides
  // which error is shown when several fields are damaged.
  std::optional<EngineError> record_batch(const fb::RecordBatch* rb) {
    const auto* t = table(rb);
    // A bad table start is charged to the header field of Message, whose offset led here.
    if (!t->VerifyTableStart(verifier_)) {
      return ipc_format_error(IpcFormatViolation::InvalidFlatbufferHeader,
                              at(rb, "Message", "header", FlatbufferErrorKind::InvalidOffset));
    }
    using FB = fb::RecordBatch;
    auto rb_of = [](const flatbuffers::Table* x) { return reinterpret_cast<const FB*>(x); };
    if (auto k = vector_fault<flatbuffers::Vector<const fb::Buffer*>>(
            t, FB::VT_BUFFERS, [](const flatbuffers::Table* x) { return reinterpret_cast<const FB*>(x)->buffers(); })) {
      return ipc_format_error(IpcFormatViolation::InvalidFlatbufferBuffers, at(rb, "RecordBatch", "buffers", *k));
    }
    if (auto k = vector_fault<flatbuffers::Vector<int64_t>>(t, FB::VT_VARIADIC_BUFFER_COUNTS,
                                                            [](const flatbuffers::Table* x) {
                                                              return reinterpret_cast<const FB*>(x)
                                                                  ->variadic_buffer_counts();
                                                            })) {
      return ipc_format_error(IpcFormatViolation::InvalidFlatbufferRecordBatches,
                              at(rb, "RecordBatch", "variadic_buffer_counts", *k));
    }
    if (auto k = vector_fault<flatbuffers::Vector<const fb::FieldNode*>>(
            t, FB::VT_NODES, [](const flatbuffers::Table* x) { return reinterpret_cast<const FB*>(x)->nodes(); })) {
      return ipc_format_error(IpcFormatViolation::InvalidFlatbufferNodes, at(rb, "RecordBatch", "nodes", *k));
    }
    // Compression is a table of its own, so its content is verified as well as its offset. An
    // absent one passes.
    if (!t->VerifyOffset(verifier_, FB::VT_COMPRESSION) || !verifier_.VerifyTable(rb_of(t)->compression())) {
      return ipc_format_error(IpcFormatViolation::InvalidFlatbufferCompression,
                              at(rb, "RecordBatch", "compression", FlatbufferErrorKind::InvalidOffset));
    }
    // This error carries no location, unlike the ones above.
    if (!t->VerifyField<int64_t>(verifier_, FB::VT_LENGTH, 8)) return ipc_format_error(IpcFormatViolation::MissingData);
    return std::nullopt;
  }

  // Checks the dictionary's own fields first, then walks the nested record batch like a top-level
  // one, so faults in there are named after RecordBatch.
  std::optional<EngineError> dictionary_batch(const fb::DictionaryBatch* d) {
    const auto* t = table(d);
    if (!t->VerifyTableStart(verifier_)) {
      return ipc_format_error(IpcFormatViolation::InvalidFlatbufferHeader,
                              at(d, "Message", "header", FlatbufferErrorKind::InvalidOffset));
    }
    using FD = fb::DictionaryBatch;
    if (!t->VerifyField<uint8_t>(verifier_, FD::VT_IS_DELTA, 1)) {
      return ipc_format_error(IpcFormatViolation::InvalidFlatbufferIsDelta,
                              at(d, "DictionaryBatch", "is_delta", FlatbufferErrorKind::InvalidOffset));
    }
    if (!t->VerifyField<int64_t>(verifier_, FD::VT_ID, 8)) {
      return ipc_format_error(IpcFormatViolation::InvalidFlatbufferId,
                              at(d, "DictionaryBatch", "id", FlatbufferErrorKind::InvalidOffset));
    }
    if (!t->VerifyOffset(verifier_, FD::VT_DATA)) {
      return ipc_format_error(IpcFormatViolation::InvalidFlatbufferData,
                              at(d, "DictionaryBatch", "data", FlatbufferErrorKind::InvalidOffset));
    }
    // Absent data is not reported here; the caller then falls back to the root error.
    if (d->data() == nullptr) return std::nullopt;
    return record_batch(d->data());
  }

  const uint8_t* base_;
  flatbuffers::Verifier verifier_;
};

}  // namespace

// Returns the metadata length including the 8 prefix bytes, and the body length including its
// padding.
Result<std::pair<size_t, size_t>> write_ipc_message(ByteSink& sink, const EncodedIpcMessage& encoded) {
  // 1. Framed metadata: marker, length, flatbuffer, zeros up to a multiple of 8.
  const size_t m = encoded.message.size();
  // Adds the 8 prefix bytes and rounds up to a multiple of 8. For m = 100, aligned is 112 and pad
  // is 4, so the stored length is 104; for m = 0 they are 8, 0 and 0.
  const size_t aligned = (m + 15) & ~size_t(7);
  const size_t pad = aligned - m - 8;
  // The length field is a signed 32-bit number. Testing it before the first write means a refused
  // message leaves nothing in the sink.
  if (aligned - 8 > size_t(std::numeric_limits<int32_t>::max())) {
    return EngineError::compute("IPC message metadata of {} bytes does not fit a 32-bit length", m);
  }
  uint8_t prefix[8];
  put_u32(prefix, kIpcContinuation);
  // The stored length counts the flatbuffer and its padding, but not the prefix itself.
  put_u32(prefix + 4, static_cast<uint32_t>(aligned - 8));
  VEXIL_TRY(write_fully(sink, prefix));
  if (m > 0) VEXIL_TRY(write_fully(sink, encoded.message));
  VEXIL_TRY(write_fully(sink, std::span(kZeros, pad)));
  // 2. Body padded to a multiple of 64.
  size_t body_len = encoded.body.size();
  // An empty body writes nothing and is returned as length 0.
  if (body_len > 0) {
    VEXIL_TRY(write_fully(sink, encoded.body));
    // A body of 100 bytes gets 28 zeros and counts as 128. The outer remainder turns 64 into 0 for
    // a body that already fits, so at most 63 zeros are needed.
    const size_t tail = (64 - body_len % 64) % 64;
    VEXIL_TRY(write_fully(sink, std::span(kZeros, tail)));
    body_len += tail;
  }
  return std::pair{aligned, body_len};
}

// Writes the marker and a bare value with no metadata after it; the value 0 is the end-of-stream
// mark of the Arrow stream format.
Result<size_t> write_ipc_continuation(ByteSink& sink, int32_t value) {
  uint8_t bytes[8];
  put_u32(bytes, kIpcContinuation);
  put_u32(bytes + 4, static_cast<uint32_t>(value));
  VEXIL_TRY(write_fully(sink, bytes));
  return size_t(8);
}

// The ten bytes are a 4-byte footer length followed by the magic. `end` is handed back unchanged
// beside the length.
Result<std::pair<uint64_t, size_t>> ipc_file_tail(std::span<const uint8_t, 10> tail, uint64_t end) {
  if (std::memcmp(tail.data() + 4, kIpcMagic.data(), kIpcMagic.size()) == 0) {
    int32_t length;
    // Copied bytewise, because the tail may start at any address.
    std::memcpy(&length, tail.data(), 4);
    // Has to precede the conversion to size_t, which would turn -1 into a huge length.
    if (length < 0) return ipc_format_error(IpcFormatViolation::NegativeFooterLength);
    return std::pair{end, static_cast<size_t>(length)};
  }
  if (std::memcmp(tail.data(), "FEA1", 4) == 0) return EngineError::compute("feather v1 not supported");
  return ipc_format_error(IpcFormatViolation::InvalidFooter);
}

// A good message is verified once; the second walk that locates the fault is paid only on refusal.
Result<const fb::Message*> verified_ipc_message(std::span<const uint8_t> bytes) {
  if (fits_flatbuffer(bytes)) {
    flatbuffers::Verifier verifier(bytes.data(), bytes.size());
    if (fb::VerifyMessageBuffer(verifier)) return fb::GetMessage(bytes.data());
    return MessageLocator(bytes).locate();
  }
  return ipc_format_error(IpcFormatViolation::InvalidFlatbufferMessage, root_error("[MessageRef]"));
}

Result<const fb::Footer*> verified_ipc_footer(std::span<const uint8_t> bytes) {
  if (fits_flatbuffer(bytes)) {
    flatbuffers::Verifier verifier(bytes.data(), bytes.size());
    // The null argument means that no file identifier is expected. A refused footer is reported at
    // its root, without a search for the field.
    if (verifier.VerifyBuffer<fb::Footer>(nullptr)) return flatbuffers::GetRoot<fb::Footer>(bytes.data());
  }
  return ipc_format_error(IpcFormatViolation::InvalidFlatbufferFooter, root_error("[FooterRef]"));
}

// Reads the batch positions alone and leaves the schema undecoded, so a missing schema is no error
// here.
Result<std::vector<IpcBlock>> decode_ipc_footer_blocks(std::span<const uint8_t> footer) {
  VEXIL_ASSIGN_OR_RETURN(const fb::Footer* root, verified_ipc_footer(footer));
  if (root->record_batches() == nullptr) return ipc_format_error(IpcFormatViolation::MissingRecordBatches);
  return copy_blocks(*root->record_batches());
}

// Record batches and the schema are required, and missing batches are reported first. An absent
// dictionary list leaves `dictionaries` as it was constructed.
Result<IpcFileMetadata> decode_ipc_footer(std::span<const uint8_t> footer, uint64_t size) {
  VEXIL_ASSIGN_OR_RETURN(const fb::Footer* root, verified_ipc_footer(footer));
  IpcFileMetadata out;
  if (root->record_batches() == nullptr) return ipc_format_error(IpcFormatViolation::MissingRecordBatches);
  out.blocks = copy_blocks(*root->record_batches());
  if (root->dictionaries() != nullptr) out.dictionaries = copy_blocks(*root->dictionaries());
  if (root->schema() == nullptr) return ipc_format_error(IpcFormatViolation::MissingSchema);
  VEXIL_ASSIGN_OR_RETURN(IpcSchema schema, schema_from_ipc_table(footer.data(), root->schema()));
  // The parts of `schema` are moved out one by one, so none may be read again afterwards.
  out.schema = std::make_shared<const ArrowFieldSchema>(std::move(schema.schema));
  // Without metadata in the schema, this field keeps its initial value.
  if (schema.metadata) out.custom_schema_metadata = std::make_shared<const FieldMetadata>(std::move(*schema.metadata));
  out.ipc_schema = std::move(schema.info);
  out.size = size;
  return out;
}

// The type argument and the tag must name the same table, as header_of casts on the tag alone.
// `message` should come from verified_ipc_message.
Result<const fb::RecordBatch*> record_batch_of_message(const fb::Message* message) {
  return header_of<fb::RecordBatch>(message, fb::MessageHeader_RecordBatch);
}

Result<const fb::DictionaryBatch*> dictionary_batch_of_message(const fb::Message* message) {
  return header_of<fb::DictionaryBatch>(message, fb::MessageHeader_DictionaryBatch);
}

}  // namespace vexil::arrow::ipc
