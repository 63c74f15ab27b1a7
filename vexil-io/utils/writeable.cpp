/// Output files of the file sinks.
#include "vexil-io/utils/writeable.h"

#include <limits.h>
#include <stdlib.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "vexil-error/debug_text.h"
#include "vexil-error/utf8.h"
#include "vexil-io/path_utils.h"
#include "vexil-utils/diagnostics.h"
#include "vexil-utils/env_switches.h"

namespace vexil::io {

namespace {

// The debug text of canonicalising `path`: Ok("<absolute path>") or Err(<the system's text>).
std::string canonical_debug(const std::string& path) {
  char buf[PATH_MAX];
  if (::realpath(path.c_str(), buf) != nullptr) return "Ok(" + debug_str(buf) + ")";
  return fmt::format("Err(Os {{ code: {}, message: {} }})", errno, debug_str(std::strerror(errno)));
}

}  // namespace

bool is_cloud_url(std::string_view path) {
  return is_valid_utf8(reinterpret_cast<const uint8_t*>(path.data()), path.size()) && looks_like_cloud_url(path);
}

Result<File> try_get_writeable(std::string_view path) {
  // Remote destinations are not part of this build: refused before anything is created.
  if (is_cloud_url(path) || is_force_async_enabled()) return EngineError::compute("activate 'cloud, ' feature");
  const std::string resolved = expand_home_prefix(path);
  {
    Result<File> probe = create_file(resolved);
    if (!probe) return probe;
  }
  if (is_verbose_enabled()) {
    const std::string line =
        fmt::format("try_get_writeable: local: {} (canonicalize: {})\n", resolved, canonical_debug(resolved));
    write_diagnostic(line);
  }
  return create_file(resolved);
}

Result<ReplacingFile> create_replacing_file(std::string_view path) {
  if (is_cloud_url(path) || is_force_async_enabled()) return EngineError::compute("activate 'cloud, ' feature");
  return ReplacingFile::open(expand_home_prefix(path), path);
}

}  // namespace vexil::io
