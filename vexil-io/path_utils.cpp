/// Scan path expansion, hive start tracking, the home prefix and the cloud-URL test.
#include "vexil-io/path_utils.h"

#include <sys/stat.h>
#include <unistd.h>
#include <dirent.h>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <set>

#include "vexil-error/env.h"
#include "vexil-error/macros.h"
#include "vexil-error/utf8.h"
#include "vexil-utils/file.h"
#include "vexil-utils/utf8_lossy.h"

namespace vexil::io {

namespace {

// Splits a path into its components: a leading root, then the names; "." inside and empty parts
// (repeated or trailing '/') are dropped.
std::vector<std::string_view> components(std::string_view p) {
  // The views point into `p`, so the result must not outlive the string behind it.
  std::vector<std::string_view> out;
  size_t i = 0;
  if (!p.empty() && p[0] == '/') {
    out.push_back("/");
    i = 1;
  }
  // `i` may equal p.size() after a trailing '/'; the part is then empty and dropped, so "a//b/"
  // gives "a", "b".
  while (i <= p.size()) {
    size_t j = p.find('/', i);
    if (j == std::string_view::npos) j = p.size();
    std::string_view c = p.substr(i, j - i);
    // A "." survives only as the first component: "./a" gives ".", "a", while "a/./b" gives "a",
    // "b".
    if (!c.empty() && !(c == "." && !out.empty())) out.push_back(c);
    i = j + 1;
  }
  return out;
}

// Returns the components of the parent directory, or nullopt for a root or empty path.
std::optional<std::vector<std::string_view>> parent_of(std::string_view p) {
  auto c = components(p);
  if (c.empty() || (c.size() == 1 && c[0] == "/")) return std::nullopt;
  // A bare name such as "x.csv" leaves an empty list, which differs from the nullopt of a root.
  c.pop_back();
  return c;
}

std::string join(const std::string& dir, std::string_view name) {
  if (!dir.empty() && dir.back() == '/') return dir + std::string(name);
  return dir + "/" + std::string(name);
}

// Keeps the smallest hive start offset noted over the inputs; UINT64_MAX means that none has been
// noted yet.
class HiveStartTracker {
 public:
  HiveStartTracker(std::span<const std::string> inputs, bool check_levels)
      : inputs_(inputs), check_levels_(check_levels) {}

  // Expects one call per input, in order, as it compares input `k` with `k - 1`. Parents are
  // compared only when `p` differs from the smallest offset so far: directory "data/a" (6)
  // followed by file "data/b.csv" (0) passes because both parents are "data", whereas
  // "other/b.csv" in second place fails.
  Status note(size_t k, uint64_t p) {
    if (check_levels_ && idx_ != UINT64_MAX && p != idx_ && k > 0) {
      auto a = parent_of(inputs_[k - 1]);
      auto b = parent_of(inputs_[k]);
      if (a.has_value() != b.has_value() || (a && *a != *b)) {
        return EngineError::invalid_operation(
            "attempted to read from different directory levels with hive partitioning enabled: "
            "first path: {}, second path: {}",
            utf8_escaped(inputs_[k - 1]), utf8_escaped(inputs_[k]));
      }
    }
    idx_ = std::min(idx_, p);
    return ok();
  }
  uint64_t value() const { return idx_; }

 private:
  std::span<const std::string> inputs_;
  bool check_levels_;
  uint64_t idx_ = UINT64_MAX;
};

// Walks `root` breadth-first: each directory's entries in sorted order, files before the next level.
Status walk_directory(const std::string& root, ExpandedPaths& out) {
  std::deque<std::string> queue{root};
  std::set<std::pair<dev_t, ino_t>> seen;
  struct stat st {};
  // The root is recorded by device and inode too, so a link deeper down that leads back to it is
  // not walked again.
  if (::stat(root.c_str(), &st) == 0) seen.insert({st.st_dev, st.st_ino});
  while (!queue.empty()) {
    std::string dir = std::move(queue.front());
    queue.pop_front();
    DIR* d = ::opendir(dir.c_str());
    if (d == nullptr) return io_error_with_path(dir, IoError::from_errno(errno));
    // Names are gathered and the directory closed before any entry is handled, so the walk holds
    // one directory open at a time.
    std::vector<std::string> names;
    // readdir returns null both at the end and on failure; only an errno cleared beforehand tells
    // them apart.
    errno = 0;
    while (dirent* ent = ::readdir(d)) {
      std::string_view n = ent->d_name;
      if (n != "." && n != "..") names.emplace_back(n);
    }
    // Saved at once because closedir may overwrite errno.
    int e = errno;
    ::closedir(d);
    if (e != 0) return io_error_with_path(dir, IoError::from_errno(e));
    // readdir promises no order. Sorting by bytes makes the result repeatable and puts "10" before
    // "9".
    std::sort(names.begin(), names.end());
    for (const auto& n : names) {
      std::string path = join(dir, n);
      // A dangling link (or an entry gone meanwhile) is named, so the user knows which one failed.
      if (::stat(path.c_str(), &st) != 0) return io_error_with_path(path, IoError::from_errno(errno));
      if (S_ISDIR(st.st_mode)) {
        // A link back to a directory already walked would loop forever.
        if (seen.insert({st.st_dev, st.st_ino}).second) queue.push_back(std::move(path));
      } else if (st.st_size > 0) {
        // Entries of size zero are left out here, though expand_scan_paths keeps an empty file
        // that is named directly.
        out.push(std::move(path));
      }
    }
  }
  return ok();
}

}  // namespace

std::string expand_home_prefix(std::string_view path) { return resolve_homedir(path); }

bool looks_like_cloud_url(std::string_view path) {
  static constexpr std::string_view kSchemes[] = {"s3",    "s3a", "gs",  "gcs",  "file",
                                                  "abfs",  "abfss", "azure", "az", "adl",
                                                  "http",  "https", "hf"};
  size_t colon = path.find("://");
  if (colon == std::string_view::npos) return false;
  std::string_view scheme = path.substr(0, colon);
  return std::find(std::begin(kSchemes), std::end(kSchemes), scheme) != std::end(kSchemes);
}

std::string_view path_extension(std::string_view path) {
  size_t slash = path.find_last_of('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (name == "..") return {};
  size_t dot = name.find_last_of('.');
  // A leading dot starts a hidden name, not an extension: ".env" gives nothing, "a.tar.gz" gives
  // "gz".
  if (dot == std::string_view::npos || dot == 0) return {};
  return name.substr(dot + 1);
}

// Compares whole components, not bytes: "a/b" sorts before "a-b" because "a" is a prefix of "a-b",
// although '-' is a smaller byte than '/'.
bool path_less(std::string_view a, std::string_view b) {
  auto ca = components(a);
  auto cb = components(b);
  return std::lexicographical_compare(ca.begin(), ca.end(), cb.begin(), cb.end());
}

// Remembers the first extension and the first one that differs, each with its path's index, which
// is why paths.size() is read before the append. "a.csv", "b.csv", "c.parquet" record csv at 0 and
// parquet at 2. No extension counts as an extension of its own.
void ExpandedPaths::push(std::string path) {
  std::string ext(path_extension(path));
  if (!first_ext) {
    first_ext.emplace(ext, paths.size());
  } else if (!other_ext && ext != first_ext->first) {
    other_ext.emplace(ext, paths.size());
  }
  paths.push_back(std::move(path));
}

Result<ScanPaths> expand_scan_paths(std::span<const std::string> inputs, bool glob,
                                    bool check_levels) {
  if (inputs.empty()) {
    return ScanPaths{std::make_shared<const std::vector<std::string>>(), 0};
  }
  if (is_valid_utf8(inputs[0]) && looks_like_cloud_url(inputs[0])) {
    return EngineError::compute(
        "Feature `cloud` must be enabled to use globbing patterns with cloud urls.");
  }
  HiveStartTracker hive(inputs, check_levels);
  ExpandedPaths out;
  for (size_t k = 0; k < inputs.size(); ++k) {
    const std::string& in = inputs[k];
    struct stat st {};
    const bool exists = ::stat(in.c_str(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode)) {
      // The offset is the directory's length as typed: for "data" it is 4, where "/year=1/x"
      // begins in a walked path.
      VEXIL_TRY(hive.note(k, in.size()));
      VEXIL_TRY(walk_directory(in, out));
    } else if (glob && !exists && in.find_first_of("*?[") != std::string::npos) {
      // Only a path that names nothing is a pattern: "x[1].csv" that exists is that file, never
      // "x1.csv".
      VEXIL_TRY(hive.note(k, 0));
      VEXIL_ASSIGN_OR_RETURN(std::vector<std::string> matches, glob_files(in));
      for (auto& m : matches) out.push(std::move(m));
    } else {
      VEXIL_TRY(hive.note(k, 0));
      // Reached by existing files and also by missing paths that are not treated as patterns;
      // these are passed on without an error here.
      out.push(in);
    }
  }
  // Mixed extensions are refused only for a single directory input; a pattern or a list of inputs
  // may mix them.
  if (inputs.size() == 1 && out.first_ext && out.other_ext) {
    struct stat st {};
    if (::stat(inputs[0].c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      return EngineError::invalid_operation(
          "directory contained paths with different file extensions: \\\n                "
          "first path: {}, second path: {}. Please use a glob pattern to explicitly specify \\\n"
          "                which files to read (e.g. \"dir/**/*\", \"dir/**/*.parquet\")",
          utf8_escaped(out.paths[out.first_ext->second]),
          utf8_escaped(out.paths[out.other_ext->second]));
    }
  }
  return ScanPaths{std::make_shared<const std::vector<std::string>>(std::move(out.paths)),
                   hive.value() == UINT64_MAX ? 0 : hive.value()};
}

Result<std::shared_ptr<const std::vector<std::string>>> expand_scan_path_list(
    std::span<const std::string> inputs, bool glob) {
  // Without the level check, inputs from different directory levels are accepted, and the hive
  // start is dropped.
  VEXIL_ASSIGN_OR_RETURN(ScanPaths r, expand_scan_paths(inputs, glob, false));
  return r.paths;
}

}  // namespace vexil::io
