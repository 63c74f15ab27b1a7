/// Integer and float texts, built locale-free on std::to_chars.
#include "vexil-arrow/fmt/number_text.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>

namespace vexil {

namespace {

// Lays out shortest digits D (n digits) with exponent E, |v| = D * 10^E.
void layout_digits(std::string& out, std::string_view digits, int exp10, FloatTextLimits limits) {
  const int n = static_cast<int>(digits.size());
  // k is the place of the decimal point counted from the first digit: digits 125 with exponent -2
  // give k = 1, hence 1.25.
  const int k = n + exp10;
  // Integral values get their zeros back plus ".0": digits 15 with exponent 2 become 1500.0 if
  // limits.point is at least 4.
  if (exp10 >= 0 && k <= limits.point) {
    out += digits;
    out.append(static_cast<size_t>(exp10), '0');
    out += ".0";
  } else if (k >= 1 && k <= limits.point) {
    out += digits.substr(0, static_cast<size_t>(k));
    out += '.';
    out += digits.substr(static_cast<size_t>(k));
  } else if (k > limits.lower && k <= 0) {
    out += "0.";
    out.append(static_cast<size_t>(-k), '0');
    out += digits;
  } else {
    out += digits[0];
    if (n > 1) {
      out += '.';
      out += digits.substr(1);
    }
    out += 'e';
    // Scientific form has one digit before the point, so its exponent is k - 1: digits 15 with
    // exponent 20 give 1.5e21.
    write_i64_text(out, k - 1);
  }
}

// Lays out the digits in plain positional notation: no exponent, no decimal point for integral values.
void layout_positional(std::string& out, std::string_view digits, int exp10) {
  const int k = static_cast<int>(digits.size()) + exp10;
  if (exp10 >= 0) {
    out += digits;
    out.append(static_cast<size_t>(exp10), '0');
  } else if (k >= 1) {
    out += digits.substr(0, static_cast<size_t>(k));
    out += '.';
    out += digits.substr(static_cast<size_t>(k));
  } else {
    out += "0.";
    out.append(static_cast<size_t>(-k), '0');
    out += digits;
  }
}

// Splits the value into shortest digits and a power of ten, then hands them to a layout function.
// NaN is handled before the sign, so it never carries one, while negative zero and infinity keep
// theirs.
template <class F>
void write_float_text(std::string& out, F v, FloatTextLimits limits, bool positional = false) {
  if (std::isnan(v)) {
    out += "NaN";
    return;
  }
  if (std::signbit(v)) out += '-';
  if (std::isinf(v)) {
    out += "inf";
    return;
  }
  if (v == 0) {
    out += positional ? "0" : "0.0";
    return;
  }
  // Shortest scientific form "d.ddde±xx" gives the digits and the exponent.
  char buf[64];
  // Called in type F, so a float gets the fewest digits that identify it as a float: 0.1f yields
  // 1e-01, not its longer double expansion.
  auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::scientific);
  std::string_view sci(buf, static_cast<size_t>(res.ptr - buf));
  size_t e = sci.find('e');
  std::string_view mant = sci.substr(0, e);
  int exp = 0;
  std::string_view exp_text = sci.substr(e + 1);
  // std::from_chars does not accept a leading plus, which to_chars writes for exponents of zero
  // and above.
  if (!exp_text.empty() && exp_text[0] == '+') exp_text.remove_prefix(1);
  std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exp);
  char digits[32];
  size_t nd = 0;
  for (char c : mant) {
    if (c != '.') digits[nd++] = c;
  }
  while (nd > 1 && digits[nd - 1] == '0') --nd;
  // The scientific exponent counts from after the first digit.
  const int exp10 = exp - static_cast<int>(nd) + 1;
  // For 1500, "1.5e+03" gives digits 15 and exponent 3 - 2 + 1 = 2: positional text is 1500, the
  // other layout 1500.0 within its limits.
  if (positional) {
    layout_positional(out, std::string_view(digits, nd), exp10);
  } else {
    layout_digits(out, std::string_view(digits, nd), exp10, limits);
  }
}

}  // namespace

void write_i64_text(std::string& out, int64_t v) {
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, res.ptr);
}

void write_u64_text(std::string& out, uint64_t v) {
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, res.ptr);
}

void write_i128_text(std::string& out, __int128 v) {
  // Room for the 39 digits of the largest magnitude and a sign; digits are filled in from the end
  // because the lowest comes first.
  char buf[48];
  char* p = buf + sizeof buf;
  const bool neg = v < 0;
  // Magnitude in unsigned arithmetic, so the most negative value is written in full.
  unsigned __int128 u = neg ? static_cast<unsigned __int128>(0) - static_cast<unsigned __int128>(v)
                            : static_cast<unsigned __int128>(v);
  // The body runs at least once, so zero is written as "0".
  do {
    *--p = static_cast<char>('0' + static_cast<int>(u % 10));
    u /= 10;
  } while (u != 0);
  if (neg) *--p = '-';
  out.append(p, buf + sizeof buf);
}

void write_f64_text(std::string& out, double v, FloatTextLimits limits) { write_float_text(out, v, limits); }
void write_f32_text(std::string& out, float v, FloatTextLimits limits) { write_float_text(out, v, limits); }
void write_f64_positional_text(std::string& out, double v) {
  // The limits only fill the parameter; the positional layout never reads them.
  write_float_text(out, v, kFloat64TextLimits, true);
}

}  // namespace vexil
