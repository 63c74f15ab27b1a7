/// The batched IPC frame writer: one record batch per chunk position, in order, over several frames.
#include "vexil-io/ipc/batched_writer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "vexil-core/chunked_array/chunked_array.h"
#include "vexil-core/series/series.h"
#include "vexil-testing/testing.h"

namespace vexil::io {
namespace {

// Writes frames through the batched writer to a temporary file, then decodes the footer from the
// raw bytes to see which record batches were laid down. frame_of stacks one piece per entry of
// chunk_rows, so the chunk layout of both columns is known. The test takes that layout through the
// writer and compares body sizes, which identify each batch by its row count.
DataFrame frame_of(const std::vector<size_t>& chunk_rows) {
  DataFrame out;
  for (size_t n : chunk_rows) {
    std::vector<std::optional<int64_t>> a;
    std::vector<std::optional<std::string_view>> s;
    for (size_t i = 0; i < n; ++i) {
      a.push_back(int64_t(i));
      s.push_back("value");
    }
    auto piece = frame_new({Column(wrap_column_as_series(Int64Column::from_options(NameStr("a"), a))),
                            Column(wrap_column_as_series(StringColumn::from_options(NameStr("s"), s)))});
    EXPECT_TRUE(piece.has_value());
    // A width of 0 marks the frame as not started, so the first piece is moved in and later ones
    // are stacked. The unchecked stacking relies on every piece having the same names and types in
    // the same order.
    if (out.width() == 0) {
      out = std::move(*piece);
    } else {
      frame_vstack_owned_unchecked(out, std::move(*piece));
    }
  }
  return out;
}

TEST(IpcBatchedWriterTest, OneRecordBatchPerChunkInCallOrder) {
  char path[] = "/tmp/vexil_ipc_batched_XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  const DataFrame first = frame_of({1, 20, 40});
  const DataFrame second = frame_of({8});
  {
    IpcWriterSettings settings{File(fd), nullptr, kNewestCompatLevel, arrow::ipc::IpcCompression::None};
    ASSERT_OK_AND_ASSIGN(IpcBatchedWriter w, ipc_batched_writer_new(std::move(settings), *first.schema()));
    ASSERT_OK(ipc_write_frame(w, first));
    ASSERT_OK(ipc_write_frame(w, second));
    ASSERT_OK(w.finish());
  }
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ::unlink(path);
  ASSERT_GT(bytes.size(), 10u);
  // An Arrow file ends with a 4-byte footer length and a 6-byte magic, hence the 10 bytes.
  // tail.second is the footer's length, and the footer lies directly before them.
  ASSERT_OK_AND_ASSIGN(auto tail, arrow::ipc::ipc_file_tail(std::span<const uint8_t, 10>(bytes.data() + bytes.size() - 10, 10),
                                                            bytes.size()));
  ASSERT_OK_AND_ASSIGN(auto meta, arrow::ipc::decode_ipc_footer(
                                      std::span(bytes.data() + bytes.size() - 10 - tail.second, tail.second), bytes.size()));
  ASSERT_EQ(meta.blocks.size(), 4u);
  // The Int64 values buffer decides the body size: 1, 20, 40 and 8 rows (views of the strings are
  // 16 bytes each and inline).
  std::vector<int64_t> bodies;
  for (const auto& b : meta.blocks) bodies.push_back(b.body_length);
  // Buffers are padded to 64 bytes: 20 rows take 160 bytes of integers, padded to 192, and 320
  // bytes of views.
  EXPECT_EQ(bodies, (std::vector<int64_t>{64 + 64, 192 + 320, 320 + 640, 64 + 128}));
  ASSERT_EQ(meta.schema->len(), 2u);
  EXPECT_TRUE(meta.schema->get("s")->dtype.is(arrow::ArrowTypeTag::Utf8View));
}

}  // namespace
}  // namespace vexil::io
