/// Spill directories, their lock files and sweep, and the SpillWriter's threads.
#include "vexil-pipe/executors/sinks/io/spill.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <thread>

#include "vexil-core/frame/layout.h"
#include "vexil-error/env.h"
#include "vexil-error/macros.h"
#include "vexil-error/panic.h"
#include "vexil-io/ipc/batched_writer.h"
#include "vexil-io/ipc/file_reader.h"
#include "vexil-utils/diagnostics.h"
#include "vexil-utils/env_switches.h"
#include "vexil-utils/file.h"
#include "vexil-utils/os_random.h"
#include "vexil-utils/utf8_lossy.h"
#include "vexil-utils/worker_pool.h"

namespace vexil::pipe {

namespace fs = std::filesystem;

namespace {

// Keeps overflow frames on disk for the length of one operation. `SpillWriter::open` makes a
// private directory, marks it with a lock file and starts two threads: one writes queued frames to
// files, the other sweeps stale directories and then deletes paths on request. Callers queue a
// frame or write it themselves, and `wait_written` waits until the frames queued so far are
// written. The writer thread shares atomic counters and the lock with the `SpillWriter`, whose
// destructor closes the queues and joins both threads before it removes the directory.
std::string errno_text(int code) { return IoError::from_errno(code).text; }

// A directory of this user's own, made with mode 0700 when missing; a link, a file or another user's
// directory is refused rather than written into.
Status ensure_private_dir(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode) && st.st_uid == ::getuid()) return {};
    return EngineError::compute("Failed to create spill directory: '{}' is not a directory of this user", path);
  }
  if (errno != ENOENT) return EngineError::compute("Failed to create spill directory: {}", errno_text(errno));
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
    return EngineError::compute("Failed to create spill directory: {}", errno_text(errno));
  }
  return {};
}

// Removes a path without following links; failures ignored.
void remove_tree(std::string_view path) {
  std::error_code ec;
  fs::remove_all(fs::path(path), ec);
}

// An I/O error stays one, with the path attached; any other kind is copied and given the path as
// context.
EngineError io_error_at(const std::string& path, const EngineError& e) {
  if (const IoError* io = e.io_error()) return io_error_with_path(path, *io);
  return EngineError(e).add_context(fmt::format("writing spill file '{}'", path));
}

void prepare_for_write(DataFrame& frame) {
  frame_shrink_to_fit(frame);
  // Columns split at different rows are brought to common chunk boundaries, as an IPC record batch
  // holds the same rows of each column.
  frame_align_chunks(frame);
}

// The writer thread's body: one file per parcel, the count of finished files published after each.
Status run_spill_writer(Receiver<SpillWriter::Parcel> queue, std::string dir, SchemaRef schema,
                        std::shared_ptr<SpillWriter::Shared> shared, std::shared_ptr<SpillLock> lock) {
  // `n` counts all parcels, partitioned or not, so names do not repeat: parcel 0 for partition 3
  // and parcel 1 for partition 7 become 3/0.ipc and 7/1.ipc. The loop ends when the sending side
  // closes, or at the first failed write, whose error `thread_error` collects by joining.
  uint64_t n = 0;
  while (std::optional<SpillWriter::Parcel> parcel = queue.recv()) {
    prepare_for_write(parcel->frame);
    std::string path;
    if (parcel->partition) {
      std::string part_dir = fmt::format("{}/{}", dir, *parcel->partition);
      (void)::mkdir(part_dir.c_str(), 0700);
      path = fmt::format("{}/{}.ipc", part_dir, n);
    } else {
      path = fmt::format("{}/{}_0_pass.ipc", dir, n);
    }
    VEXIL_ASSIGN_OR_RETURN(uint64_t bytes, write_spill_file(path, parcel->frame, *schema));
    shared->bytes.fetch_add(bytes, std::memory_order_relaxed);
    ++n;
    // Release order makes the finished file's byte count visible to a thread that reads this count
    // with acquire in `wait_written`.
    shared->written.store(n, std::memory_order_release);
  }
  (void)lock;
  return {};
}

// The clean-up thread's body: one sweep of the operation's directory, then deletions on request.
Status run_spill_cleanup(std::string operation_dir, Receiver<std::string> paths) {
  sweep_spill_dirs(operation_dir, system_now_ns());
  while (std::optional<std::string> path = paths.recv()) {
    struct stat st {};
    // `lstat` looks at the path itself, so a link is unlinked and its target left alone; a path
    // already gone is skipped.
    if (::lstat(path->c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      remove_tree(*path);
    } else {
      (void)::unlink(path->c_str());
    }
  }
  return {};
}

}  // namespace

const std::string& spill_base_dir() {
  // Settled on the first call for the life of the process, so later changes to the environment
  // have no effect. A function-local static is initialised once even when several threads call at
  // the same time.
  static const std::string base = [] {
    std::string b;
    if (std::optional<std::string> v = env_text("VEXIL_TEMP_DIR")) {
      b = std::move(*v);
    } else {
      std::error_code ec;
      fs::path tmp = fs::temp_directory_path(ec);
      b = ec ? std::string("/tmp") : utf8_lossy(tmp.native());
    }
    if (is_verbose_enabled()) write_diagnostic(fmt::format("Temporary directory path in use: {}\n", b));
    return b;
  }();
  return base;
}

std::string random_uuid_v4() {
  uint8_t b[16];
  if (os_random_fill(b, sizeof b) != 0) {
    // The kernel's source failing leaves the clock and address as the only variation; names stay unique
    // enough for one machine's spill directories.
    uint64_t t = static_cast<uint64_t>(system_now_ns()) ^ (uint64_t(::getpid()) << 32);
    for (int i = 0; i < 16; ++i) b[i] = uint8_t((t >> ((i % 8) * 8)) ^ (i * 0x9d));
  }
  // Sets the version and variant bits of a random UUID: a byte 6 of 0xab becomes 0x4b, and a byte
  // 8 of 0xff becomes 0xbf.
  b[6] = uint8_t((b[6] & 0x0f) | 0x40);
  b[8] = uint8_t((b[8] & 0x3f) | 0x80);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string s;
  s.reserve(36);
  for (int i = 0; i < 16; ++i) {
    // Dashes before bytes 4, 6, 8 and 10 give the 8-4-4-4-12 grouping, 36 characters in all.
    if (i == 4 || i == 6 || i == 8 || i == 10) s.push_back('-');
    s.push_back(kHex[b[i] >> 4]);
    s.push_back(kHex[b[i] & 15]);
  }
  return s;
}

// Must spell the same path as `op_dir` in `create_spill_dir`, or the sweep would look where no
// spill directory is made.
std::string spill_operation_dir(std::string_view base, std::string_view operation) {
  return fmt::format("{}/vexil-{}/{}", base, ::getuid(), operation);
}

Result<std::string> create_spill_dir(std::string_view base, std::string_view operation) {
  const std::string user_dir = fmt::format("{}/vexil-{}", base, ::getuid());
  const std::string op_dir = fmt::format("{}/{}", user_dir, operation);
  const std::string dir = fmt::format("{}/{}", op_dir, random_uuid_v4());
  struct stat st {};
  if (::stat(dir.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return dir;
    return EngineError::compute("Specified spill path is not a directory");
  }
  std::error_code ec;
  if (!base.empty()) fs::create_directories(fs::path(base), ec);
  if (ec) return EngineError::compute("Failed to create spill directory: {}", ec.message());
  VEXIL_TRY(ensure_private_dir(user_dir));
  VEXIL_TRY(ensure_private_dir(op_dir));
  if (::mkdir(dir.c_str(), 0700) != 0) {
    return EngineError::compute("Failed to create spill directory: {}", errno_text(errno));
  }
  return dir;
}

std::string spill_lock_path(std::string_view dir) { return fmt::format("{}/.lock", dir); }

SpillLock::~SpillLock() { (void)::unlink(path_.c_str()); }

// The file stays empty and no descriptor is kept open: its presence and modification time are what
// the sweep reads.
Result<std::shared_ptr<SpillLock>> create_spill_lock(std::string_view dir) {
  std::string path = spill_lock_path(dir);
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return EngineError::compute("could not create lockfile: {}", errno_text(errno));
  ::close(fd);
  return std::make_shared<SpillLock>(std::move(path));
}

int64_t system_now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Age is cut to whole seconds and must exceed the threshold: with a threshold of 60, an age of
// 60.9 seconds counts as 60 and stays, while 61 goes. A time in the future is kept, which also
// stops the unsigned age from wrapping to a huge value.
void remove_if_stale(int64_t modified_ns, uint64_t threshold_secs, std::string_view dir, int64_t now_ns) {
  if (modified_ns > now_ns) return;
  const uint64_t age_secs = uint64_t(now_ns - modified_ns) / 1'000'000'000u;
  if (age_secs > threshold_secs) remove_tree(dir);
}

void sweep_spill_dirs(std::string_view operation_dir, int64_t now_ns) {
  const std::string parent(operation_dir);
  DIR* d = ::opendir(parent.c_str());
  if (d == nullptr) return;
  const uid_t me = ::getuid();
  // Names are gathered before anything is removed, so the directory is not altered while `readdir`
  // walks it.
  std::vector<std::string> entries;
  while (dirent* e = ::readdir(d)) {
    std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    entries.emplace_back(name);
  }
  ::closedir(d);
  auto mtime_ns = [](const struct stat& st) { return int64_t(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec; };
  for (const std::string& name : entries) {
    const std::string path = parent + "/" + name;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) continue;
    if (!S_ISDIR(st.st_mode) || st.st_uid != me) continue;
    struct stat lock {};
    // The lock file's age decides when there is one; otherwise the directory's own modification
    // time does, under a separate threshold.
    if (::lstat(spill_lock_path(path).c_str(), &lock) == 0) {
      remove_if_stale(mtime_ns(lock), kLockedSpillDirSecs, path, now_ns);
    } else {
      remove_if_stale(mtime_ns(st), kUnlockedSpillDirSecs, path, now_ns);
    }
  }
}

Result<uint64_t> write_spill_file(const std::string& path, const DataFrame& frame, const Schema& schema) {
  VEXIL_ASSIGN_OR_RETURN(File file, create_file(path));
  io::IpcWriterSettings settings;
  settings.file = std::move(file);
  auto writer = io::ipc_batched_writer_new(std::move(settings), schema);
  if (!writer) return io_error_at(path, writer.error());
  if (Status s = io::ipc_write_frame(*writer, frame); !s) return io_error_at(path, s.error());
  if (Status s = writer->finish(); !s) return io_error_at(path, s.error());
  struct stat st {};
  // The size is read after `finish`, when the file is complete. If `stat` fails, the write still
  // succeeds and adds 0 to the byte total.
  return ::stat(path.c_str(), &st) == 0 ? uint64_t(st.st_size) : 0;
}

Result<DataFrame> read_spill_file(const std::string& path) {
  VEXIL_ASSIGN_OR_RETURN(File file, open_file(path));
  io::IpcReader reader;
  reader.file = std::move(file);
  reader.memory_map = true;
  // Each spill file is written once under a name of its own and not reopened for writing here, so
  // it does not change under the mapping.
  reader.no_outside_writer = true;
  auto frame = io::ipc_reader_finish(std::move(reader));
  if (!frame) {
    if (const IoError* io = frame.error().io_error()) return io_error_with_path(path, *io);
    return std::move(frame.error()).add_context(fmt::format("reading spill file '{}'", path));
  }
  return frame;
}

Result<std::shared_ptr<SpillWriter>> SpillWriter::open(SchemaRef schema, std::string_view operation,
                                                       std::optional<std::string> base) {
  const std::string root = base ? *base : spill_base_dir();
  VEXIL_ASSIGN_OR_RETURN(std::string dir, create_spill_dir(root, operation));
  // The lock goes in before anything else, so no sweep takes the directory for a dead one.
  auto lock = create_spill_lock(dir);
  if (!lock) {
    remove_tree(dir);
    return std::move(lock).error();
  }
  // From here on an early return runs the destructor, which joins whichever thread was started and
  // removes the directory.
  std::shared_ptr<SpillWriter> w(new SpillWriter());
  w->dir_ = std::move(dir);
  w->lock_ = std::move(*lock);
  w->schema_ = std::move(schema);
  w->shared_ = std::make_shared<Shared>();
  w->capacity_ = 2 * thread_count();

  // The queue has no practical bound, so `discard_path` need not wait for the sweep or for slow
  // deletions.
  auto [discard_tx, discard_rx] = make_channel<std::string>(SIZE_MAX);
  w->discard_queue_.emplace(std::move(discard_tx));
  VEXIL_ASSIGN_OR_RETURN(w->cleanup_thread_,
                         OwnedThread::start([op_dir = spill_operation_dir(root, operation),
                                             rx = std::move(discard_rx)]() mutable {
                           return run_spill_cleanup(std::move(op_dir), std::move(rx));
                         }));
  auto [tx, rx] = make_channel<Parcel>(w->capacity_);
  w->queue_.emplace(std::move(tx));
  VEXIL_ASSIGN_OR_RETURN(w->writer_thread_, OwnedThread::start([rx = std::move(rx), dir = w->dir_, schema = w->schema_,
                                                                shared = w->shared_, lock = w->lock_]() mutable {
                           return run_spill_writer(std::move(rx), std::move(dir), std::move(schema), std::move(shared),
                                                   std::move(lock));
                         }));
  return w;
}

// Closing the queues lets both threads end. Joining them has to come before the removal, or the
// writer could still create files in a directory being deleted. The writer thread shares the lock
// too, so it must be gone before this reset can unlink the lock file.
SpillWriter::~SpillWriter() {
  queue_.reset();
  discard_queue_.reset();
  if (writer_thread_.valid()) (void)writer_thread_.join();
  if (cleanup_thread_.valid()) (void)cleanup_thread_.join();
  lock_.reset();
  if (!dir_.empty()) remove_tree(dir_);
}

// Called when the thread has stopped while the queue is still open. A failed write's status goes
// to the caller, and an end without one is reported as an error as well, since frames can no
// longer be queued.
Status SpillWriter::thread_error() {
  Status s = writer_thread_.join();
  if (!s) return s;
  return EngineError::compute("spill writer thread ended early");
}

Status SpillWriter::spill_frame(DataFrame frame) {
  VEXIL_ASSERT(queue_.has_value(), "spill queue open");
  if (writer_thread_.finished()) return thread_error();
  // A full queue makes the caller write the frame itself, which holds the producer to disk speed
  // instead of letting frames pile up in memory.
  if (queue_->is_full()) return spill_frame_here(std::move(frame));
  if (!queue_->send(Parcel{std::nullopt, std::move(frame)})) return thread_error();
  shared_->queued.fetch_add(1);
  return {};
}

Status SpillWriter::spill_frame_here(DataFrame frame) {
  prepare_for_write(frame);
  // Direct writes draw numbers from a shared counter of their own, and the leading underscore
  // keeps _0_full.ipc apart from the writer thread's 0_0_pass.ipc.
  const uint64_t m = shared_->direct_count.fetch_add(1);
  const std::string path = fmt::format("{}/_{}_full.ipc", dir_, m);
  VEXIL_ASSIGN_OR_RETURN(uint64_t bytes, write_spill_file(path, frame, *frame.schema()));
  shared_->bytes.fetch_add(bytes, std::memory_order_relaxed);
  return {};
}

// Does not turn to a direct write when the queue is full, as `spill_frame` does; callers choose
// that through `spill_partition_here`.
Status SpillWriter::spill_partition(uint32_t partition, DataFrame frame) {
  VEXIL_ASSERT(queue_.has_value(), "spill queue open");
  if (writer_thread_.finished()) return thread_error();
  if (!queue_->send(Parcel{partition, std::move(frame)})) return thread_error();
  shared_->queued.fetch_add(1);
  return {};
}

Status SpillWriter::spill_partition_here(uint32_t partition, DataFrame frame) {
  prepare_for_write(frame);
  const uint64_t m = shared_->direct_count.fetch_add(1);
  const std::string part_dir = fmt::format("{}/{}", dir_, partition);
  (void)::mkdir(part_dir.c_str(), 0700);
  const std::string path = fmt::format("{}/_{}.ipc", part_dir, m);
  VEXIL_ASSIGN_OR_RETURN(uint64_t bytes, write_spill_file(path, frame, *schema_));
  shared_->bytes.fetch_add(bytes, std::memory_order_relaxed);
  return {};
}

Status SpillWriter::wait_written() {
  // Frames queued after this load are not waited for. Direct writes are not counted, being
  // finished when their call returns.
  const uint64_t target = shared_->queued.load();
  while (shared_->written.load(std::memory_order_acquire) < target) {
    if (writer_thread_.finished()) {
      // The thread may have published its last file between the two tests above, so the count is
      // read again before its end is taken as a failure.
      if (shared_->written.load(std::memory_order_acquire) >= target) break;
      return thread_error();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(6));
  }
  return {};
}

void SpillWriter::discard_path(std::string path) {
  if (discard_queue_) (void)discard_queue_->send(std::move(path));
}

}  // namespace vexil::pipe
