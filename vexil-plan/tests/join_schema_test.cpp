/// Tests of the join output schema: kinds, key merging, suffixes and clashing names.
#include "vexil-plan/plans/aexpr/join_schema.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vexil-plan/plans/aexpr/expr_node.h"
#include "vexil-testing/testing.h"

namespace vexil::plan {
namespace {

using ops::JoinKind;
using ops::KeyMergeRule;
using Names = std::vector<std::string_view>;

// The order of the list becomes the column order of the schema, which the tests on output names
// depend on.
Schema schema_of(std::vector<std::pair<const char*, DataType>> cols) {
  Schema s;
  for (auto& [n, t] : cols) s.insert(NameStr(n), t);
  return s;
}

// The key refers to a node stored in the arena, so the same arena must be handed to
// join_output_schema, or the key can't be resolved.
ExprIR column_key(NodeArena<ExprNode>& arena, const char* name) {
  return ExprIR(arena.add(ExprNode{an::Column{NameStr(name)}}), ExprOutputName::column_lhs(NameStr(name)));
}

// Both sides share id and a. The key id is merged or kept according to the kind and the rule,
// while a is no key and so appears twice in every case, the right one with a suffix.
TEST(JoinSchemaTest, NamesTypesAndOrderByKindAndKeyMerge) {
  const Schema left = schema_of({{"id", DataType::int64()}, {"a", DataType::int32()}, {"b", DataType::string()}});
  const Schema right = schema_of({{"id", DataType::int64()}, {"a", DataType::float64()}, {"c", DataType::boolean()}});
  struct Case {
    JoinKind how;
    KeyMergeRule coalesce;
    // When this is empty, the options keep their default suffix, which the expected names show to
    // be _right.
    std::optional<const char*> suffix;
    Names names;
  };
  // A right join that merges keys drops the left id and keeps the right one in its place among the
  // right columns: a, b, then id, a_right, c. With KeepColumns the left id stays in front and the
  // right one becomes id_right. JoinSpecific merges the keys for the inner and right joins but
  // keeps both for the full join.
  const std::vector<Case> cases = {
      {JoinKind::Inner, KeyMergeRule::JoinSpecific, {}, {"id", "a", "b", "a_right", "c"}},
      {JoinKind::Inner, KeyMergeRule::KeepColumns, {}, {"id", "a", "b", "id_right", "a_right", "c"}},
      {JoinKind::Left, KeyMergeRule::CoalesceColumns, {}, {"id", "a", "b", "a_right", "c"}},
      {JoinKind::Right, KeyMergeRule::JoinSpecific, {}, {"a", "b", "id", "a_right", "c"}},
      {JoinKind::Right, KeyMergeRule::KeepColumns, {}, {"id", "a", "b", "id_right", "a_right", "c"}},
      {JoinKind::Full, KeyMergeRule::JoinSpecific, {}, {"id", "a", "b", "id_right", "a_right", "c"}},
      {JoinKind::Full, KeyMergeRule::CoalesceColumns, {}, {"id", "a", "b", "a_right", "c"}},
      {JoinKind::Cross, KeyMergeRule::CoalesceColumns, {}, {"id", "a", "b", "id_right", "a_right", "c"}},
      {JoinKind::Inner, KeyMergeRule::JoinSpecific, "_r", {"id", "a", "b", "a_r", "c"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(ops::join_kind_text(c.how)) + " " + std::string(ops::key_merge_rule_debug(c.coalesce)));
    NodeArena<ExprNode> arena;
    std::vector<ExprIR> lk, rk;
    // A cross join has no keys. Its right id is then an ordinary clashing column and gets the
    // suffix even under CoalesceColumns.
    if (c.how != JoinKind::Cross) {
      lk.push_back(column_key(arena, "id"));
      rk.push_back(column_key(arena, "id"));
    }
    JoinOptions o;
    o.args.how = c.how;
    o.args.coalesce = c.coalesce;
    if (c.suffix) o.args.suffix = NameStr(*c.suffix);
    ASSERT_OK_AND_ASSIGN(SchemaRef out, join_output_schema(left, right, lk, rk, o, arena));
    EXPECT_EQ(out->names(), c.names);
    // A suffixed right column keeps the right side's type.
    const std::string a_right = std::string("a") + (c.suffix ? *c.suffix : "_right");
    // The left a is Int32 and the right a is Float64, so this check would fail if the suffixed
    // column took the type of its left namesake.
    EXPECT_EQ(*out->get(a_right), DataType::float64());
  }
}

TEST(JoinSchemaTest, RepeatedNamesAndUnresolvableKeysFail) {
  NodeArena<ExprNode> arena;
  JoinOptions o;
  // Keeping the key columns is what forces the clash: the right key a is not merged away, so it is
  // renamed to a_right, a name the left input already has.
  o.args.coalesce = KeyMergeRule::KeepColumns;
  // The suffixed right name is already a left column.
  const Schema left = schema_of({{"a", DataType::int64()}, {"a_right", DataType::int64()}});
  const Schema right = schema_of({{"a", DataType::int64()}});
  std::vector<ExprIR> lk{column_key(arena, "a")}, rk{column_key(arena, "a")};
  Result<SchemaRef> dup = join_output_schema(left, right, lk, rk, o, arena);
  ASSERT_FALSE(dup.has_value());
  EXPECT_EQ(dup.error().kind(), ErrorKind::Duplicate);
  EXPECT_TRUE(std::string(dup.error().message()).starts_with("column with name 'a_right' already exists"));
  // A right key the right input lacks fails; a missing left key fails only a right join.
  std::vector<ExprIR> missing{column_key(arena, "zz")};
  EXPECT_EQ(join_output_schema(right, right, lk, missing, o, arena).error().kind(), ErrorKind::ColumnNotFound);
  // The same input serves as both sides, so zz is missing from each of them. Passing it as the
  // left key still succeeds here, since the schema of this join is worked out without looking that
  // key up.
  EXPECT_TRUE(join_output_schema(right, right, missing, lk, o, arena).has_value());
  // Only the kind changes; the rule is still KeepColumns. The right join does look up the left key
  // and fails with the same kind of error as a missing right key.
  o.args.how = JoinKind::Right;
  EXPECT_EQ(join_output_schema(right, right, missing, lk, o, arena).error().kind(), ErrorKind::ColumnNotFound);
}

}  // namespace
}  // namespace vexil::plan
