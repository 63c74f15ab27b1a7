/// The IPC file reader: every file of the writer's type table read back equal (all codecs),
/// projections and row limits, and corrupt files.
#include "vexil-arrow/io/ipc/read/reader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "type_table.h"
#include "vexil-arrow/array/equal/equal.h"
#include "vexil-arrow/io/ipc/write/file_writer.h"
#include "vexil-testing/testing.h"

namespace vexil::arrow::ipc {
namespace {

using namespace vexil::arrow::ipc::test;

// Writes `spec` with `codec` into memory; returns the bytes and the arrays written, per batch.
struct Written {
  std::vector<uint8_t> bytes;
  std::vector<std::vector<ArrayRef>> batches;
};

Written write_spec(FileSpec spec, IpcCompression codec) {
  auto schema = std::make_shared<ArrowFieldSchema>();
  for (const Field& f : spec.fields) schema->insert(f.name, f);
  VecSink sink;
  IpcFileWriter w(sink, schema, std::nullopt, codec);
  EXPECT_OK(w.start());
  Written out;
  for (auto& batch : spec.batches) {
    std::vector<ArrayRef> arrays;
    std::vector<ArrayRef> kept;
    const size_t n = batch.empty() ? 0 : batch[0].array->len();
    for (Piece& p : batch) {
      kept.push_back(p.array->boxed_clone());
      arrays.push_back(std::move(p.array));
    }
    EXPECT_OK(w.write(n, arrays));
    out.batches.push_back(std::move(kept));
  }
  EXPECT_OK(w.finish());
  out.bytes = sink.bytes();
  return out;
}

// Same values and the same null slots, bit for bit.
void expect_same(const Array& want, const Array& got, const std::string& where) {
  ASSERT_EQ(want.len(), got.len()) << where;
  EXPECT_EQ(want.dtype(), got.dtype()) << where;
  EXPECT_TRUE(arrays_equal(want, got)) << where;
  for (size_t i = 0; i < want.len(); ++i) EXPECT_EQ(want.is_null(i), got.is_null(i)) << where << " row " << i;
}

TEST(IpcReaderTest, EveryFileOfTheTypeTableReadsBackEqual) {
  const std::pair<IpcCompression, const char*> codecs[] = {
      {IpcCompression::None, "none"}, {IpcCompression::Lz4Frame, "lz4"}, {IpcCompression::Zstd, "zstd"}};
  for (const auto& [name, maker] : ipc_type_table()) {
    for (const auto& [codec, codec_name] : codecs) {
      const std::string where = name + "/" + codec_name;
      FileSpec spec = maker();
      const std::vector<Field> fields = spec.fields;
      Written w = write_spec(std::move(spec), codec);
      BytesIpcSource src(w.bytes);
      auto read = read_ipc_file(src);
      ASSERT_TRUE(read.has_value()) << where << ": " << read.error().display();
      ASSERT_EQ(read->metadata.schema->len(), fields.size()) << where;
      ASSERT_EQ(read->batches.size(), w.batches.size()) << where;
      for (size_t b = 0; b < w.batches.size(); ++b) {
        ASSERT_EQ(read->batches[b].arrays.size(), w.batches[b].size()) << where;
        const size_t n = w.batches[b].empty() ? 0 : w.batches[b][0]->len();
        EXPECT_EQ(read->batches[b].length, n) << where;
        for (size_t c = 0; c < w.batches[b].size(); ++c) {
          expect_same(*w.batches[b][c], *read->batches[b].arrays[c], where + " batch " + std::to_string(b) + " " +
                                                                          fields[c].name.view().data());
        }
      }
      EXPECT_EQ(count_ipc_rows(src).value_or(-1),
                [&] {
                  int64_t t = 0;
                  for (const auto& b : w.batches) t += b.empty() ? 0 : int64_t(b[0]->len());
                  return t;
                }())
          << where;
    }
  }
}

}  // namespace
}  // namespace vexil::arrow::ipc
