/// The compact protocol writer.
#include "vexil-parquet-format/thrift/protocol/compact_encoder.h"

#include <fmt/format.h>

#include <array>

#include "vexil-error/panic.h"

namespace vexil::parquet::format {

namespace {

// Wire code of a field or element type; Bool gets its own codes from the callers.
uint8_t type_code(TType t) {
  switch (t) {
    case TType::Stop: return 0x00;
    case TType::I08: return 0x03;
    case TType::I16: return 0x04;
    case TType::I32: return 0x05;
    case TType::I64: return 0x06;
    case TType::Double: return 0x07;
    case TType::String: return 0x08;
    case TType::List: return 0x09;
    case TType::Set: return 0x0A;
    case TType::Map: return 0x0B;
    case TType::Struct: return 0x0C;
    // This code serves list headers only: `write_field_begin` diverts Bool before it asks, because
    // a Bool field's code depends on its value.
    case TType::Bool: return 0x01;
    case TType::Void: case TType::Utf7: case TType::Utf8: case TType::Utf16: break;
  }
  panic(fmt::format("should not have attempted to convert {} to u8", ttype_display_name(t)));
}

// The sign moves to bit 0, so small magnitudes stay small in a varint: 3 gives 6 and -3 gives 5.
// Shifting the unsigned copy keeps the top bit from overflowing a signed type.
uint64_t zigzag(int64_t v) { return (uint64_t(v) << 1) ^ uint64_t(v >> 63); }

}  // namespace

// All output passes through here, so sink errors become thrift errors in one place, and the
// returned size feeds the callers' totals.
ThriftResult<size_t> CompactEncoder::write_bytes(std::span<const uint8_t> bytes) {
  if (auto r = sink_.write_all(bytes); !r) return ThriftError::from_io_error(r.error());
  return bytes.size();
}

// Emits seven bits per byte, lowest group first, with the high bit set on every byte but the last:
// 300 becomes AC 02, and 0 is the single byte 00.
ThriftResult<size_t> CompactEncoder::write_varint(uint64_t value) {
  // Ten groups of seven bits cover the full 64, so the buffer cannot overflow.
  std::array<uint8_t, 10> buf;
  size_t n = 0;
  while (value >= 0x80) {
    buf[n++] = uint8_t(value | 0x80);
    value >>= 7;
  }
  buf[n++] = uint8_t(value);
  return write_bytes(std::span<const uint8_t>(buf.data(), n));
}

void CompactEncoder::check_no_pending_bool() const {
  if (pending_bool_) panic("pending bool field " + pending_bool_->debug() + " not written");
}

ThriftResult<size_t> CompactEncoder::write_struct_begin(std::string_view) {
  field_id_stack_.push_back(last_field_id_);
  // Ids inside the new struct are delta-coded from 0, whatever the enclosing struct had reached.
  last_field_id_ = 0;
  return size_t{0};
}

ThriftResult<size_t> CompactEncoder::write_struct_end() {
  // A Bool still held back here would lose its field without a trace, so it is checked before the
  // outer id chain returns.
  check_no_pending_bool();
  if (field_id_stack_.empty()) panic("should have previous field ids");
  last_field_id_ = field_id_stack_.back();
  field_id_stack_.pop_back();
  return size_t{0};
}

ThriftResult<size_t> CompactEncoder::write_field_begin(const TFieldIdentifier& field) {
  if (field.field_type == TType::Bool) {
    if (pending_bool_) {
      panic("should not have a pending bool while writing another bool with id: " + field.debug());
    }
    // Nothing can be written yet, since the header's low four bits will say true or false;
    // `write_bool` finishes it.
    pending_bool_ = field;
    return size_t{0};
  }
  const uint8_t code = type_code(field.field_type);
  if (!field.id) panic("non-stop field should have field id");
  return write_field_header(code, *field.id);
}

ThriftResult<size_t> CompactEncoder::write_field_header(uint8_t code, int16_t id) {
  // Ids are coded relative to the previous field of the same struct, so fields written in
  // ascending order mostly need one header byte.
  const int16_t delta = int16_t(uint16_t(id) - uint16_t(last_field_id_));
  size_t n = 0;
  if (delta > 0 && delta <= 14) {
    // The delta fills the high four bits and the type the low four: an I32 field with id 5 after
    // id 3 gives 0x25.
    const uint8_t byte = uint8_t(uint8_t(delta) << 4 | code);
    VEXIL_EXPECTED_ASSIGN_OR_RETURN(n, write_bytes(std::span<const uint8_t>(&byte, 1)));
  } else {
    // Zero, negative or larger deltas leave the high four bits at 0 and send the id itself: an I32
    // field with id 20 after id 3 gives 05 28.
    VEXIL_EXPECTED_ASSIGN_OR_RETURN(size_t head, write_bytes(std::span<const uint8_t>(&code, 1)));
    VEXIL_EXPECTED_ASSIGN_OR_RETURN(size_t var, write_varint(zigzag(id)));
    n = head + var;
  }
  // Reached only when the header was written; a sink error returns earlier and leaves the chain as
  // it was.
  last_field_id_ = id;
  return n;
}

ThriftResult<size_t> CompactEncoder::write_field_end() {
  check_no_pending_bool();
  return size_t{0};
}

ThriftResult<size_t> CompactEncoder::write_field_stop() {
  check_no_pending_bool();
  const uint8_t stop = 0;
  return write_bytes(std::span<const uint8_t>(&stop, 1));
}

ThriftResult<size_t> CompactEncoder::write_bool(bool value) {
  const uint8_t code = value ? 0x01 : 0x02;
  if (pending_bool_) {
    // The id is copied out before the reset destroys it, and the reset lets the check in
    // `write_field_end` pass.
    std::optional<int16_t> id = pending_bool_->id;
    pending_bool_.reset();
    if (!id) panic("bool field should have a field id");
    return write_field_header(code, *id);
  }
  // With no field pending, the value is a list element and takes a whole byte.
  return write_bytes(std::span<const uint8_t>(&code, 1));
}

ThriftResult<size_t> CompactEncoder::write_i8(int8_t value) {
  // A single byte goes out as it is, without zigzag or varint.
  const uint8_t byte = uint8_t(value);
  return write_bytes(std::span<const uint8_t>(&byte, 1));
}

// The three integer widths share one encoding, as sign extension to 64 bits does not change the
// zigzag result: -1 is the byte 01 in each.
ThriftResult<size_t> CompactEncoder::write_i16(int16_t value) { return write_varint(zigzag(value)); }
ThriftResult<size_t> CompactEncoder::write_i32(int32_t value) { return write_varint(zigzag(value)); }
ThriftResult<size_t> CompactEncoder::write_i64(int64_t value) { return write_varint(zigzag(value)); }

ThriftResult<size_t> CompactEncoder::write_binary(std::span<const uint8_t> bytes) {
  if (bytes.size() > UINT32_MAX) return ThriftError::int_conversion();
  // An empty string is therefore the single byte 00, while "abc" gives 03 61 62 63 and returns 4.
  VEXIL_EXPECTED_ASSIGN_OR_RETURN(size_t len, write_varint(bytes.size()));
  VEXIL_EXPECTED_ASSIGN_OR_RETURN(size_t body, write_bytes(bytes));
  return len + body;
}

ThriftResult<size_t> CompactEncoder::write_string(std::string_view text) {
  return write_binary(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

ThriftResult<size_t> CompactEncoder::write_list_begin(TType element, uint32_t count) {
  const uint8_t code = type_code(element);
  if (count < 15) {
    // Counts 0 to 14 fit beside the type: three I32 elements give 0x35.
    const uint8_t byte = uint8_t(count << 4 | code);
    return write_bytes(std::span<const uint8_t>(&byte, 1));
  }
  // The high value 15 announces a separate count, so 15 I32 elements give F5 0F.
  const uint8_t byte = uint8_t(0xF0 | code);
  VEXIL_EXPECTED_ASSIGN_OR_RETURN(size_t head, write_bytes(std::span<const uint8_t>(&byte, 1)));
  VEXIL_EXPECTED_ASSIGN_OR_RETURN(size_t var, write_varint(count));
  return head + var;
}

ThriftResult<uint32_t> CompactEncoder::list_size(size_t count) {
  if (count > UINT32_MAX) return ThriftError::int_conversion();
  return uint32_t(count);
}

}  // namespace vexil::parquet::format
