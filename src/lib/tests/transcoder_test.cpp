/// Tests of the single-byte to UTF-8 conversion loop against a byte-at-a-time reference.
#include "src/lib/transcoder.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <vector>

namespace rdovani {
namespace {

constexpr std::array<uint32_t, 32> kWindows1252High = {
    0x20AC, 0x81,   0x201A, 0x192,  0x201E, 0x2026, 0x2020, 0x2021, 0x2C6,  0x2030, 0x160,
    0x2039, 0x152,  0x8D,   0x17D,  0x8F,   0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x2DC,  0x2122, 0x161,  0x203A, 0x153,  0x9D,   0x17E,  0x178};

std::vector<uint8_t> reference(const std::vector<uint8_t>& in, SingleByteEncoding encoding) {
  std::vector<uint8_t> out;
  for (uint8_t b : in) {
    if (b == 0) continue;
    uint32_t cp = b;
    if (encoding == SingleByteEncoding::Windows1252 && b >= 0x80 && b <= 0x9F) {
      cp = kWindows1252High[b - 0x80];
    }
    if (cp < 0x80) {
      out.push_back(uint8_t(cp));
    } else if (cp < 0x800) {
      out.push_back(uint8_t(0xC0 | (cp >> 6)));
      out.push_back(uint8_t(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(uint8_t(0xE0 | (cp >> 12)));
      out.push_back(uint8_t(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(uint8_t(0x80 | (cp & 0x3F)));
    }
  }
  return out;
}

// Converts `in` placed `shift` bytes into its buffer, the output in a buffer of exactly the
// documented capacity (so a write past it shows under the sanitizers).
std::vector<uint8_t> converted(const std::vector<uint8_t>& in, SingleByteEncoding encoding,
                               size_t shift = 0) {
  std::vector<uint8_t> placed(shift + in.size());
  std::copy(in.begin(), in.end(), placed.begin() + ptrdiff_t(shift));
  const size_t capacity =
      encoding == SingleByteEncoding::Latin1 ? 2 * in.size() + 2 : 3 * in.size() + 1;
  std::vector<uint8_t> out(capacity);
  const size_t len = transcode_chunk(placed.data() + shift, in.size(), out.data(), encoding);
  EXPECT_LE(len, capacity);
  out.resize(len);
  return out;
}

constexpr std::array<SingleByteEncoding, 2> kEncodings = {SingleByteEncoding::Latin1,
                                                          SingleByteEncoding::Windows1252};

TEST(TranscoderTest, EveryByteAloneAndInsidePlainTextMatchesTheTable) {
  for (SingleByteEncoding encoding : kEncodings) {
    for (uint32_t b = 0; b < 256; ++b) {
      const std::vector<uint8_t> alone = {uint8_t(b)};
      EXPECT_EQ(converted(alone, encoding), reference(alone, encoding)) << "byte " << b;
      // Past the first vectors, so the byte is met by the wide copy, not the tail.
      std::vector<uint8_t> inside(200, 'a');
      inside[137] = uint8_t(b);
      EXPECT_EQ(converted(inside, encoding), reference(inside, encoding)) << "byte " << b;
    }
  }
}

TEST(TranscoderTest, RunsEndingAtEveryOffsetOfAVectorAndAtTheInputEnd) {
  // A plain run of every length up to past two 64-byte steps, a byte the table takes (or none),
  // then plain bytes of every short length, at every alignment of the input.
  const std::array<int, 6> stops = {-1, 0x00, 0x7F, 0x80, 0x9D, 0xFF};
  for (SingleByteEncoding encoding : kEncodings) {
    for (size_t run = 0; run <= 140; ++run) {
      for (int stop : stops) {
        for (size_t tail = 0; tail <= 20; tail += (run % 3) + 1) {
          std::vector<uint8_t> in;
          for (size_t k = 0; k < run; ++k) in.push_back(uint8_t('A' + k % 26));
          if (stop >= 0) in.push_back(uint8_t(stop));
          for (size_t k = 0; k < tail; ++k) in.push_back(uint8_t('0' + k % 10));
          const size_t shift = (run + tail) % 16;
          EXPECT_EQ(converted(in, encoding, shift), reference(in, encoding))
              << "run " << run << " stop " << stop << " tail " << tail;
        }
      }
    }
  }
}

TEST(TranscoderTest, MixedTextOfEveryDensityMatchesTheReference) {
  std::mt19937_64 rng(3);
  // One byte in `every` is drawn from the whole range, the others are plain letters.
  for (uint32_t every : {1u, 2u, 5u, 17u, 40u, 300u}) {
    std::vector<uint8_t> in(50'000);
    for (uint8_t& b : in) b = rng() % every == 0 ? uint8_t(rng()) : uint8_t('a' + rng() % 26);
    for (SingleByteEncoding encoding : kEncodings) {
      EXPECT_EQ(converted(in, encoding), reference(in, encoding)) << "every " << every;
    }
  }
}

}  // namespace
}  // namespace rdovani
