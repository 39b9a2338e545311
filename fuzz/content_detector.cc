// The pattern detector and the detection chain (its learned tier replaced by
// stand-ins, the model being no parser of the input) on arbitrary bytes:
// answers are deterministic, confidences lie in 0..1, the dict-array test
// agrees with the strict JSON reader on the text trimmed of white space, and
// the chain answers diff exactly for the texts the unified-diff tier accepts.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "core/json/reader.h"
#include "core/json/value.h"
#include "core/text/unicode.h"
#include "core/transforms/content_detector/content_detector.h"
#include "core/transforms/detection/detection.h"
#include "core/transforms/detection/unified_diff.h"
#include "fuzz/check.h"

namespace {

namespace cd = pendrel::transforms::content_detector;
namespace det = pendrel::transforms::detection;

det::ClassifyResult learned_says_text(std::string_view) { return det::ContentType::kText; }
det::ClassifyResult learned_fails(std::string_view) { return det::TierError{"magika inference failed: stand-in"}; }

bool is_array_of_objects(std::string_view text) {
  const std::optional<pendrel::json::Value> value = pendrel::json::parse(text);
  if (!value || !value->is_array() || value->size() == 0) return false;
  for (const pendrel::json::Value& item : value->items()) {
    if (!item.is_object()) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const cd::DetectionResult result = cd::detect_with_patterns(text);
  const cd::DetectionResult again = cd::detect_with_patterns(text);
  FUZZ_CHECK(result.content_type == again.content_type && result.confidence == again.confidence);
  FUZZ_CHECK(result.metadata.size() == again.metadata.size());
  for (std::size_t i = 0; i < result.metadata.size(); ++i) {
    FUZZ_CHECK(result.metadata[i].first == again.metadata[i].first);
    FUZZ_CHECK(result.metadata[i].second == again.metadata[i].second);
  }
  FUZZ_CHECK(result.confidence >= 0.0 && result.confidence <= 1.0);
  FUZZ_CHECK(cd::is_json_array_of_dicts(text) == is_array_of_objects(pendrel::text::trim_white_space(text)));

  const bool diff = det::is_unified_diff(text);
  FUZZ_CHECK(diff == det::is_unified_diff(text));
  for (const det::LearnedTier learned : {&learned_says_text, &learned_fails}) {
    const det::ChainAnswer answer = det::detect_with(text, learned);
    if (text.empty()) {
      FUZZ_CHECK(answer.tier == det::AnsweringTier::kEmpty && answer.content_type == det::ContentType::kText);
      continue;
    }
    FUZZ_CHECK(answer.tier == (diff ? det::AnsweringTier::kUnifiedDiff : det::AnsweringTier::kFallback));
    FUZZ_CHECK(answer.content_type == (diff ? det::ContentType::kDiff : det::ContentType::kText));
  }
  return 0;
}
