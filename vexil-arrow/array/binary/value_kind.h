/// The two value kinds of byte-string arrays: raw bytes and UTF-8 text.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace vexil::arrow {

/// Values are arbitrary bytes (Binary, LargeBinary, BinaryView).
struct BytesKind {
  static constexpr bool kUtf8 = false;
  using value_type = std::span<const uint8_t>;
  static value_type make(const uint8_t* p, size_t n) { return {p, n}; }
};

/// Values are well-formed UTF-8 text (Utf8, LargeUtf8, Utf8View).
struct TextKind {
  static constexpr bool kUtf8 = true;
  using value_type = std::string_view;
  static value_type make(const uint8_t* p, size_t n) { return {reinterpret_cast<const char*>(p), n}; }
};

/// Returns the bytes of a value of either kind.
inline std::span<const uint8_t> value_bytes(std::span<const uint8_t> v) { return v; }
inline std::span<const uint8_t> value_bytes(std::string_view v) {
  return {reinterpret_cast<const uint8_t*>(v.data()), v.size()};
}

}  // namespace vexil::arrow
