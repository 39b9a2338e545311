// Test helper: JSON text to a value, failing the test when it does not parse.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string_view>
#include <utility>

#include "core/json/reader.h"
#include "core/json/value.h"

namespace pendrel::test_support {

inline json::Value parse_json(std::string_view text) {
  std::optional<json::Value> value = json::parse(text);
  EXPECT_TRUE(value.has_value()) << text;
  return value ? std::move(*value) : json::Value();
}

}  // namespace pendrel::test_support
