// Reads every Arrow IPC file of a directory into a frame (`ipc_reader_finish`: the engine's columns) and writes
// the frame with the engine's batched writer into another directory, with the .json beside each file, so that
// the independent readers of check_files.mjs can check the values the frames hold.
// Usage: ipc_frame_files <input directory> <output directory> [file name prefix]
#include <filesystem>
#include <iostream>
#include <string>

#include "vexil-io/ipc/batched_writer.h"
#include "vexil-io/ipc/file_reader.h"
#include "vexil-utils/file.h"

using namespace vexil;

namespace {

int reframe(const std::filesystem::path& in, const std::filesystem::path& out) {
  io::IpcReader reader;
  auto file = open_file(in.string());
  if (!file) return std::cerr << in << ": " << file.error().display() << "\n", 1;
  reader.file = std::move(*file);
  auto frame = io::ipc_reader_finish(std::move(reader));
  if (!frame) return std::cerr << in << ": " << frame.error().display() << "\n", 1;
  auto dest = create_file(out.string());
  if (!dest) return std::cerr << out << ": " << dest.error().display() << "\n", 1;
  io::IpcWriterSettings settings{std::move(*dest), nullptr, kNewestCompatLevel, arrow::ipc::IpcCompression::None};
  auto w = io::ipc_batched_writer_new(std::move(settings), *frame->schema());
  if (!w) return std::cerr << out << ": " << w.error().display() << "\n", 1;
  if (auto st = io::ipc_write_frame(*w, *frame); !st) return std::cerr << out << ": " << st.error().display() << "\n", 1;
  if (auto st = w->finish(); !st) return std::cerr << out << ": " << st.error().display() << "\n", 1;
  std::cout << in.filename().string() << ": " << frame->height() << " rows read into a frame\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::cerr << "usage: ipc_frame_files <input directory> <output directory> [file name prefix]\n";
    return 2;
  }
  const std::string prefix = argc == 4 ? argv[3] : "";
  int status = 0;
  for (const auto& entry : std::filesystem::directory_iterator(argv[1])) {
    if (entry.path().extension() != ".arrow" || !entry.path().filename().string().starts_with(prefix)) continue;
    status |= reframe(entry.path(), std::filesystem::path(argv[2]) / entry.path().filename());
    std::filesystem::path json = entry.path();
    json.replace_extension(".json");
    std::filesystem::copy_file(json, std::filesystem::path(argv[2]) / json.filename(),
                               std::filesystem::copy_options::overwrite_existing);
  }
  return status;
}
