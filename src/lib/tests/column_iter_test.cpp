/// Tests of the R-free column walks behind the conversion of frames into R lists.
#include "src/lib/column_iter.h"

#include "vexil-core/fmt/value_text.h"
#include "vexil-core/chunked_array/cast.h"
#include "vexil-core/chunked_array/logical/categorical/categorical.h"
#include "vexil-core/series/series.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

namespace rdovani {
namespace {

// R stores NA for integers and logicals alike as the smallest 32-bit integer, so this one constant
// serves both `fill_integer` and `fill_logical`.
constexpr int32_t kNaInt = INT32_MIN;
// R's NA_real_ bit pattern, so that the tests see the NA value pass through untouched.
const double kNaReal = std::bit_cast<double>(uint64_t{0x7FF00000000007A2});

// Values 0..n-1 with a null at every row where `is_null(i)` holds, cut into chunks of `chunk`
// rows; the second and later chunks start at a bit offset that is not a multiple of 8.
template <class Col, class F>
Col make_column(size_t n, size_t chunk, F is_null) {
  using V = typename Col::Value;
  // The column is first built whole and then cut, so a row keeps its value and its null whatever
  // the chunk size; the tests can work out the expected value from the row number alone.
  std::vector<std::optional<V>> values;
  for (size_t i = 0; i < n; ++i) {
    if (is_null(i)) {
      values.push_back(std::nullopt);
    } else if constexpr (std::is_same_v<V, bool>) {
      // True at rows 1, 4, 7 and so on. The check of `fill_logical` repeats this rule, so the two
      // must change together.
      values.push_back(i % 3 == 1);
    } else {
      // The cast is exact for every type used here: the largest row number is 69999, far below
      // 2^24, where Float32 starts to skip integers.
      values.push_back(static_cast<V>(i));
    }
  }
  const Col whole = Col::from_options("x", values);
  // `std::min` covers a column shorter than one chunk, and n = 0, where the slice is empty and the
  // loop does not run. With n = 200 and chunk = 13 the loop appends slices from 13, 26, ... to
  // 195, the last holding 5 rows.
  Col out = whole.slice(0, std::min(chunk, n));
  for (size_t start = chunk; start < n; start += chunk) {
    // An EXPECT and not an ASSERT, as gtest's ASSERT macros return without a value and so cannot
    // be used in a function that returns a column.
    EXPECT_TRUE(out.append(whole.slice(start, std::min(chunk, n - start))).has_value());
  }
  return out;
}

// The shape of one test column: its rows, the rows per chunk and the spacing of its nulls. `chunk`
// must be above 0, even for an empty column, or the loop in `make_column` would not advance.
struct Layout {
  size_t n;
  size_t chunk;
  int null_every;  // 0: no nulls
};

// The shapes cover an empty column, a single null, columns without nulls, a column of nulls only
// ({300, 129, 1}), many short chunks ({200, 13, 7}) and nulls 64 rows apart.
const Layout kLayouts[] = {{0, 1, 0}, {1, 1, 1}, {5, 5, 2}, {64, 64, 0}, {200, 200, 3},
                           {200, 13, 7}, {300, 129, 1}, {1000, 77, 64},
                           // Long enough for the chunks to be filled on the worker pool.
                           {70000, 9001, 5}};

// The test for 0 comes first because `i % 0` is undefined. Row 0 is null in every layout with
// nulls; with `null_every` = 7 the nulls are rows 0, 7, 14 and so on.
bool null_at(const Layout& l, size_t i) { return l.null_every > 0 && i % l.null_every == 0; }

// Runs the four fills over the same layout and compares each row with the value `make_column` gave
// it, so an error in a chunk's offset shows up as a shifted value or a misplaced NA.
TEST(ColumnIterTest, NumericFillsMatchRowByRowReading) {
  for (const Layout& l : kLayouts) {
    SCOPED_TRACE(testing::Message() << "n=" << l.n << " chunk=" << l.chunk << " every=" << l.null_every);
    auto nulls = [&](size_t i) { return null_at(l, i); };
    const auto ints = make_column<vexil::Int32Column>(l.n, l.chunk, nulls);
    const auto longs = make_column<vexil::Int64Column>(l.n, l.chunk, nulls);
    const auto floats = make_column<vexil::Float32Column>(l.n, l.chunk, nulls);
    const auto bools = make_column<vexil::BooleanColumn>(l.n, l.chunk, nulls);
    // The buffers must hold n elements before the fills, which get only a bare pointer. The start
    // value 7 exposes a row left unwritten: it is never a right logical, and is right as a number
    // in row 7 only.
    std::vector<int32_t> i32(l.n, 7), lgl(l.n, 7);
    std::vector<double> f64(l.n, 7.0), f32(l.n, 7.0);
    fill_integer(ints, i32.data(), kNaInt);
    fill_double(longs, f64.data(), kNaReal);
    fill_double(floats, f32.data(), kNaReal);
    fill_logical(bools, lgl.data(), kNaInt);
    for (size_t i = 0; i < l.n; ++i) {
      SCOPED_TRACE(i);
      if (nulls(i)) {
        EXPECT_EQ(i32[i], kNaInt);
        EXPECT_EQ(lgl[i], kNaInt);
        // Compared as bits because NA_real_ is a NaN: `==` would fail even on equal NaNs and could
        // not tell NA from another NaN.
        EXPECT_EQ(std::bit_cast<uint64_t>(f64[i]), std::bit_cast<uint64_t>(kNaReal));
        EXPECT_EQ(std::bit_cast<uint64_t>(f32[i]), std::bit_cast<uint64_t>(kNaReal));
      } else {
        EXPECT_EQ(i32[i], static_cast<int32_t>(i));
        EXPECT_EQ(lgl[i], i % 3 == 1 ? 1 : 0);
        EXPECT_EQ(f64[i], static_cast<double>(i));
        EXPECT_EQ(f32[i], static_cast<double>(i));
      }
    }
  }
}

TEST(ColumnIterTest, Int64RoundsToNearestDoubleAndNaNStaysAValue) {
  // 2^53 + 1 = 9007199254740993 lies halfway between two doubles; the tie goes to the even one,
  // 9007199254740992. INT64_MIN is -2^63, a power of two, and converts exactly.
  const int64_t big = (int64_t{1} << 53) + 1;
  const std::vector<std::optional<int64_t>> v = {big, std::nullopt, INT64_MIN};
  const auto col = vexil::Int64Column::from_options("x", v);
  std::vector<double> out(3);
  fill_double(col, out.data(), kNaReal);
  EXPECT_EQ(out[0], 9007199254740992.0);
  EXPECT_EQ(out[2], -9223372036854775808.0);

  const std::vector<std::optional<double>> f = {std::nan(""), std::nullopt};
  std::vector<double> fo(2);
  fill_double(vexil::Float64Column::from_options("f", f), fo.data(), kNaReal);
  // A NaN in the data must stay distinct from a null. Both are NaN in R's vector, so only the bits
  // show that the first row did not become NA.
  EXPECT_TRUE(std::isnan(fo[0]));
  EXPECT_NE(std::bit_cast<uint64_t>(fo[0]), std::bit_cast<uint64_t>(kNaReal));
  EXPECT_EQ(std::bit_cast<uint64_t>(fo[1]), std::bit_cast<uint64_t>(kNaReal));
}

TEST(ColumnIterTest, TextWalkVisitsEveryRowInOrderAndStopsEarly) {
  std::vector<std::optional<std::string_view>> v;
  std::vector<std::string> texts;
  // Every third text is empty, so an empty string has to be told from a null: row 3 is empty, row
  // 5 is null, and row 15, which is both by number, counts as null.
  for (size_t i = 0; i < 150; ++i) texts.push_back(i % 3 == 0 ? "" : "text number " + std::to_string(i));
  // A second loop, as the views point into `texts`: growing that vector moves its strings and
  // would leave earlier views dangling.
  for (size_t i = 0; i < 150; ++i) {
    v.push_back(i % 5 == 0 ? std::nullopt : std::optional<std::string_view>(texts[i]));
  }
  const auto whole = vexil::StringColumn::from_options("s", v);
  auto col = whole.slice(0, 70);
  ASSERT_TRUE(col.append(whole.slice(70, 80)).has_value());
  check_chunk_validity(col);
  size_t seen = 0;
  EXPECT_TRUE(walk_texts(col, [&](size_t row, std::string_view text, bool is_null) {
    EXPECT_EQ(row, seen);
    EXPECT_EQ(is_null, row % 5 == 0);
    if (!is_null) {
      EXPECT_EQ(text, texts[row]);
    }
    ++seen;
    return true;
  }));
  EXPECT_EQ(seen, 150u);
  size_t visits = 0;
  // The callback answers true for rows 0 to 8 and false for row 9, so the walk must end after the
  // tenth call and report the early stop by returning false.
  EXPECT_FALSE(walk_texts(col, [&](size_t row, std::string_view, bool) {
    ++visits;
    return row < 9;
  }));
  EXPECT_EQ(visits, 10u);
}

// The kind follows the column's type and not whether its values would fit: int16 would fit R's
// integer yet goes out as display text, while int64 goes out as double.
TEST(ColumnIterTest, VectorKinds) {
  EXPECT_EQ(r_vector_kind(vexil::DataType::boolean()), RVectorKind::Logical);
  EXPECT_EQ(r_vector_kind(vexil::DataType::int32()), RVectorKind::Integer);
  EXPECT_EQ(r_vector_kind(vexil::DataType::int64()), RVectorKind::Double);
  EXPECT_EQ(r_vector_kind(vexil::DataType::float32()), RVectorKind::Double);
  EXPECT_EQ(r_vector_kind(vexil::DataType::string()), RVectorKind::Character);
  EXPECT_EQ(r_vector_kind(vexil::DataType::categorical()), RVectorKind::CategoryText);
  EXPECT_EQ(r_vector_kind(vexil::DataType::enum_()), RVectorKind::CategoryText);
  EXPECT_EQ(r_vector_kind(vexil::DataType::uint32()), RVectorKind::DisplayText);
  EXPECT_EQ(r_vector_kind(vexil::DataType::int16()), RVectorKind::DisplayText);
  EXPECT_EQ(r_vector_kind(vexil::DataType::date()), RVectorKind::DisplayText);
}

}  // namespace
}  // namespace rdovani

namespace rdovani {
namespace {

// Date and Datetime columns have no R vector of their own: R receives the display text of each value.
TEST(ColumnIterTest, TemporalColumnsReachRAsDisplayTexts) {
  // The last text is one millisecond before 1970, stored as a negative count. Its date must round
  // down to 1969-12-31; rounding towards zero would give 1970-01-01.
  const auto texts = vexil::StringColumn::from_options(
      vexil::NameStr("t"), std::vector<std::optional<std::string_view>>{"2024-02-29T12:00:00", std::nullopt,
                                                                        "1969-12-31T23:59:59.999"});
  const vexil::Series s = vexil::wrap_column_as_series(texts);
  // A whole second is shown without a fraction, a millisecond part with three digits, and a null
  // as the word "null".
  struct Case {
    vexil::DataType dtype;
    std::vector<std::string> expected;
  } cases[] = {
      {vexil::DataType::date(), {"2024-02-29", "null", "1969-12-31"}},
      {vexil::DataType::datetime(vexil::TimeUnit::Milliseconds),
       {"2024-02-29 12:00:00", "null", "1969-12-31 23:59:59.999"}},
      {vexil::DataType::datetime(vexil::TimeUnit::Milliseconds, vexil::NameStr("UTC")),
       {"2024-02-29 12:00:00 +00:00", "null", "1969-12-31 23:59:59.999 +00:00"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dtype.debug());
    EXPECT_EQ(r_vector_kind(c.dtype), RVectorKind::DisplayText);
    // The texts are read as datetimes; dates are the days that hold them, a zone relabels them.
    auto from = vexil::series_cast(s, vexil::DataType::datetime(vexil::TimeUnit::Milliseconds),
                                   vexil::CastMode::NonStrict);
    // An ASSERT, as the next cast dereferences the result.
    ASSERT_TRUE(from.has_value());
    auto cast = vexil::series_cast(*from, c.dtype, vexil::CastMode::NonStrict);
    ASSERT_TRUE(cast.has_value()) << cast.error().display();
    std::vector<std::string> got;
    for (size_t i = 0; i < cast->len(); ++i) {
      auto text = vexil::value_text(cast->get_value_unchecked(i), vexil::kNoCut);
      ASSERT_TRUE(text.has_value()) << text.error().display();
      got.push_back(*text);
    }
    EXPECT_EQ(got, c.expected);
  }
}

TEST(CategoryRowsTest, PositionsIndexTheCategoriesInEveryCodeSpace) {
  // Three chunks, nulls, repeated texts; a Local map (positions are codes) and a Global one (cache
  // codes of a generation that already holds other texts).
  std::vector<std::optional<std::string_view>> texts = {"b", std::nullopt, "a", "b", "c", std::nullopt, "a"};
  for (const bool global : {false, true}) {
    SCOPED_TRACE(global ? "global" : "local");
    // Declared outside the `if` so that the holder lives until the end of the iteration, over
    // every conversion and read below.
    std::optional<vexil::StringCacheHolder> hold;
    if (global) {
      hold.emplace();
      (void)vexil::string_column_to_categorical(
          vexil::StringColumn::from_options("x", std::vector<std::optional<std::string_view>>{"x", "y"}),
          vexil::CategoryOrder::Physical);
    }
    // The first chunk holds rows 0 and 1. Each part is converted on its own, so in the local run
    // the parts start with different categories: "b" comes first here, "a" in the next part.
    vexil::Series s = vexil::wrap_column_as_series(vexil::string_column_to_categorical(
        vexil::StringColumn::from_options("c", std::vector<std::optional<std::string_view>>(texts.begin(), texts.begin() + 2)),
        vexil::CategoryOrder::Physical));
    // Adds rows 2 to 4 and then rows 5 and 6; `std::min` ends the last part at row 7, giving 2 + 3
    // + 2 rows.
    for (size_t at : {size_t{2}, size_t{5}}) {
      vexil::Series part = vexil::wrap_column_as_series(vexil::string_column_to_categorical(
          vexil::StringColumn::from_options(
              "c", std::vector<std::optional<std::string_view>>(texts.begin() + at, texts.begin() + std::min(at + 3, texts.size()))),
          vexil::CategoryOrder::Physical));
      ASSERT_TRUE(vexil::series_append(s, part).has_value());
    }
    ASSERT_EQ(s.len(), texts.size());
    const CategoryRows rows(s);
    EXPECT_EQ(rows.len(), texts.size());
    // Reused for every window, so `positions` must set the size each time, also to 0 when an empty
    // window follows a longer one.
    std::vector<uint32_t> pos;
    // Every window, across chunk boundaries.
    for (size_t start = 0; start < texts.size(); ++start) {
      for (size_t count = 0; start + count <= texts.size(); ++count) {
        rows.positions(start, count, pos);
        ASSERT_EQ(pos.size(), count);
        for (size_t k = 0; k < count; ++k) {
          const auto& want = texts[start + k];
          if (!want) {
            EXPECT_EQ(pos[k], CategoryRows::kNull);
          } else {
            // Stops the test before an out-of-range position, `kNull` among them, is used as an
            // index.
            ASSERT_LT(pos[k], rows.categories().len());
            // Compares texts and not numbers, so the same check holds for both code spaces.
            EXPECT_EQ(rows.categories().value(pos[k]), *want);
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace rdovani
