/// Tests of the element-wise drivers and operators: lengths, chunk layouts, names, types and flags of the
/// broadcasting and aligned-pair drivers, the Boolean operators and their constants, and the Series bitwise
/// entry.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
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

// Each inner vector becomes one chunk, so an empty inner vector gives a chunk of length zero,
// while an empty outer vector gives a column with no chunks at all. Tests use both forms, and they
// are different layouts.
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
// Chunk lengths in order, zero-length chunks included. Equal rows do not prove equal layouts: {2,
// 3} and {3, 2} both hold five rows.
template <class Col>
std::vector<size_t> layout(const Col& c) {
  std::vector<size_t> out;
  for (const auto& a : c.chunks()) out.push_back(a->len());
  return out;
}

// Lengths and layouts of the broadcasting driver, against the rows expected of each pairing.
TEST(ElementwiseTest, BroadcastDriverLengthsLayoutsAndNames) {
  // The cases run through subtraction because it is not commutative, so swapped operands would
  // show: {1, 2, 3} against 10 gives -9, -8, -7, and 10 against {1, 2, 3} gives 9, 8, 7.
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
    // Both inputs are marked ascending so that the zero flags expected below prove the result does
    // not inherit them. The mark could be false there: 10 minus {1, 2, 3} descends.
    l.set_sorted_flag(Sortedness::Ascending);
    r.set_sorted_flag(Sortedness::Ascending);
    SCOPED_TRACE(::testing::Message() << l.len() << " against " << r.len());
    ASSERT_OK_AND_ASSIGN(Int64Column out, binary_elementwise<ElementwiseOp::Sub>(l, r));
    EXPECT_EQ(out.to_options(), c.want);
    // A broadcast value leaves the column's chunks as they are, even an empty one as in {2, 0, 1},
    // but a null constant collapses {1, 2} to a single chunk of 3. When the two columns are split
    // differently, {1, 4} against {3, 2}, the right side's layout is expected.
    EXPECT_EQ(layout(out), c.want_layout);
    EXPECT_EQ(out.name(), "l");
    EXPECT_EQ(out.flags(), 0u);
    EXPECT_EQ(out.dtype(), DataType::int64());
  }
  // Only a side of exactly one row is repeated. An empty side pairs with one row to give an empty
  // result, as in the cases above, but against two rows it is an error.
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
  // Division rounds towards negative infinity: -7 by 2 gives -4, where C++ integer division would
  // give -3.
  ASSERT_OK_AND_ASSIGN(auto q, binary_elementwise<ElementwiseOp::Div>(i32({7, -7, 1}), i32({2, 2, 0})));
  EXPECT_EQ(q.to_options(), (std::vector<std::optional<int32_t>>{3, -4, std::nullopt}));
  // The remainder takes the divisor's sign, matching the floored quotient: -7 is 3 * -3 + 2, and 7
  // is -3 * -3 - 2.
  ASSERT_OK_AND_ASSIGN(auto m, binary_elementwise<ElementwiseOp::Rem>(i32({-7, 7}), i32({3, -3})));
  EXPECT_EQ(m.to_options(), (std::vector<std::optional<int32_t>>{2, -2}));
  // A broadcast zero divisor makes every row null, while the next case has the zero inside a
  // column and loses only that row.
  ASSERT_OK_AND_ASSIGN(auto z, binary_elementwise<ElementwiseOp::Div>(i32({1, 2}), i32({0})));
  EXPECT_EQ(z.null_count(), 2u);
  ASSERT_OK_AND_ASSIGN(auto lz, binary_elementwise<ElementwiseOp::Div>(i32({6}), i32({3, 0, std::nullopt})));
  EXPECT_EQ(lz.to_options(), (std::vector<std::optional<int32_t>>{2, std::nullopt, std::nullopt}));
  // Unsigned subtraction wraps, so 1 - 2 gives 2^32 - 1.
  auto u32 = chunked<UInt32Column, uint32_t>({{1}}, "u");
  ASSERT_OK_AND_ASSIGN(auto w, binary_elementwise<ElementwiseOp::Sub>(u32, chunked<UInt32Column, uint32_t>({{2}}, "v")));
  EXPECT_EQ(w.get(0), 4294967295u);
  // The true quotient, 2^63, does not fit in Int64. The result wraps back to the minimum, whereas
  // the plain C++ division would be undefined.
  auto mn = ints({{std::numeric_limits<int64_t>::min()}});
  ASSERT_OK_AND_ASSIGN(auto mq, binary_elementwise<ElementwiseOp::Div>(mn, ints({{-1}})));
  EXPECT_EQ(mq.get(0), std::numeric_limits<int64_t>::min());
  // Floats: -0.0 is kept by a zero broadcast and produced by a left broadcast 0.0.
  auto f64 = [](std::vector<std::optional<double>> v) { return chunked<Float64Column, double>({v}, "f"); };
  // IEEE subtraction of 0.0 from 0.0 gives +0.0, but negating the right side gives -0.0, and that
  // is the result pinned here. The sign bit is tested because -0.0 == 0.0 holds.
  ASSERT_OK_AND_ASSIGN(auto nz, binary_elementwise<ElementwiseOp::Sub>(f64({0.0}), f64({0.0, 0.0})));
  EXPECT_TRUE(std::signbit(*nz.get(0)));
  // IEEE addition would turn -0.0 + 0.0 into +0.0, so a kept sign shows the column's values come
  // through unchanged when the broadcast value is zero.
  ASSERT_OK_AND_ASSIGN(auto az, binary_elementwise<ElementwiseOp::Add>(f64({-0.0, 1.0}), f64({0.0})));
  EXPECT_TRUE(std::signbit(*az.get(0)));
  // Unlike integers, floats divided by zero are not null: 1.0 gives infinity and 0.0 gives NaN.
  ASSERT_OK_AND_ASSIGN(auto inf, binary_elementwise<ElementwiseOp::Div>(f64({1.0, 0.0}), f64({0.0})));
  EXPECT_EQ(*inf.get(0), std::numeric_limits<double>::infinity());
  EXPECT_TRUE(std::isnan(*inf.get(1)));
  // In double, 49.0 * (1.0 / 49.0) comes out just below 1, so a remainder taken through a
  // reciprocal would give 49 instead of 0. The second row shows the floored form: -1 becomes 48.
  ASSERT_OK_AND_ASSIGN(auto fm, binary_elementwise<ElementwiseOp::Rem>(f64({49.0, -1.0}), f64({49.0})));
  EXPECT_EQ(fm.to_options(), (std::vector<std::optional<double>>{0.0, 48.0}));
}

// A Duration column's physical Int64 chunks give an Int64 result, and the inputs' buffers are never written.
TEST(ElementwiseTest, LogicalInputsGiveTheMemberTypeAndStayUnchanged) {
  DurationColumn d = duration_column_from_int64(ints({{1, 2, 3}}, "d"), TimeUnit::Milliseconds);
  // This reference points into d, so d has to outlive it.
  const Int64Column& phys = d.physical;
  ASSERT_OK_AND_ASSIGN(Int64Column out, binary_elementwise<ElementwiseOp::Mul>(phys, ints({{1}})));
  EXPECT_EQ(out.dtype(), DataType::int64());
  // The same column serves as both operands, so a result written into either input's buffer would
  // alter phys, which the last check would reveal.
  ASSERT_OK_AND_ASSIGN(Int64Column twice, binary_elementwise<ElementwiseOp::Add>(phys, phys));
  EXPECT_EQ(twice.to_options(), (std::vector<OptI>{2, 4, 6}));
  EXPECT_EQ(phys.to_options(), (std::vector<OptI>{1, 2, 3}));
}

TEST(ElementwiseTest, BooleanOperatorsWithConstantsOnBothSides) {
  const OptB N = std::nullopt;
  // Each expected list follows x, whose rows are true, null, false. Logic is three-valued: a true
  // decides an or and a false decides an and, even against null, so null with {true, null, false}
  // gives {true, null, null} for or and {null, null, false} for and. Nothing decides an xor, so a
  // null on either side gives null.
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
      // x is split into two chunks so that the constant has to be applied across a chunk boundary.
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
        // The name follows the left operand even when that is the one-row constant k.
        // boolean_column_add differs: below, its result is named after the column and not the
        // broadcast left side.
        EXPECT_EQ(out->name(), l.name());
        EXPECT_EQ(out->len(), 3u);
      }
    }
  }
  // Two one-row columns pair through the kernel: [null] or [true] is [true].
  ASSERT_OK_AND_ASSIGN(BooleanColumn one, chunked_bool_or(bools({{N}}), bools({{true}})));
  EXPECT_EQ(one.to_options(), (std::vector<OptB>{true}));
  // Zero rows on both sides are a valid pairing, not a length error.
  ASSERT_OK_AND_ASSIGN(BooleanColumn empty, chunked_bool_and(bools({{}}), bools({{}})));
  EXPECT_EQ(empty.len(), 0u);
  // Counts of true values, with each side broadcast.
  ASSERT_OK_AND_ASSIGN(UInt32Column sum, boolean_column_add(bools({{true, false}, {N}}), bools({{true}, {true, true}})));
  // The chunks split as {2, 1} and {1, 2}, so rows have to be paired across different boundaries:
  // true + true is 2, false + true is 1, and a null row stays null.
  EXPECT_EQ(sum.to_options(), (std::vector<std::optional<uint32_t>>{2, 1, std::nullopt}));
  ASSERT_OK_AND_ASSIGN(UInt32Column sum1, boolean_column_add(bools({{true}}, "one"), bools({{true, false, N}}, "col")));
  EXPECT_EQ(sum1.to_options(), (std::vector<std::optional<uint32_t>>{2, 1, std::nullopt}));
  EXPECT_EQ(sum1.name(), "col");
  // A null broadcast leaves no row with a count, even where the other side is false.
  ASSERT_OK_AND_ASSIGN(UInt32Column sumn, boolean_column_add(bools({{true, false}}), bools({{N}})));
  EXPECT_EQ(sumn.null_count(), 2u);
}

TEST(ElementwiseTest, BooleanReductionsAndNot) {
  const OptB N = std::nullopt;
  // The Kleene forms return null when a null could change the answer, and the plain forms skip
  // nulls. For {true, null}, all is null in the first form and true in the second. One false
  // settles all and one true settles any despite nulls. With no values to look at, all is true and
  // any is false.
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
    // Negation works chunk by chunk and keeps nulls, so the layout must match the input's,
    // including a column without chunks.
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
  // Worked on the first row, 12 is 1100 and 10 is 1010 in binary, giving 1000 (8), 1110 (14) and
  // 0110 (6). In the last row -1 has every bit set, so with 255 the results are 255, -1 and -256.
  // The left side has chunks {2, 1} against a single chunk on the right.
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
  // After the cast the value is broadcast: 12 & 6 is 4 and -1 & 6 is 6.
  ASSERT_OK_AND_ASSIGN(Series cast, series_bitwise(l, six, BitOp::And));
  EXPECT_EQ(downcast_series<Int32Type>(cast).to_options(), (std::vector<OptI32>{4, std::nullopt, 6}));
  // The lengths match here, three against three, so the type is what gets this refused.
  EXPECT_ENGINE_ERROR(SchemaMismatch, "cannot unpack series of type `i64` into `i32`",
                      series_bitwise(l, wrap_column_as_series(ints({{1, 2, 3}})), BitOp::Or));
  Series f = wrap_column_as_series(chunked<Float64Column, double>({{1.0}}, "f"));
  // The message names the left side's dtype and the operation, and no cast of f64 to an integer is
  // attempted.
  EXPECT_ENGINE_ERROR(InvalidOperation, "`bitor` operation not supported for dtype `f64`", series_bitwise(f, l, BitOp::Or));
  Series b = wrap_column_as_series(bools({{true, false, std::nullopt}}));
  // The cast of a one-row right side does not extend to a Boolean left side, so even a single
  // Int32 value is refused.
  EXPECT_ENGINE_ERROR(SchemaMismatch, "cannot unpack series of type `i32` into `bool`",
                      series_bitwise(b, series_of(chunked<Int32Column, int32_t>({{1}}, "one")), BitOp::And));
  // Boolean Series follow three-valued logic: true or null is true, while false or null stays
  // null.
  ASSERT_OK_AND_ASSIGN(Series kleene, series_bitwise(b, wrap_column_as_series(bools({{std::nullopt}})), BitOp::Or));
  EXPECT_EQ(downcast_series<BooleanType>(kleene).to_options(), (std::vector<OptB>{true, std::nullopt, std::nullopt}));
  // Both sides are Int32, so the type check passes and the lengths, 3 and 2, cause the error.
  EXPECT_ENGINE_ERROR(InvalidOperation, "Cannot apply operation on arrays of different lengths",
                      series_bitwise(l, series_of(chunked<Int32Column, int32_t>({{1, 2}}, "two")), BitOp::Xor));
}

// ---- Binary and String addition ----------------------------------------------------------------------

using OptS = std::optional<std::string>;

// One builder per part gives one chunk per part, so an empty part still yields a zero-length
// chunk. Builder and Col must agree: the Binary builder for BinaryColumn, the Utf8 one for
// StringColumn.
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
// Values are copied out as bytes, so the rows no longer depend on the column's lifetime. A null
// row becomes nullopt and stays distinct from an empty value.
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
// Dropping the chunk boundaries lets the reference below work on plain row numbers, independent of
// how either side was split.
std::vector<OptS> flat(const std::vector<std::vector<OptS>>& parts) {
  std::vector<OptS> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Rows against a per-row reference (a one-row side repeated, null where either row is null), names by
// which side is the column, and the kept chunk layouts.
TEST(ElementwiseTest, ByteAdditionRowsNamesAndLayouts) {
  // Arrow views store up to 12 bytes inline and longer values in a separate buffer. Joining these
  // gives 15 bytes, so two inline inputs produce a result that is not inline, while the short
  // cases stay inline.
  const std::string ten = "0123456789", five = "abcde";
  // The result is named r only when the left side is a single non-null value and the right side
  // does not also have one row. A null on the left keeps the name l, even against a longer column.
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
    // A one-row side takes the other side's length, which may be zero: one row against none gives
    // none. Two one-row sides give one row.
    const size_t n = r.size() == 1 ? l.size() : l.size() == 1 ? r.size() : l.size();
    std::vector<OptS> want;
    for (size_t i = 0; i < n; ++i) {
      // Row 0 is reused for a one-row side, which is the broadcast being modelled.
      const OptS& a = l[l.size() == 1 ? 0 : i];
      const OptS& b = r[r.size() == 1 ? 0 : i];
      want.push_back(a && b ? OptS(*a + *b) : std::nullopt);
    }
    SCOPED_TRACE(::testing::Message() << l.size() << " + " << r.size() << ", case named " << c.want_name);
    BinaryColumn lb = views<BinaryColumn, arrow::BinaryViewBuilder>(c.l, "l");
    BinaryColumn rb = views<BinaryColumn, arrow::BinaryViewBuilder>(c.r, "r");
    // The flag is set so that the zero flags checked below prove it is cleared, since appended
    // text gives no promise that the order still holds.
    lb.set_sorted_flag(Sortedness::Ascending);
    ASSERT_OK_AND_ASSIGN(BinaryColumn out, binary_column_add(lb, rb));
    EXPECT_EQ(rows_of(out), want);
    EXPECT_EQ(out.name(), c.want_name);
    // A non-null broadcast keeps the column's chunks, {2, 1} for example, but a null one over {2,
    // 0} gives the single chunk {2}. Two long columns split as {1, 4} and {3, 2} come out as {3,
    // 2}.
    EXPECT_EQ(layout(out), c.want_layout);
    EXPECT_EQ(out.flags(), 0u);
    EXPECT_EQ(out.dtype(), DataType::binary());
    // The String form through the Series entry gives the same rows and name as a String column.
    StringColumn ls = views<StringColumn, arrow::Utf8ViewBuilder>(c.l, "l");
    ASSERT_OK_AND_ASSIGN(Series joined,
                         view_concat(ls, wrap_column_as_series(views<StringColumn, arrow::Utf8ViewBuilder>(c.r, "r"))));
    EXPECT_EQ(joined.dtype(), DataType::string());
    EXPECT_EQ(joined.name().view(), c.want_name);
    // The downcast gives a reference into joined, which must stay alive while the rows are read.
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
  // The accented letter takes two bytes in UTF-8, so the joined value is three bytes long but two
  // characters. Both bytes must survive unchanged and in order.
  EXPECT_EQ(et.get(0), std::optional<std::string_view>("\xc3\xa9t"));
  // Lengths that cannot broadcast, and another type on the right, are errors of the entries, not stops.
  BinaryColumn three = views<BinaryColumn, arrow::BinaryViewBuilder>({{"a", "b", "c"}}, "l");
  BinaryColumn two = views<BinaryColumn, arrow::BinaryViewBuilder>({{"a", "b"}}, "r");
  EXPECT_ENGINE_ERROR(InvalidOperation, "Cannot apply operation on arrays of different lengths",
                      binary_column_add(three, two));
  EXPECT_ENGINE_ERROR(InvalidOperation, "Cannot apply operation on arrays of different lengths",
                      view_concat(three, wrap_column_as_series(two)));
  // A single row could broadcast by length, so it is the Int64 type alone that gets this refused.
  EXPECT_ENGINE_ERROR(SchemaMismatch, "cannot unpack series",
                      view_concat(three, wrap_column_as_series(ints({{1}}))));
}

// ---- Chunks combined with one value ------------------------------------------------------------------

template <class T>
std::optional<T> scale_reference(ScaleOp op, std::optional<T> x, T s) {
  // Null passes through before any arithmetic, so a null row stays null even when the scalar is
  // zero.
  if (!x) return std::nullopt;
  // Floats follow IEEE rules with no special cases, so dividing by zero gives an infinity or NaN
  // and never null.
  if constexpr (std::is_floating_point_v<T>) {
    return op == ScaleOp::Mul ? *x * s : op == ScaleOp::Sub ? *x - s : *x / s;
  } else {
    using U = std::make_unsigned_t<T>;
    // Going through the unsigned type makes overflow wrap, where signed overflow would be
    // undefined. For Int8, 127 * 2 is 254, which converts back to -2.
    if (op == ScaleOp::Mul) return T(U(*x) * U(s));
    if (op == ScaleOp::Sub) return T(U(*x) - U(s));
    // This has to come before any division, as an integer divided by zero is undefined in C++.
    if (s == 0) return std::nullopt;
    if constexpr (std::is_signed_v<T>) {
      // The minimum divided by -1 overflows, so it is replaced by a wrapping negation, which maps
      // the minimum to itself and negates all other values normally.
      if (s == T(-1)) return T(U(0) - U(*x));
      T q = T(*x / s);
      // C++ truncates towards zero, so the quotient is lowered by one when the division is inexact
      // and the signs differ: -7 / 2 truncates to -3 and becomes -4, while -6 / 2 is exact and
      // stays -3.
      if (*x % s != 0 && ((*x < 0) != (s < 0))) --q;
      return q;
    }
    return T(*x / s);
  }
}

// Two nulls are equal, and any NaN matches any other, since payload bits may differ. Other floats
// are compared by their bits, because == would accept 0.0 where -0.0 is expected.
template <class T>
bool same_value(std::optional<T> a, std::optional<T> b) {
  if (!a || !b) return a.has_value() == b.has_value();
  if constexpr (std::is_floating_point_v<T>) {
    if (std::isnan(*a)) return std::isnan(*b);
    return std::bit_cast<std::conditional_t<sizeof(T) == 8, uint64_t, uint32_t>>(*a) ==
           std::bit_cast<std::conditional_t<sizeof(T) == 8, uint64_t, uint32_t>>(*b);
  }
  return *a == *b;
}

// Every chunk against the per-row reference, for the special values of each operation; the list keeps
// its order and count, a chunk with one holder is rewritten where it lies, and a shared one is not written.
template <ScaleOp Op, NumericTag Tag>
void check_scale(const std::vector<std::vector<std::optional<typename Tag::Native>>>& parts,
                 std::initializer_list<typename Tag::Native> scalars) {
  using N = typename Tag::Native;
  using A = arrow::PrimitiveArray<N>;
  for (N s : scalars) {
    // The unary plus promotes an Int8 scalar to int, so it prints as a number and not as a
    // character.
    SCOPED_TRACE(::testing::Message() << "scalar " << +s << ", op " << int(Op));
    ChunkVec fresh, shared;
    // Buffer addresses are recorded before the call, since the chunks are moved away. Comparing
    // them afterwards shows whether each chunk was rewritten where it lay.
    std::vector<const N*> where;
    for (const auto& p : parts) {
      fresh.push_back(std::make_unique<A>(A::from_options(std::span<const std::optional<N>>(p))));
      where.push_back(static_cast<const A&>(*fresh.back()).values_span().data());
    }
    for (const auto& p : parts) shared.push_back(std::make_unique<A>(A::from_options(std::span<const std::optional<N>>(p))));
    // The clones give each buffer a second holder while shared stays alive, so the call has to
    // write its results elsewhere.
    ChunkVec held;
    for (const auto& chunk : shared) held.push_back(chunk->boxed_clone());
    ChunkVec out_fresh = scale_chunks_by_scalar<Op, Tag>(std::move(fresh), s);
    ChunkVec out_shared = scale_chunks_by_scalar<Op, Tag>(std::move(held), s);
    ASSERT_EQ(out_fresh.size(), parts.size());
    ASSERT_EQ(out_shared.size(), parts.size());
    for (size_t k = 0; k < parts.size(); ++k) {
      const A& f = static_cast<const A&>(*out_fresh[k]);
      const A& h = static_cast<const A&>(*out_shared[k]);
      const A& original = static_cast<const A&>(*shared[k]);
      ASSERT_EQ(f.len(), parts[k].size());
      EXPECT_EQ(f.dtype(), arrow::default_arrow_dtype<N>());
      // Integer division by zero makes the whole chunk null whatever its values were, so this is
      // the one combination where the address is not required to stay the same.
      const bool all_null_result = !std::is_floating_point_v<N> && Op == ScaleOp::Div && s == N(0);
      if (!all_null_result) {
        EXPECT_EQ(f.values_span().data(), where[k]);
      }
      for (size_t i = 0; i < parts[k].size(); ++i) {
        const auto want = scale_reference<N>(Op, parts[k][i], s);
        EXPECT_TRUE(same_value(f.get(i), want)) << "row " << i;
        EXPECT_TRUE(same_value(h.get(i), want)) << "row " << i;
        // The originals are compared with the source rows after the call, which would expose a
        // write through a clone.
        EXPECT_TRUE(same_value(original.get(i), parts[k][i])) << "shared input written at row " << i;
      }
    }
  }
}

TEST(ElementwiseTest, ScaleChunksByScalarAgainstRowReference) {
  using OU = std::optional<uint32_t>;
  // The empty middle chunk must survive in its place. The largest value times itself wraps to 1,
  // as (2^32 - 1)^2 leaves 1 modulo 2^32.
  check_scale<ScaleOp::Mul, UInt32Type>({{1, 2, std::nullopt, 4}, {}, {4294967295u}}, {1, 0, 8, 3, 4294967295u});
  // 2^63 times 2 or 6 is a multiple of 2^64, so both wrap to 0.
  check_scale<ScaleOp::Mul, UInt64Type>({{uint64_t(1) << 63, 3, std::nullopt}}, {2, 1, 0, 6});
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  // Comparing bits matters here: -0.0 * -1.0 must give +0.0, and 1.5 * 0.0 must not come out as
  // -0.0. Infinity times 0.0 is NaN, so a zero scalar cannot simply fill the chunk with zeros.
  check_scale<ScaleOp::Mul, Float64Type>({{1.5, -0.0, nan, std::nullopt}, {inf, 0.0}}, {-1.0, 1.0, nan, 0.0, 2.5});
  check_scale<ScaleOp::Mul, Float32Type>({{1.5f, -0.0f}, {std::nullopt}}, {-1.0f, 3.0f});
  const int32_t lo = std::numeric_limits<int32_t>::min(), hi = std::numeric_limits<int32_t>::max();
  // The scalar -1 meets the minimum, whose negation wraps to itself. The scalars 4 and -8 are
  // powers of two of either sign, and 7 is neither.
  check_scale<ScaleOp::Mul, Int32Type>({{5, -3, lo, hi, std::nullopt}}, {-1, 0, 1, 4, -8, 7, lo});
  // Narrow values overflow at once: -128 * -2 is 256, which wraps to 0 in eight bits.
  check_scale<ScaleOp::Mul, Int8Type>({{127, -128, 3}}, {2, -2, 3});
  // Subtracting the minimum overflows for values from 0 upwards: 5 - lo is 2147483653, which wraps
  // to -2147483643.
  check_scale<ScaleOp::Sub, Int32Type>({{5, -3, std::nullopt}, {lo, hi}}, {2, lo, -1, 0});
  // The scalars cover each branch of the reference: 0 gives nulls, -1 wraps at the minimum, and 2
  // or -2 need the floor correction. With lo as the divisor, lo gives 1, 7 gives -1 and 0 gives 0.
  check_scale<ScaleOp::Div, Int32Type>({{7, -7, 6, std::nullopt}, {lo, hi, 0}}, {2, 0, 1, -1, -2, 3, lo});
  // A column with no chunks stays without chunks.
  EXPECT_TRUE((scale_chunks_by_scalar<ScaleOp::Mul, UInt32Type>(ChunkVec{}, 3)).empty());
  // Multiplying by 1 hands the same buffers back.
  ChunkVec one;
  one.push_back(std::make_unique<arrow::PrimitiveArray<uint32_t>>(arrow::PrimitiveArray<uint32_t>::from_options(
      std::vector<OU>{1, 2, std::nullopt, 4})));
  // The clone keeps the original buffer alive after one is moved, so the address compared below
  // cannot belong to a freed and reused allocation. It also means the same buffer is handed back
  // even though it has two holders.
  const ChunkVec kept = [&] {
    ChunkVec c;
    c.push_back(one[0]->boxed_clone());
    return c;
  }();
  ChunkVec same = scale_chunks_by_scalar<ScaleOp::Mul, UInt32Type>(std::move(one), 1);
  EXPECT_EQ(static_cast<const arrow::PrimitiveArray<uint32_t>&>(*same[0]).values_span().data(),
            static_cast<const arrow::PrimitiveArray<uint32_t>&>(*kept[0]).values_span().data());
}

TEST(ElementwiseTest, ColumnDivScalarKeepsTheInputAndClearsFlags) {
  Int64Column days = ints({{-1, 0, 86399999, 86400000}, {-86400001, std::nullopt}}, "d");
  days.set_sorted_flag(Sortedness::Ascending);
  const Int64Column before = days;
  // Floored division puts -1 into -1 and not 0, and -86400001 into -2, just past the boundary. On
  // the positive side 86399999 is still 0 and 86400000 is 1.
  Int64Column q = column_div_scalar(days, int64_t(86400000));
  EXPECT_EQ(q.to_options(), (std::vector<OptI>{-1, 0, 0, 1, -2, std::nullopt}));
  EXPECT_EQ(layout(q), (std::vector<size_t>{4, 2}));
  EXPECT_EQ(q.name(), "d");
  EXPECT_EQ(q.flags(), 0u);
  // The division takes days without consuming it, so its rows must still match the copy taken
  // beforehand.
  EXPECT_EQ(days.to_options(), before.to_options());
  // Dividing by 1 leaves every value and their order alone, yet the ascending flag is still
  // expected to be cleared.
  EXPECT_EQ(column_div_scalar(days, int64_t(1)).flags(), 0u);
  // All six rows are null after dividing by zero: the five that had values and the one that was
  // already null.
  EXPECT_EQ(column_div_scalar(days, int64_t(0)).null_count(), 6u);
}

}  // namespace
}  // namespace vexil
