// Inference of a table column's type and nullability from its values.
#pragma once

#include <optional>
#include <string_view>

#include "core/json/value.h"
#include "core/transforms/smart_crusher/compaction/model.h"

namespace pendrel::transforms::smart_crusher::compaction {

// "int" for a number text with no fraction and no exponent whose value fits a
// signed or an unsigned 64-bit integer (so 18446744073709551615 and
// -9223372036854775808 are ints); "float" for any other number text.
ColumnType number_column_type(std::string_view number_text);

// The type of a value that is not null: string, bool, json (arrays and
// objects), or int/float for numbers.
ColumnType value_column_type(const json::Value& value);

// Accumulates the values of one column in row order. A missing key or a JSON
// null makes the column nullable and is not typed; the first typed value sets
// the type, and any later value of another type makes it "json"; a column with
// no typed value is "string".
class ColumnTyping {
 public:
  void add_missing() noexcept { nullable_ = true; }
  // A present value of the row (null included).
  void add_value(const json::Value& value);

  ColumnType type() const noexcept { return type_.value_or(ColumnType::kString); }
  bool nullable() const noexcept { return nullable_; }

 private:
  void add_type(ColumnType type) noexcept {
    if (!type_) type_ = type;
    else if (*type_ != type) type_ = ColumnType::kJson;
  }

  std::optional<ColumnType> type_;
  bool nullable_ = false;
};

}  // namespace pendrel::transforms::smart_crusher::compaction
