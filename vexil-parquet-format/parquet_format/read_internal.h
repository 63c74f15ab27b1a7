/// Shorthands the record readers share (not for use outside the record readers).
#pragma once

#include <optional>
#include <utility>

#include "vexil-parquet-format/thrift/protocol/compact.h"

namespace vexil::parquet::format::detail {

/// Reads an I32 field as an enumeration, keeping any value as read.
template <class E>
ThriftResult<E> read_enum(CompactDecoder& dec) {
  VEXIL_EXPECTED_ASSIGN_OR_RETURN(int32_t v, dec.read_i32());
  return E(v);
}

/// Wraps a member reader's record as the union's alternative.
template <class Union, class T>
ThriftResult<std::optional<Union>> as_member(ThriftResult<T>&& r) {
  if (!r.has_value()) return std::unexpected(std::move(r).error());
  return std::optional<Union>(std::move(r).value());
}

/// Fails with "missing required field <name>" unless `present`.
inline ThriftResult<void> require(std::string_view name, bool present) {
  return CompactDecoder::verify_required_field_exists(name, present);
}

}  // namespace vexil::parquet::format::detail

/// One `case` of a record reader's field switch: reads field `id` into `lhs` with `call`.
#define VEXIL_THRIFT_FIELD(id, lhs, call)                \
  case id: {                                             \
    VEXIL_EXPECTED_ASSIGN_OR_RETURN(lhs, call);          \
    return true;                                         \
  }
