/// Temporal text parsing by format families, with the fixed-width fast path and the shape test that
/// spares a family walk.
#include "vexil-arrow/temporal_parse.h"

#include <cstdint>
#include <string>
#include <vector>

#include "vexil-arrow/temporal_conversions.h"
#include "vexil-error/macros.h"
#include "vexil-error/panic.h"

namespace vexil::arrow {

// Turns date, datetime and time-of-day text into a day count plus nanoseconds of that day, and
// such a pair into an epoch count. TemporalParser holds the state: it remembers the index of the
// format that matched last, so a column of uniform text mostly costs one attempt per value.
// parse_fast compares text with a precomputed byte layout, while parse interprets format strings,
// tests the text's shape before walking the whole family, and clears the measured width so that
// parse_fast measures again. Both routes end in assemble, which checks ranges and applies the
// offset. The parse calls write to the parser, so threads must not share one unsynchronised.
std::string_view temporal_pattern_name(TemporalPattern p) {
  // Indexed by the enumerator's value, so the entries must stay in the order in which
  // TemporalPattern declares its members.
  static constexpr std::string_view kNames[] = {"DateDMY", "DateYMD", "DatetimeYMD", "DatetimeDMY", "DatetimeYMDZ",
                                                "Time"};
  return kNames[static_cast<size_t>(p)];
}

namespace {

// Day and month read one or two digits and the year four to six after an optional sign, so
// 1/2/2023 fits the second entry.
constexpr std::string_view kDateDmy[] = {"%d-%m-%Y", "%d/%m/%Y", "%d.%m.%Y"};
constexpr std::string_view kDateYmd[] = {"%Y-%m-%d", "%Y/%m/%d", "%Y.%m.%d"};
// The dot belongs to the optional fraction: when the text has a '.', exactly that many digits must
// follow, otherwise the specifier consumes nothing. 12:34:56 therefore matches the first entry
// already, while 12:34:56.250 is taken by the third.
constexpr std::string_view kTimes[] = {"%T%.9f", "%T%.6f", "%T%.3f", "%T"};

// The ten time forms that follow a date and its separator.
constexpr std::string_view kTimeForms[] = {"%H:%M:%S.%9f", "%H:%M:%S.%6f", "%H:%M:%S.%3f", "%H:%M:%S",
                                           "%H%M%S.%9f",   "%H%M%S.%6f",   "%H%M%S.%3f",   "%H%M%S",
                                           "%H:%M",        "%H%M"};

// Per date separator and date-time separator, the date and each time form (and the offset); the date alone
// after each separator's forms in the plain families; then the family's extra entry.
std::vector<std::string> build_family(bool year_first, bool offset) {
  // Three date separators, two date-time separators and ten time forms give 60 entries. A plain
  // family adds three bare dates and the extra entry (64), the offset family just the extra entry
  // (61). The order of the list is the order in which it is tried, and latest_ stores positions in
  // it.
  std::vector<std::string> out;
  for (char sep : {'-', '/', '.'}) {
    std::string date = year_first ? std::string("%Y") + sep + "%m" + sep + "%d" : std::string("%d") + sep + "%m" + sep + "%Y";
    for (char dt : {'T', ' '}) {
      for (std::string_view t : kTimeForms) out.push_back(date + dt + std::string(t) + (offset ? "%#z" : ""));
    }
    if (!offset) out.push_back(date);
  }
  if (offset) {
    // Takes what the listed forms refuse, such as a fraction of 1 to 9 digits or a lower-case 't'
    // or 'z'. In return it wants two-digit months and days and an offset with minutes.
    out.emplace_back("%+");
  } else if (year_first) {
    // The fraction of %.f may have 1 to 9 digits, so 12:34:56.25 is read here although the forms
    // with exactly 3, 6 or 9 digits refuse it.
    out.emplace_back("%Y-%m-%dT%H:%M:%S%.f");
  }
  return out;
}

// Keeps the format strings together with views of them, because callers receive a span of
// string_view. The views point into `owned`, so that vector must not change after construction,
// and a copied Family would still view the strings of its source.
struct Family {
  std::vector<std::string> owned;
  std::vector<std::string_view> views;
  explicit Family(std::vector<std::string> f) : owned(std::move(f)) {
    for (const auto& s : owned) views.emplace_back(s);
  }
};

// Date patterns share the family of their field order, since a plain family also lists the bare
// date. The function-local statics are built on the first call and live until the program ends,
// which keeps the returned reference and the spans made from it valid.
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

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Reads between `min` and `max` ASCII digits.
bool read_digits(std::string_view t, size_t& i, size_t min, size_t max, int64_t& out) {
  // On failure neither `i` nor `out` changes. Reading is greedy and does not give digits back:
  // with a maximum of 2, "123" yields 12 and leaves the 3 for the next field. Callers ask for at
  // most 9 digits, so `v` cannot overflow.
  size_t n = 0;
  int64_t v = 0;
  while (n < max && i + n < t.size() && is_digit(t[i + n])) {
    v = v * 10 + (t[i + n] - '0');
    ++n;
  }
  if (n < min) return false;
  i += n;
  out = v;
  return true;
}

// Reads an offset: Z (or z when `lower_z`), or a sign, two hour digits, an optional colon and two minute
// digits (optional when `minutes_optional`).
bool read_offset(std::string_view t, size_t& i, bool lower_z, bool minutes_optional, int64_t& offset) {
  if (i < t.size() && (t[i] == 'Z' || (lower_z && t[i] == 'z'))) {
    ++i;
    offset = 0;
    return true;
  }
  if (i >= t.size() || (t[i] != '+' && t[i] != '-')) return false;
  const bool west = t[i] == '-';
  ++i;
  int64_t h = 0, m = 0;
  if (!read_digits(t, i, 2, 2, h)) return false;
  if (i < t.size() && t[i] == ':') ++i;
  // Minutes may be left out only where the text ends: "+05" is five hours when they are optional,
  // but any text after the hours must be two minute digits.
  if (i < t.size() || !minutes_optional) {
    if (!read_digits(t, i, 2, 2, m)) return false;
  }
  if (h > 23 || m > 59) return false;
  // The sign covers hours and minutes together: -05:30 gives -(5 * 3600 + 30 * 60) = -19800.
  offset = (west ? -1 : 1) * (h * 3600 + m * 60);
  return true;
}

// Common last step of the format interpreter and the fixed layouts. The fields arrive as read,
// checked for digits but not fully for range; without a date the day count starts at 0, which is
// how a pure time of day comes out.
std::optional<ParsedTemporal> assemble(bool has_date, int64_t year, int64_t month, int64_t day, int64_t hour,
                                       int64_t minute, int64_t second, int64_t nanos, int64_t offset) {
  // A second of 60 is refused, so leap seconds do not parse.
  if (hour > 23 || minute > 59 || second > 59) return std::nullopt;
  int64_t days = 0;
  if (has_date) {
    // Month and day are checked from below before the casts to unsigned; whether the day exists in
    // that month is left to checked_days_from_civil, which returns nothing for 2023-02-29.
    if (month < 1 || month > 12 || day < 1) return std::nullopt;
    std::optional<int64_t> d = checked_days_from_civil(year, uint32_t(month), uint32_t(day));
    if (!d) return std::nullopt;
    days = *d;
  }
  // Subtracting the offset turns local time into UTC and may leave the day on either side. 00:30
  // at +01:00 gives 1800 - 3600 = -1800, which the floor division splits into day -1 and second
  // 84600, that is 23:30 the day before.
  int64_t secs = hour * 3600 + minute * 60 + second - offset;
  days += floor_div(secs, kSecondsPerDay);
  secs = floor_mod(secs, kSecondsPerDay);
  return ParsedTemporal{days, secs * kNanosPerSecond + nanos};
}

}  // namespace

// The Time pattern answers with the clock formats whatever the target, so a datetime parser has to
// drop them itself. An empty span means that the pair has no formats. The views refer to static
// storage and stay valid after the call.
std::span<const std::string_view> temporal_formats(TemporalPattern p, TemporalTarget target) {
  if (p == TemporalPattern::Time) return kTimes;
  switch (target) {
    case TemporalTarget::Date:
      if (p == TemporalPattern::DateDMY) return kDateDmy;
      if (p == TemporalPattern::DateYMD) return kDateYmd;
      return {};
    case TemporalTarget::Datetime: return datetime_family(p).views;
    case TemporalTarget::Time: return {};
  }
  return {};
}

// Walks the format and the text side by side with `i` as the text position. There is no
// backtracking: the first field that does not fit ends the attempt, so a helper that fails may
// leave `i` half advanced.
std::optional<ParsedTemporal> parse_with_format(std::string_view text, std::string_view format) {
  int64_t year = 1970, month = 1, day = 1, hour = 0, minute = 0, second = 0, nanos = 0, offset = 0;
  bool has_date = false;
  size_t i = 0;
  auto fraction = [&](size_t min, size_t max) {
    const size_t start = i;
    int64_t v = 0;
    if (!read_digits(text, i, min, max, v)) return false;
    // Scales the digits read to nanoseconds by padding on the right: ".25" reads 25 with two
    // digits, and seven multiplications by ten make 250000000.
    for (size_t k = i - start; k < 9; ++k) v *= 10;
    nanos = v;
    return true;
  };
  // Four digits are the minimum, so a two-digit day is not mistaken for a year, and day-first and
  // year-first dates stay apart.
  auto year_field = [&] {
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    if (!read_digits(text, i, 4, 6, year)) return false;
    if (negative) year = -year;
    has_date = true;
    return true;
  };
  // Each ':' is consumed inside its condition, after the bounds check that guards the access; the
  // order of the operands matters.
  auto clock = [&] {
    if (!read_digits(text, i, 1, 2, hour) || i >= text.size() || text[i++] != ':') return false;
    if (!read_digits(text, i, 1, 2, minute) || i >= text.size() || text[i++] != ':') return false;
    return read_digits(text, i, 1, 2, second);
  };
  for (size_t f = 0; f < format.size(); ++f) {
    if (format[f] != '%') {
      if (i >= text.size() || text[i] != format[f]) return std::nullopt;
      ++i;
      continue;
    }
    if (++f >= format.size()) return std::nullopt;
    const std::string_view rest = format.substr(f);
    if (rest.starts_with(".f")) {
      if (i < text.size() && text[i] == '.') {
        ++i;
        if (!fraction(1, 9)) return std::nullopt;
      }
      // `f` stands on the first character of the specifier and the loop adds one more, so each
      // branch adds the specifier's length minus one.
      f += 1;
    } else if (rest.starts_with(".3f") || rest.starts_with(".6f") || rest.starts_with(".9f")) {
      const size_t n = size_t(rest[1] - '0');
      if (i < text.size() && text[i] == '.') {
        ++i;
        if (!fraction(n, n)) return std::nullopt;
      }
      // The specifier is three characters long here, hence 2 instead of 1.
      f += 2;
    } else if (rest.starts_with("3f") || rest.starts_with("6f") || rest.starts_with("9f")) {
      // Unlike the forms with a dot inside the specifier, this fraction is required and the dot
      // before it is an ordinary literal of the format.
      if (!fraction(size_t(rest[0] - '0'), size_t(rest[0] - '0'))) return std::nullopt;
      f += 1;
    } else if (rest.starts_with("#z")) {
      if (!read_offset(text, i, false, true, offset)) return std::nullopt;
      f += 1;
    } else {
      switch (rest[0]) {
        case 'Y':
          if (!year_field()) return std::nullopt;
          break;
        case 'm':
          if (!read_digits(text, i, 1, 2, month)) return std::nullopt;
          has_date = true;
          break;
        case 'd':
          if (!read_digits(text, i, 1, 2, day)) return std::nullopt;
          has_date = true;
          break;
        case 'H':
          if (!read_digits(text, i, 1, 2, hour)) return std::nullopt;
          break;
        case 'M':
          if (!read_digits(text, i, 1, 2, minute)) return std::nullopt;
          break;
        case 'S':
          if (!read_digits(text, i, 1, 2, second)) return std::nullopt;
          break;
        case 'T':
          if (!clock()) return std::nullopt;
          break;
        case '+': {
          // An ISO date, "T" (either case) or a blank, the clock, an optional fraction and an offset.
          if (!year_field() || i >= text.size() || text[i++] != '-') return std::nullopt;
          if (!read_digits(text, i, 2, 2, month) || i >= text.size() || text[i++] != '-') return std::nullopt;
          if (!read_digits(text, i, 2, 2, day) || i >= text.size()) return std::nullopt;
          if (text[i] != 'T' && text[i] != 't' && text[i] != ' ') return std::nullopt;
          ++i;
          if (!clock()) return std::nullopt;
          if (i < text.size() && text[i] == '.') {
            ++i;
            if (!fraction(1, 9)) return std::nullopt;
          }
          if (!read_offset(text, i, true, false, offset)) return std::nullopt;
          break;
        }
        default:
          return std::nullopt;
      }
    }
  }
  // Text left over is a mismatch. This keeps a bare date format from accepting the front of a
  // datetime.
  if (i != text.size()) return std::nullopt;
  return assemble(has_date, year, month, day, hour, minute, second, nanos, offset);
}

// Returns the pattern of the first format that reads the whole text, so the order decides. Dates
// come before datetimes because the datetime families also list bare dates: 2023-01-02 would
// otherwise be reported as DatetimeYMD. Text that no format reads gives nothing.
std::optional<TemporalPattern> infer_temporal_pattern(std::string_view text) {
  for (auto p : {TemporalPattern::DateDMY, TemporalPattern::DateYMD}) {
    for (std::string_view f : temporal_formats(p, TemporalTarget::Date)) {
      if (parse_with_format(text, f)) return p;
    }
  }
  for (std::string_view f : kTimes) {
    if (parse_with_format(text, f)) return TemporalPattern::Time;
  }
  for (auto p : {TemporalPattern::DatetimeDMY, TemporalPattern::DatetimeYMD, TemporalPattern::DatetimeYMDZ}) {
    for (std::string_view f : temporal_formats(p, TemporalTarget::Datetime)) {
      if (parse_with_format(text, f)) return p;
    }
  }
  return std::nullopt;
}

// ---- Shapes -------------------------------------------------------------------------------------------

namespace {

// A small backtracking matcher for the three datetime shapes: runs of characters of a class with a minimum
// and a maximum count, and groups of alternatives (optional or required), matched against the whole text.
struct ShapeNode {
  enum class Kind : uint8_t { Digits, Chars, Group } kind;
  std::string_view chars;  // the class of a Chars node
  size_t min = 1;          // of a Group: 0 when it may be left out
  size_t max = 1;
  std::vector<std::vector<ShapeNode>> alternatives;  // of a Group
  bool month = false;                                // the run that is the month: [01]?\d
};

ShapeNode digits(size_t min, size_t max, bool month = false) {
  return ShapeNode{ShapeNode::Kind::Digits, {}, min, max, {}, month};
}
ShapeNode chars(std::string_view set, size_t min = 1, size_t max = 1) {
  return ShapeNode{ShapeNode::Kind::Chars, set, min, max, {}, false};
}
// The minimum of 0 is what lets the matcher skip the group after its contents have failed.
ShapeNode optional(std::vector<ShapeNode> nodes) {
  return ShapeNode{ShapeNode::Kind::Group, {}, 0, 1, {std::move(nodes)}, false};
}
ShapeNode one_of(std::vector<std::vector<ShapeNode>> alternatives) {
  return ShapeNode{ShapeNode::Kind::Group, {}, 1, 1, std::move(alternatives), false};
}

// Matches by recursion over nodes, where the rest of the pattern is passed along as a chain of
// frames. Each call moves on in the pattern, so the depth depends on the shape and not on the
// length of the text. Both views refer to the caller's text, which must outlive the matcher.
class ShapeMatcher {
 public:
  explicit ShapeMatcher(std::string_view text) : text_(text) {}

  // Matches `nodes` against the whole text; `month` then holds the digits of the month run.
  bool match(const std::vector<ShapeNode>& nodes) { return step(Frame{&nodes, 0, nullptr}, 0); }
  std::string_view month() const { return month_; }

 private:
  // A position in one node list plus the frame to resume when that list is used up. Frames live on
  // the call stack of `step`, and `next` is valid just while the call that made it is running.
  struct Frame {
    const std::vector<ShapeNode>* nodes;
    size_t at;
    const Frame* next;
  };

  bool in_class(const ShapeNode& n, char c) const {
    return n.kind == ShapeNode::Kind::Digits ? is_digit(c) : n.chars.find(c) != std::string_view::npos;
  }

  bool step(const Frame& f, size_t pos) {
    // The end of a list inside a group resumes the enclosing list. Only the end of the outermost
    // list demands that the text be used up too.
    if (f.at == f.nodes->size()) return f.next == nullptr ? pos == text_.size() : step(*f.next, pos);
    const ShapeNode& n = (*f.nodes)[f.at];
    const Frame after{f.nodes, f.at + 1, f.next};
    if (n.kind == ShapeNode::Kind::Group) {
      // An alternative is tried together with everything that follows the group, so a failure
      // further on comes back here and moves on to the next alternative.
      for (const std::vector<ShapeNode>& alt : n.alternatives) {
        if (step(Frame{&alt, 0, &after}, pos)) return true;
      }
      // A group that may be left out is skipped only after its contents have failed, and the match
      // goes on at the same text position.
      return n.min == 0 && step(after, pos);
    }
    // `k` is the longest run available, and the loop below tries k, k - 1 and so on down to the
    // minimum. Counting from k + 1 and decrementing within the condition avoids unsigned
    // wrap-around when the minimum is 0.
    size_t k = 0;
    while (k < n.max && pos + k < text_.size() && in_class(n, text_[pos + k])) ++k;
    // Longest run first, as a greedy expression tries it.
    for (size_t c = k + 1; c-- > n.min;) {
      // A two-digit month must start with 0 or 1. "23" is therefore tried as the single digit 2,
      // after which the separator has to follow.
      if (n.month && c == 2 && text_[pos] != '0' && text_[pos] != '1') continue;
      // Written before the rest is known to match and overwritten by later attempts; after a
      // successful match it holds the run that was part of it.
      if (n.month) month_ = text_.substr(pos, c);
      if (step(after, pos + c)) return true;
    }
    return false;
  }

  std::string_view text_;
  std::string_view month_;
};

// The date part of a shape: day first or year first, any of the three separators between the parts.
void date_part(std::vector<ShapeNode>& s, bool year_first) {
  // SIZE_MAX leaves the year without an upper limit; the end of the text bounds the run.
  s.push_back(year_first ? digits(4, SIZE_MAX) : digits(1, 2));
  s.push_back(chars("-/."));
  s.push_back(digits(1, 2, true));
  s.push_back(chars("-/."));
  s.push_back(year_first ? digits(1, 2) : digits(4, SIZE_MAX));
}

// An optional quote, the date, an optional clock (seconds and fraction optional), an optional quote.
std::vector<ShapeNode> plain_shape(bool year_first) {
  std::vector<ShapeNode> s;
  s.push_back(chars("'\"", 0, 1));
  date_part(s, year_first);
  // The groups are nested so that seconds need hours and minutes, and a fraction needs seconds.
  // With the whole group left out, a bare date fits as well.
  s.push_back(optional({chars("T "), digits(1, 2), chars(":", 0, 1), digits(1, 2),
                        optional({chars(":", 0, 1), digits(1, 2), optional({chars("."), digits(1, 9)})})}));
  s.push_back(chars("'\"", 0, 1));
  return s;
}

// An optional quote, the year-first date, a required clock of two-digit fields, a required offset or Z,
// an optional quote.
std::vector<ShapeNode> offset_shape() {
  std::vector<ShapeNode> s;
  s.push_back(chars("'\"", 0, 1));
  date_part(s, true);
  s.push_back(chars("T "));
  s.push_back(digits(2, 2));
  s.push_back(chars(":", 0, 1));
  s.push_back(digits(2, 2));
  s.push_back(optional({chars(":", 0, 1), digits(2, 2), optional({chars("."), digits(1, 9)})}));
  // The offset must be present, with minutes if it is numeric: "+0530", "+05:30" and "Z" fit.
  s.push_back(one_of({{chars("+-"), digits(2, 2), chars(":", 0, 1), digits(2, 2)}, {chars("Z")}}));
  s.push_back(chars("'\"", 0, 1));
  return s;
}

}  // namespace

// A cheap refusal before a family of some 60 formats is walked. True promises nothing, because the
// shape ignores day, hour and minute ranges and allows mixed separators and quotes; the formats
// still decide.
bool pattern_is_plausible(TemporalPattern p, std::string_view text) {
  static const std::vector<ShapeNode> kDmy = plain_shape(false);
  static const std::vector<ShapeNode> kYmd = plain_shape(true);
  static const std::vector<ShapeNode> kYmdZ = offset_shape();
  const std::vector<ShapeNode>* shape = nullptr;
  switch (p) {
    case TemporalPattern::DatetimeDMY: shape = &kDmy; break;
    case TemporalPattern::DatetimeYMD: shape = &kYmd; break;
    case TemporalPattern::DatetimeYMDZ: shape = &kYmdZ; break;
    // Date and Time patterns have no shape, so their formats are tried without this test.
    default: return true;
  }
  ShapeMatcher m(text);
  if (!m.match(*shape)) return false;
  const std::string_view mm = m.month();
  int month = 0;
  for (char c : mm) month = month * 10 + (c - '0');
  // The shape lets 0, 00 and 13 to 19 through as a month; the range check removes them.
  return month >= 1 && month <= 12;
}

// ---- Fixed width ------------------------------------------------------------------------------------

std::optional<uint16_t> fixed_format_width(std::string_view format) {
  // Counts the bytes a text must have to fit. "%Y-%m-%dT%H:%M:%S.%3f" adds up to 20 before the
  // fraction and 23 with it. A fraction ends the count at once, whatever follows it, so a width
  // alone does not prove that the format has a valid layout. A specifier of variable width, such
  // as %T, gives nothing.
  uint32_t total = 0;
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%') {
      ++total;
      continue;
    }
    if (i + 1 >= format.size()) panic("invalid pattern");
    switch (format[++i]) {
      case 'd':
      case 'm':
      case 'H':
      case 'M':
      case 'S':
      case 'y': total += 2; break;
      case 'Y': total += 4; break;
      case 'b': total += 3; break;
      case '3': return static_cast<uint16_t>(total + 3);
      case '6': return static_cast<uint16_t>(total + 6);
      case '9': return static_cast<uint16_t>(total + 9);
      default: return std::nullopt;
    }
  }
  return static_cast<uint16_t>(total);
}

namespace detail {

namespace {

// The three fraction kinds must stay last and in this order, because the ISO test recognises a
// fraction by `kind >= kFrac3`.
enum Field : uint8_t { kLiteral, kDay, kMonth, kHour, kMinute, kSecond, kYear, kYear2, kMonthAbbr, kFrac3, kFrac6, kFrac9 };

// Reads exactly `n` ASCII digits at `p`.
inline bool fixed_digits(const char* p, size_t n, int64_t& out) {
  int64_t v = 0;
  for (size_t k = 0; k < n; ++k) {
    // A character below '0' wraps to a large unsigned value, so one comparison rejects both sides
    // of the digit range.
    const unsigned d = unsigned(p[k] - '0');
    if (d > 9) return false;
    v = v * 10 + d;
  }
  out = v;
  return true;
}

}  // namespace

// Compiles a format into steps of kind, byte position and literal, so that parsing needs no second
// look at the format string. Each early return leaves `valid` unset, and parse_fixed_layout
// refuses such a layout. A format that ends in a lone '%' panics.
FixedLayout lay_out_fixed_format(std::string_view format) {
  FixedLayout out;
  out.year_first = format.starts_with("%Y");
  size_t at = 0;
  auto step = [&](uint8_t kind, size_t len, char literal = 0) {
    // Positions are stored in 8 bits, so a layout may not extend beyond 255 bytes, nor hold more
    // steps than the array has room for.
    if (out.n == std::size(out.steps) || at + len > 255) return false;
    out.steps[out.n++] = FixedLayout::Step{kind, static_cast<uint8_t>(at), literal};
    at += len;
    return true;
  };
  for (size_t f = 0; f < format.size(); ++f) {
    if (format[f] != '%') {
      if (!step(kLiteral, 1, format[f])) return out;
      continue;
    }
    if (++f >= format.size()) panic("invalid pattern");
    bool ok = true;
    switch (format[f]) {
      case 'd': ok = step(kDay, 2); break;
      case 'm': ok = step(kMonth, 2); break;
      case 'H': ok = step(kHour, 2); break;
      case 'M': ok = step(kMinute, 2); break;
      case 'S': ok = step(kSecond, 2); break;
      case 'Y': ok = step(kYear, 4); break;
      case 'y': ok = step(kYear2, 2); break;
      case 'b': ok = step(kMonthAbbr, 3); break;
      case '3':
      case '6':
      case '9': {
        // The fraction ends the fixed width: a format that goes on after it (an offset) has no fixed form.
        if (f + 2 != format.size() || format[f + 1] != 'f') return out;
        const char n = format[f];
        ok = step(n == '3' ? kFrac3 : n == '6' ? kFrac6 : kFrac9, size_t(n - '0'));
        // Ends the loop: the 'f' after the digit has been checked above and must not be read as a
        // literal.
        f = format.size();
        break;
      }
      default: return out;
    }
    if (!ok) return out;
  }
  out.width = static_cast<uint16_t>(at);
  out.valid = true;
  // The ISO shapes: the steps are those of "%Y-%m-%d", then a separator, "%H:%M" and optionally ":%S" and
  // "." with a fraction.
  static constexpr uint8_t kIso[] = {kYear, kLiteral, kMonth, kLiteral, kDay, kLiteral, kHour, kLiteral, kMinute,
                                     kLiteral, kSecond, kLiteral};
  // A 0 means that the literal is not compared: either the step is no literal, or it is the
  // date-time separator at index 5, which may be any character and is recorded below.
  static constexpr char kIsoLiterals[] = {0, '-', 0, '-', 0, 0, 0, ':', 0, ':', 0, '.'};
  // The step counts are 5 for the date, 9 with hours and minutes, 11 with seconds and 13 with a
  // fraction. A day-first date also has 5 steps and is turned away by the comparison of kinds that
  // follows.
  bool iso = out.n == 5 || out.n == 9 || out.n == 11 || (out.n == 13 && out.steps[12].kind >= kFrac3);
  for (uint8_t s = 0; iso && s < out.n && s < 12; ++s) {
    iso = out.steps[s].kind == kIso[s] && (kIsoLiterals[s] == 0 || out.steps[s].literal == kIsoLiterals[s]);
  }
  if (iso) {
    out.iso = true;
    out.separator = out.n > 5 ? out.steps[5].literal : 0;
  }
  return out;
}

// Reads by fixed positions, with a straight-line route for ISO layouts and the step loop for the
// others. Both accept just full-width fields: 2023-1-2 is refused here although parse_with_format
// reads it.
std::optional<ParsedTemporal> parse_fixed_layout(std::string_view text, const FixedLayout& layout) {
  static constexpr std::string_view kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  if (!layout.valid) return std::nullopt;
  const char* base = text.data();
  bool negative = false;
  // A minus before a leading year is not counted in the width. -0044-03-15 has 11 bytes and fits a
  // layout of 10, with `base` moved past the sign.
  if (layout.year_first && !text.empty() && text[0] == '-') {
    negative = true;
    ++base;
  }
  // This check must come before any access through `base`: it guarantees that the positions used
  // below lie inside the text.
  if (text.size() - (negative ? 1 : 0) != layout.width) return std::nullopt;
  if (layout.iso) {
    // Positions: YYYY-MM-DD?HH:MM:SS.f...
    auto two = [&](size_t at, int64_t& out) {
      const unsigned a = unsigned(base[at] - '0'), b = unsigned(base[at + 1] - '0');
      out = a * 10 + b;
      return a <= 9 && b <= 9;
    };
    int64_t y = 0, mo = 0, d = 0, h = 0, mi = 0, sec = 0, nanos = 0;
    if (!fixed_digits(base, 4, y) || base[4] != '-' || !two(5, mo) || base[7] != '-' || !two(8, d) || mo > 12) {
      return std::nullopt;
    }
    if (layout.n > 5) {
      if (base[10] != layout.separator || !two(11, h) || base[13] != ':' || !two(14, mi)) return std::nullopt;
      if (layout.n > 9 && (base[16] != ':' || !two(17, sec))) return std::nullopt;
      if (layout.n > 11) {
        // The fraction starts at byte 20, so widths of 23, 26 and 29 leave 3, 6 and 9 digits.
        const size_t n = layout.width - 20;
        if (base[19] != '.' || !fixed_digits(base + 20, n, nanos)) return std::nullopt;
        nanos *= n == 3 ? 1'000'000 : n == 6 ? 1000 : 1;
      }
    }
    return assemble(true, negative ? -y : y, mo, d, h, mi, sec, nanos, 0);
  }
  int64_t year = 1970, month = 1, day = 1, hour = 0, minute = 0, second = 0, nanos = 0;
  bool has_date = false;
  for (uint8_t s = 0; s < layout.n; ++s) {
    const FixedLayout::Step& st = layout.steps[s];
    const char* p = base + st.at;
    int64_t v = 0;
    switch (st.kind) {
      case kLiteral:
        if (*p != st.literal) return std::nullopt;
        break;
      case kDay:
        if (!fixed_digits(p, 2, day)) return std::nullopt;
        has_date = true;
        break;
      case kMonth:
        if (!fixed_digits(p, 2, month) || month > 12) return std::nullopt;
        has_date = true;
        break;
      case kHour:
        if (!fixed_digits(p, 2, hour)) return std::nullopt;
        break;
      case kMinute:
        if (!fixed_digits(p, 2, minute)) return std::nullopt;
        break;
      case kSecond:
        if (!fixed_digits(p, 2, second)) return std::nullopt;
        break;
      case kYear:
        if (!fixed_digits(p, 4, v)) return std::nullopt;
        year = negative ? -v : v;
        has_date = true;
        break;
      case kYear2:
        if (!fixed_digits(p, 2, v)) return std::nullopt;
        // Two-digit years turn at 70: 69 becomes 2069 and 70 becomes 1970.
        year = v >= 70 ? 1900 + v : 2000 + v;
        has_date = true;
        break;
      case kMonthAbbr: {
        const std::string_view abbr(p, 3);
        // The comparison is exact, so "JAN" and "jan" are not found and the text is refused.
        size_t m = 0;
        while (m < 12 && kMonths[m] != abbr) ++m;
        if (m == 12) return std::nullopt;
        month = int64_t(m) + 1;
        has_date = true;
        break;
      }
      case kFrac3:
      case kFrac6:
      case kFrac9: {
        const size_t n = st.kind == kFrac3 ? 3 : st.kind == kFrac6 ? 6 : 9;
        if (!fixed_digits(p, n, v)) return std::nullopt;
        nanos = v * (n == 3 ? 1'000'000 : n == 6 ? 1000 : 1);
        break;
      }
    }
  }
  return assemble(has_date, year, month, day, hour, minute, second, nanos, 0);
}

}  // namespace detail

// Lays the format out anew on each call, which is why the per-column parser keeps the layout of
// its current format.
std::optional<ParsedTemporal> parse_fixed_format(std::string_view text, std::string_view format, uint16_t width) {
  const detail::FixedLayout layout = detail::lay_out_fixed_format(format);
  // A format of another width than the one measured never matches: the text has the measured width.
  if (!layout.valid || layout.width != width) return std::nullopt;
  return detail::parse_fixed_layout(text, layout);
}

// ---- The per-column parser ---------------------------------------------------------------------------

TemporalParser::TemporalParser(TemporalPattern p, TemporalTarget t)
    : pattern_(p), target_(t), formats_(temporal_formats(p, t)) {
  // A datetime parser of times of day has formats that never name a day: it parses nothing.
  if (t == TemporalTarget::Datetime && p == TemporalPattern::Time) formats_ = {};
}

// Date and Time targets need a pattern of their own kind. A Datetime target takes any pattern, but
// with Time it yields a parser without formats that returns nothing for each text.
Result<TemporalParser> TemporalParser::make(TemporalPattern pattern, TemporalTarget target) {
  const bool is_date = pattern == TemporalPattern::DateDMY || pattern == TemporalPattern::DateYMD;
  if ((target == TemporalTarget::Date && !is_date) ||
      (target == TemporalTarget::Time && pattern != TemporalPattern::Time)) {
    return EngineError::compute("could not convert pattern");
  }
  return TemporalParser(pattern, target);
}

// Covers formats of one width at a time. Nothing therefore means that no fixed format of the
// measured width fits, not that the text is unreadable; parse may still accept it. Clock formats
// with %T and formats with an offset have no fixed form and are not matched here.
std::optional<ParsedTemporal> TemporalParser::parse_fast(std::string_view text) {
  if (formats_.empty()) return std::nullopt;
  // Zero stands for "not measured yet". The width and the layout are then taken from the format at
  // latest_, and `layout_` is not used before that.
  if (width_ == 0) {
    const std::optional<uint16_t> w = fixed_format_width(formats_[latest_]);
    if (!w) return std::nullopt;
    width_ = *w;
    layout_ = detail::lay_out_fixed_format(formats_[latest_]);
  }
  if (auto v = detail::parse_fixed_layout(text, layout_)) return v;
  for (size_t k = 0; k < formats_.size(); ++k) {
    if (auto v = parse_fixed_format(text, formats_[k], width_)) {
      // The new format has the same width as the old one, so width_ stays right; latest_ and
      // layout_ must change together.
      latest_ = k;
      layout_ = detail::lay_out_fixed_format(formats_[k]);
      return v;
    }
  }
  return std::nullopt;
}

// Tries the remembered format first, then the shape, then the family from its start. A failed walk
// leaves latest_ as it was, so one bad value does not lose the format of the column.
std::optional<ParsedTemporal> TemporalParser::parse(std::string_view text) {
  if (formats_.empty()) return std::nullopt;
  if (auto v = parse_with_format(text, formats_[latest_])) return v;
  if (!pattern_is_plausible(pattern_, text)) return std::nullopt;
  for (size_t k = 0; k < formats_.size(); ++k) {
    // The measured width belongs to the previous format. Clearing it makes the next parse_fast
    // measure the format at latest_ again and rebuild the layout.
    width_ = 0;
    if (auto v = parse_with_format(text, formats_[k])) {
      latest_ = k;
      return v;
    }
  }
  return std::nullopt;
}

std::optional<int64_t> parsed_to_epoch(const ParsedTemporal& v, TimeUnit unit) {
  const int64_t second = v.nanos_of_day / kNanosPerSecond;
  const int64_t nanos = v.nanos_of_day % kNanosPerSecond;
  switch (unit) {
    case TimeUnit::Second: {
      int64_t r = 0;
      if (__builtin_mul_overflow(v.days, kSecondsPerDay, &r) || __builtin_add_overflow(r, second, &r)) {
        return std::nullopt;
      }
      return r;
    }
    case TimeUnit::Millisecond: return datetime_to_timestamp_ms(v.days, second, nanos);
    case TimeUnit::Microsecond: return datetime_to_timestamp_us(v.days, second, nanos);
    case TimeUnit::Nanosecond: return datetime_to_timestamp_ns(v.days, second, nanos);
  }
  return std::nullopt;
}

}  // namespace vexil::arrow
