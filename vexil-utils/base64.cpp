/// Base64 decoding and encoding.
#include "vexil-utils/base64.h"

#include <array>

#include <fmt/format.h>

namespace vexil {

namespace {

constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr uint8_t kInvalid = 0xFF;
constexpr uint8_t kPad = '=';

constexpr std::array<uint8_t, 256> make_table() {
  std::array<uint8_t, 256> t{};
  for (auto& v : t) v = kInvalid;
  for (size_t i = 0; i < kAlphabet.size(); ++i) t[static_cast<uint8_t>(kAlphabet[i])] = uint8_t(i);
  return t;
}
constexpr std::array<uint8_t, 256> kTable = make_table();

}  // namespace

std::expected<std::vector<uint8_t>, std::string> base64_decode(std::string_view text) {
  const auto* in = reinterpret_cast<const uint8_t*>(text.data());
  const size_t n = text.size();
  // 1. The symbols end at the first "="; everything after it must be padding too.
  size_t symbols = 0;
  while (symbols < n && in[symbols] != kPad) {
    if (kTable[in[symbols]] == kInvalid) {
      return std::unexpected(fmt::format("InvalidByte({}, {})", symbols, in[symbols]));
    }
    ++symbols;
  }
  for (size_t i = symbols; i < n; ++i) {
    if (in[i] != kPad) {
      // A symbol after padding: the first "=" stands where no padding may be.
      return std::unexpected(fmt::format("InvalidByte({}, {})", symbols, kPad));
    }
  }
  // 2. One symbol left over cannot encode a byte; the padding must complete the last group.
  if (symbols % 4 == 1) return std::unexpected(fmt::format("InvalidLength({})", symbols));
  const size_t pads = n - symbols;
  if (pads != (4 - symbols % 4) % 4) return std::unexpected(std::string("InvalidPadding"));
  // 3. Decode groups of four symbols; the last group's unused bits must be zero.
  std::vector<uint8_t> out;
  out.reserve((n + 3) / 4 * 3);
  uint32_t acc = 0;
  int bits = 0;
  for (size_t i = 0; i < symbols; ++i) {
    acc = (acc << 6) | kTable[in[i]];
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<uint8_t>(acc >> bits));
      acc &= (1u << bits) - 1;
    }
  }
  if (acc != 0) {
    return std::unexpected(fmt::format("InvalidLastSymbol({}, {})", symbols - 1, in[symbols - 1]));
  }
  return out;
}

std::string base64_encode(std::span<const uint8_t> bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const uint32_t v = (uint32_t(bytes[i]) << 16) | (uint32_t(bytes[i + 1]) << 8) | bytes[i + 2];
    for (int s = 18; s >= 0; s -= 6) out.push_back(kAlphabet[(v >> s) & 63]);
  }
  const size_t rest = bytes.size() - i;
  if (rest > 0) {
    uint32_t v = uint32_t(bytes[i]) << 16;
    if (rest == 2) v |= uint32_t(bytes[i + 1]) << 8;
    out.push_back(kAlphabet[(v >> 18) & 63]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
    out.push_back(rest == 2 ? kAlphabet[(v >> 6) & 63] : char(kPad));
    out.push_back(char(kPad));
  }
  return out;
}

}  // namespace vexil
