/// Error values, the error mode and warnings.
#include "vexil-error/error.h"

#include <execinfo.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "vexil-error/debug_text.h"
#include "vexil-error/env.h"
#include "vexil-error/lazy_cell.h"
#include "vexil-error/panic.h"

namespace vexil {

namespace {

// Builds error values whose message text is shaped by one process-wide mode, and renders them for
// display or diagnosis. The mode comes from the environment on first use and stays in a LazyCell,
// so later changes to the variables have no effect. make and make_static pass their text through
// the err_string_from functions, where panic mode throws before an EngineError exists. Contexts
// form a singly owned chain through inner_, which copying, destruction and rendering walk.
// Warnings take a separate path, to a hook or to standard error.
auto& error_mode_cell() {
  static LazyCell<ErrorMode, ErrorMode (*)()> cell(&read_error_mode);
  return cell;
}

std::string capture_backtrace() {
  void* frames[128];
  int n = ::backtrace(frames, 128);
  char** symbols = ::backtrace_symbols(frames, n);
  std::string out;
  for (int i = 0; i < n; ++i) {
    out += fmt::format("{:4}: {}\n", i, symbols != nullptr ? symbols[i] : "<unknown>");
  }
  // The symbol array and its strings are one malloc block, so a single free releases both; it is
  // null when that allocation failed, which free accepts.
  std::free(symbols);
  return out;
}

std::string_view display_prefix(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::ColumnNotFound: return "not found: ";
    case ErrorKind::Duplicate: return "duplicate: ";
    case ErrorKind::NoData: return "no data: ";
    case ErrorKind::SchemaFieldNotFound:
    case ErrorKind::StructFieldNotFound: return "field not found: ";
    case ErrorKind::ShapeMismatch: return "lengths don't match: ";
    case ErrorKind::StringCacheMismatch: return "string caches don't match: ";
    default: return "";
  }
}

std::string_view io_kind_name(int code) {
  switch (code) {
    case ENOENT: return "NotFound";
    case EACCES:
    case EPERM: return "PermissionDenied";
    case EEXIST: return "AlreadyExists";
    case EINTR: return "Interrupted";
    case EISDIR: return "IsADirectory";
    case ENOTDIR: return "NotADirectory";
    case ENOSPC: return "StorageFull";
    case EINVAL: return "InvalidInput";
    default: return "Uncategorized";
  }
}

}  // namespace

std::string_view error_kind_name(ErrorKind kind) {
  // Indexed by the enumerator's value, so the order must match ErrorKind: IO has value 4 and picks
  // the fifth entry.
  static constexpr std::string_view kNames[] = {
      "ColumnNotFound", "ComputeError", "Duplicate",          "InvalidOperation",
      "IO",             "NoData",       "OutOfBounds",        "SchemaFieldNotFound",
      "SchemaMismatch", "ShapeMismatch", "SQLInterface",      "SQLSyntax",
      "StringCacheMismatch", "StructFieldNotFound", "Context"};
  return kNames[static_cast<size_t>(kind)];
}

ErrorMode read_error_mode() {
  // Tested first, so panic mode wins when both variables are "1".
  if (env_is_one("VEXIL_PANIC_ON_ERR")) return ErrorMode::PanicOnError;
  if (env_is_one("VEXIL_BACKTRACE_IN_ERR")) return ErrorMode::AppendBacktrace;
  return ErrorMode::PlainMessage;
}

ErrorMode error_mode() { return error_mode_cell().get(); }

ErrString err_string_from(std::string text) {
  ErrString s;
  switch (error_mode()) {
    // panic never returns, so control cannot fall into the backtrace case.
    case ErrorMode::PanicOnError: panic(std::move(text));
    case ErrorMode::AppendBacktrace:
      s.owned_ = std::move(text) + "\n\nengine backtrace:\n" + capture_backtrace();
      return s;
    case ErrorMode::PlainMessage: s.owned_ = std::move(text); return s;
  }
  VEXIL_UNREACHABLE();
}

ErrString err_string_from_static(std::string_view text) {
  // Only plain mode can keep a view of the caller's text. The other modes throw the text or extend
  // it, so they need an owned copy.
  if (error_mode() == ErrorMode::PlainMessage) {
    ErrString s;
    s.is_static_ = true;
    s.static_ = text;
    return s;
  }
  return err_string_from(std::string(text));
}

std::string ErrString::debug() const { return "ErrString(" + debug_str(text()) + ")"; }

IoError IoError::from_errno(int errno_value) {
  char buf[256];
  // GNU strerror_r may return a static string instead of filling buf.
  const char* text = ::strerror_r(errno_value, buf, sizeof buf);
  return IoError{errno_value, fmt::format("{} (os error {})", text, errno_value)};
}

std::string IoError::debug() const {
  std::string t = text;
  // Drops the suffix that from_errno appended, because the code is printed as its own field: "X
  // (os error 2)" becomes "X". Searching from the end keeps an earlier match inside the text.
  if (auto p = t.rfind(" (os error "); p != std::string::npos) t.resize(p);
  return fmt::format("Os {{ code: {}, kind: {}, message: {} }}", code, io_kind_name(code), debug_str(t));
}

EngineError::EngineError(ErrorKind kind, ErrString msg) : kind_(kind), msg_(std::move(msg)) {}

// Copies the context chain recursively, one layer per call, while io_ stays shared between copies
// because the IoError is const.
EngineError::EngineError(const EngineError& o)
    : kind_(o.kind_), has_msg_(o.has_msg_), msg_(o.msg_), io_(o.io_),
      inner_(o.inner_ ? std::make_unique<EngineError>(*o.inner_) : nullptr) {}

EngineError& EngineError::operator=(const EngineError& o) {
  if (this != &o) {
    // The copy is finished before this object changes, so a throwing allocation leaves it intact,
    // and assigning from an error inside its own chain works.
    EngineError tmp(o);
    *this = std::move(tmp);
  }
  return *this;
}

// Each step detaches the next layer before the current one is deleted, so the deleted layer has a
// null inner_ and its destructor does not recurse.
EngineError::~EngineError() {
  // Unwind long context chains iteratively so a deep chain cannot exhaust the stack.
  std::unique_ptr<EngineError> next = std::move(inner_);
  while (next) next = std::move(next->inner_);
}

EngineError EngineError::make(ErrorKind kind, std::string msg) {
  return EngineError(kind, err_string_from(std::move(msg)));
}

EngineError EngineError::make_static(ErrorKind kind, std::string_view msg) {
  return EngineError(kind, err_string_from_static(msg));
}

EngineError EngineError::io(IoError error, std::optional<ErrString> msg) {
  EngineError e(ErrorKind::IO, msg ? std::move(*msg) : err_string_from_static(""));
  // Moving the text out leaves the optional engaged, so has_value still tells whether the caller
  // gave a message.
  e.has_msg_ = msg.has_value();
  e.io_ = std::make_shared<const IoError>(std::move(error));
  return e;
}

// Consumes this error: it moves into the new outer layer, and the caller's object is left
// moved-from. The message is taken as already built under the error mode.
EngineError EngineError::add_context(ErrString msg) && {
  EngineError e(ErrorKind::Context, std::move(msg));
  e.inner_ = std::make_unique<EngineError>(std::move(*this));
  return e;
}

// Applies the error mode to the new message too, so in backtrace mode each layer added this way
// carries its own backtrace.
EngineError EngineError::add_context(std::string msg) && {
  return std::move(*this).add_context(err_string_from(std::move(msg)));
}

EngineError add_context(EngineError error, std::string msg) {
  return std::move(error).add_context(std::move(msg));
}

std::string_view EngineError::message() const {
  // has_msg_ is false only for errors built by io(), which also sets io_, so the dereference
  // relies on that pairing.
  if (kind_ == ErrorKind::IO && !has_msg_) return io_->text;
  return msg_.text();
}

std::string EngineError::display() const {
  if (kind_ == ErrorKind::Context) {
    // Innermost error first, then each context message outwards.
    std::vector<const EngineError*> chain;
    const EngineError* e = this;
    // Collects layers from the outside in and stops at the first non-Context error, so the display
    // call below recurses just once. For "k" as Duplicate wrapped in "c", the base gives
    // "duplicate: k" and the reversed walk adds ": c".
    while (e->kind_ == ErrorKind::Context) {
      chain.push_back(e);
      e = e->inner_.get();
    }
    std::string out = e->display();
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
      out += ": ";
      out += (*it)->msg_.text();
    }
    return out;
  }
  std::string out(display_prefix(kind_));
  out += message();
  return out;
}

std::string EngineError::debug() const {
  switch (kind_) {
    case ErrorKind::IO:
      return fmt::format("IO {{ error: {}, msg: {} }}", io_->debug(),
                         has_msg_ ? "Some(" + msg_.debug() + ")" : std::string("None"));
    case ErrorKind::Context:
      return fmt::format("Context {{ error: {}, msg: {} }}", inner_->debug(), msg_.debug());
    default: return fmt::format("{}({})", error_kind_name(kind_), msg_.debug());
  }
}

namespace {
std::atomic<WarningHook> g_warning_hook{nullptr};
}  // namespace

// The swap is atomic, so the caller gets exactly the hook it replaced and can restore it later.
WarningHook set_warning_hook(WarningHook hook) { return g_warning_hook.exchange(hook); }

void emit_warning(std::string_view message, WarningKind kind) {
  // Loads the hook once into a local, so a concurrent removal cannot turn it null between the test
  // and the call.
  if (WarningHook hook = g_warning_hook.load()) {
    hook(message.data(), message.size(), kind);
    return;
  }
  // Must stay in WarningKind order, since the enumerator's value is the index.
  static constexpr std::string_view kNames[] = {"UserWarning", "CategoricalRemappingWarning",
                                                "MapWithoutReturnDtypeWarning"};
  std::string line = fmt::format("{}: {}\n", kNames[static_cast<size_t>(kind)], message);
  size_t off = 0;
  // write may accept only part of the line, so the loop resumes at off. An interrupted call
  // retries from the same offset, and other failures panic.
  while (off < line.size()) {
    ssize_t w = ::write(STDERR_FILENO, line.data() + off, line.size() - off);
    if (w < 0) {
      if (errno == EINTR) continue;
      panic("failed printing to stderr");
    }
    off += static_cast<size_t>(w);
  }
}

EngineError oom_error(bool capacity_overflow) {
  // Both endings start with a space because the placeholder directly follows "failed".
  return EngineError::compute(
      "OOM: memory allocation failed{}",
      capacity_overflow ? " because the computed capacity exceeded the collection's maximum"
                        : " because the memory allocator returned an error");
}

}  // namespace vexil
