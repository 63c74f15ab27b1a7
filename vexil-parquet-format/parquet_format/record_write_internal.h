/// The field-by-field pattern every record writer follows, shared by the writer sources.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vexil-parquet-format/thrift/protocol/compact_encoder.h"

namespace vexil::parquet::format::detail {

/// Writes one struct: begin, then `field` per present field in id order, then `finish` (stop
/// byte and end). Keeps the running byte count of everything written.
class StructWriter {
 public:
  // Opening a struct writes nothing and cannot fail.
  StructWriter(CompactEncoder& enc, std::string_view name) : enc_(enc) { (void)enc_.write_struct_begin(name); }

  /// Writes the field header, the value written by `value` (returning ThriftResult<size_t>) and
  /// the field end.
  template <class F>
  ThriftResult<void> field(std::string_view name, TType type, int16_t id, F&& value) {
    VEXIL_EXPECTED_ASSIGN_OR_RETURN(size_t head, enc_.write_field_begin({std::string(name), type, id}));
    VEXIL_EXPECTED_ASSIGN_OR_RETURN(size_t body, value());
    VEXIL_EXPECTED_ASSIGN_OR_RETURN(size_t end, enc_.write_field_end());
    total_ += head + body + end;
    return {};
  }
  /// Writes the field only when `present`.
  template <class F>
  ThriftResult<void> optional_field(bool present, std::string_view name, TType type, int16_t id, F&& value) {
    if (!present) return {};
    return field(name, type, id, std::forward<F>(value));
  }
  /// Writes the stop byte and ends the struct; returns the record's byte count.
  ThriftResult<size_t> finish() {
    VEXIL_EXPECTED_ASSIGN_OR_RETURN(size_t stop, enc_.write_field_stop());
    VEXIL_EXPECTED_TRY(enc_.write_struct_end());
    return total_ + stop;
  }

  CompactEncoder& enc() { return enc_; }

 private:
  CompactEncoder& enc_;
  size_t total_ = 0;
};

/// Writes a list: the 32-bit count check, the header, then `element(item)` for every item.
template <class T, class F>
ThriftResult<size_t> write_list(CompactEncoder& enc, TType element_type, const std::vector<T>& items, F&& element) {
  VEXIL_EXPECTED_ASSIGN_OR_RETURN(uint32_t count, CompactEncoder::list_size(items.size()));
  VEXIL_EXPECTED_ASSIGN_OR_RETURN(size_t n, enc.write_list_begin(element_type, count));
  for (const T& item : items) {
    VEXIL_EXPECTED_ASSIGN_OR_RETURN(size_t e, element(item));
    n += e;
  }
  VEXIL_EXPECTED_ASSIGN_OR_RETURN(size_t end, enc.write_list_end());
  return n + end;
}

inline std::span<const uint8_t> bytes_of(const std::vector<uint8_t>& v) { return {v.data(), v.size()}; }

/// Writes a union: one Struct field for the member the value holds.
template <class F>
ThriftResult<size_t> write_union(CompactEncoder& enc, std::string_view name, std::string_view member, int16_t id,
                                 F&& value) {
  StructWriter w(enc, name);
  VEXIL_EXPECTED_TRY(w.field(member, TType::Struct, id, std::forward<F>(value)));
  return w.finish();
}

/// Writes a record without fields: the stop byte alone.
inline ThriftResult<size_t> write_empty_struct(CompactEncoder& enc, std::string_view name) {
  return StructWriter(enc, name).finish();
}

}  // namespace vexil::parquet::format::detail
