/// ScanInputs: what a file scan reads (paths, open files or in-memory buffers), and their bytes.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "vexil-error/result.h"
#include "vexil-io/utils/scan_source.h"
#include "vexil-utils/file.h"
#include "vexil-utils/vx_str/name_str.h"

namespace vexil::plan {

struct FileScanOptions;
struct CloudOptions;

/// A borrowed reference to one entry of a ScanInputs; valid while the ScanInputs lives. Its bytes
/// are read through io::ScanSource::open.
struct ScanInputRef : io::ScanSourceRef {
  /// Returns the text identifying the entry: the path, "open-file" or "in-mem". A path that is not
  /// valid UTF-8 panics.
  std::string input_label() const;
  /// Returns the path, "open-file" or "<n> in-mem bytes".
  std::string display() const;
};

/// The inputs of a scan: one immutable list shared by every copy.
class ScanInputs {
 public:
  using Paths = std::shared_ptr<const std::vector<std::string>>;
  using Files = std::shared_ptr<const std::vector<File>>;
  using Buffers = std::shared_ptr<const std::vector<io::SharedBytes>>;

  static ScanInputs paths(std::vector<std::string> p);
  static ScanInputs files(std::vector<File> f);
  static ScanInputs buffers(std::vector<io::SharedBytes> b);

  bool is_paths() const { return v_.index() == 0; }
  bool is_files() const { return v_.index() == 1; }
  bool is_buffers() const { return v_.index() == 2; }
  /// Returns the path list of Paths (null for the other kinds).
  const Paths& path_list() const;

  size_t len() const;
  bool empty() const { return len() == 0; }
  /// Returns entry `i`; an index at or beyond the length panics.
  ScanInputRef entry_at(size_t i) const;
  std::optional<ScanInputRef> first_entry() const;
  /// Returns true for a non-empty Paths list whose first path is a cloud URL.
  bool is_cloud_address() const;
  /// Returns the first path (invalid UTF-8 replaced), "OPEN_FILES", "IN_MEMORY" or "EMPTY".
  NameStr inputs_id() const;
  /// Returns "paths: [..]", "files: n files" or "buffers: n in-memory-buffers".
  std::string display() const;

  /// Expands the paths of a delimited-text scan (files and buffers unchanged).
  Result<ScanInputs> expand_inputs(const FileScanOptions& options) const;
  /// Expands the paths of a Parquet scan and settles hive partitioning in `options`; on failure
  /// `options` is left unchanged.
  Result<ScanInputs> expand_inputs_with_hive(FileScanOptions& options,
                                             const std::optional<CloudOptions>& cloud) const;

  /// Equal when the lists are the same block.
  bool same_as(const ScanInputs& o) const { return v_ == o.v_; }

 private:
  std::variant<Paths, Files, Buffers> v_ = Paths(std::make_shared<const std::vector<std::string>>());
};

}  // namespace vexil::plan
