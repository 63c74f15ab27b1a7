/// Value texts by AnyValue variant, byte strings and lists.
#include "vexil-core/fmt/value_text.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <system_error>

#include <string_view>
#include <type_traits>

#include "vexil-arrow/fmt/number_text.h"
#include "vexil-core/fmt/temporal_text.h"
#include "vexil-core/series/series.h"
#include "vexil-core/series/series_impl.h"
#include "vexil-error/debug_text.h"
#include "vexil-error/env.h"
#include "vexil-error/macros.h"

namespace vexil {

namespace {

// Writes single values, lists and whole Series as text through two layers. The plain layer,
// write_value, picks a writer by variant and recurses through format_list for nested lists. The
// display layer, write_display, handles floats, texts and lists its own way and passes the rest to
// the plain layer; format_series calls it row by row. Failures travel up as a Status and can leave
// the output partly written. Display limits come from environment variables read during the call,
// so nothing is cached between calls.
constexpr std::string_view kEllipsis = "\u2026";

Status write_value(std::string& out, const AnyValue& value, bool quote_texts, const ValueTextLimits& limits) {
  // Values that have a text are finished here and never reach the visit, whose last branch
  // therefore reports categories that have none.
  if (auto text = value_as_str(value)) {
    if (quote_texts) {
      append_debug_str(out, *text);
    } else {
      out += *text;
    }
    return {};
  }
  return std::visit(
      [&]<class P>(const P& p) -> Status {
        // The order of the tests matters: bool also counts as an integral type, so it must be
        // caught before the integer branches or it would print as a number. The 128-bit test
        // likewise precedes the signed branch, which writes only 64 bits.
        if constexpr (std::is_same_v<P, av::Null>) {
          out += "null";
        } else if constexpr (std::is_same_v<P, bool>) {
          out += p ? "true" : "false";
        } else if constexpr (std::is_same_v<P, float>) {
          write_f32_text(out, p);
        } else if constexpr (std::is_same_v<P, double>) {
          write_f64_text(out, p);
        } else if constexpr (std::is_same_v<P, __int128>) {
          write_i128_text(out, p);
        } else if constexpr (std::is_integral_v<P> && std::is_signed_v<P>) {
          write_i64_text(out, p);
        } else if constexpr (std::is_integral_v<P>) {
          write_u64_text(out, p);
        } else if constexpr (std::is_same_v<P, av::Date>) {
          return format_date(out, p.days);
        } else if constexpr (std::is_same_v<P, av::Time>) {
          return format_time(out, p.ns);
        } else if constexpr (std::is_same_v<P, av::Datetime>) {
          return format_datetime(out, p.value, p.unit, p.zone);
        } else if constexpr (std::is_same_v<P, av::DatetimeOwned>) {
          return format_datetime(out, p.value, p.unit,
                                 p.zone ? std::optional<std::string_view>(p.zone->view()) : std::nullopt);
        } else if constexpr (std::is_same_v<P, av::Duration>) {
          duration_to_text(out, p.value, p.unit);
        } else if constexpr (std::is_same_v<P, av::Binary>) {
          format_binary(out, p.bytes, limits.binary_bytes);
        } else if constexpr (std::is_same_v<P, av::BinaryOwned>) {
          format_binary(out, p.bytes, limits.binary_bytes);
        } else if constexpr (std::is_same_v<P, av::List>) {
          return format_list(out, *p.series, limits);
        } else {
          // Categorical values without a map have no text to show.
          return EngineError::compute("cannot show the value {}", any_value_debug(value));
        }
        return {};
      },
      value.storage());
}

Status write_element(std::string& out, const SeriesImpl& list, size_t i, const ValueTextLimits& limits) {
  VEXIL_ASSIGN_OR_RETURN(AnyValue element, list.get_value(i));
  // Elements are quoted and escaped, unlike a top-level text, so a comma inside a text cannot be
  // taken for a separator. The same limits go down, so inner lists are cut too.
  return write_value(out, element, true, limits);
}

}  // namespace

void format_binary(std::string& out, std::span<const uint8_t> bytes, std::optional<uint64_t> shown) {
  const bool cut = shown && *shown < bytes.size();
  out += "b\"";
  for (const uint8_t b : cut ? bytes.first(static_cast<size_t>(*shown)) : bytes) {
    // The range starts above the blank, so the bytes 61 20 00 (hex) come out as b"a\x20\x00".
    if (b >= 0x21 && b <= 0x7E) {
      out += static_cast<char>(b);
    } else {
      out += fmt::format("\\x{:02x}", b);
    }
  }
  out += '"';
  if (cut) out += kEllipsis;
}

Status format_list(std::string& out, const SeriesImpl& list, const ValueTextLimits& limits) {
  const size_t n = list.len();
  out += '[';
  if (n > 0 && limits.list_elements && *limits.list_elements < n) {
    // The first limit - 1 elements, the ellipsis and the last element.
    const size_t lead = *limits.list_elements == 0 ? 0 : static_cast<size_t>(*limits.list_elements) - 1;
    for (size_t i = 0; i < lead; ++i) {
      VEXIL_TRY(write_element(out, list, i, limits));
      out += ", ";
    }
    out += kEllipsis;
    if (*limits.list_elements > 0) {
      out += ' ';
      VEXIL_TRY(write_element(out, list, n - 1, limits));
    }
  } else {
    for (size_t i = 0; i < n; ++i) {
      if (i > 0) out += ", ";
      VEXIL_TRY(write_element(out, list, i, limits));
    }
  }
  out += ']';
  return {};
}

std::optional<uint64_t> display_limit_from_env(const char* name, uint64_t fallback) {
  std::optional<std::string> text = env_text(name);
  if (!text) return fallback;
  int64_t v = 0;
  const char* end = text->data() + text->size();
  auto [p, ec] = std::from_chars(text->data(), end, v);
  // The whole text must be one integer: an empty text, "10x", "+5", a leading blank or a value
  // beyond 64 bits all give the fallback.
  if (ec != std::errc() || p != end) return fallback;
  // Absence means unlimited here, so callers must not treat it as an unset variable.
  if (v < 0) return std::nullopt;
  return static_cast<uint64_t>(v);
}

ValueTextLimits display_cell_limits() {
  ValueTextLimits limits;
  limits.list_elements = display_limit_from_env("VEXIL_FMT_TABLE_CELL_LIST_LEN", 3);
  return limits;
}

Status format_list_display(std::string& out, const SeriesImpl& list) {
  // An empty list reads no setting.
  if (list.is_empty()) {
    out += "[]";
    return {};
  }
  return format_list(out, list, display_cell_limits());
}

Result<std::string> value_text(const AnyValue& value, const ValueTextLimits& limits) {
  std::string out;
  // The text is built in a local string, so a failure halfway returns only the error.
  VEXIL_TRY(write_value(out, value, false, limits));
  return out;
}

std::string group_digits(std::string_view text, uint8_t size, std::string_view separator) {
  if (size == 0 || text.size() <= 1) return std::string(text);
  std::string out;
  // The sign is set aside first so that it does not count as a digit: "-123456" by 3 gives
  // "-123_456".
  if (text[0] == '+' || text[0] == '-') {
    out += text[0];
    text.remove_prefix(1);
  }
  // The first group takes the remainder, or a full group when the digits divide evenly, so it is
  // never empty: 7 digits by 3 start with 1, 6 digits start with 3.
  const size_t lead = text.size() % size == 0 ? size : text.size() % size;
  out += text.substr(0, lead);
  for (size_t at = lead; at < text.size(); at += size) {
    out += separator;
    out += text.substr(at, size);
  }
  return out;
}

namespace {

void pad_to(std::string& out, uint16_t width, const std::string& text) {
  // The width is a minimum, and a longer text is written whole. The test also keeps the unsigned
  // subtraction from wrapping.
  if (text.size() < width) out.append(width - text.size(), ' ');
  out += text;
}

// The exponent form with `decimals` digits after the point, or the shortest digits when absent (2e6, 1.5000e9).
void write_exponent(std::string& out, double x, std::optional<int> decimals) {
  // The value must be finite, since the text of a NaN or infinity has no exponent to split off.
  // Callers ask for four decimals or the shortest form, and both fit this buffer.
  char buf[64];
  auto res = decimals ? std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific, *decimals)
                      : std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<size_t>(res.ptr - buf));
  const size_t e = sci.find('e');
  out += sci.substr(0, e);
  out += 'e';
  std::string_view exp = sci.substr(e + 1);
  bool negative = false;
  // The standard library writes a sign and at least two exponent digits. The plus sign and leading
  // zeros are dropped, so 2e+06 becomes 2e6 and 1.5e-07 becomes 1.5e-7; the last digit stays even
  // when it is zero.
  if (!exp.empty() && (exp[0] == '+' || exp[0] == '-')) {
    negative = exp[0] == '-';
    exp.remove_prefix(1);
  }
  while (exp.size() > 1 && exp[0] == '0') exp.remove_prefix(1);
  if (negative) out += '-';
  out += exp;
}

Status write_display(std::string& out, const AnyValue& value) {
  if (value.is(AvTag::Int128)) return EngineError::invalid_operation("activate 'dtype-i128, ' feature");
  if (auto* f = value.get_if<double>()) {
    format_float(out, *f);
    return {};
  }
  if (auto* f = value.get_if<float>()) {
    // Widening brings out digits the float never had (0.1f is about 0.10000000149), but such a
    // long text falls to the six-decimal form and ends as 0.1.
    format_float(out, double(*f));
    return {};
  }
  if (auto text = value_as_str(value)) {
    out += '"';
    out += *text;
    out += '"';
    return {};
  }
  // List elements go through write_value and not back through here, so floats inside a list use
  // their shortest form and texts are escaped.
  if (auto* l = value.get_if<av::List>()) return format_list_display(out, *l->series);
  return write_value(out, value, false, display_cell_limits());
}

}  // namespace

void format_integer(std::string& out, uint16_t width, int64_t value) {
  std::string text;
  write_i64_text(text, value);
  pad_to(out, width, text);
}

void format_integer(std::string& out, uint16_t width, uint64_t value) {
  std::string text;
  write_u64_text(text, value);
  pad_to(out, width, text);
}

void format_float(std::string& out, double x) {
  const bool whole = std::isfinite(x) && x == std::trunc(x);
  // The bound is strict: 999998 prints as "999998.0", while 999999 goes on to the exponent form,
  // 9.99999e5.
  if (whole && std::fabs(x) < 999999) {
    out += fmt::format("{:.1f}", x);
    return;
  }
  std::string s;
  write_f64_positional_text(s, x);
  // Nine characters is the longest text shown with all its digits; whole numbers this short switch
  // to the exponent form, so 2000000 becomes 2e6.
  if (s.size() <= 9) {
    if (whole) {
      write_exponent(out, x, std::nullopt);
    } else {
      out += s;
    }
    return;
  }
  const double m = std::fabs(x);
  if (m >= 0.000001 && m <= 999999) {
    std::string fixed = fmt::format("{:.6f}", x);
    while (fixed.back() == '0') fixed.pop_back();
    // Rounding to six decimals can leave no fraction: 2.00000001 becomes "2.000000", is stripped
    // to "2." and gets one zero back.
    if (fixed.back() == '.') fixed += '0';
    out += fixed;
    return;
  }
  write_exponent(out, x, 4);
}

Status any_value_display_fmt(const AnyValue& value, std::string& out) { return write_display(out, value); }

std::string any_value_display_text(const AnyValue& value) {
  std::string out;
  // A failed display may have left a partial text, which is dropped in favour of the debug text.
  if (!write_display(out, value)) return any_value_debug(value);
  return out;
}

Status write_series_row(const SeriesRowSettings& settings, const AnyValue& value, std::string& out) {
  if (!settings.cut) {
    out += '\t';
    VEXIL_TRY(write_display(out, value));
    out += '\n';
    return {};
  }
  std::string t;
  VEXIL_TRY(write_display(t, value));
  // A null row has no quotes to cut inside: it is written whole at every limit.
  if (value.is_null()) {
    out += '\t';
    out += t;
    out += '\n';
    return {};
  }
  // The inner text without its quotes.
  std::string_view inner = std::string_view(t).substr(1, t.size() - 2);
  size_t bytes = 0;
  uint64_t chars = 0;
  // The limit counts UTF-8 code points, not bytes, so a multi-byte character is never split.
  while (bytes < inner.size() && chars < settings.limit) {
    // Continuation bytes belong to the character before them.
    ++bytes;
    while (bytes < inner.size() && (static_cast<uint8_t>(inner[bytes]) & 0xC0) == 0x80) ++bytes;
    ++chars;
  }
  out += '\t';
  // A text exactly as long as the limit uses up its bytes and stays whole, with its closing quote.
  if (bytes >= inner.size()) {
    out += t;
  } else {
    out += '"';
    out += inner.substr(0, bytes);
    out += kEllipsis;
  }
  out += '\n';
  return {};
}

Status format_series(const Series& series, std::string& out) {
  const DataType& dtype = series.dtype();
  // Both refusals come before the first append, so they leave the output untouched.
  if (dtype.is(DTag::Int128)) return EngineError::invalid_operation("activate 'dtype-i128, ' feature");
  if (dtype.is(DTag::Unknown)) return EngineError::invalid_operation("{} not impl", dtype.debug());
  const size_t n = series.len();
  std::string count;
  write_u64_text(count, n);
  out += "shape: (";
  out += group_digits(count, 3, "_");
  out += fmt::format(",)\nSeries: '{}' [{}]\n[\n", series.name(), dtype);
  SeriesRowSettings settings;
  settings.cut = dtype.is(DTag::String) || dtype.is_categorical_kind();
  // A negative setting means no limit, expressed as the largest count so that the comparisons
  // below need no special case.
  if (settings.cut) settings.limit = display_limit_from_env("VEXIL_FMT_STR_LEN", 30).value_or(UINT64_MAX);
  const uint64_t rows = display_limit_from_env("VEXIL_FMT_MAX_ROWS", 10).value_or(UINT64_MAX);
  // The macro returns from the lambda only, so each call to it is checked again to stop the
  // display at the first failing row.
  auto row = [&](size_t i) -> Status {
    VEXIL_ASSIGN_OR_RETURN(AnyValue v, series.get_value(i));
    return write_series_row(settings, v, out);
  };
  if (n > rows) {
    const size_t half = static_cast<size_t>(rows / 2);
    // The head takes the odd row: a limit of 5 shows 3 rows, the ellipsis line and 2 rows, and 0
    // shows the ellipsis line alone. As the limit is below the length here, head and tail cannot
    // overlap.
    const size_t head = static_cast<size_t>(rows) - half;
    for (size_t i = 0; i < head; ++i) VEXIL_TRY(row(i));
    out += '\t';
    out += kEllipsis;
    out += '\n';
    for (size_t i = n - half; i < n; ++i) VEXIL_TRY(row(i));
  } else {
    for (size_t i = 0; i < n; ++i) VEXIL_TRY(row(i));
  }
  out += ']';
  return {};
}

}  // namespace vexil
