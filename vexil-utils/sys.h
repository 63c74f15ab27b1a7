/// Facts about the machine (processor count, available memory) and advice on fresh memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <signal.h>

namespace vexil {

/// Returns the number of processors this process may run on (its affinity mask), at least 1.
size_t processor_count();

/// Returns how many more threads this process can start by the system's limits (the kernel's thread
/// maximum, the user's process limit, and the mappings each thread stack takes), or nullopt when the
/// limits cannot be read.
std::optional<uint64_t> startable_thread_count();

/// Returns the memory this process may still take, in bytes: the smallest of the machine's available
/// memory (MemAvailable of /proc/meminfo, else the free memory of sysinfo), the room left under the
/// memory limit of the process's cgroup and of every ancestor with a limit (usage less its inactive
/// file cache), and the room left under the soft RLIMIT_DATA and RLIMIT_AS. Unreadable sources
/// count as no limit; never fails. Any thread; serialised by one lock; asks the system at every
/// call, so call it at intervals rather than per row.
uint64_t available_memory();

/// What `available_memory` reads, so fixtures can stand in for the system.
struct MemorySources {
  /// Returns the text of a file (/proc/meminfo, /proc/self/cgroup, /proc/self/mountinfo,
  /// /proc/self/status, cgroup files), or nullopt when it cannot be read.
  std::optional<std::string> (*read_text)(const std::string& path, void* ctx) = nullptr;
  void* ctx = nullptr;
  /// Soft RLIMIT_DATA and RLIMIT_AS; nullopt when unlimited.
  std::optional<uint64_t> data_limit;
  std::optional<uint64_t> address_space_limit;
  /// The free memory of sysinfo, used without MemAvailable.
  std::optional<uint64_t> sysinfo_free;
};

/// The bytes `available_memory` answers for `sources`.
uint64_t available_memory_from(const MemorySources& sources);

/// Returns the MemAvailable figure of a /proc/meminfo text, in bytes (exposed for tests).
std::optional<uint64_t> parse_mem_available(std::string_view meminfo);

/// Under a data or address-space limit (RLIMIT_DATA, RLIMIT_AS), sets the C allocator to keep its
/// footprint near its live bytes (glibc: a fixed mapping threshold, two arenas); otherwise, and on
/// later calls, does nothing. Called before the worker threads start.
void fit_allocator_to_memory_limit() noexcept;

/// Hands the whole free pages inside the C allocator's heaps back to the system (glibc); elsewhere
/// does nothing. Worth it once many small blocks were freed that no later work will reuse soon.
void release_free_heap_pages() noexcept;

/// Asks the system to back the whole huge pages inside `[data, data + bytes)` with huge pages
/// where it allows that, so a large fresh block costs a few page faults instead of one per 4 KiB.
/// Only advice: blocks under a few huge pages are left alone and a refusal is ignored.
void advise_huge_pages(void* data, size_t bytes) noexcept;

/// Blocks every asynchronous signal in the calling thread until destroyed; threads started
/// meanwhile inherit the mask, so signals meant for the host (SIGINT, SIGPIPE, SIGCHLD, ...) never
/// land on an engine thread. Faults raised by the code itself stay deliverable.
class AsyncSignalsBlocked {
 public:
  AsyncSignalsBlocked() noexcept;
  ~AsyncSignalsBlocked();
  AsyncSignalsBlocked(const AsyncSignalsBlocked&) = delete;
  AsyncSignalsBlocked& operator=(const AsyncSignalsBlocked&) = delete;

 private:
  sigset_t old_;
};

}  // namespace vexil
