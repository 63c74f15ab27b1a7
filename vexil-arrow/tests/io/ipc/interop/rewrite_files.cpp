// Reads every Arrow IPC file of a directory with the engine's reader and writes what it read with
// the engine's writer into another directory (with the .json beside each file), so that the
// independent readers of check_files.mjs can check the values the engine's reader produced.
// Usage: ipc_rewrite_files <input directory> <output directory>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "vexil-arrow/io/ipc/read/reader.h"
#include "vexil-arrow/io/ipc/write/file_writer.h"
#include "vexil-utils/file.h"

using namespace vexil;
using namespace vexil::arrow;

namespace {

int rewrite(const std::filesystem::path& in, const std::filesystem::path& out) {
  auto file = open_file(in.string());
  if (!file) return std::cerr << in << ": " << file.error().display() << "\n", 1;
  auto src = ipc::FileIpcSource::open(*file);
  if (!src) return std::cerr << in << ": " << src.error().display() << "\n", 1;
  auto read = ipc::read_ipc_file(*src);
  if (!read) return std::cerr << in << ": " << read.error().display() << "\n", 1;
  auto dest = create_file(out.string());
  if (!dest) return 1;
  auto w = ipc::IpcFileWriter::try_new(std::move(*dest), read->metadata.schema, std::nullopt, ipc::IpcCompression::None);
  if (!w) return std::cerr << out << ": " << w.error().display() << "\n", 1;
  for (const ipc::IpcBatch& b : read->batches) {
    if (auto st = w->write(b.length, b.arrays); !st) return std::cerr << out << ": " << st.error().display() << "\n", 1;
  }
  if (auto st = w->finish(); !st) return 1;
  std::cout << in.filename().string() << ": " << read->batches.size() << " batches read\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: ipc_rewrite_files <input directory> <output directory>\n";
    return 2;
  }
  int status = 0;
  for (const auto& entry : std::filesystem::directory_iterator(argv[1])) {
    if (entry.path().extension() != ".arrow") continue;
    const std::filesystem::path out = std::filesystem::path(argv[2]) / entry.path().filename();
    status |= rewrite(entry.path(), out);
    std::filesystem::path json = entry.path();
    json.replace_extension(".json");
    std::filesystem::copy_file(json, std::filesystem::path(argv[2]) / json.filename(),
                               std::filesystem::copy_options::overwrite_existing);
  }
  return status;
}
