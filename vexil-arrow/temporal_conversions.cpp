/// Calendar arithmetic over day counts and the time-zone lookups behind zoned timestamps.
#include "vexil-arrow/temporal_conversions.h"

#include <date/tz.h>

#include <charconv>
#include <chrono>
#include <exception>

#include "vexil-arrow/fmt/temporal_digits.h"
#include "vexil-error/macros.h"

namespace vexil::arrow {

// Converts between raw epoch values, calendar dates and local times. A value is split into a day
// count, a second of the day and nanoseconds with floor division, so instants before 1970 keep
// non-negative parts. The day count then goes through the civil date functions, and the checked
// builders put the parts back into one integer. Zone text is first resolved to a ZoneSpec, either
// a fixed offset or a zone from the tz database, which the later lookups take. Values out of range
// give an empty optional, and bad zone text gives an error.
int64_t units_per_second(TimeUnit unit) {
  switch (unit) {
    case TimeUnit::Second: return 1;
    case TimeUnit::Millisecond: return 1000;
    case TimeUnit::Microsecond: return 1'000'000;
    case TimeUnit::Nanosecond: return kNanosPerSecond;
  }
  return 1;
}

// Era arithmetic over 400-year cycles of 146097 days, shifted so that years start on March 1st.
CivilDate civil_from_days(int64_t days) {
  // Moves day 0 from 1970-01-01 to 0000-03-01. With years starting in March the leap day comes
  // last and does not disturb the month lengths before it.
  const int64_t z = days + 719'468;
  // Flooring keeps `doe` within 0 to 146096 for dates before year 0 as well.
  const int64_t era = floor_div(z, 146'097);
  const int64_t doe = z - era * 146'097;
  // Leap days are taken out before dividing by 365. For day 0, `doe` is 135080, giving (135080 -
  // 92 + 3 - 0) / 365 = 369. Then `doy` is 306, `mp` is 10 and the date comes out as 1970-01-01.
  const int64_t yoe = (doe - doe / 1460 + doe / 36'524 - doe / 146'096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Counted from March, months follow a pattern of 153 days for every five, so a linear formula
  // finds them without a table.
  const int64_t mp = (5 * doy + 2) / 153;
  const auto day = static_cast<uint32_t>(doy - (153 * mp + 2) / 5 + 1);
  const auto month = static_cast<uint32_t>(mp < 10 ? mp + 3 : mp - 9);
  // January and February end the shifted year, so they belong to the next civil year.
  return CivilDate{yoe + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

// Inverse of civil_from_days, without range checks. For 2000-02-29, `y` is 1999, `yoe` 399, `doy`
// 365 and `doe` 146096, the last day of its era, which gives 11016.
int64_t days_from_civil(int64_t year, uint32_t month, uint32_t day) {
  const int64_t y = month <= 2 ? year - 1 : year;
  const int64_t era = floor_div(y, 400);
  const int64_t yoe = y - era * 400;
  const int64_t mp = month > 2 ? month - 3 : month + 9;
  const int64_t doy = (153 * mp + 2) / 5 + day - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146'097 + doe - 719'468;
}

uint32_t days_in_month(int64_t year, uint32_t month) {
  static constexpr uint32_t kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month == 2) return is_leap_year(year) ? 29 : 28;
  // The month must be 1 to 12, as the index is not tested.
  return kDays[month - 1];
}

std::pair<int64_t, int64_t> iso_week_of(int64_t days) {
  // An ISO week belongs to the year of its Thursday. Friday 2021-01-01 has Thursday 2020-12-31,
  // 365 days into 2020, so the result is week 365 / 7 + 1 = 53 of 2020.
  const int64_t thursday = days - iso_weekday_of_days(days) + 4;
  const int64_t year = civil_from_days(thursday).year;
  return {year, (thursday - days_from_civil(year, 1, 1)) / 7 + 1};
}

std::optional<int64_t> checked_days_from_civil(int64_t year, uint32_t month, uint32_t day) {
  // The month is tested before days_in_month uses it as an index, so the order of these conditions
  // matters.
  if (year < -300'000 || year > 300'000 || month < 1 || month > 12 || day < 1 || day > days_in_month(year, month)) {
    return std::nullopt;
  }
  const int64_t days = days_from_civil(year, month, day);
  if (days < kMinCalendarDay || days > kMaxCalendarDay) return std::nullopt;
  return days;
}

std::optional<EpochSplit> split_epoch_value(int64_t value, TimeUnit unit) {
  const int64_t k = units_per_second(unit);
  const int64_t seconds = floor_div(value, k);
  // The remainder is never negative. -1 ms gives second -1 and 999 ms, so 999,000,000 ns, on day
  // -1 at second 86399.
  const int64_t nanos = (value - seconds * k) * (kNanosPerSecond / k);
  const int64_t days = floor_div(seconds, kSecondsPerDay);
  if (days < kMinCalendarDay || days > kMaxCalendarDay) return std::nullopt;
  return EpochSplit{days, seconds - days * kSecondsPerDay, nanos};
}

namespace {

// (days * 86400 + second_of_day) * k + nanos / (1e9 / k), checked.
std::optional<int64_t> checked_timestamp(int64_t days, int64_t second_of_day, int64_t nanos, int64_t k) {
  int64_t secs = 0, r = 0;
  if (__builtin_mul_overflow(days, kSecondsPerDay, &secs) || __builtin_add_overflow(secs, second_of_day, &secs)) {
    return std::nullopt;
  }
  // Digits finer than the unit are cut off: 1,999,999 ns adds 1 at millisecond precision.
  if (__builtin_mul_overflow(secs, k, &r) || __builtin_add_overflow(r, nanos / (kNanosPerSecond / k), &r)) {
    return std::nullopt;
  }
  return r;
}

}  // namespace

std::optional<int64_t> datetime_to_timestamp_ms(int64_t days, int64_t second_of_day, int64_t nanos) {
  return checked_timestamp(days, second_of_day, nanos, 1000);
}

std::optional<int64_t> datetime_to_timestamp_us(int64_t days, int64_t second_of_day, int64_t nanos) {
  return checked_timestamp(days, second_of_day, nanos, 1'000'000);
}

std::optional<int64_t> datetime_to_timestamp_ns(int64_t days, int64_t second_of_day, int64_t nanos) {
  int64_t t = 0;
  if (__builtin_mul_overflow(days, kSecondsPerDay, &t) || __builtin_add_overflow(t, second_of_day, &t)) {
    return std::nullopt;
  }
  // Before the epoch one second is lent to the fraction, so the earliest instant of the range does not
  // overflow on the way: (t + 1) * 1e9 + (nanos - 1e9).
  int64_t r = 0;
  if (t < 0) {
    // The smallest int64 has t = -9223372037 and nanos = 145224192. t * 1e9 would overflow, but
    // -9223372036e9 fits, and adding -854775808 lands exactly on the minimum.
    if (__builtin_mul_overflow(t + 1, kNanosPerSecond, &r) || __builtin_add_overflow(r, nanos - kNanosPerSecond, &r)) {
      return std::nullopt;
    }
    return r;
  }
  if (__builtin_mul_overflow(t, kNanosPerSecond, &r) || __builtin_add_overflow(r, nanos, &r)) return std::nullopt;
  return r;
}

std::optional<std::pair<int64_t, int64_t>> time_of_day_from_value(int64_t value, TimeUnit unit) {
  const int64_t k = units_per_second(unit);
  // In milliseconds 86,399,999 is the last value accepted. Comparing whole seconds avoids a
  // multiplication that could overflow.
  if (value < 0 || value / k >= kSecondsPerDay) return std::nullopt;
  return std::pair<int64_t, int64_t>(value / k, value % k * (kNanosPerSecond / k));
}

namespace {

// An optional single sign, then one or more ASCII digits, within 32 bits.
std::optional<int64_t> parse_offset_piece(std::string_view piece) {
  bool negative = false;
  if (!piece.empty() && (piece[0] == '+' || piece[0] == '-')) {
    negative = piece[0] == '-';
    piece.remove_prefix(1);
  }
  // Tested after the sign is removed, so a lone "+" is refused too.
  if (piece.empty()) return std::nullopt;
  int32_t v = 0;
  auto [end, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), v);
  // Trailing characters, as in "05x", and numbers beyond 32 bits are both refused.
  if (ec != std::errc() || end != piece.data() + piece.size()) return std::nullopt;
  return negative ? -int64_t(v) : int64_t(v);
}

EngineError malformed_offset() {
  return EngineError::invalid_operation("timezone offset must be of the form [-]00:00");
}

}  // namespace

Result<int32_t> parse_fixed_offset(std::string_view text) {
  if (text == "UTC") return 0;
  const size_t colon = text.find(':');
  if (colon == std::string_view::npos) return malformed_offset();
  std::string_view minutes = text.substr(colon + 1);
  minutes = minutes.substr(0, minutes.find(':'));
  std::optional<int64_t> h = parse_offset_piece(text.substr(0, colon));
  std::optional<int64_t> m = parse_offset_piece(minutes);
  if (!h || !m) return malformed_offset();
  // A leading minus is the sign of the whole offset: -05:30 is five and a half hours west.
  const bool west = text[0] == '-';
  const int64_t seconds = west ? *h * 3600 - *m * 60 : *h * 3600 + *m * 60;
  VEXIL_ENSURE(seconds > -kSecondsPerDay && seconds < kSecondsPerDay, InvalidOperation,
               "timezone offset {} is out of bounds", text);
  return static_cast<int32_t>(seconds);
}

Result<const date::time_zone*> parse_named_time_zone(std::string_view text) {
  try {
    // The returned zone is owned by the tz database. An unknown name throws, and the catch turns
    // that into an error result.
    return date::locate_zone(text);
  } catch (const std::exception&) {
    return EngineError::invalid_operation("timezone \"{}\" cannot be parsed", text);
  }
}

Result<ZoneSpec> resolve_zone_text(std::string_view text) {
  Result<int32_t> fixed = parse_fixed_offset(text);
  if (fixed) return ZoneSpec{*fixed, nullptr};
  // Such text has the form of an offset, so it is not tried as a zone name. The test matches the
  // wording used in parse_fixed_offset, and the two must change together.
  if (fixed.error().message().find("out of bounds") != std::string::npos) return fixed.error();
  VEXIL_ASSIGN_OR_RETURN(const date::time_zone* zone, parse_named_time_zone(text));
  return ZoneSpec{0, zone};
}

int64_t zone_offset_at(const ZoneSpec& zone, int64_t utc_seconds) {
  // A null zone pointer is what marks a fixed offset; for named zones `fixed_offset` is not read.
  if (zone.zone == nullptr) return zone.fixed_offset;
  const date::sys_seconds instant{std::chrono::seconds(utc_seconds)};
  return zone.zone->get_info(instant).offset.count();
}

std::optional<EpochSplit> local_epoch_split(int64_t value, TimeUnit unit, const ZoneSpec* zone,
                                            int64_t* utc_seconds) {
  const std::optional<EpochSplit> split = split_epoch_value(value, unit);
  if (!split) return std::nullopt;
  const int64_t utc = split->days * kSecondsPerDay + split->second_of_day;
  // Written even when there is no zone, but left untouched when the value is out of range.
  if (utc_seconds != nullptr) *utc_seconds = utc;
  if (zone == nullptr) return split;
  const int64_t local = utc + zone_offset_at(*zone, utc);
  // Split again because the offset can move the date: 23:30 plus one hour is 88200 seconds, so the
  // next day at second 1800. Offsets are whole seconds, so the nanoseconds carry over.
  const int64_t days = floor_div(local, kSecondsPerDay);
  return EpochSplit{days, local - days * kSecondsPerDay, split->nanos};
}

LocalInstants local_to_utc_seconds(const ZoneSpec& zone, int64_t local_seconds) {
  if (zone.zone == nullptr) return {1, local_seconds - zone.fixed_offset, local_seconds - zone.fixed_offset};
  const date::local_seconds local{std::chrono::seconds(local_seconds)};
  const date::local_info info = zone.zone->get_info(local);
  // The clock was set forward over this local time, so no instant matches it.
  if (info.result == date::local_info::nonexistent) return {};
  // `first` is the period in force first: its offset gives the earlier instant.
  const int64_t earlier = local_seconds - info.first.offset.count();
  if (info.result == date::local_info::unique) return {1, earlier, earlier};
  // The clock was set back and the time occurs twice. With offsets of 7200 and then 3600, the
  // second instant is an hour after the first.
  return {2, earlier, local_seconds - info.second.offset.count()};
}

void append_offset_hh_mm(std::string& out, int64_t offset_seconds) {
  char buf[8];
  // write_offset_digits returns the end of what it wrote, so the difference is the length.
  out.append(buf, static_cast<size_t>(write_offset_digits(buf, offset_seconds) - buf));
}

void append_zone_label(std::string& out, const ZoneSpec& zone, int64_t utc_seconds) {
  if (zone.zone == nullptr) {
    append_offset_hh_mm(out, zone.fixed_offset);
    return;
  }
  // The name depends on the instant, since a zone can change its abbreviation with summer time.
  const date::sys_info info = zone.zone->get_info(date::sys_seconds{std::chrono::seconds(utc_seconds)});
  // Periods without a letter abbreviation carry their offset as their name (+03, +0530).
  if (!info.abbrev.empty() && info.abbrev[0] != '+' && info.abbrev[0] != '-') {
    out += info.abbrev;
    return;
  }
  const int64_t off = info.offset.count();
  const int64_t m = off < 0 ? -off : off;
  out += off < 0 ? '-' : '+';
  out += char('0' + m / 36000);
  out += char('0' + m / 3600 % 10);
  // Minutes appear only when they are not zero: -12600 gives "-0330", while 10800 stops at "+03".
  if (m / 60 % 60 != 0) {
    out += char('0' + m / 60 % 60 / 10);
    out += char('0' + m / 60 % 10);
  }
}

}  // namespace vexil::arrow
