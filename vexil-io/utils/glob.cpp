/// Glob pattern expansion over the file system: per-component wildcard matching, "**" across
/// directories, sorted listings and a guard against directory link cycles.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>

#include "vexil-error/macros.h"
#include "vexil-error/utf8.h"
#include "vexil-io/path_utils.h"
#include "vexil-utils/utf8_lossy.h"

namespace vexil::io {

namespace {

// Names are bytes: a byte outside a valid UTF-8 sequence decodes to a value above every code
// point, which only a wildcard (or the same byte in the pattern) matches.
constexpr char32_t kRawByteBase = 0x110000;

// Decodes a name or pattern component into code points.
std::u32string decode(std::string_view s) {
  std::u32string out;
  const auto* p = reinterpret_cast<const uint8_t*>(s.data());
  size_t n = s.size();
  while (n > 0) {
    size_t bad;
    const size_t len = utf8_sequence_length(p, n, bad);
    if (len == 0) {
      // One bad byte is consumed at a time, so decoding resumes at the very next byte; 0xFF
      // becomes 0x1100FF.
      out.push_back(kRawByteBase + *p);
      ++p;
      --n;
      continue;
    }
    // The lead byte keeps its payload bits and each following byte adds six: C3 A9 gives 3, then
    // (3 << 6) | 0x29 = 0xE9.
    char32_t c = len == 1 ? p[0] : len == 2 ? (p[0] & 0x1F) : len == 3 ? (p[0] & 0x0F) : (p[0] & 0x07);
    for (size_t k = 1; k < len; ++k) c = (c << 6) | (p[k] & 0x3F);
    out.push_back(c);
    p += len;
    n -= len;
  }
  return out;
}

// Returns the end of the set starting at p[i] == '[', or npos when it never closes.
size_t set_end(const std::u32string& p, size_t i) {
  // The order matters: '!' is skipped before the leading ']', so "[!]a]" closes at its last
  // character and "[]" never closes.
  size_t j = i + 1;
  if (j < p.size() && p[j] == U'!') ++j;
  if (j < p.size() && p[j] == U']') ++j;  // a leading ']' is a member
  while (j < p.size() && p[j] != U']') ++j;
  return j < p.size() ? j : std::u32string::npos;
}

// Tests c against the set between p[i] == '[' and p[end] == ']'; end must come from a successful
// set_end.
bool set_matches(const std::u32string& p, size_t i, size_t end, char32_t c) {
  size_t j = i + 1;
  bool negate = false;
  if (p[j] == U'!') {
    negate = true;
    ++j;
  }
  bool hit = false;
  while (j < end) {
    char32_t lo = p[j];
    // A range needs a character after the '-' and before the closing bracket. In "[a-c]" end is 4
    // and 1 + 2 < 4, so it spans a to c; in "[a-]" end is 3, so 'a' and '-' are two plain members.
    if (j + 2 < end && p[j + 1] == U'-') {
      if (c >= lo && c <= p[j + 2]) hit = true;
      j += 3;
    } else {
      if (c == lo) hit = true;
      ++j;
    }
  }
  return hit != negate;
}

// Matches one name against one pattern component ('*', '?', '[...]'), with backtracking on '*'.
bool component_matches(const std::u32string& p, const std::u32string& s) {
  size_t pi = 0, si = 0, star_p = std::u32string::npos, star_s = 0;
  while (si < s.size()) {
    if (pi < p.size() && p[pi] == U'*') {
      // Remembers the latest '*' and first lets it match nothing; later mismatches widen it.
      star_p = pi++;
      star_s = si;
      continue;
    }
    if (pi < p.size()) {
      if (p[pi] == U'?') {
        ++pi;
        ++si;
        continue;
      }
      if (p[pi] == U'[') {
        // The set is known to close, because validate_component has refused patterns where set_end
        // gives npos; otherwise e + 1 would wrap to 0.
        size_t e = set_end(p, pi);
        if (set_matches(p, pi, e, s[si])) {
          pi = e + 1;
          ++si;
          continue;
        }
      } else if (p[pi] == s[si]) {
        ++pi;
        ++si;
        continue;
      }
    }
    if (star_p == std::u32string::npos) return false;
    // Lets the last '*' take one more character and retries after it. For "*ab" on "aab", 'b'
    // fails at index 1, so star_s becomes 1 and matching restarts there with 'a'.
    pi = star_p + 1;
    si = ++star_s;
  }
  while (pi < p.size() && p[pi] == U'*') ++pi;
  return pi == p.size();
}

bool has_wildcard(std::string_view s) { return s.find_first_of("*?[") != std::string_view::npos; }

// An empty dir stands for the current directory and adds no prefix, so relative patterns give
// relative paths.
std::string join(const std::string& dir, std::string_view name) {
  if (dir.empty()) return std::string(name);
  if (dir.back() == '/') return dir + std::string(name);
  return dir + "/" + std::string(name);
}

struct Walker {
  // comps, literal and raw are parallel, one entry per component after the literal base; raw keeps
  // the exact bytes for file system calls.
  std::vector<std::u32string> comps;
  std::vector<bool> literal;
  std::vector<std::string> raw;
  std::vector<std::string> out;
  std::set<std::pair<dev_t, ino_t>> active;  // directories on the current descent ("**" cycles)

  EngineError read_error(const std::string& path, int e) {
    return EngineError::compute("attempting to read `{}` resulted in an error: {}",
                                utf8_escaped(path), IoError::from_errno(e).text);
  }

  // Lists the names of `dir`, sorted bytewise; a missing directory lists nothing.
  Result<std::vector<std::string>> list(const std::string& dir) {
    std::vector<std::string> names;
    DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
    if (d == nullptr) {
      if (errno == ENOENT || errno == ENOTDIR) return names;
      return read_error(dir, errno);
    }
    // readdir returns null both at the end and on failure; only errno tells them apart, so it is
    // cleared first and saved before closedir can change it.
    errno = 0;
    while (dirent* ent = ::readdir(d)) {
      std::string_view n = ent->d_name;
      if (n == "." || n == "..") continue;
      names.emplace_back(n);
    }
    int e = errno;
    ::closedir(d);
    if (e != 0) return read_error(dir, e);
    std::sort(names.begin(), names.end());
    return names;
  }

  static bool is_dir(const std::string& path, struct stat* st) {
    return ::stat(path.empty() ? "." : path.c_str(), st) == 0 && S_ISDIR(st->st_mode);
  }

  // Extends dir, which already matches the components before i, by component i and recurses.
  // Finished paths go to out, directories included; glob_files filters them later.
  Status walk(const std::string& dir, size_t i) {
    if (i == comps.size()) {
      out.push_back(dir);
      return ok();
    }
    const bool last = i + 1 == comps.size();
    if (literal[i]) {
      std::string next = join(dir, raw[i]);
      struct stat st {};
      if (last) {
        if (::stat(next.c_str(), &st) == 0) out.push_back(next);
        return ok();
      }
      if (is_dir(next, &st)) return walk(next, i + 1);
      return ok();
    }
    VEXIL_ASSIGN_OR_RETURN(std::vector<std::string> names, list(dir));
    if (raw[i] == "**") {
      VEXIL_TRY(walk(dir, i + 1));  // zero directories
      for (const auto& n : names) {
        std::string sub = join(dir, n);
        struct stat st {};
        if (!is_dir(sub, &st)) continue;
        auto key = std::pair{st.st_dev, st.st_ino};
        if (!active.insert(key).second) continue;  // a link back to a directory being walked
        Status s = walk(sub, i);
        // Erased before the status is checked, so the key stays only during its own descent and
        // the same directory can still be walked when reached by another path.
        active.erase(key);
        VEXIL_TRY(s);
      }
      return ok();
    }
    for (const auto& n : names) {
      if (!component_matches(comps[i], decode(n))) continue;
      std::string sub = join(dir, n);
      if (last) {
        out.push_back(sub);
        continue;
      }
      struct stat st {};
      if (is_dir(sub, &st)) VEXIL_TRY(walk(sub, i + 1));
    }
    return ok();
  }
};

Status validate_component(std::string_view c) {
  // "**" must be a whole component: "a**" and "**.csv" are refused.
  if (c.find("**") != std::string_view::npos && c != "**") {
    return EngineError::compute("invalid glob pattern given");
  }
  std::u32string p = decode(c);
  for (size_t i = 0; i < p.size(); ++i) {
    if (p[i] != U'[') continue;
    size_t e = set_end(p, i);
    if (e == std::u32string::npos) return EngineError::compute("invalid glob pattern given");
    // Jumps past the closed set so that a '[' inside it is not taken for a new one, as in "[[]".
    i = e;
  }
  return ok();
}

}  // namespace

// Splits the pattern at slashes, joins the leading literal components into a base directory, walks
// the rest from there, then filters and sorts what the walk found. A base that does not exist
// gives an empty list, not an error.
Result<std::vector<std::string>> glob_files(std::string_view pattern) {
  Walker w;
  std::string root;
  size_t pos = 0;
  if (!pattern.empty() && pattern[0] == '/') {
    root = "/";
    pos = 1;
  }
  // Components; a trailing "**" matches every entry below, files included.
  std::vector<std::string> parts;
  // Empty components are dropped, so "a//b" equals "a/b" and a trailing slash has no effect. The
  // step to slash + 1 moves pos past the size after the last component, which ends the loop.
  while (pos <= pattern.size()) {
    size_t slash = pattern.find('/', pos);
    if (slash == std::string_view::npos) slash = pattern.size();
    std::string_view c = pattern.substr(pos, slash - pos);
    if (!c.empty()) parts.emplace_back(c);
    pos = slash + 1;
  }
  if (!parts.empty() && parts.back() == "**") parts.emplace_back("*");
  // The leading literal components form the base directory.
  size_t first_wild = 0;
  while (first_wild < parts.size() && !has_wildcard(parts[first_wild])) {
    root = join(root, parts[first_wild]);
    ++first_wild;
  }
  for (size_t i = first_wild; i < parts.size(); ++i) {
    VEXIL_TRY(validate_component(parts[i]));
    w.raw.push_back(parts[i]);
    w.comps.push_back(decode(parts[i]));
    w.literal.push_back(!has_wildcard(parts[i]));
  }
  VEXIL_TRY(w.walk(root, 0));

  std::vector<std::string> files;
  for (auto& p : w.out) {
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0) continue;
    // stat follows links, so a link to a non-empty file is kept under the link's own path.
    if (S_ISDIR(st.st_mode) || st.st_size == 0) continue;
    files.push_back(std::move(p));
  }
  std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return path_less(a, b); });
  // Repeated "**" components can reach one file by several splits; sorting has put the equal paths
  // side by side, which unique needs.
  files.erase(std::unique(files.begin(), files.end()), files.end());
  return files;
}

}  // namespace vexil::io
