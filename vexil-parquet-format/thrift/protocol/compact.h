/// The thrift compact protocol reader over in-memory bytes, and the helpers record readers share.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <new>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "vexil-parquet-format/thrift/errors.h"

namespace vexil::parquet::format {

/// Reads compact-protocol values from bytes already in memory, for one top-level record.
///
/// Built for hostile input: every allocation the input asks for is charged against `budget` before
/// it is made (2 per struct, the length of each byte string, 8 per announced list element), unknown
/// fields are skipped with a nesting limit of 64, and nothing is read past the end of the bytes.
/// The bytes are borrowed and must outlive the decoder. One thread at a time.
class CompactDecoder {
 public:
  /// Nesting allowance of `skip`: values at levels 1 to 64 are skipped, level 65 fails.
  static constexpr int kMaxSkipDepth = 64;

  CompactDecoder(std::span<const uint8_t> bytes, uint64_t budget) : bytes_(bytes), budget_(budget) {}

  ThriftResult<void> read_struct_begin();
  /// Restores the enclosing struct's field-id chain; a call without a matching begin panics.
  ThriftResult<void> read_struct_end();
  /// Returns the next field header; the stop header has type Stop and no id.
  ThriftResult<TFieldIdentifier> read_field_begin();
  ThriftResult<void> read_field_end() { return {}; }
  /// Returns the value carried by the last Bool field header, else reads a 1 (true) or 2 (false) byte.
  ThriftResult<bool> read_bool();
  ThriftResult<int8_t> read_i8();
  ThriftResult<int16_t> read_i16();
  ThriftResult<int32_t> read_i32();
  ThriftResult<int64_t> read_i64();
  /// Reads eight little-endian bytes as a double.
  ThriftResult<double> read_double();
  /// Reads a length-prefixed byte string, charging its length to the budget first. Bytes that end
  /// before the announced length fail with "failed to fill whole buffer" (no short value).
  ThriftResult<std::vector<uint8_t>> read_binary();
  /// Reads a byte string and checks it is UTF-8.
  ThriftResult<std::string> read_string();
  /// Reads a list or set header and charges 8 bytes per announced element.
  ThriftResult<TListIdentifier> read_list_begin();
  ThriftResult<void> read_list_end() { return {}; }
  /// Consumes one value of type `t` (nested values up to the skip depth).
  ThriftResult<void> skip(TType t) { return skip_till_depth(t, kMaxSkipDepth); }

  /// Returns the id of a field header; fails ("missing field in in ...") when it has none.
  static ThriftResult<int16_t> field_id(const TFieldIdentifier& field);
  /// Fails with "missing required field " + `name` ("Record.field") when `present` is false.
  static ThriftResult<void> verify_required_field_exists(std::string_view name, bool present);

  /// Returns the number of bytes consumed so far (the page reader continues after a header here).
  size_t position() const { return pos_; }
  /// Returns the number of unread bytes.
  size_t remaining() const { return bytes_.size() - pos_; }
  /// Returns what byte strings, structs and lists may still allocate.
  uint64_t budget() const { return budget_; }

 private:
  ThriftResult<uint8_t> read_byte();
  ThriftResult<uint32_t> read_varint_u32();
  ThriftResult<void> charge(uint64_t n);
  ThriftResult<void> skip_till_depth(TType t, int depth);

  std::span<const uint8_t> bytes_;
  size_t pos_ = 0;
  uint64_t budget_;
  std::vector<int16_t> field_id_stack_;
  int16_t last_field_id_ = 0;
  std::optional<bool> pending_bool_;
};

/// Returns the Protocol BadData error of a malformed union: `text` followed by the union's name.
ThriftError union_error(std::string_view text, std::string_view name);

/// Reads the fields of one struct: `on_field(id, type)` returns true when it read the value of a
/// known id and false for an unknown id, which is then skipped by the header's type. A known id
/// whose header carries another wire type than the field's own is unknown too (see
/// `detail::wire_type_fits`): a value is never read as another type. Handles the
/// struct begin and end; the caller checks its required fields afterwards.
template <class OnField>
ThriftResult<void> read_struct_fields(CompactDecoder& dec, OnField&& on_field) {
  VEXIL_EXPECTED_TRY(dec.read_struct_begin());
  for (;;) {
    VEXIL_EXPECTED_ASSIGN_OR_RETURN(TFieldIdentifier field, dec.read_field_begin());
    if (field.field_type == TType::Stop) break;
    VEXIL_EXPECTED_ASSIGN_OR_RETURN(int16_t id, CompactDecoder::field_id(field));
    VEXIL_EXPECTED_ASSIGN_OR_RETURN(bool known, on_field(id, field.field_type));
    if (!known) VEXIL_EXPECTED_TRY(dec.skip(field.field_type));
    VEXIL_EXPECTED_TRY(dec.read_field_end());
  }
  return dec.read_struct_end();
}

/// Reads a list whose elements `read_elem(dec)` reads (returning ThriftResult<T>). The announced
/// element type is not compared. Room is reserved for at most as many elements as bytes remain,
/// since every element takes at least one byte.
template <class T, class ReadElem>
ThriftResult<std::vector<T>> read_list(CompactDecoder& dec, ReadElem&& read_elem) {
  VEXIL_EXPECTED_ASSIGN_OR_RETURN(TListIdentifier header, dec.read_list_begin());
  std::vector<T> out;
  try {
    out.reserve(std::min<size_t>(header.size, dec.remaining()));
  } catch (const std::length_error&) {
    return ThriftError::alloc_failure(true);
  } catch (const std::bad_alloc&) {
    return ThriftError::alloc_failure(false);
  }
  for (uint32_t i = 0; i < header.size; ++i) {
    VEXIL_EXPECTED_ASSIGN_OR_RETURN(T value, read_elem(dec));
    out.push_back(std::move(value));
  }
  VEXIL_EXPECTED_TRY(dec.read_list_end());
  return out;
}

/// A union field whose id is no member this reader knows (or whose wire type is not a struct, as
/// every member is): its value was skipped, so the decoder stands after the union.
struct UnknownUnionMember {
  int16_t id = 0;
};

/// Reads a union struct: `read_member(id)` reads the member of a known id and returns it, or
/// returns nullopt for an id that is no member (which is then skipped, as is a member whose wire
/// type is not a struct). Every field counts; the first member read is kept. Fails ("received empty
/// union from remote X", "received multiple fields for union from remote X") unless exactly one
/// field was met; a single field that is no member gives its id.
template <class Union, class ReadMember>
ThriftResult<std::variant<Union, UnknownUnionMember>> read_union_or_unknown(
    CompactDecoder& dec, std::string_view name, ReadMember&& read_member) {
  std::optional<Union> alternative;
  int16_t last_id = 0;
  int32_t count = 0;
  VEXIL_EXPECTED_TRY(read_struct_fields(dec, [&](int16_t id, TType wire) -> ThriftResult<bool> {
    ++count;
    last_id = id;
    if (wire != TType::Struct) return false;
    VEXIL_EXPECTED_ASSIGN_OR_RETURN(std::optional<Union> member, read_member(id));
    if (!member) return false;
    if (!alternative) alternative = std::move(member);
    return true;
  }));
  if (count == 0) return union_error("received empty union from remote ", name);
  if (count > 1) return union_error("received multiple fields for union from remote ", name);
  if (!alternative) return std::variant<Union, UnknownUnionMember>(UnknownUnionMember{last_id});
  return std::variant<Union, UnknownUnionMember>(std::move(*alternative));
}

/// Reads a union struct as `read_union_or_unknown` does; a field that is no member fails with
/// "received no field for union from remoteX".
template <class Union, class ReadMember>
ThriftResult<Union> read_union(CompactDecoder& dec, std::string_view name, ReadMember&& read_member) {
  VEXIL_EXPECTED_ASSIGN_OR_RETURN(auto read,
                                  read_union_or_unknown<Union>(dec, name, read_member));
  if (std::holds_alternative<UnknownUnionMember>(read)) {
    return union_error("received no field for union from remote", name);
  }
  return std::get<Union>(std::move(read));
}

}  // namespace vexil::parquet::format
