#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/json/writer.h"
#include "core/transforms/content_detector/content_detector.h"

namespace pendrel::transforms::content_detector {
namespace {

using detection::content_type_name;

// "name=value" pairs of the metadata in order, values as display text.
std::string metadata_text(const DetectionResult& result) {
  std::string out;
  for (const auto& [key, value] : result.metadata) {
    if (!out.empty()) out += ' ';
    out += key + "=" + json::to_display_text(value);
  }
  return out;
}

std::string repeat(std::string_view line, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out.append(line).append("\n");
  return out;
}

TEST(ContentDetector, TiersConfidencesAndMetadata) {
  struct Case {
    std::string name;
    std::string text;
    std::string_view type;
    double confidence;
    std::string metadata;
  };
  const Case cases[] = {
      {"empty", "", "text", 0.0, ""},
      {"white space only", " \n\t\u3000", "text", 0.0, ""},
      {"prose", "Nothing to see here.", "text", 0.5, ""},
      {"array of objects", "  [{\"a\":1},{\"b\":2}]\n", "json_array", 1.0, "item_count=2 is_dict_array=True"},
      {"array of numbers", "[1,2,3]", "json_array", 0.8, "item_count=3 is_dict_array=False"},
      {"empty array", "[]", "json_array", 0.8, "item_count=0 is_dict_array=False"},
      {"one git header", "diff --git a/x b/x\n", "diff", 0.7, "header_matches=1 change_lines=0"},
      {"header and three additions", "diff --git a/x b/x\n+a\n+b\n+c\n", "diff", 0.85,
       "header_matches=1 change_lines=3"},
      {"html document", "<!DOCTYPE html>\n<html>\n<body><div>x</div></body></html>", "html", 0.93,
       "has_doctype=True has_html_tag=True structural_tags=1"},
      {"three grep lines", "a.py:1:x\nb.py:2:y\nc.py:3:z\n", "search", 1.0, "matching_lines=3 total_lines=3"},
      {"build log", "ERROR: disk full\nWARNING: low memory\nstep two\n", "build", 0.3 + 0.5 * 2.0 / 3.0 + 0.1,
       "pattern_matches=2 error_matches=2 total_lines=3"},
      {"three python defs", "def a():\n    pass\ndef b():\n    pass\ndef c():\n    pass\n", "source_code",
       0.4 + 0.4 * 3.0 / 6.0 + 0.06, "language=python pattern_matches=3"},
  };
  for (const Case& c : cases) {
    const DetectionResult result = detect_with_patterns(c.text);
    EXPECT_EQ(content_type_name(result.content_type), c.type) << c.name;
    EXPECT_DOUBLE_EQ(result.confidence, c.confidence) << c.name;
    EXPECT_EQ(metadata_text(result), c.metadata) << c.name;
  }
}

TEST(ContentDetector, TiersBelowTheirThresholdFallThrough) {
  // One grep line in four non-blank lines: ratio 0.25 is not search.
  EXPECT_NE(detect_with_patterns("a.py:1:x\nplain\nwords\nhere\n").content_type, ContentType::kSearch);
  // Two Python definitions are not enough for source code; three are (above).
  EXPECT_EQ(detect_with_patterns("def a():\n    pass\ndef b():\n    pass\n").content_type, ContentType::kText);
  // Text starting with "[" that is not JSON goes on to the later tiers.
  EXPECT_EQ(detect_with_patterns("[not json").content_type, ContentType::kText);
  // Two structural tags without a document tag are not enough for html.
  EXPECT_EQ(detect_with_patterns("<div>a</div><span>b</span>").content_type, ContentType::kText);
}

TEST(ContentDetector, LaterTiersReadOnlyTheSample) {
  // A grep line after 3000 bytes of prose is not seen by the search tier.
  std::string text = repeat(std::string(99, 'x'), 31);
  text += repeat("a.py:1:x", 5);
  EXPECT_EQ(detect_with_patterns(text).content_type, ContentType::kText);
  // The sample is cut back to a character boundary: a 3-byte character
  // across byte 3000 must not be split (nothing to assert but no fault).
  std::string multibyte(2999, 'a');
  multibyte += "\xE2\x82\xAC tail";
  EXPECT_EQ(detect_with_patterns(multibyte).content_type, ContentType::kText);
}

TEST(ContentDetector, JsonArrayOfDicts) {
  struct Case {
    std::string_view text;
    bool expected;
  };
  const Case cases[] = {
      {"[{\"a\":1},{\"b\":2}]", true}, {"[]", false},          {"[{\"a\":1},3]", false},
      {"{\"a\":1}", false},            {"[{\"a\":1}", false}, {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_json_array_of_dicts(c.text), c.expected) << c.text;
}

TEST(ContentDetector, SharedByThreads) {
  const std::string diff = "diff --git a/x b/x\n+a\n+b\n+c\n";
  std::vector<std::thread> threads;
  std::vector<int> wrong(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) wrong[t] += detect_with_patterns(diff).content_type != ContentType::kDiff;
    });
  }
  for (auto& thread : threads) thread.join();
  for (int count : wrong) EXPECT_EQ(count, 0);
}

}  // namespace
}  // namespace pendrel::transforms::content_detector
