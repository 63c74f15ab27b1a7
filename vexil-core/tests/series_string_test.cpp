/// Tests of the String SeriesImpl: concatenation, refusals with hints, byte-order extremes, extend.
#include <gtest/gtest.h>

#include "vexil-core/tests/series_test_util.h"
#include "vexil-testing/testing.h"

namespace vexil {
namespace {

using test::make_series;
using test::values_of;
using Strs = std::vector<std::optional<std::string_view>>;
constexpr std::nullopt_t N = std::nullopt;

TEST(SeriesStringTest, Concatenation) {
  Series a = make_series<StringType>("a", {"a", N, "c"});
  // The one-row right operand is broadcast over the three rows: "a" and "c" gain the "x", the null
  // row stays null, and the result keeps the left operand's name.
  ASSERT_OK_AND_ASSIGN(Series ax, a.impl().add_to(make_series<StringType>("x", {"x"})));
  EXPECT_EQ(values_of<StringType>(ax), (Strs{"ax", N, "cx"}));
  EXPECT_EQ(ax.name(), "a");
  // Long values leave the View and live in the data buffer.
  Series l = make_series<StringType>("l", {"0123456789ab"});
  // Twelve bytes is the longest value an Arrow view holds inline, so doubling it to 24 moves the
  // result from inline storage to a buffer. The same Series serves as both operands.
  ASSERT_OK_AND_ASSIGN(Series ll, l.impl().add_to(l));
  EXPECT_EQ(values_of<StringType>(ll), (Strs{"0123456789ab0123456789ab"}));
  // Broadcasting a single null makes both rows null, although the left column has none.
  ASSERT_OK_AND_ASSIGN(Series nulls, make_series<StringType>("b", {"a", "b"}).impl().add_to(
                                          make_series<StringType>("n", {N})));
  EXPECT_EQ(nulls.null_count(), 2u);
  EXPECT_ENGINE_ERROR(SchemaMismatch, "cannot unpack series",
                      a.impl().add_to(make_series<BinaryType>("b", {std::span<const uint8_t>()})));
}

TEST(SeriesStringTest, Refusals) {
  Series a = make_series<StringType>("a", {"a"});
  EXPECT_ENGINE_ERROR(InvalidOperation, "sub operation not supported for dtypes `str` and `i32`",
                      a.impl().subtract(make_series<Int32Type>("i", {1})));
  auto sum = a.sum_reduce();
  ASSERT_FALSE(sum.has_value());
  EXPECT_EQ(sum.error().kind(), ErrorKind::InvalidOperation);
  // The match is on a fragment of the full display text, so the hint after the blank line is
  // checked along with the refusal.
  EXPECT_NE(sum.error().display().find("`sum` operation not supported for dtype `str`\n\nHint: you may mean to call "
                                       "`str.concat` or `list.join`"),
            std::string::npos);
  EXPECT_ENGINE_ERROR(InvalidOperation, "`median` operation not supported for dtype `str`", a.median_reduce());
  // Here the refusal is a panic, while the reductions above return an error the caller can
  // inspect.
  EXPECT_PANIC("`_sum_as_f64` operation not supported for dtype `str`", (void)a.impl().sum_as_f64());
  EXPECT_TRUE(std::holds_alternative<std::monostate>(a.impl().bit_repr()));
}

TEST(SeriesStringTest, Extremes) {
  // In byte order "ab" < "b" < "ba", because a prefix sorts before the longer text. The null takes
  // no part.
  Series s = make_series<StringType>("s", {"b", "ab", N, "ba"});
  ASSERT_OK_AND_ASSIGN(Scalar mx, s.max_reduce());
  ASSERT_OK_AND_ASSIGN(Scalar mn, s.min_reduce());
  EXPECT_EQ(value_as_str(mx.value), "ba");
  EXPECT_EQ(value_as_str(mn.value), "ab");
  // With no value to compare, the answer is a null Scalar that still carries the String type.
  ASSERT_OK_AND_ASSIGN(Scalar none, make_series<StringType>("n", {N, N}).max_reduce());
  EXPECT_TRUE(none.is_null());
  EXPECT_EQ(none.dtype, DataType::string());

  // Flagged ascending (nulls kept at one end): the ends answer, skipping the nulls.
  Series sorted = make_series<StringType>("s", {N, N, "a", "c"});
  sorted.set_flags(kFlagSortedAsc);
  ASSERT_OK_AND_ASSIGN(Scalar smx, sorted.max_reduce());
  EXPECT_EQ(value_as_str(smx.value), "c");
  // Bytes compare as unsigned: a UTF-8 lead byte sorts after ASCII.
  ASSERT_OK_AND_ASSIGN(Scalar u, make_series<StringType>("u", {"\xc3\xa9", "z"}).max_reduce());
  // The lead byte 0xC3 is 195 unsigned and beats "z" at 122. Compared as a signed char it would be
  // -61 and lose.
  EXPECT_EQ(value_as_str(u.value), "\xc3\xa9");
}

TEST(SeriesStringTest, ExtendClearsOrderAndChecksType) {
  Series s = make_series<StringType>("s", {"a", "b"});
  s.set_flags(kFlagSortedAsc);
  // The values a, b, c are still in order afterwards, yet the flag is expected to go: extend does
  // not keep the order claim.
  ASSERT_OK(series_extend(s, make_series<StringType>("t", {"c"})));
  EXPECT_EQ(series_sortedness(s), Sortedness::Not);
  EXPECT_EQ(values_of<StringType>(s), (Strs{"a", "b", "c"}));
  EXPECT_ENGINE_ERROR(SchemaMismatch, "cannot extend Series: data types don't match",
                      s.make_mut().extend(make_series<Int32Type>("i", {1})));
}

}  // namespace
}  // namespace vexil
