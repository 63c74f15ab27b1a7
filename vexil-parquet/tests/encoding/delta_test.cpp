/*
 * Checks the decoders for delta bitpacked integers and for front-coded byte arrays built on them.
 * The input comes from a plain encoder written here, which can produce several block layouts, or
 * from bytes laid out by hand. The integer tests compare bulk, single and chunked reading, then
 * cover wrapping values and malformed streams. The byte array tests chain two integer streams,
 * prefix lengths and suffix lengths, in front of the suffix bytes. Damage to an integer stream has
 * to show at construction, while lengths that do not fit together show when values are read.
 */
#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <string>
#include <vector>

#include "vexil-parquet/parquet/encoding/delta_bitpacked/decoder.h"
#include "vexil-parquet/parquet/encoding/delta_byte_array.h"
#include "vexil-parquet/parquet/encoding/uleb128.h"
#include "vexil-testing/testing.h"

namespace vexil::parquet {
namespace {

using Bytes = std::vector<uint8_t>;

void put_uleb(Bytes& out, uint64_t v) {
  // A 64-bit value in groups of 7 bits takes at most 10 bytes.
  uint8_t buf[10];
  size_t n = uleb128_encode(v, buf);
  out.insert(out.end(), buf, buf + n);
}

// Plain reference encoder: wrapping deltas, per-block min delta, per-miniblock width.
Bytes encode_delta(const std::vector<int64_t>& values, uint64_t block = 128, uint64_t minis = 4) {
  Bytes out;
  put_uleb(out, block);
  put_uleb(out, minis);
  put_uleb(out, values.size());
  // An empty sequence still writes a first value of 0, so the header has four fields in either
  // case.
  put_uleb(out, values.empty() ? 0 : zigzag_encode(values[0]));
  const uint64_t vpm = block / minis;
  // Starts at 1 because the header carries the first value; n values give n - 1 deltas.
  for (size_t start = 1; start < values.size(); start += block) {
    const size_t end = std::min(values.size(), start + block);
    std::vector<uint64_t> deltas;
    for (size_t i = start; i < end; ++i)
      deltas.push_back(uint64_t(values[i]) - uint64_t(values[i - 1]));
    int64_t min_delta = std::numeric_limits<int64_t>::max();
    // Deltas are kept unsigned so that they may wrap, but the minimum is taken as signed, so -3
    // counts as smaller than 5.
    for (uint64_t d : deltas) min_delta = std::min(min_delta, int64_t(d));
    put_uleb(out, zigzag_encode(min_delta));
    // Subtracting the signed minimum leaves remainders from 0 up to 2^64 - 1, which is why a width
    // can reach 64.
    for (auto& d : deltas) d -= uint64_t(min_delta);
    // Pads the last block with zeros, so a miniblock that is only partly used can still be written
    // at full size.
    deltas.resize(block, 0);
    std::vector<uint8_t> widths(minis, 0);
    // Rounds up: 33 deltas in miniblocks of 32 use 2 of them, and only those get a body.
    const size_t used = (end - start + vpm - 1) / vpm;
    for (size_t m = 0; m < used; ++m) {
      uint64_t mx = 0;
      // The OR of all remainders has the same highest set bit as their maximum, which is all the
      // width depends on.
      for (size_t i = m * vpm; i < (m + 1) * vpm; ++i) mx |= deltas[i];
      // Zero is handled apart because the builtin is undefined for it.
      widths[m] = uint8_t(mx == 0 ? 0 : 64 - __builtin_clzll(mx));
    }
    // 0xEE is 238, far above 64, so a decoder that checked the widths of unused miniblocks would
    // refuse the stream.
    for (size_t m = used; m < minis; ++m) widths[m] = 0xEE;  // unused: any value
    out.insert(out.end(), widths.begin(), widths.end());
    for (size_t m = 0; m < used; ++m) {
      const size_t w = widths[m];
      Bytes body(vpm * w / 8, 0);
      for (size_t i = 0; i < vpm; ++i) {
        for (size_t j = 0; j < w; ++j) {
          if ((deltas[m * vpm + i] >> j) & 1)
            body[(i * w + j) / 8] |= uint8_t(1u << ((i * w + j) % 8));
        }
      }
      out.insert(out.end(), body.begin(), body.end());
    }
  }
  return out;
}

TEST(DeltaBitpackedTest, WorkedExample) {
  // Block size 128, 4 miniblocks, 5 values, first value 7 (0x0E), smallest delta 1 (0x02) and four
  // widths of 0: each value is the one before plus 1. The last byte lies behind the stream.
  const Bytes bytes = {0x80, 0x01, 0x04, 0x05, 0x0E, 0x02, 0x00, 0x00, 0x00, 0x00, 0xAB};
  auto dec = DeltaBitpackedDecoder::try_new(bytes).value();
  // The rest is known before any value is read.
  EXPECT_EQ(dec.rest().size(), 1u);
  EXPECT_EQ(dec.collect_all().value(), (std::vector<int64_t>{7, 8, 9, 10, 11}));
}

TEST(DeltaBitpackedTest, RandomValuesMatchTheReference) {
  std::mt19937_64 rng(2024);
  struct Layout {
    uint64_t block, minis;
  };
  // The layouts give miniblocks of 32 or 128 values, with one to eight of them in a block.
  for (Layout layout : {Layout{128, 4}, Layout{128, 1}, Layout{256, 8}, Layout{256, 2}}) {
    // The counts sit around the edges: 0 and 1 have no block, 33 has exactly 32 deltas, and 129
    // has exactly 128, one full block in the smaller layouts.
    for (size_t n : {0, 1, 2, 33, 128, 129, 1000, 5000}) {
      for (int kind = 0; kind < 3; ++kind) {
        SCOPED_TRACE(testing::Message() << "block " << layout.block << " minis " << layout.minis
                                        << " n " << n << " kind " << kind << " seed 2024");
        std::vector<int64_t> values(n);
        for (auto& v : values) {
          v = kind == 0   ? int64_t(rng() % 1000)
              : kind == 1 ? int64_t(rng())  // full range: deltas wrap, widths reach 64
                          : 42;             // width-0 miniblocks
        }
        Bytes bytes = encode_delta(values, layout.block, layout.minis);
        bytes.push_back(0x5A);  // the rest
        auto dec = DeltaBitpackedDecoder::try_new(bytes).value();
        ASSERT_EQ(dec.rest().size(), 1u);
        EXPECT_EQ(dec.remaining(), n);
        EXPECT_EQ(dec.collect_all().value(), values);
        // One value at a time and random chunks give the same sequence.
        auto one = DeltaBitpackedDecoder::try_new(bytes).value();
        // The loop ends on an empty optional; an error would surface through value() instead.
        std::vector<int64_t> got;
        while (auto v = one.next().value()) got.push_back(*v);
        EXPECT_EQ(got, values);
        auto chunks = DeltaBitpackedDecoder::try_new(bytes).value();
        got.clear();
        while (chunks.remaining() > 0)
          ASSERT_OK(to_engine_result(chunks.gather_n(got, 1 + rng() % 200)));
        EXPECT_EQ(got, values);
        // Asking for more than remains is fine.
        ASSERT_OK(to_engine_result(chunks.gather_n(got, 10)));
        EXPECT_EQ(got.size(), n);
      }
    }
  }
}

TEST(DeltaBitpackedTest, WrapsAroundAtTheEdges) {
  const int64_t mx = std::numeric_limits<int64_t>::max(), mn = std::numeric_limits<int64_t>::min();
  // First value max, min delta 1, width 0: max, min, min + 1.
  Bytes bytes;
  put_uleb(bytes, 128);
  put_uleb(bytes, 4);
  put_uleb(bytes, 3);
  // The Int64 maximum plus a delta of 1 must wrap to the minimum, so the decoder's sum has to
  // behave like unsigned addition.
  put_uleb(bytes, zigzag_encode(mx));
  put_uleb(bytes, zigzag_encode(1));
  bytes.insert(bytes.end(), {0, 0, 0, 0});
  auto dec = DeltaBitpackedDecoder::try_new(bytes);
  ASSERT_TRUE(dec.has_value()) << dec.error().display();
  auto all = dec->collect_all();
  ASSERT_TRUE(all.has_value()) << all.error().display();
  EXPECT_EQ(*all, (std::vector<int64_t>{mx, mn, mn + 1}));
  // Neighbours at opposite limits make the true differences too large for 64 signed bits; only
  // their wrapped form is stored.
  std::vector<int64_t> extremes = {mn, mx, mn, mx, 0, -1, mn, mn, mx};
  const Bytes extreme_bytes = encode_delta(extremes);
  auto d2 = DeltaBitpackedDecoder::try_new(extreme_bytes).value();
  EXPECT_EQ(d2.collect_all().value(), extremes);
}

TEST(DeltaBitpackedTest, MalformedStreams) {
  std::vector<int64_t> values(300);
  // Squares give deltas that keep growing, so the blocks need real bodies that can be cut short.
  for (size_t i = 0; i < values.size(); ++i) values[i] = int64_t(i * i);
  const Bytes good = encode_delta(values);
  struct Case {
    std::string name;
    Bytes bytes;
    std::string text;
  };
  // The 299 deltas end with 11 in a miniblock of 32, so the byte removed here holds only padding;
  // the full body is required all the same.
  Bytes cut_body(good.begin(), good.end() - 1);
  Bytes wide = encode_delta({1, 2, 3});
  // The first block's widths follow the header (5 bytes here) and the min delta (1 byte).
  wide[6] = 65;
  Bytes widths_missing;
  put_uleb(widths_missing, 128);
  put_uleb(widths_missing, 4);
  put_uleb(widths_missing, 5);
  put_uleb(widths_missing, 0);
  put_uleb(widths_missing, 2);
  // The header promises four miniblocks, but only two width bytes follow the smallest delta.
  widths_missing.insert(widths_missing.end(), {0, 0});
  Bytes zero_minis = {0x80, 0x01, 0x00, 0x05, 0x00};
  Bytes zero_block = {0x00, 0x04, 0x05, 0x00};
  // 0x81 0x01 is the varint for 129.
  Bytes odd_block = {0x81, 0x01, 0x04, 0x05, 0x00};
  // These errors come from try_new itself, before a value is asked for. In the cut header, 0x85
  // has its continuation bit set and no byte after it.
  const Case cases[] = {
      {"empty", {}, "Insufficient bytes for Delta encoding header"},
      {"header cut inside a varint",
       {0x80, 0x01, 0x04, 0x85},
       "Insufficient bytes for Delta encoding header"},
      {"body one byte short", cut_body,
       "Not enough bytes for all bitpacked values in delta encoding"},
      {"width 65", wide, "Delta encoding miniblock with bitwidth 65 higher than maximum 64 bits"},
      {"bit widths missing", widths_missing, "Not enough bitwidths available in delta encoding"},
      {"zero miniblocks", zero_minis, "is invalid"},
      {"zero block size", zero_block, "is invalid"},
      {"block size not a multiple of 128", odd_block, "is invalid"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    auto r = DeltaBitpackedDecoder::try_new(k.bytes);
    ASSERT_FALSE(r.has_value());
    EXPECT_NE(r.error().display().find(k.text), std::string::npos) << r.error().display();
  }
  // Width 64 is accepted; unused miniblock widths of the last block are not looked at.
  EXPECT_TRUE(
      DeltaBitpackedDecoder::try_new(encode_delta({0, -1, std::numeric_limits<int64_t>::max()}))
          .has_value());
  // Counts 0 and 1: the rest is everything after the header.
  Bytes one = {0x80, 0x01, 0x04, 0x01, 0x0E, 0x99, 0x98};
  auto d1 = DeltaBitpackedDecoder::try_new(one).value();
  EXPECT_EQ(d1.rest().size(), 2u);
  EXPECT_EQ(d1.collect_all().value(), std::vector<int64_t>{7});
}

// Front coding: a value is stored as the length it shares with the one before, plus the remaining
// bytes. After "applesauce", "apply" has prefix length 4 and suffix "y". The first value is
// compared with an empty string, so its prefix length is 0.
Bytes encode_delta_byte_array(const std::vector<std::string>& values) {
  std::vector<int64_t> prefixes, suffixes;
  std::string suffix_bytes, prev;
  for (const auto& v : values) {
    size_t p = 0;
    while (p < prev.size() && p < v.size() && prev[p] == v[p]) ++p;
    prefixes.push_back(int64_t(p));
    suffixes.push_back(int64_t(v.size() - p));
    suffix_bytes += v.substr(p);
    prev = v;
  }
  Bytes out = encode_delta(prefixes);
  Bytes s = encode_delta(suffixes);
  out.insert(out.end(), s.begin(), s.end());
  out.insert(out.end(), suffix_bytes.begin(), suffix_bytes.end());
  return out;
}

std::vector<std::string> drain(DeltaByteArrayDecoder& dec) {
  std::vector<std::string> out;
  for (;;) {
    auto v = dec.next();
    EXPECT_TRUE(v.has_value());
    // Leaves on an error as well as at the end, since a decoder that keeps failing would otherwise
    // loop forever.
    if (!v.has_value() || !*v) break;
    out.emplace_back((*v)->begin(), (*v)->end());
  }
  return out;
}

TEST(DeltaByteArrayTest, DecodesFrontCodedValues) {
  // Covers a longer and a shorter follower, a repeat whose suffix is empty, an empty string that
  // resets the shared prefix, and "banana", which shares one byte with "b".
  std::vector<std::string> values = {"apple", "applesauce", "apply", "apply", "", "b", "banana"};
  Bytes bytes = encode_delta_byte_array(values);
  auto dec = DeltaByteArrayDecoder::try_new(bytes).value();
  EXPECT_EQ(drain(dec), values);
  // Asking again after the end must give an empty optional and not an error.
  EXPECT_FALSE(dec.next().value().has_value());
  const Bytes no_values = encode_delta_byte_array({});
  auto empty = DeltaByteArrayDecoder::try_new(no_values).value();
  EXPECT_FALSE(empty.next().value().has_value());
}

TEST(DeltaByteArrayTest, CorruptLengthsFail) {
  // Takes the lengths as given, so a case can pair prefixes, suffix lengths and bytes that
  // contradict each other.
  auto build = [](std::vector<int64_t> p, std::vector<int64_t> s, std::string suffixes) {
    Bytes out = encode_delta(p);
    Bytes sb = encode_delta(s);
    out.insert(out.end(), sb.begin(), sb.end());
    out.insert(out.end(), suffixes.begin(), suffixes.end());
    return out;
  };
  struct Case {
    std::string name;
    Bytes bytes;
    std::string text;
  };
  const Case cases[] = {
      {"prefix longer than the previous value", build({0, 4}, {3, 0}, "abc"), "prefix length 4"},
      {"suffix past the bytes", build({0}, {4}, "abc"), "runs past"},
      {"negative suffix", build({0}, {-1}, "abc"), "negative length"},
      {"fewer suffix lengths", build({0, 0}, {1}, "ab"), "fewer suffix lengths"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // Construction has to succeed for these cases: both integer streams are well formed, and the
    // conflict is met only while reading.
    auto dec = DeltaByteArrayDecoder::try_new(k.bytes).value();
    bool failed = false;
    // Bounded, so a decoder that never reports the error fails the test and does not hang it.
    for (int i = 0; i < 5; ++i) {
      auto v = dec.next();
      if (!v.has_value()) {
        EXPECT_NE(v.error().display().find(k.text), std::string::npos) << v.error().display();
        failed = true;
        break;
      }
      if (!*v) break;
    }
    EXPECT_TRUE(failed);
  }
  // Prefix equal to the previous length, and a suffix ending exactly at the end, are accepted.
  const Bytes ok_bytes = build({0, 3}, {3, 2}, "abcde");
  auto ok = DeltaByteArrayDecoder::try_new(ok_bytes).value();
  // The second value takes all 3 bytes of "abc" and adds "de", which uses up the suffix bytes
  // exactly.
  EXPECT_EQ(drain(ok), (std::vector<std::string>{"abc", "abcde"}));
  // A cut suffix-length stream fails at construction with the delta decoder's error.
  Bytes cut = build({0, 1, 2}, {5, 5, 5}, "");
  // Keeps the whole prefix stream and 3 bytes of the next header, which hold the block size and
  // miniblock count but no value count.
  cut.resize(encode_delta({0, 1, 2}).size() + 3);
  EXPECT_FALSE(DeltaByteArrayDecoder::try_new(cut).has_value());
}

}  // namespace
}  // namespace vexil::parquet
