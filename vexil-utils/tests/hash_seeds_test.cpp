/// Tests of the process hash keys and the seeded hasher in the engine's hash maps.
#include "vexil-utils/hash_seeds.h"

#include <tsl/ordered_map.h>

#include <set>
#include <unordered_map>

#include "vexil-testing/testing.h"

#ifdef VEXIL_TEST_HAVE_ABSL
#include <absl/container/flat_hash_map.h>
#endif

namespace vexil {
namespace {

TEST(HashSeedsTest, FoldedMultiply) {
  // The two halves of the 128-bit product are XORed: 2^63 * 4 = 2^65 has high half 2 and low half
  // 0, giving 2.
  EXPECT_EQ(folded_multiply(uint64_t{1} << 63, 4), 2u);
  EXPECT_EQ(folded_multiply(3, 5), 15u);
  // The square of 2^64 - 1 is 2^128 - 2^65 + 1, so the high half is 2^64 - 2 and the low half 1.
  EXPECT_EQ(folded_multiply(~uint64_t{0}, ~uint64_t{0}), (uint64_t{1}) ^ (~uint64_t{0} - 1));
}

TEST(HashSeedsTest, FreshKeysPerCallFixedBlockStable) {
  // Addresses are compared, so both calls must return the same block, not merely equal seeds.
  const FixedSeeds* a = &hasher_fixed_seeds();
  EXPECT_EQ(a, &hasher_fixed_seeds());
  std::set<uint64_t> seen;
  for (int i = 0; i < 100; ++i) seen.insert(hash_seeds_new().k0);
  EXPECT_EQ(seen.size(), 100u);
  uint64_t s1 = hasher_seed_source(), s2 = hasher_seed_source();
  EXPECT_NE(s1, s2);
}

TEST(HashSeedsTest, HashesDependOnKeysOnly) {
  HashSeeds s = hash_seeds_new(), t = hash_seeds_new();
  EXPECT_EQ(hash_word(s, 5), hash_word(s, 5));
  EXPECT_NE(hash_word(s, 5), hash_word(t, 5));
  EXPECT_NE(hash_word(s, 5), hash_word(s, 6));
  EXPECT_EQ(hash_bytes(s, std::string_view("abc")), hash_bytes(s, std::string_view("abc")));
  EXPECT_NE(hash_bytes(s, std::string_view("abc")), hash_bytes(s, std::string_view("abd")));
  EXPECT_NE(hash_bytes(s, std::string_view("")), hash_bytes(t, std::string_view("")));
  std::string long_text(1000, 'x');
  // Hashing with keys equals hashing from the seed null_hash gives, so a caller may compute that
  // seed once and reuse it.
  EXPECT_EQ(hash_bytes(s, std::string_view(long_text)), hash_bytes_with_seed(null_hash(s), long_text.data(), 1000));
  SeededHash h(s);
  SeededHash copy = h;
  // An owned name and a view of the same text must hash alike, or the lookups by view in
  // check_text_map would miss.
  EXPECT_EQ(h(NameStr("col")), copy(std::string_view("col")));
  EXPECT_EQ(h(uint32_t{7}), size_t(hash_word(s, 7)));
}

// The thousand inserts make the map grow, so the hasher must keep the same keys across rehashes
// for earlier entries to be found.
template <class Map>
void check_text_map(Map& m) {
  for (int i = 0; i < 1000; ++i) m.emplace(NameStr(fmt::format("column_name_{}", i)), i);
  EXPECT_EQ(m.size(), 1000u);
  for (int i = 0; i < 1000; i += 97) {
    auto it = m.find(std::string_view(fmt::format("column_name_{}", i)));
    ASSERT_NE(it, m.end());
    EXPECT_EQ(it->second, i);
  }
  EXPECT_EQ(m.find(std::string_view("missing")), m.end());
}

TEST(HashSeedsTest, WorksInHashMaps) {
  std::unordered_map<NameStr, int, SeededHash, TextEq> std_map;
  check_text_map(std_map);
  tsl::ordered_map<NameStr, int, SeededHash, TextEq> ordered;
  check_text_map(ordered);
  // This map iterates in insertion order, so the first name inserted comes first whatever the
  // seeds are.
  EXPECT_EQ(ordered.begin()->first, "column_name_0");
#ifdef VEXIL_TEST_HAVE_ABSL
  absl::flat_hash_map<NameStr, int, SeededHash, TextEq> flat;
  check_text_map(flat);
  absl::flat_hash_map<uint64_t, int, SeededHash> words;
  // These keys differ only above bit 31, so a hash that passed its low bits through unmixed would
  // crowd them together.
  for (uint64_t i = 0; i < 10000; ++i) words[i << 32] = int(i);
  EXPECT_EQ(words.size(), 10000u);
  EXPECT_EQ(words[uint64_t{77} << 32], 77);
#endif
}

}  // namespace
}  // namespace vexil
