/// Base64 text of the standard alphabet (RFC 4648) with canonical "=" padding.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vexil {

/// Decodes `text`: padding is required and canonical, non-zero bits in the last symbol are refused
/// and no other character is accepted. On failure returns the error's debug text:
/// "InvalidByte(offset, byte)", "InvalidLength(symbols)", "InvalidLastSymbol(offset, byte)" or
/// "InvalidPadding".
std::expected<std::vector<uint8_t>, std::string> base64_decode(std::string_view text);

/// Encodes `bytes` with "=" padding.
std::string base64_encode(std::span<const uint8_t> bytes);

}  // namespace vexil
