// Writes Arrow IPC files with the engine's file writer for independent readers to check: per file
// the .arrow and a .json holding, per column, its name and every row of every batch as JSON (ints
// and temporal values as decimal text, binary as "hex:..", lists as arrays, structs as objects,
// maps as [key, value] pairs, union slots as their child's value), and the batch count.
// Usage: ipc_write_files <output directory>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "../type_table.h"
#include "vexil-arrow/io/ipc/write/file_writer.h"
#include "vexil-utils/file.h"

using namespace vexil;
using namespace vexil::arrow;
using namespace vexil::arrow::ipc::test;

namespace {

int write_file(const std::string& dir, FileSpec spec, ipc::IpcCompression codec, const std::string& suffix) {
  const std::string base = dir + "/" + spec.name + suffix;
  auto schema = std::make_shared<ArrowFieldSchema>();
  for (size_t c = 0; c < spec.fields.size(); ++c) schema->insert(spec.fields[c].name, spec.fields[c]);
  auto file = create_file(base + ".arrow");
  if (!file) return 1;
  auto w = ipc::IpcFileWriter::try_new(std::move(*file), schema, std::nullopt, codec);
  if (!w) {
    std::cerr << base << ": " << w.error().display() << "\n";
    return 1;
  }
  std::string json = "{\"batches\":" + std::to_string(spec.batches.size()) + ",\"columns\":[";
  std::vector<std::string> rows(spec.fields.size());
  for (auto& batch : spec.batches) {
    std::vector<ArrayRef> arrays;
    const size_t n = batch.empty() ? 0 : batch[0].array->len();
    for (size_t c = 0; c < batch.size(); ++c) {
      for (const std::string& cell : batch[c].cells) rows[c] += (rows[c].empty() ? "" : ",") + cell;
      arrays.push_back(std::move(batch[c].array));
    }
    if (auto st = w->write(n, arrays); !st) {
      std::cerr << base << ": " << st.error().display() << "\n";
      return 1;
    }
  }
  if (auto st = w->finish(); !st) return 1;
  for (size_t c = 0; c < spec.fields.size(); ++c) {
    json += (c ? "," : "") + std::string("{\"name\":") + quote(spec.fields[c].name.view()) + ",\"rows\":[" + rows[c] + "]}";
  }
  std::ofstream(base + ".json") << json << "]}\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: ipc_write_files <output directory>\n";
    return 2;
  }
  const std::string dir = argv[1];
  const std::vector<std::pair<std::string, Maker>> files = ipc_type_table();
  const std::pair<ipc::IpcCompression, std::string> codecs[] = {
      {ipc::IpcCompression::None, ""}, {ipc::IpcCompression::Lz4Frame, ".lz4"}, {ipc::IpcCompression::Zstd, ".zstd"}};
  int status = 0;
  for (const auto& [name, maker] : files) {
    for (const auto& [codec, suffix] : codecs) status |= write_file(dir, maker(), codec, suffix);
  }
  return status;
}
