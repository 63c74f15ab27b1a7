/*
 * Checks casts among numbers, Booleans, temporal types, text and binary, with out-of-range values
 * either turned into nulls or wrapped. Most checks are rows of one table: a row builds its source,
 * a single parameterized test casts it, renders the result as text, and then looks at the validity
 * bitmap and at values left under nulls. The remaining tests cover what a row cannot express, such
 * as slices, shared buffers and empty input. The last ones call the element conversions and the
 * checked kernel directly and compare them with references computed in a wider type.
 */
#include "vexil-compute/cast/cast.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "vexil-arrow/array/binview/binview.h"
#include "vexil-arrow/array/binview/mutable.h"
#include "vexil-arrow/array/boolean/boolean.h"
#include "vexil-arrow/array/null/null.h"
#include "vexil-arrow/array/primitive/primitive.h"
#include "vexil-arrow/bitmap/from_iter.h"
#include "vexil-compute/cast/primitive_to.h"
#include "vexil-testing/testing.h"

namespace vexil::compute {
namespace {

using arrow::ArrayRef;
using arrow::ArrowDataType;
using arrow::TimeUnit;
using Cell = std::optional<std::string>;
using Cells = std::vector<Cell>;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
// Lets the tables write a missing cell as null.
const std::nullopt_t null = std::nullopt;

// Builds from optionals, so the caller has no say in what lies under a null. Rows that look at
// such values use prim_hidden instead.
template <class T>
ArrayRef prim(std::vector<std::optional<T>> values, ArrowDataType dtype = arrow::default_arrow_dtype<T>()) {
  auto a = arrow::PrimitiveArray<T>::from_options(values);
  // The relabelling must succeed: dtype has to be a logical type stored as T, for example Date32
  // for int32_t.
  auto r = std::move(a).retype(std::move(dtype));
  return std::make_unique<arrow::PrimitiveArray<T>>(std::move(r).value());
}

// A primitive array with the given values where `nulls` marks nulls but keeps the value under them.
template <class T>
ArrayRef prim_hidden(std::vector<T> values, std::vector<bool> valid,
                     ArrowDataType dtype = arrow::default_arrow_dtype<T>()) {
  // A bitmap is built even if each entry is true. That is how the table gets a source that has a
  // validity but no nulls, which the checked and the plain path treat differently. `valid` must be
  // as long as `values`.
  arrow::Bitmap validity = arrow::bitmap_from_bools(valid);
  return std::make_unique<arrow::PrimitiveArray<T>>(arrow::PrimitiveArray<T>::new_unchecked(
      std::move(dtype), arrow::Buffer<T>::from_slice(values), std::move(validity)));
}

// Keeps the bit under a null as given and carries a validity in each case, even one without nulls.
ArrayRef booleans(std::vector<bool> values, std::vector<bool> valid) {
  return std::make_unique<arrow::BooleanArray>(arrow::BooleanArray::new_unchecked(
      ArrowDataType::boolean(), arrow::bitmap_from_bools(values), arrow::bitmap_from_bools(valid)));
}

template <class K>
ArrayRef views(std::vector<std::optional<std::string>> values) {
  arrow::ViewArrayBuilder<K> b;
  for (const auto& v : values) {
    if (v) {
      // The bytes go in as they are, for text and binary alike, so a binary row can hold
      // "\xff\xfe" and test how the cast to text rejects it.
      b.push_value(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(v->data()), v->size()));
    } else {
      b.push_null();
    }
  }
  return std::make_unique<typename arrow::ViewArrayBuilder<K>::ArrayType>(std::move(b).finish());
}

// Each element as text (fmt's shortest round-trip form for floats), none for a null.
Cells render(const arrow::Array& a) {
  Cells out;
  for (size_t i = 0; i < a.len(); ++i) {
    // The null test comes before the type tests, so the value under a null stays out of the text;
    // hidden_value reads that one.
    if (a.is_null(i)) {
      out.push_back(null);
      continue;
    }
    if (const auto* b = arrow::array_as<arrow::BooleanArray>(a)) {
      out.push_back(b->value(i) ? "true" : "false");
    } else if (const auto* s = arrow::array_as<arrow::Utf8ViewArray>(a)) {
      out.push_back(std::string(s->value(i)));
    } else if (const auto* v = arrow::array_as<arrow::BinaryViewArray>(a)) {
      auto bytes = v->value(i);
      out.push_back(std::string(bytes.begin(), bytes.end()));
    } else {
      // What is neither Boolean nor a view is read through its physical type, so a date shows as
      // its day number and a timestamp as its count of units.
      auto p = arrow::dtype_primitive_type(a.dtype());
      EXPECT_TRUE(p.has_value()) << a.dtype().debug();
      Result<std::string> text = arrow::visit_primitive(*p, [&]<class T>(std::type_identity<T>) -> Result<std::string> {
        if constexpr (std::is_same_v<T, arrow::float16>) {
          // Half floats are shown by their bit pattern, which needs no conversion to another type.
          return fmt::format("f16:{}", arrow::array_cast<arrow::PrimitiveArray<T>>(a).value(i).bits);
        } else {
          // The text form tells apart what == would not: fmt writes negative zero as "-0" and NaN
          // as "nan", so both can be expected by name.
          return fmt::format("{}", arrow::array_cast<arrow::PrimitiveArray<T>>(a).value(i));
        }
      });
      out.push_back(*text);
    }
  }
  return out;
}

// The value stored under slot i of a primitive result, null or not.
std::string hidden_value(const arrow::Array& a, size_t i) {
  // Leaves out the null test on purpose and works for primitive arrays alone. It shows whether a
  // cast converted the value under a null or stored 0 there.
  auto p = arrow::dtype_primitive_type(a.dtype());
  return *arrow::visit_primitive(*p, [&]<class T>(std::type_identity<T>) -> Result<std::string> {
    if constexpr (std::is_same_v<T, arrow::float16>) {
      return std::string("f16");
    } else {
      return fmt::format("{}", arrow::array_cast<arrow::PrimitiveArray<T>>(a).value(i));
    }
  });
}

// What a row demands of the result's bitmap. Shared means the source's own storage at the same bit
// offset, Absent no bitmap at all, Fresh a bitmap that does not use the source's storage. Any
// leaves it untested.
enum class Validity { Any, Shared, Absent, Fresh };

// One row of the table. The source is a function, so the row can be copied into gtest's parameter
// list and the array is built when the test runs.
struct CastCase {
  std::string name;
  std::function<ArrayRef()> source;
  ArrowDataType to;
  // False turns values that do not fit into nulls; true keeps the low bits of integers and
  // saturates floats.
  bool wraps;
  Cells expected = {};           // checked when `error` is empty
  std::string error = {};        // the exact message of an expected InvalidOperation / ComputeError
  Validity validity = Validity::Any;
  // Pairs of a slot and the text of the value stored there.
  std::vector<std::pair<size_t, std::string>> hidden = {};  // values stored under nulls
};

// The zone is part of the type, so this differs from a timestamp of the same unit without one.
ArrowDataType ts_utc(TimeUnit u) { return ArrowDataType::timestamp(u, NameStr("UTC")); }

// Wrapping to Int8 keeps the low eight bits: 300 is 256 + 44, so it becomes 44, while the checked
// cast gives null. Widening can round as well: Float32 has 24 significant bits, so 16777217, which
// is 2^24 + 1, becomes 16777216 and no null is made. Floats are truncated before the range check,
// so 255.9 fits UInt8 and -0.9 becomes 0, but 256.0 and -1.0 do not fit.
std::vector<CastCase> cast_cases() {
  // These locals are type values. Inside this function the name i128 therefore means the Int128
  // data type, and the rows write arrow::i128 for the C++ integer.
  const ArrowDataType i8 = ArrowDataType::int8(), i16 = ArrowDataType::int16(), i32 = ArrowDataType::int32(),
                      i64 = ArrowDataType::int64(), u8 = ArrowDataType::uint8(), u16 = ArrowDataType::uint16(),
                      u32 = ArrowDataType::uint32(), u64 = ArrowDataType::uint64(), f32 = ArrowDataType::float32(),
                      f64 = ArrowDataType::float64(), i128 = ArrowDataType::int128();
  // 2^63 is exact in a double, but Int64's maximum, 2^63 - 1, is not and would round up to it. The
  // checked cast must therefore accept -2^63 and reject 2^63. The lambda copies the value, as it
  // runs after this function has returned.
  const double two63 = 9223372036854775808.0;
  // Coarser units round down, not toward zero: -1500 ms is -1.5 s and becomes -2, while 1500 ms
  // becomes 1. Finer units multiply, so day 19000 times 86400000 is 1641600000000 ms, and a
  // product past the target's range is null. For texts, the zone of the target type decides about
  // the offset: "2024-03-09T10:20:30+02:00" gives 1709979630 without a zone, and 7200 seconds
  // less, 1709972430, with one.
  return {
      // Narrowing integers: checked turns out-of-range values into nulls holding 0; wrapping keeps low bits and
      // shares the validity, converting the value under a null too.
      {"i64_to_i8_checked", [] { return prim_hidden<int64_t>({300, -1, 7, 44}, {true, true, false, true}); }, i8,
       false, {null, "-1", null, "44"}, "", Validity::Fresh, {{0, "0"}, {2, "0"}}},
      {"i64_to_i8_wrapping", [] { return prim_hidden<int64_t>({300, -1, 300, 44}, {true, true, false, true}); }, i8,
       true, {"44", "-1", null, "44"}, "", Validity::Shared, {{2, "44"}}},
      {"i32_to_u8_checked", [] { return prim<int32_t>({255, 256, -1}); }, u8, false, {"255", null, null}},
      {"i32_to_u8_wrapping", [] { return prim<int32_t>({255, 256, -1}); }, u8, true, {"255", "0", "255"}, "",
       Validity::Absent},
      {"i8_to_u32_checked", [] { return prim<int8_t>({-1, 5}); }, u32, false, {null, "5"}},
      {"i8_to_u32_wrapping", [] { return prim<int8_t>({-1}); }, u32, true, {"4294967295"}},
      {"u16_to_i16_checked", [] { return prim<uint16_t>({65535, 32767}); }, i16, false, {null, "32767"}},
      {"u16_to_i16_wrapping", [] { return prim<uint16_t>({65535}); }, i16, true, {"-1"}},
      {"u64_to_i64_checked", [] { return prim<uint64_t>({9223372036854775808ull, 1}); }, i64, false, {null, "1"}},
      {"u32_to_i16_wrapping", [] { return prim<uint32_t>({4294967295u}); }, i16, true, {"-1"}},
      {"i64_to_i16_wrapping", [] { return prim<int64_t>({65536, -1}); }, i16, true, {"0", "-1"}},
      // All values fit: the checked path drops a validity without nulls; the plain path keeps it.
      {"i16_to_i8_checked_no_nulls", [] { return prim_hidden<int16_t>({-128, 127}, {true, true}); }, i8, false,
       {"-128", "127"}, "", Validity::Absent},
      {"i16_to_i8_wrapping_keeps_validity", [] { return prim_hidden<int16_t>({-128, 127}, {true, true}); }, i8,
       true, {"-128", "127"}, "", Validity::Shared},
      // Widenings take the plain path whatever the caller asks: the validity is shared, nothing is checked.
      {"i8_to_i64_forced_plain", [] { return prim_hidden<int8_t>({-1, 9}, {true, false}); }, i64, false,
       {"-1", null}, "", Validity::Shared, {{1, "9"}}},
      {"i64_to_f64_forced_plain", [] { return prim_hidden<int64_t>({9007199254740993, 3}, {true, false}); }, f64,
       false, {"9007199254740992", null}, "", Validity::Shared, {{1, "3"}}},
      {"u64_max_to_f32", [] { return prim<uint64_t>({18446744073709551615ull}); }, f32, false,
       {"1.8446744e+19"}},
      {"u64_max_to_f64", [] { return prim<uint64_t>({18446744073709551615ull}); }, f64, false,
       {"1.8446744073709552e+19"}},
      {"i32_to_f32_rounds", [] { return prim<int32_t>({16777217}); }, f32, false, {"16777216"}},
      {"f32_to_f64_forced_plain", [] { return prim_hidden<float>({1.5f, 2}, {true, false}); }, f64, false,
       {"1.5", null}, "", Validity::Shared},
      // Unsigned to wider signed and i64 to f32 keep the caller's flag: the checked path rebuilds the validity.
      {"u8_to_i16_checked_path", [] { return prim_hidden<uint8_t>({200, 9}, {true, false}); }, i16, false,
       {"200", null}, "", Validity::Fresh, {{1, "0"}}},
      {"i64_to_f32_checked_path", [] { return prim_hidden<int64_t>({1, 9}, {true, false}); }, f32, false,
       {"1", null}, "", Validity::Fresh, {{1, "0"}}},
      // Floats to integers: checked bounds per target and source width.
      {"f64_to_i32_checked",
       [] { return prim<double>({-2147483648.9, -2147483649.0, 2147483647.9, 2147483648.0, kNaN, kInf, -kInf}); },
       i32, false, {"-2147483648", null, "2147483647", null, null, null, null}},
      {"f32_to_i32_checked", [] { return prim<float>({-2147483648.0f, 2147483648.0f, -2.9f}); }, i32, false,
       {"-2147483648", null, "-2"}},
      {"f64_to_i32_saturating", [] { return prim<double>({kNaN, -kInf, 3e9, -2147483649.0, 2.9}); }, i32, true,
       {"0", "-2147483648", "2147483647", "-2147483648", "2"}},
      {"f64_to_u8_checked", [] { return prim<double>({-0.9, 255.9, 256.0, -1.0}); }, u8, false,
       {"0", "255", null, null}},
      {"f32_to_u8_saturating", [] { return prim<float>({-5.0f, 300.0f, NAN}); }, u8, true, {"0", "255", "0"}},
      {"f32_to_i8_saturating", [] { return prim<float>({2.9f, -2.9f, 1000.0f, -1000.0f}); }, i8, true,
       {"2", "-2", "127", "-128"}},
      {"f32_to_u32_saturating", [] { return prim<float>({INFINITY}); }, u32, true, {"4294967295"}},
      {"f64_to_i64_checked", [=] { return prim<double>({-two63, two63}); }, i64, false,
       {"-9223372036854775808", null}},
      {"f64_to_i64_saturating", [] { return prim<double>({1e19, kNaN}); }, i64, true, {"9223372036854775807", "0"}},
      {"f32_to_i64_saturating", [] { return prim<float>({-1e30f}); }, i64, true, {"-9223372036854775808"}},
      {"f64_to_u64_checked", [] { return prim<double>({18446744073709549568.0, 18446744073709551616.0}); }, u64,
       false, {"18446744073709549568", null}},
      {"f64_to_u64_saturating", [] { return prim<double>({-1.0, kNaN, 1e20}); }, u64, true,
       {"0", "0", "18446744073709551615"}},
      {"f64_to_i128_saturating", [] { return prim<double>({1e40, kNaN, -1e40}); }, i128, true,
       {"170141183460469231731687303715884105727", "0", "-170141183460469231731687303715884105728"}},
      {"f64_to_i128_checked", [] { return prim<double>({1e40, -1.5}); }, i128, false, {null, "-1"}},
      // f64 to f32 rounds, overflowing to infinity, and never adds a null.
      {"f64_to_f32_overflow_checked", [] { return prim<double>({1e300, kNaN, -1e300}); }, f32, false,
       {"inf", "nan", "-inf"}, "", Validity::Absent},
      {"f64_to_f32_overflow_plain", [] { return prim<double>({1e300}); }, f32, true, {"inf"}},
      // Pairs without a numeric member.
      {"i128_to_f64", [] { return prim<arrow::i128>({1}); }, f64, false, {}, "casting from Int128 to Float64 not supported"},
      {"i32_to_i128", [] { return prim<int32_t>({1}); }, i128, false, {}, "casting from Int32 to Int128 not supported"},
      {"f16_to_f64", [] { return prim<arrow::float16>({arrow::float16{0x3C00}}); }, f64, false, {},
       "casting from Float16 to Float64 not supported"},
      {"i32_to_f16", [] { return prim<int32_t>({1}); }, ArrowDataType::float16(), false, {},
       "casting from Int32 to Float16 not supported"},
      // Half floats widen exactly.
      {"f16_to_f32",
       [] {
         // In half-precision layout these are 1, negative zero, the smallest subnormal 2^-24 and
         // infinity. The subnormal matters because it has to be normalized to become a float,
         // unlike the others.
         return prim<arrow::float16>({arrow::float16{0x3C00}, arrow::float16{0x8000}, arrow::float16{0x0001},
                                      arrow::float16{0x7C00}, std::nullopt});
       },
       f32, false, {"1", "-0", "5.9604645e-08", "inf", null}, "", Validity::Shared},
      // Booleans to numbers share the validity and convert the bit under a null.
      {"bool_to_i32", [] { return booleans({true, true, false}, {true, false, true}); }, i32, false,
       {"1", null, "0"}, "", Validity::Shared, {{1, "1"}}},
      {"bool_to_f64", [] { return booleans({false, false}, {true, true}); }, f64, false, {"0", "0"}, "",
       Validity::Shared},
      {"bool_to_utf8view", [] { return booleans({true, true, false}, {true, false, true}); },
       ArrowDataType::utf8_view(), false, {"true", null, "false"}},
      {"bool_to_binview_drops_full_validity", [] { return booleans({true, false}, {true, true}); },
       ArrowDataType::binary_view(), false, {"true", "false"}, "", Validity::Absent},
      {"bool_to_utf8", [] { return booleans({true}, {true}); }, ArrowDataType::utf8(), false, {},
       "casting from Boolean to Utf8 not supported"},
      {"bool_to_i128", [] { return booleans({true}, {true}); }, i128, false, {},
       "casting from Boolean to Int128 not supported"},
      // Null on either side.
      {"null_to_i64", [] { return std::make_unique<arrow::NullArray>(arrow::NullArray::of_len(3)); }, i64, false,
       {null, null, null}},
      {"i64_to_null", [] { return prim<int64_t>({1, 2}); }, ArrowDataType::null(), false, {null, null}},
      {"null_to_decimal256", [] { return std::make_unique<arrow::NullArray>(arrow::NullArray::of_len(1)); },
       ArrowDataType::decimal256(40, 2), false, {}, "casting from Null to Decimal256(40, 2) not supported"},
      // Structs cast only into structs.
      {"i64_to_struct", [] { return prim<int64_t>({1}); },
       ArrowDataType::struct_({arrow::Field("a", ArrowDataType::int64(), true)}), false, {},
       "Cannot cast from struct to other types"},
      // Temporal relabellings share the values; Date32 to Int64 and Date64 to Int32 are numeric pairs.
      {"i32_to_date32", [] { return prim<int32_t>({19000, std::nullopt}); }, ArrowDataType::date32(), false,
       {"19000", null}, "", Validity::Shared},
      {"i64_to_timestamp_utc", [] { return prim<int64_t>({5}); }, ts_utc(TimeUnit::Millisecond), false, {"5"}},
      {"timestamp_to_i64", [] { return prim<int64_t>({-5}, ts_utc(TimeUnit::Second)); }, i64, false, {"-5"}},
      {"time32_to_i32", [] { return prim<int32_t>({5}, ArrowDataType::time32(TimeUnit::Second)); }, i32, false,
       {"5"}},
      {"date32_to_i64_as_given",
       [] { return prim_hidden<int32_t>({1, 2}, {true, false}, ArrowDataType::date32()); }, i64, false,
       {"1", null}, "", Validity::Fresh, {{1, "0"}}},
      {"date32_to_i64_wrapping",
       [] { return prim_hidden<int32_t>({-1, 2}, {true, false}, ArrowDataType::date32()); }, i64, true,
       {"-1", null}, "", Validity::Shared, {{1, "2"}}},
      {"date64_to_i32_checked", [] { return prim<int64_t>({1ll << 40, -3}, ArrowDataType::date64()); }, i32, false,
       {null, "-3"}},
      {"date64_to_i32_wrapping", [] { return prim<int64_t>({(1ll << 40) + 7}, ArrowDataType::date64()); }, i32,
       true, {"7"}},
      {"i32_to_time32_us", [] { return prim<int32_t>({1}); }, ArrowDataType::time32(TimeUnit::Microsecond), false,
       {}, "casting from Int32 to Time32(Microsecond) not supported"},
      {"duration_to_duration", [] { return prim<int64_t>({1}, ArrowDataType::duration(TimeUnit::Second)); },
       ArrowDataType::duration(TimeUnit::Millisecond), false, {},
       "casting from Duration(Second) to Duration(Millisecond) not supported"},
      {"timestamp_to_interval", [] { return prim<int64_t>({1}, ts_utc(TimeUnit::Millisecond)); },
       ArrowDataType::interval(arrow::IntervalUnit::DayTime), false, {},
       "casting from Timestamp(Millisecond, Some(\"UTC\")) to Interval(DayTime) not supported"},
      {"date32_to_utf8view", [] { return prim<int32_t>({1}, ArrowDataType::date32()); }, ArrowDataType::utf8_view(),
       false, {}, "casting from Date32 to Utf8View not supported"},
      // Strings and views.
      {"utf8view_to_binview", [] { return views<arrow::TextKind>({"ab", std::nullopt, "a longer text value"}); },
       ArrowDataType::binary_view(), false, {"ab", null, "a longer text value"}, "", Validity::Shared},
      {"binview_to_utf8view", [] { return views<arrow::BytesKind>({"ok"}); }, ArrowDataType::utf8_view(), false,
       {"ok"}},
      {"binview_to_utf8view_invalid", [] { return views<arrow::BytesKind>({std::string("\xff\xfe")}); },
       ArrowDataType::utf8_view(), false, {}, "invalid utf8"},
      {"utf8view_to_boolean", [] { return views<arrow::TextKind>({"true"}); }, ArrowDataType::boolean(), false, {},
       "casting from Utf8View to Boolean not supported"},
      {"binview_to_i32", [] { return views<arrow::BytesKind>({"1"}); }, i32, false, {},
       "casting from BinaryView to Int32 not supported"},
      {"utf8view_to_decimal", [] { return views<arrow::TextKind>({"1"}); }, ArrowDataType::decimal(10, 2), false,
       {}, "casting from Utf8View to Decimal(10, 2) not supported"},
      {"binview_to_list_u8", [] { return views<arrow::BytesKind>({"1"}); },
       ArrowDataType::list_of(ArrowDataType::uint8()), false, {},
       "casting from BinaryView to List(Field { name: \"item\", dtype: UInt8, is_nullable: true, metadata: None }) "
       "not supported"},
      {"i32_to_fixed_size_list", [] { return prim<int32_t>({1}); },
       arrow::fixed_size_list_type_of(ArrowDataType::int32(), 2, true), false, {},
       "casting from Int32 to FixedSizeList(Field { name: \"item\", dtype: Int32, is_nullable: true, metadata: "
       "None }, 2) not supported"},
      {"i32_to_utf8", [] { return prim<int32_t>({1}); }, ArrowDataType::utf8(), false, {},
       "casting from Int32 to Utf8 not supported"},
      {"i64_to_large_binary", [] { return prim<int64_t>({1}); }, ArrowDataType::large_binary(), false, {},
       "casting from Int64 to LargeBinary not supported"},
      {"i128_to_binview", [] { return prim<arrow::i128>({1}); }, ArrowDataType::binary_view(), false, {},
       "casting from Int128 to BinaryView not supported"},
      {"f16_to_utf8view", [] { return prim<arrow::float16>({arrow::float16{0}}); }, ArrowDataType::utf8_view(),
       false, {}, "casting from Float16 to Utf8View not supported"},
      // Temporal conversions: coarser units round toward negative infinity; overflow becomes null.
      {"date32_to_date64", [] { return prim<int32_t>({0, -1, 19000, null}, ArrowDataType::date32()); },
       ArrowDataType::date64(), false, {"0", "-86400000", "1641600000000", null}},
      {"date64_to_date32", [] { return prim<int64_t>({-1, 86'399'999, 86'400'000}, ArrowDataType::date64()); },
       ArrowDataType::date32(), false, {"-1", "0", "1"}},
      {"date64_to_date32_out_of_range", [] { return prim<int64_t>({INT64_MAX}, ArrowDataType::date64()); },
       ArrowDataType::date32(), false, {null}},
      {"i32_to_time32_s", [] { return prim<int32_t>({-1, 0, 86'399, 86'400}); },
       ArrowDataType::time32(TimeUnit::Second), false, {null, "0", "86399", null}},
      {"i64_to_time64_us", [] { return prim<int64_t>({86'399'999'999, 86'400'000'000}); },
       ArrowDataType::time64(TimeUnit::Microsecond), false, {"86399999999", null}},
      {"time32_to_time64", [] { return prim<int32_t>({1, -2}, ArrowDataType::time32(TimeUnit::Second)); },
       ArrowDataType::time64(TimeUnit::Nanosecond), false, {"1000000000", "-2000000000"}},
      {"time64_to_time32", [] { return prim<int64_t>({1'999'999'999, -1}, ArrowDataType::time64(TimeUnit::Nanosecond)); },
       ArrowDataType::time32(TimeUnit::Second), false, {"1", "-1"}},
      {"time32_rescale_up_overflow", [] { return prim<int32_t>({5, INT32_MAX}, ArrowDataType::time32(TimeUnit::Second)); },
       ArrowDataType::time32(TimeUnit::Millisecond), false, {"5000", null}},
      {"timestamp_to_date32", [] { return prim<int64_t>({-1, 86'400'000'000'000}, ArrowDataType::timestamp(TimeUnit::Nanosecond)); },
       ArrowDataType::date32(), false, {"-1", "1"}},
      {"timestamp_s_to_date32", [] { return prim<int64_t>({-1}, ArrowDataType::timestamp(TimeUnit::Second)); },
       ArrowDataType::date32(), false, {"-1"}},
      {"timestamp_to_date64", [] { return prim<int64_t>({2}, ts_utc(TimeUnit::Second)); }, ArrowDataType::date64(),
       false, {"2000"}},
      {"timestamp_us_to_date64", [] { return prim<int64_t>({-1, 1999}, ts_utc(TimeUnit::Microsecond)); },
       ArrowDataType::date64(), false, {"-1", "1"}},
      {"timestamp_rescale_down", [] { return prim<int64_t>({-1500, 1500, null}, ts_utc(TimeUnit::Millisecond)); },
       ArrowDataType::timestamp(TimeUnit::Second), false, {"-2", "1", null}},
      {"timestamp_rescale_up_overflow", [] { return prim<int64_t>({10'000'000'000, 1}, ArrowDataType::timestamp(TimeUnit::Second)); },
       ArrowDataType::timestamp(TimeUnit::Nanosecond), false, {null, "1000000000"}},
      // Texts: dates year-month-day; timestamps by "%Y-%m-%dT%H:%M:%S%.f%:z", read as far as they fit without a
      // zone (the offset ignored), whole and offset included with one. What does not convert is null.
      {"utf8view_to_date32", [] { return views<arrow::TextKind>({"2024-03-09", "1970-01-01", "1969-12-31", "2024-02-30",
                                                                 "2024-03-09x", "2024/03/09", "", null, "31.12.2024"}); },
       ArrowDataType::date32(), false, {"19791", "0", "-1", null, null, null, null, null, null}},
      {"utf8view_to_date32_all_valid", [] { return views<arrow::TextKind>({"2024-02-29", "0001-01-01"}); },
       ArrowDataType::date32(), false, {"19782", "-719162"}, "", Validity::Absent},
      {"utf8view_to_naive_timestamp_s",
       [] { return views<arrow::TextKind>({"2024-03-09T10:20:30+02:00", "2024-03-09T10:20:30", "2024-03-09T10:20",
                                           "2024-03-09 10:20:30", "2024-03-09", "2021-01-01T00:00:00+01:00",
                                           "2024-03-09T10:20:30 and more", "2024-02-30T10:20", "2024-03-09T24:00"}); },
       ArrowDataType::timestamp(TimeUnit::Second), false,
       {"1709979630", "1709979630", "1709979600", null, null, "1609459200", "1709979630", null, null}},
      {"utf8view_to_naive_timestamp_ms", [] { return views<arrow::TextKind>({"1969-12-31T23:59:59.5+00:00"}); },
       ArrowDataType::timestamp(TimeUnit::Millisecond), false, {"-500"}},
      {"utf8view_to_zoned_timestamp_s",
       [] { return views<arrow::TextKind>({"2024-03-09T10:20:30+02:00", "2024-03-09T10:20:30", "2021-01-01T00:00:00+01:00",
                                           "2021-01-01T00:00:00+01:00x", "2021-01-01T00:00:00+24:00"}); },
       ArrowDataType::timestamp(TimeUnit::Second, NameStr("Europe/Moscow")), false,
       {"1709972430", null, "1609455600", null, null}},
      {"utf8view_to_zoned_timestamp_fixed", [] { return views<arrow::TextKind>({"2024-03-09T10:20:30+02:00"}); },
       ArrowDataType::timestamp(TimeUnit::Second, NameStr("+02:00")), false, {"1709972430"}},
      {"utf8view_to_zoned_timestamp_ns",
       [] { return views<arrow::TextKind>({"2021-01-01T00:00:00.123456789+00:00", "1677-09-21T00:12:43.145224192+00:00",
                                           "1677-09-21T00:12:43.145224191+00:00"}); },
       ArrowDataType::timestamp(TimeUnit::Nanosecond, NameStr("UTC")), false,
       {"1609459200123456789", "-9223372036854775808", null}},
      {"utf8view_to_zoned_timestamp_us_cuts", [] { return views<arrow::TextKind>({"2021-01-01T00:00:00.1234567+00:00"}); },
       ArrowDataType::timestamp(TimeUnit::Microsecond, NameStr("UTC")), false, {"1609459200123456"}},
      {"utf8view_to_timestamp_unknown_zone", [] { return views<arrow::TextKind>({"2021-01-01T00:00:00+00:00"}); },
       ArrowDataType::timestamp(TimeUnit::Second, NameStr("Mars/Olympus")), false, {},
       "timezone \"Mars/Olympus\" cannot be parsed"},
      {"utf8view_to_timestamp_zone_case", [] { return views<arrow::TextKind>({"2021-01-01T00:00:00+00:00"}); },
       ArrowDataType::timestamp(TimeUnit::Second, NameStr("europe/moscow")), false, {},
       "timezone \"europe/moscow\" cannot be parsed"},
      // The list wrapping casts the elements first: their error comes back before the list building.
      {"utf8view_to_list_of_bool", [] { return views<arrow::TextKind>({"1"}); },
       ArrowDataType::list_of(ArrowDataType::boolean()), false, {},
       "casting from Utf8View to Boolean not supported"},
  };
}

// Adds no state; it only ties the parameter type to the suite.
class CastTableTest : public ::testing::TestWithParam<CastCase> {};

// The order of the checks counts: the source is compared before the error branch returns, and the
// result is opened only once it is known to exist.
TEST_P(CastTableTest, ValuesValidityAndErrors) {
  const CastCase& c = GetParam();
  ArrayRef source = c.source();
  // Taken before the cast so the comparison after it can show that the source, whose buffers a
  // result may share, was left alone. It also runs for casts that fail.
  const Cells before = render(*source);
  Result<ArrayRef> result = cast_array(*source, c.to, c.wraps, false);
  EXPECT_EQ(render(*source), before) << "the source changed";
  if (!c.error.empty()) {
    ASSERT_FALSE(result.has_value()) << "expected: " << c.error;
    EXPECT_EQ(result.error().message(), c.error);
    return;
  }
  // Without this stop the dereference below would read a result that does not exist.
  ASSERT_TRUE(result.has_value()) << result.error().display();
  const arrow::Array& out = **result;
  // Rendered text shows only the stored number, so a Date32 result labelled Int32 would pass the
  // next check but not this one.
  EXPECT_EQ(out.dtype(), c.to) << out.dtype().debug();
  EXPECT_EQ(render(out), c.expected);
  // Pointers into the two arrays. Null means that the array has no bitmap, which is not the same
  // as a bitmap without nulls.
  const arrow::Bitmap* sv = source->validity();
  const arrow::Bitmap* ov = out.validity();
  switch (c.validity) {
    case Validity::Any:
      break;
    case Validity::Shared:
      // Both bitmaps must exist before they are dereferenced, hence ASSERT, which ends the test,
      // and not EXPECT.
      ASSERT_NE(sv, nullptr);
      ASSERT_NE(ov, nullptr);
      EXPECT_EQ(sv->storage().get(), ov->storage().get());
      // The same storage read from another bit would assign the nulls to the wrong rows, so the
      // offset has to agree too.
      EXPECT_EQ(sv->offset(), ov->offset());
      break;
    case Validity::Absent:
      // A null count of zero would not be enough here: the result must carry no bitmap.
      EXPECT_EQ(ov, nullptr);
      break;
    case Validity::Fresh:
      ASSERT_NE(ov, nullptr);
      // A source without a bitmap has nothing that could be shared, so in that case the existence
      // of the new one suffices.
      if (sv != nullptr) {
        EXPECT_NE(sv->storage().get(), ov->storage().get());
      }
      break;
  }
  // Reads below the nulls. The checked path is expected to hold 0 there, the plain path the
  // converted value: for 300 cast to Int8, 44.
  for (const auto& [i, v] : c.hidden) EXPECT_EQ(hidden_value(out, i), v) << "slot " << i;
}

// gtest needs unique test names made of letters, digits and underscores, which is why the rows are
// named in that style.
INSTANTIATE_TEST_SUITE_P(Cast, CastTableTest, ::testing::ValuesIn(cast_cases()),
                         [](const ::testing::TestParamInfo<CastCase>& info) { return info.param.name; });

// A cast to the type the array already has must not copy, whichever way the flag is set. Equal
// text would not prove that, so the buffer addresses are compared.
TEST(CastTest, EqualTypesShareEveryBuffer) {
  ArrayRef source = prim<int64_t>({1, std::nullopt, 3}, ts_utc(TimeUnit::Millisecond));
  for (bool wraps : {false, true}) {
    ASSERT_OK_AND_ASSIGN(ArrayRef out, cast_array(*source, ts_utc(TimeUnit::Millisecond), wraps, false));
    const auto& a = arrow::array_cast<arrow::PrimitiveArray<int64_t>>(*source);
    const auto& b = arrow::array_cast<arrow::PrimitiveArray<int64_t>>(*out);
    EXPECT_EQ(a.values_span().data(), b.values_span().data());
    EXPECT_EQ(a.validity()->storage().get(), b.validity()->storage().get());
  }
  // A zone makes another type: the relabelling keeps the values but takes the new type.
  ASSERT_OK_AND_ASSIGN(ArrayRef naive, cast_array(*source, ArrowDataType::int64(), false, false));
  EXPECT_EQ(naive->dtype(), ArrowDataType::int64());
}

// Zero rows must give zero rows and no bitmap in both modes; the checked mode has no null to
// record and so must not leave an empty bitmap behind.
TEST(CastTest, EmptySourcesGiveEmptyTargets) {
  for (bool wraps : {false, true}) {
    ASSERT_OK_AND_ASSIGN(ArrayRef out, cast_array(*prim<double>({}), ArrowDataType::int32(), wraps, false));
    EXPECT_EQ(out->len(), 0u);
    EXPECT_EQ(out->validity(), nullptr);
  }
}

// The two short forms fix the flag that cast_array takes as an argument. The value 300 tells them
// apart: null when checked, 44 when wrapped.
TEST(CastTest, FixedFlagForms) {
  ArrayRef source = prim<int64_t>({300});
  ASSERT_OK_AND_ASSIGN(ArrayRef checked, cast_array_checked(*source, ArrowDataType::int8()));
  EXPECT_EQ(render(*checked), Cells{null});
  ASSERT_OK_AND_ASSIGN(ArrayRef wrapped, cast_array_wrapping(*source, ArrowDataType::int8()));
  EXPECT_EQ(render(*wrapped), Cells{"44"});
}

// The checked path sees a validity at any bit offset and reads only the slots of the slice.
TEST(CastTest, SlicedSourcesConvertTheirOwnSlots) {
  std::vector<std::optional<int64_t>> values;
  // Indices divisible by 3 are null and the others hold i * 20, so nulls and values too large for
  // Int8 are mixed.
  for (int i = 0; i < 40; ++i) values.push_back(i % 3 == 0 ? std::nullopt : std::optional<int64_t>(i * 20));
  ArrayRef source = prim<int64_t>(values);
  // Starting at 5 puts the first row in the middle of a validity byte, and 30 rows leave a tail,
  // so a kernel that assumes whole bytes would misplace the nulls.
  source->slice(5, 30);
  ASSERT_OK_AND_ASSIGN(ArrayRef out, cast_array(*source, ArrowDataType::int8(), false, false));
  ASSERT_EQ(out->len(), 30u);
  for (size_t i = 0; i < 30; ++i) {
    // The index in the unsliced array, from which the expectation is computed.
    size_t k = i + 5;
    // Int8 ends at 127, so k may be at most 6, and 6 is a null. Within the slice only k = 5, with
    // the value 100, stays valid.
    bool expect_valid = k % 3 != 0 && k * 20 <= 127;
    EXPECT_EQ(out->is_valid(i), expect_valid) << k;
  }
  ArrayRef bools = booleans({true, false, true, true, false, false, true, true, false, true, true},
                            {true, true, true, true, true, true, true, true, true, false, true});
  // Leaves indices 3 to 10 of both bitmaps. The null at index 9 must therefore come out in slot 6,
  // and the true bit stored beneath it must not show.
  bools->slice(3, 8);
  ASSERT_OK_AND_ASSIGN(ArrayRef nums, cast_array(*bools, ArrowDataType::uint16(), false, false));
  EXPECT_EQ(render(*nums), (Cells{"1", "0", "0", "1", "1", "0", null, "1"}));
}

// Some numeric pairs take the plain path even when the caller asks for a checked cast. That is
// visible to callers, because the plain path shares the validity and the checked one rebuilds it.
TEST(CastTest, ForcedWrapPairs) {
  using arrow::ArrowTypeTag;
  const std::vector<ArrowTypeTag> numeric = {ArrowTypeTag::Int8,   ArrowTypeTag::Int16,  ArrowTypeTag::Int32,
                                             ArrowTypeTag::Int64,  ArrowTypeTag::UInt8,  ArrowTypeTag::UInt16,
                                             ArrowTypeTag::UInt32, ArrowTypeTag::UInt64, ArrowTypeTag::Float32,
                                             ArrowTypeTag::Float64};
  size_t forced = 0;
  for (auto a : numeric) {
    // Adds a bool as 0 or 1 over the 100 ordered pairs, equal types included. Pinning the sum
    // catches a pair that is added or lost but not named below.
    for (auto b : numeric) forced += numeric_pair_forces_wrap(a, b);
  }
  EXPECT_EQ(forced, 28u);
  EXPECT_TRUE(numeric_pair_forces_wrap(ArrowTypeTag::Int64, ArrowTypeTag::Float64));
  EXPECT_TRUE(numeric_pair_forces_wrap(ArrowTypeTag::UInt64, ArrowTypeTag::Float32));
  // Int64 to Float32 follows the caller's flag although UInt64 to Float32, just above, does not.
  // The difference is tested on purpose, so making the two alike would fail here and in the
  // i64_to_f32_checked_path row.
  EXPECT_FALSE(numeric_pair_forces_wrap(ArrowTypeTag::Int64, ArrowTypeTag::Float32));
  EXPECT_FALSE(numeric_pair_forces_wrap(ArrowTypeTag::Float64, ArrowTypeTag::Float32));
  // UInt8 fits Int16 completely, yet the pair is not forced; the result holds the same values but
  // gets a rebuilt validity.
  EXPECT_FALSE(numeric_pair_forces_wrap(ArrowTypeTag::UInt8, ArrowTypeTag::Int16));
  EXPECT_FALSE(numeric_pair_forces_wrap(ArrowTypeTag::Int8, ArrowTypeTag::UInt16));
}

// The element rules over every pair, against exact references: the checked conversion keeps exactly the values
// whose truncation the target holds, and the plain conversion of a float saturates.
template <class F, class O>
void check_float_bounds() {
  using L = std::numeric_limits<O>;
  // The reference needs a long double wide enough for 64-bit limits, as the 64-bit significand on
  // x86 is. With 53 bits, 2^63 - 1 would round to 2^63 and the reference would accept a value that
  // does not fit.
  const long double lo = static_cast<long double>(L::min());
  const long double hi = static_cast<long double>(L::max());
  // Fractions between -1 and 0 belong here because they truncate to zero and so fit even the
  // unsigned targets.
  std::vector<F> probes = {F(0), F(-0.0), F(0.5), F(-0.5), F(-0.9999), F(1e30), F(-1e30), F(NAN), F(INFINITY),
                           F(-INFINITY)};
  // Both limits and the integers just outside them. Narrowing to F may move an edge: Int32's
  // maximum 2147483647 becomes 2147483648 as a float, which no longer fits.
  for (long double edge : {lo, hi, lo - 1, hi + 1}) {
    F e = static_cast<F>(edge);
    probes.push_back(e);
    // Because of that shift, the neighbours on both sides are probed as well. Below 2147483648 the
    // next float is 2147483520, the largest that fits Int32.
    probes.push_back(std::nextafter(e, F(INFINITY)));
    probes.push_back(std::nextafter(e, -F(INFINITY)));
  }
  for (F x : probes) {
    std::optional<O> c = checked_convert<F, O>(x);
    // Truncation comes before the comparison, as the rule concerns the integer part: 127.9 fits
    // Int8 and 128.0 does not.
    const long double t = std::trunc(static_cast<long double>(x));
    const bool fits = !std::isnan(x) && t >= lo && t <= hi;
    EXPECT_EQ(c.has_value(), fits) << x;
    // Only a value that was kept can be compared; it must equal the truncated input exactly.
    if (c) {
      EXPECT_EQ(static_cast<long double>(*c), t) << x;
    }
    O p = plain_convert<F, O>(x);
    // NaN becomes 0, and anything past a limit becomes that limit. The infinities need no branch
    // of their own, since truncation leaves them infinite and the comparisons clamp them.
    long double expect = std::isnan(x) ? 0 : t < lo ? lo : t > hi ? hi : t;
    EXPECT_EQ(static_cast<long double>(p), expect) << x;
  }
}

// Runs both float types against the eight integer types. The pairs differ in which limits are
// exact: a double holds both Int32 limits, a float just the lower one.
TEST(CastTest, FloatToIntegerBoundsEveryTarget) {
  check_float_bounds<float, int8_t>();
  check_float_bounds<float, int16_t>();
  check_float_bounds<float, int32_t>();
  check_float_bounds<float, int64_t>();
  check_float_bounds<float, uint8_t>();
  check_float_bounds<float, uint16_t>();
  check_float_bounds<float, uint32_t>();
  check_float_bounds<float, uint64_t>();
  check_float_bounds<double, int8_t>();
  check_float_bounds<double, int16_t>();
  check_float_bounds<double, int32_t>();
  check_float_bounds<double, int64_t>();
  check_float_bounds<double, uint8_t>();
  check_float_bounds<double, uint16_t>();
  check_float_bounds<double, uint32_t>();
  check_float_bounds<double, uint64_t>();
}

// Calls the kernel directly, so the cast's choice between the checked and the plain path plays no
// part.
TEST(CastTest, CheckedIntegerKernelKeepsExactlyWhatFits) {
  using arrow::i128;
  auto src = arrow::PrimitiveArray<i128>::from_options(std::vector<std::optional<i128>>{
      i128(1) << 64, -1, i128(18446744073709551615ull), std::nullopt, 0});
  auto out = checked_numeric_cast<i128, uint64_t>(src, ArrowDataType::uint64());
  EXPECT_EQ(render(out), (Cells{null, null, "18446744073709551615", null, "0"}));
  // Two values that do not fit, 2^64 and -1, plus the null of the source. The largest UInt64 value
  // stays, so the bound is inclusive.
  EXPECT_EQ(out.null_count(), 3u);
  // With equal source and target types nothing can fail to fit, so -129 is kept and no bitmap is
  // made.
  auto same = checked_numeric_cast<int16_t, int16_t>(
      arrow::PrimitiveArray<int16_t>::from_options(std::vector<std::optional<int16_t>>{-129, 7}),
      ArrowDataType::int16());
  EXPECT_EQ(render(same), (Cells{"-129", "7"}));
  EXPECT_EQ(same.validity(), nullptr);
  // The result carries the target type passed in.
  auto keys = checked_numeric_cast<int32_t, int32_t>(
      arrow::PrimitiveArray<int32_t>::from_options(std::vector<std::optional<int32_t>>{1}), ArrowDataType::date32());
  // Int32 is stored on both sides, so the label Date32 can only have come from the argument.
  EXPECT_EQ(keys.dtype(), ArrowDataType::date32());
}

TEST(CastTest, HalfFloatNaNKeepsSignAndPayload) {
  // The ten payload bits move up by 13 into a float's 23-bit field. Here 0x201 << 13 is 0x402000,
  // which already contains the quiet bit 0x400000, so the full pattern is 0xFFC02000.
  float f = half_to_float(arrow::float16{0xFE01});  // negative NaN, payload 0x201
  uint32_t bits;
  // NaN does not equal itself, so a float comparison could not succeed; copying the bytes out
  // makes the sign and the payload comparable.
  std::memcpy(&bits, &f, 4);
  EXPECT_EQ(bits, 0x80000000u | 0x7F800000u | (0x201u << 13) | 0x00400000u);
}

}  // namespace
}  // namespace vexil::compute
