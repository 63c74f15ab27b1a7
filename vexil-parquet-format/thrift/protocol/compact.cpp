/// The compact protocol reader: field headers, scalars, byte strings, list headers and skipping.
#include "vexil-parquet-format/thrift/protocol/compact.h"

#include <fmt/format.h>

#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>

#include "vexil-error/panic.h"
#include "vexil-error/utf8.h"
#include "vexil-parquet-format/thrift/varint/decode.h"

namespace vexil::parquet::format {

namespace {

// Decodes compact-protocol values from `bytes_`, with `pos_` as the shared read position and
// `budget_` limiting how much the input may claim. `read_field_begin` yields a type and id, after
// which the caller must read or skip that value before asking for the next header. Struct begin
// and end calls must pair up, because they save and restore the field id that short headers count
// from. A boolean field's value travels in its header and waits in `pending_bool_` until
// `read_bool` takes it. `skip_till_depth` drives the same readers recursively to pass over
// unwanted values, so skipped data meets the same checks and charges.
ThriftError bad_type_code(unsigned code) {
  return ThriftError::protocol(ThriftErrorKind::BadData, fmt::format("cannot convert {} into TType", code));
}

// Type of a collection element, map key or map value: 1 is Bool, 2 is not accepted.
ThriftResult<TType> collection_type(uint8_t code) {
  switch (code) {
    case 0: return TType::Stop;
    case 1: return TType::Bool;
    case 3: return TType::I08;
    case 4: return TType::I16;
    case 5: return TType::I32;
    case 6: return TType::I64;
    case 7: return TType::Double;
    case 8: return TType::String;
    case 9: return TType::List;
    case 10: return TType::Set;
    case 11: return TType::Map;
    case 12: return TType::Struct;
    // Callers pass four-bit values, so what ends up here is 2 and 13 to 15.
    default: return bad_type_code(code);
  }
}

}  // namespace

ThriftResult<uint8_t> CompactDecoder::read_byte() {
  if (pos_ >= bytes_.size()) return ThriftError::end_of_input();
  return bytes_[pos_++];
}

ThriftResult<uint32_t> CompactDecoder::read_varint_u32() {
  // The full qualification is needed because the member of the same name would otherwise hide the
  // free function.
  return ::vexil::parquet::format::read_varint_u32(bytes_, pos_);
}

// The comparison comes before the subtraction, so a refused charge leaves the budget as it was:
// with 10 left, a charge of 16 fails and 10 remain.
ThriftResult<void> CompactDecoder::charge(uint64_t n) {
  if (budget_ < n) return ThriftError::budget_exceeded();
  budget_ -= n;
  return {};
}

ThriftResult<void> CompactDecoder::read_struct_begin() {
  // A flat charge per struct makes even empty structs count against the budget. It comes before
  // the push, so a refusal leaves the id stack unchanged.
  VEXIL_EXPECTED_TRY(charge(2));
  field_id_stack_.push_back(last_field_id_);
  // Short headers in the new struct count from 0, not from the enclosing struct's last id.
  last_field_id_ = 0;
  return {};
}

ThriftResult<void> CompactDecoder::read_struct_end() {
  VEXIL_ASSERT(!field_id_stack_.empty(), "should have previous field ids");
  // Brings back the outer struct's position: if the nested struct was field 5, a following delta
  // of 1 means field 6.
  last_field_id_ = field_id_stack_.back();
  field_id_stack_.pop_back();
  return {};
}

ThriftResult<TFieldIdentifier> CompactDecoder::read_field_begin() {
  VEXIL_EXPECTED_ASSIGN_OR_RETURN(uint8_t byte, read_byte());
  const uint8_t code = byte & 0x0F;
  TFieldIdentifier field;
  switch (code) {
    case 0:
      // The returned field keeps its defaults, type Stop and no id, and `last_field_id_` does not
      // change.
      return field;  // stop, whatever the high nibble holds
    case 1:
      // Codes 1 and 2 both mean Bool and carry the value itself, so no value byte follows the
      // header.
      pending_bool_ = true;
      field.field_type = TType::Bool;
      break;
    case 2:
      pending_bool_ = false;
      field.field_type = TType::Bool;
      break;
    default: {
      VEXIL_EXPECTED_ASSIGN_OR_RETURN(field.field_type, collection_type(code));
      break;
    }
  }
  int16_t id;
  // A non-zero high nibble is the distance from the previous id. With a last id of 3, header 0x15
  // gives id 4 and code 5, an I32.
  if (byte > 0x0F) {
    // The sum is formed in 32 bits so that passing 32767 can be detected before narrowing.
    const int32_t sum = int32_t(last_field_id_) + int32_t(byte >> 4);
    if (sum > std::numeric_limits<int16_t>::max()) {
      return ThriftError::protocol(ThriftErrorKind::SkipDepth, "");
    }
    id = int16_t(sum);
  } else {
    // A zero high nibble means the full id follows the header, so the id need not be near the
    // previous one.
    VEXIL_EXPECTED_ASSIGN_OR_RETURN(id, read_i16());
  }
  last_field_id_ = id;
  field.id = id;
  return field;
}

ThriftResult<bool> CompactDecoder::read_bool() {
  if (pending_bool_) {
    const bool v = *pending_bool_;
    // The stored value serves one read; if it stayed, a later list of booleans would return it
    // instead of reading its own bytes.
    pending_bool_.reset();
    return v;
  }
  VEXIL_EXPECTED_ASSIGN_OR_RETURN(uint8_t b, read_byte());
  // Outside a field header a boolean takes one byte, 1 or 2; anything else, including 0, is an
  // error.
  if (b == 1) return true;
  if (b == 2) return false;
  return ThriftError::protocol(ThriftErrorKind::BadData, fmt::format("cannot convert {} into bool", b));
}

ThriftResult<int8_t> CompactDecoder::read_i8() {
  VEXIL_EXPECTED_ASSIGN_OR_RETURN(uint8_t b, read_byte());
  return int8_t(b);
}

ThriftResult<int16_t> CompactDecoder::read_i16() { return read_varint_i16(bytes_, pos_); }
ThriftResult<int32_t> CompactDecoder::read_i32() { return read_varint_i32(bytes_, pos_); }
ThriftResult<int64_t> CompactDecoder::read_i64() { return read_varint_i64(bytes_, pos_); }

ThriftResult<double> CompactDecoder::read_double() {
  if (remaining() < 8) {
    // Moves to the end, so a truncated double leaves nothing for later reads.
    pos_ = bytes_.size();
    return ThriftError::end_of_input();
  }
  double v;
  // Copying the bytes works at any alignment; they are taken in the host's byte order.
  std::memcpy(&v, bytes_.data() + pos_, 8);
  pos_ += 8;
  return v;
}

ThriftResult<std::vector<uint8_t>> CompactDecoder::read_binary() {
  VEXIL_EXPECTED_ASSIGN_OR_RETURN(uint32_t len, read_varint_u32());
  // The charge precedes the length check, so a length above the budget reports the budget error
  // even when the input is also too short.
  VEXIL_EXPECTED_TRY(charge(len));
  std::vector<uint8_t> out;
  if (len == 0) return out;
  // A byte string longer than the bytes present is a truncated record: fail before allocating.
  if (len > remaining()) {
    pos_ = bytes_.size();
    return ThriftError::end_of_input();
  }
  try {
    out.assign(bytes_.begin() + ptrdiff_t(pos_), bytes_.begin() + ptrdiff_t(pos_ + len));
  } catch (const std::bad_alloc&) {
    return ThriftError::alloc_failure(false);
  }
  pos_ += len;
  return out;
}

ThriftResult<std::string> CompactDecoder::read_string() {
  VEXIL_EXPECTED_ASSIGN_OR_RETURN(std::vector<uint8_t> bytes, read_binary());
  // The whole string is already consumed here; the exact error position is looked up only after
  // validation fails.
  if (!is_valid_utf8(bytes.data(), bytes.size())) {
    const Utf8Check check = utf8_first_error(bytes.data(), bytes.size());
    return ThriftError::invalid_utf8(check.valid_up_to, check.error_len);
  }
  return std::string(bytes.begin(), bytes.end());
}

ThriftResult<TListIdentifier> CompactDecoder::read_list_begin() {
  VEXIL_EXPECTED_ASSIGN_OR_RETURN(uint8_t header, read_byte());
  TListIdentifier out;
  VEXIL_EXPECTED_ASSIGN_OR_RETURN(out.element_type, collection_type(header & 0x0F));
  const uint8_t short_size = header >> 4;
  // Sizes up to 14 fit in the header and 15 announces a separate count. Header 0x35 is three I32
  // elements, while 0xF5 takes its size from the varint that follows.
  if (short_size != 15) {
    out.size = short_size;
  } else {
    VEXIL_EXPECTED_ASSIGN_OR_RETURN(out.size, read_varint_u32());
  }
  // Eight units per element are charged before the caller sees the count. Widening first keeps the
  // product from wrapping at 32 bits.
  VEXIL_EXPECTED_TRY(charge(uint64_t(out.size) * 8));
  return out;
}

ThriftResult<int16_t> CompactDecoder::field_id(const TFieldIdentifier& field) {
  // A stop header has no id, so asking for one yields an error.
  if (!field.id) {
    return ThriftError::protocol(ThriftErrorKind::Generic, "missing field in in " + field.debug());
  }
  return *field.id;
}

ThriftResult<void> CompactDecoder::verify_required_field_exists(std::string_view name, bool present) {
  if (present) return {};
  return ThriftError::protocol(ThriftErrorKind::Generic, fmt::format("missing required field {}", name));
}

ThriftError union_error(std::string_view text, std::string_view name) {
  return ThriftError::protocol(ThriftErrorKind::BadData, fmt::format("{}{}", text, name));
}

ThriftResult<void> CompactDecoder::skip_till_depth(TType t, int depth) {
  // Each nesting level uses one unit of depth, so a list of I32 needs 2 and a list of such lists
  // needs 3. The test is for exactly 0, so callers must not start below it.
  if (depth == 0) {
    return ThriftError::protocol(ThriftErrorKind::SkipDepth,
                                 fmt::format("cannot parse past {}", ttype_debug_name(t)));
  }
  const int inner = depth - 1;
  switch (t) {
    case TType::Bool: {
      VEXIL_EXPECTED_TRY(read_bool());
      return {};
    }
    case TType::I08: {
      VEXIL_EXPECTED_TRY(read_i8());
      return {};
    }
    case TType::Double: {
      VEXIL_EXPECTED_TRY(read_double());
      return {};
    }
    case TType::I16: {
      VEXIL_EXPECTED_TRY(read_i16());
      return {};
    }
    case TType::I32: {
      VEXIL_EXPECTED_TRY(read_i32());
      return {};
    }
    case TType::I64: {
      VEXIL_EXPECTED_TRY(read_i64());
      return {};
    }
    case TType::String: {
      // Binary and text share the code, so a skipped binary field is checked as text too.
      VEXIL_EXPECTED_TRY(read_string());
      return {};
    }
    case TType::Struct: {
      VEXIL_EXPECTED_TRY(read_struct_begin());
      for (;;) {
        VEXIL_EXPECTED_ASSIGN_OR_RETURN(TFieldIdentifier field, read_field_begin());
        if (field.field_type == TType::Stop) break;
        VEXIL_EXPECTED_TRY(skip_till_depth(field.field_type, inner));
        VEXIL_EXPECTED_TRY(read_field_end());
      }
      // Ending the struct restores the outer field id, which the headers after the skipped value
      // depend on.
      return read_struct_end();
    }
    case TType::List:
    case TType::Set: {
      VEXIL_EXPECTED_ASSIGN_OR_RETURN(TListIdentifier header, read_list_begin());
      for (uint32_t i = 0; i < header.size; ++i) {
        VEXIL_EXPECTED_TRY(skip_till_depth(header.element_type, inner));
      }
      return read_list_end();
    }
    case TType::Map: {
      VEXIL_EXPECTED_ASSIGN_OR_RETURN(uint32_t count, read_varint_u32());
      // An empty map is the zero count alone; reading a types byte here would consume part of the
      // next value.
      if (count == 0) return {};
      VEXIL_EXPECTED_ASSIGN_OR_RETURN(uint8_t types, read_byte());
      // One byte holds both types, key in the high nibble: 0x58 means I32 keys and String values.
      VEXIL_EXPECTED_ASSIGN_OR_RETURN(TType key, collection_type(types >> 4));
      VEXIL_EXPECTED_ASSIGN_OR_RETURN(TType value, collection_type(types & 0x0F));
      VEXIL_EXPECTED_TRY(charge(uint64_t(count) * 8));
      for (uint32_t i = 0; i < count; ++i) {
        VEXIL_EXPECTED_TRY(skip_till_depth(key, inner));
        VEXIL_EXPECTED_TRY(skip_till_depth(value, inner));
      }
      return {};
    }
    // Stop can arrive as an element type, since code 0 is accepted in list and map headers; it
    // fails here once there is an element to skip.
    case TType::Stop:
    case TType::Void:
    case TType::Utf7:
    case TType::Utf8:
    case TType::Utf16:
      break;
  }
  return ThriftError::protocol(ThriftErrorKind::Generic,
                               fmt::format("cannot skip field type {}", ttype_debug_name(t)));
}

}  // namespace vexil::parquet::format
