/*
 * Checks shifting of columns and writing a value under a boolean mask, comparing rows, names,
 * sorted flags and chunk layout. A shift is treated as two parts joined together, the fill rows
 * and the kept rows, which explains the expected flags and buffer addresses. The mask tests share
 * one rule across column types: a row is written where the mask is true and kept where it is false
 * or null. A missing fill or value writes nulls in both groups.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "vexil-core/chunked_array/chunked_array_inl.h"
#include "vexil-core/chunked_array/list/list.h"
#include "vexil-core/chunked_array/ops/full_inl.h"
#include "vexil-core/chunked_array/ops/set.h"
#include "vexil-core/chunked_array/ops/shift.h"
#include "vexil-testing/testing.h"

namespace vexil {
namespace {

using Ints = std::vector<std::optional<int64_t>>;
using Bools = std::vector<std::optional<bool>>;
// Shortens the tables below; it stands for a null row as well as for a fill or value that is not
// given.
const std::nullopt_t N = std::nullopt;

Int64Column ints(const Ints& v) { return Int64Column::from_options("a", v); }

// Every periods value, with and without a fill, against the per-row definition.
TEST(ShiftTest, PeriodsTable) {
  const Ints in = {1, 2, 3};
  const int64_t lowest = std::numeric_limits<int64_t>::min();
  // The periods cover both directions, shifts equal to and beyond the length of 3, no shift, and
  // the lowest int64, whose negation does not fit in 64 bits.
  for (int64_t p : {int64_t(1), int64_t(-1), int64_t(2), int64_t(-2), int64_t(3), int64_t(7),
                    int64_t(-5), int64_t(0), lowest}) {
    for (std::optional<int64_t> fill : {std::optional<int64_t>(), std::optional<int64_t>(9)}) {
      Ints want(3);
      for (int64_t i = 0; i < 3; ++i) {
        // Row i takes its value from row i - p. With p at the lowest int64 even 0 - p is 2^63,
        // which overflows int64, so the subtraction is done in 128 bits. For p = 1 the sources are
        // -1, 0 and 1, giving fill, 1, 2; for p = -1 they are 1, 2 and 3, giving 2, 3, fill.
        const __int128 from = __int128(i) - p;
        want[size_t(i)] = from >= 0 && from < 3 ? in[size_t(from)] : fill;
      }
      ASSERT_OK_AND_ASSIGN(Int64Column out, chunked_shift(ints(in), p, fill));
      EXPECT_EQ(out.to_options(), want) << "periods " << p << " fill " << fill.value_or(-1);
      EXPECT_EQ(out.name(), "a");
    }
  }
  const Int64Column a = ints(in);
  ASSERT_OK_AND_ASSIGN(Int64Column same, chunked_shift(a, 0));
  // A shift by 0 shares the input buffer, as the equal addresses show.
  EXPECT_EQ(same.chunk(0).values_span().data(), a.chunk(0).values_span().data());
  ASSERT_OK_AND_ASSIGN(Int64Column empty, chunked_shift(ints({}), 4, std::optional<int64_t>(1)));
  EXPECT_EQ(empty.len(), 0u);
  // The kept rows are never copied.
  ASSERT_OK_AND_ASSIGN(Int64Column down, chunked_shift(a, 1));
  EXPECT_EQ(down.n_chunks(), 2u);
  // The fill row is chunk 0 and the kept rows are chunk 1. A downward shift drops rows from the
  // end, so the kept part still starts at the first input value and the addresses match.
  EXPECT_EQ(down.chunk(1).values_span().data(), a.chunk(0).values_span().data());
}

TEST(ShiftTest, FlagsFollowTheAppendOfBothParts) {
  struct Case {
    Ints in;
    Sortedness sorted;
    int64_t periods;
    std::optional<int64_t> fill;
    Sortedness want;
  };
  // With fill 0 the rows 0, 1, 2 stay ascending; with 5 the border 5, 1 breaks the order. A null
  // fill at either end keeps the flag. When the shift exceeds the length no input row is left, so
  // the input flag no longer counts: three sevens are ascending even from unsorted input, while
  // three nulls are marked as not sorted.
  const std::vector<Case> cases = {
      {{1, 2, 3}, Sortedness::Ascending, 1, 0, Sortedness::Ascending},
      {{1, 2, 3}, Sortedness::Ascending, 1, 5, Sortedness::Not},
      {{1, 2, 3}, Sortedness::Ascending, 1, N, Sortedness::Ascending},
      {{1, 2, 3}, Sortedness::Ascending, -1, N, Sortedness::Ascending},
      {{3, 2, 1}, Sortedness::Descending, 1, 5, Sortedness::Descending},
      {{1, 2, 3}, Sortedness::Not, 5, 7, Sortedness::Ascending},
      {{1, 2, 3}, Sortedness::Ascending, 5, N, Sortedness::Not},
  };
  for (const Case& c : cases) {
    Int64Column a = ints(c.in);
    a.set_sorted_flag(c.sorted);
    ASSERT_OK_AND_ASSIGN(Int64Column out, chunked_shift(a, c.periods, c.fill));
    EXPECT_EQ(out.is_sorted_flag(), c.want)
        << "periods " << c.periods << " fill " << c.fill.value_or(-1);
  }
}

TEST(ShiftTest, StringAndListMembers) {
  const StringColumn s = StringColumn::from_slice("s", std::vector<std::string_view>{"a", "b"});
  ASSERT_OK_AND_ASSIGN(StringColumn out, chunked_shift(s, 1, std::optional<std::string_view>("x")));
  EXPECT_EQ(out.to_options(), (std::vector<std::optional<std::string_view>>{"x", "a"}));

  const auto row = arrow::PrimitiveArray<int64_t>::from_slice(std::vector<int64_t>{1, 2});
  const ListColumn lists = ListColumn::full("l", row.boxed_clone(), 2);
  // A shift by the exact length and one beyond it must both give two nulls and keep the list
  // dtype, though no input list remains to take it from.
  for (int64_t p : {int64_t(2), int64_t(5)}) {
    ASSERT_OK_AND_ASSIGN(ListColumn nulls, chunked_shift(lists, p));
    EXPECT_EQ(nulls.len(), 2u);
    EXPECT_EQ(nulls.null_count(), 2u);
    EXPECT_TRUE(datatype_eq(nulls.dtype(), lists.dtype()));
  }
  const auto fill = arrow::PrimitiveArray<int64_t>::from_slice(std::vector<int64_t>{7});
  // The fill array is the content of one list row, not a row per element. Shifting up by one
  // leaves [1, 2] and then [7], so row 1 has length 1.
  ASSERT_OK_AND_ASSIGN(ListColumn filled,
                       chunked_shift(lists, -1, std::optional<const arrow::Array*>(&fill)));
  EXPECT_EQ(filled.null_count(), 0u);
  EXPECT_TRUE(datatype_eq(filled.dtype(), lists.dtype()));
  ASSERT_TRUE(filled.get(1).has_value());
  EXPECT_EQ((*filled.get(1))->len(), 1u);
  // The fill must match the inner type of the lists; text offered to lists of integers is refused.
  const auto text = arrow::Utf8ViewArray::new_null(arrow::ArrowDataType::utf8_view(), 1);
  EXPECT_ENGINE_ERROR(SchemaMismatch, "cannot shift a list column",
                      chunked_shift(lists, 1, std::optional<const arrow::Array*>(&text)));
}

TEST(SetByMaskTest, RowsUnderTheMask) {
  using U = std::vector<std::optional<uint32_t>>;
  struct Case {
    const char* what;
    Bools mask;
    std::optional<uint32_t> value;
    U want;
  };
  // A null in the mask counts as false, so row 0 keeps its 1 in the last two cases. Writing also
  // replaces a null: row 1 starts out null and becomes 7.
  const std::vector<Case> cases = {
      {"value", {true, true, false}, 7, {7, 7, 3}},
      {"no value", {true, true, false}, N, {N, N, 3}},
      {"null mask row keeps", {N, true, false}, 7, {1, 7, 3}},
      {"null mask row keeps, no value", {N, true, false}, N, {1, N, 3}},
  };
  const UInt32Column col = UInt32Column::from_options("c", U{1, N, 3});
  for (const Case& c : cases) {
    ASSERT_OK_AND_ASSIGN(UInt32Column out,
                         set_by_mask(col, BooleanColumn::from_options("m", c.mask), c.value));
    EXPECT_EQ(out.to_options(), c.want) << c.what;
    EXPECT_EQ(out.name(), "c");
  }
  // The mask needs one entry per row; two entries for three rows is an error and leaves no partial
  // result.
  EXPECT_ENGINE_ERROR(ShapeMismatch, std::string(kSetMaskShapeText),
                      set_by_mask(col, BooleanColumn::from_options("m", Bools{true, false}), 1u));
  ASSERT_OK_AND_ASSIGN(UInt32Column empty,
                       set_by_mask(UInt32Column::from_options("c", U{}),
                                   BooleanColumn::from_options("m", Bools{}), 1u));
  EXPECT_EQ(empty.len(), 0u);
  // A NaN fill keeps its payload.
  const double nan = std::bit_cast<double>(uint64_t{0x7ff8000000001234ULL});
  ASSERT_OK_AND_ASSIGN(Float64Column f,
                       set_by_mask(Float64Column::from_slice("f", std::vector<double>{1.0, 2.0}),
                                   BooleanColumn::from_options("m", Bools{false, true}), nan));
  // The bits are compared because a NaN never equals itself, and a plain NaN check would miss a
  // changed payload.
  EXPECT_EQ(std::bit_cast<uint64_t>(*f.get(1)), 0x7ff8000000001234ULL);
}

TEST(SetWhereMaskTest, BooleanAndBinary) {
  const BooleanColumn col = BooleanColumn::from_options("b", Bools{true, N, false, true});
  const BooleanColumn mask = BooleanColumn::from_options("m", Bools{true, true, N, false});
  // Row by row: true and null are overwritten with false under a true mask, false stays under the
  // null mask entry, and true stays under false.
  ASSERT_OK_AND_ASSIGN(BooleanColumn out, set_where_mask(col, mask, false));
  EXPECT_EQ(out.to_options(), (Bools{false, false, false, true}));
  EXPECT_EQ(out.name(), "b");
  ASSERT_OK_AND_ASSIGN(BooleanColumn none, set_where_mask(col, mask, std::nullopt));
  EXPECT_EQ(none.to_options(), (Bools{N, N, false, true}));
  // Several chunks give one.
  BooleanColumn parts = BooleanColumn::from_options("b", Bools{true, N});
  ASSERT_OK(parts.append(BooleanColumn::from_options("b", Bools{false, true})));
  // The column has chunks of two and two rows while the mask has one of four, so mask positions
  // must be counted over the whole column and not restart at each chunk.
  ASSERT_OK_AND_ASSIGN(BooleanColumn joined, set_where_mask(parts, mask, true));
  EXPECT_EQ(joined.n_chunks(), 1u);
  EXPECT_EQ(joined.to_options(), (Bools{true, true, false, true}));
  EXPECT_ENGINE_ERROR(ShapeMismatch, std::string(kSetMaskShapeText),
                      set_where_mask(col, BooleanColumn::from_options("m", Bools{true}), true));

  const std::vector<uint8_t> x{'x'};
  const BinaryColumn bin = BinaryColumn::from_options(
      "z", std::vector<std::optional<BinaryType::Value>>{N, std::span<const uint8_t>(x)});
  // A default span is a present value of length zero. Filling with it must clear the null and not
  // be mistaken for a missing value, so the null count and the size are both checked.
  ASSERT_OK_AND_ASSIGN(BinaryColumn filled,
                       set_where_mask(bin, BooleanColumn::from_options("m", Bools{true, false}),
                                      std::optional<BinaryType::Value>(BinaryType::Value())));
  EXPECT_EQ(filled.null_count(), 0u);
  EXPECT_EQ((*filled.get(0)).size(), 0u);
}

}  // namespace
}  // namespace vexil
