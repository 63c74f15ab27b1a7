/// Display and debug texts of ParquetFormatError and its conversions.
#include "vexil-parquet/parquet/error.h"

#include <fmt/format.h>

#include "vexil-error/debug_text.h"

namespace vexil::parquet {

// Renders Parquet errors as text and funnels failures from other layers into the same type. The
// conversions all produce the out-of-spec kind, so the original cause survives only in the
// message. `display` gives the reader's wording and `debug` the variant form with quoted text; the
// last function carries the display text into the engine's error type.
std::string_view codec_feature_name(CodecFeature f) {
  switch (f) {
    case CodecFeature::Snappy: return "Snappy";
    case CodecFeature::Brotli: return "Brotli";
    case CodecFeature::Gzip: return "Gzip";
    case CodecFeature::Lz4: return "Lz4";
    case CodecFeature::Zstd: return "Zstd";
  }
  return "";
}

// For an inactive feature, `text_` completes the sentence after "to", so it should be a verb
// phrase. The over-allocation message is fixed and ignores `text_`.
std::string ParquetFormatError::display() const {
  switch (kind_) {
    case Kind::OutOfSpec: return "File out of specification: " + text_;
    case Kind::FeatureNotActive:
      return fmt::format("The feature \"{}\" needs to be active to {}", codec_feature_name(feature_), text_);
    case Kind::FeatureNotSupported: return "Not yet supported: " + text_;
    case Kind::InvalidParameter: return "Invalid parameter: " + text_;
    case Kind::WouldOverAllocate: return "Operation would exceed memory use threshold";
  }
  return {};
}

// The text goes through `debug_str`, while the codec name is printed bare, like an enum variant.
std::string ParquetFormatError::debug() const {
  switch (kind_) {
    case Kind::OutOfSpec: return "OutOfSpec(" + debug_str(text_) + ")";
    case Kind::FeatureNotActive:
      return fmt::format("FeatureNotActive({}, {})", codec_feature_name(feature_), debug_str(text_));
    case Kind::FeatureNotSupported: return "FeatureNotSupported(" + debug_str(text_) + ")";
    case Kind::InvalidParameter: return "InvalidParameter(" + debug_str(text_) + ")";
    case Kind::WouldOverAllocate: return "WouldOverAllocate";
  }
  return {};
}

ParquetFormatError parquet_error_from_io_error(IoError error) {
  return ParquetFormatError::out_of_spec("underlying IO error: " + error.text);
}

ParquetFormatError parquet_error_from_snappy_error(std::string text) {
  return ParquetFormatError::out_of_spec("underlying snap error: " + text);
}

// The flag separates a size that could not be represented from a request the allocator turned
// down.
ParquetFormatError parquet_error_from_alloc_error(bool capacity_overflow) {
  return ParquetFormatError::out_of_spec(
      capacity_overflow ? "OOM: memory allocation failed because the computed capacity exceeded the collection's maximum"
                        : "OOM: memory allocation failed because the memory allocator returned an error");
}

ParquetFormatError parquet_error_from_thrift_error(format::ThriftError error) {
  return ParquetFormatError::out_of_spec(fmt::format("Invalid thrift: {}", error.display()));
}

ParquetFormatError parquet_error_from_int_conversion() {
  return ParquetFormatError::out_of_spec(
      "Number must be zero or positive: out of range integral type conversion attempted");
}

// The kind is flattened to `ComputeError`, so callers can no longer branch on it. An out-of-spec
// "Thrift out of range" arrives as "parquet: File out of specification: Thrift out of range".
EngineError parquet_error_to_engine_error(ParquetFormatError error) {
  return EngineError(ErrorKind::ComputeError, err_string_from("parquet: " + error.display()));
}

}  // namespace vexil::parquet
