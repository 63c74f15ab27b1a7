/// Fatal stops of the engine: broken invariants and the user-facing stops the engine reports as panics.
#pragma once

#include <exception>
#include <string>

namespace vexil {

/// Carries a panic's message across threads to the R boundary, where it becomes the R error text.
class Panic : public std::exception {
 public:
  explicit Panic(std::string message) : message_(std::move(message)) {}
  const char* what() const noexcept override { return message_.c_str(); }
  const std::string& message() const noexcept { return message_; }

 private:
  std::string message_;
};

/// A panic whose cause may pass (the system refused a resource, such as threads): a LazyCell whose
/// build throws it stays unbuilt instead of poisoned, so a later use builds again.
class TransientPanic : public Panic {
 public:
  using Panic::Panic;
};

/// Stops the current operation with a panic carrying `message` verbatim.
[[noreturn]] void panic(std::string message);

}  // namespace vexil

/// Panics with "assertion failed: <cond>" unless `cond` holds; with a message, panics with that text instead.
#define VEXIL_ASSERT(cond, ...)                                                  \
  do {                                                                           \
    if (!(cond)) [[unlikely]] {                                                  \
      ::vexil::panic(__VA_OPT__(true ? std::string(__VA_ARGS__) :)               \
                         std::string("assertion failed: " #cond));               \
    }                                                                            \
  } while (false)

/// Panics when `a != b`, showing both operands as the assertion text.
#define VEXIL_ASSERT_EQ(a, b)                                                    \
  do {                                                                           \
    if (!((a) == (b))) [[unlikely]] {                                            \
      ::vexil::panic(std::string("assertion `left == right` failed: " #a " == " #b)); \
    }                                                                            \
  } while (false)

#ifdef NDEBUG
#define VEXIL_DEBUG_ASSERT(cond) \
  do {                           \
  } while (false)
#else
#define VEXIL_DEBUG_ASSERT(cond) VEXIL_ASSERT(cond)
#endif

#define VEXIL_UNREACHABLE() ::vexil::panic("internal error: entered unreachable code")
