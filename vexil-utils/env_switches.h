/// Environment switches read at every call, and the strict unsigned parse of numeric settings.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "vexil-error/result.h"

namespace vexil {

/// Why a numeric setting did not parse.
enum class ParseIntErrorKind : uint8_t { Empty, InvalidDigit, PosOverflow };

/// Parses an unsigned 64-bit decimal: one optional leading "+", then digits only (leading zeros are
/// fine); no blanks, no "-".
std::expected<uint64_t, ParseIntErrorKind> parse_u64_decimal(std::string_view text);

/// Returns "ParseIntError { kind: <Kind> }".
std::string parse_int_error_debug(ParseIntErrorKind kind);

/// True when VEXIL_VERBOSE is exactly "1". Read at every call.
bool is_verbose_enabled();
/// True when VEXIL_FORCE_ASYNC is exactly "1". Read at every call.
bool is_force_async_enabled();

/// Returns VEXIL_PREFETCH_SIZE (strict unsigned decimal, 0 allowed), or when unset twice the
/// WorkerPool's thread count but at least 16 (building the pool when needed). A value that does not
/// parse is a ComputeError "integer: ParseIntError { kind: .. }".
Result<uint64_t> prefetch_size();

}  // namespace vexil
