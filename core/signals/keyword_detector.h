// Keyword signals for single lines: does a line carry an error, a warning, an
// important note, a security term or (in prose) a markdown heading, and how
// much does that matter? Plus the laxer question whether a text holds any
// error indicator at all.
//
// The keyword data is fixed and lives in one registry that the host can read
// back, so the words are declared once.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/text/aho_corasick.h"

namespace pendrel::signals {

// The six keyword lists, all lower-case ASCII, in their fixed order.
struct KeywordRegistry {
  std::vector<std::string> error;
  std::vector<std::string> warning;
  std::vector<std::string> importance;
  std::vector<std::string> security;
  std::vector<std::string> markdown_prefixes;
  std::vector<std::string> error_indicators;

  // The built-in registry (a fresh copy on every call).
  static KeywordRegistry defaults();
};

enum class KeywordCategory : std::uint8_t { kError, kWarning, kImportance, kSecurity, kMarkdown, kNone };

// Where a line comes from; decides which categories are looked for.
enum class KeywordContext : std::uint8_t { kText, kSearch, kDiff, kLog };

// The host spelling ("text", "search", "diff", "log"; exact, lower-case), or
// nothing for any other text.
std::optional<KeywordContext> parse_keyword_context(std::string_view name);

// "error", "warning", "importance", "security", "markdown"; empty for none.
std::string_view category_name(KeywordCategory category);

// The verdict on one line. Priorities and confidences are single precision.
struct KeywordScore {
  KeywordCategory category = KeywordCategory::kNone;
  float priority = 0.0f;
  float confidence = 0.0f;

  friend bool operator==(const KeywordScore&, const KeywordScore&) = default;
};

// Fixed priority and confidence of a category (0 and 0 for none).
KeywordScore score_of(KeywordCategory category);

// The one-method scoring interface that line compressors hold.
class LineScorer {
 public:
  virtual ~LineScorer() = default;
  virtual KeywordScore score(std::string_view line, KeywordContext context) const = 0;
};

class KeywordDetector final : public LineScorer {
 public:
  // Throws InternalFault if an automaton cannot be built.
  explicit KeywordDetector(KeywordRegistry registry);

  KeywordDetector(const KeywordDetector&) = delete;
  KeywordDetector& operator=(const KeywordDetector&) = delete;

  // Error/importance first (whichever keyword comes first in the line); then,
  // for diffs, security only; for the other contexts warning, and for prose a
  // markdown prefix at byte 0. A keyword counts only when the bytes on both
  // sides are not ASCII letters, digits or '_'. Pure; safe from any thread.
  KeywordScore score(std::string_view line, KeywordContext context) const override;

  // True when any error indicator occurs anywhere, even inside a word.
  bool has_error_indicator(std::string_view text) const;

  const KeywordRegistry& registry() const { return registry_; }

  // The process-wide detector over the built-in registry, built on first use.
  static const KeywordDetector& default_instance();

 private:
  KeywordRegistry registry_;
  text::AhoCorasick error_or_importance_;
  std::vector<KeywordCategory> error_or_importance_categories_;
  text::AhoCorasick warning_;
  text::AhoCorasick security_;
  text::AhoCorasick indicators_;
};

}  // namespace pendrel::signals
