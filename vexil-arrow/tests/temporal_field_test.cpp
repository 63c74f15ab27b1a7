/// Tests of the temporal field kernels: every input kind, zones, negative values, nulls and errors.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vexil-arrow/array/primitive/primitive.h"
#include "vexil-arrow/bitmap/builder.h"
#include "vexil-arrow/compute/temporal.h"
#include "vexil-testing/testing.h"

namespace vexil::arrow {
namespace {

using F = TemporalField;

// Extracts calendar and clock fields from one- and two-row arrays and compares them with
// hand-worked values. make builds each input through new_unchecked, so T has to be the storage
// type of the dtype: int32_t for Date32 and Time32, int64_t for the other types used here. The
// extraction returns a new array of the same length, which one() reduces to a plain number. The
// tests go from a table over the input kinds, through the year and day kernels with nulls and
// fixed offsets, to shared validity, empty input and errors.
template <class T>
ArrayRef make(ArrowDataType dtype, std::vector<T> values, std::optional<Bitmap> validity = std::nullopt) {
  return std::make_unique<PrimitiveArray<T>>(PrimitiveArray<T>::new_unchecked(
      std::move(dtype), Buffer<T>(Vec<T>::from_span(values)), std::move(validity)));
}

// Returns the field of one element as a number; nulls as -999.
int64_t one(const Array& a) {
  // Validity comes first because the value stored under a null means nothing; no expected value in
  // the tables is -999.
  if (!a.is_valid(0)) return -999;
  // Years and nanoseconds do not fit in eight bits, so the width to read is chosen from the output
  // type. A type other than Int32 or Int8 fails the expectation below.
  if (a.dtype() == ArrowDataType::int32()) return static_cast<const PrimitiveArray<int32_t>&>(a).value(0);
  EXPECT_EQ(a.dtype(), ArrowDataType::int8());
  return static_cast<const PrimitiveArray<int8_t>&>(a).value(0);
}

TEST(TemporalFieldTest, FieldsOfEveryInputKind) {
  const auto ts = [](TimeUnit u, std::optional<std::string> tz = std::nullopt) {
    return tz ? ArrowDataType::timestamp(u, NameStr(*tz)) : ArrowDataType::timestamp(u);
  };
  struct Case {
    ArrowDataType dtype;
    int64_t value;
    std::vector<std::pair<F, int64_t>> want;
  };
  // Weekdays run from Monday = 1 to Sunday = 7, so day 0, a Thursday, gives 4. Negative values
  // round towards the past: -1 ms is 23:59:59.999 on 1969-12-31. The ISO week may belong to a
  // neighbouring year while Year stays the calendar one: 2024-12-30 is in week 1 but has Year
  // 2024. Nanosecond is the whole part below a second: 45'296'789 ms is 12:34:56.789 and gives
  // 789'000'000. A zone shifts the instant before it is split, so 0 at "-01:00" is 23:00 the day
  // before.
  const Case cases[] = {
      {ArrowDataType::date32(), 0,
       {{F::Year, 1970}, {F::Month, 1}, {F::Day, 1}, {F::Weekday, 4}, {F::IsoWeek, 1}, {F::Hour, 0},
        {F::Nanosecond, 0}}},
      {ArrowDataType::date32(), -1, {{F::Year, 1969}, {F::Day, 31}, {F::Weekday, 3}, {F::IsoWeek, 1}}},
      {ArrowDataType::date32(), 18630, {{F::Weekday, 7}, {F::IsoWeek, 53}}},  // 2021-01-03
      {ArrowDataType::date32(), 18627, {{F::IsoWeek, 53}}},                   // 2020-12-31
      {ArrowDataType::date32(), 20087, {{F::IsoWeek, 1}, {F::Year, 2024}}},   // 2024-12-30
      {ArrowDataType::date32(), 19352, {{F::IsoWeek, 52}}},                   // 2022-12-26
      {ArrowDataType::date32(), -719528, {{F::Year, 0}, {F::Month, 1}, {F::Day, 1}}},  // 0000-01-01
      {ArrowDataType::date32(), -719529, {{F::Year, -1}, {F::Month, 12}, {F::Day, 31}}},
      {ArrowDataType::date64(), -1, {{F::Year, 1969}, {F::Second, 59}, {F::Nanosecond, 999'000'000}}},
      {ts(TimeUnit::Millisecond), -1,
       {{F::Year, 1969}, {F::Hour, 23}, {F::Minute, 59}, {F::Second, 59}, {F::Nanosecond, 999'000'000}}},
      {ts(TimeUnit::Second), 1'705'321'845,
       {{F::Year, 2024}, {F::Month, 1}, {F::Day, 15}, {F::Hour, 12}, {F::Minute, 30}, {F::Second, 45}}},
      {ts(TimeUnit::Microsecond), 1'705'321'845'123'456, {{F::Nanosecond, 123'456'000}, {F::Hour, 12}}},
      {ts(TimeUnit::Nanosecond), -1, {{F::Nanosecond, 999'999'999}, {F::Day, 31}}},
      {ts(TimeUnit::Second, "UTC"), 0, {{F::Hour, 0}, {F::Year, 1970}}},
      {ts(TimeUnit::Second, "+05:30"), 0, {{F::Hour, 5}, {F::Minute, 30}}},
      {ts(TimeUnit::Second, "-01:00"), 0, {{F::Year, 1969}, {F::Day, 31}, {F::Hour, 23}, {F::Weekday, 3}}},
      // 2024-07-01T00:30Z is 02:30 in summer time, 2024-01-01T00:30Z 01:30 in winter time.
      {ts(TimeUnit::Second, "Europe/Berlin"), 1'719'793'800, {{F::Hour, 2}, {F::Minute, 30}}},
      {ts(TimeUnit::Second, "Europe/Berlin"), 1'704'069'000, {{F::Hour, 1}, {F::Day, 1}}},
      {ts(TimeUnit::Millisecond, "Europe/Berlin"), 1'704'069'000'250, {{F::Nanosecond, 250'000'000}}},
      {ArrowDataType::time64(TimeUnit::Nanosecond), 86'399'999'999'999,
       {{F::Hour, 23}, {F::Minute, 59}, {F::Second, 59}, {F::Nanosecond, 999'999'999}}},
      {ArrowDataType::time64(TimeUnit::Microsecond), 3'661'000'001, {{F::Hour, 1}, {F::Minute, 1}, {F::Nanosecond, 1000}}},
      {ArrowDataType::time32(TimeUnit::Millisecond), 45'296'789, {{F::Hour, 12}, {F::Second, 56}, {F::Nanosecond, 789'000'000}}},
      {ArrowDataType::time32(TimeUnit::Second), 59, {{F::Second, 59}, {F::Nanosecond, 0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dtype.debug() + " " + std::to_string(c.value));
    // Date32 and Time32 are stored in 32 bits, and the values of their rows fit; Date64, Time64
    // and the timestamps take 64.
    const bool narrow = c.dtype.is(ArrowTypeTag::Date32) || c.dtype.is(ArrowTypeTag::Time32);
    ArrayRef a = narrow ? make<int32_t>(c.dtype, {static_cast<int32_t>(c.value)})
                        : make<int64_t>(c.dtype, {c.value});
    for (const auto& [field, want] : c.want) {
      SCOPED_TRACE(static_cast<int>(field));
      ASSERT_OK_AND_ASSIGN(ArrayRef out, extract_temporal_field(*a, field));
      ASSERT_EQ(out->len(), 1u);
      EXPECT_EQ(one(*out), want);
    }
  }
}

TEST(TemporalFieldTest, YearAndDayLoopsAndFixedOffsetDays) {
  // [null, 2024-02-29T10:00]: the null row stays null, the other converts.
  BitmapBuilder valid = BitmapBuilder::with_capacity(2);
  valid.push(false);
  valid.push(true);
  // Slot 0 stores 0, which would read as a valid 1970-01-01, so only the bitmap can make this row
  // null.
  const ArrayRef ts = make<int64_t>(ArrowDataType::timestamp(TimeUnit::Millisecond), {0, 1709200800000},
                                    std::move(valid).freeze());
  ASSERT_OK_AND_ASSIGN(ArrayRef years, extract_year(*ts));
  ASSERT_OK_AND_ASSIGN(ArrayRef days, extract_day(*ts));
  EXPECT_TRUE(years->is_null(0));
  EXPECT_EQ(static_cast<const PrimitiveArray<int32_t>&>(*years).value(1), 2024);
  EXPECT_TRUE(days->is_null(0));
  EXPECT_EQ(static_cast<const PrimitiveArray<int8_t>&>(*days).value(1), 29);
  // Days of nanosecond timestamps in fixed-offset zones.
  struct Case {
    int64_t value;
    const char* zone;
    int64_t day;
  };
  // Day 19781 at 23:30 is half an hour before midnight, so an offset of one hour reaches 00:30 on
  // the next day. That is 29 February in the leap year 2024 but 1 March in 2023. The LL suffixes
  // keep the product of about 1.7e18 in 64 bits.
  constexpr int64_t kFeb28LeapAt2330 = (19781LL * 86400 + 23 * 3600 + 1800) * 1000000000LL;  // 2024-02-28
  constexpr int64_t kFeb28CommonAt2330 = (19416LL * 86400 + 23 * 3600 + 1800) * 1000000000LL;  // 2023-02-28
  // The same instant 0 gives day 1 or 31 depending on the offset, and -1 ns lies on the 31st even
  // without one.
  const Case cases[] = {{0, "+00:00", 1}, {0, "-01:00", 31}, {-1, "+00:00", 31},
                        {kFeb28LeapAt2330, "+01:00", 29}, {kFeb28CommonAt2330, "+01:00", 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.value) + c.zone);
    const ArrayRef a = make<int64_t>(ArrowDataType::timestamp(TimeUnit::Nanosecond, NameStr(c.zone)), {c.value});
    ASSERT_OK_AND_ASSIGN(ArrayRef day, extract_day(*a));
    EXPECT_EQ(one(*day), c.day);
  }
}

TEST(TemporalFieldTest, NullsEmptyArraysAndErrors) {
  // The validity is shared; a null slot storing an out-of-range value does not fail.
  Bitmap validity = bitmap_from_bytes_unchecked(Vec<uint8_t>{0b01}, 2);
  // 86'400 seconds is exactly one day, hence 2 January. INT64_MAX is the value that fails further
  // down when its slot is valid.
  ArrayRef a = make<int64_t>(ArrowDataType::timestamp(TimeUnit::Second), {86'400, INT64_MAX}, validity);
  ASSERT_OK_AND_ASSIGN(ArrayRef days, extract_day(*a));
  ASSERT_EQ(days->len(), 2u);
  EXPECT_EQ(static_cast<const PrimitiveArray<int8_t>&>(*days).value(0), 2);
  EXPECT_FALSE(days->is_valid(1));
  ASSERT_NE(days->validity(), nullptr);
  EXPECT_EQ(days->null_count(), 1u);

  // An empty input still yields the field's own type, so the result can be used like one with
  // rows.
  ASSERT_OK_AND_ASSIGN(ArrayRef empty, extract_year(*make<int32_t>(ArrowDataType::date32(), {})));
  EXPECT_EQ(empty->len(), 0u);
  EXPECT_EQ(empty->dtype(), ArrowDataType::int32());

  // One valid value outside the calendar fails the whole call instead of turning into a null.
  EXPECT_ENGINE_ERROR(ComputeError, "invalid or out-of-range datetime",
                      extract_year(*make<int64_t>(ArrowDataType::timestamp(TimeUnit::Second), {INT64_MAX})));
  EXPECT_ENGINE_ERROR(ComputeError, "invalid or out-of-range datetime",
                      extract_month(*make<int32_t>(ArrowDataType::date32(), {INT32_MIN})));
  // A time of day does not wrap as a timestamp does: -1 is an error here, not the last nanosecond
  // of the previous day.
  EXPECT_ENGINE_ERROR(ComputeError, "invalid time",
                      extract_hour(*make<int64_t>(ArrowDataType::time64(TimeUnit::Nanosecond), {-1})));
  // The last valid second is 86'399, so 86'400 is the first one refused.
  EXPECT_ENGINE_ERROR(ComputeError, "invalid time",
                      extract_hour(*make<int32_t>(ArrowDataType::time32(TimeUnit::Second), {86'400})));
  // A time of day has no date to take a year from, and a plain integer below has no temporal
  // meaning at all; both are refused because of their type.
  EXPECT_ENGINE_ERROR(InvalidOperation, "not implemented",
                      extract_year(*make<int32_t>(ArrowDataType::time32(TimeUnit::Second), {1})));
  EXPECT_ENGINE_ERROR(InvalidOperation, "not implemented",
                      extract_hour(*make<int64_t>(ArrowDataType::int64(), {1})));
  // The zone is resolved before any element, also for an empty array.
  EXPECT_ENGINE_ERROR(InvalidOperation, "timezone \"Mars/Base\" cannot be parsed",
                      extract_hour(*make<int64_t>(ArrowDataType::timestamp(TimeUnit::Second, NameStr("Mars/Base")), {})));
}

}  // namespace
}  // namespace vexil::arrow
