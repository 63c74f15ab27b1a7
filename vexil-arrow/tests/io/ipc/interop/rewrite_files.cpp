// Reads every Arrow IPC file of a directory with the engine's reader and writes what it read with
// the engine's writer into another directory (with the .json beside each file), so that the
// independent readers of check_files.mjs can check the values the engine's reader produced. Each file
// is also read over its bytes (the mapped read) and must give the same arrays, apart from the columns
// without a mapped form (unions, maps) and compressed files, which the mapped read refuses.
// Usage: ipc_rewrite_files <input directory> <output directory>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "vexil-arrow/array/dictionary/dictionary.h"
#include "vexil-arrow/array/equal/equal.h"
#include "vexil-arrow/io/ipc/read/mmap.h"
#include "vexil-arrow/io/ipc/read/reader.h"
#include "vexil-arrow/io/ipc/write/file_writer.h"
#include "vexil-utils/file.h"

using namespace vexil;
using namespace vexil::arrow;

namespace {

// Equal arrays; dictionaries by keys and values (the scalar comparison does not cover every value type).
bool same(const Array& a, const Array& b) {
  const PhysicalKind kind = a.dtype().to_physical_type();
  if (kind.type != PhysicalType::Dictionary) return arrays_equal(a, b);
  bool out = false;
  visit_dictionary_key(kind.key_type(), [&]<class K>(std::type_identity<K>) {
    const auto& x = array_cast<DictionaryArray<K>>(a);
    const auto& y = array_cast<DictionaryArray<K>>(b);
    out = arrays_equal(x.keys(), y.keys()) && same(x.values(), y.values());
  });
  return out;
}

// The mapped read of the file's bytes against the ordinary read: 0 when equal (or refused as compressed).
int check_mapped(const std::filesystem::path& in, const ipc::IpcFileContents& read) {
  auto file = open_file(in.string());
  auto size = file ? file->size() : Result<uint64_t>(EngineError::compute("open"));
  if (!size) return std::cerr << in << ": cannot read for the mapped read\n", 1;
  std::vector<uint8_t> bytes(static_cast<size_t>(*size));
  if (auto got = file->read_at(0, bytes); !got || *got != bytes.size()) return 1;
  std::vector<size_t> projection;
  const ArrowFieldSchema& schema = *read.metadata.schema;
  for (size_t c = 0; c < schema.len(); ++c) {
    const PhysicalType k = schema.get_at_index(c)->value.dtype.to_physical_type().type;
    if (k != PhysicalType::Union && k != PhysicalType::Map) projection.push_back(c);
  }
  const SharedBytes shared = SharedBytes::from_vector(std::move(bytes));
  auto it = ipc::MmapBatchIter::create(shared, std::make_shared<const ipc::IpcFileMetadata>(read.metadata), projection);
  if (!it && it.error().message() == ipc::kMmapCompressedText) return 0;
  for (size_t b = 0; it; ++b) {
    auto batch = it->next();
    if (!batch && batch.error().message() == ipc::kMmapCompressedText) return 0;
    if (!batch) return std::cerr << in << ": mapped read: " << batch.error().display() << "\n", 1;
    if (!*batch) return 0;
    for (size_t k = 0; k < projection.size(); ++k) {
      if (!same(*read.batches[b].arrays[projection[k]], *(*batch)->arrays[k])) {
        return std::cerr << in << ": mapped read differs in batch " << b << " column " << projection[k] << "\n", 1;
      }
    }
  }
  if (!it) return std::cerr << in << ": mapped read: " << it.error().display() << "\n", 1;
  return 0;
}

int rewrite(const std::filesystem::path& in, const std::filesystem::path& out) {
  auto file = open_file(in.string());
  if (!file) return std::cerr << in << ": " << file.error().display() << "\n", 1;
  auto src = ipc::FileIpcSource::open(*file);
  if (!src) return std::cerr << in << ": " << src.error().display() << "\n", 1;
  auto read = ipc::read_ipc_file(*src);
  if (!read) return std::cerr << in << ": " << read.error().display() << "\n", 1;
  if (check_mapped(in, *read) != 0) return 1;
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
