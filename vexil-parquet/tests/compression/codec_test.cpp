/*
 * Runs page bytes through the compression entry points and back, and pins what they refuse, down
 * to the error text. The common path compresses into a vector that may already hold bytes, then
 * decompresses with the codec alone, either into a buffer of the exact page size or onto the end
 * of a growing vector. Most of the tests then break one part of that contract, such as the
 * declared size, the checksum, the framing or the level. Random inputs use fixed seeds, so a
 * failure can be repeated.
 */
#include "vexil-parquet/parquet/compression/codec.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "vexil-testing/testing.h"

namespace vexil::parquet {
namespace {

using Bytes = std::vector<uint8_t>;

struct Payload {
  std::string name;
  Bytes bytes;
};

// The sizes cover nothing, a single byte, data that cannot shrink, and a large page with patterns.
// The random payload is longer than 64 KiB, so codecs that work in blocks or windows of that size
// must go past one.
std::vector<Payload> payloads() {
  std::mt19937_64 rng(1234);
  Bytes random(70000);
  for (auto& b : random) b = uint8_t(rng());
  Bytes mib(1 << 20);
  // The base pattern repeats every 251 bytes, and the XOR value changes every 4096, so the page
  // compresses without being one endless repeat.
  for (size_t i = 0; i < mib.size(); ++i) mib[i] = uint8_t((i * 7) % 251 ^ (i >> 12));
  return {{"empty", {}}, {"one byte", {0x5A}}, {"incompressible", random}, {"1 MiB", mib}};
}

// Codecs with levels appear with no level and with chosen ones, among them the lowest and highest
// gzip level and the highest for brotli. Lzo, legacy Lz4 and Uncompressed are missing because
// compressing with them is an error, which RefusedCodecsAndLevels checks.
std::vector<PageCompression> codecs() {
  return {PageCompression(PageCodec::Snappy),
          PageCompression::gzip(std::nullopt),
          PageCompression::gzip(GzipLevel::try_new(0).value()),
          PageCompression::gzip(GzipLevel::try_new(10).value()),
          PageCompression::brotli(std::nullopt),
          PageCompression::brotli(BrotliLevel::try_new(11).value()),
          PageCompression::zstd(std::nullopt),
          PageCompression::zstd(ZstdLevel::try_new(19).value()),
          PageCompression(PageCodec::Lz4Raw)};
}

std::string text_of(const ParquetFormatError& e) { return e.display(); }

TEST(CodecTest, EveryCodecRoundTripsEveryPayload) {
  for (const auto& c : codecs()) {
    for (const auto& p : payloads()) {
      SCOPED_TRACE(c.debug() + " / " + p.name + " (payload seed 1234)");
      Bytes out = {0xEE, 0xEF};  // bytes already in the output stay in front
      auto r = compress_page_bytes(c, p.bytes, out);
      ASSERT_TRUE(r.has_value()) << text_of(r.error());
      // Must come before the span below, whose size would wrap around if the output were shorter
      // than two bytes.
      ASSERT_GE(out.size(), 2u);
      EXPECT_EQ(out[0], 0xEE);
      EXPECT_EQ(out[1], 0xEF);
      // A view into out: do not append to out while it is in use, since the vector may move its
      // storage.
      std::span<const uint8_t> compressed(out.data() + 2, out.size() - 2);
      // Filled with 0xCC so that bytes the decoder leaves unwritten do not pass for zeros of the
      // page.
      Bytes back(p.bytes.size(), 0xCC);
      auto d = decompress_page_bytes(c.codec(), compressed, back);
      ASSERT_TRUE(d.has_value()) << text_of(d.error());
      EXPECT_TRUE(back == p.bytes);
      // The growing form appends the same bytes after what the vector holds.
      Bytes grown = {0x01};
      auto g = decompress_page_bytes_to(c.codec(), compressed, p.bytes.size(), grown);
      ASSERT_TRUE(g.has_value()) << text_of(g.error());
      // The size has to be asserted first, because std::equal reads as many bytes from grown as
      // the payload has.
      ASSERT_EQ(grown.size(), p.bytes.size() + 1);
      EXPECT_TRUE(std::equal(p.bytes.begin(), p.bytes.end(), grown.begin() + 1));
    }
  }
}

TEST(CodecTest, DeclaredSizesBeyondTheStreamCostNoMemory) {
  // A short page that claims almost 2 GiB: refused before (block codecs) or while (stream codecs)
  // memory grows, never by reserving the claimed size.
  Bytes in(1000, 'q');
  for (const auto& c : codecs()) {
    SCOPED_TRACE(c.debug());
    Bytes stored;
    ASSERT_OK(to_engine_result(compress_page_bytes(c, in, stored)));
    Bytes out;
    auto r = decompress_page_bytes_to(c.codec(), stored, 2147483647, out);
    // Each stream holds 1000 bytes, so the claim of 2147483647 can never be met and the call must
    // fail.
    ASSERT_FALSE(r.has_value());
    // 64 MiB leaves room for working steps and is still far below the claimed size.
    EXPECT_LT(out.capacity(), size_t(64) << 20);
  }
}

TEST(CodecTest, GzipHeaderBytes) {
  struct Case {
    std::optional<uint8_t> level;
    uint8_t xfl;
  };
  // The extra-flags byte depends on the level: 4 for levels 0 and 1, 2 from level 9 up, and 0 in
  // between or when no level is given. The cases sit on both sides of each change.
  for (const Case& k : {Case{std::nullopt, 0}, Case{0, 4}, Case{1, 4}, Case{2, 0}, Case{8, 0},
                        Case{9, 2}, Case{10, 2}}) {
    // 255 stands for "no level" in the trace; it is not a level that could be asked for.
    SCOPED_TRACE(int(k.level.value_or(255)));
    auto c = PageCompression::gzip(k.level ? std::optional(GzipLevel::try_new(*k.level).value())
                                           : std::nullopt);
    Bytes in(1000, 'a');
    Bytes out;
    ASSERT_OK(to_engine_result(compress_page_bytes(c, in, out)));
    // Magic bytes, method 8 for DEFLATE, no flags, a zero time, the extra flags and 0xFF for an
    // unknown system. The zero time keeps the output the same from run to run.
    const Bytes header = {0x1F, 0x8B, 0x08, 0x00, 0, 0, 0, 0, k.xfl, 0xFF};
    // A member has at least 10 header and 8 trailer bytes; the check also keeps the indexes below
    // in range.
    ASSERT_GE(out.size(), 18u);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 10), header);
    // Trailer: ISIZE little-endian.
    EXPECT_EQ(out[out.size() - 4], 1000 & 0xFF);
    EXPECT_EQ(out[out.size() - 3], 1000 >> 8);
  }
}

TEST(CodecTest, StreamCodecsMustDecodeToExactlyTheBuffer) {
  Bytes in(5000);
  for (size_t i = 0; i < in.size(); ++i) in[i] = uint8_t(i * 13);
  for (const auto& c : {PageCompression::gzip(std::nullopt), PageCompression::brotli(std::nullopt),
                        PageCompression::zstd(std::nullopt)}) {
    SCOPED_TRACE(c.debug());
    Bytes out;
    ASSERT_OK(to_engine_result(compress_page_bytes(c, in, out)));
    // One byte more than the stream holds. The decoder must report the gap, as the last byte of
    // the buffer would otherwise be stale.
    Bytes longer(in.size() + 1);
    auto r = decompress_page_bytes(c.codec(), out, longer);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().display(),
              "File out of specification: underlying IO error: failed to fill whole buffer");
    // A page declaring fewer bytes than its stream holds is refused, in both forms.
    Bytes shorter(in.size() - 100);
    auto s = decompress_page_bytes(c.codec(), out, shorter);
    ASSERT_FALSE(s.has_value());
    EXPECT_EQ(s.error().display(),
              "File out of specification: the page decompresses to more than the 4900 bytes its "
              "header declares");
    Bytes grown;
    // A declared size of 0 is no shortcut: the stream still has to be looked at, since it holds
    // data.
    EXPECT_FALSE(decompress_page_bytes_to(c.codec(), out, 0, grown).has_value());
    EXPECT_FALSE(decompress_page_bytes_to(c.codec(), out, in.size() - 1, grown).has_value());
    // A stream cut in half ends before the buffer is full.
    Bytes half(out.begin(), out.begin() + out.size() / 2);
    Bytes full(in.size());
    EXPECT_FALSE(decompress_page_bytes(c.codec(), half, full).has_value());
  }
}

TEST(CodecTest, GzipTrailerIsChecked) {
  Bytes in(5000);
  for (size_t i = 0; i < in.size(); ++i) in[i] = uint8_t(i * 13);
  Bytes stored;
  ASSERT_OK(to_engine_result(compress_page_bytes(PageCompression::gzip(std::nullopt), in, stored)));
  struct Case {
    std::string name;
    size_t at;  // byte flipped, from the end
    std::string error;
  };
  // The trailer is the CRC-32 of the data, then its length, both little-endian.
  for (const Case& k : {Case{"crc", 8, "incorrect data check"}, Case{"length", 2, "incorrect length check"}}) {
    SCOPED_TRACE(k.name);
    Bytes bad = stored;
    // Counted from the end, 8 is the first byte of the CRC and 2 is the third byte of the length.
    // Flipping the lowest bit there turns 5000 into 70536, so the data is intact and the trailer
    // alone is wrong.
    bad[bad.size() - k.at] ^= 0x01;
    Bytes back(in.size());
    auto r = decompress_page_bytes(PageCodec::Gzip, bad, back);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().display(), "File out of specification: underlying IO error: " + k.error);
  }
  // Cut inside the trailer: every byte of the page is there, the check is not.
  Bytes cut(stored.begin(), stored.end() - 3);
  Bytes back(in.size());
  auto r = decompress_page_bytes(PageCodec::Gzip, cut, back);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().display(), "File out of specification: underlying IO error: unexpected end of file");
  // Members in sequence are one page; bytes after the last member are not a member.
  Bytes two = stored;
  two.insert(two.end(), stored.begin(), stored.end());
  // Sized for both members together. The comparison looks at the second half, which is filled only
  // if decoding goes on after the first trailer.
  Bytes both(2 * in.size());
  ASSERT_OK(to_engine_result(decompress_page_bytes(PageCodec::Gzip, two, both)));
  EXPECT_TRUE(std::equal(in.begin(), in.end(), both.begin() + in.size()));
  // Even a single zero byte after the member makes the page invalid; it is not skipped as padding.
  Bytes tail = stored;
  tail.push_back(0);
  EXPECT_FALSE(decompress_page_bytes(PageCodec::Gzip, tail, back).has_value());
}

TEST(CodecTest, FlippedBodyBytesNeverPassAsOtherValues) {
  // The reproducer of damaged gzip pages: a single flipped byte anywhere in the member either
  // fails or (in the rare case the DEFLATE stream decodes to the same bytes) gives the page back.
  Bytes in(20000);
  std::mt19937_64 rng(7);
  // Eight letters in random order carry three bits each, so the body compresses but has little
  // repetition, and most of the flips land in coded data.
  for (size_t i = 0; i < in.size(); ++i) in[i] = uint8_t("abcdefgh"[rng() % 8]);
  Bytes stored;
  ASSERT_OK(to_engine_result(compress_page_bytes(PageCompression::gzip(std::nullopt), in, stored)));
  for (size_t at = 0; at < stored.size(); ++at) {
    Bytes bad = stored;
    bad[at] ^= 0x10;
    // A new zeroed buffer for each flip, so that good bytes from an earlier round cannot hide a
    // bad result.
    Bytes back(in.size());
    // Success by itself is allowed. A flip in the time bytes of the header, for example, leaves
    // the data as it was. What must not happen is success with other bytes.
    if (decompress_page_bytes(PageCodec::Gzip, bad, back).has_value()) {
      EXPECT_TRUE(back == in) << "byte " << at << " (seed 7)";
    }
  }
}

TEST(CodecTest, SnappyAndLz4BlocksMustMatchTheSize) {
  Bytes in(3000, 'x');
  Bytes snappy;
  ASSERT_OK(to_engine_result(compress_page_bytes(PageCodec::Snappy, in, snappy)));
  // Snappy stores the decoded size, 3000, at the start of the block, so a buffer of 2999 can be
  // refused from that header.
  Bytes small(2999);
  auto r = decompress_page_bytes(PageCodec::Snappy, snappy, small);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().display(), "File out of specification: snappy header out of spec");
  // A block announcing fewer bytes would leave the rest of a reused buffer unread: refused.
  Bytes large(3001);
  r = decompress_page_bytes(PageCodec::Snappy, snappy, large);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().display(),
            "File out of specification: underlying IO error: failed to fill whole buffer");
  // Empty input lacks even the size header, so the error comes from reading the block; just its
  // prefix is compared here.
  r = decompress_page_bytes(PageCodec::Snappy, {}, small);
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(
      r.error().display().starts_with("File out of specification: underlying snap error: "));

  Bytes lz4;
  ASSERT_OK(to_engine_result(compress_page_bytes(PageCodec::Lz4Raw, in, lz4)));
  // A raw LZ4 block does not state its decoded size. A buffer that is too large shows up as
  // missing bytes after decoding, and one that is too small as a failure while decoding.
  r = decompress_page_bytes(PageCodec::Lz4Raw, lz4, large);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().display(),
            "File out of specification: underlying IO error: failed to fill whole buffer");
  r = decompress_page_bytes(PageCodec::Lz4Raw, lz4, small);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().display(),
            "File out of specification: underlying IO error: Decompression failed. Input invalid "
            "or too long?");
}

TEST(CodecTest, LegacyLz4HadoopFramesAndRawFallback) {
  // A raw LZ4 block of five literals: token 0x50, then the bytes.
  const Bytes hello = {0x50, 'h', 'e', 'l', 'l', 'o'};
  const Bytes world = {0x60, ' ', 'w', 'o', 'r', 'l', 'd'};
  // Puts the Hadoop header in front of a block: the decoded size, then the compressed size, each
  // as four big-endian bytes. Just the lowest byte of each is filled, so both sizes must stay
  // below 256.
  auto frame = [](const Bytes& block, uint32_t size) {
    Bytes f = {0, 0, 0, uint8_t(size), 0, 0, 0, uint8_t(block.size())};
    f.insert(f.end(), block.begin(), block.end());
    return f;
  };
  struct Case {
    std::string name;
    Bytes input;
    std::string expected;
  };
  Bytes two = frame(hello, 5);
  Bytes second = frame(world, 6);
  two.insert(two.end(), second.begin(), second.end());
  // The same codec value covers all three forms. One page may hold several frames, whose outputs
  // are joined, and input that does not parse as frames is tried as a raw block.
  for (const Case& k :
       {Case{"one frame", frame(hello, 5), "hello"}, Case{"two frames", two, "hello world"},
        Case{"raw block without framing", hello, "hello"}}) {
    SCOPED_TRACE(k.name);
    Bytes out(k.expected.size());
    ASSERT_OK(to_engine_result(decompress_page_bytes(PageCodec::Lz4, k.input, out)));
    EXPECT_EQ(std::string(out.begin(), out.end()), k.expected);
  }
  // A frame whose advertised size disagrees, and that is no raw block either, fails with the raw
  // block's error.
  Bytes bad = frame(hello, 4);
  Bytes out(4);
  auto r = decompress_page_bytes(PageCodec::Lz4, bad, out);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().display(),
            "File out of specification: underlying IO error: Decompression failed. Input invalid "
            "or too long?");
  // No input for a page of no bytes is a success, not a missing frame.
  Bytes empty;
  ASSERT_OK(to_engine_result(decompress_page_bytes(PageCodec::Lz4, {}, empty)));
}

TEST(CodecTest, RefusedCodecsAndLevels) {
  Bytes in = {1, 2, 3};
  Bytes out(3);
  struct Case {
    std::string name;
    ParquetResult<void> result;
    std::string text;
  };
  // The compress calls run while the table is being built, and each gets an output vector of its
  // own. The vectors exist before the table, so the references stay valid.
  std::vector<Bytes> sinks(4);
  Case cases[] = {
      {"compress lzo", compress_page_bytes(PageCodec::Lzo, in, sinks[0]),
       "Not yet supported: Compression Lzo is not supported"},
      {"decompress lzo", decompress_page_bytes(PageCodec::Lzo, in, out),
       "Not yet supported: Compression Lzo is not supported"},
      {"compress legacy lz4", compress_page_bytes(PageCodec::Lz4, in, sinks[1]),
       "Not yet supported: Compression Lz4 is not supported"},
      {"compress uncompressed", compress_page_bytes(PageCodec::Uncompressed, in, sinks[2]),
       "Invalid parameter: Compressing uncompressed"},
      {"decompress uncompressed", decompress_page_bytes(PageCodec::Uncompressed, in, out),
       "Invalid parameter: Compressing uncompressed"},
  };
  // Both directions are refused with the same text. Uncompressed is an error as well, not a plain
  // copy, so callers have to branch before they get here.
  for (auto& k : cases) {
    SCOPED_TRACE(k.name);
    ASSERT_FALSE(k.result.has_value());
    EXPECT_EQ(k.result.error().display(), k.text);
  }
  // Accepted and refused levels are checked next to the limits. The lower limit matters for zstd,
  // where 0 is out of range although gzip accepts it.
  EXPECT_TRUE(GzipLevel::try_new(10).has_value());
  EXPECT_TRUE(BrotliLevel::try_new(11).has_value());
  EXPECT_TRUE(ZstdLevel::try_new(1).has_value());
  EXPECT_EQ(GzipLevel::try_new(11).error().display(),
            "Invalid parameter: valid compression range 0..=10 exceeded.");
  EXPECT_EQ(BrotliLevel::try_new(12).error().display(),
            "Invalid parameter: valid compression range 0..=11 exceeded.");
  EXPECT_EQ(ZstdLevel::try_new(0).error().display(),
            "Invalid parameter: valid compression range 1..=22 exceeded.");
  EXPECT_EQ(ZstdLevel::try_new(23).error().display(),
            "Invalid parameter: valid compression range 1..=22 exceeded.");
  EXPECT_EQ(PageCompression::zstd(ZstdLevel::try_new(3).value()).debug(),
            "Zstd(Some(ZstdLevel(3)))");
  EXPECT_EQ(PageCompression::gzip(std::nullopt).debug(), "Gzip(None)");
  EXPECT_EQ(PageCompression(PageCodec::Lz4Raw).debug(), "Lz4Raw");
}

TEST(CodecTest, CorruptInputsFailWithoutCrashing) {
  std::mt19937_64 rng(99);
  for (PageCodec codec : {PageCodec::Snappy, PageCodec::Gzip, PageCodec::Brotli, PageCodec::Zstd,
                          PageCodec::Lz4, PageCodec::Lz4Raw}) {
    // The results are ignored because random bytes may decode by chance; the test is that each
    // call returns. Inputs run from 0 to 63 bytes, so empty ones occur too, and the output buffer
    // has 1 to 200 bytes.
    for (int round = 0; round < 50; ++round) {
      SCOPED_TRACE(testing::Message()
                   << page_codec_name(codec) << " round " << round << " seed 99");
      Bytes in(rng() % 64);
      for (auto& b : in) b = uint8_t(rng());
      Bytes out(rng() % 200 + 1);
      (void)decompress_page_bytes(codec, in, out);
    }
  }
  // Empty brotli input compresses to a valid empty stream.
  Bytes out;
  ASSERT_OK(to_engine_result(compress_page_bytes(PageCompression::brotli(std::nullopt), {}, out)));
  EXPECT_FALSE(out.empty());
}

}  // namespace
}  // namespace vexil::parquet
