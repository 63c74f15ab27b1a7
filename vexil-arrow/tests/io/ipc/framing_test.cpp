/// IPC framing: the bytes of an encapsulated message, the end-of-stream marker, the file tail, the
/// footer's lists and the batch headers of messages.
#include "vexil-arrow/io/ipc/framing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "format_generated.h"
#include "vexil-arrow/io/ipc/framing_internal.h"
#include "vexil-testing/testing.h"

namespace vexil::arrow::ipc {
namespace {

namespace f = fb;

std::vector<uint8_t> filled(size_t n, uint8_t v) { return std::vector<uint8_t>(n, v); }

// Each case is checked against a byte image built by hand. With a 13-byte message the eight prefix
// bytes and the message make 21, padded to 24, and the length field holds 24 - 8 = 16. A 100-byte
// body grows to 128, while a 64-byte one gains no padding.
TEST(IpcFramingTest, MessageFramingPadsMetadataToEightAndBodyToSixtyFour) {
  struct Case {
    size_t message;
    size_t body;
    // The length field counts the message and its padding but not the eight prefix bytes, so meta
    // is length_field + 8 in each row, down to the empty message with 0 and 8.
    uint32_t length_field;
    size_t meta;
    size_t padded_body;
  };
  const Case cases[] = {
      {13, 0, 16, 24, 0}, {16, 0, 16, 24, 0}, {8, 0, 8, 16, 0},
      {8, 100, 8, 16, 128}, {8, 64, 8, 16, 64}, {0, 0, 0, 8, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.message) + " + " + std::to_string(c.body));
    EncodedIpcMessage m{filled(c.message, 0xAB), filled(c.body, 0xCD)};
    VecSink sink;
    ASSERT_OK_AND_ASSIGN(auto sizes, write_ipc_message(sink, m));
    EXPECT_EQ(sizes.first, c.meta);
    EXPECT_EQ(sizes.second, c.padded_body);
    std::vector<uint8_t> want = {0xFF, 0xFF, 0xFF, 0xFF};
    // The length is pushed lowest byte first, so the expected image is little-endian whatever the
    // byte order of the host.
    for (int i = 0; i < 4; ++i) want.push_back(uint8_t(c.length_field >> (8 * i)));
    want.insert(want.end(), c.message, 0xAB);
    // Resizing to the padded size appends the zero padding, for example three zeros after 8 + 13
    // bytes. This must come before the body is inserted, for the body starts at the padded end.
    want.resize(c.meta, 0);
    want.insert(want.end(), c.body, 0xCD);
    want.resize(c.meta + c.padded_body, 0);
    EXPECT_EQ(sink.bytes(), want);
  }
}

TEST(IpcFramingTest, EndOfStreamMarker) {
  VecSink sink;
  // A continuation of length 0 has no metadata after it, so the whole marker is the eight prefix
  // bytes.
  ASSERT_OK_AND_ASSIGN(size_t n, write_ipc_continuation(sink, 0));
  EXPECT_EQ(n, 8u);
  EXPECT_EQ(sink.bytes(), (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}));
}

// A sink that takes at most three bytes per call, then refuses everything after a budget.
class ShortSink final : public ByteSink {
 public:
  explicit ShortSink(size_t budget) : budget_(budget) {}
  Result<size_t> write_some(std::span<const uint8_t> bytes) override {
    // Once the budget is used up this returns 0 as a success, not as an error. A caller that only
    // looked for errors would loop here forever, so the writer has to treat a zero count as a
    // failure itself.
    const size_t n = std::min({bytes.size(), size_t(3), budget_});
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.begin() + ptrdiff_t(n));
    budget_ -= n;
    return n;
  }
  // Holds just the bytes that were accepted, so a test can see how far a failed write came.
  std::vector<uint8_t> bytes_;
  size_t budget_;
};

TEST(IpcFramingTest, PartialWritesAreRepeatedAndAZeroWriteFails) {
  // The framed message takes 24 + 64 = 88 bytes, which at three bytes per call needs at least 30
  // calls. A budget of 1000 covers it, and the result must match the sink that takes everything.
  EncodedIpcMessage m{filled(13, 1), filled(5, 2)};
  ShortSink enough(1000);
  ASSERT_OK(write_ipc_message(enough, m));
  VecSink whole;
  ASSERT_OK(write_ipc_message(whole, m));
  EXPECT_EQ(enough.bytes_, whole.bytes());
  // Ten bytes cover the prefix and two bytes of the message, so the write stops inside the
  // metadata. The accepted bytes stay in the sink, since nothing is rolled back.
  ShortSink stuck(10);
  auto r = write_ipc_message(stuck, m);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind(), ErrorKind::IO);
  EXPECT_NE(r.error().display().find("failed to write whole buffer"), std::string::npos);
  EXPECT_EQ(stuck.bytes_.size(), 10u);
}

// Builds the last ten bytes of a file: the footer length in four bytes, then six bytes of magic
// without the terminating zero. The magic passed in must have at least six characters.
std::array<uint8_t, 10> tail_of(int32_t length, const char* magic) {
  std::array<uint8_t, 10> t{};
  std::memcpy(t.data(), &length, 4);
  std::memcpy(t.data() + 4, magic, 6);
  return t;
}

TEST(IpcFramingTest, FileTail) {
  // The second argument comes back unchanged as the first of the pair, next to the footer length
  // read from the tail.
  ASSERT_OK_AND_ASSIGN(auto ok_tail, ipc_file_tail(tail_of(40, "ARROW1"), 500));
  EXPECT_EQ(ok_tail.first, 500u);
  EXPECT_EQ(ok_tail.second, 40u);
  struct Case {
    std::array<uint8_t, 10> tail;
    const char* text;
  };
  // The Feather mark lies where the footer length would be, and the last six bytes are no valid
  // magic. The case thus requires the Feather text to win over InvalidFooter.
  std::array<uint8_t, 10> feather = tail_of(0, "xxxxxx");
  std::memcpy(feather.data(), "FEA1", 4);
  const Case cases[] = {
      {tail_of(-1, "ARROW1"), "out-of-spec: NegativeFooterLength"},
      {feather, "feather v1 not supported"},
      {tail_of(7, "ARROW2"), "out-of-spec: InvalidFooter"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto r = ipc_file_tail(c.tail, 100);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind(), ErrorKind::ComputeError);
    EXPECT_EQ(r.error().message(), c.text);
  }
}

// Builds a footer with chosen parts left out. A negative count of dictionaries leaves the list
// out, while 0 writes an empty one; empty_batches matters only when batches is true.
std::vector<uint8_t> footer_bytes(bool batches, bool empty_batches, int dictionaries, bool schema) {
  flatbuffers::FlatBufferBuilder b;
  // An offset left at its default is null, and flatbuffers then omits the field from the table,
  // which is how a missing schema or list is made.
  flatbuffers::Offset<f::Schema> s;
  if (schema) s = f::CreateSchema(b, 0, b.CreateVector(std::vector<flatbuffers::Offset<f::Field>>{}));
  std::vector<f::Block> blocks;
  if (!empty_batches) blocks.emplace_back(72, 128, 64);
  flatbuffers::Offset<flatbuffers::Vector<const f::Block*>> rb, dict;
  if (batches) rb = b.CreateVectorOfStructs(blocks);
  if (dictionaries >= 0) dict = b.CreateVectorOfStructs(std::vector<f::Block>(size_t(dictionaries), f::Block(8, 16, 0)));
  b.Finish(f::CreateFooter(b, 4, s, dict, rb));
  return std::vector<uint8_t>(b.GetBufferPointer(), b.GetBufferPointer() + b.GetSize());
}

TEST(IpcFramingTest, FooterLists) {
  // A list that is absent must decode to an empty optional, and the second call shows that a list
  // of no entries stays a present, empty one.
  ASSERT_OK_AND_ASSIGN(IpcFileMetadata m, decode_ipc_footer(footer_bytes(true, false, -1, true), 99));
  EXPECT_EQ(m.blocks, (std::vector<IpcBlock>{{72, 128, 64}}));
  EXPECT_FALSE(m.dictionaries.has_value());
  EXPECT_EQ(m.size, 99u);
  ASSERT_OK_AND_ASSIGN(m, decode_ipc_footer(footer_bytes(true, true, 0, true), 0));
  EXPECT_TRUE(m.blocks.empty());
  ASSERT_TRUE(m.dictionaries.has_value());
  EXPECT_TRUE(m.dictionaries->empty());
  // This decoder returns the record batch blocks alone; the two dictionary blocks of the footer do
  // not add to the count.
  ASSERT_OK_AND_ASSIGN(auto blocks, decode_ipc_footer_blocks(footer_bytes(true, false, 2, true)));
  EXPECT_EQ(blocks.size(), 1u);

  struct Case {
    std::vector<uint8_t> footer;
    const char* text;
  };
  // The first case lacks both the batches and the schema, which fixes the order of the checks: the
  // batches are reported first.
  const Case cases[] = {
      {footer_bytes(false, false, -1, false), "out-of-spec: MissingRecordBatches"},
      {footer_bytes(true, false, -1, false), "out-of-spec: MissingSchema"},
      {filled(12, 0xEE), "out-of-spec: InvalidFlatbufferFooter"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto r = decode_ipc_footer(c.footer, 0);
    ASSERT_FALSE(r.has_value());
    // Only the start of the message is compared, which leaves room for details after the text.
    EXPECT_EQ(r.error().message().substr(0, std::string_view(c.text).size()), c.text);
  }
}

TEST(IpcFramingTest, BatchHeadersOfMessages) {
  // For the NONE kind no branch runs, so the header offset stays null and the message is built
  // without a header.
  auto message = [](f::MessageHeader kind) {
    flatbuffers::FlatBufferBuilder b;
    flatbuffers::Offset<void> header;
    if (kind == f::MessageHeader_Schema) header = f::CreateSchema(b).Union();
    if (kind == f::MessageHeader_RecordBatch) header = f::CreateRecordBatch(b, 3).Union();
    if (kind == f::MessageHeader_DictionaryBatch) header = f::CreateDictionaryBatch(b, 7).Union();
    b.Finish(f::CreateMessage(b, 4, kind, header, 0));
    return std::vector<uint8_t>(b.GetBufferPointer(), b.GetBufferPointer() + b.GetSize());
  };
  const auto rb = message(f::MessageHeader_RecordBatch);
  // The returned pointer leads into the bytes of rb, so each buffer is kept in a named variable
  // for as long as m or a batch taken from it is used.
  ASSERT_OK_AND_ASSIGN(const f::Message* m, verified_ipc_message(rb));
  ASSERT_OK_AND_ASSIGN(const f::RecordBatch* batch, record_batch_of_message(m));
  EXPECT_EQ(batch->length(), 3);
  EXPECT_EQ(dictionary_batch_of_message(m).error().message(), "out-of-spec: UnexpectedMessageType");
  const auto db = message(f::MessageHeader_DictionaryBatch);
  ASSERT_OK_AND_ASSIGN(m, verified_ipc_message(db));
  ASSERT_OK_AND_ASSIGN(const f::DictionaryBatch* dict, dictionary_batch_of_message(m));
  EXPECT_EQ(dict->id(), 7);
  const auto schema = message(f::MessageHeader_Schema);
  ASSERT_OK_AND_ASSIGN(m, verified_ipc_message(schema));
  EXPECT_EQ(record_batch_of_message(m).error().message(), "out-of-spec: UnexpectedMessageType");
  const auto none = message(f::MessageHeader_NONE);
  ASSERT_OK_AND_ASSIGN(m, verified_ipc_message(none));
  EXPECT_EQ(record_batch_of_message(m).error().message(), "out-of-spec: MissingMessageHeader");
  EXPECT_FALSE(verified_ipc_message(filled(16, 0xEE)).has_value());
}

}  // namespace
}  // namespace vexil::arrow::ipc
