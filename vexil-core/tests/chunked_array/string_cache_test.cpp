/// The StringCache: codes shared while held, a new generation after the last release.
#include "vexil-core/chunked_array/logical/categorical/string_cache.h"

#include <gtest/gtest.h>

#include <string>

namespace vexil {
namespace {

TEST(StringCacheTest, CodesAreStableWhileHeldAndResetAfterTheLastRelease) {
  // The test starts from an unheld cache, so a holder still alive elsewhere in the process would
  // make it fail.
  EXPECT_FALSE(string_cache_enabled());
  uint32_t first_identity = 0;
  {
    StringCacheHolder outer;
    {
      StringCacheHolder inner;
      EXPECT_TRUE(string_cache_enabled());
      std::vector<uint32_t> codes;
      first_identity = string_cache_register({"a", "b", "a", std::string(40, 'x')}, codes);
      // Codes follow first appearance: "a" gets 0, "b" gets 1, the repeated "a" gets 0 again and
      // the long text gets 2.
      EXPECT_EQ(codes, (std::vector<uint32_t>{0, 1, 0, 2}));
    }
    // Still held by the outer holder: the table is kept.
    EXPECT_TRUE(string_cache_enabled());
    EXPECT_EQ(string_cache_find("b"), 1u);
    EXPECT_EQ(string_cache_text(2).view(), std::string(40, 'x'));
    EXPECT_EQ(string_cache_len(), 3u);
  }
  EXPECT_FALSE(string_cache_enabled());
  EXPECT_EQ(string_cache_len(), 0u);
  EXPECT_FALSE(string_cache_find("a").has_value());
  // A new identity lets codes from the earlier generation be told apart from those handed out
  // later.
  EXPECT_NE(string_cache_identity(), first_identity);
}

TEST(StringCacheTest, HashIsFixedPerTextAndCoversEveryLengthClass) {
  for (size_t n : {0, 1, 2, 3, 4, 8, 9, 16, 17, 33, 100}) {
    const std::string s(n, 'q');
    EXPECT_EQ(string_cache_hash(s), string_cache_hash(std::string(s)));
    if (n > 0) {
      // Only the last character differs and the length stays the same, so the final byte must
      // affect the hash. Length 0 is left out because `substr(1)` throws on an empty string.
      EXPECT_NE(string_cache_hash(s), string_cache_hash(s.substr(1) + "r"));
    }
  }
}

}  // namespace
}  // namespace vexil
