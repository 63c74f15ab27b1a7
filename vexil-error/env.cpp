/// Environment access.
#include "vexil-error/env.h"

#include <cstdlib>

#include "vexil-error/utf8.h"

namespace vexil {

// Each lookup narrows the one before it, from raw bytes to valid UTF-8 text to an exact match, so
// env_is_one treats an unset or malformed value as false.
std::optional<std::string> env_bytes(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr) return std::nullopt;
  return std::string(v);
}

std::optional<std::string> env_text(const char* name) {
  auto v = env_bytes(name);
  if (!v || !is_valid_utf8(*v)) return std::nullopt;
  return v;
}

bool env_is_one(const char* name) {
  auto v = env_text(name);
  return v && *v == "1";
}

}  // namespace vexil
