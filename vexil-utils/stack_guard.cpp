/// Stack segments for deep recursion: thread stack bounds and switching with ucontext.
#include "vexil-utils/stack_guard.h"

#include <pthread.h>
#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <exception>
#include <new>

#include "vexil-error/panic.h"

#if defined(__SANITIZE_ADDRESS__)
#define VEXIL_ASAN_FIBERS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VEXIL_ASAN_FIBERS 1
#endif
#endif

#ifdef VEXIL_ASAN_FIBERS
#include <sanitizer/common_interface_defs.h>
#endif

namespace vexil {

namespace {

// Low end of the stack segment the thread runs on; 0 until first asked.
thread_local uintptr_t tls_stack_low = 0;

uintptr_t current_frame() { return reinterpret_cast<uintptr_t>(__builtin_frame_address(0)); }

uintptr_t stack_low() {
  if (tls_stack_low != 0) [[likely]] return tls_stack_low;
  pthread_attr_t attr;
  void* addr = nullptr;
  size_t size = 0;
  if (pthread_getattr_np(pthread_self(), &attr) == 0) {
    pthread_attr_getstack(&attr, &addr, &size);
    pthread_attr_destroy(&attr);
  }
  // Unknown bounds: assume the smallest common stack below the current frame.
  tls_stack_low = addr != nullptr ? reinterpret_cast<uintptr_t>(addr) : current_frame() - (size_t{1} << 20);
  return tls_stack_low;
}

struct Switch {
  void* obj;
  void (*call)(void*);
  std::exception_ptr error;
  ucontext_t caller{};
  ucontext_t callee{};
  const void* caller_bottom = nullptr;
  size_t caller_size = 0;
};

thread_local Switch* tls_switch = nullptr;

void segment_entry() {
  Switch* s = tls_switch;
#ifdef VEXIL_ASAN_FIBERS
  __sanitizer_finish_switch_fiber(nullptr, &s->caller_bottom, &s->caller_size);
#endif
  try {
    s->call(s->obj);
  } catch (...) {
    s->error = std::current_exception();
  }
#ifdef VEXIL_ASAN_FIBERS
  // This segment ends here: its fake frames go with it.
  __sanitizer_start_switch_fiber(nullptr, s->caller_bottom, s->caller_size);
#endif
  // Returning resumes `caller` through uc_link.
}

class Segment {
 public:
  Segment() {
    void* p = ::mmap(nullptr, kStackSegmentSize, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    base_ = static_cast<uint8_t*>(p);
    // A guard page turns an overrun of the segment into a fault instead of silent corruption.
    ::mprotect(base_, size_t(::sysconf(_SC_PAGESIZE)), PROT_NONE);
  }
  ~Segment() { ::munmap(base_, kStackSegmentSize); }
  Segment(const Segment&) = delete;
  Segment& operator=(const Segment&) = delete;
  uint8_t* base() const { return base_; }

 private:
  uint8_t* base_;
};

}  // namespace

size_t remaining_stack() {
  uintptr_t low = stack_low(), sp = current_frame();
  return sp > low ? sp - low : 0;
}

namespace detail {

bool stack_is_low() { return remaining_stack() < kStackRedZone; }

void run_on_new_stack(void* obj, void (*call)(void*)) {
  Segment seg;
  Switch s{obj, call, nullptr};
  if (getcontext(&s.callee) != 0) panic("getcontext failed");
  s.callee.uc_stack.ss_sp = seg.base();
  s.callee.uc_stack.ss_size = kStackSegmentSize;
  s.callee.uc_link = &s.caller;
  makecontext(&s.callee, &segment_entry, 0);

  Switch* outer_switch = tls_switch;
  uintptr_t outer_low = stack_low();
  tls_switch = &s;
  tls_stack_low = reinterpret_cast<uintptr_t>(seg.base()) + size_t(::sysconf(_SC_PAGESIZE));
#ifdef VEXIL_ASAN_FIBERS
  void* fake_stack = nullptr;
  __sanitizer_start_switch_fiber(&fake_stack, seg.base(), kStackSegmentSize);
#endif
  int rc = swapcontext(&s.caller, &s.callee);
#ifdef VEXIL_ASAN_FIBERS
  __sanitizer_finish_switch_fiber(fake_stack, nullptr, nullptr);
#endif
  tls_switch = outer_switch;
  tls_stack_low = outer_low;
  if (rc != 0) panic("swapcontext failed");
  if (s.error) std::rethrow_exception(s.error);
}

}  // namespace detail

}  // namespace vexil
