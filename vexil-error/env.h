/// The one place the engine reads its environment.
#pragma once

#include <optional>
#include <string>

namespace vexil {

/// Returns the raw bytes of environment variable `name`, or nullopt when it is unset.
std::optional<std::string> env_bytes(const char* name);
/// Returns the value of `name` when it is set and valid UTF-8, else nullopt.
std::optional<std::string> env_text(const char* name);
/// Returns true when `name` is set to exactly "1".
bool env_is_one(const char* name);

}  // namespace vexil
