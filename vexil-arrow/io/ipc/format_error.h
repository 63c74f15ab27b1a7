/// Error vocabulary of the IPC reader: flatbuffer read errors with their location, the IPC format
/// violations, and their conversions into EngineErrors.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "vexil-error/error.h"

namespace vexil::arrow::ipc {

/// What went wrong while reading a flatbuffer field.
enum class FlatbufferErrorKind : uint8_t {
  InvalidOffset,
  InvalidLength,
  UnknownEnumTag,
  UnknownUnionTag,
  InvalidVtableLength,
  InvalidUtf8,
  MissingRequired,
  MissingNullTerminator,
};

/// A flatbuffer read error located at a table type, an accessor and the table's byte offset in the
/// buffer. The names are static texts.
struct FlatbufferError {
  std::string_view type_name;
  std::string_view method;
  size_t byte_offset = 0;
  FlatbufferErrorKind kind = FlatbufferErrorKind::InvalidOffset;
  /// The tag of UnknownEnumTag / UnknownUnionTag, the vtable length of InvalidVtableLength.
  int64_t value = 0;
  /// InvalidUtf8: the length of the valid prefix and of the bad sequence (absent when the text ends
  /// inside a sequence).
  size_t utf8_valid_up_to = 0;
  std::optional<size_t> utf8_error_len;

  /// Returns the one-line debug text: `Error { source_location: ErrorLocation { type_: "Schema",
  /// method: "fields", byte_offset: 120 }, error_kind: InvalidLength }`.
  std::string debug() const;
};

/// Kinds of IPC format errors, in their fixed order.
enum class IpcFormatViolation : uint8_t {
  InvalidHeader,
  InvalidFooter,
  NegativeFooterLength,
  InvalidFlatbufferFooter,
  MissingRecordBatches,
  InvalidFlatbufferRecordBatches,
  MissingSchema,
  InvalidFlatbufferSchema,
  MissingFields,
  InvalidFlatbufferDictionaries,
  InvalidFlatbufferBlock,
  InvalidFlatbufferMessage,
  MissingMessageHeader,
  InvalidFlatbufferHeader,
  UnexpectedNegativeInteger,
  UnexpectedMessageType,
  MissingMessageBuffers,
  InvalidFlatbufferBuffers,
  MissingMessageNodes,
  InvalidFlatbufferNodes,
  InvalidFlatbufferBodyLength,
  MissingData,
  InvalidFlatbufferData,
  InvalidFlatbufferVersion,
  InvalidFlatbufferCompression,
  ExpectedBuffer,
  InvalidBuffer,
  InvalidBuffersLength,
  InvalidBitmap,
  InvalidFlatbufferIsDelta,
  InvalidFlatbufferId,
  InvalidId,
  InvalidIdDataType,
  InvalidDataType,
};

/// Returns the variant name of `kind` ("MissingSchema", ...).
std::string_view ipc_format_violation_name(IpcFormatViolation kind);

/// Returns ComputeError "out-of-spec: " + the kind's name (kinds without payload).
EngineError ipc_format_error(IpcFormatViolation kind);
/// Returns ComputeError "out-of-spec: " + the kind's name + "(" + the flatbuffer error's debug text
/// + ")" (the flatbuffer kinds).
EngineError ipc_format_error(IpcFormatViolation kind, const FlatbufferError& error);
/// Returns ComputeError "parquet error: " + the debug text, for a flatbuffer error that a reader
/// passes up without choosing a kind.
EngineError flatbuffer_error_to_engine_error(const FlatbufferError& error);

}  // namespace vexil::arrow::ipc
