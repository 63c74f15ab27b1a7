/// Scan-source utilities.
#include "vexil-plan/dsl/scan_paths.h"

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "vexil-error/utf8.h"
#include "vexil-io/path_utils.h"

namespace vexil::plan {
namespace {

// Compares two paths component by component, ignoring repeated separators and "." components
// after the first.
bool same_path(std::string_view a, std::string_view b) {
  namespace fs = std::filesystem;
  auto components = [](std::string_view p) {
    std::vector<std::string> out;
    bool first = true;
    for (const auto& c : fs::path(p)) {
      std::string s = c.string();
      if (!first && (s == "." || s.empty())) continue;
      first = false;
      out.push_back(std::move(s));
    }
    return out;
  };
  return components(a) == components(b);
}

}  // namespace

bool is_cloud_path(std::string_view path) {
  return is_valid_utf8(path) && io::looks_like_cloud_url(path);
}

bool single_directory_input(std::span<const std::string_view> inputs,
                            std::span<const std::string_view> expanded) {
  if (inputs.size() != 1) return false;
  std::string_view path = inputs[0];
  // A path without text is never taken for a directory listing.
  if (!is_valid_utf8(path) || path.find_first_of("*?[") != std::string_view::npos) return false;
  if (!is_cloud_path(path)) {
    std::error_code ec;
    if (std::filesystem::is_directory(std::filesystem::path(path), ec) && !ec) return true;
  }
  if (expanded.empty()) return true;
  return !same_path(path, expanded[0]);
}

}  // namespace vexil::plan
