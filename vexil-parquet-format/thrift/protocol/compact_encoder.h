/// The thrift compact protocol writer: field headers, scalars, byte strings and list headers,
/// each reporting the number of bytes it put into the sink.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "vexil-parquet-format/thrift/errors.h"
#include "vexil-parquet-format/thrift/protocol/byte_sink.h"

namespace vexil::parquet::format {

/// Writes compact-protocol values of one top-level record into a borrowed sink.
///
/// Nothing is buffered: every item goes to the sink as it is encoded, and every operation returns
/// the exact number of bytes it wrote, so a record writer's total is the record's size. A Bool
/// field's header waits for its value and carries it (one byte). Misuse by a record writer (a Bool
/// left pending, an unbalanced struct end, a type without wire code) panics; a failing sink gives
/// a Transport error. One thread; the sink must outlive the encoder.
class CompactEncoder {
 public:
  explicit CompactEncoder(ByteSink& sink) : sink_(sink) {}

  /// Opens a struct: the enclosing struct's last field id is saved. Writes nothing.
  ThriftResult<size_t> write_struct_begin(std::string_view name);
  /// Restores the enclosing struct's last field id. Writes nothing.
  ThriftResult<size_t> write_struct_end();
  /// Writes a field header; a Bool field's header is held back until `write_bool`.
  ThriftResult<size_t> write_field_begin(const TFieldIdentifier& field);
  ThriftResult<size_t> write_field_end();
  /// Writes the stop byte 00.
  ThriftResult<size_t> write_field_stop();
  /// Writes a pending Bool field's header with the value folded in, else a 01 / 02 element byte.
  ThriftResult<size_t> write_bool(bool value);
  ThriftResult<size_t> write_i8(int8_t value);
  ThriftResult<size_t> write_i16(int16_t value);
  ThriftResult<size_t> write_i32(int32_t value);
  ThriftResult<size_t> write_i64(int64_t value);
  /// Writes the length varint and the bytes; 2^32 bytes or more fail with Protocol BadData before
  /// anything is written.
  ThriftResult<size_t> write_binary(std::span<const uint8_t> bytes);
  ThriftResult<size_t> write_string(std::string_view text);
  /// Writes a list header of `count` elements of type `element`.
  ThriftResult<size_t> write_list_begin(TType element, uint32_t count);
  ThriftResult<size_t> write_list_end() { return size_t{0}; }

  /// Checks that a list's element count fits its 32-bit header (Protocol BadData otherwise).
  static ThriftResult<uint32_t> list_size(size_t count);

 private:
  ThriftResult<size_t> write_bytes(std::span<const uint8_t> bytes);
  ThriftResult<size_t> write_varint(uint64_t value);
  ThriftResult<size_t> write_field_header(uint8_t code, int16_t id);
  void check_no_pending_bool() const;

  ByteSink& sink_;
  std::vector<int16_t> field_id_stack_;
  int16_t last_field_id_ = 0;
  std::optional<TFieldIdentifier> pending_bool_;
};

}  // namespace vexil::parquet::format
