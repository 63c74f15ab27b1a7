/// Corrupt column chunks: a good chunk with one byte range changed, read page by page; each case
/// must end in its error, never in a crash or in values made up.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "vexil-parquet/parquet/page/expand.h"
#include "vexil-parquet/tests/support/page_bytes.h"
#include "vexil-testing/testing.h"

namespace vexil::parquet {
namespace {

using Bytes = std::vector<uint8_t>;

struct Layout {
  Bytes bytes;
  size_t dict_header = 0, dict_payload = 0, page1_header = 0, page1_payload = 0, page2_header = 0,
         page2_payload = 0;
};

// A Snappy chunk: a dictionary page, then a V1 and a V2 data page of 10 values each.
Layout good_chunk() {
  Layout l;
  std::vector<size_t> marks;
  testing::ChunkBuilder b{PageCompression(PageCodec::Snappy)};
  Bytes values(40);
  for (size_t i = 0; i < values.size(); ++i) values[i] = uint8_t(i);
  b.dict(4, Bytes(16, 9));
  marks.push_back(b.bytes.size());
  b.data_v1(10, values);
  marks.push_back(b.bytes.size());
  b.data_v2(10, Bytes{0x14, 0x01}, values);
  l.bytes = b.bytes;
  // Header sizes are found by decoding them again.
  auto header_end = [&](size_t at) {
    size_t pos = at;
    (void)decode_page_header(l.bytes, pos, 1 << 20);
    return pos;
  };
  l.dict_header = 0;
  l.dict_payload = header_end(0);
  l.page1_header = marks[0];
  l.page1_payload = header_end(marks[0]);
  l.page2_header = marks[1];
  l.page2_payload = header_end(marks[1]);
  return l;
}

// Reads every page like the read path does; returns the first error's display text, or "".
std::string read_all(const Bytes& chunk) {
  ColumnPageReader reader(SharedBytes::borrowed(chunk),
                          PageReadMeta{20, PageCodec::Snappy, testing::int32_descriptor()});
  auto dict = next_dict_page_expanded(reader);
  if (!dict) return dict.error().display();
  PageDecompressor pages(std::move(reader));
  for (;;) {
    auto raw = page_reader_next(pages.reader);
    if (!raw) return raw.error().display();
    if (!*raw) return "";
    auto page = expand_data_page(std::move(**raw), pages);
    if (!page) return page.error().display();
    recycle_page_buffer(pages, std::move(*page));
  }
}

TEST(CorruptPagesTest, MutatedByteRanges) {
  const Layout good = good_chunk();
  ASSERT_EQ(read_all(good.bytes), "");
  struct Case {
    std::string name;
    std::function<void(Bytes&)> mutate;
    std::string text;
  };
  const std::string oos = "File out of specification: ";
  const Case cases[] = {
      {"chunk cut inside the last payload", [&](Bytes& b) { b.erase(b.end() - 3, b.end()); },
       oos + "The page header reported the wrong page size"},
      {"chunk cut inside a header",
       [&](Bytes& b) { b.erase(b.begin() + long(good.page2_header) + 3, b.end()); },
       oos + "Invalid thrift: end of file"},
      {"page type 1 (first byte of the type's varint)",
       [&](Bytes& b) { b[good.page1_header + 1] = 0x02; }, oos + "Thrift out of range"},
      {"data page retyped as a dictionary page", [&](Bytes& b) { b[good.page2_header + 1] = 0x04; },
       oos + "The page header type is a dictionary page but the dictionary header is empty"},
      {"snappy block overwritten",
       [&](Bytes& b) {
         for (size_t i = good.page1_payload + 1; i < good.page2_header; ++i) b[i] = 0xFF;
       },
       oos + "underlying snap error: snappy: corrupt input"},
      {"snappy length header larger than the page", [&](Bytes& b) { b[good.page1_payload] = 0x50; },
       oos + "snappy header out of spec"},
      {"snappy length header smaller than the page",
       [&](Bytes& b) { b[good.page1_payload] = 0x10; },
       oos + "underlying IO error: failed to fill whole buffer"},
      {"field header with an unknown type", [&](Bytes& b) { b[good.page1_header] = 0x1D; },
       oos + "Invalid thrift: bad data"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Bytes b = good.bytes;
    k.mutate(b);
    EXPECT_EQ(read_all(b), k.text);
  }
  // Every single-byte change and every cut of the chunk ends in success or an error.
  for (size_t i = 0; i < good.bytes.size(); ++i) {
    for (uint8_t v : {uint8_t(0x00), uint8_t(0x7F), uint8_t(0x80), uint8_t(0xFF)}) {
      Bytes b = good.bytes;
      b[i] = v;
      (void)read_all(b);
    }
    (void)read_all(Bytes(good.bytes.begin(), good.bytes.begin() + i));
  }
}

}  // namespace
}  // namespace vexil::parquet
