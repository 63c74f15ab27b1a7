/// Names of the thrift field types and texts of the thrift error kinds.
#include "vexil-parquet-format/thrift/errors.h"

#include <fmt/format.h>

#include <cerrno>
#include <cstring>

#include "vexil-error/error.h"

namespace vexil::parquet::format {

namespace {

// Supplies the text for thrift field types and error kinds and builds the ThriftError values for
// common failures. The name functions and `display` look their text up by enum number, so each
// table must keep the order of its enum. The factories choose a variant, a kind and a message, and
// both factories that start from an error number share `transport_kind_of`. `display` looks only
// at variant and kind, so the message a factory stores never appears in its result.
constexpr std::string_view kDebugNames[] = {"Stop", "Void",   "Bool", "I08", "Double", "I16",
                                            "I32",  "I64",    "String", "Utf7", "Struct", "Map",
                                            "Set",  "List",   "Utf8", "Utf16"};
constexpr std::string_view kDisplayNames[] = {"STOP", "void",   "bool", "i08",  "double", "i16",
                                              "i32",  "i64",    "string", "UTF7", "struct", "map",
                                              "set",  "list",   "UTF8", "UTF16"};
constexpr std::string_view kTransportTexts[] = {"transport error", "not open",    "already open",
                                                "timed out",       "end of file", "negative size message",
                                                "message too long"};
constexpr std::string_view kProtocolTexts[] = {"protocol error",   "bad data",
                                               "negative message size", "message too long",
                                               "invalid thrift version", "not implemented",
                                               "maximum skip depth reached"};
constexpr std::string_view kApplicationTexts[] = {
    "service error",          "unknown service method",     "wrong message type received",
    "unknown method reply received", "out of order sequence id", "missing method result",
    "remote service threw exception", "protocol error",         "invalid transform",
    "invalid protocol requested", "unsupported protocol client"};

}  // namespace

// There is no range check, so `t` must be a declared enumerator. TType::I32 has the number 6 and
// picks entry 6, "I32".
std::string_view ttype_debug_name(TType t) { return kDebugNames[size_t(t)]; }
std::string_view ttype_display_name(TType t) { return kDisplayNames[size_t(t)]; }

std::string TFieldIdentifier::debug() const {
  // A present name is quoted but a present id is not, giving `Some("x")` beside `Some(1)`.
  std::string n = name ? fmt::format("Some(\"{}\")", *name) : std::string("None");
  std::string i = id ? fmt::format("Some({})", *id) : std::string("None");
  return fmt::format("TFieldIdentifier {{ name: {}, field_type: {}, id: {} }}", n,
                     ttype_debug_name(field_type), i);
}

namespace {

// The kind starts as Generic, so an error number without a case of its own keeps that kind.
TransportErrorKind transport_kind_of(int errno_value) {
  TransportErrorKind kind = TransportErrorKind::Generic;
  switch (errno_value) {
    case ECONNREFUSED:
    case ECONNRESET:
    case ENOTCONN:
      kind = TransportErrorKind::NotOpen;
      break;
    case EEXIST:
      kind = TransportErrorKind::AlreadyOpen;
      break;
    case ETIMEDOUT:
      kind = TransportErrorKind::TimedOut;
      break;
    default:
      break;
  }
  return kind;
}

}  // namespace

ThriftError ThriftError::from_errno(int errno_value) {
  char buf[256];
  // The returned pointer is used instead of `buf` because this form of strerror_r may return a
  // static string and leave `buf` untouched. `transport` takes a std::string, so the text is
  // copied before `buf` goes out of scope.
  const char* text = strerror_r(errno_value, buf, sizeof buf);
  return transport(transport_kind_of(errno_value), text);
}

ThriftError ThriftError::from_io_error(const IoError& error) {
  return transport(transport_kind_of(error.code), error.text);
}

ThriftError ThriftError::end_of_input() {
  return transport(TransportErrorKind::EndOfFile, "failed to fill whole buffer");
}

// The flag changes only the message; both causes share one kind and so display the same text.
ThriftError ThriftError::alloc_failure(bool capacity_overflow) {
  return protocol(ThriftErrorKind::MessageTooLong,
                  capacity_overflow
                      ? "memory allocation failed because the computed capacity exceeded the collection's maximum"
                      : "memory allocation failed because the memory allocator returned an error");
}

ThriftError ThriftError::budget_exceeded() {
  return protocol(ThriftErrorKind::MessageTooLong, "The thrift file would allocate more bytes than allowed");
}

ThriftError ThriftError::int_conversion() {
  return protocol(ThriftErrorKind::BadData, "out of range integral type conversion attempted");
}

ThriftError ThriftError::invalid_utf8(size_t index, size_t len) {
  // A length of zero stands for a sequence cut off by the end of the input, so there is no count
  // of bad bytes to report.
  if (len == 0) {
    return protocol(ThriftErrorKind::BadData, fmt::format("incomplete utf-8 byte sequence from index {}", index));
  }
  return protocol(ThriftErrorKind::BadData,
                  fmt::format("invalid utf-8 sequence of {} bytes from index {}", len, index));
}

// The public constructor accepts any number as kind, so each lookup checks it against the table
// size and falls back to entry 0. For example, Protocol kind 9 is past the seven entries and reads
// "protocol error".
std::string_view ThriftError::display() const {
  switch (variant_) {
    case ThriftErrorVariant::Transport:
      return kTransportTexts[kind_ < std::size(kTransportTexts) ? kind_ : 0];
    case ThriftErrorVariant::Protocol:
      return kProtocolTexts[kind_ < std::size(kProtocolTexts) ? kind_ : 0];
    case ThriftErrorVariant::Application:
      return kApplicationTexts[kind_ < std::size(kApplicationTexts) ? kind_ : 0];
  }
  // Reached only when `variant_` holds none of the three enumerators.
  return "";
}

}  // namespace vexil::parquet::format
