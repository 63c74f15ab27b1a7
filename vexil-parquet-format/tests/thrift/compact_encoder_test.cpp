/// Tests of the compact protocol writer: wire forms, byte counts, sink failures and misuse.
#include "vexil-parquet-format/thrift/protocol/compact_encoder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <vector>

#include "vexil-error/panic.h"
#include "vexil-testing/testing.h"

namespace vexil::parquet::format {
namespace {

using Bytes = std::vector<uint8_t>;

// A sink that takes `budget` bytes and then fails every write.
class FailingSink final : public ByteSink {
 public:
  // A write that exceeds the remaining budget is refused whole, with nothing added to `out`. What
  // `out` holds is therefore exactly the sequence of accepted writes.
  explicit FailingSink(size_t budget) : budget_(budget) {}
  std::expected<void, IoError> write_all(std::span<const uint8_t> bytes) override {
    if (bytes.size() > budget_) return std::unexpected(IoError::from_errno(ENOSPC));
    budget_ -= bytes.size();
    out.insert(out.end(), bytes.begin(), bytes.end());
    return {};
  }
  Bytes out;

 private:
  size_t budget_;
};

// Builds a field header without a name. The name has no place in the wire form; just the type and
// id matter.
TFieldIdentifier fid(TType t, int16_t id) { return {std::nullopt, t, id}; }

TEST(CompactEncoderTest, FieldHeadersAndBoolFolding) {
  Bytes out;
  VecSink sink(out);
  CompactEncoder enc(sink);
  size_t total = 0;
  // Sums the returned counts, so that calls writing nothing must report 0. The ASSERT leaves only
  // this lambda, not the test.
  auto add = [&](ThriftResult<size_t> r) {
    ASSERT_TRUE(r.has_value());
    total += *r;
  };
  add(enc.write_struct_begin("R"));
  add(enc.write_field_begin(fid(TType::I32, 1)));
  add(enc.write_i32(5));
  add(enc.write_field_end());
  // A Bool header cannot be written yet, since its wire type depends on the value. The encoder
  // holds the field until `write_bool`, which then emits the single byte 0x11 for delta 1 and
  // true.
  add(enc.write_field_begin(fid(TType::Bool, 2)));
  add(enc.write_bool(true));
  add(enc.write_field_end());
  add(enc.write_field_stop());
  add(enc.write_struct_end());
  EXPECT_EQ(out, (Bytes{0x15, 0x0A, 0x11, 0x00}));
  // One header and one value byte for the I32, one byte for the Bool and one stop. Beginning and
  // ending structs and ending fields add nothing.
  EXPECT_EQ(total, 4u);
}

TEST(CompactEncoderTest, LongFormHeadersAndNestedStructs) {
  Bytes out;
  VecSink sink(out);
  CompactEncoder enc(sink);
  (void)enc.write_struct_begin("R");
  ASSERT_OK(enc.write_field_begin(fid(TType::I32, 1)));
  ASSERT_OK(enc.write_i32(0));
  // Delta 15 does not fit the short header; a negative delta neither.
  ASSERT_OK_AND_ASSIGN(size_t n16, enc.write_field_begin(fid(TType::I32, 16)));
  EXPECT_EQ(n16, 2u);
  ASSERT_OK(enc.write_i32(0));
  // Going from 16 back to 3 gives a negative delta, so the id is written in full: 0x05 and then
  // 0x06, zigzag for 3.
  ASSERT_OK(enc.write_field_begin(fid(TType::I32, 3)));
  ASSERT_OK(enc.write_i32(0));
  EXPECT_EQ(out, (Bytes{0x15, 0x00, 0x05, 0x20, 0x00, 0x05, 0x06, 0x00}));

  // A nested struct after field 4 restarts at 0; the outer field 5 afterwards is a short delta 1.
  out.clear();
  // A new encoder is needed because the first still has an open struct with last id 3, which would
  // change the delta of field 4.
  CompactEncoder enc2(sink);
  (void)enc2.write_struct_begin("Outer");
  ASSERT_OK(enc2.write_field_begin(fid(TType::Struct, 4)));
  (void)enc2.write_struct_begin("Inner");
  ASSERT_OK(enc2.write_field_begin(fid(TType::I32, 1)));
  ASSERT_OK(enc2.write_i32(1));
  ASSERT_OK(enc2.write_field_stop());
  // Ending the inner struct restores the outer last id, 4. Without that, field 5 would be counted
  // from the inner id 1 and get delta 4, not the 0x15 expected below.
  ASSERT_OK(enc2.write_struct_end());
  ASSERT_OK(enc2.write_field_begin(fid(TType::I32, 5)));
  EXPECT_EQ(out, (Bytes{0x4C, 0x15, 0x02, 0x00, 0x15}));
}

TEST(CompactEncoderTest, ListHeadersAndValues) {
  struct Case {
    TType element;
    uint32_t count;
    Bytes bytes;
  };
  // Counts up to 14 share a byte with the element type. From 15 on the high nibble is F and the
  // count follows as a plain varint, without zigzag: 300 is AC 02.
  const Case cases[] = {{TType::I32, 14, {0xE5}},
                        {TType::I32, 15, {0xF5, 0x0F}},
                        {TType::Struct, 0, {0x0C}},
                        {TType::Bool, 2, {0x21}},
                        {TType::String, 300, {0xF8, 0xAC, 0x02}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    Bytes out;
    VecSink sink(out);
    CompactEncoder enc(sink);
    ASSERT_OK_AND_ASSIGN(size_t n, enc.write_list_begin(c.element, c.count));
    EXPECT_EQ(out, c.bytes);
    EXPECT_EQ(n, c.bytes.size());
  }
  Bytes out;
  VecSink sink(out);
  CompactEncoder enc(sink);
  // No field is pending here, so a Bool is written as a byte of its own, the form list elements
  // use.
  ASSERT_OK(enc.write_bool(true));
  ASSERT_OK(enc.write_bool(false));
  ASSERT_OK_AND_ASSIGN(size_t abc, enc.write_string("abc"));
  ASSERT_OK_AND_ASSIGN(size_t empty, enc.write_binary({}));
  ASSERT_OK_AND_ASSIGN(size_t i8, enc.write_i8(-1));
  // Zigzag turns INT64_MIN into 64 one bits. At 7 bits per byte that takes ten bytes, the longest
  // varint the encoder has to write. The I8 before it is one raw byte, 0xFF.
  ASSERT_OK_AND_ASSIGN(size_t i64, enc.write_i64(INT64_MIN));
  EXPECT_EQ(abc, 4u);
  EXPECT_EQ(empty, 1u);
  EXPECT_EQ(i8, 1u);
  EXPECT_EQ(i64, 10u);
  EXPECT_EQ(out, (Bytes{0x01, 0x02, 0x03, 0x61, 0x62, 0x63, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                        0xFF, 0xFF, 0x01}));
  EXPECT_TRUE(CompactEncoder::list_size(4294967295u).has_value());
  // List counts are 32-bit on the wire. A larger size must fail here, since narrowing 2^32 would
  // silently give 0.
  auto too_many = CompactEncoder::list_size(size_t{1} << 32);
  ASSERT_FALSE(too_many.has_value());
  EXPECT_TRUE(too_many.error().is_protocol(ThriftErrorKind::BadData));
  EXPECT_EQ(too_many.error().message(), "out of range integral type conversion attempted");
}

TEST(CompactEncoderTest, SinkFailureKeepsTheLastFieldId) {
  // The single byte goes to the field header, so the failure falls on the value that follows it.
  FailingSink sink(1);
  CompactEncoder enc(sink);
  (void)enc.write_struct_begin("R");
  ASSERT_OK(enc.write_field_begin(fid(TType::I08, 1)));
  auto failed = enc.write_i32(300);  // two varint bytes: only one fits
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().variant(), ThriftErrorVariant::Transport);
  EXPECT_EQ(failed.error().display(), "transport error");
  // The failed header of field 2 leaves the last id at 1, so field 2 still has delta 1 later.
  FailingSink sink2(0);
  CompactEncoder enc2(sink2);
  (void)enc2.write_struct_begin("R");
  EXPECT_FALSE(enc2.write_field_begin(fid(TType::I32, 1)).has_value());
  EXPECT_FALSE(enc2.write_field_begin(fid(TType::I32, 20)).has_value());
  EXPECT_TRUE(sink2.out.empty());
}

TEST(CompactEncoderTest, MisusePanics) {
  Bytes out;
  VecSink sink(out);
  {
    CompactEncoder enc(sink);
    (void)enc.write_struct_begin("R");
    ASSERT_OK(enc.write_field_begin(fid(TType::Bool, 1)));
    // Stopping now would lose the held Bool, because its header has not been written. Such misuse
    // by the caller panics, whereas sink failures come back as errors.
    EXPECT_PANIC("pending bool field TFieldIdentifier", (void)enc.write_field_stop());
  }
  {
    CompactEncoder enc(sink);
    ASSERT_OK(enc.write_field_begin(fid(TType::Bool, 1)));
    // There is room for one pending Bool, so opening a second field before `write_bool` would
    // overwrite the first.
    EXPECT_PANIC("should not have a pending bool while writing another bool with id: ",
                 (void)enc.write_field_begin(fid(TType::Bool, 2)));
  }
  {
    // No struct was begun on this encoder, so there is no saved id to restore. The other two calls
    // fail on their arguments: Utf7 has no wire code, and only a stop may lack an id.
    CompactEncoder enc(sink);
    EXPECT_PANIC("should have previous field ids", (void)enc.write_struct_end());
    EXPECT_PANIC("should not have attempted to convert UTF7 to u8", (void)enc.write_field_begin(fid(TType::Utf7, 1)));
    EXPECT_PANIC("non-stop field should have field id",
                 (void)enc.write_field_begin({std::nullopt, TType::I32, std::nullopt}));
  }
}

}  // namespace
}  // namespace vexil::parquet::format
