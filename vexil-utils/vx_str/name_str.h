/// NameStr: the 24-byte name value that keeps texts of up to 24 bytes in place.
#pragma once

#include <fmt/format.h>

#include <compare>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>

namespace vexil {

/// A name (column, field, expression output, time zone). Texts of up to 24 bytes live inside the value
/// and never allocate; longer texts are held in a heap block owned by the value, or by reference to
/// program-lifetime text when built with `from_static` or the `_ns` literal. Copying copies the text,
/// so no two values share a heap block. Compared by bytes only, whatever the form.
class NameStr {
 public:
  static constexpr size_t kInlineCapacity = 24;

  /// The empty name (in place, length 0).
  NameStr() noexcept { set_inline_len(0); }
  /// Copies `text` (in place when it fits, else into an owned heap block).
  NameStr(std::string_view text) { init_copy(text.data(), text.size()); }  // NOLINT: implicit by design
  NameStr(const char* text) : NameStr(std::string_view(text)) {}          // NOLINT
  NameStr(const std::string& text) : NameStr(std::string_view(text)) {}   // NOLINT
  /// Builds the same value as from the string's text; the string's storage is released.
  NameStr(std::string&& text) : NameStr(std::string_view(text)) {  // NOLINT
    std::string().swap(text);
  }

  /// Builds a name over text that lives for the whole run (no copy, no allocation). Short texts are
  /// still held in place.
  static NameStr from_static(std::string_view text) noexcept;

  NameStr(const NameStr& other);
  NameStr(NameStr&& other) noexcept {
    std::memcpy(raw_, other.raw_, sizeof raw_);
    other.set_inline_len(0);
  }
  NameStr& operator=(const NameStr& other);
  NameStr& operator=(NameStr&& other) noexcept;
  ~NameStr() { release(); }

  /// Returns the text, whatever the form.
  std::string_view view() const noexcept {
    uint8_t tag = raw_[23];
    if (tag < kTagInlineBase) return {reinterpret_cast<const char*>(raw_), kInlineCapacity};
    if (tag < kTagOwned) return {reinterpret_cast<const char*>(raw_), size_t(tag - kTagInlineBase)};
    return {load_ptr(), load_word(8)};
  }
  operator std::string_view() const noexcept { return view(); }  // NOLINT: implicit by design
  const char* data() const noexcept { return view().data(); }
  size_t size() const noexcept { return view().size(); }
  bool empty() const noexcept { return size() == 0; }
  std::string str() const { return std::string(view()); }

  /// True when the text lives inside the value.
  bool is_inline() const noexcept { return raw_[23] < kTagOwned; }
  /// True when the text is program-lifetime text held by reference.
  bool is_static() const noexcept { return raw_[23] == kTagStatic; }
  /// True when the value owns a heap block.
  bool is_owned() const noexcept { return raw_[23] == kTagOwned; }

  /// Returns the text as a quoted, escaped debug string.
  std::string debug() const;

  friend bool operator==(const NameStr& a, const NameStr& b) noexcept { return a.view() == b.view(); }
  friend bool operator==(const NameStr& a, std::string_view b) noexcept { return a.view() == b; }
  friend bool operator==(const NameStr& a, const char* b) noexcept { return a.view() == b; }
  /// Orders names byte-wise (unsigned bytes), shorter prefix first.
  friend std::strong_ordering operator<=>(const NameStr& a, const NameStr& b) noexcept {
    return a.view().compare(b.view()) <=> 0;
  }
  friend std::strong_ordering operator<=>(const NameStr& a, std::string_view b) noexcept {
    return a.view().compare(b) <=> 0;
  }

  template <class H>
  friend H AbslHashValue(H h, const NameStr& s) {
    return H::combine(std::move(h), s.view());
  }

 private:
  // Layout: byte 23 is the tag. Below 0xC0 it is the last text byte of a 24-byte in-place name (a
  // valid UTF-8 text never ends in a lead byte); 0xC0 + n marks an in-place name of n < 24 bytes;
  // the heap and static forms hold {pointer, length, capacity | tag << 56}.
  static constexpr uint8_t kTagInlineBase = 0xC0;
  static constexpr uint8_t kTagOwned = 0xC0 + 24;
  static constexpr uint8_t kTagStatic = kTagOwned + 1;

  void set_inline_len(size_t n) noexcept { raw_[23] = uint8_t(kTagInlineBase + n); }
  const char* load_ptr() const noexcept {
    const char* p;
    std::memcpy(&p, raw_, sizeof p);
    return p;
  }
  size_t load_word(size_t at) const noexcept {
    uint64_t w;
    std::memcpy(&w, raw_ + at, sizeof w);
    return size_t(w);
  }
  void store_heap(const char* p, size_t len, uint64_t cap, uint8_t tag) noexcept;
  void init_copy(const char* p, size_t len);
  void release() noexcept;

  alignas(8) uint8_t raw_[24];
};

static_assert(sizeof(NameStr) == 24);

inline namespace literals {
/// Builds a name from a literal: in place when short, static otherwise; never allocates.
inline NameStr operator""_ns(const char* s, size_t n) noexcept {
  return NameStr::from_static(std::string_view(s, n));
}
}  // namespace literals

}  // namespace vexil

template <>
struct std::hash<vexil::NameStr> {
  size_t operator()(const vexil::NameStr& s) const noexcept { return std::hash<std::string_view>()(s.view()); }
};

/// Formats the text with the usual width, fill, alignment and precision of texts.
template <>
struct fmt::formatter<vexil::NameStr> : fmt::formatter<std::string_view> {
  auto format(const vexil::NameStr& s, format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(s.view(), ctx);
  }
};
