/// The streaming chunk size rule.
#include "vexil-pipe/pipeline/chunk_size.h"

#include <algorithm>

#include "vexil-error/env.h"
#include "vexil-error/panic.h"
#include "vexil-utils/env_switches.h"

namespace vexil::pipe {

// Picks the rows per chunk: the environment value as it stands, otherwise fewer rows for wider
// data and more when threads are few, with a floor of 1000.
Result<uint64_t> streaming_chunk_size(uint64_t n_columns, uint64_t n_threads) {
  if (std::optional<std::string> text = env_text("VEXIL_STREAMING_CHUNK_SIZE")) {
    auto parsed = parse_u64_decimal(*text);
    if (!parsed) return EngineError::compute("could not parse 'VEXIL_STREAMING_CHUNK_SIZE' env var");
    return *parsed;
  }
  if (n_threads == 0) panic("attempt to divide by zero");
  // Integer division: 4 threads give 3, and 7 or more give 1. With 10 columns and 4 threads the
  // result is 5000 * 3 = 15000.
  const uint64_t thread_factor = std::max<uint64_t>(12 / n_threads, 1);
  const uint64_t rows = 50000 / std::max<uint64_t>(n_columns, 1);
  return std::max<uint64_t>(rows * thread_factor, 1000);
}

}  // namespace vexil::pipe
