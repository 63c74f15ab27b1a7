/// Tests of the page header reader: worked bytes, required fields, unknown and repeated fields,
/// the allocation budget.
#include "vexil-parquet-format/parquet_format/page_header.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vexil-parquet-format/thrift/varint/decode.h"
#include "vexil-testing/testing.h"

namespace vexil::parquet::format {
namespace {

using Bytes = std::vector<uint8_t>;

// A small compact-protocol writer for fixtures: short field headers only (ids ascend by 1..15).
struct Writer {
  // Nested structs append to this same buffer, so the finished fixture is one contiguous record.
  Bytes b;
  // Holds the last field id of each enclosing struct while a nested one is being written.
  std::vector<int16_t> stack;
  // Short headers store the distance from the previous id in the same struct, so this must follow
  // every field written.
  int16_t last = 0;
  void varint(uint64_t v) {
    // Emits seven bits at a time, lowest first, with the high bit set on all bytes but the last:
    // 200 gives 0xC8, then 0x01.
    while (v >= 0x80) {
      b.push_back(uint8_t(v | 0x80));
      v >>= 7;
    }
    b.push_back(uint8_t(v));
  }
  void field(int16_t id, uint8_t type) {
    // The id step fills the high four bits and the type the low four: id 3 after id 2 with type 5
    // gives 0x15. A step outside 1..15 would not fit.
    b.push_back(uint8_t((id - last) << 4 | type));
    last = id;
  }
  Writer& i32(int16_t id, int32_t v) {
    field(id, 5);
    // Zigzag keeps small negative numbers short: 50 becomes 100 and -1 becomes 1. The shift is
    // done unsigned so that large values cannot overflow a signed type.
    varint(uint32_t(uint32_t(v) << 1) ^ uint32_t(v >> 31));
    return *this;
  }
  Writer& boolean(int16_t id, bool v) {
    // A boolean field carries its value in the header's type bits, so no value byte follows.
    field(id, v ? 1 : 2);
    return *this;
  }
  Writer& binary(int16_t id, size_t len) {
    field(id, 8);
    varint(len);
    b.insert(b.end(), len, uint8_t('a'));  // text: a skipped byte string is checked as UTF-8
    return *this;
  }
  Writer& begin(int16_t id) {
    field(id, 12);
    // Ids start again from 0 inside a nested struct; the saved id lets `end` resume the outer
    // numbering.
    stack.push_back(last);
    last = 0;
    return *this;
  }
  Writer& end() {
    b.push_back(0);
    // The stack is empty when the outermost record ends, so the same call closes both nested and
    // top-level structs.
    if (!stack.empty()) {
      last = stack.back();
      stack.pop_back();
    }
    return *this;
  }
};

ThriftResult<PageHeader> read(const Bytes& b, uint64_t budget = 1 << 20, size_t* pos = nullptr) {
  CompactDecoder dec(b, budget);
  auto r = read_page_header(dec);
  // Set on failure as well as on success.
  if (pos != nullptr) *pos = dec.position();
  return r;
}

std::string message_of(const ThriftResult<PageHeader>& r) {
  return r.has_value() ? std::string("<ok>") : r.error().message();
}

TEST(PageHeaderTest, WorkedBytes) {
  // 0x15 is an I32 one id further on. The sizes are zigzag varints: C8 01 is 200, hence 100, and
  // 64 is 100, hence 50. 0x2C steps from id 3 to id 5 and opens the data page header; the two
  // final zeros stop the inner and the outer struct.
  Bytes bytes = {0x15, 0x00, 0x15, 0xC8, 0x01, 0x15, 0x64, 0x2C, 0x15,
                 0x14, 0x15, 0x00, 0x15, 0x06, 0x15, 0x06, 0x00, 0x00};
  bytes.push_back(0xEE);  // first byte of the body
  size_t pos = 0;
  ASSERT_OK_AND_ASSIGN(PageHeader h, read(bytes, 1 << 20, &pos));
  // The reader must stop right before the body byte, since the page's data starts there.
  EXPECT_EQ(pos, 18u);
  EXPECT_EQ(h.type_, PageType::DATA_PAGE);
  EXPECT_EQ(h.uncompressed_page_size, 100);
  EXPECT_EQ(h.compressed_page_size, 50);
  EXPECT_FALSE(h.crc.has_value());
  ASSERT_TRUE(h.data_page_header.has_value());
  EXPECT_EQ(h.data_page_header->num_values, 10);
  EXPECT_EQ(h.data_page_header->encoding, Encoding::PLAIN);
  EXPECT_EQ(h.data_page_header->definition_level_encoding, Encoding::RLE);
  EXPECT_EQ(h.data_page_header->repetition_level_encoding, Encoding::RLE);
  EXPECT_FALSE(h.data_page_header->statistics.has_value());

  // The dictionary header 15 04 15 00 11 00 inside a page header.
  Bytes dict = {0x15, 0x04, 0x15, 0x08, 0x15, 0x08, 0x4C, 0x15, 0x04, 0x15, 0x00, 0x11, 0x00, 0x00};
  // 0x4C steps from id 3 to id 7, the dictionary header; inside it, 0x11 is id 3 with the value
  // true held in the header byte.
  ASSERT_OK_AND_ASSIGN(PageHeader d, read(dict));
  ASSERT_TRUE(d.dictionary_page_header.has_value());
  EXPECT_EQ(d.dictionary_page_header->num_values, 2);
  EXPECT_EQ(d.dictionary_page_header->is_sorted, std::optional<bool>(true));
}

TEST(PageHeaderTest, FieldsAsRead) {
  {  // Only the required fields; position on the byte after the stop.
    Writer w;
    // Negative sizes and an unlisted page type are accepted: the reader checks presence, not
    // ranges.
    w.i32(1, 7).i32(2, -1).i32(3, -5).end();
    size_t pos = 0;
    ASSERT_OK_AND_ASSIGN(PageHeader h, read(w.b, 1 << 20, &pos));
    EXPECT_EQ(pos, w.b.size());
    EXPECT_EQ(int32_t(h.type_), 7);  // kept as read
    EXPECT_EQ(h.uncompressed_page_size, -1);
    EXPECT_EQ(h.compressed_page_size, -5);
    EXPECT_FALSE(h.data_page_header || h.dictionary_page_header || h.data_page_header_v2 ||
                 h.index_page_header);
  }
  {  // V2 without is_compressed stays absent; unknown id 9 skipped; index header fields skipped.
    Writer w;
    w.i32(1, 3).i32(2, 10).i32(3, 10);
    // The index header counts as present although all three of its fields are skipped.
    w.begin(6).i32(1, 1).binary(2, 3).boolean(3, true).end();
    w.begin(8).i32(1, 5).i32(2, 1).i32(3, 5).i32(4, 99).i32(5, 2).i32(6, 0).end();
    w.binary(9, 4).end();
    ASSERT_OK_AND_ASSIGN(PageHeader h, read(w.b));
    ASSERT_TRUE(h.data_page_header_v2.has_value());
    EXPECT_FALSE(h.data_page_header_v2->is_compressed.has_value());
    EXPECT_EQ(int32_t(h.data_page_header_v2->encoding), 99);
    EXPECT_EQ(h.data_page_header_v2->definition_levels_byte_length, 2);
    EXPECT_TRUE(h.index_page_header.has_value());
  }
  {  // A repeated data page header keeps the second one.
    Writer w;
    w.i32(1, 0).i32(2, 1).i32(3, 1);
    w.begin(5).i32(1, 1).i32(2, 0).i32(3, 3).i32(4, 3).end();
    // A repeated id is a step of 0, which the short form cannot express, so the header is written
    // by hand, along with the bookkeeping `begin` would do.
    w.b.push_back(0x0C);  // long-form field header of a struct, then the id 5 (zigzag 10)
    w.b.push_back(0x0A);
    w.stack.push_back(w.last);
    w.last = 0;
    w.i32(1, 2).i32(2, 0).i32(3, 3).i32(4, 3).end();
    w.end();
    ASSERT_OK_AND_ASSIGN(PageHeader h, read(w.b));
    EXPECT_EQ(h.data_page_header->num_values, 2);
  }
}

TEST(PageHeaderTest, MissingFieldsAndBudget) {
  struct Case {
    std::string name;
    Bytes bytes;
    uint64_t budget;
    std::string message;  // "" = succeeds
  };
  Writer no_type;
  // Type and compressed size are both absent, but only the first in id order is reported.
  no_type.i32(2, 1).end();
  Writer no_rep;
  // The outer record is complete; the nested header lacks id 4, so the error names a nested field.
  no_rep.i32(1, 0).i32(2, 1).i32(3, 1).begin(5).i32(1, 1).i32(2, 0).i32(3, 3).end().end();
  Writer v2_missing;
  v2_missing.i32(1, 3).i32(2, 1).i32(3, 1).begin(8).i32(1, 1).i32(2, 0).end().end();
  Writer stats;  // data page header with statistics holding no byte string
  stats.i32(1, 0).i32(2, 1).i32(3, 1).begin(5).i32(1, 1).i32(2, 0).i32(3, 3).i32(4, 3);
  // The three ends close the statistics, the data page header and the page header, in that order.
  stats.begin(5).end().end().end();
  Writer long_min;  // statistics whose min_value is longer than what the budget leaves
  long_min.i32(1, 0).i32(2, 1).i32(3, 1).begin(5).i32(1, 1).i32(2, 0).i32(3, 3).i32(4, 3);
  // The cases below show 6 to be the least budget for statistics without byte strings; 100 bytes
  // of min_value raise that to 106, so 60 fails.
  long_min.begin(5).binary(6, 100).end().end().end();
  const std::string budget = "The thrift file would allocate more bytes than allowed";
  const Case cases[] = {
      {"type and compressed size missing", no_type.b, 1 << 20,
       "missing required field PageHeader.type_"},
      {"nested header checked first", no_rep.b, 1 << 20,
       "missing required field DataPageHeader.repetition_level_encoding"},
      {"v2 fields", v2_missing.b, 1 << 20, "missing required field DataPageHeaderV2.num_rows"},
      {"budget 1", stats.b, 1, budget},
      {"budget 5 fails at the statistics", stats.b, 5, budget},
      {"budget 6 suffices", stats.b, 6, ""},
      {"min_value over the budget", long_min.b, 60, budget},
      {"min_value within the budget", long_min.b, 106, ""},
      {"end of input", Bytes{0x15, 0x00, 0x15}, 1 << 20, "*"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    auto r = read(k.bytes, k.budget);
    // Failures with a fixed text are compared in full; "*" asks only for some failure, as for the
    // input cut off after a field header.
    if (k.message.empty()) {
      EXPECT_TRUE(r.has_value()) << message_of(r);
    } else if (k.message == "*") {
      EXPECT_FALSE(r.has_value());
    } else {
      EXPECT_EQ(message_of(r), k.message);
    }
  }
}

// Varints over in-memory bytes: the readers the page header reader uses.
TEST(PageHeaderTest, VarintsOverMemory) {
  struct Case {
    Bytes bytes;
    int reader;  // 0 u32, 1 i32, 2 i64, 3 i16
    std::optional<int64_t> value;
    std::string message;
    size_t consumed;
  };
  // The same bytes differ by reader: 80 01 is 128 unsigned but 64 after zigzag. Length is limited
  // by width, not by value: six bytes encoding 0 fail for 32 bits yet pass for 64, and a fourth
  // byte fails for 16 bits. Input that ends within the limit reports the end of input instead.
  const Case cases[] = {
      {{}, 0, std::nullopt, "Reached EOF", 0},
      {{0x00}, 1, 0, "", 1},
      {{0x01}, 0, 1, "", 1},
      {{0x01}, 2, -1, "", 1},
      {{0x02}, 3, 1, "", 1},
      {{0x80, 0x01}, 0, 128, "", 2},
      {{0x80, 0x01}, 1, 64, "", 2},
      {{0xFF, 0xFF, 0xFF, 0xFF, 0x0F}, 0, 4294967295, "", 5},
      {{0x80, 0x80, 0x80, 0x80, 0x80, 0x00}, 0, std::nullopt, "Unterminated varint", 6},
      {{0x80, 0x80, 0x80, 0x80, 0x80, 0x00}, 1, std::nullopt, "Unterminated varint", 6},
      {{0x80, 0x80, 0x80, 0x80, 0x80, 0x00}, 2, 0, "", 6},
      {{0x80, 0x80, 0x80}, 3, std::nullopt, "Reached EOF", 3},
      {{0x80, 0x80, 0x80, 0x01}, 3, std::nullopt, "Unterminated varint", 4},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& k = cases[i];
    SCOPED_TRACE(i);
    size_t pos = 0;
    std::span<const uint8_t> in(k.bytes);
    std::optional<int64_t> got;
    std::string msg;
    // Generic because each reader returns another integer type; widening to 64 bits keeps the
    // largest unsigned 32-bit value intact.
    auto take = [&](auto r) {
      if (r.has_value()) {
        got = int64_t(*r);
      } else {
        msg = r.error().message();
      }
    };
    switch (k.reader) {
      case 0:
        take(read_varint_u32(in, pos));
        break;
      case 1:
        take(read_varint_i32(in, pos));
        break;
      case 2:
        take(read_varint_i64(in, pos));
        break;
      default:
        take(read_varint_i16(in, pos));
        break;
    }
    // On failure `got` stays empty, and on success `msg` does, so these comparisons also prove
    // which outcome occurred.
    EXPECT_EQ(got, k.value);
    EXPECT_EQ(msg, k.message);
    // The position counts after failures too, including the byte that broke the length limit.
    EXPECT_EQ(pos, k.consumed);
  }
}

}  // namespace
}  // namespace vexil::parquet::format
