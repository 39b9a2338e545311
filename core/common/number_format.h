// Locale-free number formatting shared by every text the core writes.
#pragma once

#include <string>

namespace pendrel {

// The shortest digits that read back as exactly `value`, written in plain
// positional notation without an exponent and without a trailing ".0":
// 0.1 -> "0.1", 2.0 -> "2", 1e20 -> "100000000000000000000",
// 1e-7 -> "0.0000001", -0.0 -> "-0", NaN -> "NaN", infinity -> "inf".
std::string format_shortest(double value);

}  // namespace pendrel
