/// Fuzz target of the whole IPC read of an in-memory file: footer, schema, dictionaries, every
/// record batch with its buffers and decompression, then the mapped read of the same bytes; the
/// first input byte picks a projection of the first column and a row limit, the rest is the file.
/// Nothing may crash, hang, read outside the bytes or allocate from an unchecked length.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "vexil-arrow/io/ipc/read/mmap.h"
#include "vexil-arrow/io/ipc/read/reader.h"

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
  namespace ipc = vexil::arrow::ipc;
  if (size == 0) return 0;
  // A byte of its own, so that mutating the options never breaks the file's magic.
  const uint8_t pick = data[0];
  const std::vector<uint8_t> bytes(data + 1, data + size);
  const ipc::BytesIpcSource src(bytes);
  auto meta = ipc::read_ipc_file_metadata(src);
  if (!meta) return 0;
  std::vector<uint8_t> message, scratch;
  auto dicts = ipc::read_file_dictionaries(src, *meta, scratch);
  if (!dicts) return 0;
  const std::vector<size_t> first = {0};
  const bool project = (pick & 1) && meta->schema->len() > 0;
  const std::optional<size_t> limit = (pick & 2) ? std::optional<size_t>(pick >> 2) : std::nullopt;
  size_t rows = 0;
  for (size_t i = 0; i < meta->blocks.size(); ++i) {
    auto batch = ipc::read_record_batch_at(src, *dicts, *meta, project ? &first : nullptr, limit, i, message, scratch);
    if (batch) rows += batch->length;
  }
  volatile size_t sink = rows;
  (void)sink;
  (void)ipc::count_ipc_rows(src);
  // The same file read over its bytes, every array touched as it would be by the frame built from it.
  const auto shared = vexil::SharedBytes::borrowed(bytes);
  auto mapped = ipc::MmapBatchIter::create(shared, std::make_shared<const ipc::IpcFileMetadata>(std::move(*meta)),
                                           project ? std::optional<std::vector<size_t>>(first) : std::nullopt);
  while (mapped) {
    auto batch = mapped->next();
    if (!batch || !*batch) break;
    for (const auto& a : (*batch)->arrays) sink = a->null_count() + a->len();
  }
  return 0;
}
