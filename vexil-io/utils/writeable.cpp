/// Output files of the file sinks.
#include "vexil-io/utils/writeable.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fmt/format.h>

#include "vexil-error/debug_text.h"
#include "vexil-error/macros.h"
#include "vexil-error/utf8.h"
#include "vexil-io/path_utils.h"
#include "vexil-utils/diagnostics.h"
#include "vexil-utils/env_switches.h"
#include "vexil-utils/os_random.h"

namespace vexil::io {

namespace {

// The debug text of canonicalising `path`: Ok("<absolute path>") or Err(<the system's text>).
std::string canonical_debug(const std::string& path) {
  char buf[PATH_MAX];
  if (::realpath(path.c_str(), buf) != nullptr) return "Ok(" + debug_str(buf) + ")";
  return fmt::format("Err(Os {{ code: {}, message: {} }})", errno, debug_str(std::strerror(errno)));
}

// Splits `path` into its directory ("." for none) and its last component.
std::pair<std::string, std::string> split_dir(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {".", path};
  return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

// A name no other writer picks: the destination's name, the process and 64 random bits.
Result<std::string> temporary_sibling(const std::string& final_path) {
  uint8_t random[8];
  if (int err = os_random_fill(random, sizeof random); err != 0) return EngineError::io(IoError::from_errno(err));
  uint64_t r = 0;
  std::memcpy(&r, random, sizeof r);
  auto [dir, base] = split_dir(final_path);
  return fmt::format("{}/.{}.{}-{:016x}.tmp", dir, base, ::getpid(), r);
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

Result<ReplacingFile> ReplacingFile::create(std::string_view path) {
  if (is_cloud_url(path) || is_force_async_enabled()) return EngineError::compute("activate 'cloud, ' feature");
  std::string target = expand_home_prefix(path);
  // A link is replaced through its target, so the link keeps pointing at the new file.
  struct stat lst {};
  if (::lstat(target.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode)) {
    char buf[PATH_MAX];
    if (::realpath(target.c_str(), buf) != nullptr) {
      target = buf;
    } else if (errno != ENOENT) {
      return io_error_with_path(target, IoError::from_errno(errno));
    }
  }
  VEXIL_ASSIGN_OR_RETURN(std::optional<FileStat> existing, stat_path(target));
  if (existing && !existing->is_regular) return EngineError::compute("output is not a regular file");

  ReplacingFile out;
  VEXIL_ASSIGN_OR_RETURN(out.temp_path_, temporary_sibling(target));
  Result<File> f = try_get_writeable(out.temp_path_);
  // A missing directory is reported with the path the caller gave.
  if (!f) {
    if (f.error().io_error() != nullptr) return io_error_with_path(path, *f.error().io_error());
    return std::move(f).error();
  }
  out.file_ = std::move(*f);
  out.final_path_ = std::move(target);
  return out;
}

ReplacingFile::ReplacingFile(ReplacingFile&& o) noexcept
    : file_(std::move(o.file_)),
      temp_path_(std::move(o.temp_path_)),
      final_path_(std::move(o.final_path_)),
      done_(o.done_) {
  o.done_ = true;
}

ReplacingFile::~ReplacingFile() {
  if (!done_ && !temp_path_.empty()) ::unlink(temp_path_.c_str());
}

Status ReplacingFile::commit() {
  if (::rename(temp_path_.c_str(), final_path_.c_str()) != 0) {
    return io_error_with_path(final_path_, IoError::from_errno(errno));
  }
  done_ = true;
  return ok();
}

}  // namespace vexil::io
