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

}  // namespace pendrel
