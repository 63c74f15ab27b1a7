/// Tests of the insertion-ordered schema map.
#include "vexil-schema/schema.h"

#include <gtest/gtest.h>

#include <string>

#include "vexil-testing/testing.h"

namespace vexil {
namespace {

// A value type with a debug text, standing in for DataType and Arrow Field.
struct Val {
  int v;
  // IndexedSchema::operator== compares values with ==, so the equality test needs this.
  bool operator==(const Val&) const = default;
  // schema_value_debug_text prefers this member, so no schema_value_debug overload is needed for
  // the test type.
  std::string debug() const { return "V" + std::to_string(v); }
};
using S = IndexedSchema<Val>;

// Each value is the entry's position plus one, so a moved or overwritten entry shows up in the
// text of order(): "a1b2c3" is the untouched state.
S abc() {
  S s;
  s.insert("a", Val{1});
  s.insert("b", Val{2});
  s.insert("c", Val{3});
  return s;
}

// Joins names and values in iteration order, so that one string comparison checks both the
// positions and the values.
std::string order(const S& s) {
  std::string out;
  for (const auto& [n, v] : s) out += n.str() + std::to_string(v.v);
  return out;
}

TEST(SchemaTest, InsertKeepsPositionOfPresentName) {
  S s = abc();
  auto [pos, old] = s.insert("b", Val{9});
  EXPECT_EQ(pos, 1u);
  ASSERT_TRUE(old);
  EXPECT_EQ(old->v, 2);
  EXPECT_EQ(order(s), "a1b9c3");
  // A new name lands at the old length, here 3, and has no previous value to return.
  auto [pos2, old2] = s.insert("d", Val{4});
  EXPECT_EQ(pos2, 3u);
  EXPECT_FALSE(old2);
}

TEST(SchemaTest, InsertAtIndexMovesEntries) {
  struct Case {
    size_t index;
    const char* name;
    const char* expected;
    bool had_old;
  };
  // The index is the final position of the entry. For {3, "a"} the name exists, so the length
  // stays 3 and index 3 is lowered to 2 before "a" moves from 0 to 2, giving "b2c3a7". For {3,
  // "d"} the name is appended first, so index 3 is already its place and nothing moves.
  const Case cases[] = {
      {1, "d", "a1d7b2c3", false}, {3, "a", "b2c3a7", true},   {0, "c", "c7a1b2", true},
      {3, "d", "a1b2c3d7", false}, {1, "a", "b2a7c3", true},   {2, "b", "a1c3b7", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(c.index));
    // The call reorders the schema, so each case starts from a fresh one.
    S s = abc();
    ASSERT_OK_AND_ASSIGN(auto old, s.insert_at_index(c.index, c.name, Val{7}));
    EXPECT_EQ(old.has_value(), c.had_old);
    EXPECT_EQ(order(s), c.expected);
    // The index must find every entry at its new position.
    for (size_t i = 0; i < s.len(); ++i) {
      EXPECT_EQ(*s.index_of(s.get_at_index(i)->name.view()), i);
    }
  }
}

TEST(SchemaTest, InsertAtIndexBeyondLengthFails) {
  S s = abc();
  EXPECT_ENGINE_ERROR(OutOfBounds,
                      "index 4 is out of bounds for schema with length 3 (the max index allowed is self.len())",
                      s.insert_at_index(4, "x", Val{0}));
  // The range is checked before anything is inserted, so the failed call must not leave "x"
  // appended.
  EXPECT_EQ(order(s), "a1b2c3");
  EXPECT_ENGINE_ERROR(OutOfBounds, "index 4", s.with_inserted_at_index(4, "x", Val{0}));
}

TEST(SchemaTest, WithInsertedAtIndexLeavesSourceUntouched) {
  S s = abc();
  // The index counts only entries with other names. Skipping "a" leaves b and c; b is copied as
  // number 0, then "a" goes in before c as number 1.
  ASSERT_OK_AND_ASSIGN(S moved, s.with_inserted_at_index(1, "a", Val{7}));
  EXPECT_EQ(order(moved), "b2a7c3");
  EXPECT_EQ(order(s), "a1b2c3");
  // Index 3 passes the check against the source length, but only two other entries are walked, so
  // the loop never reaches it and the entry is appended after them.
  ASSERT_OK_AND_ASSIGN(S last, s.with_inserted_at_index(3, "a", Val{7}));
  EXPECT_EQ(order(last), "b2c3a7");
  ASSERT_OK_AND_ASSIGN(S fresh, s.with_inserted_at_index(0, "z", Val{7}));
  EXPECT_EQ(order(fresh), "z7a1b2c3");
}

TEST(SchemaTest, LookupErrors) {
  S s = abc();
  EXPECT_ENGINE_ERROR(SchemaFieldNotFound, "field not found: x", s.try_get("x"));
  // For a lookup the length itself is already out of range, while insertion accepts it.
  EXPECT_ENGINE_ERROR(ComputeError, "index 3 out of bounds with 'schema' of len: 3", s.try_get_at_index(3));
  EXPECT_ENGINE_ERROR(ColumnNotFound, "not found: unable to find column \"x\"; valid columns: [\"a\", \"b\", \"c\"]",
                      s.try_index_of("x"));
  // An empty schema still gives the full message with an empty list, and the quote inside the name
  // comes out escaped.
  EXPECT_ENGINE_ERROR(ColumnNotFound, "unable to find column \"q\\\"\"; valid columns: []", S().try_index_of("q\""));
  ASSERT_OK_AND_ASSIGN(size_t i, s.try_index_of("c"));
  EXPECT_EQ(i, 2u);
  ASSERT_OK_AND_ASSIGN(auto e, s.try_get_full("b"));
  EXPECT_EQ(e.index, 1u);
  EXPECT_EQ(e.value.v, 2);
}

TEST(SchemaTest, SetAtIndex) {
  S s = abc();
  auto old = s.set_at_index(2, Val{8});
  ASSERT_TRUE(old);
  EXPECT_EQ(old->v, 3);
  // Here an absent result means that the index was out of range; the order check below shows that
  // nothing was written.
  EXPECT_FALSE(s.set_at_index(3, Val{8}));
  EXPECT_EQ(order(s), "a1b2c8");
}

TEST(SchemaTest, Projections) {
  S s = abc();
  // The second 2 finds "c" already present and overwrites it with the same value, so three
  // positions give two entries.
  const size_t pos[] = {2, 0, 2};
  ASSERT_OK_AND_ASSIGN(S p, s.project_positions(pos));
  EXPECT_EQ(order(p), "c3a1");
  const size_t bad[] = {3};
  EXPECT_ENGINE_ERROR(SchemaFieldNotFound, "projection index 3 is out of bounds for schema of length 3",
                      s.project_positions(bad));
  ASSERT_OK_AND_ASSIGN(S empty, s.project_positions({}));
  EXPECT_TRUE(empty.empty());
  std::vector<std::string> names = {"b", "a", "b"};
  ASSERT_OK_AND_ASSIGN(S n, s.project_names(names));
  EXPECT_EQ(order(n), "b2a1");
  std::vector<std::string> missing = {"zz"};
  EXPECT_ENGINE_ERROR(ColumnNotFound, "not found: \"zz\" not found", s.project_names(missing));
}

TEST(SchemaTest, EqualityAndDebugFollowOrder) {
  S s = abc();
  // The same pairs in another order must compare unequal, because equality goes position by
  // position.
  S t;
  t.insert("b", Val{2});
  t.insert("a", Val{1});
  t.insert("c", Val{3});
  EXPECT_FALSE(s == t);
  S copy = s;
  EXPECT_TRUE(copy == s);
  // A copy takes over the hasher along with the stored hashes and slots, which are only usable
  // with the same seeds.
  EXPECT_EQ(copy.hash_seeds(), s.hash_seeds());
  EXPECT_EQ(s.debug(), "Schema:\nname: a, field: V1\nname: b, field: V2\nname: c, field: V3\n");
  EXPECT_EQ(S().debug(), "Schema:\n");
}

TEST(SchemaTest, LongNamesAndManyEntries) {
  S s;
  // The slot table starts at 8 and doubles to stay at most half full, so 500 entries pass through
  // several rebuilds and end with 1024 slots.
  for (int i = 0; i < 500; ++i) s.insert("a_rather_long_column_name_number_" + std::to_string(i), Val{i});
  // Moves the last entry to the front, which shifts the other 499 by one; each must then be found
  // at its number plus one.
  ASSERT_OK(s.insert_at_index(0, "a_rather_long_column_name_number_499", Val{-1}));
  EXPECT_EQ(s.get_at_index(0)->value.v, -1);
  for (int i = 0; i < 499; ++i) {
    EXPECT_EQ(*s.index_of("a_rather_long_column_name_number_" + std::to_string(i)), static_cast<size_t>(i + 1));
  }
}

}  // namespace
}  // namespace vexil
