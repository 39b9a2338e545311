// Locale-free number formatting shared by every text the core writes.
#pragma once

#include <string>

namespace pendrel {

// The shortest digits that read back as exactly `value`, written in plain
// positional notation without an exponent and without a trailing ".0":
// 0.1 -> "0.1", 2.0 -> "2", 1e20 -> "100000000000000000000",
// 1e-7 -> "0.0000001", -0.0 -> "-0", NaN -> "NaN", infinity -> "inf".
std::string format_shortest(double value);

// Python's repr of a float: shortest round-trip digits, positional from 1e-4
// up to 1e16 with at least one decimal ("1.0", "0.5"), exponent form outside
// ("1e-07", "1e+16"); "nan", "inf", "-inf".
std::string format_python_repr(double value);

// Fixed notation with exactly `decimals` digits after the point, correctly
// rounded from the exact binary value: format_fixed(0.85, 3) -> "0.850".
std::string format_fixed(double value, int decimals);

// Four significant digits, for number summaries: "nan", "inf", "-inf", "0";
// otherwise, with e = floor(log10 |value|) taken before rounding, scientific
// form with three mantissa decimals when e < -4 or e > 3, else fixed form
// with 3 - e decimals; both rounded from the exact binary value (ties to
// even), then trailing zeros and a trailing "." are dropped from the digits.
// 12345.6 -> "1.235e+04", 0.00001 -> "1e-05", 1234.5 -> "1234",
// 3.14159 -> "3.142", 9999.6 -> "10000".
std::string format_sig4(double value);

// A value as plain text: "nan", "inf", "-inf"; a whole number below 1e16 in
// magnitude as an integer (3.0 -> "3", -0.0 -> "0"); anything else as
// format_shortest writes it (0.1 -> "0.1", 1e20 -> "100000000000000000000").
std::string format_plain(double value);

}  // namespace pendrel
