// The values of every field of an array of objects, gathered in one pass so
// that each consumer (statistics, detectors, outliers) reads them without
// looking keys up again.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

#include "core/json/value.h"

namespace pendrel::transforms::smart_crusher {

// The values stored under one key, in item order: value i sits in item
// rows[i]. For a numeric field (its first non-null value is a number),
// `numbers[i]` is value i's finite float when it is a JSON number that reads
// as one (see json_number.h), else NaN; other fields leave `numbers` empty.
// Views point into the items, which must outlive the column.
struct FieldColumn {
  std::string_view name;
  std::vector<std::size_t> rows;
  std::vector<const json::Value*> values;
  std::vector<double> numbers;

  std::size_t size() const { return values.size(); }
};

// One column per key found in any object item, ordered by key (byte order).
// Items that are not objects contribute nothing.
//
// Performance notes: rows of one array nearly always repeat the previous
// row's keys in the same order, so each member's key is first compared with
// the key at the same position of the previous row and only hashed on a
// mismatch.
std::vector<FieldColumn> collect_field_columns(std::span<const json::Value> items);

// The column named `name` among columns ordered by name, or nullptr.
const FieldColumn* find_column(std::span<const FieldColumn> columns, std::string_view name);

// The column of the single key `name` (empty when no object item has it).
FieldColumn collect_field_column(std::string_view name, std::span<const json::Value> items);

}  // namespace pendrel::transforms::smart_crusher
