/*
 * Builds one keyword detector from a registry and scores single lines against it. The constructor
 * compiles four ASCII-case-insensitive automata (error and importance words together, then
 * warning, security and error indicators) and a table mapping each pattern of the combined
 * automaton to its category. score then consults them in a fixed order chosen by the context.
 * score_of supplies the fixed priority and confidence of the category found.
 */
#include "core/signals/keyword_detector.h"

#include <exception>

#include "core/common/fault.h"

namespace pendrel::signals {
namespace {

constexpr const char* kKeywordBuildFault = "keyword automaton must build (static input)";
constexpr const char* kIndicatorBuildFault = "indicator automaton must build (static input)";

// Any exception from building the automaton, such as std::invalid_argument for an empty keyword,
// is turned into InternalFault carrying the given message.
text::AhoCorasick build_automaton(const std::vector<std::string>& patterns, const char* fault) {
  try {
    return text::AhoCorasick(std::span<const std::string>(patterns), /*ascii_case_insensitive=*/true);
  } catch (const std::exception&) {
    throw InternalFault(fault);
  }
}

// The order of the result, all of a then all of b, is what the category table built in the
// constructor indexes by.
std::vector<std::string> concat(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  std::vector<std::string> out(a);
  out.insert(out.end(), b.begin(), b.end());
  return out;
}

}  // namespace

KeywordRegistry KeywordRegistry::defaults() {
  return KeywordRegistry{
      .error = {"error", "exception", "fail", "failed", "failure", "fatal", "critical", "crash",
                "panic", "abort", "timeout", "denied", "rejected"},
      .warning = {"warn", "warning"},
      .importance = {"important", "note", "todo", "fixme", "hack", "xxx", "bug", "fix"},
      .security = {"security", "auth", "password", "secret"},
      .markdown_prefixes = {"# ", "## ", "### ", "#### ", "**", "> "},
      .error_indicators = {"error", "fail", "exception", "traceback", "fatal", "panic", "crash"},
  };
}

std::optional<KeywordContext> parse_keyword_context(std::string_view name) {
  if (name == "text") return KeywordContext::kText;
  if (name == "search") return KeywordContext::kSearch;
  if (name == "diff") return KeywordContext::kDiff;
  if (name == "log") return KeywordContext::kLog;
  return std::nullopt;
}

std::string_view category_name(KeywordCategory category) {
  switch (category) {
    case KeywordCategory::kError: return "error";
    case KeywordCategory::kWarning: return "warning";
    case KeywordCategory::kImportance: return "importance";
    case KeywordCategory::kSecurity: return "security";
    case KeywordCategory::kMarkdown: return "markdown";
    case KeywordCategory::kNone: break;
  }
  return {};
}

KeywordScore score_of(KeywordCategory category) {
  switch (category) {
    case KeywordCategory::kError: return {category, 0.95f, 0.7f};
    case KeywordCategory::kWarning: return {category, 0.75f, 0.7f};
    case KeywordCategory::kImportance: return {category, 0.6f, 0.7f};
    case KeywordCategory::kSecurity: return {category, 0.85f, 0.7f};
    case KeywordCategory::kMarkdown: return {category, 0.45f, 0.7f};
    case KeywordCategory::kNone: break;
  }
  return {};
}

// The automata read registry_ after it has been moved in, which works because registry_ is
// declared before them.
KeywordDetector::KeywordDetector(KeywordRegistry registry)
    : registry_(std::move(registry)),
      error_or_importance_(build_automaton(concat(registry_.error, registry_.importance), kKeywordBuildFault)),
      warning_(build_automaton(registry_.warning, kKeywordBuildFault)),
      security_(build_automaton(registry_.security, kKeywordBuildFault)),
      indicators_(build_automaton(registry_.error_indicators, kIndicatorBuildFault)) {
  // Pattern indices of the combined automaton follow concat: the first error.size() are errors and
  // the rest importance. With the defaults, index 13 ("important") maps to kImportance.
  error_or_importance_categories_.assign(registry_.error.size(), KeywordCategory::kError);
  error_or_importance_categories_.insert(error_or_importance_categories_.end(),
                                         registry_.importance.size(), KeywordCategory::kImportance);
}

KeywordScore KeywordDetector::score(std::string_view line, KeywordContext context) const {
  if (const auto keyword = error_or_importance_.first_whole_word_match(line)) {
    return score_of(error_or_importance_categories_[keyword->pattern]);
  }
  if (context == KeywordContext::kDiff) {
    // Diffs look for security terms only; warnings and markdown do not apply.
    return security_.first_whole_word_match(line) ? score_of(KeywordCategory::kSecurity) : KeywordScore{};
  }
  if (warning_.first_whole_word_match(line)) return score_of(KeywordCategory::kWarning);
  // Only prose checks markdown prefixes; search and log lines end here. The prefix test is an
  // exact byte comparison at the start of the line, with no case folding and no word edge.
  if (context == KeywordContext::kText) {
    for (const std::string& prefix : registry_.markdown_prefixes) {
      if (line.starts_with(prefix)) return score_of(KeywordCategory::kMarkdown);
    }
  }
  return {};
}

// Unlike score, no word edges are required: "errors" and "failover" both count.
bool KeywordDetector::has_error_indicator(std::string_view text) const {
  return indicators_.contains_any(text);
}

const KeywordDetector& KeywordDetector::default_instance() {
  static const KeywordDetector detector(KeywordRegistry::defaults());
  return detector;
}

}  // namespace pendrel::signals
