#include "vexil-compute/cast/cast.h"

#include <gtest/gtest.h>

namespace vexil::compute {
namespace {

TEST(CastErrorTest, UnsupportedPairNamesBothTypes) {
  EngineError e = cast_unsupported_error(arrow::ArrowDataType::utf8(), arrow::ArrowDataType::int32());
  EXPECT_EQ(e.message(), "casting from Utf8 to Int32 not supported");
}

}  // namespace
}  // namespace vexil::compute
