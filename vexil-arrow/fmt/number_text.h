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
/// Where a float text leaves positional notation: with P the place of the decimal point counted from the left of
/// the shortest digits (P = 1 for 1.5, 0 for 0.15, -1 for 0.015), positional while `lower` < P <= `point`.
struct FloatTextLimits {
  int point;
  int lower;
};
/// The limits of Float64 texts (1e16 and 1e-5 are the first scientific ones).
inline constexpr FloatTextLimits kFloat64TextLimits{16, -5};
/// The limits of Float32 texts cast to views (1e13 and 1e-6 are the first scientific ones).
inline constexpr FloatTextLimits kFloat32ViewTextLimits{13, -6};

/// Appends the shortest round-trip text of `v`: "NaN" for every NaN, "inf", "-inf", "0.0"/"-0.0" for zeros,
/// positional notation within `limits` ("1000.0", "12.34", "0.001234"), scientific "1e16", "-2.5e-7" otherwise.
void write_f64_text(std::string& out, double v, FloatTextLimits limits = kFloat64TextLimits);
/// Appends the shortest round-trip digits of `v` in plain positional notation, never an exponent: "2" for 2.0,
/// "0.1", "-0" for negative zero, a 1 and twenty zeros for 1e20; "NaN", "inf", "-inf" for non-finite values.
void write_f64_positional_text(std::string& out, double v);
/// Appends the shortest round-trip text of a 32-bit float (its own shortest digits) with the same layout.
void write_f32_text(std::string& out, float v, FloatTextLimits limits = kFloat64TextLimits);

}  // namespace vexil
