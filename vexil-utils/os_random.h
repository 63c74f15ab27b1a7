/// The operating system's cryptographic random source.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vexil {

/// Fills `out` from getrandom (falling back to /dev/urandom); returns 0 or the errno of the failure.
int os_random_fill(uint8_t* out, size_t len);

}  // namespace vexil
