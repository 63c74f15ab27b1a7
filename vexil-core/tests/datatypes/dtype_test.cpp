/// Tests of DataType equality, texts and the type-level rules.
#include "vexil-core/datatypes/dtype.h"

#include <gtest/gtest.h>

#include "vexil-testing/testing.h"

namespace vexil {
namespace {

// Checks the texts and equality of DataType and the rules that follow from a type alone: physical
// form, castability, merging, resolving unknown kinds and converting time units. Display gives the
// short form and debug the full one with parameters. Equality skips some of those parameters, so
// tests of them have to look at text. Many rules reach through nested lists to the innermost type,
// which is why list cases recur throughout.
const __int128 k2p64 = static_cast<__int128>(1) << 64;

TEST(DtypeTest, DisplayTexts) {
  struct Case {
    DataType t;
    const char* text;
  };
  // The micro sign is spelled as its two UTF-8 bytes. An unknown integer shows only its kind, so
  // 300 prints as "dyn int"; the debug form keeps the number.
  const Case cases[] = {
      {DataType::boolean(), "bool"},
      {DataType::int64(), "i64"},
      {DataType::string(), "str"},
      {DataType::binary_offset(), "binary[offset]"},
      {DataType::datetime(TimeUnit::Microseconds), "datetime[\xCE\xBCs]"},
      {DataType::datetime(TimeUnit::Nanoseconds, NameStr("UTC")), "datetime[ns, UTC]"},
      {DataType::duration(TimeUnit::Milliseconds), "duration[ms]"},
      {DataType::list(DataType::list(DataType::string())), "list[list[str]]"},
      {DataType::categorical(), "cat"},
      {DataType::enum_(), "enum"},
      {DataType::unknown(UnknownKind::any()), "unknown"},
      {DataType::unknown(UnknownKind::integer(300)), "dyn int"},
      {DataType::unknown(UnknownKind::float_()), "dyn float"},
      {DataType::null(), "null"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.t.display(), c.text);
    EXPECT_EQ(fmt::format("{:>10}", c.t), c.text);  // width requests are not applied
  }
}

TEST(DtypeTest, DebugTexts) {
  EXPECT_EQ(DataType::list(DataType::int64()).debug(), "List(Int64)");
  EXPECT_EQ(DataType::datetime(TimeUnit::Milliseconds, NameStr("UTC")).debug(),
            "Datetime(Milliseconds, Some(\"UTC\"))");
  EXPECT_EQ(DataType::duration(TimeUnit::Nanoseconds).debug(), "Duration(Nanoseconds)");
  EXPECT_EQ(DataType::unknown(UnknownKind::integer(-5)).debug(), "Unknown(Int(-5))");
  EXPECT_EQ(DataType::categorical(nullptr, CategoryOrder::Lexical).debug(), "Categorical(None, Lexical)");
}

TEST(DtypeTest, EqualityLooksPastSomeParameters) {
  // Unit and zone both count for datetimes, and zone names compare case-sensitively, so "utc"
  // differs from "UTC".
  EXPECT_FALSE(DataType::datetime(TimeUnit::Milliseconds) ==
               DataType::datetime(TimeUnit::Milliseconds, NameStr("UTC")));
  EXPECT_FALSE(DataType::datetime(TimeUnit::Nanoseconds, NameStr("UTC")) ==
               DataType::datetime(TimeUnit::Microseconds, NameStr("UTC")));
  EXPECT_FALSE(DataType::datetime(TimeUnit::Nanoseconds, NameStr("utc")) ==
               DataType::datetime(TimeUnit::Nanoseconds, NameStr("UTC")));
  // Category order is ignored, but a categorical never equals an enum.
  EXPECT_TRUE(DataType::categorical(nullptr, CategoryOrder::Lexical) == DataType::categorical());
  EXPECT_FALSE(DataType::categorical() == DataType::enum_());
  EXPECT_TRUE(DataType::enum_() == DataType::enum_(nullptr, CategoryOrder::Lexical));
  // Only the kind of an unknown type counts, so the sample integers 1 and 300 compare equal while
  // an integer and a float do not.
  EXPECT_TRUE(DataType::unknown(UnknownKind::integer(1)) == DataType::unknown(UnknownKind::integer(300)));
  EXPECT_FALSE(DataType::unknown(UnknownKind::integer(1)) == DataType::unknown(UnknownKind::float_()));
  EXPECT_FALSE(DataType::list(DataType::int32()) == DataType::list(DataType::int64()));
  EXPECT_FALSE(DataType::int32() == DataType::int64());
}

TEST(DtypeTest, DeepListsCompareAndPrintWithoutRecursion) {
  DataType a = DataType::int8();
  DataType b = DataType::int8();
  for (int i = 0; i < 100000; ++i) {
    // Moving wraps the existing type in one more layer; copying instead could add work at each of
    // the 100000 steps.
    a = DataType::list(std::move(a));
    b = DataType::list(std::move(b));
  }
  EXPECT_TRUE(a == b);
  // Each level adds "list[" and "]", six characters, and the innermost "i8" adds two, giving
  // 600002. Destroying both values at the end of the test has to cope with this depth as well.
  EXPECT_EQ(a.display().size(), 100000 * 6 + 2);
}

TEST(DtypeTest, CopiesStayIntact) {
  DataType copy;
  {
    // The type goes out of scope before the copy is read, so the copy must keep both the nested
    // type and the long zone name alive.
    DataType t = DataType::list(DataType::datetime(TimeUnit::Nanoseconds, NameStr("Europe/Amsterdam_long_zone_name")));
    copy = t;
  }
  EXPECT_EQ(copy.display(), "list[datetime[ns, Europe/Amsterdam_long_zone_name]]");
}

TEST(DtypeTest, PhysicalTypesAndPredicates) {
  // The physical form is applied at the innermost level: dates are stored as Int32 and the two
  // list layers stay.
  EXPECT_TRUE(physical_dtype(DataType::list(DataType::list(DataType::date()))) ==
              DataType::list(DataType::list(DataType::int32())));
  EXPECT_TRUE(physical_dtype(DataType::enum_()) == DataType::uint32());
  EXPECT_TRUE(is_logical_dtype(DataType::list(DataType::time())));
  EXPECT_FALSE(is_logical_dtype(DataType::list(DataType::string())));
  EXPECT_TRUE(has_primitive_physical_type(DataType::date()));
  // Categoricals are excluded even though the related enum type maps to UInt32 above, so this
  // predicate cannot be derived from physical_dtype alone.
  EXPECT_FALSE(has_primitive_physical_type(DataType::categorical()));
  EXPECT_FALSE(has_primitive_physical_type(DataType::binary_offset()));
  EXPECT_TRUE(has_primitive_physical_type(DataType::unknown(UnknownKind::integer(1))));
  EXPECT_TRUE(contains_categoricals(DataType::list(DataType::list(DataType::enum_()))));
  EXPECT_FALSE(is_known_dtype(DataType::list(DataType::unknown(UnknownKind::any()))));
  // The nesting is kept and only the innermost type changes; a type that is not a list counts as
  // its own leaf.
  EXPECT_TRUE(replace_leaf_dtype(DataType::list(DataType::list(DataType::int8())), DataType::string()) ==
              DataType::list(DataType::list(DataType::string())));
  EXPECT_TRUE(replace_leaf_dtype(DataType::int8(), DataType::string()) == DataType::string());
}

TEST(DtypeTest, CanCast) {
  struct Case {
    DataType from, to;
    // Three answers are possible: true, false, and an empty optional when the two types alone do
    // not settle the question, as for String to Int8.
    std::optional<bool> answer;
  };
  // Two lists are judged by their inner types, so List(Int8) to List(Float64) is allowed. A list
  // to its bare inner type stays undecided, while a list to Boolean is refused.
  const Case cases[] = {
      {DataType::null(), DataType::enum_(), true},
      {DataType::boolean(), DataType::date(), false},
      {DataType::date(), DataType::boolean(), false},
      {DataType::binary(), DataType::boolean(), true},
      {DataType::string(), DataType::int8(), std::nullopt},
      {DataType::list(DataType::int8()), DataType::list(DataType::float64()), true},
      {DataType::list(DataType::int8()), DataType::int8(), std::nullopt},
      {DataType::list(DataType::int8()), DataType::boolean(), false},
      {DataType::categorical(), DataType::binary(), false},
      {DataType::uint8(), DataType::float64(), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.from.debug() + " -> " + c.to.debug());
    EXPECT_EQ(can_cast_dtype(c.from, c.to), c.answer);
  }
}

TEST(DtypeTest, MatchesExpected) {
  // Success has two meanings: false when the types already agree, and true when they differ but
  // are compatible, such as a list of Null where a list of Int64 is expected. An incompatible pair
  // is an error instead.
  ASSERT_OK_AND_ASSIGN(bool a, dtype_matches_expected(DataType::null(), DataType::null()));
  EXPECT_FALSE(a);
  ASSERT_OK_AND_ASSIGN(bool b, dtype_matches_expected(DataType::list(DataType::null()),
                                                      DataType::list(DataType::int64())));
  EXPECT_TRUE(b);
  EXPECT_ENGINE_ERROR(SchemaMismatch, "type Int64 is incompatible with expected type Null",
                      dtype_matches_expected(DataType::int64(), DataType::null()));
}

TEST(DtypeTest, UnknownKinds) {
  struct Case {
    __int128 v;
    DTag tag;
  };
  // The rows sit on the edges of each range: 2147483648 is one too many for Int32, while
  // -2147483648 still fits. 2^63 needs UInt64, and both 2^64 and -2^63 - 1 fit nothing and give
  // Null.
  const Case cases[] = {
      {2147483648, DTag::Int64},  {-2147483648LL, DTag::Int32},  {static_cast<__int128>(1) << 63, DTag::UInt64},
      {k2p64, DTag::Null},        {-(static_cast<__int128>(1) << 63) - 1, DTag::Null}, {7, DTag::Int32},
  };
  // Dereferencing is valid because integer kinds always resolve here, if only to Null; the any
  // kind checked next yields an empty optional.
  for (const Case& c : cases) EXPECT_EQ(unknown_kind_to_dtype(UnknownKind::integer(c.v))->tag(), c.tag);
  EXPECT_FALSE(unknown_kind_to_dtype(UnknownKind::any()));
  EXPECT_ENGINE_ERROR(SchemaMismatch, "failed to materialize unknown type",
                      materialize_unknown_dtype(DataType::unknown(UnknownKind::any()), false));
  // Resolution reaches inside lists, so the unknown string in the list becomes String while the
  // list itself stays.
  ASSERT_OK_AND_ASSIGN(DataType t, materialize_unknown_dtype(
                                       DataType::list(DataType::unknown(UnknownKind::str())), false));
  EXPECT_TRUE(t == DataType::list(DataType::string()));
}

TEST(DtypeTest, MergeDtypes) {
  // Both sides need the same nesting; a list is not merged with its own inner type.
  EXPECT_ENGINE_ERROR(ComputeError, "unable to merge datatypes",
                      merge_dtypes(DataType::list(DataType::int64()), DataType::int64()));
  ASSERT_OK_AND_ASSIGN(DataType t, merge_dtypes(DataType::list(DataType::int8()), DataType::list(DataType::int8())));
  EXPECT_TRUE(t == DataType::list(DataType::int8()));
}

TEST(DtypeTest, ConvertTimeUnitRoundsTowardNegativeInfinity) {
  // -1500 / 1000 is -1.5, which rounds down to -2, whereas C++ integer division would give -1.
  EXPECT_EQ(convert_time_unit(-1500, TimeUnit::Microseconds, TimeUnit::Milliseconds), -2);
  EXPECT_EQ(convert_time_unit(1500, TimeUnit::Microseconds, TimeUnit::Milliseconds), 1);
  // An exact negative multiple must not be lowered further, so the rounding step may apply only
  // when there is a remainder. In the last check, INT64_MAX times 1000 wraps to -1000.
  EXPECT_EQ(convert_time_unit(-2000, TimeUnit::Nanoseconds, TimeUnit::Microseconds), -2);
  EXPECT_EQ(convert_time_unit(3, TimeUnit::Milliseconds, TimeUnit::Nanoseconds), 3000000);
  // Unchecked multiplication wraps instead of being undefined.
  EXPECT_EQ(convert_time_unit(INT64_MAX, TimeUnit::Milliseconds, TimeUnit::Microseconds),
            static_cast<int64_t>(static_cast<uint64_t>(INT64_MAX) * 1000u));
}

}  // namespace
}  // namespace vexil
