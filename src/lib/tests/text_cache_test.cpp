/// Tests of the text-to-handle cache used when texts become R strings.
#include "src/lib/text_cache.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace rdovani {
namespace {

// Checks the text cache through its public calls: lookup by content, near-identical texts, the
// fill limit and the switch-off after the trial window. Each test calls `find` before `insert`,
// because `insert` does not look for a duplicate. The cache borrows the bytes of inserted texts,
// so the strings stay alive and in place while lookups run.
TEST(TextCacheTest, FindsWhatWasInsertedByContent) {
  TextCache<int> cache(16);
  const std::string a = "alpha", b = "beta, gamma";
  EXPECT_EQ(cache.find(a), nullptr);
  cache.insert(a, 1);
  cache.insert(b, 2);
  const std::string a_again = "alpha";  // other bytes, same text
  ASSERT_NE(cache.find(a_again), nullptr);
  EXPECT_EQ(*cache.find(a_again), 1);
  EXPECT_EQ(*cache.find(b), 2);
  EXPECT_EQ(cache.find("alph"), nullptr);
  EXPECT_EQ(cache.find("alphab"), nullptr);
}

TEST(TextCacheTest, TellsApartTextsThatShareTheirEnds) {
  // Short texts compare by their words, long ones by head, tail and bytes.
  const std::vector<std::string> texts = {
      "a",        "a\x01",    "12345678", "123456789", "1234567890123456", "1234567890123457",
      "0123456789abcdef-middle-A-0123456789abcdef", "0123456789abcdef-middle-B-0123456789abcdef",
      "0123456789abcdef-0123456789abcdef", "abc", "axc", "abcde", "abxde", "1234567", "1x34567",
      "123456789x12345"};
  // The 16 texts stay below the 32 entries that 64 slots accept, so no insert is dropped.
  TextCache<int> cache(64);
  for (size_t i = 0; i < texts.size(); ++i) {
    // A false match with an earlier text would show here, before the insert.
    ASSERT_EQ(cache.find(texts[i]), nullptr) << texts[i];
    cache.insert(texts[i], static_cast<int>(i));
  }
  for (size_t i = 0; i < texts.size(); ++i) {
    const std::string copy = texts[i];
    ASSERT_NE(cache.find(copy), nullptr) << copy;
    EXPECT_EQ(*cache.find(copy), static_cast<int>(i)) << copy;
  }
}

TEST(TextCacheTest, StopsInsertingAtHalfFullAndKeepsEarlierEntries) {
  TextCache<int> cache(8);
  std::vector<std::string> texts;
  // Built in full first: growing the vector later could move short strings' bytes away from the
  // cached pointers.
  for (int i = 0; i < 20; ++i) texts.push_back("t" + std::to_string(i));
  for (int i = 0; i < 20; ++i) {
    if (cache.find(texts[i]) == nullptr) cache.insert(texts[i], i);
  }
  // With 8 slots, inserts stop once 4 are used, so t0 to t3 stay.
  for (int i = 0; i < 4; ++i) ASSERT_NE(cache.find(texts[i]), nullptr) << i;
  for (int i = 4; i < 20; ++i) EXPECT_EQ(cache.find(texts[i]), nullptr) << i;
}

TEST(TextCacheTest, SwitchesOffForMostlyDistinctTextsOnly) {
  std::vector<std::string> distinct;
  for (int i = 0; i < 10000; ++i) distinct.push_back("value " + std::to_string(i));
  TextCache<int> unique_texts;
  for (const std::string& t : distinct) {
    // Lookup 8192 ends the trial with no hits, which breaks the loop before the texts run out.
    if (!unique_texts.enabled()) break;
    if (unique_texts.find(t) == nullptr) unique_texts.insert(t, 0);
  }
  EXPECT_FALSE(unique_texts.enabled());

  TextCache<int> repeated;
  for (int i = 0; i < 10000; ++i) {
    // The first 2000 lookups miss and the rest hit: 6192 hits of 8192, well over a quarter.
    const std::string& t = distinct[i % 2000];
    if (repeated.find(t) == nullptr) repeated.insert(t, i);
  }
  EXPECT_TRUE(repeated.enabled());
}

}  // namespace
}  // namespace rdovani
