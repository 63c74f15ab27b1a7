/// Tests of the Parquet error texts and their conversion into EngineError.
#include "vexil-parquet/parquet/error.h"

#include <gtest/gtest.h>

#include "vexil-testing/testing.h"

namespace vexil::parquet {
namespace {

TEST(ParquetErrorTest, DisplayAndDebug) {
  struct Case {
    ParquetFormatError error;
    const char* display;
    // Null where only the display text is checked.
    const char* debug;
  };
  // An empty message still leaves the prefix with its trailing space. The message a"b keeps its
  // quote as it is in the display text, while the debug text escapes it. The integer, Thrift, IO
  // and allocation conversions all end up under the "File out of specification" prefix, with the
  // source's own text after it.
  const Case cases[] = {
      {ParquetFormatError::out_of_spec(""), "File out of specification: ", "OutOfSpec(\"\")"},
      {ParquetFormatError::feature_not_active(CodecFeature::Lz4, "read"),
       "The feature \"Lz4\" needs to be active to read", "FeatureNotActive(Lz4, \"read\")"},
      {ParquetFormatError::feature_not_supported("Compression Lzo is not supported"),
       "Not yet supported: Compression Lzo is not supported", "FeatureNotSupported(\"Compression Lzo is not supported\")"},
      {ParquetFormatError::invalid_parameter("a\"b"), "Invalid parameter: a\"b", "InvalidParameter(\"a\\\"b\")"},
      {ParquetFormatError::would_over_allocate(), "Operation would exceed memory use threshold", "WouldOverAllocate"},
      {parquet_error_from_int_conversion(),
       "File out of specification: Number must be zero or positive: out of range integral type conversion attempted",
       nullptr},
      {parquet_error_from_thrift_error(format::ThriftError::budget_exceeded()),
       "File out of specification: Invalid thrift: message too long", nullptr},
      {parquet_error_from_io_error(IoError{0, "failed to fill whole buffer"}),
       "File out of specification: underlying IO error: failed to fill whole buffer", nullptr},
      {parquet_error_from_alloc_error(false),
       "File out of specification: OOM: memory allocation failed because the memory allocator returned an error",
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.display);
    EXPECT_EQ(c.error.display(), c.display);
    if (c.debug != nullptr) {
      EXPECT_EQ(c.error.debug(), c.debug);
    }
  }
  EXPECT_EQ(std::string_view("Operation would exceed memory use threshold").size(), 43u);
}

TEST(ParquetErrorTest, ToEngineError) {
  // The conversion keeps the whole display text, category prefix included, and puts "parquet: " in
  // front of it.
  EngineError e = parquet_error_to_engine_error(ParquetFormatError::out_of_spec("x"));
  EXPECT_EQ(e.kind(), ErrorKind::ComputeError);
  EXPECT_EQ(e.message(), "parquet: File out of specification: x");
  // The result form converts only the error and keeps the value type. An error without a message
  // of its own, such as this one, becomes a ComputeError too, so the engine's error kind does not
  // tell the Parquet categories apart; only the text does.
  Result<int> r = to_engine_result(ParquetResult<int>(ParquetFormatError::would_over_allocate()));
  EXPECT_ENGINE_ERROR(ComputeError, "parquet: Operation would exceed memory use threshold", r);
}

}  // namespace
}  // namespace vexil::parquet
