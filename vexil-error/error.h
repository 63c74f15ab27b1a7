/// The engine's error value: kinds, message texts under the process-wide error mode, display and debug texts.
#pragma once

#include <fmt/format.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace vexil {

/// Error kinds, in their fixed declaration order.
enum class ErrorKind : uint8_t {
  ColumnNotFound,
  ComputeError,
  Duplicate,
  InvalidOperation,
  IO,
  NoData,
  OutOfBounds,
  SchemaFieldNotFound,
  SchemaMismatch,
  ShapeMismatch,
  SQLInterface,
  SQLSyntax,
  StringCacheMismatch,
  StructFieldNotFound,
  Context,
};

/// Returns the variant name of `kind` ("ColumnNotFound", ...).
std::string_view error_kind_name(ErrorKind kind);

/// How building an error message behaves; read once per process from the environment.
enum class ErrorMode : uint8_t { PanicOnError, AppendBacktrace, PlainMessage };

/// Returns the process's error mode, computing it on first use.
ErrorMode error_mode();

/// Computes the error mode from the environment without caching (exposed for tests).
ErrorMode read_error_mode();

/// The text of an error message: either a static text (never copied or freed) or an owned text.
class ErrString {
 public:
  /// Returns the message text.
  std::string_view text() const { return is_static_ ? static_ : std::string_view(owned_); }
  bool is_static() const { return is_static_; }
  /// Returns `ErrString("<escaped message>")`.
  std::string debug() const;

 private:
  friend ErrString err_string_from(std::string text);
  friend ErrString err_string_from_static(std::string_view text);
  ErrString() = default;
  bool is_static_ = false;
  std::string_view static_;
  std::string owned_;
};

/// Builds an owned message under the error mode (panics in panic mode, appends a backtrace in backtrace mode).
ErrString err_string_from(std::string text);
/// Builds a message from text that lives for the whole run; no allocation in the plain mode.
ErrString err_string_from_static(std::string_view text);

/// An operating-system I/O failure: its errno and the platform's text for it.
struct IoError {
  int code = 0;
  std::string text;
  /// Builds the error of `errno_value` with the platform's text.
  static IoError from_errno(int errno_value);
  /// Returns `Os { code: N, kind: K, message: "..." }`.
  std::string debug() const;
};

/// Every recoverable failure of the engine. Cheap to move; copying deep-copies a wrapped context.
class [[nodiscard]] EngineError {
 public:
  EngineError(ErrorKind kind, ErrString msg);
  EngineError(const EngineError& other);
  EngineError& operator=(const EngineError& other);
  EngineError(EngineError&&) noexcept = default;
  EngineError& operator=(EngineError&&) noexcept = default;
  ~EngineError();

  /// Builds an error of `kind` (any kind but IO and Context) from an owned message.
  static EngineError make(ErrorKind kind, std::string msg);
  /// Builds an error of `kind` from a static message.
  static EngineError make_static(ErrorKind kind, std::string_view msg);
  /// Converts an I/O failure; `msg` replaces its text in the display when present.
  static EngineError io(IoError error, std::optional<ErrString> msg = std::nullopt);

#define VEXIL_ERROR_FACTORY(name, kind)                                             \
  template <class... Args>                                                         \
  static EngineError name(fmt::format_string<Args...> f, Args&&... args) {         \
    return make(ErrorKind::kind, fmt::format(f, std::forward<Args>(args)...));     \
  }
  VEXIL_ERROR_FACTORY(column_not_found, ColumnNotFound)
  VEXIL_ERROR_FACTORY(compute, ComputeError)
  VEXIL_ERROR_FACTORY(duplicate, Duplicate)
  VEXIL_ERROR_FACTORY(invalid_operation, InvalidOperation)
  VEXIL_ERROR_FACTORY(no_data, NoData)
  VEXIL_ERROR_FACTORY(out_of_bounds, OutOfBounds)
  VEXIL_ERROR_FACTORY(schema_field_not_found, SchemaFieldNotFound)
  VEXIL_ERROR_FACTORY(schema_mismatch, SchemaMismatch)
  VEXIL_ERROR_FACTORY(shape_mismatch, ShapeMismatch)
  VEXIL_ERROR_FACTORY(sql_interface, SQLInterface)
  VEXIL_ERROR_FACTORY(sql_syntax, SQLSyntax)
  VEXIL_ERROR_FACTORY(string_cache_mismatch, StringCacheMismatch)
  VEXIL_ERROR_FACTORY(struct_field_not_found, StructFieldNotFound)
#undef VEXIL_ERROR_FACTORY

  /// Wraps this error in Context with `msg`.
  EngineError add_context(ErrString msg) &&;
  EngineError add_context(std::string msg) &&;

  ErrorKind kind() const { return kind_; }
  /// Returns the message of this error's own layer (for IO without msg: the I/O error's text).
  std::string_view message() const;
  /// Returns the wrapped error of a Context, else null.
  const EngineError* inner() const { return inner_.get(); }
  /// Returns the I/O error of an IO error, else null.
  const IoError* io_error() const { return io_.get(); }

  /// Returns the display text ("not found: x", "duplicate: k: c", ...).
  std::string display() const;
  /// Returns the diagnostic text (`ComputeError(ErrString("m"))`, `Context { error: .., msg: .. }`).
  std::string debug() const;

 private:
  ErrorKind kind_;
  bool has_msg_ = true;
  ErrString msg_;
  std::shared_ptr<const IoError> io_;
  std::unique_ptr<EngineError> inner_;
};

/// Wraps `error` in Context with `msg`.
EngineError add_context(EngineError error, std::string msg);

/// Warning kinds; their display text is their name.
enum class WarningKind : uint8_t { UserWarning, CategoricalRemappingWarning, MapWithoutReturnDtypeWarning };

/// The process-wide warning hook: message bytes, their length and the kind.
using WarningHook = void (*)(const char* message, size_t length, WarningKind kind);
/// Installs `hook` (null removes it) and returns the previous one. Nothing in the engine installs one;
/// an embedding layer or a test may.
WarningHook set_warning_hook(WarningHook hook);

/// Calls the installed hook, or writes "<kind>: <message>\n" to standard error as one write.
void emit_warning(std::string_view message, WarningKind kind);

/// Returns the "OOM: memory allocation failed ..." ComputeError of a failed reservation.
EngineError oom_error(bool capacity_overflow);

}  // namespace vexil

template <>
struct fmt::formatter<vexil::EngineError> : fmt::formatter<std::string_view> {
  auto format(const vexil::EngineError& e, format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(e.display(), ctx);
  }
};
