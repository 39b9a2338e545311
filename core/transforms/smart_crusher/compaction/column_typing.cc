/*
 * Maps JSON values to column types, treating a number as int only when its text is a whole number
 * within 64-bit range; ColumnTyping::add_value applies this to each non-null value.
 */
#include "core/transforms/smart_crusher/compaction/column_typing.h"

#include <charconv>
#include <cstdint>
#include <limits>
#include <system_error>

namespace pendrel::transforms::smart_crusher::compaction {

ColumnType number_column_type(std::string_view number_text) {
  // A byte loop: find_first_of would call memchr for every byte.
  for (const char c : number_text) {
    // Any fraction or exponent marks float, even "1.0" or "1e2" whose value is whole.
    if (c == '.' || c == 'e' || c == 'E') return ColumnType::kFloat;
  }
  const bool negative = !number_text.empty() && number_text.front() == '-';
  const std::string_view digits = negative ? number_text.substr(1) : number_text;
  std::uint64_t magnitude = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
  // from_chars fails on overflow, so "18446744073709551616" (one past the unsigned maximum)
  // becomes float; leftover bytes or an empty digit run do too.
  if (error != std::errc() || end != digits.data() + digits.size() || digits.empty()) return ColumnType::kFloat;
  // The most negative signed 64-bit integer has a magnitude one above the
  // largest positive one.
  constexpr std::uint64_t kMostNegativeMagnitude =
      static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1;
  // "-9223372036854775808" has magnitude 2^63 and stays int; "-9223372036854775809" is float.
  if (negative && magnitude > kMostNegativeMagnitude) return ColumnType::kFloat;
  return ColumnType::kInt;
}

ColumnType value_column_type(const json::Value& value) {
  switch (value.kind()) {
    case json::Kind::kNumber: return number_column_type(value.text());
    case json::Kind::kString: return ColumnType::kString;
    case json::Kind::kBool: return ColumnType::kBool;
    default: return ColumnType::kJson;
  }
}

void ColumnTyping::add_value(const json::Value& value) {
  if (value.is_null()) {
    // Null only marks nullability, so a column of nulls and ints stays int.
    nullable_ = true;
    return;
  }
  add_type(value_column_type(value));
}

}  // namespace pendrel::transforms::smart_crusher::compaction
