#include "vexil-core/series/ops/fill_null.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "vexil-core/chunked_array/chunked_array_inl.h"
#include "vexil-core/frame/column/column_forward.h"
#include "vexil-core/frame/column/partitioned.h"
#include "vexil-core/frame/column/scalar_column.h"
#include "vexil-core/series/ops/cast.h"
#include "vexil-core/tests/categorical/categorical_test_util.h"
#include "vexil-core/tests/series_test_util.h"
#include "vexil-testing/testing.h"

namespace vexil {
namespace {

using K = NullFillStrategy::Kind;
using Ints = std::vector<std::optional<int64_t>>;
using test::make_series;
using test::values_of;
const std::nullopt_t N = std::nullopt;

// A Series of tag T cut into chunks of `chunk` rows (0: one chunk).
template <ColumnTag T>
Series chunked_series(std::vector<std::optional<typename T::Value>> v, size_t chunk = 0) {
  if (chunk == 0 || v.size() <= chunk) return make_series<T>("x", v);
  Series out = make_series<T>("x", {v.begin(), v.begin() + long(chunk)});
  for (size_t at = chunk; at < v.size(); at += chunk) {
    const size_t end = std::min(v.size(), at + chunk);
    EXPECT_OK(
        series_append(out, make_series<T>("x", {v.begin() + long(at), v.begin() + long(end)})));
  }
  return out;
}

Result<std::vector<std::optional<int32_t>>> fill_i32(std::vector<std::optional<int32_t>> v,
                                                     NullFillStrategy st, size_t chunk = 0) {
  VEXIL_ASSIGN_OR_RETURN(Series out, series_fill_null(chunked_series<Int32Type>(v, chunk), st));
  EXPECT_EQ(out.name(), "x");
  EXPECT_TRUE(datatype_eq(out.dtype(), DataType::int32()));
  return values_of<Int32Type>(out);
}

// Forward and Backward with no limit and limits 0, 1, 2; every value strategy; one and several
// chunks, the value scans and the gathers giving the same rows.
TEST(FillNullTest, Int32UnderEveryStrategy) {
  using V = std::vector<std::optional<int32_t>>;
  const V in = {N, 1, N, 3, N};
  struct Case {
    NullFillStrategy st;
    V want;
  };
  const std::vector<Case> cases = {
      {NullFillStrategy::forward(), {N, 1, 1, 3, 3}},
      {NullFillStrategy::backward(), {1, 1, 3, 3, N}},
      {NullFillStrategy::forward(0), in},
      {NullFillStrategy::backward(0), in},
      {NullFillStrategy::forward(1), {N, 1, 1, 3, 3}},
      {NullFillStrategy::backward(2), {1, 1, 3, 3, N}},
      {NullFillStrategy::of(K::Mean), {2, 1, 2, 3, 2}},
      {NullFillStrategy::of(K::Min), {1, 1, 1, 3, 1}},
      {NullFillStrategy::of(K::Max), {3, 1, 3, 3, 3}},
      {NullFillStrategy::of(K::Zero), {0, 1, 0, 3, 0}},
      {NullFillStrategy::of(K::One), {1, 1, 1, 3, 1}},
      {NullFillStrategy::of(K::MaxBound), {INT32_MAX, 1, INT32_MAX, 3, INT32_MAX}},
      {NullFillStrategy::of(K::MinBound), {INT32_MIN, 1, INT32_MIN, 3, INT32_MIN}},
  };
  for (const Case& c : cases) {
    for (size_t chunk : {0u, 2u}) {
      SCOPED_TRACE(testing::Message()
                   << int(c.st.kind) << " limit " << c.st.limit.value_or(99) << " chunk " << chunk);
      ASSERT_OK_AND_ASSIGN(V got, fill_i32(in, c.st, chunk));
      EXPECT_EQ(got, c.want);
    }
  }
}

TEST(FillNullTest, LimitsAndMeansOfWiderColumns) {
  const Series s = make_series<Int64Type>("x", {1, N, N, N, 5});
  ASSERT_OK_AND_ASSIGN(Series f, series_fill_null(s, NullFillStrategy::forward(2)));
  EXPECT_EQ(values_of<Int64Type>(f), (Ints{1, 1, 1, N, 5}));
  ASSERT_OK_AND_ASSIGN(Series b, series_fill_null(s, NullFillStrategy::backward(2)));
  EXPECT_EQ(values_of<Int64Type>(b), (Ints{1, N, 5, 5, 5}));
  // Means truncate toward zero.
  EXPECT_EQ(*fill_i32({1, 2, N}, NullFillStrategy::of(K::Mean)),
            (std::vector<std::optional<int32_t>>{1, 2, 1}));
  EXPECT_EQ(*fill_i32({-1, -2, N}, NullFillStrategy::of(K::Mean)),
            (std::vector<std::optional<int32_t>>{-1, -2, -1}));
  // A mean that rounds past the type's range takes the bound.
  const int64_t big = std::numeric_limits<int64_t>::max();
  ASSERT_OK_AND_ASSIGN(Series m, series_fill_null(make_series<Int64Type>("x", {big, big - 1, N}),
                                                  NullFillStrategy::of(K::Mean)));
  EXPECT_EQ(values_of<Int64Type>(m), (Ints{big, big - 1, big}));
  ASSERT_OK_AND_ASSIGN(Series mb, series_fill_null(make_series<Float32Type>("x", {N, 2.0f}),
                                                   NullFillStrategy::of(K::MaxBound)));
  EXPECT_EQ(values_of<Float32Type>(mb)[0], std::optional<float>(3.4028235e38f));
  ASSERT_OK_AND_ASSIGN(Series ub, series_fill_null(make_series<UInt32Type>("x", {N, 5}),
                                                   NullFillStrategy::of(K::MinBound)));
  EXPECT_EQ(values_of<UInt32Type>(ub), (std::vector<std::optional<uint32_t>>{0, 5}));
}

TEST(FillNullTest, SortedColumnWithTrailingNullsFillsForward) {
  Int64Column c = Int64Column::from_options("x", Ints{1, 2, 3, N, N});
  c.set_sorted_flag(Sortedness::Ascending);
  ASSERT_OK_AND_ASSIGN(Series out,
                       series_fill_null(wrap_column_as_series(c), NullFillStrategy::forward()));
  EXPECT_EQ(values_of<Int64Type>(out), (Ints{1, 2, 3, 3, 3}));
  Int64Column lead = Int64Column::from_options("x", Ints{N, N, 1, 2});
  lead.set_sorted_flag(Sortedness::Ascending);
  ASSERT_OK_AND_ASSIGN(Series l,
                       series_fill_null(wrap_column_as_series(lead), NullFillStrategy::forward()));
  EXPECT_EQ(values_of<Int64Type>(l), (Ints{N, N, 1, 2}));
  EXPECT_EQ(l.null_count(), 2u);
}

TEST(FillNullTest, BooleanAndBinaryStrategies) {
  using B = std::vector<std::optional<bool>>;
  auto fill_b = [](B v, K k) -> Result<B> {
    VEXIL_ASSIGN_OR_RETURN(
        Series out, series_fill_null(make_series<BooleanType>("x", v), NullFillStrategy::of(k)));
    return values_of<BooleanType>(out);
  };
  EXPECT_EQ(*fill_b({true, N}, K::Min), (B{true, true}));
  EXPECT_EQ(*fill_b({false, true, N}, K::Min), (B{false, true, false}));
  EXPECT_EQ(*fill_b({false, N}, K::Max), (B{false, false}));
  EXPECT_EQ(*fill_b({false, N}, K::MaxBound), (B{false, true}));
  EXPECT_ENGINE_ERROR(InvalidOperation, "`mean` operation not supported for dtype `Boolean`",
                      fill_b({true, N}, K::Mean));
  ASSERT_OK_AND_ASSIGN(Series fwd,
                       series_fill_null(make_series<BooleanType>("x", {true, N, false, N}),
                                        NullFillStrategy::forward()));
  EXPECT_EQ(values_of<BooleanType>(fwd), (B{true, true, false, false}));

  using Bytes = std::vector<uint8_t>;
  const Bytes a{'a'}, b{'b'};
  const Series bin =
      make_series<BinaryType>("x", {std::span<const uint8_t>(b), N, std::span<const uint8_t>(a)});
  auto bin_rows = [](const Series& s) {
    std::vector<std::optional<std::string>> out;
    for (const auto& v : values_of<BinaryType>(s)) {
      out.push_back(v ? std::optional<std::string>(std::string(v->begin(), v->end()))
                      : std::nullopt);
    }
    return out;
  };
  using Texts = std::vector<std::optional<std::string>>;
  ASSERT_OK_AND_ASSIGN(Series mn, series_fill_null(bin, NullFillStrategy::of(K::Min)));
  EXPECT_EQ(bin_rows(mn), (Texts{"b", "a", "a"}));
  ASSERT_OK_AND_ASSIGN(Series mx, series_fill_null(bin, NullFillStrategy::of(K::Max)));
  EXPECT_EQ(bin_rows(mx), (Texts{"b", "b", "a"}));
  ASSERT_OK_AND_ASSIGN(Series z, series_fill_null(bin, NullFillStrategy::of(K::Zero)));
  EXPECT_EQ(bin_rows(z), (Texts{"b", "", "a"}));
  EXPECT_ENGINE_ERROR(InvalidOperation, "fill-null strategy One is not supported",
                      series_fill_null(bin, NullFillStrategy::of(K::One)));
  // An all-null Binary column still refuses One.
  EXPECT_ENGINE_ERROR(
      InvalidOperation, "fill-null strategy One is not supported",
      series_fill_null(make_series<BinaryType>("x", {N, N}), NullFillStrategy::of(K::One)));
}

TEST(FillNullTest, StringLogicalAndListTypes) {
  using test::texts_of;
  using Texts = std::vector<std::optional<std::string>>;
  const Series s = test::string_series({"a", N, "c"});
  ASSERT_OK_AND_ASSIGN(Series fwd, series_fill_null(s, NullFillStrategy::forward()));
  EXPECT_EQ(texts_of(fwd), (Texts{"a", "a", "c"}));
  ASSERT_OK_AND_ASSIGN(Series mn, series_fill_null(s, NullFillStrategy::of(K::Min)));
  EXPECT_TRUE(datatype_eq(mn.dtype(), DataType::string()));
  EXPECT_EQ(texts_of(mn), (Texts{"a", "a", "c"}));
  EXPECT_ENGINE_ERROR(InvalidOperation, "fill-null strategy Mean is not supported",
                      series_fill_null(s, NullFillStrategy::of(K::Mean)));

  // Logical types are filled on their physical column and come back in their type.
  const std::vector<DataType> logical = {DataType::date(),
                                         DataType::datetime(TimeUnit::Milliseconds),
                                         DataType::duration(TimeUnit::Nanoseconds)};
  for (const DataType& dt : logical) {
    SCOPED_TRACE(dt.debug());
    const Series phys = dt.is(DTag::Date) ? make_series<Int32Type>("x", {4, N, 9})
                                          : make_series<Int64Type>("x", {4, N, 9});
    ASSERT_OK_AND_ASSIGN(Series in, series_from_physical(phys, dt));
    for (NullFillStrategy st : {NullFillStrategy::forward(), NullFillStrategy::of(K::Max)}) {
      ASSERT_OK_AND_ASSIGN(Series out, series_fill_null(in, st));
      EXPECT_TRUE(datatype_eq(out.dtype(), dt));
      const Series back = series_to_physical(out);
      const int64_t mid = dt.is(DTag::Date) ? int64_t(*values_of<Int32Type>(back)[1])
                                            : *values_of<Int64Type>(back)[1];
      EXPECT_EQ(mid, st.kind == K::Forward ? 4 : 9);
    }
  }
  // Categorical Min takes the smallest code (physical order: "b" is code 0).
  const Series cat = test::categorical_series({"b", "a", N, "b"});
  ASSERT_OK_AND_ASSIGN(Series cmin, series_fill_null(cat, NullFillStrategy::of(K::Min)));
  EXPECT_EQ(test::cat_texts(cmin), (Texts{"b", "a", "b", "b"}));

  // Lists gather, and have no value strategy.
  std::vector<AnyValue> rows;
  const Series one = make_series<Int64Type>("", {1, 2});
  rows.push_back(AnyValue(av::List{one.shared_impl()}));
  rows.push_back(AnyValue::null());
  ASSERT_OK_AND_ASSIGN(
      Series list, series_from_any_values_and_dtype("l", rows, list_of(DataType::int64()), true));
  ASSERT_OK_AND_ASSIGN(Series lf, series_fill_null(list, NullFillStrategy::forward()));
  EXPECT_EQ(lf.null_count(), 0u);
  EXPECT_TRUE(datatype_eq(lf.dtype(), list.dtype()));
  EXPECT_ENGINE_ERROR(InvalidOperation, "fill null strategy not yet supported for dtype: list[i64]",
                      series_fill_null(list, NullFillStrategy::of(K::Zero)));
}

TEST(FillNullTest, ShortcutsAndChunks) {
  const Series full = make_series<Int64Type>("x", {1, 2});
  const Series nulls = make_series<Int64Type>("x", {N, N, N});
  for (K k : {K::Backward, K::Forward, K::Mean, K::Min, K::Max, K::Zero, K::One, K::MaxBound,
              K::MinBound}) {
    ASSERT_OK_AND_ASSIGN(Series same, series_fill_null(full, NullFillStrategy::of(k)));
    EXPECT_TRUE(same.same_object(full));
    ASSERT_OK_AND_ASSIGN(Series n, series_fill_null(nulls, NullFillStrategy::of(k)));
    EXPECT_EQ(n.same_object(nulls), k != K::Zero && k != K::One) << int(k);
  }
  ASSERT_OK_AND_ASSIGN(Series zeros, series_fill_null(nulls, NullFillStrategy::of(K::Zero)));
  EXPECT_EQ(values_of<Int64Type>(zeros), (Ints{0, 0, 0}));
  // A value scan over several chunks gives one chunk.
  const Series parts = chunked_series<Int64Type>({1, N, 3, N, N, 6}, 2);
  ASSERT_OK_AND_ASSIGN(Series scanned, series_fill_null(parts, NullFillStrategy::forward()));
  EXPECT_EQ(scanned.n_chunks(), 1u);
  EXPECT_EQ(values_of<Int64Type>(scanned), (Ints{1, 1, 3, 3, 3, 6}));
}

// Random columns against a per-row reference of every directional fill.
TEST(FillNullTest, RandomColumnsMatchThePerRowReference) {
  std::mt19937 rng(5);
  for (int round = 0; round < 40; ++round) {
    const size_t n = 1 + rng() % 300;
    Ints v(n);
    for (auto& x : v) {
      if (rng() % 100 < 40) x = int64_t(rng() % 1000);
    }
    const size_t chunk = rng() % 3 == 0 ? 0 : 1 + rng() % 100;
    const Series s = chunked_series<Int64Type>(v, chunk);
    for (bool forward : {true, false}) {
      for (std::optional<uint32_t> limit :
           {std::optional<uint32_t>(), std::optional<uint32_t>(0), std::optional<uint32_t>(3)}) {
        Ints want(n);
        std::optional<int64_t> held;
        uint32_t run = 0;
        for (size_t k = 0; k < n; ++k) {
          const size_t i = forward ? k : n - 1 - k;
          if (v[i]) {
            held = v[i];
            run = 0;
            want[i] = v[i];
          } else if (!limit || run < *limit) {
            want[i] = held;
            ++run;
          }
        }
        const NullFillStrategy st =
            forward ? NullFillStrategy::forward(limit) : NullFillStrategy::backward(limit);
        ASSERT_OK_AND_ASSIGN(Series out, series_fill_null(s, st));
        EXPECT_EQ(values_of<Int64Type>(out), want) << "round " << round << " forward " << forward;
      }
    }
  }
}

// The Column entry points of fill and zip over the three Column kinds.
TEST(FillNullTest, ColumnFillAndZipOverEveryColumnKind) {
  auto rows = [](const Column& c) { return values_of<Int64Type>(c.materialized_series()); };
  const Column series(make_series<Int64Type>("x", {1, N, 3, N}));
  const Column parts(PartitionedColumn(
      NameStr("x"), make_series<Int64Type>("", {1, N}),
      std::make_shared<const std::vector<uint32_t>>(std::vector<uint32_t>{1, 4})));
  const Column scalar(ScalarColumn(NameStr("x"), Scalar::null(DataType::int64()), 4));
  struct Case {
    const char* what;
    Column c;
    Ints forward, zero;
  };
  const std::vector<Case> cases = {
      {"series", series, {1, 1, 3, 3}, {1, 0, 3, 0}},
      {"partitioned", parts, {1, 1, 1, 1}, {1, 0, 0, 0}},
      {"scalar", scalar, {N, N, N, N}, {0, 0, 0, 0}},
  };
  const BooleanColumn mask =
      BooleanColumn::from_options("m", std::vector<std::optional<bool>>{true, false, N, true});
  const Column other(make_series<Int64Type>("o", {9, 8, 7, 6}));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_OK_AND_ASSIGN(Column f, column_fill_null(c.c, NullFillStrategy::forward()));
    EXPECT_EQ(rows(f), c.forward);
    ASSERT_OK_AND_ASSIGN(Column z, column_fill_null(c.c, NullFillStrategy::of(K::Zero)));
    EXPECT_EQ(rows(z), c.zero);
    ASSERT_OK_AND_ASSIGN(Column zipped, column_zip_with(c.c, mask, other));
    const Ints in = rows(c.c);
    EXPECT_EQ(rows(zipped), (Ints{in[0], 8, 7, in[3]}));
  }
}

// Extending byte and Boolean columns in one chunk leaves no order claim of their own (the append
// rule still sees the rows).
TEST(FillNullTest, ExtendClearsTheOrderOfByteAndBooleanColumns) {
  const std::vector<uint8_t> a{'a'}, b{'b'};
  Series bin =
      make_series<BinaryType>("x", {std::span<const uint8_t>(a), std::span<const uint8_t>(a)});
  ChunkedColumn<BinaryType> sorted = downcast_series<BinaryType>(bin);
  sorted.set_sorted_flag(Sortedness::Ascending);
  bin = wrap_column_as_series(sorted);
  ASSERT_OK(series_extend(bin, make_series<BinaryType>("x", {std::span<const uint8_t>(b)})));
  EXPECT_EQ(downcast_series<BinaryType>(bin).is_sorted_flag(), Sortedness::Not);
  BooleanColumn bools =
      BooleanColumn::from_options("x", std::vector<std::optional<bool>>{false, false});
  bools.set_sorted_flag(Sortedness::Ascending);
  Series bs = wrap_column_as_series(bools);
  ASSERT_OK(series_extend(bs, make_series<BooleanType>("x", {true})));
  EXPECT_EQ(downcast_series<BooleanType>(bs).is_sorted_flag(), Sortedness::Not);
  EXPECT_EQ(values_of<BooleanType>(bs), (std::vector<std::optional<bool>>{false, false, true}));
}

}  // namespace
}  // namespace vexil
