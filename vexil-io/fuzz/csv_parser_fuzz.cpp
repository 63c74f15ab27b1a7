/// Fuzz target of the CSV line and field parser: the first bytes choose the options, the rest is
/// parsed, split into lines and chunks; nothing may crash and consumption must make progress.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "vexil-io/csv/read/chunks.h"
#include "vexil-io/csv/read/data_start.h"
#include "vexil-io/csv/read/parser.h"
#include "vexil-io/csv/read/row_count.h"
#include "vexil-testing/io/vector_field_buffer.h"

using vexil::io::testing::VectorFieldBuffer;

#ifdef VEXIL_FUZZ_TRACE_PC_HOOK
// g++ coverage: the linker routes every instrumented block's trace-pc call here (--wrap); a counter
// picked by the block's address is bumped, and the counters are handed to the fuzzer as features.
namespace {
uint8_t g_counters[1 << 16];
}
extern "C" void __sanitizer_cov_8bit_counters_init(uint8_t* start, uint8_t* stop);
extern "C" __attribute__((no_sanitize_coverage)) void __wrap___sanitizer_cov_trace_pc() {
  auto pc = reinterpret_cast<uintptr_t>(__builtin_return_address(0));
  g_counters[(pc ^ (pc >> 16)) & 0xFFFF]++;
}
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  __sanitizer_cov_8bit_counters_init(g_counters, g_counters + sizeof g_counters);
  return 0;
}
#endif


extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  const uint8_t flags = data[0];
  vexil::io::CsvParseOptions opts;
  opts.separator = (flags & 1) ? data[1] : ',';
  opts.quote_char = (flags & 2) ? std::optional<uint8_t>() : std::optional<uint8_t>('"');
  opts.eol_char = (flags & 4) ? data[2] : '\n';
  opts.truncate_ragged_lines = flags & 8;
  opts.missing_is_null = flags & 16;
  if (flags & 32) opts.comment_prefix = vexil::io::CsvCommentPrefix::single('#');
  const size_t n_cols = 1 + (data[3] % 4);
  std::span<const uint8_t> bytes(data + 4, size - 4);

  std::vector<VectorFieldBuffer> buffers;
  std::vector<uint64_t> projection;
  std::vector<std::string_view> names;
  for (size_t i = 0; i < n_cols; ++i) {
    auto kind = static_cast<VectorFieldBuffer::Kind>(((data[3] >> 2) + i) % 4);
    buffers.emplace_back(kind, opts.quote_char.value_or('"'));
    projection.push_back(i);
    names.push_back("c");
  }
  if (flags & 64) projection.back() = n_cols - 1;  // keep ascending; exercise a narrower schema
  std::vector<std::string_view> wide = names;
  if (flags & 128) wide.push_back("extra");

  size_t read = 0;
  while (read < bytes.size()) {
    auto r = vexil::io::parse_csv_lines<VectorFieldBuffer>(bytes.subspan(read), opts, read,
                                                           flags & 16, nullptr, projection,
                                                           buffers, 3, wide);
    if (!r || *r == 0) break;
    if (*r > bytes.size() - read) __builtin_trap();
    read += *r;
  }

  uint64_t window = 16;
  size_t pos = 0;
  vexil::io::split_csv_chunks(bytes, window, opts.quote_char, opts.eol_char,
                              [&](const vexil::io::CsvChunk& c) {
                                if (c.start != pos || c.end <= c.start) __builtin_trap();
                                pos = c.end;
                                return true;
                              });
  vexil::io::CsvChunkIterator it(bytes, 16, opts.quote_char, opts.eol_char);
  while (it.next()) {
  }
  (void)vexil::io::csv_file_chunks(bytes, 3, n_cols, opts.separator, opts.quote_char,
                                   opts.eol_char);
  vexil::io::CsvCountOptions co;
  co.separator = opts.separator;
  co.quote_char = opts.quote_char;
  co.eol_char = opts.eol_char;
  vexil::io::TaskRunner runner{4, nullptr};
  (void)vexil::io::count_csv_rows_in_bytes(bytes, co, runner);
  (void)vexil::io::find_data_start(bytes, {.quote_char = opts.quote_char,
                                           .eol_char = opts.eol_char,
                                           .schema_len = n_cols,
                                           .skip_rows = flags & 3u,
                                           .comment_prefix = opts.comment_prefix
                                                                 ? &*opts.comment_prefix
                                                                 : nullptr});
  return 0;
}
