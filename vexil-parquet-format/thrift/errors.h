/// Field types, field identifiers and the error value of the thrift compact protocol.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace vexil {
struct IoError;
}  // namespace vexil

namespace vexil::parquet::format {

/// The field type of a thrift value. The order is fixed (it is the order of the names).
enum class TType : uint8_t {
  Stop,
  Void,
  Bool,
  I08,
  Double,
  I16,
  I32,
  I64,
  String,
  Utf7,
  Struct,
  Map,
  Set,
  List,
  Utf8,
  Utf16,
};

/// Returns the debug name of `t` ("Stop", "Bool", "Struct", ...).
std::string_view ttype_debug_name(TType t);
/// Returns the display name of `t` ("STOP", "bool", "struct", "UTF7", ...).
std::string_view ttype_display_name(TType t);

/// One field header: the decoder never reports a name; the id is absent only for the stop header.
struct TFieldIdentifier {
  std::optional<std::string> name;
  TType field_type = TType::Stop;
  std::optional<int16_t> id;

  /// Returns `TFieldIdentifier { name: None, field_type: I32, id: Some(1) }`.
  std::string debug() const;
};

/// The header of a list or set: element type and count (unsigned).
struct TListIdentifier {
  TType element_type = TType::Stop;
  uint32_t size = 0;
};

/// Which layer an error comes from.
enum class ThriftErrorVariant : uint8_t { Transport, Protocol, Application };

/// Kinds of Transport errors (byte source and sink, varint framing).
enum class TransportErrorKind : uint8_t {
  Generic,
  NotOpen,
  AlreadyOpen,
  TimedOut,
  EndOfFile,
  NegativeSize,
  MessageTooLong,
};

/// Kinds of Protocol errors (malformed input, budget, missing fields, skip depth).
enum class ThriftErrorKind : uint8_t {
  Generic,
  BadData,
  NegativeSize,
  MessageTooLong,
  InvalidVersion,
  NotImplemented,
  SkipDepth,
};

/// Kinds of Application errors; nothing raises them, only their texts exist.
enum class ApplicationErrorKind : uint8_t {
  Unknown,
  UnknownMethod,
  InvalidMessageType,
  WrongMethodName,
  BadSequenceId,
  MissingResult,
  InternalError,
  ProtocolError,
  InvalidTransform,
  InvalidProtocol,
  UnsupportedClientType,
};

/// The error of every thrift operation: a variant, the variant's kind and a message. The display
/// form is the kind's text alone; the message is for diagnostics and tests.
class ThriftError {
 public:
  ThriftError(ThriftErrorVariant variant, uint8_t kind, std::string message)
      : variant_(variant), kind_(kind), message_(std::move(message)) {}

  static ThriftError transport(TransportErrorKind kind, std::string message) {
    return {ThriftErrorVariant::Transport, uint8_t(kind), std::move(message)};
  }
  static ThriftError protocol(ThriftErrorKind kind, std::string message) {
    return {ThriftErrorVariant::Protocol, uint8_t(kind), std::move(message)};
  }
  static ThriftError application(ApplicationErrorKind kind, std::string message) {
    return {ThriftErrorVariant::Application, uint8_t(kind), std::move(message)};
  }

  /// Returns the Transport error of an operating-system error number (connection refused, reset
  /// or not connected: NotOpen; exists: AlreadyOpen; timed out: TimedOut; others: Generic) with
  /// the system's text.
  static ThriftError from_errno(int errno_value);
  /// Returns the Transport error of a failed sink write: the kind by its error number as
  /// `from_errno` maps it, the message the error's own text.
  static ThriftError from_io_error(const IoError& error);
  /// Returns the Transport EndOfFile error of a short fixed-size read ("failed to fill whole buffer").
  static ThriftError end_of_input();
  /// Returns the Protocol MessageTooLong error of a refused reservation.
  static ThriftError alloc_failure(bool capacity_overflow);
  /// Returns the Protocol MessageTooLong error of an exhausted allocation budget.
  static ThriftError budget_exceeded();
  /// Returns the Protocol BadData error of a value that does not fit its 32-bit field.
  static ThriftError int_conversion();
  /// Returns the Protocol BadData error of invalid UTF-8 at `index` (`len` 0: the input ended
  /// inside a character).
  static ThriftError invalid_utf8(size_t index, size_t len);

  ThriftErrorVariant variant() const { return variant_; }
  /// Returns the kind's number within the variant's kind enumeration.
  uint8_t kind() const { return kind_; }
  const std::string& message() const { return message_; }
  bool is_protocol(ThriftErrorKind k) const {
    return variant_ == ThriftErrorVariant::Protocol && kind_ == uint8_t(k);
  }
  bool is_transport(TransportErrorKind k) const {
    return variant_ == ThriftErrorVariant::Transport && kind_ == uint8_t(k);
  }

  /// Returns the kind's text ("end of file", "message too long", "protocol error", ...).
  std::string_view display() const;

 private:
  ThriftErrorVariant variant_;
  uint8_t kind_;
  std::string message_;
};

/// A value or a ThriftError; marked [[nodiscard]] so that a dropped failure warns.
template <class T>
class [[nodiscard]] ThriftResult : public std::expected<T, ThriftError> {
  using Base = std::expected<T, ThriftError>;

 public:
  using Base::Base;
  ThriftResult(ThriftError e) : Base(std::unexpect, std::move(e)) {}  // NOLINT: implicit by design
  ThriftResult(Base&& b) : Base(std::move(b)) {}                       // NOLINT
};

}  // namespace vexil::parquet::format

#define VEXIL_EXPECTED_CONCAT_INNER(a, b) a##b
#define VEXIL_EXPECTED_CONCAT(a, b) VEXIL_EXPECTED_CONCAT_INNER(a, b)

/// Returns the error of a failed std::expected-based result (ThriftResult, ParquetResult) unchanged.
#define VEXIL_EXPECTED_TRY(expr)                                  \
  do {                                                            \
    auto&& _vexil_exp_r = (expr);                                 \
    if (!_vexil_exp_r.has_value()) [[unlikely]]                   \
      return std::unexpected(std::move(_vexil_exp_r).error());    \
  } while (false)

// Several statements: never use it as the body of a brace-less if. It moves its right operand.
#define VEXIL_EXPECTED_ASSIGN_OR_RETURN_IMPL(tmp, lhs, expr)      \
  auto tmp = (expr);                                              \
  if (!tmp.has_value()) [[unlikely]]                              \
    return std::unexpected(std::move(tmp).error());               \
  lhs = std::move(tmp).value()

/// Binds the value of a std::expected-based result to `lhs`, or returns its error unchanged.
#define VEXIL_EXPECTED_ASSIGN_OR_RETURN(lhs, expr) \
  VEXIL_EXPECTED_ASSIGN_OR_RETURN_IMPL(VEXIL_EXPECTED_CONCAT(_vexil_exp_aor_, __COUNTER__), lhs, expr)
