// Bulk construction of values for the reader (internal to core/json).
#pragma once

#include <cstddef>
#include <string_view>

#include "core/json/value.h"

namespace pendrel::json {

class ValueBuilder {
 public:
  // A number whose text the caller has already checked.
  static Value trusted_number(std::string_view text) {
    Value v;
    v.set_text(Kind::kNumber, text);
    return v;
  }

  // An array that takes over the `n` values at `items`. The values are moved
  // bitwise: afterwards the caller must forget them without destroying them.
  static Value adopt_array(Value* items, std::size_t n);

  // An object that takes over `n` members laid out as 2n values (key, value,
  // key, value, ...; every key a string), moved bitwise as above. A repeated
  // key keeps the position of its first occurrence and the value of its last.
  static Value adopt_object(Value* pairs, std::size_t n);
};

}  // namespace pendrel::json
