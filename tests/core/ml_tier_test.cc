// The learned tier's label mapping and the content-type names. Classification
// itself is compared with the classifier's Python package by
// tests/python/test_ml_tier_labels.py.
#include <string>
#include <variant>

#include <gtest/gtest.h>

#include "core/transforms/detection/content_type.h"
#include "core/transforms/detection/ml_tier.h"

namespace pendrel::transforms::detection {
namespace {

TEST(MlTier, LabelMapping) {
  struct Case {
    const char* label;
    ContentType type;
  } cases[] = {
      {"json", ContentType::kJsonArray},   {"jsonl", ContentType::kJsonArray},
      {"diff", ContentType::kDiff},        {"html", ContentType::kHtml},
      {"xml", ContentType::kHtml},         {"python", ContentType::kSourceCode},
      {"dockerfile", ContentType::kSourceCode}, {"yaml", ContentType::kSourceCode},
      {"c", ContentType::kSourceCode},     {"powershell", ContentType::kSourceCode},
      {"markdown", ContentType::kText},    {"txt", ContentType::kText},
      {"unknown", ContentType::kText},     {"csv", ContentType::kText},
      {"JSON", ContentType::kText},        {"", ContentType::kText},
      {"svg", ContentType::kText},         {"pythonbytecode", ContentType::kText},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(content_type_for_label(c.label), c.type) << c.label;
  }
}

TEST(MlTier, ContentTypeNamesInTagOrder) {
  const char* names[] = {"json_array", "source_code", "search", "build", "diff", "html", "text"};
  for (int value = 0; value < 7; ++value) {
    EXPECT_EQ(content_type_name(static_cast<ContentType>(value)), names[value]);
  }
}

TEST(MlTier, EmptyTextIsTextWithoutASession) {
  // The runtime path is read once, at the first session build: the error
  // naming the second path shows that the empty text built nothing.
  ::setenv("ORT_DYLIB_PATH", "/first/libonnxruntime.so", 1);
  const ClassifyResult result = classify("");
  ASSERT_TRUE(std::holds_alternative<ContentType>(result));
  EXPECT_EQ(std::get<ContentType>(result), ContentType::kText);
  ::setenv("ORT_DYLIB_PATH", "/nonexistent/libonnxruntime.so", 1);
  const ClassifyResult failed = classify("def f():\n    return 1\n");
  ASSERT_TRUE(std::holds_alternative<TierError>(failed));
  EXPECT_EQ(std::get<TierError>(failed).text,
            "magika session init failed: ORT_DYLIB_PATH points to a missing ONNX Runtime library: "
            "/nonexistent/libonnxruntime.so");
  // Final for the process.
  EXPECT_EQ(std::get<TierError>(classify("{\"a\": 1}")).text, std::get<TierError>(failed).text);
}

}  // namespace
}  // namespace pendrel::transforms::detection
