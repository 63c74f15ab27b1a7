/// Tests of View validation and the inline and buffer View makers.
#include "vexil-arrow/array/binview/view.h"

#include <string>
#include <vector>

#include "vexil-testing/testing.h"

namespace vexil::arrow {
namespace {

const uint8_t* bytes_of(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

Buffer<uint8_t> buffer_of(const std::string& s) {
  return Buffer<uint8_t>::from_slice({bytes_of(s), s.size()});
}

// A View over buf whose prefix matches the bytes at offset, so a test can break a single rule by
// editing one field afterwards.
View long_view(const std::string& buf, uint32_t offset, uint32_t len, uint32_t index) {
  return View::make_long(bytes_of(buf) + offset, len, index, offset);
}

TEST(BinviewViewTest, BinaryChecks) {
  const std::string data = "0123456789abcdefghijklmnopqrstuvwxyz";  // 36 bytes
  const std::vector<Buffer<uint8_t>> buffers{buffer_of(data), buffer_of(data)};
  View padded = View::make_inline(bytes_of(data), 12);
  View bad_padding = padded;
  bad_padding.length = 11;  // byte 15 ('b') now lies in the padding
  View bad_prefix = long_view(data, 0, 20, 0);
  // One flipped bit leaves length and range valid, so the prefix comparison is what has to fail.
  bad_prefix.prefix ^= 1;
  View missing = long_view(data, 0, 20, 0);
  missing.buffer_index = 2;
  // A zero length makes this an inline View, where the bytes of offset count as padding and must
  // be zero.
  View zero_with_junk;
  zero_with_junk.offset = 1;

  struct Case {
    const char* name;
    std::vector<View> views;
    ErrorKind kind;
    const char* error;  // null: accepted
  };
  // The buffers hold 36 bytes, so 16 + 20 = 36 still fits and 17 + 20 = 37 does not. In the last
  // case both Views are bad, and the earlier one decides the error.
  const Case cases[] = {
      {"empty", {}, ErrorKind::ComputeError, nullptr},
      {"twelve bytes need no padding", {padded}, ErrorKind::ComputeError, nullptr},
      {"ends at the buffer end", {long_view(data, 16, 20, 1)}, ErrorKind::ComputeError, nullptr},
      {"padding", {bad_padding}, ErrorKind::ComputeError, "view contained non-zero padding in prefix"},
      {"empty value with junk", {zero_with_junk}, ErrorKind::ComputeError,
       "view contained non-zero padding in prefix"},
      {"missing buffer", {missing}, ErrorKind::OutOfBounds, "view index out of bounds\n\nGot: 2 buffers and index: 2"},
      {"one past the end", {long_view(data, 17, 20, 1)}, ErrorKind::OutOfBounds, "buffer slice out of bounds"},
      {"prefix", {bad_prefix}, ErrorKind::ComputeError, "prefix does not match string data"},
      {"first failure wins", {bad_padding, missing}, ErrorKind::ComputeError, "padding"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Status s = validate_binary_views(c.views, buffers);
    if (c.error == nullptr) {
      EXPECT_OK(s);
    } else {
      ASSERT_FALSE(s.has_value());
      EXPECT_EQ(s.error().kind(), c.kind);
      EXPECT_NE(s.error().display().find(c.error), std::string::npos) << s.error().display();
    }
  }
}

TEST(BinviewViewTest, Utf8Checks) {
  const std::string ascii = "all ascii text in one buffer";
  const std::string text = "caf\xc3\xa9 au lait, s'il vous pla\xc3\xaet";
  const std::vector<Buffer<uint8_t>> ascii_buffers{buffer_of(ascii)};
  const std::string ff = "\xff";
  // The byte 0xff cannot occur in UTF-8, so this View is well-formed binary but bad text.
  const View bad_inline = View::make_inline(bytes_of(ff), 1);
  const std::vector<View> inline_bad{bad_inline};

  EXPECT_OK(validate_binary_views(inline_bad, {}));
  EXPECT_ENGINE_ERROR(ComputeError, "invalid utf8", validate_utf8_views(inline_bad, {}));

  // A long View out of bounds and not UTF-8 reports the bounds error.
  const std::string junk = "\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff";
  const std::vector<Buffer<uint8_t>> junk_buffers{buffer_of(junk)};
  std::vector<View> past{long_view(junk, 0, 14, 0)};
  // Fourteen bytes exist and fifteen are claimed; the prefix still matches, leaving bounds and
  // UTF-8 as the two faults.
  past[0].length = 15;
  EXPECT_ENGINE_ERROR(OutOfBounds, "buffer slice out of bounds", validate_utf8_views(past, junk_buffers));
  const std::vector<View> junk_view{long_view(junk, 0, 14, 0)};
  EXPECT_ENGINE_ERROR(ComputeError, "invalid utf8", validate_utf8_views(junk_view, junk_buffers));

  // ASCII buffers let long values pass unread; inline values are still checked.
  const std::vector<View> ascii_views{long_view(ascii, 2, 20, 0)};
  EXPECT_OK(check_views_utf8(ascii_views, ascii_buffers, ascii_buffers));
  std::vector<View> mixed = ascii_views;
  // An inline value has its bytes in the View itself, so buffers being ASCII says nothing about
  // it.
  mixed.push_back(bad_inline);
  EXPECT_ENGINE_ERROR(ComputeError, "invalid utf8", check_views_utf8(mixed, ascii_buffers, ascii_buffers));
  const std::vector<Buffer<uint8_t>> text_buffers{buffer_of(text)};
  const std::vector<View> text_views{long_view(text, 0, static_cast<uint32_t>(text.size()), 0)};
  EXPECT_OK(check_views_utf8(text_views, text_buffers, text_buffers));
  // The first 13 bytes end after "lait", on a character boundary. Starting at byte 4, as below,
  // lands on the second byte of a two-byte character: the buffer as a whole is valid UTF-8, but
  // that value is not.
  EXPECT_OK(validate_utf8_views(std::vector<View>{long_view(text, 0, 13, 0)}, text_buffers));
  EXPECT_ENGINE_ERROR(ComputeError, "invalid utf8",
                      check_views_utf8(std::vector<View>{long_view(text, 4, 13, 0)}, text_buffers, text_buffers));
}

TEST(BinviewViewTest, PushInlineViews) {
  Vec<View> views;
  const std::string twelve = "abcdefghijkl";
  // Cuts twelve bytes into 12 / 4 = 3 values; the third holds bytes 8 to 11.
  push_inline_views(views, {bytes_of(twelve), 12}, 4);
  ASSERT_EQ(views.size(), 3u);
  EXPECT_EQ(views[2], View::make_inline(bytes_of(twelve) + 8, 4));
  EXPECT_OK(validate_binary_views(views.span(), {}));
  push_inline_views(views, {}, 3);
  EXPECT_EQ(views.size(), 3u);
  // The bytes must divide evenly by the width: 12 % 5 leaves 2, the left side in the message.
  EXPECT_PANIC("left: 2", push_inline_views(views, {bytes_of(twelve), 12}, 5));
  EXPECT_PANIC("width > 0", push_inline_views(views, {bytes_of(twelve), 12}, 0));
  // Twelve is no multiple of 13 either, so this also pins that the size limit is reported ahead of
  // the remainder.
  EXPECT_PANIC("MAX_INLINE_SIZE", push_inline_views(views, {bytes_of(twelve), 12}, 13));
  // Four bytes of width 2: two Views of length 2, each holding its bytes and ten zeros.
  Vec<View> pairs;
  const uint8_t four[4] = {1, 2, 3, 4};
  push_inline_views(pairs, four, 2);
  ASSERT_EQ(pairs.size(), 2u);
  const uint8_t want[12] = {3, 4};
  EXPECT_EQ(pairs[1].length, 2u);
  // Compares the full twelve payload bytes, so stray padding after the two data bytes fails too.
  EXPECT_EQ(std::memcmp(pairs[1].inline_bytes(), want, 12), 0);

  const std::string wide(48, 'x');
  Vec<View> longs;
  // Width 16 is too long for inline Views, so View i points at offset 16 * i in the buffer
  // numbered by the last argument, 5.
  push_buffer_views(longs, {bytes_of(wide), wide.size()}, 16, 3, 5);
  ASSERT_EQ(longs.size(), 3u);
  EXPECT_EQ(longs[1].offset, 16u);
  EXPECT_EQ(longs[2].offset, 32u);
  EXPECT_EQ(longs[2].buffer_index, 5u);
}

}  // namespace
}  // namespace vexil::arrow
