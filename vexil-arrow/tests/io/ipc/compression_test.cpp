/// IPC body codecs: frames that round-trip, a complete frame for empty input, and the fill rule of
/// the decoders (short output succeeds, long output is an unexpected end of data).
#include "vexil-arrow/io/ipc/compression.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vexil-testing/testing.h"

namespace vexil::arrow::ipc {
namespace {

TEST(IpcCompressionTest, FramesRoundTripAndDecodersFillExactly) {
  std::vector<uint8_t> data(200000);
  for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t((i * 7) % 251 ^ (i >> 10));
  struct Codec {
    const char* name;
    Status (*compress)(std::span<const uint8_t>, std::vector<uint8_t>&);
    Status (*decompress)(std::span<const uint8_t>, std::span<uint8_t>);
  };
  const Codec codecs[] = {{"lz4", compress_lz4, decompress_lz4}, {"zstd", compress_zstd, decompress_zstd}};
  for (const Codec& c : codecs) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> frame = {9, 9};  // appended after what is there
    ASSERT_OK(c.compress(data, frame));
    const std::span<const uint8_t> f(frame.data() + 2, frame.size() - 2);
    std::vector<uint8_t> back(data.size());
    ASSERT_OK(c.decompress(f, back));
    EXPECT_EQ(back, data);
    std::vector<uint8_t> shorter(1000);
    ASSERT_OK(c.decompress(f, shorter));
    EXPECT_TRUE(std::equal(shorter.begin(), shorter.end(), data.begin()));
    std::vector<uint8_t> longer(data.size() + 1);
    Status st = c.decompress(f, longer);
    ASSERT_FALSE(st.has_value());
    EXPECT_EQ(st.error().kind(), ErrorKind::IO);
    // Empty input is still a whole frame, which decodes to nothing.
    std::vector<uint8_t> empty;
    ASSERT_OK(c.compress({}, empty));
    EXPECT_GT(empty.size(), 8u);
    ASSERT_OK(c.decompress(empty, std::span<uint8_t>()));
    std::vector<uint8_t> one(1);
    EXPECT_FALSE(c.decompress(empty, one).has_value());
  }
}

TEST(IpcCompressionTest, Lz4FramesCarryBothChecksums) {
  std::vector<uint8_t> frame;
  ASSERT_OK(compress_lz4(std::vector<uint8_t>(100, 1), frame));
  ASSERT_GE(frame.size(), 7u);
  EXPECT_EQ(frame[0], 0x04);  // magic 0x184D2204, little-endian
  EXPECT_EQ(frame[3], 0x18);
  const uint8_t flags = frame[4];
  EXPECT_EQ(flags & 0x10, 0x10);  // block checksums
  EXPECT_EQ(flags & 0x04, 0x04);  // content checksum
  EXPECT_EQ(flags & 0x20, 0x00);  // linked blocks
  EXPECT_EQ(flags & 0x08, 0x00);  // no content size
  // A damaged frame fails its checksum.
  frame[frame.size() - 6] ^= 0xFF;
  std::vector<uint8_t> back(100);
  EXPECT_FALSE(decompress_lz4(frame, back).has_value());
}

}  // namespace
}  // namespace vexil::arrow::ipc
