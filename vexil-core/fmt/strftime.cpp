/// Strftime-style formatting over the proleptic Gregorian calendar.
#include "vexil-core/fmt/strftime.h"

#include <array>
#include <cstring>

#include "vexil-arrow/fmt/temporal_digits.h"
#include "vexil-arrow/temporal_conversions.h"

namespace vexil {

namespace {

using arrow::floor_div;
using arrow::floor_mod;

// Compiles a format string once into a flat list of items, then renders date, time and offset
// readings through that list as often as needed. Compiling splits the format into literal runs,
// kept together in one shared string, and directives, each a K with its padding character;
// composites such as %F are expanded in place. A final pass recognises the plain ISO layouts, so
// that writing them can skip the item loop. Writing appends to the caller's string and returns
// false when the format was malformed or the reading lacks a part that a directive needs.
enum class K : uint8_t {
  Literal,
  Year,
  Century,
  Year2,
  IsoYear,
  IsoYear2,
  Month,
  MonthAbbr,
  MonthName,
  Day,
  DayOfYear,
  WeekdayAbbr,
  WeekdayName,
  WeekdayMon1,
  WeekdaySun0,
  WeekSun,
  WeekMon,
  IsoWeek,
  Hour,
  Hour12,
  Minute,
  Second,
  AmPmUpper,
  AmPmLower,
  Nanos9,
  FracAuto,
  FracDot3,
  FracDot6,
  FracDot9,
  Frac3,
  Frac6,
  Frac9,
  OffsetHhmm,
  OffsetColon,
  OffsetColonSeconds,
  OffsetHours,
  ZoneLabel,
  EpochSeconds,
};

// The parts of a reading that a directive depends on. The write loop tests them before it formats
// an item, so the formatting cases can read the date, time or offset without checking again.
enum class Needs : uint8_t { Nothing, Date, Time, DateTime, Offset, Zone };

// The default covers the clock and fraction directives. A new K that reads the date or the offset
// must be listed here, or it would be checked only for a time.
Needs needs_of(K k) {
  switch (k) {
    case K::Literal: return Needs::Nothing;
    case K::Year:
    case K::Century:
    case K::Year2:
    case K::IsoYear:
    case K::IsoYear2:
    case K::Month:
    case K::MonthAbbr:
    case K::MonthName:
    case K::Day:
    case K::DayOfYear:
    case K::WeekdayAbbr:
    case K::WeekdayName:
    case K::WeekdayMon1:
    case K::WeekdaySun0:
    case K::WeekSun:
    case K::WeekMon:
    case K::IsoWeek: return Needs::Date;
    case K::EpochSeconds: return Needs::DateTime;
    case K::OffsetHhmm:
    case K::OffsetColon:
    case K::OffsetColonSeconds:
    case K::OffsetHours: return Needs::Offset;
    case K::ZoneLabel: return Needs::Zone;
    default: return Needs::Time;
  }
}

constexpr std::array<std::string_view, 12> kMonthNames = {
    "January", "February", "March",     "April",   "May",      "June",
    "July",    "August",   "September", "October", "November", "December"};
// Monday comes first, so a name is found at weekday_of(days) - 1.
constexpr std::array<std::string_view, 7> kWeekdayNames = {"Monday", "Tuesday",  "Wednesday", "Thursday",
                                                           "Friday", "Saturday", "Sunday"};

using arrow::iso_week_of;
// Counts from Monday as 1 to Sunday as 7. Callers subtract 1 for a Monday-based index, or take % 7
// to make Sunday 0.
constexpr int64_t weekday_of(int64_t days) { return arrow::iso_weekday_of_days(days); }

// Writes `v` padded to `width` with `pad` ('0', ' ', or 0 for no padding); a negative value keeps its
// sign in front of the zeros.
char* put_number(char* p, int64_t v, int width, char pad) {
  // Shortcut for the usual two-digit field. Negative values, values of 100 or more and other
  // paddings take the general path below.
  if (v >= 0 && v < 100 && width == 2 && pad == '0') return arrow::detail::write_2(p, static_cast<uint32_t>(v));
  char buf[24];
  char* end = buf + sizeof buf;
  char* d = end;
  // The magnitude is taken in unsigned arithmetic, because negating the smallest int64_t as a
  // signed value would overflow.
  uint64_t m = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
  // Digits are produced from the last to the first, filling the buffer backwards. The do-while
  // makes 0 yield one digit, and 24 bytes hold the 20 digits of the largest uint64_t.
  do {
    *--d = static_cast<char>('0' + m % 10);
    m /= 10;
  } while (m != 0);
  const int digits = static_cast<int>(end - d);
  // The sign counts towards the width: -5 at width 5 with '0' has one digit and a sign, so the
  // fill is 3 and the text is "-0005". A number wider than the field is written whole, since the
  // fill is then raised to 0.
  int fill = pad == 0 ? 0 : width - digits - (v < 0 ? 1 : 0);
  if (fill < 0) fill = 0;
  // Spaces go before the sign and zeros after it, which is why the two fills stand on either side
  // of the '-'.
  if (pad == ' ') p = static_cast<char*>(std::memset(p, ' ', size_t(fill))) + fill;
  if (v < 0) *p++ = '-';
  if (pad == '0') p = static_cast<char*>(std::memset(p, '0', size_t(fill))) + fill;
  std::memcpy(p, d, size_t(digits));
  return p + digits;
}

// Digits beyond the requested precision are cut off, not rounded: 123,999,999 nanoseconds at 3
// digits without a dot gives 123.
char* put_fraction(char* p, int64_t nanos, int digits, bool dot) {
  if (dot) return arrow::write_fraction_digits(p, nanos, digits);
  uint64_t v = static_cast<uint64_t>(nanos);
  if (digits == 3) v /= 1'000'000;
  if (digits == 6) v /= 1000;
  return arrow::detail::write_padded(p, v, digits);
}

// Writes the sign first and then divides the magnitude, so -12600 seconds becomes -03:30. Without
// `minutes` it stops after the hours, and +05:30 shows as "+05". The seconds part brings its own
// colon whatever `colon` says.
char* put_offset(char* p, int64_t offset, bool colon, bool seconds, bool minutes) {
  *p++ = offset < 0 ? '-' : '+';
  const int64_t a = offset < 0 ? -offset : offset;
  p = arrow::detail::write_2(p, static_cast<uint32_t>(a / 3600));
  if (!minutes) return p;
  if (colon) *p++ = ':';
  p = arrow::detail::write_2(p, static_cast<uint32_t>(a / 60 % 60));
  if (!seconds) return p;
  *p++ = ':';
  return arrow::detail::write_2(p, static_cast<uint32_t>(a % 60));
}

char* put_text(char* p, std::string_view t) {
  std::memcpy(p, t.data(), t.size());
  return p + t.size();
}

// The widest text of a directive (the zone's label aside).
size_t max_len_of(K k) {
  switch (k) {
    case K::EpochSeconds: return 21;
    case K::Year:
    case K::Century:
    case K::IsoYear:
    case K::MonthName:
    case K::WeekdayName:
    case K::FracDot9:
    case K::OffsetColonSeconds: return 10;
    default: return 8;
  }
}

// The composites, spelt in the directives they stand for.
std::string_view composite(char c) {
  switch (c) {
    case 'F': return "%Y-%m-%d";
    case 'T': return "%H:%M:%S";
    case 'D': return "%m/%d/%y";
    case 'x': return "%m/%d/%y";
    case 'R': return "%H:%M";
    case 'X': return "%H:%M:%S";
    case 'r': return "%I:%M:%S %p";
    case 'c': return "%a %b %e %H:%M:%S %Y";
    case 'v': return "%e-%b-%Y";
    case '+': return "%Y-%m-%dT%H:%M:%S%.f%:z";
    default: return {};
  }
}

// The directive of one letter and its natural padding.
std::optional<std::pair<K, char>> directive(char c) {
  switch (c) {
    case 'Y': return std::pair{K::Year, '0'};
    case 'C': return std::pair{K::Century, '0'};
    case 'y': return std::pair{K::Year2, '0'};
    case 'G': return std::pair{K::IsoYear, '0'};
    case 'g': return std::pair{K::IsoYear2, '0'};
    case 'm': return std::pair{K::Month, '0'};
    case 'b':
    case 'h': return std::pair{K::MonthAbbr, char(0)};
    case 'B': return std::pair{K::MonthName, char(0)};
    case 'd': return std::pair{K::Day, '0'};
    case 'e': return std::pair{K::Day, ' '};
    case 'j': return std::pair{K::DayOfYear, '0'};
    case 'a': return std::pair{K::WeekdayAbbr, char(0)};
    case 'A': return std::pair{K::WeekdayName, char(0)};
    case 'u': return std::pair{K::WeekdayMon1, char(0)};
    case 'w': return std::pair{K::WeekdaySun0, char(0)};
    case 'U': return std::pair{K::WeekSun, '0'};
    case 'W': return std::pair{K::WeekMon, '0'};
    case 'V': return std::pair{K::IsoWeek, '0'};
    case 'H': return std::pair{K::Hour, '0'};
    case 'k': return std::pair{K::Hour, ' '};
    case 'I': return std::pair{K::Hour12, '0'};
    case 'l': return std::pair{K::Hour12, ' '};
    case 'p': return std::pair{K::AmPmUpper, char(0)};
    case 'P': return std::pair{K::AmPmLower, char(0)};
    case 'M': return std::pair{K::Minute, '0'};
    case 'S': return std::pair{K::Second, '0'};
    case 'f': return std::pair{K::Nanos9, char(0)};
    case 'z': return std::pair{K::OffsetHhmm, char(0)};
    case 'Z': return std::pair{K::ZoneLabel, char(0)};
    case 's': return std::pair{K::EpochSeconds, char(0)};
    default: return std::nullopt;
  }
}

}  // namespace

// A malformed format still yields an object, but one marked bad, on which every write returns
// false. Unknown letters and a '%' or padding flag at the very end are malformed.
StrftimeFormat StrftimeFormat::compile(std::string_view format) {
  StrftimeFormat out;
  // Joins neighbouring literal text into one item, so "a%%b" becomes a single run of three
  // characters. find_iso_shape depends on this, as it compares whole runs.
  auto literal = [&](std::string_view text) {
    if (text.empty()) return;
    if (!out.items_.empty() && out.items_.back().kind == uint8_t(K::Literal) &&
        out.items_.back().begin + out.items_.back().len == out.literals_.size()) {
      out.items_.back().len += static_cast<uint32_t>(text.size());
    } else {
      // The start is the current size of literals_, so the item must be made before the text is
      // appended. Offsets are stored instead of views because the string may move as it grows.
      out.items_.push_back(Item{uint8_t(K::Literal), 0, static_cast<uint32_t>(out.literals_.size()),
                                static_cast<uint32_t>(text.size())});
    }
    out.literals_ += text;
  };
  auto add = [&](K k, char pad) {
    out.items_.push_back(Item{uint8_t(k), pad, 0, 0});
    out.max_len_ += max_len_of(k);
    if (k == K::ZoneLabel) out.reads_zone_label_ = true;
  };
  // Walks `f`; composites are walked in turn (they hold no composite of their own).
  auto walk = [&](auto& self, std::string_view f) -> void {
    size_t i = 0;
    while (i < f.size()) {
      const size_t pct = f.find('%', i);
      if (pct == std::string_view::npos) {
        literal(f.substr(i));
        return;
      }
      literal(f.substr(i, pct - i));
      i = pct + 1;
      if (i >= f.size()) {
        out.bad_ = true;
        return;
      }
      // '-' means no padding, '_' spaces and '0' zeros. The flag reaches only the single-letter
      // directives; composites, escapes, fractions with a precision and colon offsets ignore it,
      // so %-F prints the same as %F.
      std::optional<char> pad_flag;
      if (f[i] == '-' || f[i] == '_' || f[i] == '0') {
        pad_flag = f[i] == '-' ? char(0) : f[i] == '_' ? ' ' : '0';
        if (++i >= f.size()) {
          out.bad_ = true;
          return;
        }
      }
      // Never empty, since both end-of-format checks have passed, so rest[0] can be read below.
      const std::string_view rest = f.substr(i);
      auto starts = [&](std::string_view s) { return rest.substr(0, s.size()) == s; };
      // The multi-character forms are tried before the single letters, which look only at rest[0].
      if (starts(".f")) {
        add(K::FracAuto, 0), i += 2;
      } else if (starts(".3f") || starts(".6f") || starts(".9f")) {
        add(rest[1] == '3' ? K::FracDot3 : rest[1] == '6' ? K::FracDot6 : K::FracDot9, 0), i += 3;
      } else if (starts("3f") || starts("6f") || starts("9f")) {
        add(rest[0] == '3' ? K::Frac3 : rest[0] == '6' ? K::Frac6 : K::Frac9, 0), i += 2;
      } else if (starts(":::z")) {
        add(K::OffsetHours, 0), i += 4;
      } else if (starts("::z")) {
        add(K::OffsetColonSeconds, 0), i += 3;
      } else if (starts(":z")) {
        add(K::OffsetColon, 0), i += 2;
      } else if (rest[0] == '%') {
        literal("%"), i += 1;
      } else if (rest[0] == 'n') {
        literal("\n"), i += 1;
      } else if (rest[0] == 't') {
        literal("\t"), i += 1;
      } else if (std::string_view c = composite(rest[0]); !c.empty()) {
        self(self, c), i += 1;
      } else if (std::optional<std::pair<K, char>> d = directive(rest[0])) {
        add(d->first, pad_flag.value_or(d->second)), i += 1;
      } else {
        out.bad_ = true;
        return;
      }
    }
  };
  walk(walk, format);
  // Only a format that was walked to its end is examined, because a bad one holds a partial item
  // list.
  if (!out.bad_) out.find_iso_shape();
  return out;
}

// Sets iso_ only if the items match from first to last: the date alone, or the date, a
// one-character separator, the time, an optional dotted fraction and an optional %:z. Anything
// left over, such as a trailing "Z", leaves iso_ unset and the format goes through the item loop.
void StrftimeFormat::find_iso_shape() {
  size_t i = 0;
  auto lit = [&](std::string_view text) {
    if (i >= items_.size() || items_[i].kind != uint8_t(K::Literal)) return false;
    if (std::string_view(literals_).substr(items_[i].begin, items_[i].len) != text) return false;
    ++i;
    return true;
  };
  // Consumes the next item if it is `k` with its standard padding. Fractions and the offset are
  // stored with padding 0, while numeric fields must have '0', so %e or %-d keeps a format off the
  // short path.
  auto dir = [&](K k) {
    if (i >= items_.size() || items_[i].kind != uint8_t(k) || (items_[i].pad != '0' && items_[i].pad != 0)) {
      return false;
    }
    if (k != K::FracAuto && k != K::FracDot3 && k != K::FracDot6 && k != K::FracDot9 && k != K::OffsetColon &&
        items_[i].pad != '0') {
      return false;
    }
    ++i;
    return true;
  };
  // Adjacent literals are merged at compile time: "-" runs stand alone between two fields, while the
  // separator and the clock's first colon share no run with a field.
  if (!dir(K::Year) || !lit("-") || !dir(K::Month) || !lit("-") || !dir(K::Day)) return;
  IsoShape shape;
  if (i == items_.size()) {
    shape.date_only = true;
    iso_ = shape;
    return;
  }
  if (i >= items_.size() || items_[i].kind != uint8_t(K::Literal) || items_[i].len != 1) return;
  shape.separator = literals_[items_[i].begin];
  ++i;
  if (!dir(K::Hour) || !lit(":") || !dir(K::Minute) || !lit(":") || !dir(K::Second)) return;
  if (dir(K::FracAuto)) {
    // Zero stands for the automatic precision, which is chosen from the value when writing; 3, 6
    // and 9 are fixed digit counts.
    shape.fraction = 0;
  } else if (i < items_.size()) {
    // The kind is read before the tests below, because a successful dir() moves `i` past the item.
    const K k = static_cast<K>(items_[i].kind);
    if (dir(K::FracDot3) || dir(K::FracDot6) || dir(K::FracDot9)) {
      shape.fraction = k == K::FracDot3 ? 3 : k == K::FracDot6 ? 6 : 9;
    }
  }
  if (dir(K::OffsetColon)) shape.offset = true;
  if (i == items_.size()) iso_ = shape;
}

// Appends to `out`, keeping what it already holds. A bad format leaves `out` untouched, but a
// missing part found in the item loop leaves the text written before it, so a caller that gets
// false may have to trim.
bool StrftimeFormat::write(std::string& out, const StrftimeReading& r) const {
  if (bad_) return false;
  // A reading that lacks a needed part falls through to the item loop, which then reports the
  // failure.
  if (iso_ && r.has_date && (iso_->date_only || r.has_time) && (!iso_->offset || r.offset)) {
    const size_t at = out.size();
    out.resize(at + arrow::kMaxDatetimeTextLen);
    char* const buf = out.data() + at;
    char* p = arrow::write_date_digits(buf, r.days);
    if (!iso_->date_only) {
      *p++ = iso_->separator;
      p = arrow::write_hms_digits(p, r.second_of_day);
      if (iso_->fraction > 0) {
        p = arrow::write_fraction_digits(p, r.nanos, iso_->fraction);
      } else if (iso_->fraction == 0 && r.nanos != 0) {
        // Picks the shortest of 3, 6 or 9 digits that loses nothing: 500,000,000 takes 3,
        // 1,500,000 takes 6 and 1,500 takes 9. A zero fraction writes nothing, not even the dot.
        p = arrow::write_fraction_digits(p, r.nanos, r.nanos % 1'000'000 == 0 ? 3 : r.nanos % 1000 == 0 ? 6 : 9);
      }
      if (iso_->offset) p = arrow::write_offset_digits(p, *r.offset);
    }
    out.resize(at + static_cast<size_t>(p - buf));
    return true;
  }
  // The text is written into room made once: the literals, the widest directive texts and the label.
  const size_t start = out.size();
  out.resize(start + literals_.size() + max_len_ + r.zone_label.size());
  char* const begin = out.data() + start;
  char* p = begin;
  arrow::CivilDate civil;
  bool civil_known = false;
  // Converts the day count to a civil date at the first directive that asks for it and reuses the
  // result, so a format without such fields pays nothing.
  auto date = [&]() -> const arrow::CivilDate& {
    if (!civil_known) {
      civil = arrow::civil_from_days(r.days);
      civil_known = true;
    }
    return civil;
  };
  for (const Item& item : items_) {
    const K k = static_cast<K>(item.kind);
    bool present = true;
    switch (needs_of(k)) {
      case Needs::Nothing: break;
      case Needs::Date: present = r.has_date; break;
      case Needs::Time: present = r.has_time; break;
      case Needs::DateTime: present = r.has_date && r.has_time; break;
      case Needs::Offset:
      // The zone label is judged by the presence of the offset; the label itself is not examined.
      case Needs::Zone: present = r.offset.has_value(); break;
    }
    if (!present) {
      out.resize(start + static_cast<size_t>(p - begin));
      return false;
    }
    const char pad = item.pad;
    switch (k) {
      case K::Literal: p = put_text(p, std::string_view(literals_).substr(item.begin, item.len)); break;
      case K::Year: {
        const int64_t y = date().year;
        // Years 0 to 9999 fill four places. Outside that range a padded year is signed: 12345
        // gives "+12345" and -5 gives "-0005". With the '-' flag no '+' is added.
        if (y >= 0 && y <= 9999 && pad == '0') {
          p = arrow::detail::write_2(p, static_cast<uint32_t>(y / 100));
          p = arrow::detail::write_2(p, static_cast<uint32_t>(y % 100));
        } else if ((y < 0 || y > 9999) && pad != 0) {
          // Years outside 0 to 9999 carry their sign.
          if (y > 9999) *p++ = '+';
          p = put_number(p, y, 5, '0');
        } else {
          p = put_number(p, y, 4, pad);
        }
        break;
      }
      // Floor division keeps the two-digit year between 0 and 99 for negative years: -5 splits
      // into century -1 and year 95.
      case K::Century: p = put_number(p, floor_div(date().year, 100), 2, pad); break;
      case K::Year2: p = put_number(p, floor_mod(date().year, 100), 2, pad); break;
      // The ISO year belongs to the week, not the calendar date: 2024-12-30 lies in week 1 of
      // 2025, so %G gives 2025 where %Y gives 2024.
      case K::IsoYear: p = put_number(p, iso_week_of(r.days).first, 4, pad); break;
      case K::IsoYear2: p = put_number(p, floor_mod(iso_week_of(r.days).first, 100), 2, pad); break;
      case K::Month: p = put_number(p, date().month, 2, pad); break;
      case K::MonthAbbr: p = put_text(p, kMonthNames[date().month - 1].substr(0, 3)); break;
      case K::MonthName: p = put_text(p, kMonthNames[date().month - 1]); break;
      case K::Day: p = put_number(p, date().day, 2, pad); break;
      case K::DayOfYear: p = put_number(p, r.days - arrow::days_from_civil(date().year, 1, 1) + 1, 3, pad); break;
      case K::WeekdayAbbr: p = put_text(p, kWeekdayNames[size_t(weekday_of(r.days) - 1)].substr(0, 3)); break;
      case K::WeekdayName: p = put_text(p, kWeekdayNames[size_t(weekday_of(r.days) - 1)]); break;
      case K::WeekdayMon1: p = put_number(p, weekday_of(r.days), 1, pad); break;
      case K::WeekdaySun0: p = put_number(p, weekday_of(r.days) % 7, 1, pad); break;
      case K::WeekSun:
      case K::WeekMon: {
        const int64_t yday = r.days - arrow::days_from_civil(date().year, 1, 1);
        const int64_t wday = k == K::WeekSun ? weekday_of(r.days) % 7 : weekday_of(r.days) - 1;
        // Counts the week starts up to this day, so days before the first one are in week 0. For
        // Monday 2024-01-01, yday is 0: %U has wday 1 and gives 6 / 7 = 0, while %W has wday 0 and
        // gives 7 / 7 = 1.
        p = put_number(p, (yday + 7 - wday) / 7, 2, pad);
        break;
      }
      case K::IsoWeek: p = put_number(p, iso_week_of(r.days).second, 2, pad); break;
      case K::Hour: p = put_number(p, r.second_of_day / 3600, 2, pad); break;
      case K::Hour12: {
        const int64_t h = r.second_of_day / 3600 % 12;
        // Midnight and noon both leave 0 and are shown as 12; 13:00 gives 1.
        p = put_number(p, h == 0 ? 12 : h, 2, pad);
        break;
      }
      // 43,200 seconds is noon, which already counts as PM.
      case K::AmPmUpper: p = put_text(p, r.second_of_day < 43'200 ? "AM" : "PM"); break;
      case K::AmPmLower: p = put_text(p, r.second_of_day < 43'200 ? "am" : "pm"); break;
      case K::Minute: p = put_number(p, r.second_of_day / 60 % 60, 2, pad); break;
      case K::Second: p = put_number(p, r.second_of_day % 60, 2, pad); break;
      case K::Nanos9: p = put_fraction(p, r.nanos, 9, false); break;
      case K::FracAuto:
        if (r.nanos != 0) {
          p = put_fraction(p, r.nanos, r.nanos % 1'000'000 == 0 ? 3 : r.nanos % 1000 == 0 ? 6 : 9, true);
        }
        break;
      case K::FracDot3: p = put_fraction(p, r.nanos, 3, true); break;
      case K::FracDot6: p = put_fraction(p, r.nanos, 6, true); break;
      case K::FracDot9: p = put_fraction(p, r.nanos, 9, true); break;
      case K::Frac3: p = put_fraction(p, r.nanos, 3, false); break;
      case K::Frac6: p = put_fraction(p, r.nanos, 6, false); break;
      case K::Frac9: p = put_fraction(p, r.nanos, 9, false); break;
      case K::OffsetHhmm: p = put_offset(p, *r.offset, false, false, true); break;
      case K::OffsetColon: p = put_offset(p, *r.offset, true, false, true); break;
      case K::OffsetColonSeconds: p = put_offset(p, *r.offset, true, true, true); break;
      case K::OffsetHours: p = put_offset(p, *r.offset, false, false, false); break;
      case K::ZoneLabel: p = put_text(p, r.zone_label); break;
      case K::EpochSeconds:
        // The reading is local time, so the offset is subtracted to reach UTC: day 0 at 01:00 with
        // offset +3600 gives 0. Without an offset the reading is taken as UTC.
        p = put_number(p, r.days * arrow::kSecondsPerDay + r.second_of_day - r.offset.value_or(0), 1, 0);
        break;
    }
  }
  // Cuts the string back to the text actually written.
  out.resize(start + static_cast<size_t>(p - begin));
  return true;
}

}  // namespace vexil
