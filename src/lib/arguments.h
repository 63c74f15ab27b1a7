/// Conversion of R arguments into C++ values, with the R error text of every wrong argument.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "src/lib/r_headers.h"

namespace rdovani {

// Each conversion panics with the argument's error text ("Expected non zero length", "Must not be
// NA.", "Expected Strings got c(1, 2)", ...), which the call boundary raises as the R error.
// Texts are taken as the bytes R stores them; a string R marks as Latin-1 is re-encoded to UTF-8.

/// Converts a character vector of length 1 (or a symbol, or a single string element).
std::string character_scalar(SEXP x);
/// Converts a path: a character scalar whose leading "~" is expanded as R's path.expand does.
std::string path_argument(SEXP x);
/// Converts NULL (nullopt), an integer of length 1, or a whole double within the int32 range.
std::optional<int32_t> nullable_integer(SEXP x);
/// Converts NULL (nullopt), a character vector of any length, a factor (its labels) or one string
/// element.
std::optional<std::vector<std::string>> nullable_character_vector(SEXP x);
/// Converts a double (NaN accepted, NA refused) or an integer of length 1.
double double_scalar(SEXP x);
/// Converts TRUE or FALSE.
bool logical_scalar(SEXP x);

/// Returns a short R-like rendering of `x` for error messages ("c(\"a\", \"b\")", "10.5").
std::string render_r_value(SEXP x);

}  // namespace rdovani
