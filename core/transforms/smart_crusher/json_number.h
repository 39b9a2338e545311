// The float value of a JSON number, as the statistics read it.
#pragma once

#include <optional>
#include <string_view>

#include "core/json/value.h"

namespace pendrel::transforms::smart_crusher {

// The value of a JSON number text as a finite 64-bit float, read locale-free
// and correctly rounded. Nothing when the text does not read as a number or
// its magnitude is beyond the largest float (1e400); huge integers read as the
// nearest float, and magnitudes below the smallest float read as zero of the
// same sign (1e-400 gives 0.0), as any float reader rounds them.
std::optional<double> parse_finite_float(std::string_view number_text);

// The finite float value of `value` when it is a JSON number; nothing for any
// other kind of value or a number beyond the float range.
inline std::optional<double> finite_float(const json::Value& value) {
  if (!value.is_number()) return std::nullopt;
  return parse_finite_float(value.text());
}

}  // namespace pendrel::transforms::smart_crusher
