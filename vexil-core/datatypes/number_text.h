/// Number texts of value conversions: decimal integers and the shortest round-trip text of floats.
#pragma once

#include <cstdint>
#include <string>

namespace vexil {

/// Appends `v` in decimal with a leading "-" for negatives.
void write_i64_text(std::string& out, int64_t v);
/// Appends `v` in decimal.
void write_u64_text(std::string& out, uint64_t v);
/// Appends `v` in decimal, also beyond the 64-bit range.
void write_i128_text(std::string& out, __int128 v);
/// Appends the shortest round-trip text of `v`: "NaN", "inf", "-inf" for non-finite values, "0.0"/"-0.0" for
/// zeros, positional notation with ".0" for integral values while the decimal point lies within 16 digits
/// (0.0001 stays positional down to four leading zeros), scientific "1e16"/"-2.5e-7" otherwise.
void write_f64_text(std::string& out, double v);
/// Appends the shortest round-trip digits of `v` in plain positional notation, never an exponent: "2" for 2.0,
/// "0.1", "-0" for negative zero, a 1 and twenty zeros for 1e20; "NaN", "inf", "-inf" for non-finite values.
void write_f64_positional_text(std::string& out, double v);
/// Appends the shortest round-trip text of a 32-bit float with the same layout rules.
void write_f32_text(std::string& out, float v);

}  // namespace vexil
