/// Temporal text parsing by format families, with the ISO fixed-width fast path.
#include "vexil-arrow/temporal_parse.h"

#include <array>
#include <string>

#include "vexil-arrow/temporal_conversions.h"
#include "vexil-error/macros.h"

namespace vexil::arrow {

std::string_view temporal_pattern_name(TemporalPattern p) {
  static constexpr std::string_view kNames[] = {"DateDMY", "DateYMD", "DatetimeYMD", "DatetimeDMY", "DatetimeYMDZ",
                                                "Time"};
  return kNames[static_cast<size_t>(p)];
}

namespace {

constexpr std::string_view kDateDmy[] = {"%d-%m-%Y", "%d/%m/%Y", "%d.%m.%Y"};
constexpr std::string_view kDateYmd[] = {"%Y-%m-%d", "%Y/%m/%d", "%Y.%m.%d"};
constexpr std::string_view kTimes[] = {"%T%.9f", "%T%.6f", "%T%.3f", "%T"};

std::string fmt_date(std::string_view a, std::string_view b, std::string_view c, char sep) {
  std::string out(a);
  out += sep;
  out += b;
  out += sep;
  out += c;
  return out;
}

// The ten time forms that follow a date and its separator.
constexpr std::string_view kTimeForms[] = {"%H:%M:%S.%9f", "%H:%M:%S.%6f", "%H:%M:%S.%3f", "%H:%M:%S",
                                           "%H%M%S.%9f",   "%H%M%S.%6f",   "%H%M%S.%3f",   "%H%M%S",
                                           "%H:%M",        "%H%M"};

// Date separator x date-time separator x time form (x offset), then the dates alone.
std::vector<std::string> build_family(bool year_first, bool offset) {
  std::vector<std::string> out;
  for (char sep : {'-', '/', '.'}) {
    for (char dt : {'T', ' '}) {
      for (std::string_view t : kTimeForms) {
        std::string date = year_first ? fmt_date("%Y", "%m", "%d", sep) : fmt_date("%d", "%m", "%Y", sep);
        out.push_back(date + dt + std::string(t) + (offset ? "%#z" : ""));
      }
    }
  }
  if (!offset) {
    for (std::string_view d : year_first ? std::span<const std::string_view>(kDateYmd) : std::span<const std::string_view>(kDateDmy)) {
      out.emplace_back(d);
    }
  }
  return out;
}

struct Family {
  std::vector<std::string> owned;
  std::vector<std::string_view> views;
  explicit Family(std::vector<std::string> f) : owned(std::move(f)) {
    for (const auto& s : owned) views.emplace_back(s);
  }
};

const Family& datetime_family(TemporalPattern p) {
  static const Family kYmd(build_family(true, false));
  static const Family kDmy(build_family(false, false));
  static const Family kYmdZ(build_family(true, true));
  switch (p) {
    case TemporalPattern::DateDMY:
    case TemporalPattern::DatetimeDMY: return kDmy;
    case TemporalPattern::DatetimeYMDZ: return kYmdZ;
    default: return kYmd;
  }
}

// Reads between `min` and `max` ASCII digits.
bool read_digits(std::string_view t, size_t& i, size_t min, size_t max, int64_t& out) {
  size_t n = 0;
  int64_t v = 0;
  while (n < max && i + n < t.size() && t[i + n] >= '0' && t[i + n] <= '9') {
    v = v * 10 + (t[i + n] - '0');
    ++n;
  }
  if (n < min) return false;
  i += n;
  out = v;
  return true;
}

}  // namespace

std::span<const std::string_view> temporal_formats(TemporalPattern p, bool datetime_target) {
  if (p == TemporalPattern::Time) return kTimes;
  if (!datetime_target) {
    if (p == TemporalPattern::DateDMY) return kDateDmy;
    if (p == TemporalPattern::DateYMD) return kDateYmd;
    return {};
  }
  return datetime_family(p).views;
}

std::optional<ParsedTemporal> parse_with_format(std::string_view text, std::string_view format) {
  int64_t year = 1970, month = 1, day = 1, hour = 0, minute = 0, second = 0, nanos = 0, offset = 0;
  bool has_date = false;
  size_t i = 0;
  auto fraction = [&](size_t min, size_t max) {
    const size_t start = i;
    int64_t v = 0;
    if (!read_digits(text, i, min, max, v)) return false;
    for (size_t k = i - start; k < 9; ++k) v *= 10;
    nanos = v;
    return true;
  };
  for (size_t f = 0; f < format.size(); ++f) {
    if (format[f] != '%') {
      if (i >= text.size() || text[i] != format[f]) return std::nullopt;
      ++i;
      continue;
    }
    if (++f >= format.size()) return std::nullopt;
    char spec = format[f];
    if (spec == '.' || spec == '#' || spec == '3' || spec == '6' || spec == '9') {
      // Two-character specifiers: %.f %.3f %.6f %.9f %#z %3f %6f %9f.
      std::string_view rest = format.substr(f);
      if (rest.starts_with(".f")) {
        if (i < text.size() && text[i] == '.') {
          ++i;
          if (!fraction(1, 9)) return std::nullopt;
        }
        f += 1;
      } else if (rest.starts_with(".3f") || rest.starts_with(".6f") || rest.starts_with(".9f")) {
        const size_t n = size_t(rest[1] - '0');
        if (i < text.size() && text[i] == '.') {
          ++i;
          if (!fraction(n, n)) return std::nullopt;
        }
        f += 2;
      } else if (rest.starts_with("3f") || rest.starts_with("6f") || rest.starts_with("9f")) {
        const size_t n = size_t(rest[0] - '0');
        if (!fraction(n, n)) return std::nullopt;
        f += 1;
      } else if (rest.starts_with("#z")) {
        // Z, or +HH, +HHMM, +HH:MM.
        if (i < text.size() && text[i] == 'Z') {
          ++i;
        } else {
          if (i >= text.size() || (text[i] != '+' && text[i] != '-')) return std::nullopt;
          const bool west = text[i] == '-';
          ++i;
          int64_t h = 0, m = 0;
          if (!read_digits(text, i, 2, 2, h)) return std::nullopt;
          if (i < text.size() && text[i] == ':') ++i;
          if (i < text.size()) {
            if (!read_digits(text, i, 2, 2, m)) return std::nullopt;
          }
          if (h > 23 || m > 59) return std::nullopt;
          offset = (west ? -1 : 1) * (h * 3600 + m * 60);
        }
        f += 1;
      } else {
        return std::nullopt;
      }
      continue;
    }
    switch (spec) {
      case 'Y': {
        bool negative = false;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
        if (!read_digits(text, i, 4, 6, year)) return std::nullopt;
        if (negative) year = -year;
        has_date = true;
        break;
      }
      case 'm': if (!read_digits(text, i, 1, 2, month)) return std::nullopt; has_date = true; break;
      case 'd': if (!read_digits(text, i, 1, 2, day)) return std::nullopt; has_date = true; break;
      case 'H': if (!read_digits(text, i, 1, 2, hour)) return std::nullopt; break;
      case 'M': if (!read_digits(text, i, 1, 2, minute)) return std::nullopt; break;
      case 'S': if (!read_digits(text, i, 1, 2, second)) return std::nullopt; break;
      case 'T': {
        if (!read_digits(text, i, 1, 2, hour) || i >= text.size() || text[i++] != ':') return std::nullopt;
        if (!read_digits(text, i, 1, 2, minute) || i >= text.size() || text[i++] != ':') return std::nullopt;
        if (!read_digits(text, i, 1, 2, second)) return std::nullopt;
        break;
      }
      default:
        return std::nullopt;
    }
  }
  if (i != text.size()) return std::nullopt;
  if (hour > 23 || minute > 59 || second > 59) return std::nullopt;
  int64_t days = 0;
  if (has_date) {
    std::optional<int64_t> d = checked_days_from_civil(year, uint32_t(month), uint32_t(day));
    if (!d) return std::nullopt;
    days = *d;
  }
  int64_t secs = hour * 3600 + minute * 60 + second - offset;
  days += floor_div(secs, kSecondsPerDay);
  secs = floor_mod(secs, kSecondsPerDay);
  return ParsedTemporal{days, secs * kNanosPerSecond + nanos};
}

std::optional<TemporalPattern> infer_temporal_pattern(std::string_view text) {
  for (auto p : {TemporalPattern::DateYMD, TemporalPattern::DateDMY}) {
    for (std::string_view f : temporal_formats(p, false)) {
      if (parse_with_format(text, f)) return p;
    }
  }
  for (std::string_view f : kTimes) {
    if (parse_with_format(text, f)) return TemporalPattern::Time;
  }
  for (auto p : {TemporalPattern::DatetimeYMD, TemporalPattern::DatetimeDMY, TemporalPattern::DatetimeYMDZ}) {
    for (std::string_view f : temporal_formats(p, true)) {
      if (parse_with_format(text, f)) return p;
    }
  }
  return std::nullopt;
}

namespace {

inline bool two(std::string_view t, size_t at, int64_t& out) {
  const unsigned a = unsigned(t[at] - '0'), b = unsigned(t[at + 1] - '0');
  if (a > 9 || b > 9) return false;
  out = a * 10 + b;
  return true;
}

}  // namespace

std::optional<ParsedTemporal> parse_iso_fixed_width(std::string_view t) {
  if (t.size() < 10 || t[4] != '-' || t[7] != '-') return std::nullopt;
  int64_t y1 = 0, y2 = 0, month = 0, day = 0;
  if (!two(t, 0, y1) || !two(t, 2, y2) || !two(t, 5, month) || !two(t, 8, day)) return std::nullopt;
  std::optional<int64_t> days = checked_days_from_civil(y1 * 100 + y2, uint32_t(month), uint32_t(day));
  if (!days) return std::nullopt;
  if (t.size() == 10) return ParsedTemporal{*days, 0};
  // YYYY-MM-DD[T ]HH:MM[:SS[.fraction of 3, 6 or 9 digits]]
  if (t.size() < 16 || (t[10] != 'T' && t[10] != ' ') || t[13] != ':') return std::nullopt;
  int64_t h = 0, m = 0, s = 0, nanos = 0;
  if (!two(t, 11, h) || !two(t, 14, m) || h > 23 || m > 59) return std::nullopt;
  if (t.size() > 16) {
    if (t.size() < 19 || t[16] != ':' || !two(t, 17, s) || s > 59) return std::nullopt;
    if (t.size() > 19) {
      const size_t n = t.size() - 20;
      if (t[19] != '.' || (n != 3 && n != 6 && n != 9)) return std::nullopt;
      for (size_t k = 20; k < t.size(); ++k) {
        const unsigned d = unsigned(t[k] - '0');
        if (d > 9) return std::nullopt;
        nanos = nanos * 10 + d;
      }
      for (size_t k = n; k < 9; ++k) nanos *= 10;
    }
  }
  return ParsedTemporal{*days, ((h * 60 + m) * 60 + s) * kNanosPerSecond + nanos};
}

Result<TemporalParser> TemporalParser::make(TemporalPattern pattern, bool datetime_target) {
  if (!datetime_target && pattern != TemporalPattern::DateDMY && pattern != TemporalPattern::DateYMD) {
    return EngineError::compute("could not convert pattern");
  }
  return TemporalParser(pattern, datetime_target);
}

std::optional<ParsedTemporal> TemporalParser::parse(std::string_view text) {
  if (pattern_ == TemporalPattern::DateYMD || pattern_ == TemporalPattern::DatetimeYMD) {
    if (auto v = parse_iso_fixed_width(text)) {
      // A Date target takes dates alone: a time of day is no date text.
      if (datetime_ || text.size() == 10) return v;
    }
  }
  std::span<const std::string_view> formats = temporal_formats(pattern_, datetime_);
  if (last_ < formats.size()) {
    if (auto v = parse_with_format(text, formats[last_])) return v;
  }
  for (size_t k = 0; k < formats.size(); ++k) {
    if (k == last_) continue;
    if (auto v = parse_with_format(text, formats[k])) {
      last_ = k;
      return v;
    }
  }
  return std::nullopt;
}

std::optional<int64_t> parsed_to_epoch(const ParsedTemporal& v, TimeUnit unit) {
  const int64_t k = units_per_second(unit);
  int64_t r = 0;
  if (__builtin_mul_overflow(v.days, kSecondsPerDay * k, &r)) return std::nullopt;
  const int64_t in_day = v.nanos_of_day / (kNanosPerSecond / k);
  if (__builtin_add_overflow(r, in_day, &r)) return std::nullopt;
  return r;
}

}  // namespace vexil::arrow
