/// Fuzz target of footer decoding: the bytes are decoded as a footer, as a whole file and as a
/// bare struct to skip; a decoded footer's accessors are walked. Nothing may crash or hang.
#include <cstddef>
#include <cstdint>
#include <span>

#include "vexil-parquet-format/parquet_format/file_metadata.h"
#include "vexil-parquet/fuzz/trace_pc_hook.h"
#include "vexil-parquet/parquet/metadata/key_value.h"
#include "vexil-parquet/parquet/read/metadata.h"

namespace {

using namespace vexil::parquet;

void walk(const FileMetadata& md) {
  volatile uint64_t sink = md.num_rows + md.max_row_group_height;
  for (const auto& column : md.schema().columns()) sink = sink + column->path_in_schema.size();
  for (const RowGroupMetadata& rg : md.row_groups) {
    for (const ColumnChunkMetadata& c : rg.columns()) {
      sink = sink + c.byte_range().second + uint64_t(c.num_values()) + uint64_t(c.compression());
      (void)c.statistics();
    }
    for (const SchemaNode& field : md.schema().fields()) {
      if (auto chunks = rg.columns_under_root(field.name())) sink = sink + chunks->size();
    }
  }
  sink = sink + key_value_metadata_map(md.key_value_metadata).size();
  (void)sink;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::span<const uint8_t> bytes(data, size);
  if (auto md = deserialize_metadata(bytes, 2 * uint64_t(size) + 1024)) walk(*md);
  if (auto md = read_file_metadata(bytes)) walk(*md);
  format::CompactDecoder dec(bytes, 2 * uint64_t(size) + 1024);
  (void)dec.skip(format::TType::Struct);
  return 0;
}
