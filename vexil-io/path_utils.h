/// Scan path expansion (files, directories, glob patterns), the hive start position, the home
/// prefix and the cloud-URL test. Paths are bytes: names that are not UTF-8 are matched and
/// walked like any other, and shown with their invalid bytes escaped in messages.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vexil-error/result.h"

namespace vexil::io {

/// Returns `path` with its leading "~" expanded (vexil::resolve_homedir: the one expansion of the
/// engine and the R package).
std::string expand_home_prefix(std::string_view path);

/// Returns true when `path` begins with a cloud storage scheme (s3, s3a, gs, gcs, file, abfs, abfss,
/// azure, az, adl, http, https, hf, followed by "://").
bool looks_like_cloud_url(std::string_view path);

/// Returns the text after the last '.' of the final name; empty for no '.', a leading-only '.', "..".
std::string_view path_extension(std::string_view path);

/// Orders paths component by component (bytewise within a component).
bool path_less(std::string_view a, std::string_view b);

/// The files found by an expansion, with the first two distinct extensions seen.
struct ExpandedPaths {
  std::vector<std::string> paths;
  std::optional<std::pair<std::string, size_t>> first_ext;
  std::optional<std::pair<std::string, size_t>> other_ext;

  /// Appends `path`, noting its extension.
  void push(std::string path);
};

/// Result of expanding scan paths.
struct ScanPaths {
  std::shared_ptr<const std::vector<std::string>> paths;
  /// Position in a path's text from which hive partition values are looked for.
  uint64_t hive_start_idx = 0;
};

/// Expands `inputs` into the ordered files a scan reads: a directory is walked breadth-first with
/// sorted entries (files of size zero left out, links to directories followed once; an entry that
/// cannot be looked at, such as a dangling link, fails naming it); a path that names an existing
/// file is that file, whatever its characters; a path naming nothing that contains '*', '?' or '['
/// is matched as a pattern when `glob` is set ('**' spans directories, hidden names match);
/// anything else is kept unchanged. `check_levels` refuses hive inputs at different
/// directory levels. A single directory holding several file extensions is refused.
Result<ScanPaths> expand_scan_paths(std::span<const std::string> inputs, bool glob,
                                    bool check_levels);

/// Returns the expanded file list of `inputs` without the hive level check.
Result<std::shared_ptr<const std::vector<std::string>>> expand_scan_path_list(
    std::span<const std::string> inputs, bool glob);

/// Returns the files matching the glob `pattern` that are not directories and not empty, in path
/// order. Names and the pattern are bytes: a byte that is not part of valid UTF-8 is matched by
/// `*`, `?` and the same byte in the pattern. Fails with ComputeError "invalid glob pattern given"
/// for a malformed pattern.
Result<std::vector<std::string>> glob_files(std::string_view pattern);

}  // namespace vexil::io
