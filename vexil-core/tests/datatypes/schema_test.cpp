/// Tests of the engine Schema operations over DataTypes.
#include "vexil-core/datatypes/schema.h"

#include <gtest/gtest.h>

#include "vexil-testing/testing.h"

namespace vexil {
namespace {

// Insertion order fixes each column's index, which the tests below rely on: building the same two
// columns in the other order is enough to make an exact match fail at index 0.
Schema make(std::initializer_list<std::pair<const char*, DataType>> entries) {
  Schema s;
  for (const auto& [n, t] : entries) s.insert(n, t);
  return s;
}

TEST(EngineSchemaTest, DebugText) {
  EXPECT_EQ(make({{"id", DataType::int64()}}).debug(), "Schema:\nname: id, field: Int64\n");
}

TEST(EngineSchemaTest, EnsureExactMatch) {
  EXPECT_OK(schema_ensure_exact_match(Schema(), Schema()));
  // The counts are printed in argument order, left then right, so an empty left schema gives 0 !=
  // 1.
  EXPECT_ENGINE_ERROR(SchemaMismatch, "schemas contained differing number of columns: 0 != 1",
                      schema_ensure_exact_match(Schema(), make({{"a", DataType::int64()}})));
  // Index 0 differs in both name and type here, a Int64 against b String, and the name error is
  // expected, so names are compared before types.
  EXPECT_ENGINE_ERROR(SchemaMismatch, "schema names differ at index 0: a != b",
                      schema_ensure_exact_match(make({{"a", DataType::int64()}, {"b", DataType::string()}}),
                                                make({{"b", DataType::string()}, {"a", DataType::int64()}})));
  // The two Datetime types share the time zone None, so the unit alone is enough to break the
  // match.
  EXPECT_ENGINE_ERROR(
      SchemaMismatch,
      "schema dtypes differ at index 1 for column t: Datetime(Milliseconds, None) != Datetime(Microseconds, None)",
      schema_ensure_exact_match(
          make({{"a", DataType::int64()}, {"t", DataType::datetime(TimeUnit::Milliseconds)}}),
          make({{"a", DataType::int64()}, {"t", DataType::datetime(TimeUnit::Microseconds)}})));
}

TEST(EngineSchemaTest, TypesMatchAndMatches) {
  Schema first = make({{"a", DataType::int64()}, {"b", DataType::list(DataType::string())}});
  Schema later = make({{"x", DataType::null()}, {"y", DataType::list(DataType::string())}});
  // Types are compared by position and names are ignored: x pairs with a and y with b. Null is
  // accepted where Int64 is wanted, and the true result of schema_matches reports that such a
  // column needs a cast.
  EXPECT_OK(schema_types_match(later, first));
  ASSERT_OK_AND_ASSIGN(bool cast, schema_matches(later, first));
  EXPECT_TRUE(cast);
  // The check is not symmetric. With the arguments swapped, Int64 has to become Null, which is
  // refused.
  EXPECT_ENGINE_ERROR(SchemaMismatch, "type Int64 is incompatible with expected type Null",
                      schema_types_match(first, later));
  EXPECT_ENGINE_ERROR(SchemaMismatch,
                      "found different number of fields in schema's\n\nLeft schema: 1 fields, right schema: 2 "
                      "fields.",
                      schema_matches(make({{"a", DataType::int64()}}), first));
}

TEST(EngineSchemaTest, ToSupertype) {
  Schema target = make({{"a", DataType::int32()}, {"b", DataType::string()}});
  // The target is updated in place. Int32 with Float32 widens column a to Float64 while b stays
  // String, and one changed column makes the result true.
  ASSERT_OK_AND_ASSIGN(bool changed,
                       schema_to_supertype(target, make({{"a", DataType::float32()}, {"b", DataType::string()}})));
  EXPECT_TRUE(changed);
  EXPECT_EQ(target.debug(), "Schema:\nname: a, field: Float64\nname: b, field: String\n");
  // Names must agree at each position, so a against z fails even though both schemas have two
  // columns.
  EXPECT_ENGINE_ERROR(ComputeError, "schema names differ: got a, expected z",
                      schema_to_supertype(target, make({{"z", DataType::int8()}, {"b", DataType::string()}})));
  EXPECT_ENGINE_ERROR(ComputeError, "schema lengths differ", schema_to_supertype(target, Schema()));
}

TEST(EngineSchemaTest, FieldsAndDifferences) {
  // A repeated name keeps its first position but takes the last type: a enters as Int8 at index 0
  // and ends as String, leaving two fields.
  Schema s = schema_from_fields({{"a", DataType::int8()}, {"b", DataType::int16()}, {"a", DataType::string()}});
  EXPECT_EQ(s.debug(), "Schema:\nname: a, field: String\nname: b, field: Int16\n");
  auto f = schema_get_field(s, "b");
  ASSERT_TRUE(f);
  EXPECT_TRUE(f->dtype == DataType::int16());
  EXPECT_FALSE(schema_get_field(s, "q"));
  EXPECT_EQ(schema_fields(s).size(), 2u);
  // Differences go by name alone, so b is in neither list although its types are Int16 and Int8.
  // The index is the position in the field's own schema: c is entry 0 of only_b but column 1 of
  // its schema.
  auto [only_a, only_b] = schema_field_differences(s, make({{"b", DataType::int8()}, {"c", DataType::int8()}}));
  ASSERT_EQ(only_a.size(), 1u);
  EXPECT_EQ(only_a[0].name, "a");
  ASSERT_EQ(only_b.size(), 1u);
  EXPECT_EQ(only_b[0].index, 1u);
}

}  // namespace
}  // namespace vexil
