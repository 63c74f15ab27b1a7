/// Tests of the supertype rule table.
#include "vexil-core/datatypes/supertype.h"

#include <gtest/gtest.h>

#include "vexil-testing/testing.h"

namespace vexil {
namespace {

using DT = DataType;

// The value travels inside the type, which lets the rules choose a result by whether the literal
// fits the column.
DT lit(__int128 v) { return DT::unknown(UnknownKind::integer(v)); }
// Without a zone the Datetime is built with the unit alone, which the rules treat differently from
// one that has a zone.
DT dt(TimeUnit u, const char* zone = nullptr) {
  return zone ? DT::datetime(u, NameStr(zone)) : DT::datetime(u);
}

// A missing supertype becomes the text none, so a failed comparison prints both sides readably.
std::string show(const std::optional<DT>& t) { return t ? t->debug() : "none"; }

TEST(SupertypeTest, RuleTable) {
  struct Case {
    DT l, r;
    std::optional<DT> expected;
  };
  // Int32 needs Float64 because Float32 holds integers exactly only up to 2^24, while Int16 fits.
  // Of two time units the coarser wins, so milliseconds with nanoseconds gives milliseconds. An
  // integer literal is judged by its value: 5 leaves Int32 alone, but 3000000000 exceeds its
  // maximum of 2147483647 and gives Int64. UInt8 has no supertype with UInt32 or with a literal 5,
  // and these rows pin that down.
  const Case cases[] = {
      {DT::int32(), DT::float32(), DT::float64()},
      {DT::int16(), DT::float32(), DT::float32()},
      {DT::uint64(), DT::int64(), DT::float64()},
      {DT::uint8(), DT::uint32(), std::nullopt},
      {DT::uint8(), DT::int8(), DT::int16()},
      {DT::int128(), DT::int64(), std::nullopt},
      {DT::boolean(), DT::string(), DT::string()},
      {DT::binary(), DT::string(), DT::binary()},
      {DT::binary_offset(), DT::string(), DT::string()},
      {DT::binary(), DT::binary_offset(), std::nullopt},
      {dt(TimeUnit::Milliseconds), dt(TimeUnit::Nanoseconds), dt(TimeUnit::Milliseconds)},
      {dt(TimeUnit::Nanoseconds, "UTC"), dt(TimeUnit::Nanoseconds), std::nullopt},
      {dt(TimeUnit::Nanoseconds, "UTC"), DT::duration(TimeUnit::Milliseconds), dt(TimeUnit::Milliseconds, "UTC")},
      {dt(TimeUnit::Nanoseconds, ""), DT::duration(TimeUnit::Microseconds), dt(TimeUnit::Microseconds)},
      {DT::date(), dt(TimeUnit::Microseconds, "Z"), dt(TimeUnit::Microseconds, "Z")},
      {DT::date(), DT::duration(TimeUnit::Nanoseconds), DT::date()},
      {DT::duration(TimeUnit::Nanoseconds), DT::duration(TimeUnit::Milliseconds), DT::duration(TimeUnit::Milliseconds)},
      {DT::time(), DT::uint32(), std::nullopt},
      {DT::list(DT::int8()), DT::list(DT::float32()), DT::list(DT::float32())},
      {DT::list(DT::int8()), DT::int32(), std::nullopt},
      {DT::categorical(), DT::int32(), std::nullopt},
      {DT::null(), DT::categorical(), DT::categorical()},
      // Literals against columns.
      {DT::int32(), lit(5), DT::int32()},
      {DT::int32(), lit(3000000000LL), DT::int64()},
      {DT::uint32(), lit(-1), DT::int64()},
      {DT::uint64(), lit(-1), DT::int64()},
      {DT::uint8(), lit(5), std::nullopt},
      {DT::float32(), lit(1LL << 40), DT::float32()},
      {lit(3), lit(7), lit(7)},
      {lit(3), DT::unknown(UnknownKind::float_()), DT::unknown(UnknownKind::float_())},
      {DT::boolean(), lit(1), DT::unknown(UnknownKind::any())},
      {DT::categorical(nullptr, CategoryOrder::Lexical), DT::unknown(UnknownKind::str()),
       DT::categorical(nullptr, CategoryOrder::Lexical)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.l.debug() + " with " + c.r.debug());
    auto got = common_supertype(c.l, c.r);
    EXPECT_EQ(show(got), show(c.expected));
    // The rules must not depend on argument order, so each pair is also tried swapped, and the
    // label tells which direction failed.
    EXPECT_EQ(show(common_supertype(c.r, c.l)), show(c.expected)) << "reversed";
  }
  // The literal's value is checked directly, because the table above compares only debug text. Of
  // 3 and 7 the result carries 7.
  EXPECT_EQ(common_supertype(lit(3), lit(7))->unknown_kind().literal, 7);
}

TEST(SupertypeTest, FlagsChangeStringAndListRules) {
  // Boolean with String has a supertype only through the flags, whereas the two binary pairings
  // give the same result without any.
  EXPECT_FALSE(common_supertype_with_flags(DT::boolean(), DT::string(), SupertypeFlags::none()));
  EXPECT_EQ(show(common_supertype_with_flags(DT::binary(), DT::string(), SupertypeFlags::none())), "Binary");
  EXPECT_EQ(show(common_supertype_with_flags(DT::binary_offset(), DT::string(), SupertypeFlags::none())), "String");
  // With both flags set, the scalar is matched against the list's element type: Int8 with Int32
  // gives Int32, which is wrapped as List(Int32). The table above expects no supertype for this
  // same pair.
  SupertypeFlags implode{SupertypeFlags::kImplodeLists | SupertypeFlags::kPrimitiveToString};
  EXPECT_EQ(show(common_supertype_with_flags(DT::list(DT::int8()), DT::int32(), implode)), "List(Int32)");
}

TEST(SupertypeTest, FoldsAndErrors) {
  // Int8 with Float32 gives Float32, and Null then gives way to it, so a null column does not
  // change the result.
  std::vector<DT> ts = {DT::int8(), DT::float32(), DT::null()};
  ASSERT_OK_AND_ASSIGN(DT t, supertype_of_dtypes(ts));
  EXPECT_EQ(t.debug(), "Float32");
  // An empty input is not an error. It yields Null, the type that gives way to others when
  // combined.
  ASSERT_OK_AND_ASSIGN(DT e, supertype_of_dtypes({}));
  EXPECT_EQ(e.debug(), "Null");
  // One pair without a supertype fails the whole call, and the error names that pair.
  std::vector<DT> bad = {DT::int128(), DT::int8()};
  EXPECT_ENGINE_ERROR(SchemaMismatch, "failed to determine supertype of i128 and i8", supertype_of_dtypes(bad));
}

TEST(SupertypeTest, NumericUpcastLossless) {
  // The result must hold both ranges. UInt32 reaches 4294967295, beyond Int32, so Int64 is needed
  // once negative values join, and UInt64 needs Int128 for the same reason.
  EXPECT_EQ(show(numeric_upcast_lossless(DT::uint32(), DT::int8())), "Int64");
  EXPECT_EQ(show(numeric_upcast_lossless(DT::uint64(), DT::int8())), "Int128");
  EXPECT_EQ(show(numeric_upcast_lossless(DT::uint8(), DT::int8())), "Int16");
  EXPECT_EQ(show(numeric_upcast_lossless(DT::float32(), DT::float64())), "Float64");
  // Equal types give no result, as do a float with an integer and a Boolean with an integer, so a
  // caller has to handle an empty optional even for valid numeric types.
  EXPECT_FALSE(numeric_upcast_lossless(DT::int32(), DT::int32()));
  EXPECT_FALSE(numeric_upcast_lossless(DT::float32(), DT::int32()));
  EXPECT_FALSE(numeric_upcast_lossless(DT::boolean(), DT::int32()));
}

}  // namespace
}  // namespace vexil
