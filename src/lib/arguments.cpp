/// Argument conversion rules of the five argument kinds.
#include "src/lib/arguments.h"

#include <fmt/format.h>

#include <cmath>
#include <cstring>

#include "src/lib/number_text.h"
#include "src/lib/r_api.h"
#include "vexil-error/debug_text.h"
#include "vexil-error/panic.h"
#include "vexil-utils/file.h"

namespace rdovani {

namespace {

struct Shape {
  int type;
  R_xlen_t length;
};

// A borrowed view of an R string. When na is set, ptr is null, so callers test na before taking
// the text. The bytes belong to R, which is why text_of copies them into a std::string.
struct CharRef {
  const char* ptr;
  size_t len;
  bool na;
};

// Every read below goes through r_call: ALTREP vectors run R code on access and may signal.
// Objects that are not vectors (environments, functions, ...) count as one value of another type,
// so they get the type error rather than a length read from their contents.
Shape shape_of(SEXP x) {
  return r_call([x] {
    const int type = TYPEOF(x);
    switch (type) {
      case NILSXP:
      case LGLSXP:
      case INTSXP:
      case REALSXP:
      case CPLXSXP:
      case STRSXP:
      case VECSXP:
      case RAWSXP:
      case EXPRSXP:
      // NULL gets length 0 here, so the scalar checks report it as empty.
      case LISTSXP: return Shape{type, Rf_xlength(x)};
      default: return Shape{type, 1};
    }
  });
}

// A classed vector (factor, Date, integer64, ...) is not the plain number its storage holds.
bool is_classed(SEXP x) {
  // The object bit is tested first, so plain vectors skip the attribute lookup.
  return r_call([x] { return OBJECT(x) != 0 && Rf_getAttrib(x, R_ClassSymbol) != R_NilValue; });
}

CharRef char_ref(SEXP charsxp) {
  return r_call([charsxp] {
    // NA_STRING is a single shared object, so comparing pointers identifies it; a real string with
    // the text "NA" is not matched.
    if (charsxp == NA_STRING) return CharRef{nullptr, 0, true};
    if (Rf_getCharCE(charsxp) == CE_LATIN1) {
      // Latin-1 bytes are re-encoded, which can change the length, so it is measured on the result
      // and not taken from the R object.
      const char* p = Rf_translateCharUTF8(charsxp);
      return CharRef{p, std::strlen(p), false};
    }
    return CharRef{CHAR(charsxp), static_cast<size_t>(LENGTH(charsxp)), false};
  });
}

// These element readers check neither type nor bounds: the caller must have matched the type
// through shape_of and keep i below the length.
SEXP string_elt(SEXP x, R_xlen_t i) {
  return r_call([x, i] { return STRING_ELT(x, i); });
}
int int_elt(SEXP x, R_xlen_t i) {
  return r_call([x, i] { return INTEGER_ELT(x, i); });
}
int lgl_elt(SEXP x, R_xlen_t i) {
  return r_call([x, i] { return LOGICAL_ELT(x, i); });
}
double real_elt(SEXP x, R_xlen_t i) {
  return r_call([x, i] { return REAL_ELT(x, i); });
}
bool real_is_na(double v) {
  // True for R's NA only, not for an ordinary NaN. NaN therefore passes the scalar NA check:
  // nullable_integer rejects it later, while double_scalar returns it.
  return r_call([v] { return R_IsNA(v) != 0; });
}

// R's NA of a length-1 atomic vector of any of the four usual types.
bool is_scalar_na(SEXP x, int type) {
  switch (type) {
    case LGLSXP: return lgl_elt(x, 0) == NA_LOGICAL;
    case INTSXP: return int_elt(x, 0) == NA_INTEGER;
    case REALSXP: return real_is_na(real_elt(x, 0));
    case STRSXP: return string_elt(x, 0) == NA_STRING;
    // Other types are never NA here, so they go on to the caller's type error.
    default: return false;
  }
}

std::string text_of(const CharRef& ref) { return std::string(ref.ptr, ref.len); }

[[noreturn]] void fail(std::string message) { vexil::panic(std::move(message)); }

[[noreturn]] void fail_got(const char* prefix, SEXP x) { fail(prefix + render_r_value(x)); }

// The order of checks shared by the scalar kinds: length, then NA, then type.
void check_scalar_shape(SEXP x, const Shape& s) {
  // Length comes first because the NA test reads element 0. NA comes before type, so a logical NA
  // given for a text argument reports "Must not be NA." and not a type mismatch.
  if (s.length == 0) fail("Expected non zero length");
  if (s.length > 1) fail_got("Expected Scalar, got ", x);
  if (is_scalar_na(x, s.type)) fail("Must not be NA.");
}

std::string render_element(SEXP x, int type, R_xlen_t i) {
  switch (type) {
    case LGLSXP: {
      const int v = lgl_elt(x, i);
      return v == NA_LOGICAL ? "NA" : (v != 0 ? "TRUE" : "FALSE");
    }
    case INTSXP: {
      const int v = int_elt(x, i);
      // NA_INTEGER is stored as the smallest int, so it must be caught before formatting. Other
      // values carry R's suffix, as in 5L.
      return v == NA_INTEGER ? "NA" : fmt::format("{}L", v);
    }
    case REALSXP: {
      const double v = real_elt(x, i);
      return real_is_na(v) ? "NA" : shortest_decimal(v);
    }
    case STRSXP: {
      const CharRef ref = char_ref(string_elt(x, i));
      return ref.na ? "NA" : vexil::debug_str(std::string_view(ref.ptr, ref.len));
    }
    default: return "?";
  }
}

}  // namespace

// Produces the short text used in error messages. At most six elements are read, so a huge vector
// stays cheap: 1:8 gives c(1L, 2L, 3L, 4L, 5L, 6L, ...).
std::string render_r_value(SEXP x) {
  constexpr R_xlen_t kShown = 6;
  const Shape s = shape_of(x);
  // A classed value shows its class: its storage (codes, days, the bits of a 64-bit integer) would
  // mislead, and can be arbitrarily long as text.
  if (s.type != SYMSXP && s.type != CHARSXP && is_classed(x)) {
    SEXP first = r_call([x] {
      SEXP cls = Rf_getAttrib(x, R_ClassSymbol);
      // Only the first class name is used, so a factor shows as <factor>. A class attribute
      // without a usable string falls back to <object>.
      return TYPEOF(cls) == STRSXP && XLENGTH(cls) > 0 ? STRING_ELT(cls, 0) : NA_STRING;
    });
    const CharRef ref = char_ref(first);
    if (ref.na) return "<object>";
    return "<" + vexil::escape_controls(std::string_view(ref.ptr, ref.len)) + ">";
  }
  switch (s.type) {
    case NILSXP: return "NULL";
    case SYMSXP: return "`" + text_of(char_ref(r_call([x] { return PRINTNAME(x); }))) + "`";
    case CHARSXP: {
      const CharRef ref = char_ref(x);
      return ref.na ? "NA" : vexil::debug_str(std::string_view(ref.ptr, ref.len));
    }
    case LGLSXP:
    case INTSXP:
    case REALSXP:
    case STRSXP: {
      if (s.length == 0) {
        // Uses R's internal type name, so an empty numeric vector reads double(0).
        return fmt::format("{}(0)", r_call([x] { return Rf_type2char(TYPEOF(x)); }));
      }
      if (s.length == 1) return render_element(x, s.type, 0);
      std::string out = "c(";
      for (R_xlen_t i = 0; i < s.length && i < kShown; ++i) {
        if (i > 0) out += ", ";
        out += render_element(x, s.type, i);
      }
      if (s.length > kShown) out += ", ...";
      out += ")";
      return out;
    }
    case VECSXP: return fmt::format("list of length {}", s.length);
    default: return fmt::format("<{}>", r_call([x] { return Rf_type2char(TYPEOF(x)); }));
  }
}

// Accepts a symbol, a bare CHARSXP or a character vector of length one. The first two return
// before the shared scalar checks, which do not recognise a bare NA string; that is why the
// CHARSXP branch tests for NA itself.
std::string character_scalar(SEXP x) {
  const Shape s = shape_of(x);
  if (s.type == SYMSXP) return text_of(char_ref(r_call([x] { return PRINTNAME(x); })));
  if (s.type == CHARSXP) {
    const CharRef ref = char_ref(x);
    if (ref.na) fail("Must not be NA.");
    return text_of(ref);
  }
  check_scalar_shape(x, s);
  if (s.type != STRSXP) fail_got("Expected Strings got ", x);
  return text_of(char_ref(string_elt(x, 0)));
}

std::string path_argument(SEXP x) { return vexil::resolve_homedir(character_scalar(x)); }

// NULL means the argument was not given and yields nullopt, whereas NA is an error. An integer
// needs no further NA test after the shape check.
std::optional<int32_t> nullable_integer(SEXP x) {
  const Shape s = shape_of(x);
  if (s.type == NILSXP) return std::nullopt;
  check_scalar_shape(x, s);
  // Without this, a factor would pass as its integer code and a Date as its day count.
  if (is_classed(x)) fail_got("Expected Numeric, got ", x);
  if (s.type == INTSXP) return int_elt(x, 0);
  if (s.type != REALSXP) fail_got("Expected Numeric, got ", x);
  const double v = real_elt(x, 0);
  const char* reason = nullptr;
  // The range is tested before the fraction, so 2147483647.5 reports overflow and 3.5 reports "not
  // a whole number". Infinities fail the range tests too. What remains is whole and fits, which
  // keeps the final cast well defined.
  if (std::isnan(v)) {
    reason = "not a whole number";
  } else if (v < -2147483648.0) {
    reason = "underflow";
  } else if (v > 2147483647.0) {
    reason = "overflow";
  } else if (std::trunc(v) != v) {
    reason = "not a whole number";
  }
  if (reason != nullptr) {
    fail(fmt::format("Failed to convert a float to a whole number: {}. Actual value received: {}",
                     reason, render_r_value(x)));
  }
  return static_cast<int32_t>(v);
}

// NULL gives nullopt, while character(0) gives an engaged but empty vector, so callers can tell
// the two apart. One NA anywhere rejects the whole argument.
std::optional<std::vector<std::string>> nullable_character_vector(SEXP x) {
  const Shape s = shape_of(x);
  if (s.type == NILSXP) return std::nullopt;
  std::vector<std::string> out;
  if (s.type == CHARSXP) {
    const CharRef ref = char_ref(x);
    if (ref.na) fail("Must not be NA.");
    out.push_back(text_of(ref));
    return out;
  }
  if (s.type == STRSXP) {
    out.reserve(static_cast<size_t>(s.length));
    for (R_xlen_t i = 0; i < s.length; ++i) {
      const CharRef ref = char_ref(string_elt(x, i));
      if (ref.na) fail("Must not be NA.");
      out.push_back(text_of(ref));
    }
    return out;
  }
  if (s.type == INTSXP && r_call([x] { return Rf_isFactor(x) != 0; })) {
    SEXP levels = r_call([x] { return Rf_getAttrib(x, R_LevelsSymbol); });
    const Shape ls = shape_of(levels);
    // If the levels are not a character vector the count is 0, so every code fails the range check
    // below and no level is read.
    const R_xlen_t n_levels = ls.type == STRSXP ? ls.length : 0;
    out.reserve(static_cast<size_t>(s.length));
    for (R_xlen_t i = 0; i < s.length; ++i) {
      const int code = int_elt(x, i);
      if (code == NA_INTEGER || code < 1 || code > n_levels) {
        fail("the factor integer has an invalid value in it");
      }
      // Factor codes start at 1 and string_elt counts from 0: code 2 with levels "a" and "b"
      // yields "b".
      const CharRef ref = char_ref(string_elt(levels, code - 1));
      if (ref.na) fail("Must not be NA.");
      out.push_back(text_of(ref));
    }
    return out;
  }
  fail_got("Expected Strings got ", x);
}

double double_scalar(SEXP x) {
  const Shape s = shape_of(x);
  check_scalar_shape(x, s);
  if (is_classed(x)) fail_got("Expected Numeric, got ", x);
  if (s.type == REALSXP) return real_elt(x, 0);
  // Every 32-bit integer is exact as a double. NA was already refused; otherwise it would come out
  // as -2147483648.
  if (s.type == INTSXP) return static_cast<double>(int_elt(x, 0));
  fail_got("Expected Numeric, got ", x);
}

bool logical_scalar(SEXP x) {
  const Shape s = shape_of(x);
  check_scalar_shape(x, s);
  if (s.type != LGLSXP) fail_got("Expected Logicals got ", x);
  // NA is stored as a nonzero int and would read as true here, so this relies on the earlier NA
  // check. Numbers such as 1L are refused, not coerced.
  return lgl_elt(x, 0) != 0;
}

}  // namespace rdovani
