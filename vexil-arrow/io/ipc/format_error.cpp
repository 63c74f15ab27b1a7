/// Debug texts of flatbuffer errors and IPC format violations.
#include "vexil-arrow/io/ipc/format_error.h"

#include <array>

#include "vexil-error/debug_text.h"

namespace vexil::arrow::ipc {

namespace {

// Spells the errors of the IPC reader as text. Enum values index the two name tables directly, so
// each table must keep the order of its enum in format_error.h. FlatbufferError::debug joins the
// location with the text of kind_debug, and the conversions at the end wrap a violation name, that
// debug text or both into an EngineError.
constexpr std::array<std::string_view, 8> kFlatbufferKindNames = {
    "InvalidOffset", "InvalidLength",       "UnknownEnumTag", "UnknownUnionTag",
    "InvalidVtableLength", "InvalidUtf8", "MissingRequired", "MissingNullTerminator",
};

// A name inserted or removed in the middle shifts all later ones. One name too many does not
// compile, but one too few compiles and leaves an empty name at the end.
constexpr std::array<std::string_view, 34> kViolationNames = {
    "InvalidHeader",
    "InvalidFooter",
    "NegativeFooterLength",
    "InvalidFlatbufferFooter",
    "MissingRecordBatches",
    "InvalidFlatbufferRecordBatches",
    "MissingSchema",
    "InvalidFlatbufferSchema",
    "MissingFields",
    "InvalidFlatbufferDictionaries",
    "InvalidFlatbufferBlock",
    "InvalidFlatbufferMessage",
    "MissingMessageHeader",
    "InvalidFlatbufferHeader",
    "UnexpectedNegativeInteger",
    "UnexpectedMessageType",
    "MissingMessageBuffers",
    "InvalidFlatbufferBuffers",
    "MissingMessageNodes",
    "InvalidFlatbufferNodes",
    "InvalidFlatbufferBodyLength",
    "MissingData",
    "InvalidFlatbufferData",
    "InvalidFlatbufferVersion",
    "InvalidFlatbufferCompression",
    "ExpectedBuffer",
    "InvalidBuffer",
    "InvalidBuffersLength",
    "InvalidBitmap",
    "InvalidFlatbufferIsDelta",
    "InvalidFlatbufferId",
    "InvalidId",
    "InvalidIdDataType",
    "InvalidDataType",
};

// Only the kinds with a payload get braces, doubled in the format strings to print one:
// UnknownUnionTag with value 9 gives "UnknownUnionTag { tag: 9 }".
std::string kind_debug(const FlatbufferError& e) {
  const std::string_view name = kFlatbufferKindNames[static_cast<size_t>(e.kind)];
  switch (e.kind) {
    case FlatbufferErrorKind::UnknownEnumTag:
      return fmt::format("{} {{ source: UnknownEnumTagKind {{ tag: {} }} }}", name, e.value);
    case FlatbufferErrorKind::UnknownUnionTag:
      return fmt::format("{} {{ tag: {} }}", name, e.value);
    case FlatbufferErrorKind::InvalidVtableLength:
      return fmt::format("{} {{ length: {} }}", name, e.value);
    // A bad sequence of one byte after four valid ones gives valid_up_to 4 and Some(1); a text cut
    // off inside a sequence gives None.
    case FlatbufferErrorKind::InvalidUtf8: {
      const std::string len =
          e.utf8_error_len ? fmt::format("Some({})", *e.utf8_error_len) : std::string("None");
      return fmt::format("{} {{ source: Utf8Error {{ valid_up_to: {}, error_len: {} }} }}", name,
                         e.utf8_valid_up_to, len);
    }
    // Kinds without a payload print the bare name, and `value` is ignored.
    default:
      return std::string(name);
  }
}

}  // namespace

std::string FlatbufferError::debug() const {
  return fmt::format(
      "Error {{ source_location: ErrorLocation {{ type_: {}, method: {}, byte_offset: {} }}, "
      "error_kind: {} }}",
      debug_str(type_name), debug_str(method), byte_offset, kind_debug(*this));
}

// The view points into the static table and never expires. `kind` must be a declared enumerator,
// as the index is not checked.
std::string_view ipc_format_violation_name(IpcFormatViolation kind) {
  return kViolationNames[static_cast<size_t>(kind)];
}

EngineError ipc_format_error(IpcFormatViolation kind) {
  return EngineError::compute("out-of-spec: {}", ipc_format_violation_name(kind));
}

// The debug text nests inside the name, as in "out-of-spec: InvalidFlatbufferNodes(Error { ...
// })".
EngineError ipc_format_error(IpcFormatViolation kind, const FlatbufferError& error) {
  return EngineError::compute("out-of-spec: {}({})", ipc_format_violation_name(kind),
                              error.debug());
}

EngineError flatbuffer_error_to_engine_error(const FlatbufferError& error) {
  return EngineError::compute("parquet error: {}", error.debug());
}

}  // namespace vexil::arrow::ipc
