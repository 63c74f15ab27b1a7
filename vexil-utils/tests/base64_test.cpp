/// Base64 decoding against encoding, and the refusals of non-canonical text.
#include "vexil-utils/base64.h"

#include <gtest/gtest.h>

namespace vexil {
namespace {

TEST(Base64Test, DecodesWhatItEncodesForEveryTailLength) {
  std::vector<uint8_t> bytes;
  // The first pass encodes an empty vector and each pass appends one byte, so lengths 0 to 39
  // cover zero, one and two padding signs.
  for (int n = 0; n < 40; ++n) {
    const std::string text = base64_encode(bytes);
    EXPECT_EQ(text.size() % 4, 0u);
    auto back = base64_decode(text);
    ASSERT_TRUE(back.has_value()) << text << ": " << back.error();
    EXPECT_EQ(*back, bytes);
    // The cast keeps the low eight bits: n = 0 gives 250, n = 1 gives 287 - 256 = 31.
    bytes.push_back(static_cast<uint8_t>(n * 37 + 250));
  }
  EXPECT_EQ(base64_encode(std::vector<uint8_t>{'f', 'o', 'o', 'b'}), "Zm9vYg==");
}

TEST(Base64Test, RefusesNonCanonicalText) {
  struct Case {
    const char* text;
    const char* error;
  };
  // InvalidByte and InvalidLastSymbol carry an offset and a byte value. In "Zm9vYh==" the h (104)
  // at offset 5 encodes 33, whose low four bits belong to no output byte and must be zero; g,
  // encoding 32, passes.
  const Case cases[] = {
      {"Zm9vYg", "InvalidPadding"},        {"Zm9vYg=", "InvalidPadding"},
      {"Zm9v\nYmFy", "InvalidByte(4, 10)"}, {"Zm9v-A==", "InvalidByte(4, 45)"},
      {"Zm=vYg==", "InvalidByte(2, 61)"},   {"Zm9vY===", "InvalidLength(5)"},
      {"Zm9vYh==", "InvalidLastSymbol(5, 104)"}, {"Zm9vYg===", "InvalidPadding"},
  };
  for (const Case& c : cases) {
    auto r = base64_decode(c.text);
    ASSERT_FALSE(r.has_value()) << c.text;
    EXPECT_EQ(r.error(), c.error) << c.text;
  }
}

}  // namespace
}  // namespace vexil
