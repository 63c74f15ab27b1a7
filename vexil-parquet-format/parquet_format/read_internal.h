/// Shorthands the record readers share (not for use outside the record readers).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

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

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};
template <class T>
struct IsVector : std::false_type {};
template <class T>
struct IsVector<std::vector<T>> : std::true_type {};

/// Returns whether a field header's wire type is the one a value of type `T` (what the field's
/// reader returns; it may be wrapped in std::optional) is written with: the scalars their own, byte strings String, other
/// vectors List (or Set), enumerations I32, records and unions Struct.
template <class T>
constexpr bool wire_type_fits(TType wire) {
  using V = std::remove_cvref_t<T>;
  if constexpr (IsOptional<V>::value) {
    return wire_type_fits<typename V::value_type>(wire);
  } else if constexpr (std::is_same_v<V, bool>) {
    return wire == TType::Bool;
  } else if constexpr (std::is_same_v<V, int8_t>) {
    return wire == TType::I08;
  } else if constexpr (std::is_same_v<V, int16_t>) {
    return wire == TType::I16;
  } else if constexpr (std::is_same_v<V, int32_t> || std::is_enum_v<V>) {
    return wire == TType::I32;
  } else if constexpr (std::is_same_v<V, int64_t>) {
    return wire == TType::I64;
  } else if constexpr (std::is_same_v<V, double>) {
    return wire == TType::Double;
  } else if constexpr (std::is_same_v<V, std::string> || std::is_same_v<V, std::vector<uint8_t>>) {
    return wire == TType::String;
  } else if constexpr (IsVector<V>::value) {
    return wire == TType::List || wire == TType::Set;
  } else {
    return wire == TType::Struct;
  }
}

/// Fails with "missing required field <name>" unless `present`.
inline ThriftResult<void> require(std::string_view name, bool present) {
  return CompactDecoder::verify_required_field_exists(name, present);
}

}  // namespace vexil::parquet::format::detail

/// One `case` of a record reader's field switch: reads field `id` into `lhs` with `call`. The
/// switch's callback names the header's wire type `wire`; a field of another wire type than what
/// `call` reads is left unknown (skipped), since reading it by its declared type would lose the
/// decoder's place.
#define VEXIL_THRIFT_FIELD(id, lhs, call)                                                         \
  case id: {                                                                                     \
    if (!::vexil::parquet::format::detail::wire_type_fits<                                      \
            typename decltype(call)::value_type>(wire)) {                                        \
      return false;                                                                              \
    }                                                                                            \
    VEXIL_EXPECTED_ASSIGN_OR_RETURN(lhs, call);                                                  \
    return true;                                                                                 \
  }
