/// The one error value of the Parquet layers, its conversions from foreign errors and into EngineError.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "vexil-error/error.h"
#include "vexil-error/result.h"
#include "vexil-parquet-format/thrift/errors.h"

namespace vexil::parquet {

/// An optional compression capability; display and debug text are the bare name.
enum class CodecFeature : uint8_t { Snappy, Brotli, Gzip, Lz4, Zstd };

/// Returns "Snappy", "Brotli", "Gzip", "Lz4" or "Zstd".
std::string_view codec_feature_name(CodecFeature f);

/// Every failure of the Parquet layers: a variant with its text (and, for FeatureNotActive, the
/// feature). Owned and moved, never shared; returned, never thrown.
class ParquetFormatError {
 public:
  enum class Kind : uint8_t { OutOfSpec, FeatureNotActive, FeatureNotSupported, InvalidParameter, WouldOverAllocate };

  /// Malformed or inconsistent file contents: "File out of specification: {}".
  static ParquetFormatError out_of_spec(std::string text) { return {Kind::OutOfSpec, std::move(text)}; }
  /// "The feature \"{}\" needs to be active to {}".
  static ParquetFormatError feature_not_active(CodecFeature feature, std::string text) {
    ParquetFormatError e{Kind::FeatureNotActive, std::move(text)};
    e.feature_ = feature;
    return e;
  }
  /// "Not yet supported: {}".
  static ParquetFormatError feature_not_supported(std::string text) {
    return {Kind::FeatureNotSupported, std::move(text)};
  }
  /// "Invalid parameter: {}".
  static ParquetFormatError invalid_parameter(std::string text) { return {Kind::InvalidParameter, std::move(text)}; }
  /// "Operation would exceed memory use threshold".
  static ParquetFormatError would_over_allocate() { return {Kind::WouldOverAllocate, {}}; }

  Kind kind() const { return kind_; }
  /// Returns the payload text (empty for WouldOverAllocate).
  const std::string& text() const { return text_; }
  CodecFeature feature() const { return feature_; }

  /// Returns the display text ("File out of specification: ...").
  std::string display() const;
  /// Returns the debug text (`OutOfSpec("...")`, `FeatureNotActive(Lz4, "...")`, `WouldOverAllocate`).
  std::string debug() const;

 private:
  ParquetFormatError(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}
  Kind kind_;
  CodecFeature feature_ = CodecFeature::Snappy;
  std::string text_;
};

/// OutOfSpec "underlying IO error: {}" with the I/O error's text.
ParquetFormatError parquet_error_from_io_error(IoError error);
/// OutOfSpec "underlying snap error: {}".
ParquetFormatError parquet_error_from_snappy_error(std::string text);
/// OutOfSpec "OOM: memory allocation failed because ..." (capacity overflow or allocator refusal).
ParquetFormatError parquet_error_from_alloc_error(bool capacity_overflow);
/// OutOfSpec "Invalid thrift: {}" with the thrift error's display text (its kind's text).
ParquetFormatError parquet_error_from_thrift_error(format::ThriftError error);
/// OutOfSpec "Number must be zero or positive: out of range integral type conversion attempted".
ParquetFormatError parquet_error_from_int_conversion();
/// Returns ComputeError "parquet: " + the display text, made under the process-wide error mode.
EngineError parquet_error_to_engine_error(ParquetFormatError error);

/// A value or a ParquetFormatError; marked [[nodiscard]] so that a dropped failure warns.
template <class T>
class [[nodiscard]] ParquetResult : public std::expected<T, ParquetFormatError> {
  using Base = std::expected<T, ParquetFormatError>;

 public:
  using Base::Base;
  ParquetResult(ParquetFormatError e) : Base(std::unexpect, std::move(e)) {}  // NOLINT: implicit by design
  ParquetResult(Base&& b) : Base(std::move(b)) {}                             // NOLINT
};

/// Returns the value of a ThriftResult, or its error converted with "Invalid thrift: ".
template <class T>
ParquetResult<T> from_thrift_result(format::ThriftResult<T>&& r) {
  if (!r.has_value()) return parquet_error_from_thrift_error(std::move(r).error());
  if constexpr (std::is_void_v<T>) {
    return {};
  } else {
    return std::move(r).value();
  }
}

/// Converts a ParquetResult into a Result at the engine's boundary.
template <class T>
Result<T> to_engine_result(ParquetResult<T>&& r) {
  if (!r.has_value()) return parquet_error_to_engine_error(std::move(r).error());
  if constexpr (std::is_void_v<T>) {
    return {};
  } else {
    return std::move(r).value();
  }
}

}  // namespace vexil::parquet

/// Returns a failed ParquetResult's error unchanged (same form as VEXIL_EXPECTED_TRY).
#define VEXIL_PARQUET_TRY(expr) VEXIL_EXPECTED_TRY(expr)
/// Binds a ParquetResult's value to `lhs`, or returns its error unchanged.
#define VEXIL_PARQUET_ASSIGN_OR_RETURN(lhs, expr) VEXIL_EXPECTED_ASSIGN_OR_RETURN(lhs, expr)
