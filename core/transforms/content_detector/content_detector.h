// The pattern detector: a cascade of cheap structural and pattern tests that
// says what a piece of content is, with a confidence and a bag of figures.
// The live-zone dispatcher routes request items with it, and the host's
// is_json_array_of_dicts reads its metadata.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json/value.h"
#include "core/transforms/detection/content_type.h"

namespace pendrel::transforms::content_detector {

using detection::ContentType;

// What a detector answers.
struct DetectionResult {
  ContentType content_type = ContentType::kText;
  double confidence = 0.0;  // 0.0 .. 1.0
  // Figures of the tier that answered, in insertion order.
  std::vector<std::pair<std::string, json::Value>> metadata;

  // The value under `key`, or nullptr.
  const json::Value* find(std::string_view key) const;
};

// Runs the tiers in order (JSON array, diff, HTML, search results, build
// log, source code) and returns the first whose confidence reaches its
// acceptance threshold; otherwise text with confidence 0.5 (0.0 for text
// that is empty or white space only). Only the first 500 lines are read for
// the diff tier and only the first 3000 bytes for the later tiers. Any bytes
// are accepted; never throws on input. Thread-safe.
DetectionResult detect_with_patterns(std::string_view text);

// True when `text` is a JSON array whose elements are all objects (and there
// is at least one): the pattern detector answers json_array with
// "is_dict_array" true.
bool is_json_array_of_dicts(std::string_view text);

}  // namespace pendrel::transforms::content_detector
