/*
 * Turns an array of items into per-key columns. Each column holds the row indices where its key
 * appears and pointers to those values, plus a float vector for fields whose first non-null value
 * is a number. collect_field_columns handles every key in one pass, trying the previous row's key
 * order before falling back to a hash lookup, then sorts the columns by name so find_column can
 * binary-search them. collect_field_column builds a single column by looking the key up directly.
 * Columns hold views and pointers into the items, which must stay in place while the columns are
 * used.
 */
#include "core/transforms/smart_crusher/field_column.h"

#include <algorithm>
#include <limits>
#include <numeric>
#include <optional>
#include <utility>

#include "absl/container/flat_hash_map.h"
#include "core/transforms/smart_crusher/json_number.h"

namespace pendrel::transforms::smart_crusher {
namespace {

// Stands in for values that do not read as finite numbers, so numbers stays the same length as
// values and index i still lines up.
constexpr double kNotANumber = std::numeric_limits<double>::quiet_NaN();

void append(FieldColumn& column, std::size_t row, const json::Value& value) {
  column.rows.push_back(row);
  column.values.push_back(&value);
}

// Reads the numbers of a numeric field; other fields need none.
void read_numbers(FieldColumn& column) {
  const auto first = std::find_if(column.values.begin(), column.values.end(),
                                  [](const json::Value* value) { return !value->is_null(); });
  // A column of only nulls, or one whose first non-null value is not a number, gets no numbers. A
  // later non-number in a numeric column becomes NaN: [null, 3, "x"] gives [NaN, 3, NaN].
  if (first == column.values.end() || !(*first)->is_number()) return;
  column.numbers.reserve(column.size());
  for (const json::Value* value : column.values) {
    const std::optional<double> number = finite_float(*value);
    column.numbers.push_back(number ? *number : kNotANumber);
  }
}

}  // namespace

std::vector<FieldColumn> collect_field_columns(std::span<const json::Value> items) {
  std::vector<FieldColumn> columns;
  absl::flat_hash_map<std::string_view, std::size_t> column_of_key;
  // The previous object's keys by position, with their column.
  std::vector<std::pair<std::string_view, std::size_t>> previous_shape;
  for (std::size_t row = 0; row < items.size(); ++row) {
    if (!items[row].is_object()) continue;
    const std::span<const json::Member> members = items[row].members();
    for (std::size_t position = 0; position < members.size(); ++position) {
      const std::string_view key = members[position].key();
      std::size_t column;
      // Fast path: the same key at the same position as in the previous object reuses that column
      // without hashing.
      if (position < previous_shape.size() && previous_shape[position].first == key) {
        column = previous_shape[position].second;
      } else {
        // For a key seen before, try_emplace returns its existing column. For a new key it records
        // index columns.size(), which the emplace_back below then fills, so the index matches.
        const auto [it, inserted] = column_of_key.try_emplace(key, columns.size());
        if (inserted) {
          // Most keys are in most rows: room for every row saves regrowing.
          FieldColumn& added = columns.emplace_back(FieldColumn{key, {}, {}, {}});
          // A key first seen at this row can appear in at most items.size() - row rows.
          added.rows.reserve(items.size() - row);
          added.values.reserve(items.size() - row);
        }
        column = it->second;
        // The cache slot takes this row's key, so the next row is compared against this shape.
        // Stale slots past a shorter row still pair a key with its own column, so a hit on one is
        // still correct.
        if (position < previous_shape.size()) {
          previous_shape[position] = {key, column};
        } else {
          previous_shape.emplace_back(key, column);
        }
      }
      append(columns[column], row, members[position].value());
    }
  }
  // Columns are created in first-seen order; sorting them afterwards is what find_column relies
  // on. Moving the columns leaves their pointers valid, since those point into the items.
  for (FieldColumn& column : columns) read_numbers(column);
  std::sort(columns.begin(), columns.end(),
            [](const FieldColumn& a, const FieldColumn& b) { return a.name < b.name; });
  return columns;
}

const FieldColumn* find_column(std::span<const FieldColumn> columns, std::string_view name) {
  const auto it = std::lower_bound(columns.begin(), columns.end(), name,
                                   [](const FieldColumn& column, std::string_view key) { return column.name < key; });
  return it != columns.end() && it->name == name ? &*it : nullptr;
}

// Looks the key up in each item without the shape cache; rows stay ascending because the items are
// scanned in order.
FieldColumn collect_field_column(std::string_view name, std::span<const json::Value> items) {
  FieldColumn column{name, {}, {}, {}};
  for (std::size_t row = 0; row < items.size(); ++row) {
    if (const json::Value* value = items[row].find(name)) append(column, row, *value);
  }
  read_numbers(column);
  return column;
}

}  // namespace pendrel::transforms::smart_crusher
