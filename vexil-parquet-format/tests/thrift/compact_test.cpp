/// Tests of the compact protocol reader: wire forms, budget, skip depth and malformed input.
#include "vexil-parquet-format/thrift/protocol/compact.h"

#include <gtest/gtest.h>

#include <vector>

#include "vexil-error/panic.h"
#include "vexil-parquet-format/thrift/varint/decode.h"
#include "vexil-testing/testing.h"

namespace vexil::parquet::format {
namespace {

using Bytes = std::vector<uint8_t>;

// The default budget is far above what the small inputs charge, so the limit matters just in tests
// that pass their own.
CompactDecoder decoder(const Bytes& b, uint64_t budget = 1 << 20) { return CompactDecoder(b, budget); }

template <class T>
std::string error_message(const ThriftResult<T>& r) {
  return r.has_value() ? std::string("<ok>") : r.error().message();
}

TEST(CompactDecoderTest, VarintsAndZigzag) {
  struct Case {
    Bytes bytes;
    int64_t i64;
  };
  // Signed values through the I64 reader; the unsigned examples through the length reader.
  const Case cases[] = {{{0x00}, 0},
                        {{0x01}, -1},
                        {{0x02}, 1},
                        {{0x03}, -2},
                        {{0x80, 0x01}, 64},
                        {{0xD8, 0x04}, 300},
                        {{0xD7, 0x04}, -300},
                        {{0xFE, 0xFF, 0x03}, 32767},
                        {{0xFF, 0xFF, 0x03}, -32768},
                        {{0xFF, 0xFF, 0xFF, 0xFF, 0x0F}, -2147483648LL},
                        {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}, INT64_MIN}};
  // Zigzag puts the sign in the lowest bit. D8 04 is 88 + 512 = 600, which is even and gives 300;
  // D7 04 is 599, which is odd and gives -300.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.i64);
    CompactDecoder dec = decoder(c.bytes);
    ASSERT_OK_AND_ASSIGN(int64_t v, dec.read_i64());
    EXPECT_EQ(v, c.i64);
    EXPECT_EQ(dec.position(), c.bytes.size());
  }
  // Lengths and counts have no sign and skip the zigzag step: AC 02 is 44 + 256 = 300, not 150.
  const std::pair<Bytes, uint32_t> unsigned_cases[] = {
      {{0x00}, 0}, {{0x7F}, 127}, {{0x80, 0x01}, 128}, {{0xAC, 0x02}, 300}, {{0xFF, 0xFF, 0xFF, 0xFF, 0x0F}, 4294967295u}};
  for (const auto& [bytes, value] : unsigned_cases) {
    size_t pos = 0;
    ASSERT_OK_AND_ASSIGN(uint32_t v, read_varint_u32(bytes, pos));
    EXPECT_EQ(v, value);
  }
  // I32 minimum round trip, and I16 values reduced to 16 bits.
  Bytes min32 = {0xFF, 0xFF, 0xFF, 0xFF, 0x0F};
  ASSERT_OK_AND_ASSIGN(int32_t m, decoder(min32).read_i32());
  EXPECT_EQ(m, INT32_MIN);
  Bytes i16a = {0xFE, 0xFF, 0x07}, i16b = {0xFF, 0xFF, 0x07};
  // FE FF 07 is 131070, which zigzag turns into 65535; kept to 16 bits that is -1. FF FF 07 gives
  // -65536, whose low 16 bits are 0. Values out of range wrap and raise no error.
  ASSERT_OK_AND_ASSIGN(int16_t a, decoder(i16a).read_i16());
  ASSERT_OK_AND_ASSIGN(int16_t b, decoder(i16b).read_i16());
  EXPECT_EQ(a, -1);
  EXPECT_EQ(b, 0);
}

TEST(CompactDecoderTest, VarintFraming) {
  struct Case {
    Bytes bytes;
    int width;  // 16, 32, 64 or 0 for the unsigned length reader
    const char* message;
    size_t consumed;
  };
  // A 16-bit varint may take three bytes and a 32-bit one five. The error for an overlong one
  // comes after reading one byte more, so 4 and 6 bytes are consumed. If the input ends first, the
  // error is EOF. The same six bytes are valid at 64 bits.
  const Case cases[] = {
      {{}, 32, "Reached EOF", 0},
      {{0x80, 0x80, 0x80, 0x01}, 16, "Unterminated varint", 4},
      {{0x80, 0x80, 0x80}, 16, "Reached EOF", 3},
      {{0x80, 0x80, 0x80, 0x80, 0x80, 0x00}, 32, "Unterminated varint", 6},
      {{0x80, 0x80, 0x80, 0x80, 0x80, 0x00}, 0, "Unterminated varint", 6},
      {{0x80, 0x80, 0x80, 0x80, 0x80, 0x00}, 64, "<ok>", 6},
      {{0x80, 0x80}, 64, "Reached EOF", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.width << " " << c.message);
    size_t pos = 0;
    std::string msg;
    switch (c.width) {
      case 16: msg = error_message(read_varint_i16(c.bytes, pos)); break;
      case 32: msg = error_message(read_varint_i32(c.bytes, pos)); break;
      case 64: msg = error_message(read_varint_i64(c.bytes, pos)); break;
      default: msg = error_message(read_varint_u32(c.bytes, pos)); break;
    }
    EXPECT_EQ(msg, c.message);
    // `pos` moves past the bytes read even on failure, so a caller cannot retry from it without
    // saving the old position.
    EXPECT_EQ(pos, c.consumed);
  }
  size_t pos = 0;
  Bytes eof;
  auto r = read_varint_i32(eof, pos);
  ASSERT_FALSE(r.has_value());
  // Running out of input has its own kind, so it can be told apart from malformed data.
  EXPECT_TRUE(r.error().is_transport(TransportErrorKind::EndOfFile));
  EXPECT_EQ(r.error().display(), "end of file");
}

TEST(CompactDecoderTest, FieldHeaders) {
  // 0x15, 0x16: ids 1 (I32) and 2 (I64); then 05 28: id 20 (I32) in the long form; 0x30 is a stop.
  Bytes b = {0x15, 0x00, 0x16, 0x00, 0x05, 0x28, 0x00, 0x30};
  CompactDecoder dec = decoder(b);
  ASSERT_OK(dec.read_struct_begin());
  // The first two ids come from deltas, 0 + 1 and 1 + 1. The third is written in full as 0x28,
  // zigzag for 20, and does not depend on the one before.
  const std::pair<TType, int16_t> expected[] = {{TType::I32, 1}, {TType::I64, 2}, {TType::I32, 20}};
  for (const auto& [type, id] : expected) {
    ASSERT_OK_AND_ASSIGN(TFieldIdentifier f, dec.read_field_begin());
    EXPECT_EQ(f.field_type, type);
    EXPECT_EQ(f.id, id);
    EXPECT_FALSE(f.name.has_value());
    // The value has to be consumed before the next header is read; otherwise its bytes would be
    // taken for a header.
    ASSERT_OK(dec.skip(f.field_type));
  }
  ASSERT_OK_AND_ASSIGN(TFieldIdentifier stop, dec.read_field_begin());
  // Only the low nibble decides: 0x30 is a stop although its high nibble is 3. A stop carries no
  // id.
  EXPECT_EQ(stop.field_type, TType::Stop);
  EXPECT_FALSE(stop.id.has_value());
  ASSERT_OK(dec.read_struct_end());

  // 0x01 0x02: Bool field id 1 (zigzag id) holding true; skipping it reads nothing more.
  Bytes boolf = {0x01, 0x02};
  CompactDecoder d2 = decoder(boolf);
  ASSERT_OK_AND_ASSIGN(TFieldIdentifier f, d2.read_field_begin());
  EXPECT_EQ(f.field_type, TType::Bool);
  EXPECT_EQ(f.id, 1);
  // The value came with the header and is held by the decoder. Skipping must drop the held value
  // and read no byte, so the position stays at 2.
  ASSERT_OK(d2.skip(TType::Bool));
  EXPECT_EQ(d2.position(), 2u);
  Bytes boolt = {0x11};
  CompactDecoder d3 = decoder(boolt);
  ASSERT_OK(d3.read_field_begin());
  ASSERT_OK_AND_ASSIGN(bool v, d3.read_bool());
  EXPECT_TRUE(v);
}

TEST(CompactDecoderTest, ListHeaders) {
  struct Case {
    Bytes bytes;
    TType type;
    uint32_t size;
    const char* error;
  };
  // The high nibble is the count and the low one the element type. F5 03 is accepted although 3
  // would fit the short form. Type 2, which stands for false in a field header, is not a valid
  // element type.
  const Case cases[] = {
      {{0x11}, TType::Bool, 1, nullptr},      {{0x29}, TType::List, 2, nullptr},
      {{0x1A}, TType::Set, 1, nullptr},       {{0x0C}, TType::Struct, 0, nullptr},
      {{0xF8, 0x0F}, TType::String, 15, nullptr}, {{0xF5, 0x03}, TType::I32, 3, nullptr},
      {{0x12}, TType::Stop, 0, "cannot convert 2 into TType"},
      {{0x1D}, TType::Stop, 0, "cannot convert 13 into TType"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes[0]);
    CompactDecoder dec = decoder(c.bytes);
    auto r = dec.read_list_begin();
    // A null `error` marks a row that should succeed. Failing rows leave the loop body early, so
    // their type and size are placeholders.
    if (c.error != nullptr) {
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error().message(), c.error);
      EXPECT_TRUE(r.error().is_protocol(ThriftErrorKind::BadData));
      continue;
    }
    ASSERT_OK(r);
    EXPECT_EQ(r->element_type, c.type);
    EXPECT_EQ(r->size, c.size);
  }
}

TEST(CompactDecoderTest, MalformedInput) {
  struct Case {
    const char* name;
    Bytes bytes;
    uint64_t budget;
    const char* message;
    const char* display;
  };
  // Each input is skipped as one struct.
  const Case cases[] = {
      {"field type 13", {0x1D}, 100, "cannot convert 13 into TType", "bad data"},
      {"bad bool byte", {0x19, 0x11, 0x05}, 100, "cannot convert 5 into bool", "bad data"},
      {"no stop byte", {0x15, 0x02}, 100, "failed to fill whole buffer", "end of file"},
      {"empty input", {}, 100, "failed to fill whole buffer", "end of file"},
      {"budget 1", {0x00}, 1, "The thrift file would allocate more bytes than allowed", "message too long"},
      {"list over budget", {0x19, 0xF5, 0x64}, 2 + 799, "The thrift file would allocate more bytes than allowed",
       "message too long"},
      {"string over budget", {0x18, 0x04, 'a', 'b', 'c', 'd', 0x00}, 2 + 3,
       "The thrift file would allocate more bytes than allowed", "message too long"},
      {"bad utf-8", {0x18, 0x02, 0xFF, 0xFE, 0x00}, 100, "invalid utf-8 sequence of 1 bytes from index 0", "bad data"},
      {"cut utf-8", {0x18, 0x02, 'a', 0xE2, 0x00}, 100, "incomplete utf-8 byte sequence from index 1", "bad data"},
      {"stop element", {0x19, 0x10}, 100, "cannot skip field type Stop", "protocol error"},
      {"binary past end", {0x18, 0x0A, 1, 2, 3, 4}, 100, "failed to fill whole buffer", "end of file"},
      {"unterminated id", {0x05, 0x80, 0x80, 0x80, 0x01}, 100, "Unterminated varint", "transport error"},
  };
  // Skipping checks content as well as framing: bad UTF-8 and a bool byte of 5 fail even though
  // the values are dropped. The list row has 100 elements, costing 800 after the struct's 2, so a
  // budget of 801 is one short. "stop element" is a list of one element with type 0, which has no
  // value form to skip.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CompactDecoder dec = decoder(c.bytes, c.budget);
    auto r = dec.skip(TType::Struct);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message(), c.message);
    // The message gives the detail and `display` the kind of error, so both are pinned: one
    // display, such as "bad data", covers several messages.
    EXPECT_EQ(r.error().display(), c.display);
  }
}

TEST(CompactDecoderTest, BudgetBoundaries) {
  // An empty struct needs exactly 2.
  Bytes empty = {0x00};
  CompactDecoder d1 = decoder(empty, 2);
  ASSERT_OK(d1.skip(TType::Struct));
  EXPECT_EQ(d1.budget(), 0u);
  // A string whose length equals the budget leaves 0.
  Bytes s = {0x03, 'a', 'b', 'c'};
  CompactDecoder d2 = decoder(s, 3);
  ASSERT_OK_AND_ASSIGN(std::string text, d2.read_string());
  EXPECT_EQ(text, "abc");
  // Just the three content bytes are charged; the length prefix is free. A charge equal to the
  // budget still passes.
  EXPECT_EQ(d2.budget(), 0u);
  // 100 elements need 800.
  Bytes l = {0xF5, 0x64};
  CompactDecoder d3 = decoder(l, 800);
  // The charge of 8 per element is made at the list header, before an element is read, and here
  // none follow.
  ASSERT_OK(d3.read_list_begin());
  EXPECT_EQ(d3.budget(), 0u);
  CompactDecoder d4 = decoder(l, 799);
  EXPECT_FALSE(d4.read_list_begin().has_value());
  // A refused charge takes nothing, so the budget reads 799 as before.
  EXPECT_EQ(d4.budget(), 799u);
}

TEST(CompactDecoderTest, SkipDepth) {
  // n nested structs (field 1 of each holds the next), the innermost optionally with an I32 field.
  auto nested = [](int n, bool inner_i32) {
    Bytes b;
    // One header fewer than structs, because the outermost is opened by the call to `skip` itself.
    // Each struct then needs its own stop, n in all.
    for (int i = 1; i < n; ++i) b.push_back(0x1C);
    if (inner_i32) {
      b.push_back(0x15);
      b.push_back(0x02);
    }
    for (int i = 0; i < n; ++i) b.push_back(0x00);
    return b;
  };
  Bytes ok64 = nested(64, false);
  ASSERT_OK(decoder(ok64).skip(TType::Struct));
  // A value inside the 64th struct sits at level 65, so even a plain I32 there is too deep. The
  // limit keeps nested input from driving the recursion without bound.
  Bytes i32at65 = nested(64, true);
  auto r1 = decoder(i32at65).skip(TType::Struct);
  ASSERT_FALSE(r1.has_value());
  EXPECT_EQ(r1.error().message(), "cannot parse past I32");
  EXPECT_EQ(r1.error().display(), "maximum skip depth reached");
  Bytes s65 = nested(65, false);
  auto r2 = decoder(s65).skip(TType::Struct);
  ASSERT_FALSE(r2.has_value());
  // The error names the type that would have been entered next: the 65th struct here, the I32
  // above.
  EXPECT_EQ(r2.error().message(), "cannot parse past Struct");
}

TEST(CompactDecoderTest, FieldIdsAndMaps) {
  // Ids 5, 3, 5: read without complaint; the record reader keeps the last value.
  Bytes b = {0x55, 0x02, 0x05, 0x06, 0x04, 0x25, 0x08, 0x00};
  CompactDecoder dec = decoder(b);
  int32_t five = 0;
  std::vector<int16_t> ids;
  ASSERT_OK(read_struct_fields(dec, [&](int16_t id, TType) -> ThriftResult<bool> {
    ids.push_back(id);
    // Returning false leaves the value unread, and `read_struct_fields` skips it by its wire type.
    // Reading it and then returning false would skip a second value.
    if (id != 5) return false;
    VEXIL_EXPECTED_ASSIGN_OR_RETURN(five, dec.read_i32());
    return true;
  }));
  EXPECT_EQ(ids, (std::vector<int16_t>{5, 3, 5}));
  // Field 5 comes first with 1 and again with 4. The callback assigns each time, so the last value
  // stays.
  EXPECT_EQ(five, 4);
  EXPECT_EQ(dec.position(), b.size());

  // A map with count 0 is one byte; a map of two I32 -> String entries is skipped whole.
  Bytes m0 = {0x00};
  CompactDecoder dm = decoder(m0);
  // An empty map has no byte for its key and value types, so skipping must stop after the count.
  ASSERT_OK(dm.skip(TType::Map));
  EXPECT_EQ(dm.position(), 1u);
  Bytes m2 = {0x02, 0x58, 0x02, 0x01, 'a', 0x04, 0x00};
  CompactDecoder dm2 = decoder(m2);
  // The count 2 is followed by 0x58, I32 keys and String values, then the entries 1 -> "a" and 2
  // -> "". The last byte is the empty string's length, not a stop.
  ASSERT_OK(dm2.skip(TType::Map));
  EXPECT_EQ(dm2.position(), m2.size());

  // Last id 32767 plus a delta of 1 overflows 16 bits.
  Bytes over = {0x05, 0xFE, 0xFF, 0x03, 0x00, 0x15};
  CompactDecoder dov = decoder(over);
  // FE FF 03 is 65534, zigzag for 32767, the largest id. The next header, 0x15, adds 1, and the
  // sum must be refused because wrapping would give a negative id.
  ASSERT_OK(dov.read_field_begin());
  ASSERT_OK(dov.read_i32());
  auto r = dov.read_field_begin();
  ASSERT_FALSE(r.has_value());
  // The overflow is reported under the SkipDepth kind with an empty message, so only the kind
  // identifies it.
  EXPECT_TRUE(r.error().is_protocol(ThriftErrorKind::SkipDepth));
  EXPECT_EQ(r.error().message(), "");
}

TEST(CompactDecoderTest, RequiredFieldsAndDebugForms) {
  // The caller passes whether the field was seen, and the name goes into the message unchanged.
  // The record readers produce messages of this same form.
  auto r = CompactDecoder::verify_required_field_exists("KeyValue.key", false);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message(), "missing required field KeyValue.key");
  EXPECT_EQ(r.error().display(), "protocol error");
  EXPECT_OK(CompactDecoder::verify_required_field_exists("KeyValue.key", true));
  TFieldIdentifier f{std::nullopt, TType::Stop, std::nullopt};
  // A stop has no id, so asking for one is an error. The message prints the whole identifier.
  auto id = CompactDecoder::field_id(f);
  ASSERT_FALSE(id.has_value());
  EXPECT_EQ(id.error().message(),
            "missing field in in TFieldIdentifier { name: None, field_type: Stop, id: None }");
  EXPECT_EQ(ThriftError::alloc_failure(true).display(), "message too long");
  EXPECT_EQ(ttype_display_name(TType::Utf7), "UTF7");
  Bytes none;
  CompactDecoder dec = decoder(none);
  // Ending a struct that was never begun is a mistake in the calling code, not in the input, so it
  // panics and returns no error.
  EXPECT_PANIC("should have previous field ids", (void)dec.read_struct_end());
}

}  // namespace
}  // namespace vexil::parquet::format
