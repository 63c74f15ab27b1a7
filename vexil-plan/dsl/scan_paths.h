/// Scan-source utilities: cloud-location test, single-directory input test, short source display.
#pragma once

#include <span>
#include <string_view>

namespace vexil::plan {

/// Returns true when `path` begins with a cloud scheme (s3, s3a, gs, gcs, file, abfs, abfss, azure,
/// az, adl, http, https, hf) directly followed by "://". Case-sensitive; a text that is not valid
/// UTF-8 is never a cloud path. Any thread.
bool is_cloud_path(std::string_view path);

/// Returns true when the user's single input path named a directory whose files the expansion
/// listed: exactly one input without glob bytes (`*`, `?`, `[`) that is an existing local directory,
/// or whose expansion is empty, or whose first expanded path differs from it component-wise.
/// File-system errors count as "not a directory"; cloud paths are never queried; an input that is
/// not valid UTF-8 gives false. Only the first expanded path is read.
bool single_directory_input(std::span<const std::string_view> inputs,
                            std::span<const std::string_view> expanded);

}  // namespace vexil::plan
