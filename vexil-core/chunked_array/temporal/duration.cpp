/// Step texts, the per-value truncation and rounding on the calendar of vexil-arrow, and the step
/// cache.
#include "vexil-core/chunked_array/temporal/duration.h"

#include <bit>
#include <charconv>

#include "vexil-arrow/temporal_conversions.h"
#include "vexil-error/macros.h"

namespace vexil {

namespace {

using arrow::floor_div;
using arrow::floor_mod;

constexpr int64_t kNanosPerWeek = 7 * arrow::kNanosPerDay;
// Half of this is exactly 14 days, so half of any pure month step is a whole number of days;
// round_date_value relies on that.
constexpr int64_t kNanosPerMonth = 28 * arrow::kNanosPerDay;

EngineError zero_duration() { return EngineError::compute("duration cannot be zero"); }
EngineError mixed_units() {
  return EngineError::compute("duration may not mix month, weeks and nanosecond units");
}
EngineError out_of_range() { return EngineError::compute("invalid or out-of-range datetime"); }

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// The UTF-8 character starting at byte i (one byte for a broken sequence).
std::string_view char_at(std::string_view text, size_t i) {
  // The cast matters because char may be signed and the shifts need the plain byte: 0xC3 >> 5 is
  // 6, hence two bytes. substr clips at the end of the text, so a cut-off sequence gives fewer
  // bytes than its lead byte announces.
  const auto b = static_cast<unsigned char>(text[i]);
  const size_t len = b < 0x80           ? 1
                     : (b >> 5) == 0x6  ? 2
                     : (b >> 4) == 0xE  ? 3
                     : (b >> 3) == 0x1E ? 4
                                        : 1;
  return text.substr(i, len);
}

// An optional '+', then one or more ASCII digits, at most the largest signed 64-bit value.
std::optional<int64_t> parse_count(std::string_view s) {
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  // Checked by hand because from_chars would accept a minus sign; this also refuses a second '+'.
  for (char c : s) {
    if (!is_ascii_digit(c)) return std::nullopt;
  }
  int64_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

EngineError leading_integer_error(std::string_view found) {
  return EngineError::invalid_operation("expected leading integer in the duration string, found {}",
                                        found);
}

// `field` is an index into the `counts` array of parse_calendar_duration, so the order there and
// the numbers here must change together.
struct UnitEntry {
  std::string_view name;
  int field;  // 0 months, 1 weeks, 2 days, 3 nanoseconds
  int64_t multiplier;
};
// Names are compared whole, so "m" and "mo" cannot be confused and the order of entries is free.
// Quarters and years are stored as months, 3 and 12 each, while days and weeks keep counts of
// their own.
constexpr UnitEntry kUnits[] = {
    {"ns", 3, 1},
    {"us", 3, 1'000},
    {"ms", 3, 1'000'000},
    {"s", 3, 1'000'000'000},
    {"m", 3, 60'000'000'000},
    {"h", 3, 3'600'000'000'000},
    {"d", 2, 1},
    {"w", 1, 1},
    {"mo", 0, 1},
    {"q", 0, 3},
    {"y", 0, 12},
    {"i", 3, 1},
};

// Units per second, day and week of each time unit.
template <int64_t PerSecond>
struct UnitConstants {
  static constexpr int64_t kPerDay = PerSecond * arrow::kSecondsPerDay;
  static constexpr int64_t kPerWeek = 7 * kPerDay;
  // Exact only while PerSecond divides a billion: 1'000 units per second gives 1'000'000
  // nanoseconds per unit.
  static constexpr int64_t kNanosPerUnit = arrow::kNanosPerSecond / PerSecond;
};

// t less its Euclidean remainder by `step` (> 0); nothing when that leaves 64 bits.
std::optional<int64_t> floor_to_step(int64_t t, int64_t step) {
  // The % operator rounds toward zero, so a negative remainder is lifted into 0..step-1: t = -1
  // with step 10 has r = 9 and yields -10, the slot start before t rather than after it.
  int64_t r = t % step;
  if (r < 0) r += step;
  int64_t out = 0;
  if (__builtin_sub_overflow(t, r, &out)) return std::nullopt;
  return out;
}

template <int64_t PerSecond>
Result<int64_t> truncate_month(int64_t months, int64_t t) {
  using U = UnitConstants<PerSecond>;
  // Flooring twice, to seconds and then to days, keeps times before the epoch on the right day: -1
  // ms is second -1 and day -1.
  const int64_t days = floor_div(floor_div(t, PerSecond), arrow::kSecondsPerDay);
  if (days < arrow::kMinCalendarDay || days > arrow::kMaxCalendarDay) return out_of_range();
  const arrow::CivilDate date = arrow::civil_from_days(days);
  // Months are numbered from January of year 0, so a step can cross years. For May 2024 and a step
  // of 3 the index is 24292, the remainder 1 and the start 24291, which turns back into year 2024,
  // month 4.
  const int64_t index = 12 * date.year + int64_t(date.month) - 1;
  const int64_t start = index - floor_mod(index, months);
  const int64_t start_day =
      arrow::days_from_civil(floor_div(start, 12), uint32_t(floor_mod(start, 12) + 1), 1);
  int64_t out = 0;
  // The slot start is never later than the day of t, so only the lower calendar bound needs a
  // check. The product can still overflow when the start falls before the earliest time the unit
  // can hold.
  if (start_day < arrow::kMinCalendarDay || __builtin_mul_overflow(start_day, U::kPerDay, &out))
    return out_of_range();
  return out;
}

template <int64_t PerSecond>
Result<int64_t> truncate_timestamp(const CalendarDuration& d, int64_t t) {
  using U = UnitConstants<PerSecond>;
  // Exactly one kind of part may be set; a mix such as 1mo2d has no single grid to truncate to.
  const int parts = (d.months != 0) + (d.weeks != 0) + (d.days != 0) + (d.nanoseconds != 0);
  if (parts == 0) return zero_duration();
  if (parts > 1) return mixed_units();
  std::optional<int64_t> out;
  if (d.nanoseconds != 0) {
    // The step is converted to the column's unit: 15m on milliseconds is 900'000. A step that
    // divides down to 0 must stop here, as floor_to_step would divide by it.
    const int64_t step = d.nanoseconds / U::kNanosPerUnit;
    if (step == 0) return zero_duration();
    out = floor_to_step(t, step);
  } else if (d.days != 0) {
    int64_t step = 0;
    if (__builtin_mul_overflow(d.days, U::kPerDay, &step)) return out_of_range();
    out = floor_to_step(t, step);
  } else if (d.weeks != 0) {
    int64_t step = 0, shifted = 0;
    if (__builtin_mul_overflow(d.weeks, U::kPerWeek, &step)) return out_of_range();
    // Slots start on Mondays: 1970-01-05 is four days after the epoch.
    if (__builtin_sub_overflow(t, 4 * U::kPerDay, &shifted)) return out_of_range();
    // The shift only measures the distance to the slot start, and that distance is taken from the
    // unshifted t. With 1w and day 0, shifted is day -4, the remainder becomes 3 days and the
    // result is day -3, Monday 1969-12-29.
    int64_t r = shifted % step;
    if (r < 0) r += step;
    int64_t o = 0;
    if (!__builtin_sub_overflow(t, r, &o)) out = o;
  } else {
    return truncate_month<PerSecond>(d.months, t);
  }
  // Empty when subtracting the remainder left the 64-bit range in one of the fixed-step branches.
  if (!out) return out_of_range();
  return *out;
}

// Adds half a step and truncates, so zero and mixed steps are refused by truncate_timestamp. With
// 1h on milliseconds the shift is 1'800'000: 10:30 becomes 11:00 and stays there, 10:29 becomes
// 10:59 and falls to 10:00. With 1mo the shift is 14 days, so 18 January goes to 1 February and 17
// January to 1 January.
template <int64_t PerSecond>
Result<int64_t> round_timestamp(const CalendarDuration& d, int64_t t) {
  const std::optional<int64_t> nominal = nominal_length_ns(d);
  if (!nominal) return out_of_range();
  int64_t shifted = 0;
  if (__builtin_add_overflow(t, *nominal / (2 * UnitConstants<PerSecond>::kNanosPerUnit),
                             &shifted)) {
    return out_of_range();
  }
  return truncate_timestamp<PerSecond>(d, shifted);
}

// An error passes through unchanged. The slot start may lie inside a day, so the division must
// floor: -3'600'000 ms is day -1, where plain division would give day 0.
Result<int32_t> date_from_ms(Result<int64_t> ms) {
  if (!ms) return std::move(ms).error();
  return static_cast<int32_t>(floor_div(*ms, 86'400'000));
}

}  // namespace

// Adds up all four parts, so a mixed duration has a length too, though truncation refuses it.
// `negative` is not read: the result is a magnitude.
std::optional<int64_t> nominal_length_ns(const CalendarDuration& d) {
  int64_t m = 0, w = 0, dd = 0, sum = 0;
  if (__builtin_mul_overflow(d.months, kNanosPerMonth, &m) ||
      __builtin_mul_overflow(d.weeks, kNanosPerWeek, &w) ||
      __builtin_mul_overflow(d.days, arrow::kNanosPerDay, &dd) ||
      __builtin_add_overflow(m, w, &sum) || __builtin_add_overflow(sum, dd, &sum) ||
      __builtin_add_overflow(sum, d.nanoseconds, &sum)) {
    return std::nullopt;
  }
  return sum;
}

Result<CalendarDuration> parse_calendar_duration(std::string_view text) {
  // Settled before the scan, so the loop below meets no minus sign. The read of text[0] is in
  // range because a count of one means the text is not empty.
  const size_t minus = static_cast<size_t>(std::count(text.begin(), text.end(), '-'));
  if (minus > 1)
    return EngineError::invalid_operation("duration string can only have a single minus sign");
  if (minus == 1 && text[0] != '-') {
    return EngineError::invalid_operation(
        "only a single minus sign is allowed, at the front of the string");
  }
  CalendarDuration out;
  out.negative = minus == 1;
  int64_t* counts[] = {&out.months, &out.weeks, &out.days, &out.nanoseconds};
  const size_t n = text.size();
  size_t start = out.negative ? 1 : 0;
  size_t i = start;
  std::string unit;
  unit.reserve(12);
  // Digits are skipped until another character ends the number, then the letters after it form the
  // unit. "1h30m" adds 3'600'000'000'000 and then 1'800'000'000'000 nanoseconds, 5'400'000'000'000
  // in all.
  while (i < n) {
    if (is_ascii_digit(text[i])) {
      ++i;
      continue;
    }
    // The number is the text from `start` up to i. It is empty when a unit has no digits, as in
    // "d", and the error then names the character at i.
    const std::optional<int64_t> number = parse_count(text.substr(start, i - start));
    if (!number) return leading_integer_error(char_at(text, i));
    unit.clear();
    while (i < n && is_ascii_letter(text[i])) unit += text[i++];
    if (unit.empty()) {
      return EngineError::invalid_operation(
          "expected a unit to follow integer in the duration string '{}'", text);
    }
    const UnitEntry* entry = nullptr;
    for (const UnitEntry& e : kUnits) {
      if (e.name == unit) entry = &e;
    }
    if (entry == nullptr) {
      return EngineError::invalid_operation(
          "unit: '{}' not supported; available units are: 'y', 'mo', 'q', 'w', 'd', 'h', 'm', 's', "
          "'ms', 'us', 'ns'",
          unit);
    }
    int64_t add = 0;
    // Units that share a field add up: "1y2mo" gives 12 + 2 = 14 months.
    int64_t& count = *counts[entry->field];
    if (__builtin_mul_overflow(*number, entry->multiplier, &add) ||
        __builtin_add_overflow(count, add, &count)) {
      return EngineError::invalid_operation("duration string '{}' does not fit in 64 bits", text);
    }
    // The count itself went into `nanoseconds`, so this flag is what tells "5i" from "5ns", also
    // under operator==.
    if (unit == "i") out.integer_count = true;
    // The character that ended the unit opens the next number's text (a '+' may stand there).
    start = i;
    // Steps over one whole character unseen; it is judged when the next parse_count reads the text
    // from `start`. That lets "1d+2h" through, with "+2" as its second number.
    if (i < n) i += char_at(text, i).size();
  }
  // Text after the last unit is refused rather than dropped.
  if (start < n) {
    // Reached by "5" or "1d30", digits with no unit behind them, and by stray text such as a
    // trailing space.
    const std::string_view rest = text.substr(start);
    if (parse_count(rest)) {
      return EngineError::invalid_operation(
          "expected a unit to follow integer in the duration string '{}'", text);
    }
    // A '+' is skipped only when something follows it, so a lone '+' is itself the character
    // reported.
    size_t k = rest[0] == '+' && rest.size() > 1 ? 1 : 0;
    while (k < rest.size() && is_ascii_digit(rest[k])) ++k;
    return leading_integer_error(char_at(rest, k < rest.size() ? k : 0));
  }
  return out;
}

// This and the five functions after it fix the unit of a template, giving plain functions whose
// addresses the header's tables can hold in TimeUnit order.
Result<int64_t> truncate_timestamp_ns(const CalendarDuration& d, int64_t t) {
  return truncate_timestamp<1'000'000'000>(d, t);
}
Result<int64_t> truncate_timestamp_us(const CalendarDuration& d, int64_t t) {
  return truncate_timestamp<1'000'000>(d, t);
}
Result<int64_t> truncate_timestamp_ms(const CalendarDuration& d, int64_t t) {
  return truncate_timestamp<1'000>(d, t);
}
Result<int64_t> round_timestamp_ns(const CalendarDuration& d, int64_t t) {
  return round_timestamp<1'000'000'000>(d, t);
}
Result<int64_t> round_timestamp_us(const CalendarDuration& d, int64_t t) {
  return round_timestamp<1'000'000>(d, t);
}
Result<int64_t> round_timestamp_ms(const CalendarDuration& d, int64_t t) {
  return round_timestamp<1'000>(d, t);
}

Result<int32_t> truncate_date_value(const CalendarDuration& d, int32_t day) {
  // Month steps need no clock: the slot start is found from the day itself, as the millisecond road
  // would.
  if (d.months != 0 && d.weeks == 0 && d.days == 0 && d.nanoseconds == 0) {
    if (day < arrow::kMinCalendarDay || day > arrow::kMaxCalendarDay) return out_of_range();
    const arrow::CivilDate date = arrow::civil_from_days(day);
    // One-month slots start on day 1, so going back by the day of the month less one is enough:
    // the 15th goes back 14 days.
    if (d.months == 1) return static_cast<int32_t>(day - int64_t(date.day) + 1);
    const int64_t index = 12 * date.year + int64_t(date.month) - 1;
    const int64_t start = index - floor_mod(index, d.months);
    const int64_t start_day =
        arrow::days_from_civil(floor_div(start, 12), uint32_t(floor_mod(start, 12) + 1), 1);
    if (start_day < arrow::kMinCalendarDay) return out_of_range();
    return static_cast<int32_t>(start_day);
  }
  // Widening before the product is required; any 32-bit day count times 86'400'000 then fits in 64
  // bits.
  return date_from_ms(truncate_timestamp_ms(d, int64_t(day) * 86'400'000));
}

Result<int32_t> round_date_value(const CalendarDuration& d, int32_t day) {
  const std::optional<int64_t> nominal = nominal_length_ns(d);
  if (!nominal) return out_of_range();
  const int64_t half_ms = *nominal / 2'000'000;
  const int64_t t = int64_t(day) * 86'400'000;
  int64_t shifted = 0;
  if (__builtin_add_overflow(t, half_ms, &shifted)) return out_of_range();
  // Half a month step is whole days: shift the day and take the day road.
  if (d.months != 0 && half_ms % 86'400'000 == 0) {
    // Summed in 64 bits and checked before the narrowing cast. The shift is not negative, so only
    // the upper bound is tested here; truncate_date_value checks the lower one.
    const int64_t shifted_day = int64_t(day) + half_ms / 86'400'000;
    if (shifted_day > arrow::kMaxCalendarDay) return out_of_range();
    return truncate_date_value(d, static_cast<int32_t>(shifted_day));
  }
  return date_from_ms(truncate_timestamp_ms(d, shifted));
}

// ---- FixedSlotCache
// -------------------------------------------------------------------------------------

FixedSlotCache::FixedSlotCache(size_t n) : FixedSlotCache(n, hash_seeds_new()) {}

// For n = 20 this makes 32 slots and a shift of 59, which leaves the top 5 bits of a product as an
// index from 0 to 31. The minimum of 16 also keeps the shift at 60 or less; a single slot would
// need a shift by 64, which is undefined.
FixedSlotCache::FixedSlotCache(size_t n, HashSeeds seeds) : seeds_(seeds) {
  const size_t s = std::bit_ceil(std::max<size_t>(n, 16));
  slots_.resize(s);
  index_shift_ = 64 - static_cast<uint32_t>(std::countr_zero(s));
}

// Two multipliers spread one hash to two slots, each product wrapping at 64 bits. Both indexes may
// come out equal, which leaves the text a single slot. The tag lets is_hit turn down most other
// keys before comparing strings.
FixedSlotCache::Probe FixedSlotCache::probe_of(std::string_view text) const {
  const uint64_t h = hash_bytes(seeds_, text);
  return Probe{static_cast<size_t>((h * 0x2E623B55BC0C9073ull) >> index_shift_),
               static_cast<size_t>((h * 0x921932B06A233D39ull) >> index_shift_),
               static_cast<uint32_t>(h)};
}

bool FixedSlotCache::contains(std::string_view text) const {
  const Probe p = probe_of(text);
  return is_hit(p.i1, p.tag, text) || is_hit(p.i2, p.tag, text);
}

Result<const CalendarDuration*> FixedSlotCache::get_or_parse(std::string_view text) {
  const Probe p = probe_of(text);
  for (const size_t i : {p.i1, p.i2}) {
    if (is_hit(i, p.tag, text)) {
      // The counter starts at 1 and moves by 2, so it stays odd even after wrapping and never
      // produces 0, the mark of an empty slot.
      slots_[i].stamp = access_counter_;
      access_counter_ += 2;
      return &slots_[i].value;
    }
  }
  // Counted before the parse, so texts that fail to parse are included.
  ++parses_;
  VEXIL_ASSIGN_OR_RETURN(const CalendarDuration parsed, parse_calendar_duration(text));
  return &insert(p, std::string(text), parsed);
}

const CalendarDuration& FixedSlotCache::insert(const Probe& p, std::string key,
                                               const CalendarDuration& value) {
  // An empty first slot is taken first, then an empty second one; with both full, the older stamp
  // loses.
  size_t victim = p.i2;
  if (slots_[p.i1].stamp == 0) {
    victim = p.i1;
  } else if (slots_[p.i2].stamp != 0 &&
             static_cast<int32_t>(slots_[p.i1].stamp - slots_[p.i2].stamp) < 0) {
    victim = p.i1;
  }
  Slot& s = slots_[victim];
  s.stamp = access_counter_;
  access_counter_ += 2;
  s.key = std::move(key);
  s.value = value;
  s.tag = p.tag;
  return s.value;
}

}  // namespace vexil
