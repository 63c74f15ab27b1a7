/// Tests of the streaming chunk size rule and its environment override.
#include "vexil-pipe/pipeline/chunk_size.h"

#include <cstdlib>

#include "vexil-testing/testing.h"

namespace vexil::pipe {
namespace {

TEST(ChunkSizeTest, ComputedFromColumnsAndThreads) {
  ::unsetenv("VEXIL_STREAMING_CHUNK_SIZE");
  // The expected rows fit 50000 / max(columns, 1) * max(12 / threads, 1) in integer division, with
  // a floor of 1000. For 10 columns and 5 threads that is 5000 * 2 = 10000; for 100 columns and 16
  // threads, 500 is raised to 1000.
  struct Case {
    uint64_t columns, threads, rows;
  } cases[] = {{10, 1, 60000}, {10, 4, 15000}, {10, 5, 10000}, {10, 16, 5000}, {0, 8, 50000},
               {100, 16, 1000}, {60000, 1, 1000}, {1, 1, 600000}, {60000, 16, 1000}, {10, 7, 5000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.columns << " columns, " << c.threads << " threads");
    ASSERT_OK_AND_ASSIGN(uint64_t rows, streaming_chunk_size(c.columns, c.threads));
    EXPECT_EQ(rows, c.rows);
  }
}

TEST(ChunkSizeTest, EnvironmentOverride) {
  // A missing row count means that an error is expected. The accepted values are returned as they
  // are, so 250 and 0 stay below the computed rule's floor. The largest 64-bit number passes and
  // the next one up is refused.
  struct Case {
    const char* value;
    std::optional<uint64_t> rows;
  } cases[] = {{"+250", 250},  {"0", 0},       {"18446744073709551615", UINT64_MAX},
               {"250 ", std::nullopt}, {"-1", std::nullopt}, {"", std::nullopt},
               {"+", std::nullopt},    {"18446744073709551616", std::nullopt}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    ::setenv("VEXIL_STREAMING_CHUNK_SIZE", c.value, 1);
    Result<uint64_t> got = streaming_chunk_size(3, 0);
    if (c.rows) {
      ASSERT_OK(got);
      EXPECT_EQ(*got, *c.rows);
    } else {
      EXPECT_ENGINE_ERROR(ComputeError, "could not parse 'VEXIL_STREAMING_CHUNK_SIZE' env var", got);
    }
  }
  ::unsetenv("VEXIL_STREAMING_CHUNK_SIZE");
}

}  // namespace
}  // namespace vexil::pipe
