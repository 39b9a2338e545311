/*
 * Classifies text as a JSON array, diff, HTML, search output, build log, source code or plain text
 * through a cascade of tiers. Each tier returns a result only when its confidence reaches its
 * acceptance constant. detect_with_patterns runs the tiers in a fixed order and the first answer
 * wins, so earlier tiers shadow later ones. The JSON tier sees the trimmed text and the diff tier
 * the whole text, up to 500 lines. The remaining tiers share a 3000-byte sample split into at most
 * 200 lines. Compiled patterns live in process-wide statics built on first use.
 */
#include "core/transforms/content_detector/content_detector.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>

#include "core/common/fault.h"
#include "core/json/reader.h"
#include "core/text/lines.h"
#include "core/text/regex.h"
#include "core/text/unicode.h"

namespace pendrel::transforms::content_detector {
namespace {

constexpr std::size_t kDiffLines = 500;
constexpr std::size_t kSampleBytes = 3000;
constexpr std::size_t kSearchLines = 100;
// Also caps the split of the sample in detect_with_patterns, so the search and code tiers, which
// stop at 100 lines, never receive more than 200 lines.
constexpr std::size_t kBuildLines = 200;
constexpr std::size_t kCodeLines = 100;

constexpr double kDiffAccept = 0.7;
constexpr double kHtmlAccept = 0.7;
constexpr double kSearchAccept = 0.6;
constexpr double kBuildAccept = 0.5;
constexpr double kCodeAccept = 0.5;

struct Patterns {
  text::Regex diff_header{
      "^(diff --git|diff --combined |diff --cc |--- a/|@@\\s+-\\d+,\\d+\\s+\\+\\d+,\\d+\\s+@@|"
      "@@@+\\s+-\\d+(?:,\\d+)?\\s+(?:-\\d+(?:,\\d+)?\\s+)+\\+\\d+(?:,\\d+)?\\s+@@@+)",
      "diff header"};
  // The second character may be neither '+' nor '-', so "+++" and "---" file headers are not
  // counted as changes, and neither is a line holding only "+" or "-".
  text::Regex change_line{"^[+-][^+-]", "change line"};
  text::Regex doctype{"(?i)^\\s*<!doctype\\s+html", "doctype"};
  text::Regex html_tag{"(?i)<html[\\s>]", "html tag"};
  text::Regex head_tag{"(?i)<head[\\s>]", "head tag"};
  text::Regex body_tag{"(?i)<body[\\s>]", "body tag"};
  text::Regex structural_tag{
      "(?i)<(div|span|script|style|link|meta|nav|header|footer|aside|article|section|main)[\\s>]",
      "structural tag"};
  // A grep-style line: a first field with no white space or colon, then ":number:".
  text::Regex search_line{"^[^\\s:]+:\\d+:", "search line"};
  // Build-log patterns in table order; the first two count as error matches.
  std::array<text::Regex, 10> log{{
      text::Regex{"(?i)\\b(ERROR|FAIL|FAILED|FATAL|CRITICAL)\\b", "log error"},
      text::Regex{"(?i)\\b(WARN|WARNING)\\b", "log warning"},
      text::Regex{"(?i)\\b(INFO|DEBUG|TRACE)\\b", "log level"},
      text::Regex{"^\\s*\\d{4}-\\d{2}-\\d{2}", "log date"},
      text::Regex{"^\\s*\\[\\d{2}:\\d{2}:\\d{2}\\]", "log time"},
      text::Regex{"^={3,}|^-{3,}", "log rule"},
      text::Regex{"^\\s*PASSED|^\\s*FAILED|^\\s*SKIPPED", "test outcome"},
      text::Regex{"^npm ERR!|^yarn error|^cargo error", "tool error"},
      text::Regex{"Traceback \\(most recent call last\\)", "python traceback"},
      text::Regex{"^\\s*at\\s+[\\w.$]+\\(", "stack frame"},
  }};
};

const Patterns& patterns() {
  static const Patterns compiled;
  return compiled;
}

struct Language {
  std::string_view name;
  std::deque<text::Regex> patterns;  // a deque: a Regex cannot move
};

// Languages in table order, each with its patterns in order.
const std::deque<Language>& languages() {
  // The lambda runs once. Each pattern is named after its language, so a compile failure reports
  // the language.
  static const std::deque<Language> table = [] {
    std::deque<Language> all;
    const auto add = [&](std::string_view name, std::initializer_list<std::string_view> sources) {
      Language& language = all.emplace_back(Language{name, {}});
      for (std::string_view source : sources) language.patterns.emplace_back(source, name);
    };
    add("python", {"^\\s*(def|class|import|from|async def)\\s+\\w+", "^\\s*@\\w+", "^\\s*\"\"\"",
                   "^\\s*if __name__\\s*=="});
    add("javascript", {"^\\s*(function|const|let|var|class|import|export)\\s+", "^\\s*(async\\s+function|=>\\s*\\{)",
                       "^\\s*module\\.exports"});
    add("typescript", {"^\\s*(interface|type|enum|namespace)\\s+\\w+", "^:\\s*(string|number|boolean|any|void)\\b"});
    add("go", {"^\\s*(func|type|package|import)\\s+", "^\\s*func\\s+\\([^)]+\\)\\s+\\w+"});
    add("rust", {"^\\s*(fn|struct|enum|impl|mod|use|pub)\\s+", "^\\s*#\\["});
    add("java", {"^\\s*(public|private|protected)\\s+(class|interface|enum)", "^\\s*@\\w+",
                 "^\\s*package\\s+[\\w.]+;"});
    return all;
  }();
  return table;
}

json::Value count_value(std::size_t n) { return json::Value::integer(static_cast<std::int64_t>(n)); }

// The first 3000 bytes, cut back to the start of a UTF-8 character.
std::string_view sample_of(std::string_view text) {
  if (text.size() <= kSampleBytes) return text;
  std::size_t end = kSampleBytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

bool is_blank(std::string_view line) { return text::trim_white_space(line).empty(); }

std::optional<DetectionResult> json_array_tier(std::string_view trimmed) {
  // A cheap prefix test, so only text that could be an array pays for a full parse.
  if (!trimmed.starts_with('[')) return std::nullopt;
  const std::optional<json::Value> value = json::parse(trimmed);
  if (!value || !value->is_array()) return std::nullopt;
  const auto items = value->items();
  // An empty array is not a dict array and gets 0.8. This tier has no threshold, so any parsed
  // array is answered.
  const bool dict_array =
      !items.empty() && std::all_of(items.begin(), items.end(), [](const json::Value& item) { return item.is_object(); });
  DetectionResult result{ContentType::kJsonArray, dict_array ? 1.0 : 0.8, {}};
  result.metadata.emplace_back("item_count", count_value(items.size()));
  result.metadata.emplace_back("is_dict_array", json::Value::boolean(dict_array));
  return result;
}

std::optional<DetectionResult> diff_tier(std::string_view text) {
  std::size_t headers = 0;
  std::size_t changes = 0;
  for (std::string_view line : text::split_lines(text, kDiffLines)) {
    if (patterns().diff_header.is_match(line)) ++headers;
    if (patterns().change_line.is_match(line)) ++changes;
  }
  if (headers == 0) return std::nullopt;
  // Example: two headers and four change lines give 0.5 + 0.4 + 0.2 = 1.1, capped at 1.0.
  const double confidence =
      std::min(1.0, 0.5 + 0.2 * static_cast<double>(headers) + 0.05 * static_cast<double>(changes));
  if (confidence < kDiffAccept) return std::nullopt;
  DetectionResult result{ContentType::kDiff, confidence, {}};
  result.metadata.emplace_back("header_matches", count_value(headers));
  result.metadata.emplace_back("change_lines", count_value(changes));
  return result;
}

std::optional<DetectionResult> html_tier(std::string_view sample) {
  const Patterns& p = patterns();
  const bool doctype = p.doctype.is_match(sample);
  const bool html_tag = p.html_tag.is_match(sample);
  std::size_t structural = 0;
  p.structural_tag.for_each_match(sample, [&](const text::Match&) { ++structural; });
  // The tier is entered only with a doctype, an html tag or at least three structural tags.
  if (!doctype && !html_tag && structural < 3) return std::nullopt;
  // Structural tags add at most 0.3, so without a doctype or html tag the score tops out at 0.3 +
  // 0.1 + 0.1 = 0.5, below 0.7. A doctype plus an html tag already gives 0.8.
  const double confidence = std::min(1.0, (doctype ? 0.5 : 0.0) + (html_tag ? 0.3 : 0.0) +
                                              (p.head_tag.is_match(sample) ? 0.1 : 0.0) +
                                              (p.body_tag.is_match(sample) ? 0.1 : 0.0) +
                                              std::min(0.03 * static_cast<double>(structural), 0.3));
  if (confidence < kHtmlAccept) return std::nullopt;
  DetectionResult result{ContentType::kHtml, confidence, {}};
  result.metadata.emplace_back("has_doctype", json::Value::boolean(doctype));
  result.metadata.emplace_back("has_html_tag", json::Value::boolean(html_tag));
  result.metadata.emplace_back("structural_tags", count_value(structural));
  return result;
}

std::optional<DetectionResult> search_tier(const std::vector<std::string_view>& lines) {
  std::size_t matching = 0;
  std::size_t total = 0;
  for (std::size_t i = 0; i < lines.size() && i < kSearchLines; ++i) {
    // Blank lines count toward neither matching nor total.
    const std::string_view trimmed = text::trim_white_space(lines[i]);
    if (trimmed.empty()) continue;
    ++total;
    if (patterns().search_line.is_match(trimmed)) ++matching;
  }
  if (matching == 0 || total == 0) return std::nullopt;
  const double share = static_cast<double>(matching) / static_cast<double>(total);
  if (share < 0.3) return std::nullopt;
  // Reaching 0.6 needs a share of at least a third: 4 matches in 10 lines give 0.4 + 0.24 = 0.64.
  const double confidence = std::min(1.0, 0.4 + 0.6 * share);
  if (confidence < kSearchAccept) return std::nullopt;
  DetectionResult result{ContentType::kSearch, confidence, {}};
  result.metadata.emplace_back("matching_lines", count_value(matching));
  result.metadata.emplace_back("total_lines", count_value(total));
  return result;
}

std::optional<DetectionResult> build_tier(const std::vector<std::string_view>& lines) {
  const auto& log = patterns().log;
  std::size_t matched = 0;
  std::size_t errors = 0;
  std::size_t total = 0;
  for (std::size_t i = 0; i < lines.size() && i < kBuildLines; ++i) {
    const std::string_view line = lines[i];
    if (!is_blank(line)) ++total;
    // Patterns are tried in table order and only the first hit counts, so a line adds at most one
    // match. A hit on pattern 0 or 1 (error or warning words) also counts as an error.
    for (std::size_t k = 0; k < log.size(); ++k) {
      if (!log[k].is_match(line)) continue;
      ++matched;
      if (k <= 1) ++errors;
      break;
    }
  }
  if (matched == 0 || total == 0) return std::nullopt;
  const double share = static_cast<double>(matched) / static_cast<double>(total);
  if (share < 0.1) return std::nullopt;
  // Example: 4 matches among 20 non-blank lines, 2 of them errors, give 0.3 + 0.1 + 0.1 = 0.5,
  // exactly the threshold.
  const double confidence = std::min(1.0, 0.3 + 0.5 * share + 0.05 * static_cast<double>(errors));
  if (confidence < kBuildAccept) return std::nullopt;
  DetectionResult result{ContentType::kBuild, confidence, {}};
  result.metadata.emplace_back("pattern_matches", count_value(matched));
  result.metadata.emplace_back("error_matches", count_value(errors));
  result.metadata.emplace_back("total_lines", count_value(total));
  return result;
}

std::optional<DetectionResult> source_code_tier(const std::vector<std::string_view>& lines) {
  // Scores in the order in which languages first score.
  std::vector<std::pair<std::string_view, std::size_t>> scores;
  std::size_t non_blank = 0;
  for (std::size_t i = 0; i < lines.size() && i < kCodeLines; ++i) {
    const std::string_view line = lines[i];
    if (!is_blank(line)) ++non_blank;
    // A line can score for several languages: "class Foo" hits both the python and javascript
    // patterns, and "@name" hits both python and java.
    for (const Language& language : languages()) {
      const bool hit = std::any_of(language.patterns.begin(), language.patterns.end(),
                                   [&](const text::Regex& pattern) { return pattern.is_match(line); });
      if (!hit) continue;
      auto it = std::find_if(scores.begin(), scores.end(), [&](const auto& s) { return s.first == language.name; });
      if (it == scores.end()) {
        scores.emplace_back(language.name, 1);
      } else {
        ++it->second;
      }
    }
  }
  if (scores.empty()) return std::nullopt;
  auto best = scores.begin();
  for (auto it = scores.begin(); it != scores.end(); ++it) {
    if (it->second > best->second) best = it;
  }
  // The leading language needs at least three hits.
  if (best->second <= 2) return std::nullopt;
  const double score = static_cast<double>(best->second);
  const double lines_seen = static_cast<double>(std::max<std::size_t>(non_blank, 1));
  // Example: 3 hits over 10 non-blank lines give 0.4 + 0.12 + 0.06 = 0.58. The max with 1 keeps
  // the division away from zero.
  const double confidence = std::min(1.0, 0.4 + 0.4 * score / lines_seen + 0.02 * score);
  if (confidence < kCodeAccept) return std::nullopt;
  DetectionResult result{ContentType::kSourceCode, confidence, {}};
  result.metadata.emplace_back("language", json::Value::string(best->first));
  result.metadata.emplace_back("pattern_matches", count_value(best->second));
  return result;
}

}  // namespace

// A linear scan that returns the first entry with the key.
const json::Value* DetectionResult::find(std::string_view key) const {
  for (const auto& [name, value] : metadata) {
    if (name == key) return &value;
  }
  return nullptr;
}

DetectionResult detect_with_patterns(std::string_view text) {
  const std::string_view trimmed = text::trim_white_space(text);
  // Empty or white-space-only text is answered with confidence 0.0, unlike the 0.5 of the final
  // fallback.
  if (trimmed.empty()) return DetectionResult{ContentType::kText, 0.0, {}};
  if (auto result = json_array_tier(trimmed)) return std::move(*result);
  if (auto result = diff_tier(text)) return std::move(*result);
  const std::string_view sample = sample_of(text);
  if (auto result = html_tier(sample)) return std::move(*result);
  // Split once here and shared by the last three tiers.
  const std::vector<std::string_view> lines = text::split_lines(sample, kBuildLines);
  if (auto result = search_tier(lines)) return std::move(*result);
  if (auto result = build_tier(lines)) return std::move(*result);
  if (auto result = source_code_tier(lines)) return std::move(*result);
  return DetectionResult{ContentType::kText, 0.5, {}};
}

// Runs the whole cascade, so text that any tier recognises as something other than a JSON array
// returns false.
bool is_json_array_of_dicts(std::string_view text) {
  const DetectionResult result = detect_with_patterns(text);
  if (result.content_type != ContentType::kJsonArray) return false;
  const json::Value* flag = result.find("is_dict_array");
  // The flag must exist and be a boolean before it is read.
  return flag != nullptr && flag->is_bool() && flag->as_bool();
}

}  // namespace pendrel::transforms::content_detector
