/*
 * Zips two columns under a boolean mask and checks the rows, name, type and flags of the result at
 * three levels: the typed column functions, the `zip_with_same_type` slot of a Series, and
 * `column_zip_with`. The tests rest on one rule: a true mask entry takes the row of the first
 * side, while false and null take the second. Small builders turn vectors of optionals into
 * columns, masks and Series with a chosen chunk layout. Expected rows are either written out in a
 * table or computed row by row with `value_or(false)`, so they don't depend on chunks or
 * broadcasting.
 */
#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "vexil-core/chunked_array/chunked_array_inl.h"
#include "vexil-core/chunked_array/logical/categorical/categorical.h"
#include "vexil-core/chunked_array/logical/categorical/string_cache.h"
#include "vexil-core/chunked_array/ops/zip.h"
#include "vexil-core/frame/column/column_forward.h"
#include "vexil-core/series/series.h"
#include "vexil-core/tests/categorical/categorical_test_util.h"
#include "vexil-core/tests/frame_test_util.h"
#include "vexil-core/tests/series_test_util.h"
#include "vexil-testing/testing.h"

namespace vexil {
namespace {

using Ints = std::vector<std::optional<int64_t>>;
using Bools = std::vector<std::optional<bool>>;

// A column cut into chunks of the given lengths (empty list: one chunk).
Int64Column int_column(std::string_view name, const Ints& values, std::vector<size_t> cuts = {}) {
  // Without cuts the whole vector goes into one column. With cuts, their sum must not exceed the
  // number of values, since the iterators are advanced unchecked; values past the sum are left
  // out.
  if (cuts.empty()) return Int64Column::from_options(NameStr(name), values);
  Int64Column out =
      Int64Column::from_options(NameStr(name), Ints(values.begin(), values.begin() + cuts[0]));
  size_t at = cuts[0];
  // `at` is the start of the next slice. For cuts {1, 64, 235} the slices are rows 0, 1 to 64 and
  // 65 to 299.
  for (size_t k = 1; k < cuts.size(); ++k) {
    EXPECT_OK(out.append(Int64Column::from_options(
        NameStr(name), Ints(values.begin() + at, values.begin() + at + cuts[k]))));
    at += cuts[k];
  }
  return out;
}

// Follows the same cutting rule as `int_column`, so a mask and its values can be given different
// chunk boundaries over the same rows. The name is fixed at "m", which lets the name checks show
// that the result doesn't take it from the mask.
BooleanColumn mask_column(const Bools& values, std::vector<size_t> cuts = {}) {
  if (cuts.empty()) return BooleanColumn::from_options(NameStr("m"), values);
  BooleanColumn out =
      BooleanColumn::from_options(NameStr("m"), Bools(values.begin(), values.begin() + cuts[0]));
  size_t at = cuts[0];
  for (size_t k = 1; k < cuts.size(); ++k) {
    EXPECT_OK(out.append(BooleanColumn::from_options(
        NameStr("m"), Bools(values.begin() + at, values.begin() + at + cuts[k]))));
    at += cuts[k];
  }
  return out;
}

// The shapes of mask, `self` and `other`: every broadcast and null-side path, and every refusal.
// The result is named like `self`; a clone keeps its input's flags, a repeat is sorted ascending,
// anything else has none.
TEST(ZipWithTest, ShapeTable) {
  enum class Flags { None, Self, Other, Ascending };
  const std::nullopt_t N = std::nullopt;
  // A one-entry mask picks a whole side, and the result is as long as the longer side: mask [true]
  // with self [7] and four rows in `other` gives four 7s. The side that isn't picked still counts
  // for the shape, so 2 rows against 3 are refused even though only `self` would be read.
  struct Case {
    const char* what;
    Bools mask;
    Ints self, other;
    // An engaged but empty vector is different from none: the empty-mask cases expect success with
    // zero rows, not an error.
    std::optional<Ints> want;  // none: the shape refusal
    Flags flags = Flags::None;
  } cases[] = {
      {"three columns", {true, N, false}, {1, 2, 3}, {4, 5, 6}, Ints{1, 5, 6}},
      {"nulls follow the chosen side", {true, true, false}, {1, N, 3}, {N, 20, N}, Ints{1, N, N}},
      {"mask [null] picks other", {N}, {1, 2, 3}, {4, 5, 6}, Ints{4, 5, 6}, Flags::Other},
      {"mask [true] repeats self", {true}, {7}, {1, 2, 3, 4}, Ints{7, 7, 7, 7}, Flags::Ascending},
      {"mask [true] keeps self", {true}, {1, 2, 3}, {9}, Ints{1, 2, 3}, Flags::Self},
      {"mask [false] repeats other", {false}, {1, 2, 3}, {9}, Ints{9, 9, 9}, Flags::Ascending},
      {"mask [false] keeps other",
       {false},
       {7},
       {1, 2, 3, 4, 5},
       Ints{1, 2, 3, 4, 5},
       Flags::Other},
      {"mask [false] repeats a null", {false}, {1, 2}, {N}, Ints{N, N}, Flags::Ascending},
      {"mask [true], 2 against 3", {true}, {1, 2}, {1, 2, 3}, std::nullopt},
      {"mask [true], 3 against 5", {true}, {1, 2, 3}, {1, 2, 3, 4, 5}, std::nullopt},
      {"two values", {true, false, N}, {7}, {8}, Ints{7, 8, 8}},
      {"valid value, null value", {true, false, true}, {7}, {N}, Ints{7, N, 7}},
      {"null value, valid value", {true, false, N}, {N}, {8}, Ints{N, 8, 8}},
      {"both null", {true, false, true}, {N}, {N}, Ints{N, N, N}},
      {"empty mask, two values", {}, {1}, {2}, Ints{}},
      {"empty mask, null values", {}, {N}, {N}, Ints{}},
      {"true value", {true, false, N}, {5}, {N, 2, N}, Ints{5, 2, N}},
      {"false value", {true, false, N}, {N, 2, 3}, {9}, Ints{N, 9, 9}},
      {"null false side", {true, false, N}, {1, 2, 3}, {N}, Ints{1, N, N}},
      {"null true side", {true, false, N}, {N}, {1, 2, 3}, Ints{N, 2, 3}},
      {"mask shorter", {true, false}, {1, 2, 3}, {4, 5, 6}, std::nullopt},
      {"self 3, other 1, mask 2", {true, false}, {1, 2, 3}, {4}, std::nullopt},
      {"self 1, other 3, mask 2", {true, false}, {1}, {4, 5, 6}, std::nullopt},
      {"self 2, other 3", {true, false, true}, {1, 2}, {4, 5, 6}, std::nullopt},
      {"self 0, other 3", {true, false, true}, {}, {4, 5, 6}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Int64Column self = int_column("self", c.self), other = int_column("other", c.other);
    // The two sides get different flag sets, so a clone shows which input it came from. Both are
    // marked descending, so the ascending flag expected of a repeat can't be one carried over from
    // an input.
    self.set_flags(kFlagSortedDsc);
    other.set_flags(kFlagSortedDsc | kFlagFastExplode);
    auto r = chunked_zip_with(self, mask_column(c.mask), other);
    if (!c.want) {
      EXPECT_ENGINE_ERROR(ShapeMismatch, kZipShapeText, r);
      // A refused shape leaves no column in `r`, so the checks below must not run for it.
      continue;
    }
    ASSERT_OK(r);
    EXPECT_EQ(r->to_options(), *c.want);
    EXPECT_EQ(r->name(), "self");
    // For `Ascending` the wanted value is the result's own flags, which makes the equality hold
    // trivially; the sortedness check after it decides those cases.
    const uint32_t want_flags = c.flags == Flags::Self    ? self.flags()
                                : c.flags == Flags::Other ? other.flags()
                                : c.flags == Flags::None  ? 0u
                                                          : r->flags();
    EXPECT_EQ(r->flags(), want_flags);
    if (c.flags == Flags::Ascending) {
      EXPECT_EQ(r->is_sorted_flag(), Sortedness::Ascending);
    }
    // Wrapping the literal in a `std::string` compares characters, where two plain `const char*`
    // would compare addresses. An all-null result must come back as a single chunk.
    if (c.what == std::string("both null")) {
      EXPECT_EQ(r->n_chunks(), 1u);
    }
  }
}

// Chunk layouts never change the rows: several mask chunks against one value chunk, and the other
// way.
TEST(ZipWithTest, ChunkLayoutsAgree) {
  // The fixed seed gives the same rows on each run, so a failing layout can be reproduced.
  std::mt19937 rng(5);
  Ints a, b;
  Bools m;
  for (int i = 0; i < 300; ++i) {
    a.push_back(rng() % 7 == 0 ? std::nullopt : std::optional<int64_t>(i));
    b.push_back(rng() % 5 == 0 ? std::nullopt : std::optional<int64_t>(-i));
    // The second draw happens only when the entry isn't null, so reordering or adding draws
    // changes all later rows.
    m.push_back(rng() % 6 == 0 ? std::nullopt : std::optional<bool>(rng() % 2 == 0));
  }
  Ints want(300);
  // This is the reference the kernel is held to. With a = 4, b = -4 and a null mask entry,
  // `value_or(false)` yields false and the row is -4.
  for (int i = 0; i < 300; ++i) want[i] = m[i].value_or(false) ? a[i] : b[i];
  Ints only_true(300), only_false(300);
  for (int i = 0; i < 300; ++i) {
    // The one-sided forms put null where the other side would have been chosen. A null mask entry
    // therefore gives null in `only_true` but the value of `b` in `only_false`.
    only_true[i] = m[i].value_or(false) ? a[i] : std::nullopt;
    only_false[i] = m[i].value_or(false) ? std::nullopt : b[i];
  }
  // Each non-empty layout must add up to the 300 rows built above. Crossing the list with itself
  // covers one mask chunk against several value chunks, the reverse, and boundaries that fall at
  // different rows.
  const std::vector<std::vector<size_t>> layouts = {{}, {100, 200}, {1, 64, 235}, {299, 1}};
  for (const auto& lm : layouts) {
    for (const auto& lv : layouts) {
      const BooleanColumn mask = mask_column(m, lm);
      const Int64Column x = int_column("x", a, lv), y = int_column("y", b, layouts[2]);
      ASSERT_OK_AND_ASSIGN(Int64Column z, chunked_zip_with(x, mask, y));
      EXPECT_EQ(z.to_options(), want);
      EXPECT_EQ(zip_values_where_mask(x, mask).to_options(), only_true);
      // The column is rebuilt with `lv` because `y` keeps one fixed layout; otherwise this
      // function would never meet a single value chunk.
      EXPECT_EQ(zip_values_where_not_mask(int_column("y", b, lv), mask).to_options(), only_false);
    }
  }
}

// A null mask entry is unset in the selection bitmap; a mask without nulls is its own bitmap.
TEST(ZipWithTest, MaskBitmapNullsFalse) {
  const BooleanColumn m = mask_column({true, std::nullopt, false, true});
  const arrow::Bitmap b = mask_bitmap_nulls_false(m.chunk(0));
  EXPECT_EQ((std::vector<bool>{b.get_bit(0), b.get_bit(1), b.get_bit(2), b.get_bit(3)}),
            (std::vector<bool>{true, false, false, true}));
  // Comparing the storage pointers, not the bits, shows that the mask's own buffer is shared and
  // no new bitmap is built.
  const BooleanColumn clean = mask_column({true, false});
  EXPECT_EQ(mask_bitmap_nulls_false(clean.chunk(0)).storage().get(),
            clean.chunk(0).values().storage().get());
}

// ---- Every column type through the Series slot
// ------------------------------------------------------

struct TypeCase {
  std::string what;
  DataType dtype;
  bool global = false;  // built under the string cache
};

// A Series of `dtype` from small integers: cast from Int64 (through String for texts and
// categories), or lists [v, v + 1] for List.
Series series_of(const TypeCase& t, std::string_view name, const Ints& values,
                 std::vector<size_t> cuts) {
  // `cuts` reaches the result through this column only. The List branch builds its rows straight
  // from `values`, so `cuts` has no effect there.
  const Series ints = wrap_column_as_series(int_column(name, values, cuts));
  if (t.dtype.tag() == DTag::List) {
    std::vector<std::optional<arrow::ArrayRef>> lists;
    for (const auto& v : values) {
      if (!v) {
        // An empty optional makes the row itself null, which is not the same as a list with no
        // elements.
        lists.emplace_back();
      } else {
        lists.emplace_back(std::make_unique<arrow::PrimitiveArray<int64_t>>(
            arrow::PrimitiveArray<int64_t>::from_slice(std::vector<int64_t>{*v, *v + 1})));
      }
    }
    return wrap_column_as_series(ListColumn::from_options(NameStr(name), lists));
  }
  const bool via_text = t.dtype == DataType::binary() || t.dtype.is_categorical_kind();
  Series base = ints;
  if (via_text) base = *series_cast(ints, DataType::string(), CastMode::Strict);
  if (t.dtype == DataType::time()) base = *series_cast(ints, DataType::int64(), CastMode::Strict);
  Result<Series> out = series_cast(base, t.dtype, CastMode::Strict);
  EXPECT_TRUE(out.has_value()) << t.what << ": " << (out ? "" : out.error().display());
  return *out;
}

// Rows compared as values; categories by their texts.
std::vector<std::string> rows_of(const Series& s) {
  // Going through texts keeps the comparison independent of the codes behind a category, and
  // indexing over the whole Series keeps it independent of chunk boundaries.
  Series shown = s;
  if (s.dtype().is_categorical_kind())
    shown = *series_cast(s, DataType::string(), CastMode::Strict);
  std::vector<std::string> out;
  for (size_t i = 0; i < shown.len(); ++i)
    out.push_back(any_value_debug(shown.get_value_unchecked(i)));
  return out;
}

// Each type zips several chunks against one, and against a one-row side valid or null, like the
// per-row reference; the result keeps `self`'s logical type and name.
TEST(ZipWithTest, EveryColumnType) {
  // The enum needs a text for each integer the test casts to it: 0 to 5 in `a`, 6 to 11 in `b`,
  // and the 11, 1 and 2 of the short Series.
  CategoryMapRef enum_map = category_map_from_local_categories(
      test::view_array({"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11"}));
  const TypeCase types[] = {
      {"i8", DataType::int8()},
      {"i16", DataType::int16()},
      {"i32", DataType::int32()},
      {"i64", DataType::int64()},
      {"u32", DataType::uint32()},
      {"u64", DataType::uint64()},
      {"f32", DataType::float32()},
      {"f64", DataType::float64()},
      {"bool", DataType::boolean()},
      {"str", DataType::string()},
      {"binary", DataType::binary()},
      {"list", DataType::list(DataType::int64())},
      {"date", DataType::date()},
      {"datetime", DataType::datetime(TimeUnit::Microseconds, NameStr("Europe/Berlin"))},
      {"duration", DataType::duration(TimeUnit::Milliseconds)},
      {"time", DataType::time()},
      {"categorical local", DataType::categorical()},
      {"categorical global", DataType::categorical(), true},
      {"enum", DataType::enum_(enum_map)},
  };
  std::mt19937 rng(17);
  const size_t n = 150;
  Ints a, b;
  Bools m;
  for (size_t i = 0; i < n; ++i) {
    // The sides draw from separate ranges, 0 to 5 here and 6 to 11 below, so a valid row taken
    // from the wrong side can't match by chance.
    a.push_back(rng() % 6 == 0 ? std::nullopt : std::optional<int64_t>(rng() % 6));
    b.push_back(rng() % 6 == 0 ? std::nullopt : std::optional<int64_t>(6 + rng() % 6));
    m.push_back(rng() % 5 == 0 ? std::nullopt : std::optional<bool>(rng() % 2 == 0));
  }
  // The mask breaks at row 50 and `self` at row 70, so rows 50 to 69 pair the second mask chunk
  // with the first value chunk. Both lists of cuts must add up to `n`.
  const BooleanColumn mask = mask_column(m, {50, 100});
  for (const TypeCase& t : types) {
    SCOPED_TRACE(t.what);
    // Declared before the Series so that it outlives them: all sides of a global categorical are
    // built and zipped under the same cache, which is released at the end of the iteration.
    std::optional<StringCacheHolder> hold;
    if (t.global) hold.emplace();
    const Series self = series_of(t, "self", a, {70, 80});
    const Series other = series_of(t, "other", b, {});
    const std::vector<std::string> sa = rows_of(self), sb = rows_of(other);
    struct Shape {
      const char* what;
      Series other;
      std::vector<std::string> rows;
    };
    const Series one = series_of(t, "one", {int64_t{11}}, {});
    const Series null_one = series_of(t, "none", {std::nullopt}, {});
    const Shape shapes[] = {
        {"full", other, sb},
        {"one valid", one, std::vector<std::string>(n, rows_of(one)[0])},
        {"one null", null_one, std::vector<std::string>(n, rows_of(null_one)[0])}};
    for (const Shape& s : shapes) {
      SCOPED_TRACE(s.what);
      ASSERT_OK_AND_ASSIGN(Series z, self.impl().zip_with_same_type(mask, s.other));
      std::vector<std::string> want(n);
      for (size_t i = 0; i < n; ++i) want[i] = m[i].value_or(false) ? sa[i] : s.rows[i];
      EXPECT_EQ(z.dtype(), self.dtype());
      EXPECT_EQ(z.name().view(), "self");
      EXPECT_EQ(rows_of(z), want);
      // The mirror: a one-row `self` against the full column.
      ASSERT_OK_AND_ASSIGN(Series back, s.other.impl().zip_with_same_type(mask, self));
      // With the sides swapped, a true entry takes the row of `s` and false or null takes that of
      // `self`.
      for (size_t i = 0; i < n; ++i) want[i] = m[i].value_or(false) ? s.rows[i] : sa[i];
      EXPECT_EQ(rows_of(back), want);
    }
    // Two rows can be neither repeated like a single row nor paired with the 150 mask entries.
    EXPECT_ENGINE_ERROR(
        ShapeMismatch, kZipShapeText,
        self.impl().zip_with_same_type(mask, series_of(t, "short", {int64_t{1}, int64_t{2}}, {})));
  }
}

// The column layer coerces the two sides to one type before the slot runs.
TEST(ZipWithTest, ColumnZipCoercesFirst) {
  const Column a(test::ints("a", {1, 2}));
  const Column b(test::make_series<StringType>("b", {"x", "y"}));
  ASSERT_OK_AND_ASSIGN(Column z, column_zip_with(a, test::mask({true, false}), b));
  EXPECT_EQ(z.materialized_series().dtype(), DataType::string());
  // Row 0 takes the integer 1, now the text "1", and row 1 takes "y". `rows_of` ignores names, so
  // the name given here plays no part.
  EXPECT_EQ(rows_of(z.materialized_series()),
            rows_of(test::make_series<StringType>("a", {"1", "y"})));
  EXPECT_ENGINE_ERROR(ShapeMismatch, kZipShapeText,
                      column_zip_with(a, test::mask({true, false, true}), a));
}

}  // namespace
}  // namespace vexil
