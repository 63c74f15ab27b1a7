/// Scan-source utilities.
#include "vexil-plan/plans/optimizer/scan_sources.h"

#include <array>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "vexil-error/utf8.h"

namespace vexil::plan {
namespace {

// An exact prefix test instead of a regular expression: the scheme list is fixed and anchored.
constexpr std::array<std::string_view, 13> kCloudSchemes = {
    "s3", "s3a", "gs", "gcs", "file", "abfs", "abfss", "azure", "az", "adl", "http", "https", "hf",
};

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
  if (!is_valid_utf8(path)) return false;
  for (std::string_view scheme : kCloudSchemes) {
    if (path.size() >= scheme.size() + 3 && path.substr(0, scheme.size()) == scheme &&
        path.substr(scheme.size(), 3) == "://") {
      return true;
    }
  }
  return false;
}

bool single_directory_input(std::span<const std::string_view> inputs,
                            std::span<const std::string_view> expanded) {
  if (inputs.size() != 1) return false;
  std::string_view path = inputs[0];
  if (path.find_first_of("*?[") != std::string_view::npos) return false;
  if (!is_cloud_path(path)) {
    std::error_code ec;
    if (std::filesystem::is_directory(std::filesystem::path(path), ec) && !ec) return true;
  }
  if (expanded.empty()) return true;
  return !same_path(path, expanded[0]);
}

}  // namespace vexil::plan
