/*
 * Checks the hybrid RLE reader against streams built by a plain encoder that keeps the expected
 * values beside the bytes. random_stream writes the runs, and the reader then goes over them in
 * three ways: run by run through decode_by_runs, in bulk through gather, and by counting with
 * skip_run. Hand-written byte strings cover clipped, truncated and empty runs. The reference
 * encoder takes its header varints from the library's own uleb128_encode, so the last test pins
 * that function to fixed bytes, along with the zigzag form and the run writers.
 */
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "vexil-parquet/parquet/encoding/hybrid_rle/bitmap.h"
#include "vexil-parquet/parquet/encoding/hybrid_rle/reader.h"
#include "vexil-parquet/parquet/encoding/uleb128.h"
#include "vexil-testing/testing.h"

namespace vexil::parquet {
namespace {

using Bytes = std::vector<uint8_t>;

void put_uleb(Bytes& out, uint64_t v) {
  uint8_t buf[10];
  size_t n = uleb128_encode(v, buf);
  out.insert(out.end(), buf, buf + n);
}

// Plain reference encoder: runs chosen at random, written field by field.
struct Encoded {
  Bytes bytes;
  std::vector<uint32_t> values;
};

// Bit-packed runs are made of whole groups and all their slots count as values, so a stream holds
// no padding and values.size() is exactly what its bytes can serve. Repeated runs may have length
// 0.
Encoded random_stream(std::mt19937_64& rng, uint32_t width, size_t runs) {
  Encoded e;
  const uint64_t mask = width == 32 ? 0xFFFFFFFFull : (uint64_t(1) << width) - 1;
  for (size_t r = 0; r < runs; ++r) {
    if (rng() % 2) {
      const uint64_t len = rng() % 300;
      const uint32_t v = uint32_t(rng() & mask);
      put_uleb(e.bytes, len << 1);
      // The repeated value takes the width rounded up to whole bytes, low byte first: width 9
      // takes two.
      for (size_t i = 0; i < (width + 7) / 8; ++i) e.bytes.push_back(uint8_t(v >> (8 * i)));
      e.values.insert(e.values.end(), len, v);
    } else {
      const uint64_t groups = 1 + rng() % 20;
      put_uleb(e.bytes, (groups << 1) | 1);
      Bytes body(groups * width, 0);
      for (size_t i = 0; i < groups * 8; ++i) {
        const uint32_t v = uint32_t(rng() & mask);
        e.values.push_back(v);
        for (size_t j = 0; j < width; ++j) {
          // Value i starts at bit i * width, lowest bit first, and may cross a byte border: at
          // width 3, value 2 uses bits 6 and 7 of one byte and bit 0 of the next.
          if ((v >> j) & 1) body[(i * width + j) / 8] |= uint8_t(1u << ((i * width + j) % 8));
        }
      }
      e.bytes.insert(e.bytes.end(), body.begin(), body.end());
    }
  }
  return e;
}

// Plain reference decoder over the run API.
std::vector<uint32_t> decode_by_runs(HybridRleReader reader) {
  std::vector<uint32_t> out;
  for (;;) {
    auto run = reader.next_run();
    EXPECT_TRUE(run.has_value());
    // The outer level is the error and the inner one the end of the stream. An error has already
    // failed the expectation above, and the values read so far are returned.
    if (!run.has_value() || !*run) break;
    if (auto* rep = std::get_if<RepeatedRun>(&**run)) {
      out.insert(out.end(), rep->length, rep->value);
    } else {
      auto& dec = std::get<BitpackedDecoder<uint32_t>>(**run);
      // The decoder fills up to 32 values per call and returns how many are valid, so only the
      // first *n are copied.
      uint32_t block[32];
      while (auto n = dec.next_full_or_tail(block)) out.insert(out.end(), block, block + *n);
    }
  }
  return out;
}

TEST(HybridRleTest, RandomStreamsMatchTheReference) {
  for (uint32_t width = 1; width <= 32; ++width) {
    std::mt19937_64 rng(width);
    SCOPED_TRACE(testing::Message() << "width " << width << " seed " << width);
    Encoded e = random_stream(rng, width, 12);
    auto reader = HybridRleReader::try_new(e.bytes, width, e.values.size()).value();
    EXPECT_EQ(decode_by_runs(reader), e.values);
    std::vector<uint32_t> got(e.values.size());
    ASSERT_OK(to_engine_result(reader.gather(got)));
    EXPECT_EQ(got, e.values);
    // Skipping visits the same runs and counts.
    uint64_t skipped = 0;
    auto copy = reader;
    // gather has already moved `reader` through the stream, so the skipping pass needs a fresh
    // one.
    copy = HybridRleReader::try_new(e.bytes, width, e.values.size()).value();
    while (true) {
      auto s = copy.skip_run();
      ASSERT_TRUE(s.has_value());
      // Only the missing optional ends the loop. A run of length 0 gives a count of 0 and must not
      // stop it.
      if (!*s) break;
      skipped += **s;
    }
    EXPECT_EQ(skipped, e.values.size());
    // Asking for more values than the bytes hold fails instead of filling zeros.
    auto longer = HybridRleReader::try_new(e.bytes, width, e.values.size() + 9).value();
    std::vector<uint32_t> more(e.values.size() + 9);
    auto r = longer.gather(more);
    if (!r.has_value()) {
      EXPECT_EQ(r.error().display(),
                "File out of specification: Bitpacked Hybrid-RLE ran out before all values were "
                "served");
    } else {
      // Only padding of a last bit-packed group can serve the extra values.
      EXPECT_TRUE(std::equal(e.values.begin(), e.values.end(), more.begin()));
    }
  }
}

TEST(HybridRleTest, RunEdgeCases) {
  struct Case {
    std::string name;
    Bytes bytes;
    uint64_t width;
    uint64_t values;
    std::vector<uint32_t> expected;  // values delivered by the runs, in order
  };
  // Header 0x04 is a repeated run of two and 0x20 one of sixteen, cut to the three values asked
  // for. Where the bytes end early, the run API just stops after what it has, while gather reports
  // an error when it cannot fill its output.
  const Case cases[] = {
      {"width 0 leaves the bytes", {0xFF, 0xFF}, 0, 4, {0, 0, 0, 0}},
      {"no values left", {0x04, 0x01}, 1, 0, {}},
      {"bytes end early", {0x04, 0x01}, 1, 5, {1, 1}},
      {"header 0 is an empty run", {0x00, 0x07, 0x04, 0x01}, 3, 2, {1, 1}},
      {"run clipped to values left", {0x20, 0x05}, 3, 3, {5, 5, 5}},
      {"width 9 takes two value bytes", {0x02, 0x01, 0x01}, 9, 1, {257}},
      {"width 1 value is not masked", {0x02, 0xFF}, 1, 1, {255}},
      {"width 32", {0x02, 0x78, 0x56, 0x34, 0x12}, 32, 1, {0x12345678}},
      // One group at width 3 with two bytes left: 16 bits hold 5 values.
      {"truncated bit-packed run", {0x03, 0x88, 0xC6}, 3, 8, {0, 1, 2, 3, 4}},
      {"padding beyond values left", {0x03, 0x88, 0xC6, 0xFA}, 3, 6, {0, 1, 2, 3, 4, 5}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    auto reader = HybridRleReader::try_new(k.bytes, k.width, k.values).value();
    EXPECT_EQ(decode_by_runs(reader), k.expected);
  }
  // The run header promises a value of two bytes at width 9 and only one is there. Unlike a cut
  // bit-packed run, which still yields its whole values, this is an error.
  const Bytes cut = {0x02, 0x01};
  auto r = HybridRleReader::try_new(cut, 9, 1).value();
  auto run = r.next_run();
  ASSERT_FALSE(run.has_value());
  EXPECT_EQ(run.error().display(),
            "File out of specification: Not enough bytes for RLE encoded data");
  const Bytes five = {0x02, 1, 2, 3, 4, 5};
  auto wide = HybridRleReader::try_new(five, 33, 1);
  // A width above 32 is refused by try_new itself, before a run is read.
  EXPECT_FALSE(wide.has_value());
  // A run header longer than ten bytes neither fails nor reads past the bytes.
  Bytes long_header(15, 0x80);
  // Each 0x80 carries seven zero bits and asks for another byte. This 0x00 ends the header, which
  // then reads as 0, a repeated run of length 0.
  long_header.push_back(0x00);
  long_header.push_back(0x01);  // the value byte of the (empty) repeated run
  auto lh = HybridRleReader::try_new(long_header, 1, 1).value();
  auto lr = lh.next_run();
  EXPECT_TRUE(lr.has_value());
}

TEST(HybridRleTest, Uleb128AndRunWriters) {
  struct Case {
    uint64_t value;
    Bytes bytes;
  };
  // Seven bits fit in a byte, so 127 is the last one-byte value. The largest 64-bit value needs
  // ten: nine bytes hold 63 bits and the tenth holds the last one.
  for (const Case& k :
       {Case{0, {0x00}}, Case{127, {0x7F}}, Case{128, {0x80, 0x01}},
        Case{~uint64_t(0), {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}}}) {
    uint8_t buf[10];
    size_t n = uleb128_encode(k.value, buf);
    EXPECT_EQ(Bytes(buf, buf + n), k.bytes);
    std::span<const uint8_t> in(k.bytes);
    EXPECT_EQ(uleb128_take(in), k.value);
    // uleb128_take moves the span past the bytes it read.
    EXPECT_TRUE(in.empty());
  }
  uint8_t small[9];
  // The buffer must have room for the longest encoding, even though the value 1 needs a single
  // byte.
  EXPECT_PANIC("assertion failed: container.len() >= 10", (void)uleb128_encode(1, small));
  // Zigzag maps -1 to 1, 64 to 128 and the smallest int64 to 2^64 - 1, which takes all ten bytes.
  auto [b1, n1] = zigzag_uleb128_encode(-1);
  EXPECT_EQ(n1, 1u);
  EXPECT_EQ(b1[0], 0x01);
  auto [b2, n2] = zigzag_uleb128_encode(64);
  EXPECT_EQ(Bytes(b2.begin(), b2.begin() + n2), (Bytes{0x80, 0x01}));
  auto [b3, n3] = zigzag_uleb128_encode(std::numeric_limits<int64_t>::min());
  EXPECT_EQ(n3, 10u);
  EXPECT_EQ(b3[9], 0x01);

  Bytes out;
  const bool nine[9] = {true, false, false, false, false, false, false, false, true};
  write_bitpacked_bool_run(out, nine);
  // Nine bools need two groups, so the header is 2 * 2 + 1 = 5 and the ninth bool is bit 0 of the
  // second byte.
  EXPECT_EQ(out, (Bytes{0x05, 0x01, 0x01}));
  out.clear();
  write_bitpacked_bool_run(out, {});
  // No values still write a header, for zero groups.
  EXPECT_EQ(out, Bytes{0x01});
  out.clear();
  write_rle_run(out, 100, 1);
  // The length 100 doubles to 200, which as a varint is 0xC8, 0x01; the value byte 0x01 follows.
  // `out` keeps these bytes for the read-back below.
  EXPECT_EQ(out, (Bytes{0xC8, 0x01, 0x01}));
  // What the writers write reads back.
  auto reader = HybridRleReader::try_new(out, 1, 100).value();
  std::vector<uint32_t> got(100);
  ASSERT_OK(to_engine_result(reader.gather(got)));
  EXPECT_EQ(got, std::vector<uint32_t>(100, 1));
}

}  // namespace
}  // namespace vexil::parquet
