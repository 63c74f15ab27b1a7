/// Scan inputs: entries, names, displays, path expansion and the bytes of one entry.
#include "vexil-plan/dsl/scan_sources.h"

#include <fmt/format.h>

#include "vexil-error/debug_text.h"
#include "vexil-error/macros.h"
#include "vexil-error/panic.h"
#include "vexil-error/utf8.h"
#include "vexil-io/path_utils.h"
#include "vexil-plan/dsl/scan_options.h"
#include "vexil-plan/dsl/scan_paths.h"
#include "vexil-utils/utf8_lossy.h"

namespace vexil::plan {

namespace {

// Whether the expansion of a single given path came from one directory; the test reads the first
// expanded path only.
bool expanded_from_directory(const std::vector<std::string>& given,
                             const std::vector<std::string>& expanded) {
  // Two or more given paths never count as one directory, even if each of them is one.
  if (given.size() != 1) return false;
  const std::string_view in[1] = {given[0]};
  // An empty expansion has no first element to view. With the empty span, a valid UTF-8 path
  // without glob bytes still counts as a directory.
  if (expanded.empty()) return single_directory_input(in, {});
  const std::string_view first[1] = {expanded[0]};
  return single_directory_input(in, first);
}

}  // namespace

std::string ScanInputRef::input_label() const {
  return std::visit(
      []<class P>(const P& e) -> std::string {
        if constexpr (std::is_same_v<P, PathEntry>) {
          // The label must be the exact path, so invalid bytes panic here, whereas display()
          // replaces them.
          if (!is_valid_utf8(e.path)) panic("path is not valid UTF-8");
          return std::string(e.path);
        } else if constexpr (std::is_same_v<P, FileEntry>) {
          return "open-file";
        } else {
          return "in-mem";
        }
      },
      v);
}

std::string ScanInputRef::display() const {
  return std::visit(
      []<class P>(const P& e) -> std::string {
        if constexpr (std::is_same_v<P, PathEntry>) return utf8_lossy(e.path);
        else if constexpr (std::is_same_v<P, FileEntry>) return "open-file";
        else return fmt::format("{} in-mem bytes", e.buffer->size());
      },
      v);
}

ScanInputs ScanInputs::paths(std::vector<std::string> p) {
  ScanInputs s;
  // The list moves into a block that copies of the result share. same_as compares these pointers,
  // so two calls with equal paths give inputs that are not the same.
  s.v_ = std::make_shared<const std::vector<std::string>>(std::move(p));
  return s;
}
ScanInputs ScanInputs::files(std::vector<File> f) {
  ScanInputs s;
  s.v_ = std::make_shared<const std::vector<File>>(std::move(f));
  return s;
}
ScanInputs ScanInputs::buffers(std::vector<io::SharedBytes> b) {
  ScanInputs s;
  s.v_ = std::make_shared<const std::vector<io::SharedBytes>>(std::move(b));
  return s;
}

const ScanInputs::Paths& ScanInputs::path_list() const {
  // A null handle, not an empty list: callers must test it before dereferencing. It is never
  // freed, so the returned reference stays valid even during static destruction.
  static const Paths& none = *new Paths();
  if (const auto* p = std::get_if<Paths>(&v_)) return *p;
  return none;
}

size_t ScanInputs::len() const {
  return std::visit([](const auto& list) { return list->size(); }, v_);
}

ScanInputRef ScanInputs::entry_at(size_t i) const {
  // The element access below does no bounds check of its own, so the index must be tested first.
  if (i >= len()) panic("called `Option::unwrap()` on a `None` value");
  return std::visit(
      [&]<class L>(const L& list) -> ScanInputRef {
        using T = typename L::element_type::value_type;
        if constexpr (std::is_same_v<T, std::string>) return {{ScanInputRef::PathEntry{(*list)[i]}}};
        else if constexpr (std::is_same_v<T, File>) return {{ScanInputRef::FileEntry{&(*list)[i]}}};
        else return {{ScanInputRef::BufferEntry{&(*list)[i]}}};
      },
      v_);
}

std::optional<ScanInputRef> ScanInputs::first_entry() const {
  if (empty()) return std::nullopt;
  return entry_at(0);
}

bool ScanInputs::is_cloud_address() const {
  const auto* p = std::get_if<Paths>(&v_);
  // Only the first path decides, so a list starting with a local path is not a cloud address even
  // if later ones are.
  return p != nullptr && !(*p)->empty() && io::looks_like_cloud_url((*p)->front());
}

NameStr ScanInputs::inputs_id() const {
  // Tested before the kind, so front() below has an element; an empty file or buffer list also
  // gives "EMPTY".
  if (empty()) return NameStr("EMPTY");
  switch (v_.index()) {
    case 0: return NameStr(utf8_lossy(std::get<Paths>(v_)->front()));
    case 1: return NameStr("OPEN_FILES");
    default: return NameStr("IN_MEMORY");
  }
}

std::string ScanInputs::display() const {
  switch (v_.index()) {
    case 0: {
      std::string out = "paths: [";
      const auto& list = *std::get<Paths>(v_);
      for (size_t i = 0; i < list.size(); ++i) {
        if (i) out += ", ";
        append_debug_str(out, utf8_lossy(list[i]));
      }
      return out + "]";
    }
    case 1: return fmt::format("files: {} files", len());
    default: return fmt::format("buffers: {} in-memory-buffers", len());
  }
}

Result<ScanInputs> ScanInputs::expand_inputs(const FileScanOptions& options) const {
  const auto* p = std::get_if<Paths>(&v_);
  // Files and buffers need no expansion; the returned copy holds the same block, so same_as is
  // true against this object.
  if (p == nullptr) return *this;
  VEXIL_ASSIGN_OR_RETURN(auto expanded, io::expand_scan_path_list(**p, options.glob));
  ScanInputs out;
  out.v_ = std::move(expanded);
  return out;
}

Result<ScanInputs> ScanInputs::expand_inputs_with_hive(FileScanOptions& options,
                                                       const std::optional<CloudOptions>&) const {
  const auto* p = std::get_if<Paths>(&v_);
  if (p == nullptr) return *this;
  HiveOptions& hive = options.hive_options;
  // Only an explicit true is passed on as true; an absent setting and an explicit false both pass
  // false. A failure returns here, so the writes to `hive` must stay below this step.
  VEXIL_ASSIGN_OR_RETURN(io::ScanPaths expanded,
                         io::expand_scan_paths(**p, options.glob, hive.enabled == std::optional<bool>(true)));
  // Only an undecided setting is changed: an explicit false stays, and a failed test leaves it
  // absent, not false. For example, the single input "data" expanded to "data/a.parquet" sets it
  // to true. This reads the expanded list, so it must run before the list is moved out below.
  if (!hive.enabled && expanded_from_directory(**p, *expanded.paths)) hive.enabled = true;
  // Overwritten whether or not hive partitioning is enabled.
  hive.hive_start_idx = expanded.hive_start_idx;
  ScanInputs out;
  out.v_ = std::move(expanded.paths);
  return out;
}

}  // namespace vexil::plan
