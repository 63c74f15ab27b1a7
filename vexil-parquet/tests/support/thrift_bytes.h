/// Hand-written compact-protocol bytes for test fixtures: field headers, scalars, strings, lists.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

namespace vexil::parquet::testing {

/// Appends compact-protocol items to a byte vector. Structs nest with begin/end; field ids are
/// delta-encoded against the enclosing struct's previous field like a real writer.
class ThriftBytes {
 public:
  // Compact type codes of field headers.
  static constexpr uint8_t kI32 = 5, kI64 = 6, kBinary = 8, kList = 9, kStruct = 12;

  ThriftBytes& field(int16_t id, uint8_t code) {
    const int delta = id - last_;
    if (delta > 0 && delta <= 14) {
      out.push_back(uint8_t(delta << 4 | code));
    } else {
      out.push_back(code);
      varint(zigzag(id));
    }
    last_ = id;
    return *this;
  }
  ThriftBytes& i32(int16_t id, int32_t v) { return field(id, kI32).varint(zigzag(v)); }
  ThriftBytes& i64(int16_t id, int64_t v) { return field(id, kI64).varint(zigzag(v)); }
  ThriftBytes& boolean(int16_t id, bool v) { return field(id, v ? 1 : 2); }
  ThriftBytes& str(int16_t id, std::string_view s) { return field(id, kBinary).raw_str(s); }
  ThriftBytes& raw_str(std::string_view s) {
    varint(s.size());
    out.insert(out.end(), s.begin(), s.end());
    return *this;
  }
  /// A list field header with `n` elements of compact type `elem`.
  ThriftBytes& list(int16_t id, uint8_t elem, uint32_t n) {
    field(id, kList);
    if (n < 15) {
      out.push_back(uint8_t(n << 4 | elem));
    } else {
      out.push_back(uint8_t(0xF0 | elem));
      varint(n);
    }
    return *this;
  }
  /// Starts a struct value (a list element) or, with an id, a struct field.
  ThriftBytes& begin() {
    stack_.push_back(last_);
    last_ = 0;
    return *this;
  }
  ThriftBytes& begin(int16_t id) { return field(id, kStruct).begin(); }
  ThriftBytes& end() {
    out.push_back(0);
    last_ = stack_.back();
    stack_.pop_back();
    return *this;
  }
  ThriftBytes& varint(uint64_t v) {
    while (v >= 0x80) {
      out.push_back(uint8_t(v | 0x80));
      v >>= 7;
    }
    out.push_back(uint8_t(v));
    return *this;
  }
  static uint64_t zigzag(int64_t v) { return (uint64_t(v) << 1) ^ uint64_t(v >> 63); }

  std::vector<uint8_t> out;

 private:
  int16_t last_ = 0;
  std::vector<int16_t> stack_;
};

/// Wraps footer bytes into a file: "PAR1", `body` (page bytes), the footer, its length, "PAR1".
inline std::vector<uint8_t> parquet_file(const std::vector<uint8_t>& footer, const std::vector<uint8_t>& body = {}) {
  std::vector<uint8_t> f = {'P', 'A', 'R', '1'};
  f.insert(f.end(), body.begin(), body.end());
  f.insert(f.end(), footer.begin(), footer.end());
  const uint32_t len = uint32_t(footer.size());
  uint8_t le[4];
  std::memcpy(le, &len, 4);
  f.insert(f.end(), le, le + 4);
  f.insert(f.end(), {'P', 'A', 'R', '1'});
  return f;
}

}  // namespace vexil::parquet::testing
