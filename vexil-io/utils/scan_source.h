/// ScanSource: the bytes of one scan input as readers need them (a prefix grown on demand, or the
/// whole input), read once however many readers look at them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "vexil-error/result.h"
#include "vexil-io/utils/file_bytes.h"
#include "vexil-io/utils/shared_bytes.h"
#include "vexil-utils/file.h"

namespace vexil::io {

class ScanWindows;

/// A borrowed reference to one scan input: a path, an open file or bytes in memory. Valid while
/// the list it points into lives.
struct ScanSourceRef {
  struct PathEntry { std::string_view path; };
  struct FileEntry { const File* file; };
  struct BufferEntry { const SharedBytes* buffer; };
  std::variant<PathEntry, FileEntry, BufferEntry> v;
};

/// The bound on one line of a text input read from a pipe or device: such an input may never end
/// (/dev/zero), and without a line end in sight its bytes would grow until memory runs out. Fed the
/// bytes as they are read, it fails once more than `max_bytes` pass without a line end.
class LineBound {
 public:
  /// The largest text a column holds: longer lines can only fail later, after their bytes.
  static constexpr uint64_t kLargestText = UINT32_MAX;

  LineBound(uint8_t eol, uint64_t max_bytes) : eol_(eol), max_(max_bytes) {}
  /// Notes the bytes read at input offset `at` (each call continuing the last); fails with
  /// ComputeError "no line end within N bytes (the largest text a column holds): <path>".
  Status note(std::span<const uint8_t> fresh, uint64_t at, std::string_view path);

 private:
  uint8_t eol_;
  uint64_t max_;
  uint64_t line_start_ = 0;  // input offset just past the last line end seen
};

/// One scan input being read. Reads are ordinary reads into an uninitialised block, never a
/// mapping: a file truncated by another process while mapped would kill the process with a bus
/// error, and an empty file cannot be mapped at all. The bytes held always start at the input's
/// start; growing them reads only bytes not held yet, and a whole read continues from the held
/// prefix. Large reads go in parallel 4 MiB slices on the WorkerPool. Move-only; one thread at a
/// time.
class ScanSource {
 public:
  /// Opens the input of `ref`. A path is opened here (a remote path, or any path with
  /// `run_async`, is refused with "activate 'cloud, ' feature": there is no asynchronous reader);
  /// an open file is borrowed and read from its start without moving its descriptor (it must
  /// outlive the source); a buffer is shared without copying and is complete at once.
  static Result<ScanSource> open(const ScanSourceRef& ref, bool run_async);

  ScanSource(ScanSource&&) noexcept = default;
  ScanSource& operator=(ScanSource&&) noexcept = default;

  /// The bytes held, from the input's start.
  std::span<const uint8_t> bytes() const;
  /// Whether the bytes held are the whole input.
  bool complete() const { return complete_; }
  /// The size of a regular file as stated when it was opened (growing prefixes are bounded by it);
  /// nullopt for buffers, pipes, devices and other inputs whose size only a whole read tells.
  std::optional<uint64_t> stated_size() const;
  /// Whether the input is a buffer in memory (nothing to read).
  bool is_buffer() const { return buffer_.has_value(); }

  /// Bounds the lines of a pipe or device input (see LineBound); a no-op for files and buffers,
  /// whose ends are known. The bytes held already are checked at once.
  Status bound_lines(uint8_t eol, uint64_t max_bytes = LineBound::kLargestText);
  /// Refuses an input that is not a regular file or a buffer (a pipe, a device) with ComputeError
  /// "'<path>' is not a regular file: a <format> file is read by position": a format whose footer
  /// comes last cannot be read from a stream, which would be read whole, perhaps without end.
  Status require_random_access(std::string_view format) const;

  /// Reads until at least `want` bytes are held or the input ends.
  Status read_to(size_t want);
  /// Reads the whole input, up to its end at the time of reading.
  Status read_to_end();
  /// Reads the whole input and hands its bytes over; bytes a file source read itself are
  /// discardable (their pages may be handed back once parsed). The source is spent afterwards.
  Result<SharedBytes> read_all() &&;

  /// Reads the input's bytes at `offset` into `dst` without holding them; returns how many, 0 at the
  /// end. For a file source whose last read left it open (not parked, not complete, a stated
  /// size); several threads may call it at once.
  Result<size_t> read_at(uint64_t offset, std::span<uint8_t> dst) const;

  /// Readies the source to wait for a later reader without holding a descriptor: a complete source
  /// closes it; a path naming a regular file closes it too and is reopened by the next read; a
  /// borrowed open file is checked again by the next read. When the file is then no longer the one
  /// whose bytes are held (other identity, size or modification time), the bytes are dropped and
  /// reading starts over. A pipe or device keeps its descriptor, as its bytes cannot be read again.
  void park();

 private:
  friend class ScanWindows;
  friend class HeldScanSources;
  ScanSource() = default;
  const File& file() const { return borrowed_ != nullptr ? *borrowed_ : owned_; }
  // Reopens a parked path, or checks a borrowed file again, dropping stale bytes.
  Status resume();
  // Makes room for `want` bytes, keeping the bytes held.
  Status reserve(size_t want);
  // Reads [len_, want) in parallel slices of a regular file.
  Status read_slices(size_t want);
  // One read into [len_, want); a read of nothing marks the end.
  Status read_once(size_t want);
  // Whether reading up to `want` is worth parallel slices.
  bool parallel_read(size_t want) const;
  // Names the path in an I/O error of a path source.
  EngineError named(EngineError error) const;

  std::string path_;
  File owned_;
  const File* borrowed_ = nullptr;
  std::optional<FileStat> stat_;
  bool parked_ = false;
  // Inputs without a stated size are read sequentially through an owned descriptor.
  bool sequential_ = false;
  std::optional<FileBlock> block_;
  size_t len_ = 0;
  std::optional<SharedBytes> buffer_;
  bool complete_ = false;
  std::optional<LineBound> line_bound_;
};

/// Reads the whole file at `path` (see ScanSource).
Result<SharedBytes> read_path_bytes(std::string_view path);

/// Sources that an earlier reader of a scan's inputs (schema inference while planning) leaves for
/// the scan that runs next, so their bytes are not read again. Each source is taken at most once;
/// safe to use from many threads. Parked sources hold no descriptor of a path.
class HeldScanSources {
 public:
  explicit HeldScanSources(size_t n_sources) : slots_(n_sources) {}

  /// Keeps source `i`, parked, unless the bytes held together would pass the budget while other
  /// sources are held already; a dropped source is simply read again by the scan. A pipe or
  /// device, which cannot be read again, is always kept.
  void hold(size_t i, ScanSource source);
  /// Takes source `i` when it is held.
  std::optional<ScanSource> take(size_t i);

 private:
  /// Bytes held across sources: beyond it a scan of many files keeps nothing from its planning.
  static constexpr size_t kBudgetBytes = size_t{64} << 20;

  std::mutex mutex_;
  std::vector<std::optional<ScanSource>> slots_;
  size_t held_bytes_ = 0;
  size_t held_count_ = 0;
};

}  // namespace vexil::io
