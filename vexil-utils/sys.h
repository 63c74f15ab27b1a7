/// Facts about the machine (processor count, available memory) and advice on fresh memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include <signal.h>

namespace vexil {

/// Returns the number of processors this process may run on (its affinity mask), at least 1.
size_t processor_count();

/// Returns how many more threads this process can start by the system's limits (the kernel's thread
/// maximum, the user's process limit, and the mappings each thread stack takes), or nullopt when the
/// limits cannot be read.
std::optional<uint64_t> startable_thread_count();

/// Returns the machine's available physical memory in bytes as the system reports it now
/// (MemAvailable of /proc/meminfo, else the free memory of sysinfo). Any thread; serialised by one
/// lock; asks the system at every call, so call it at intervals rather than per row.
uint64_t available_memory();

/// Returns the MemAvailable figure of a /proc/meminfo text, in bytes (exposed for tests).
std::optional<uint64_t> parse_mem_available(std::string_view meminfo);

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
