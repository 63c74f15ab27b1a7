/// Spilling frames to disk: the per-process base directory, one locked spill directory per writer,
/// the sweep of directories that dead processes left behind, and the SpillWriter with its writer and
/// clean-up threads.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "vexil-core/datatypes/schema.h"
#include "vexil-core/frame/frame.h"
#include "vexil-error/result.h"
#include "vexil-utils/channel.h"
#include "vexil-utils/owned_thread.h"

namespace vexil::pipe {

/// Seconds a locked spill directory survives after its lock file was last touched (30 days).
inline constexpr uint64_t kLockedSpillDirSecs = 2'592'000;
/// Seconds an unlocked spill directory survives after its last modification.
inline constexpr uint64_t kUnlockedSpillDirSecs = 15;

/// Returns the base of every spill directory: VEXIL_TEMP_DIR when set and valid UTF-8, else the
/// system's temporary directory. Computed once per process; the first call reports the path in
/// verbose mode.
const std::string& spill_base_dir();

/// Returns a fresh random version-4 UUID in its lowercase 8-4-4-4-12 form.
std::string random_uuid_v4();

/// Returns `<base>/vexil-<uid>/<operation>`, the parent of one operation's spill directories.
std::string spill_operation_dir(std::string_view base, std::string_view operation);

/// Creates `<base>/vexil-<uid>/<operation>/<uuid>` (mode 0700); the per-user directory must be a real
/// directory of this user. ComputeError "Failed to create spill directory: ..." or "Specified spill
/// path is not a directory".
Result<std::string> create_spill_dir(std::string_view base, std::string_view operation);

/// Returns `dir` + "/.lock".
std::string spill_lock_path(std::string_view dir);

/// The lock file of a spill directory: created empty, removed (failures ignored) when released.
class SpillLock {
 public:
  explicit SpillLock(std::string path) : path_(std::move(path)) {}
  SpillLock(const SpillLock&) = delete;
  SpillLock& operator=(const SpillLock&) = delete;
  ~SpillLock();
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

/// Creates (or truncates) `dir`/.lock; ComputeError "could not create lockfile: ..." on failure.
Result<std::shared_ptr<SpillLock>> create_spill_lock(std::string_view dir);

/// Removes `dir` with everything below it (links are removed, never followed) when its age at
/// `now_ns` in whole seconds is strictly greater than `threshold_secs`; a future time keeps it.
void remove_if_stale(int64_t modified_ns, uint64_t threshold_secs, std::string_view dir, int64_t now_ns);

/// Sweeps one operation's parent directory: every subdirectory this user owns (links and other
/// entries left alone) goes once stale, by its lock file's age when it has one, else by its own.
/// A failed listing skips the sweep.
void sweep_spill_dirs(std::string_view operation_dir, int64_t now_ns);

/// Returns the current system time in nanoseconds since the epoch.
int64_t system_now_ns();

/// Writes frames an out-of-core sink wants out of memory as IPC files in its own locked spill
/// directory. Queued frames go to one writer thread through a bounded queue; a few operations write
/// on the calling thread. Shared by the forks of a sink; any thread. Its release (the last holder
/// lets go) closes the queues, joins both threads and removes the spill directory.
///
/// Layout inside `dir()`: "{n}_0_pass.ipc" (queued frames without partition), "{p}/{n}.ipc" (queued
/// partition frames), "_{m}_full.ipc" (`spill_frame` with the queue full), "{p}/_{m}.ipc"
/// (`spill_partition_here`); n counts the writer thread's files, m the directly written ones.
class SpillWriter {
 public:
  /// Opens a writer for `operation` ("group_by", "sort") below `base` (the process's spill base by
  /// default): directory, lock file, the clean-up thread (which sweeps first) and the writer thread.
  static Result<std::shared_ptr<SpillWriter>> open(SchemaRef schema, std::string_view operation,
                                                   std::optional<std::string> base = std::nullopt);
  SpillWriter(const SpillWriter&) = delete;
  SpillWriter& operator=(const SpillWriter&) = delete;
  ~SpillWriter();

  /// Queues `frame` without partition, or writes it here when the queue is full.
  Status spill_frame(DataFrame frame);
  /// Writes `frame` without partition on the calling thread (named as `spill_frame` names a frame
  /// met by a full queue), so that a caller holds at most the frame it writes.
  Status spill_frame_here(DataFrame frame);
  /// Queues `frame` of `partition`, waiting for room.
  Status spill_partition(uint32_t partition, DataFrame frame);
  /// Writes `frame` of `partition` on the calling thread.
  Status spill_partition_here(uint32_t partition, DataFrame frame);
  /// Returns once every frame queued before the call is on disk, or the writer thread's error.
  Status wait_written();
  /// Asks the clean-up thread to delete `path` (a file, or a directory tree).
  void discard_path(std::string path);

  const std::string& dir() const { return dir_; }
  const SchemaRef& schema() const { return schema_; }
  /// Bytes written to spill files so far.
  uint64_t bytes_written() const { return shared_->bytes.load(std::memory_order_relaxed); }

  struct Parcel {
    std::optional<uint32_t> partition;
    DataFrame frame;
  };
  struct Shared {
    std::atomic<uint64_t> queued{0};
    std::atomic<uint64_t> written{0};
    std::atomic<uint64_t> direct_count{0};
    std::atomic<uint64_t> bytes{0};
  };

 private:
  SpillWriter() = default;
  Status thread_error();

  std::optional<Sender<Parcel>> queue_;
  std::optional<Sender<std::string>> discard_queue_;
  std::string dir_;
  std::shared_ptr<SpillLock> lock_;
  std::shared_ptr<Shared> shared_;
  SchemaRef schema_;
  size_t capacity_ = 1;
  OwnedThread writer_thread_;
  OwnedThread cleanup_thread_;
};

using SpillWriterRef = std::shared_ptr<SpillWriter>;

/// Writes `frame` as one IPC file at `path` under `schema` (its own when null); the bytes written on
/// success. Failures are IO errors naming the path.
Result<uint64_t> write_spill_file(const std::string& path, const DataFrame& frame, const Schema& schema);

/// Reads one spill file back into a frame; failures name the path.
Result<DataFrame> read_spill_file(const std::string& path);

}  // namespace vexil::pipe
