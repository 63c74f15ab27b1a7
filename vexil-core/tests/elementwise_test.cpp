/// Tests of the element-wise drivers and operators: lengths, chunk layouts, names, types and flags of the
/// broadcasting and aligned-pair drivers, the Boolean operators and their constants, and the Series bitwise
/// entry.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "vexil-core/chunked_array/chunked_array.h"
#include "vexil-core/chunked_array/logical/logical.h"
#include "vexil-core/chunked_array/ops/arity.h"
#include "vexil-core/chunked_array/ops/boolean_logic.h"
#include "vexil-arrow/array/binview/mutable.h"
#include "vexil-core/chunked_array/ops/byte_concat.h"
#include "vexil-core/series/bitwise.h"
#include "vexil-core/series/downcast.h"
#include "vexil-core/series/implementations/value_ops.h"
#include "vexil-core/series/series.h"
#include "vexil-testing/testing.h"

namespace vexil {
namespace {

using OptI = std::optional<int64_t>;
using OptB = std::optional<bool>;

template <class Col, class V>
Col chunked(std::vector<std::vector<std::optional<V>>> parts, std::string_view name) {
  using A = typename Col::ArrayT;
  ChunkVec chunks;
  for (const auto& p : parts) chunks.push_back(std::make_unique<A>(A::from_options(std::span<const std::optional<V>>(p))));
  return Col::from_chunks(NameStr(name), std::move(chunks));
}
Int64Column ints(std::vector<std::vector<OptI>> parts, std::string_view name = "l") {
  return chunked<Int64Column, int64_t>(std::move(parts), name);
}
BooleanColumn bools(std::vector<std::vector<OptB>> parts, std::string_view name = "l") {
  return chunked<BooleanColumn, bool>(std::move(parts), name);
}
template <class Col>
std::vector<size_t> layout(const Col& c) {
  std::vector<size_t> out;
  for (const auto& a : c.chunks()) out.push_back(a->len());
  return out;
}

// Lengths and layouts of the broadcasting driver, against the rows expected of each pairing.
TEST(ElementwiseTest, BroadcastDriverLengthsLayoutsAndNames) {
  struct Case {
    std::vector<std::vector<OptI>> l, r;
    std::vector<OptI> want;
    std::vector<size_t> want_layout;
  } cases[] = {
      {{{1, 2, 3}}, {{10}}, {-9, -8, -7}, {3}},
      {{{10}}, {{1, 2, 3}}, {9, 8, 7}, {3}},
      {{{5}}, {{std::nullopt}}, {std::nullopt}, {1}},
      {{{1, 2, 3}}, {{std::nullopt}}, {std::nullopt, std::nullopt, std::nullopt}, {3}},
      {{{std::nullopt}}, {{1}, {2, 3}}, {std::nullopt, std::nullopt, std::nullopt}, {3}},
      {{{}}, {{1}}, {}, {0}},
      {{{1}}, {{}}, {}, {0}},
      {{{}}, {{}}, {}, {0}},
      {{{1, 2}, {3, 4, 5}}, {{1, 1, 1, 1, 1}}, {0, 1, 2, 3, 4}, {2, 3}},
      {{{1, 1, 1, 1, 1}}, {{1, 2}, {3, 4, 5}}, {0, -1, -2, -3, -4}, {2, 3}},
      {{{1}, {2, 3, 4, 5}}, {{1, 1, 1}, {1, 1}}, {0, 1, 2, 3, 4}, {3, 2}},
      {{{1, 2}, {}, {3}}, {{1}}, {0, 1, 2}, {2, 0, 1}},
  };
  for (const Case& c : cases) {
    Int64Column l = ints(c.l, "l"), r = ints(c.r, "r");
    l.set_sorted_flag(Sortedness::Ascending);
    r.set_sorted_flag(Sortedness::Ascending);
    SCOPED_TRACE(::testing::Message() << l.len() << " against " << r.len());
    ASSERT_OK_AND_ASSIGN(Int64Column out, binary_elementwise<ElementwiseOp::Sub>(l, r));
    EXPECT_EQ(out.to_options(), c.want);
    EXPECT_EQ(layout(out), c.want_layout);
    EXPECT_EQ(out.name(), "l");
    EXPECT_EQ(out.flags(), 0u);
    EXPECT_EQ(out.dtype(), DataType::int64());
  }
  for (auto [a, b] : {std::pair<size_t, size_t>{3, 2}, {0, 2}, {2, 0}}) {
    std::vector<OptI> la(a, 1), lb(b, 1);
    EXPECT_ENGINE_ERROR(InvalidOperation, "Cannot apply operation on arrays of different lengths",
                        binary_elementwise<ElementwiseOp::Add>(ints({la}), ints({lb})));
    EXPECT_ENGINE_ERROR(InvalidOperation, "Cannot apply operation on arrays of different lengths",
                        chunked_bool_and(bools({std::vector<OptB>(a, true)}), bools({std::vector<OptB>(b, true)})));
    EXPECT_ENGINE_ERROR(InvalidOperation, "Cannot apply operation on arrays of different lengths",
                        boolean_column_add(bools({std::vector<OptB>(a, true)}), bools({std::vector<OptB>(b, true)})));
  }
}

TEST(ElementwiseTest, DriverValueRules) {
  // Integer division and remainder: a zero divisor is null on every path, never a trap.
  auto i32 = [](std::vector<std::optional<int32_t>> v, std::string_view n = "a") {
    return chunked<Int32Column, int32_t>({v}, n);
  };
  ASSERT_OK_AND_ASSIGN(auto q, binary_elementwise<ElementwiseOp::Div>(i32({7, -7, 1}), i32({2, 2, 0})));
  EXPECT_EQ(q.to_options(), (std::vector<std::optional<int32_t>>{3, -4, std::nullopt}));
  ASSERT_OK_AND_ASSIGN(auto m, binary_elementwise<ElementwiseOp::Rem>(i32({-7, 7}), i32({3, -3})));
  EXPECT_EQ(m.to_options(), (std::vector<std::optional<int32_t>>{2, -2}));
  ASSERT_OK_AND_ASSIGN(auto z, binary_elementwise<ElementwiseOp::Div>(i32({1, 2}), i32({0})));
  EXPECT_EQ(z.null_count(), 2u);
  ASSERT_OK_AND_ASSIGN(auto lz, binary_elementwise<ElementwiseOp::Div>(i32({6}), i32({3, 0, std::nullopt})));
  EXPECT_EQ(lz.to_options(), (std::vector<std::optional<int32_t>>{2, std::nullopt, std::nullopt}));
  auto u32 = chunked<UInt32Column, uint32_t>({{1}}, "u");
  ASSERT_OK_AND_ASSIGN(auto w, binary_elementwise<ElementwiseOp::Sub>(u32, chunked<UInt32Column, uint32_t>({{2}}, "v")));
  EXPECT_EQ(w.get(0), 4294967295u);
  auto mn = ints({{std::numeric_limits<int64_t>::min()}});
  ASSERT_OK_AND_ASSIGN(auto mq, binary_elementwise<ElementwiseOp::Div>(mn, ints({{-1}})));
  EXPECT_EQ(mq.get(0), std::numeric_limits<int64_t>::min());
  // Floats: -0.0 is kept by a zero broadcast and produced by a left broadcast 0.0.
  auto f64 = [](std::vector<std::optional<double>> v) { return chunked<Float64Column, double>({v}, "f"); };
  ASSERT_OK_AND_ASSIGN(auto nz, binary_elementwise<ElementwiseOp::Sub>(f64({0.0}), f64({0.0, 0.0})));
  EXPECT_TRUE(std::signbit(*nz.get(0)));
  ASSERT_OK_AND_ASSIGN(auto az, binary_elementwise<ElementwiseOp::Add>(f64({-0.0, 1.0}), f64({0.0})));
  EXPECT_TRUE(std::signbit(*az.get(0)));
  ASSERT_OK_AND_ASSIGN(auto inf, binary_elementwise<ElementwiseOp::Div>(f64({1.0, 0.0}), f64({0.0})));
  EXPECT_EQ(*inf.get(0), std::numeric_limits<double>::infinity());
  EXPECT_TRUE(std::isnan(*inf.get(1)));
  ASSERT_OK_AND_ASSIGN(auto fm, binary_elementwise<ElementwiseOp::Rem>(f64({49.0, -1.0}), f64({49.0})));
  EXPECT_EQ(fm.to_options(), (std::vector<std::optional<double>>{0.0, 48.0}));
}

// A Duration column's physical Int64 chunks give an Int64 result, and the inputs' buffers are never written.
TEST(ElementwiseTest, LogicalInputsGiveTheMemberTypeAndStayUnchanged) {
  DurationColumn d = duration_column_from_int64(ints({{1, 2, 3}}, "d"), TimeUnit::Milliseconds);
  const Int64Column& phys = d.physical;
  ASSERT_OK_AND_ASSIGN(Int64Column out, binary_elementwise<ElementwiseOp::Mul>(phys, ints({{1}})));
  EXPECT_EQ(out.dtype(), DataType::int64());
  ASSERT_OK_AND_ASSIGN(Int64Column twice, binary_elementwise<ElementwiseOp::Add>(phys, phys));
  EXPECT_EQ(twice.to_options(), (std::vector<OptI>{2, 4, 6}));
  EXPECT_EQ(phys.to_options(), (std::vector<OptI>{1, 2, 3}));
}

TEST(ElementwiseTest, BooleanOperatorsWithConstantsOnBothSides) {
  const OptB N = std::nullopt;
  struct Case {
    OptB constant;
    std::vector<OptB> want_or, want_and, want_xor;
  } cases[] = {
      {true, {true, true, true}, {true, N, false}, {false, N, true}},
      {false, {true, N, false}, {false, false, false}, {true, N, false}},
      {N, {true, N, N}, {N, N, false}, {N, N, N}},
  };
  for (const Case& c : cases) {
    for (bool constant_left : {false, true}) {
      SCOPED_TRACE(::testing::Message() << (c.constant ? (*c.constant ? "true" : "false") : "null")
                                        << (constant_left ? " left" : " right"));
      BooleanColumn k = bools({{c.constant}}, "k"), x = bools({{true}, {N, false}}, "x");
      const BooleanColumn& l = constant_left ? k : x;
      const BooleanColumn& r = constant_left ? x : k;
      ASSERT_OK_AND_ASSIGN(BooleanColumn o, chunked_bool_or(l, r));
      ASSERT_OK_AND_ASSIGN(BooleanColumn a, chunked_bool_and(l, r));
      ASSERT_OK_AND_ASSIGN(BooleanColumn e, chunked_bool_xor(l, r));
      EXPECT_EQ(o.to_options(), c.want_or);
      EXPECT_EQ(a.to_options(), c.want_and);
      EXPECT_EQ(e.to_options(), c.want_xor);
      for (const BooleanColumn* out : {&o, &a, &e}) {
        EXPECT_EQ(out->name(), l.name());
        EXPECT_EQ(out->len(), 3u);
      }
    }
  }
  // Two one-row columns pair through the kernel: [null] or [true] is [true].
  ASSERT_OK_AND_ASSIGN(BooleanColumn one, chunked_bool_or(bools({{N}}), bools({{true}})));
  EXPECT_EQ(one.to_options(), (std::vector<OptB>{true}));
  ASSERT_OK_AND_ASSIGN(BooleanColumn empty, chunked_bool_and(bools({{}}), bools({{}})));
  EXPECT_EQ(empty.len(), 0u);
  // Counts of true values, with each side broadcast.
  ASSERT_OK_AND_ASSIGN(UInt32Column sum, boolean_column_add(bools({{true, false}, {N}}), bools({{true}, {true, true}})));
  EXPECT_EQ(sum.to_options(), (std::vector<std::optional<uint32_t>>{2, 1, std::nullopt}));
  ASSERT_OK_AND_ASSIGN(UInt32Column sum1, boolean_column_add(bools({{true}}, "one"), bools({{true, false, N}}, "col")));
  EXPECT_EQ(sum1.to_options(), (std::vector<std::optional<uint32_t>>{2, 1, std::nullopt}));
  EXPECT_EQ(sum1.name(), "col");
  ASSERT_OK_AND_ASSIGN(UInt32Column sumn, boolean_column_add(bools({{true, false}}), bools({{N}})));
  EXPECT_EQ(sumn.null_count(), 2u);
}

TEST(ElementwiseTest, BooleanReductionsAndNot) {
  const OptB N = std::nullopt;
  struct Case {
    std::vector<std::vector<OptB>> parts;
    OptB all_k, any_k;
    bool all, any;
  } cases[] = {
      {{}, true, false, true, false},
      {{{N, N}, {N}}, N, N, true, false},
      {{{true}, {N}}, N, true, true, true},
      {{{N}, {false}}, false, N, false, false},
      {{{true}, {true, true}}, true, true, true, true},
  };
  for (const Case& c : cases) {
    BooleanColumn col = bools(c.parts);
    EXPECT_EQ(boolean_column_all_kleene(col), c.all_k);
    EXPECT_EQ(boolean_column_any_kleene(col), c.any_k);
    EXPECT_EQ(boolean_column_all(col), c.all);
    EXPECT_EQ(boolean_column_any(col), c.any);
    BooleanColumn neg = boolean_column_not(col);
    EXPECT_EQ(layout(neg), layout(col));
    for (size_t i = 0; i < col.len(); ++i) {
      EXPECT_EQ(neg.get(i), col.get(i) ? OptB(!*col.get(i)) : N);
    }
  }
}

Series series_of(Int32Column c) { return wrap_column_as_series(std::move(c)); }

TEST(ElementwiseTest, SeriesBitwise) {
  using OptI32 = std::optional<int32_t>;
  Series l = series_of(chunked<Int32Column, int32_t>({{12, std::nullopt}, {-1}}, "l"));
  Series r = series_of(chunked<Int32Column, int32_t>({{10, 7, 255}}, "r"));
  struct Case {
    BitOp op;
    std::vector<OptI32> want;
  } cases[] = {{BitOp::And, {8, std::nullopt, 255}}, {BitOp::Or, {14, std::nullopt, -1}}, {BitOp::Xor, {6, std::nullopt, -256}}};
  for (const Case& c : cases) {
    ASSERT_OK_AND_ASSIGN(Series out, series_bitwise(l, r, c.op));
    EXPECT_EQ(out.name().view(), "l");
    EXPECT_EQ(out.dtype(), DataType::int32());
    EXPECT_EQ(downcast_series<Int32Type>(out).to_options(), c.want);
  }
  // A one-row Int64 right side is cast to Int32; a three-row one is refused.
  Series six = wrap_column_as_series(ints({{6}}, "six"));
  ASSERT_OK_AND_ASSIGN(Series cast, series_bitwise(l, six, BitOp::And));
  EXPECT_EQ(downcast_series<Int32Type>(cast).to_options(), (std::vector<OptI32>{4, std::nullopt, 6}));
  EXPECT_ENGINE_ERROR(SchemaMismatch, "cannot unpack series of type `i64` into `i32`",
                      series_bitwise(l, wrap_column_as_series(ints({{1, 2, 3}})), BitOp::Or));
  Series f = wrap_column_as_series(chunked<Float64Column, double>({{1.0}}, "f"));
  EXPECT_ENGINE_ERROR(InvalidOperation, "`bitor` operation not supported for dtype `f64`", series_bitwise(f, l, BitOp::Or));
  Series b = wrap_column_as_series(bools({{true, false, std::nullopt}}));
  EXPECT_ENGINE_ERROR(SchemaMismatch, "cannot unpack series of type `i32` into `bool`",
                      series_bitwise(b, series_of(chunked<Int32Column, int32_t>({{1}}, "one")), BitOp::And));
  ASSERT_OK_AND_ASSIGN(Series kleene, series_bitwise(b, wrap_column_as_series(bools({{std::nullopt}})), BitOp::Or));
  EXPECT_EQ(downcast_series<BooleanType>(kleene).to_options(), (std::vector<OptB>{true, std::nullopt, std::nullopt}));
  EXPECT_ENGINE_ERROR(InvalidOperation, "Cannot apply operation on arrays of different lengths",
                      series_bitwise(l, series_of(chunked<Int32Column, int32_t>({{1, 2}}, "two")), BitOp::Xor));
}

// ---- Binary and String addition ----------------------------------------------------------------------

using OptS = std::optional<std::string>;

template <class Col, class Builder>
Col views(const std::vector<std::vector<OptS>>& parts, std::string_view name) {
  ChunkVec chunks;
  for (const auto& p : parts) {
    Builder b = Builder::with_capacity(p.size());
    for (const OptS& v : p) v ? b.push_value(std::string_view(*v)) : b.push_null();
    chunks.push_back(b.take_boxed());
  }
  return Col::from_chunks(NameStr(name), std::move(chunks));
}
template <class Col>
std::vector<OptS> rows_of(const Col& c) {
  std::vector<OptS> out;
  for (size_t i = 0; i < c.len(); ++i) {
    auto v = c.get(i);
    if (!v) {
      out.push_back(std::nullopt);
    } else {
      out.push_back(std::string(reinterpret_cast<const char*>(v->data()), v->size()));
    }
  }
  return out;
}
std::vector<OptS> flat(const std::vector<std::vector<OptS>>& parts) {
  std::vector<OptS> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Rows against a per-row reference (a one-row side repeated, null where either row is null), names by
// which side is the column, and the kept chunk layouts.
TEST(ElementwiseTest, ByteAdditionRowsNamesAndLayouts) {
  const std::string ten = "0123456789", five = "abcde";
  struct Case {
    std::vector<std::vector<OptS>> l, r;
    std::string want_name;
    std::vector<size_t> want_layout;
  } cases[] = {
      {{{"ab", std::nullopt, ""}}, {{"c"}}, "l", {3}},
      {{{"x"}}, {{"a", "bc"}, {"d"}}, "r", {2, 1}},
      {{{std::nullopt}}, {{"p", "q"}}, "l", {2}},
      {{{"p", "q"}, {}}, {{std::nullopt}}, "l", {2}},
      {{{"a"}}, {{"b"}}, "l", {1}},
      {{{std::nullopt}}, {{"b"}}, "l", {1}},
      {{{ten, std::nullopt}, {"", "z", ten + ten}}, {{five, "y", std::nullopt, "", five}}, "l", {2, 3}},
      {{{"a"}, {"b", std::nullopt, "c", "d"}}, {{"1", "2", std::nullopt}, {"4", "5"}}, "l", {3, 2}},
      {{{}}, {{"k"}}, "l", {0}},
      {{{"k"}}, {{}}, "r", {0}},
      {{{}}, {{}}, "l", {0}},
  };
  for (const Case& c : cases) {
    const std::vector<OptS> l = flat(c.l), r = flat(c.r);
    const size_t n = r.size() == 1 ? l.size() : l.size() == 1 ? r.size() : l.size();
    std::vector<OptS> want;
    for (size_t i = 0; i < n; ++i) {
      const OptS& a = l[l.size() == 1 ? 0 : i];
      const OptS& b = r[r.size() == 1 ? 0 : i];
      want.push_back(a && b ? OptS(*a + *b) : std::nullopt);
    }
    SCOPED_TRACE(::testing::Message() << l.size() << " + " << r.size() << ", case named " << c.want_name);
    BinaryColumn lb = views<BinaryColumn, arrow::BinaryViewBuilder>(c.l, "l");
    BinaryColumn rb = views<BinaryColumn, arrow::BinaryViewBuilder>(c.r, "r");
    lb.set_sorted_flag(Sortedness::Ascending);
    ASSERT_OK_AND_ASSIGN(BinaryColumn out, binary_column_add(lb, rb));
    EXPECT_EQ(rows_of(out), want);
    EXPECT_EQ(out.name(), c.want_name);
    EXPECT_EQ(layout(out), c.want_layout);
    EXPECT_EQ(out.flags(), 0u);
    EXPECT_EQ(out.dtype(), DataType::binary());
    // The String form through the Series entry gives the same rows and name as a String column.
    StringColumn ls = views<StringColumn, arrow::Utf8ViewBuilder>(c.l, "l");
    ASSERT_OK_AND_ASSIGN(Series joined,
                         view_concat(ls, wrap_column_as_series(views<StringColumn, arrow::Utf8ViewBuilder>(c.r, "r"))));
    EXPECT_EQ(joined.dtype(), DataType::string());
    EXPECT_EQ(joined.name().view(), c.want_name);
    const StringColumn& js = downcast_series<StringType>(joined);
    std::vector<OptS> got;
    for (size_t i = 0; i < js.len(); ++i) {
      auto v = js.get(i);
      got.push_back(v ? OptS(std::string(*v)) : std::nullopt);
    }
    EXPECT_EQ(got, want);
  }
  StringColumn accent = views<StringColumn, arrow::Utf8ViewBuilder>({{"\xc3\xa9"}}, "a");
  ASSERT_OK_AND_ASSIGN(StringColumn et,
                       string_column_add(accent, views<StringColumn, arrow::Utf8ViewBuilder>({{"t"}}, "t")));
  EXPECT_EQ(et.get(0), std::optional<std::string_view>("\xc3\xa9t"));
  // Lengths that cannot broadcast, and another type on the right, are errors of the entries, not stops.
  BinaryColumn three = views<BinaryColumn, arrow::BinaryViewBuilder>({{"a", "b", "c"}}, "l");
  BinaryColumn two = views<BinaryColumn, arrow::BinaryViewBuilder>({{"a", "b"}}, "r");
  EXPECT_ENGINE_ERROR(InvalidOperation, "Cannot apply operation on arrays of different lengths",
                      binary_column_add(three, two));
  EXPECT_ENGINE_ERROR(InvalidOperation, "Cannot apply operation on arrays of different lengths",
                      view_concat(three, wrap_column_as_series(two)));
  EXPECT_ENGINE_ERROR(SchemaMismatch, "cannot unpack series",
                      view_concat(three, wrap_column_as_series(ints({{1}}))));
}

}  // namespace
}  // namespace vexil
