/// Tests of array and scalar equality as one table of cases.
#include "vexil-arrow/array/equal/equal.h"

#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "vexil-arrow/array/new.h"
#include "vexil-arrow/array/null/null.h"
#include "vexil-arrow/scalar/equal.h"
#include "vexil-arrow/tests/nested_util.h"
#include "vexil-testing/testing.h"

namespace vexil::arrow {
namespace {

using namespace vexil::arrow::test;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

ArrayRef boxed(auto a) { return std::make_unique<decltype(a)>(std::move(a)); }
ArrayRef f16s(std::vector<uint16_t> b) {
  Vec<float16> v;
  for (uint16_t x : b) v.push_back(float16{x});
  return std::make_unique<PrimitiveArray<float16>>(PrimitiveArray<float16>::with_default_dtype(Buffer<float16>(std::move(v))));
}
ArrayRef with_bits(ArrayRef a, std::vector<bool> b) { return a->replace_validity(bits(b)); }
ArrayRef ll(ArrayRef child, std::vector<int64_t> o, std::optional<std::vector<bool>> v = std::nullopt) {
  return boxed(large_list(std::move(child), o, v));
}
ArrowDataType dense_ab() {
  return T::union_(UnionType{{Field("a", T::int64(), true), Field("b", T::float64(), true)}, std::nullopt, UnionMode::Dense});
}
ArrayRef dense(std::vector<int8_t> types, std::vector<int32_t> offsets, ArrayRef a, ArrayRef b) {
  auto r = UnionArray::try_new(dense_ab(), Buffer<int8_t>::from_slice(types), arrays(std::move(a), std::move(b)),
                               Buffer<int32_t>::from_slice(offsets));
  if (!r) panic(r.error().display());
  return boxed(std::move(*r));
}

// An array that reports a type whose values have no array kind.
class UnsupportedArray final : public Array {
 public:
  explicit UnsupportedArray(ArrowDataType t) : dtype_(std::move(t)) {}
  ArrayRef boxed_clone() const override { return std::make_unique<UnsupportedArray>(*this); }
  size_t len() const override { return 1; }
  const ArrowDataType& dtype() const override { return dtype_; }
  const Bitmap* validity() const override { return nullptr; }
  ArrayHalves split_in_two_no_check(size_t) const override { panic("unused"); }
  void slice_no_check(size_t, size_t) override {}

 protected:
  ArrayRef with_validity_unchecked(std::optional<Bitmap>) const override { panic("unused"); }

 private:
  ArrowDataType dtype_;
};

TEST(EqualTest, ArraysAsOneTable) {
  struct Case {
    std::string name;
    std::function<ArrayRef()> lhs, rhs;
    bool equal;
  };
  const std::vector<Case> cases = {
      {"NaN equals nothing", [] { return f64s({1.0, kNaN}); }, [] { return f64s({1.0, kNaN}); }, false},
      {"-0.0 equals 0.0", [] { return f64s({0.0}); }, [] { return f64s({-0.0}); }, true},
      {"half zeros of both signs", [] { return f16s({0x0000}); }, [] { return f16s({0x8000}); }, true},
      {"half NaN", [] { return f16s({0x7E00}); }, [] { return f16s({0x7E00}); }, false},
      {"values under nulls ignored", [] { return with_bits(i32s({5, 7}), {1, 0}); },
       [] { return with_bits(i32s({5, 9}), {1, 0}); }, true},
      {"a null against a value", [] { return with_bits(i32s({5, 7}), {1, 0}); }, [] { return i32s({5, 9}); }, false},
      {"Int32 against Date32", [] { return i32s({5}); },
       [] { return boxed(PrimitiveArray<int32_t>::new_unchecked(T::date32(), Buffer<int32_t>::from_slice(std::vector<int32_t>{5}), std::nullopt)); },
       false},
      {"empty arrays of one type", [] { return i64s({}); }, [] { return i64s({}); }, true},
      {"empty arrays of two types", [] { return i64s({}); }, [] { return i32s({}); }, false},
      {"Null arrays of one length", [] { return null_array_boxed(3); }, [] { return null_array_boxed(3); }, true},
      {"Null arrays of two lengths", [] { return null_array_boxed(3); }, [] { return null_array_boxed(4); }, false},
      {"a null text against an empty one", [] { return texts({std::nullopt}); }, [] { return texts({""}); }, false},
      {"list field names are part of the type", [] { return ll(i64s({1}), {0, 1}); },
       [] {
         return boxed(LargeListArray::new_checked(T::large_list(Field("x", T::int64(), true)),
                                                  offsets_of<int64_t>({0, 1}), i64s({1}), std::nullopt));
       },
       false},
      {"list rows at other offsets", [] { return ll(i64s({1, 2, 3}), {0, 2, 3}); },
       [] { return ll(i64s({9, 1, 2, 3}), {1, 3, 4}); }, true},
      {"content under a null list ignored", [] { return ll(i64s({1, 2}), {0, 2}, std::vector<bool>{0}); },
       [] { return ll(i64s({}), {0, 0}, std::vector<bool>{0}); }, true},
      {"a null list against an empty one", [] { return ll(i64s({}), {0, 0}, std::vector<bool>{0}); },
       [] { return ll(i64s({}), {0, 0}); }, false},
      {"a child value differs", [] { return ll(i64s({1, 2}), {0, 2}); }, [] { return ll(i64s({1, 3}), {0, 2}); }, false},
      {"fixed-size lists", [] { return boxed(fixed_list(i64s({1, 2, 3, 4}), 2, std::vector<bool>{1, 0})); },
       [] { return boxed(fixed_list(i64s({1, 2, 7, 7}), 2, std::vector<bool>{1, 0})); }, true},
      {"a null struct row on both sides", [] { return boxed(struct_of({"a"}, arrays(i64s({1, 2})), std::vector<bool>{1, 0})); },
       [] { return boxed(struct_of({"a"}, arrays(i64s({1, 5})), std::vector<bool>{1, 0})); }, true},
      {"a null struct row on one side", [] { return boxed(struct_of({"a"}, arrays(i64s({1, 2})), std::vector<bool>{1, 0})); },
       [] { return boxed(struct_of({"a"}, arrays(i64s({1, 2})))); }, false},
      {"struct field names are part of the type", [] { return boxed(struct_of({"a"}, arrays(i64s({1})))); },
       [] { return boxed(struct_of({"b"}, arrays(i64s({1})))); }, false},
      {"union slots at other positions", [] { return dense({0, 1}, {0, 0}, i64s({4}), f64s({2.5})); },
       [] { return dense({0, 1}, {1, 1}, i64s({9, 4}), f64s({9, 2.5})); }, true},
      {"union type ids", [] { return dense({0}, {0}, i64s({0}), f64s({0.0})); },
       [] { return dense({1}, {0}, i64s({0}), f64s({0.0})); }, false},
      {"union null members", [] { return dense({0}, {0}, i64s({std::nullopt}), f64s({})); },
       [] { return dense({0}, {0}, i64s({std::nullopt}), f64s({})); }, true},
      {"union NaN member", [] { return dense({1}, {0}, i64s({}), f64s({kNaN})); },
       [] { return dense({1}, {0}, i64s({}), f64s({kNaN})); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ArrayRef l = c.lhs();
    const ArrayRef r = c.rhs();
    EXPECT_EQ(arrays_equal(*l, *r), c.equal);
    EXPECT_EQ(arrays_equal(*r, *l), c.equal);
  }
  // Unsupported primitive kinds stop, once the types are found equal.
  UnsupportedArray days(T::interval(IntervalUnit::DayTime));
  EXPECT_PANIC("operator does not support primitive `DaysMs`", (void)arrays_equal(days, days));
  EXPECT_FALSE(arrays_equal(days, *i64s({1})));
}

// A scalar of a type whose values have no scalar kind.
class UnsupportedScalar final : public ArrowScalar {
 public:
  explicit UnsupportedScalar(ArrowDataType t) : dtype_(std::move(t)) {}
  std::string debug() const override { return "?"; }
  ScalarRef boxed_clone() const override { return std::make_unique<UnsupportedScalar>(*this); }
  bool is_valid() const override { return true; }
  const ArrowDataType& dtype() const override { return dtype_; }

 private:
  ArrowDataType dtype_;
};

TEST(EqualTest, ScalarsAsOneTable) {
  struct Case {
    std::string name;
    std::function<ScalarRef()> lhs, rhs;
    bool equal;
  };
  const auto f64 = [](std::optional<double> v) {
    return ScalarRef(std::make_unique<PrimitiveScalar<double>>(v, T::float64()));
  };
  const auto i32 = [](int32_t v, ArrowDataType t) {
    return ScalarRef(std::make_unique<PrimitiveScalar<int32_t>>(v, std::move(t)));
  };
  const auto half = [](uint16_t b) {
    return ScalarRef(std::make_unique<PrimitiveScalar<float16>>(float16{b}, T::float16()));
  };
  const ArrowDataType st = T::struct_({Field("a", T::int64(), true), Field("b", T::int64(), true)});
  const auto strukt = [st](std::optional<std::pair<int64_t, int64_t>> v) {
    if (!v) return ScalarRef(std::make_unique<StructScalar>(st, std::nullopt));
    std::vector<ScalarRef> f;
    f.push_back(std::make_unique<PrimitiveScalar<int64_t>>(v->first, T::int64()));
    f.push_back(std::make_unique<PrimitiveScalar<int64_t>>(v->second, T::int64()));
    return ScalarRef(std::make_unique<StructScalar>(st, std::move(f)));
  };
  const auto fsb = [](std::optional<std::vector<uint8_t>> v) {
    return ScalarRef(std::make_unique<FixedSizeBinaryScalar>(T::fixed_size_binary(2), std::move(v)));
  };
  const auto member = [](int8_t type, int64_t v) {
    return ScalarRef(std::make_unique<UnionScalar>(std::make_unique<PrimitiveScalar<int64_t>>(v, T::int64()), type, dense_ab()));
  };
  const auto list = [](ArrayRef values) {
    return ScalarRef(std::make_unique<ListScalar<int64_t>>(T::large_list(item(T::int64())), std::move(values)));
  };
  const std::vector<Case> cases = {
      {"NaN", [&] { return f64(kNaN); }, [&] { return f64(kNaN); }, false},
      {"-0.0 and 0.0", [&] { return f64(-0.0); }, [&] { return f64(0.0); }, true},
      {"two nulls", [&] { return f64(std::nullopt); }, [&] { return f64(std::nullopt); }, true},
      {"a null and a value", [&] { return f64(std::nullopt); }, [&] { return f64(1.0); }, false},
      {"half zeros", [&] { return half(0x0000); }, [&] { return half(0x8000); }, true},
      {"half NaN", [&] { return half(0x7C01); }, [&] { return half(0x7C01); }, false},
      {"Int32 and Date32", [&] { return i32(5, T::int32()); }, [&] { return i32(5, T::date32()); }, false},
      {"two Date32", [&] { return i32(5, T::date32()); }, [&] { return i32(5, T::date32()); }, true},
      {"null structs", [&] { return strukt(std::nullopt); }, [&] { return strukt(std::nullopt); }, true},
      {"a null and a valid struct", [&] { return strukt(std::nullopt); }, [&] { return strukt(std::pair{1, 2}); }, false},
      {"struct last field", [&] { return strukt(std::pair{1, 2}); }, [&] { return strukt(std::pair{1, 3}); }, false},
      {"structs without fields", [] { return ScalarRef(std::make_unique<StructScalar>(T::struct_({}), std::vector<ScalarRef>{})); },
       [] { return ScalarRef(std::make_unique<StructScalar>(T::struct_({}), std::vector<ScalarRef>{})); }, true},
      {"union type ids", [&] { return member(0, 1); }, [&] { return member(1, 1); }, false},
      {"union members", [&] { return member(0, 1); }, [&] { return member(0, 1); }, true},
      {"fixed-size binary", [&] { return fsb(std::vector<uint8_t>{1, 2}); }, [&] { return fsb(std::vector<uint8_t>{1, 2}); }, true},
      {"fixed-size binary byte", [&] { return fsb(std::vector<uint8_t>{1, 2}); }, [&] { return fsb(std::vector<uint8_t>{1, 3}); }, false},
      {"fixed-size binary null", [&] { return fsb(std::nullopt); }, [&] { return fsb(std::vector<uint8_t>{1, 2}); }, false},
      {"large texts", [] { return ScalarRef(std::make_unique<Utf8Scalar<int64_t>>("ab")); },
       [] { return ScalarRef(std::make_unique<Utf8Scalar<int64_t>>("ab")); }, true},
      {"lists", [&] { return list(i64s({1, 2})); }, [&] { return list(i64s({1, 2})); }, true},
      {"a null list and an empty one", [] { return ScalarRef(std::make_unique<ListScalar<int64_t>>(T::large_list(item(T::int64())), std::nullopt)); },
       [&] { return list(i64s({})); }, false},
      {"Decimal256 of two types", [] { return ScalarRef(std::make_unique<UnsupportedScalar>(T::decimal256(40, 0))); },
       [] { return ScalarRef(std::make_unique<UnsupportedScalar>(T::decimal256(41, 0))); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(scalars_equal(*c.lhs(), *c.rhs()), c.equal);
  }
  UnsupportedScalar dec(T::decimal256(40, 0));
  EXPECT_PANIC("operator does not support primitive `Int256`", (void)scalars_equal(dec, dec));
  Utf8Scalar<int32_t> text("ab");
  EXPECT_PANIC("not implemented", (void)scalars_equal(text, text));
}

}  // namespace
}  // namespace vexil::arrow
