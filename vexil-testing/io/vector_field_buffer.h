/// A simple field buffer over std::vector for the CSV parser's tests, fuzz target and benchmark.
/// Header-only and built on vexil-io, which the vexil-testing library itself does not link: include
/// it only where vexil-io is a declared dependency.
#pragma once

#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "vexil-error/result.h"
#include "vexil-error/utf8.h"
#include "vexil-io/csv/read/parser.h"
#include "vexil-utils/utf8_lossy.h"

namespace vexil::io::testing {

/// Holds one column of Boolean, Int64, Float64 or String values with a validity vector; strings
/// are packed into one byte vector with offsets (no allocation per value).
class VectorFieldBuffer {
 public:
  enum class Kind { Boolean, Int64, Float64, String };

  // The leading 0 lets value i span offsets_[i] to offsets_[i + 1] with no special case for the
  // first row; offsets_ is therefore one longer than valid_.
  explicit VectorFieldBuffer(Kind kind, uint8_t quote = '"') : kind_(kind), quote_(quote) {
    offsets_.push_back(0);
  }

  // Adds exactly one row, or returns an error and adds none. Strings branch off first because
  // empty fields, blanks and escaped quotes matter in them.
  Status push(const CsvField& f, const CsvPushFlags& flags) {
    std::string_view s(reinterpret_cast<const char*>(f.data), f.len);
    if (kind_ == Kind::String) return push_string(s, f.needs_escaping, flags);
    if (s.empty()) return null_value();
    // Only the enclosing quotes are cut off, so "12" in quotes parses as 12 and a quoted empty
    // field becomes null just below.
    if (f.needs_escaping && s.size() >= 2) s = s.substr(1, s.size() - 2);
    if (s.empty()) return null_value();
    bool parsed = parse_value(s);
    // Leading blanks are skipped only after a failed first attempt, so ordinary values pay nothing
    // for it. " 12" gives 12, while "12 " still fails because trailing blanks are not removed.
    if (!parsed && (s[0] == ' ' || s[0] == '\t')) {
      size_t i = s.find_first_not_of(" \t");
      // A field of blanks alone counts as null, not as a parse error.
      if (i == std::string_view::npos) return null_value();
      parsed = parse_value(s.substr(i));
    }
    if (parsed) return ok();
    if (flags.ignore_errors) return null_value();
    if (kind_ == Kind::Boolean) {
      return EngineError::compute("error while parsing value {} as boolean", utf8_lossy(s));
    }
    return EngineError::compute("remaining bytes non-empty");
  }

  // `valid` asks for an empty value in place of a null. Only strings have one, so the other kinds
  // store a null either way.
  void push_null(bool valid) {
    if (valid && kind_ == Kind::String) {
      append_string({});
    } else {
      append_null();
    }
  }

  std::string dtype_text() const {
    switch (kind_) {
      case Kind::Boolean: return "Boolean";
      case Kind::Int64: return "Int64";
      case Kind::Float64: return "Float64";
      default: return "String";
    }
  }

  size_t size() const { return valid_.size(); }
  bool is_null(size_t i) const { return !valid_[i]; }
  // Null rows hold 0 as filler, so check is_null first; the same goes for float_at and bool_at.
  int64_t int_at(size_t i) const { return ints_[i]; }
  double float_at(size_t i) const { return floats_[i]; }
  bool bool_at(size_t i) const { return ints_[i] != 0; }
  // The view points into bytes_, so a later append may invalidate it. A null row gives an empty
  // view.
  std::string_view str_at(size_t i) const {
    return std::string_view(bytes_).substr(offsets_[i], offsets_[i + 1] - offsets_[i]);
  }
  /// Returns the values as text ("null" for nulls), for compact expectations.
  std::vector<std::string> texts() const {
    std::vector<std::string> out;
    for (size_t i = 0; i < size(); ++i) {
      if (is_null(i)) {
        out.emplace_back("null");
      } else if (kind_ == Kind::String) {
        out.emplace_back(str_at(i));
      } else if (kind_ == Kind::Float64) {
        out.push_back(std::to_string(float_at(i)));
      } else if (kind_ == Kind::Boolean) {
        out.emplace_back(bool_at(i) ? "true" : "false");
      } else {
        out.push_back(std::to_string(int_at(i)));
      }
    }
    return out;
  }

 private:
  Status null_value() {
    append_null();
    return ok();
  }

  bool parse_value(std::string_view s) {
    if (kind_ == Kind::Boolean) {
      auto ieq = [&](std::string_view w) {
        if (s.size() != w.size()) return false;
        for (size_t i = 0; i < s.size(); ++i) {
          // Setting bit 0x20 lowers ASCII letters, so `w` must be given in lower case: "TRUE" and
          // "True" both match "true".
          if ((s[i] | 0x20) != w[i]) return false;
        }
        return true;
      };
      if (ieq("true") || ieq("false")) {
        // After the match only "true" has four letters, so the length tells the two words apart.
        append_number(s.size() == 4 ? 1 : 0, 0);
        return true;
      }
      return false;
    }
    std::string_view t = s;
    // std::from_chars does not accept a leading plus sign, so "+5" is parsed as "5".
    if (!t.empty() && t[0] == '+') t = t.substr(1);
    if (kind_ == Kind::Int64) {
      int64_t v;
      auto r = std::from_chars(t.data(), t.data() + t.size(), v);
      // Both tests are needed: the error code catches text without a number and values out of
      // range, the end pointer catches leftovers as in "12x".
      if (r.ec != std::errc() || r.ptr != t.data() + t.size()) return false;
      append_number(v, 0);
      return true;
    }
    double v;
    auto r = std::from_chars(t.data(), t.data() + t.size(), v);
    if (r.ec != std::errc() || r.ptr != t.data() + t.size()) return false;
    append_number(0, v);
    return true;
  }

  Status push_string(std::string_view s, bool needs_escaping, const CsvPushFlags& flags) {
    if (s.empty()) {
      // This covers only a field with no bytes at all. A quoted empty field arrives as two quote
      // bytes, passes the unescaping below and is stored as an empty string whatever the flag
      // says.
      if (flags.missing_is_null) {
        append_null();
      } else {
        append_string({});
      }
      return ok();
    }
    if (needs_escaping) {
      // A lone quote, or a field whose last byte is not the quote, has no closing quote to strip.
      if (s.size() < 2 || static_cast<uint8_t>(s.back()) != quote_) {
        return EngineError::compute("invalid csv file\n\nField `{}` is not properly escaped.",
                                    utf8_lossy(s));
      }
      scratch_.clear();
      bool prev_quote = false;
      for (char c : s.substr(1, s.size() - 2)) {
        // The first quote of a pair is dropped and the second kept, so the inner text a""b becomes
        // a"b.
        if (static_cast<uint8_t>(c) == quote_ && !prev_quote) {
          prev_quote = true;
          continue;
        }
        prev_quote = false;
        scratch_.push_back(c);
      }
      // `s` now points into scratch_, which must stay unchanged until append_string has copied it.
      s = scratch_;
    }
    // ignore_errors forces the check even when check_utf8 is off, so that invalid text turns into
    // a null and is not stored.
    if ((flags.check_utf8 || flags.ignore_errors) && !is_valid_utf8(s)) {
      if (flags.ignore_errors) {
        append_null();
        return ok();
      }
      return EngineError::compute("invalid utf-8 sequence");
    }
    append_string(s);
    return ok();
  }

  // Each append function adds one element to valid_, ints_, floats_ and offsets_, so that one row
  // number fits them all. Repeating the current byte count gives the row an empty text range.
  void append_null() {
    valid_.push_back(0);
    ints_.push_back(0);
    floats_.push_back(0);
    offsets_.push_back(bytes_.size());
  }
  void append_number(int64_t i, double d) {
    valid_.push_back(1);
    ints_.push_back(i);
    floats_.push_back(d);
    offsets_.push_back(bytes_.size());
  }
  // The bytes go in before the offset, which records where they end: "ab" then "c" gives offsets
  // 0, 2, 3.
  void append_string(std::string_view s) {
    bytes_.append(s);
    valid_.push_back(1);
    ints_.push_back(0);
    floats_.push_back(0);
    offsets_.push_back(bytes_.size());
  }

  Kind kind_;
  uint8_t quote_;
  std::vector<uint8_t> valid_;
  // Int64 values, and Booleans as 0 or 1.
  std::vector<int64_t> ints_;
  std::vector<double> floats_;
  std::string bytes_;
  std::vector<size_t> offsets_;
  // Kept between calls so that unescaping reuses its capacity.
  std::string scratch_;
};

// Stops the build here, not deep inside the parser templates, when the buffer no longer meets the
// parser's concept.
static_assert(CsvFieldBufferLike<VectorFieldBuffer>);

}  // namespace vexil::io::testing
