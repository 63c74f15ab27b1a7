/// Number texts of the package's messages and results (locale-free).
#pragma once

#include <string>

namespace rdovani {

/// Returns the shortest decimal text that reads back to `value`, in positional notation, without a
/// trailing ".0" for whole values (3, 2.5, 100000000000000000000); "NaN", "inf" and "-inf" for the
/// special values.
std::string shortest_decimal(double value);

/// Returns `seconds` with exactly three digits after the decimal point ("0.215").
std::string seconds_text(double seconds);

}  // namespace rdovani
