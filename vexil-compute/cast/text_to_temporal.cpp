// Text cast to dates and timestamps. Dates are year-month-day texts; timestamps are read against
// "%Y-%m-%dT%H:%M:%S%.f%:z": without a zone, from the text's start up to the minutes at least (an offset
// there is ignored: the wall-clock reading counts); with a zone, the whole text, offset included, naming its
// instant. A text that does not convert, or names no calendar day (2023-02-29, 2024-13-01), becomes null.
#include "vexil-arrow/array/binview/binview.h"
#include "vexil-arrow/array/primitive/builder.h"
#include "vexil-arrow/temporal_conversions.h"
#include "vexil-compute/cast/conversions.h"
#include "vexil-error/macros.h"
#include "vexil-error/panic.h"

namespace vexil::compute {

namespace {

const arrow::Utf8ViewArray& text_array(const Array& a) {
  const auto* p = arrow::array_as<arrow::Utf8ViewArray>(a);
  if (p == nullptr) [[unlikely]] panic("called `Option::unwrap()` on a `None` value");
  return *p;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Reads 1 to `max` digits at `i`.
bool number(std::string_view t, size_t& i, size_t max, int64_t& out) {
  size_t n = 0;
  int64_t v = 0;
  while (n < max && i + n < t.size() && is_digit(t[i + n])) v = v * 10 + (t[i + n++] - '0');
  if (n == 0) return false;
  i += n;
  out = v;
  return true;
}

// An optional sign and 4 to 6 digits.
bool year_number(std::string_view t, size_t& i, int64_t& year) {
  const size_t start = i;
  bool negative = false;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';
  const size_t digits_at = i;
  if (!number(t, i, 6, year) || i - digits_at < 4) {
    i = start;
    return false;
  }
  if (negative) year = -year;
  return true;
}

bool expect(std::string_view t, size_t& i, char c) {
  if (i >= t.size() || t[i] != c) return false;
  ++i;
  return true;
}

void skip_blanks(std::string_view t, size_t& i) {
  while (i < t.size() && (t[i] == ' ' || t[i] == '\t' || t[i] == '\n' || t[i] == '\r')) ++i;
}

// The fields of a timestamp text as far as they were read.
struct StampFields {
  int64_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, nanos = 0, offset = 0;
  bool has_clock = false;  // hour and minute were read
  bool has_offset = false;
  bool whole = false;  // the whole text matched the format
};

// Reads `t` against "%Y-%m-%dT%H:%M:%S%.f%:z" field by field, stopping at the first byte that does not
// fit. The fraction keeps its first nine digits; the offset is +hh:mm or -hh:mm.
StampFields read_stamp(std::string_view t) {
  StampFields f;
  size_t i = 0;
  if (!year_number(t, i, f.year) || !expect(t, i, '-') || !number(t, i, 2, f.month) || !expect(t, i, '-') ||
      !number(t, i, 2, f.day) || !expect(t, i, 'T') || !number(t, i, 2, f.hour) || !expect(t, i, ':') ||
      !number(t, i, 2, f.minute)) {
    return f;
  }
  f.has_clock = true;
  if (!expect(t, i, ':') || !number(t, i, 2, f.second)) return f;
  if (i < t.size() && t[i] == '.') {
    size_t j = i + 1, n = 0;
    int64_t v = 0;
    while (j < t.size() && is_digit(t[j])) {
      if (n < 9) v = v * 10 + (t[j] - '0'), ++n;
      ++j;
    }
    if (j == i + 1) return f;
    for (; n < 9; ++n) v *= 10;
    f.nanos = v;
    i = j;
  }
  if (i >= t.size() || (t[i] != '+' && t[i] != '-')) return f;
  const bool west = t[i] == '-';
  size_t j = i + 1;
  int64_t h = 0, m = 0;
  if (j + 5 > t.size() || !is_digit(t[j]) || !is_digit(t[j + 1]) || t[j + 2] != ':' || !is_digit(t[j + 3]) ||
      !is_digit(t[j + 4])) {
    return f;
  }
  h = (t[j] - '0') * 10 + (t[j + 1] - '0');
  m = (t[j + 3] - '0') * 10 + (t[j + 4] - '0');
  f.offset = (west ? -1 : 1) * (h * 3600 + m * 60);
  f.has_offset = true;
  f.whole = j + 5 == t.size();
  return f;
}

// The count of `unit` of a wall-clock date and time less `offset` seconds; nothing for a field out of range,
// a day the calendar has not, or a count beyond 64 bits.
std::optional<int64_t> stamp_value(const StampFields& f, int64_t offset, arrow::TimeUnit unit) {
  if (f.month < 1 || f.month > 12 || f.day < 1 || f.hour > 23 || f.minute > 59 || f.second > 59) return std::nullopt;
  std::optional<int64_t> days = arrow::checked_days_from_civil(f.year, uint32_t(f.month), uint32_t(f.day));
  if (!days) return std::nullopt;
  int64_t secs = f.hour * 3600 + f.minute * 60 + f.second - offset;
  const int64_t d = *days + arrow::floor_div(secs, arrow::kSecondsPerDay);
  secs = arrow::floor_mod(secs, arrow::kSecondsPerDay);
  if (d < arrow::kMinCalendarDay || d > arrow::kMaxCalendarDay) return std::nullopt;
  switch (unit) {
    case arrow::TimeUnit::Second: return d * arrow::kSecondsPerDay + secs;
    case arrow::TimeUnit::Millisecond: return arrow::datetime_to_timestamp_ms(d, secs, f.nanos);
    case arrow::TimeUnit::Microsecond: return arrow::datetime_to_timestamp_us(d, secs, f.nanos);
    case arrow::TimeUnit::Nanosecond: return arrow::datetime_to_timestamp_ns(d, secs, f.nanos);
  }
  return std::nullopt;
}

// Converts every valid text by `convert` (text -> optional value); a null or unconvertible one gives null.
template <class T, class F>
ArrayRef convert_all(const Array& source, ArrowDataType to, F&& convert) {
  const auto& text = text_array(source);
  auto builder = arrow::PrimitiveArrayBuilder<T>::with_capacity(text.len()).with_dtype(std::move(to));
  for (size_t i = 0; i < text.len(); ++i) {
    std::optional<std::string_view> v = text.get(i);
    builder.push(v ? convert(*v) : std::nullopt);
  }
  return builder.take_boxed();
}

}  // namespace

Result<ArrayRef> utf8_view_to_date32(const Array& s) {
  // Year, "-", month, "-", day, blanks allowed before each "-" and at the end.
  return convert_all<int32_t>(s, ArrowDataType::date32(), [](std::string_view t) -> std::optional<int32_t> {
    size_t i = 0;
    int64_t y = 0, m = 0, d = 0;
    if (!year_number(t, i, y)) return std::nullopt;
    skip_blanks(t, i);
    if (!expect(t, i, '-')) return std::nullopt;
    skip_blanks(t, i);
    if (!number(t, i, 2, m)) return std::nullopt;
    skip_blanks(t, i);
    if (!expect(t, i, '-')) return std::nullopt;
    skip_blanks(t, i);
    if (!number(t, i, 2, d)) return std::nullopt;
    skip_blanks(t, i);
    if (i != t.size() || m < 1 || m > 12 || d < 1) return std::nullopt;
    std::optional<int64_t> days = arrow::checked_days_from_civil(y, uint32_t(m), uint32_t(d));
    if (!days) return std::nullopt;
    return static_cast<int32_t>(*days);
  });
}

Result<ArrayRef> utf8_view_to_naive_timestamp(const Array& s, arrow::TimeUnit unit) {
  return convert_all<int64_t>(s, ArrowDataType::timestamp(unit), [=](std::string_view t) -> std::optional<int64_t> {
    const StampFields f = read_stamp(t);
    if (!f.has_clock) return std::nullopt;
    return stamp_value(f, 0, unit);
  });
}

// The zone only has to resolve: a Timestamp holds the UTC instant the text names, whatever its zone.
Result<ArrayRef> utf8_view_to_zoned_timestamp(const Array& s, const NameStr& tz, arrow::TimeUnit unit) {
  VEXIL_TRY(arrow::resolve_zone_text(tz.view()));
  return convert_all<int64_t>(s, ArrowDataType::timestamp(unit, tz), [=](std::string_view t) -> std::optional<int64_t> {
    const StampFields f = read_stamp(t);
    if (!f.whole || f.offset <= -arrow::kSecondsPerDay || f.offset >= arrow::kSecondsPerDay) return std::nullopt;
    return stamp_value(f, f.offset, unit);
  });
}

}  // namespace vexil::compute
