// The keyword detector on arbitrary bytes, held equal to a plain restatement
// of its rules: leftmost-longest keyword matches (ASCII case folded), taken
// in turn until one has no word byte on either side, in the order
// error/importance, then security for diffs or warning and the markdown
// prefixes for the other contexts; the error-indicator test is a plain
// case-folded substring search.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <initializer_list>
#include <string_view>
#include <utility>
#include <vector>

#include "core/signals/keyword_detector.h"
#include "core/text/ascii.h"
#include "fuzz/check.h"

namespace {

namespace signals = pendrel::signals;
using signals::KeywordCategory;
using signals::KeywordContext;

struct Keyword {
  std::string_view word;
  KeywordCategory category;
};

bool is_word_byte(char c) { return pendrel::text::is_ascii_alnum(c) || c == '_'; }

// The category of the first leftmost-longest match of `keywords` in the
// lower-cased `line` whose neighbours are not word bytes, or none.
KeywordCategory first_keyword(std::string_view lowered, const std::vector<Keyword>& keywords) {
  std::size_t pos = 0;
  while (pos < lowered.size()) {
    std::size_t start = lowered.size();
    const Keyword* best = nullptr;
    for (const Keyword& keyword : keywords) {
      const std::size_t at = lowered.find(keyword.word, pos);
      if (at == std::string_view::npos) continue;
      if (at < start || (at == start && keyword.word.size() > best->word.size())) {
        start = at;
        best = &keyword;
      }
    }
    if (best == nullptr) return KeywordCategory::kNone;
    const std::size_t end = start + best->word.size();
    const bool open_before = start == 0 || !is_word_byte(lowered[start - 1]);
    const bool open_after = end == lowered.size() || !is_word_byte(lowered[end]);
    if (open_before && open_after) return best->category;
    pos = end;
  }
  return KeywordCategory::kNone;
}

std::vector<Keyword> keywords_of(std::initializer_list<std::pair<const std::vector<std::string>*, KeywordCategory>>
                                     lists) {
  std::vector<Keyword> keywords;
  for (const auto& [list, category] : lists) {
    for (const std::string& word : *list) keywords.push_back({word, category});
  }
  return keywords;
}

KeywordCategory plain_score(std::string_view line, KeywordContext context, const signals::KeywordRegistry& registry) {
  static const std::vector<Keyword> error_or_importance = keywords_of(
      {{&registry.error, KeywordCategory::kError}, {&registry.importance, KeywordCategory::kImportance}});
  static const std::vector<Keyword> warning = keywords_of({{&registry.warning, KeywordCategory::kWarning}});
  static const std::vector<Keyword> security = keywords_of({{&registry.security, KeywordCategory::kSecurity}});
  const std::string lowered = pendrel::text::ascii_lower(line);
  if (KeywordCategory found = first_keyword(lowered, error_or_importance); found != KeywordCategory::kNone) {
    return found;
  }
  if (context == KeywordContext::kDiff) return first_keyword(lowered, security);
  if (first_keyword(lowered, warning) != KeywordCategory::kNone) return KeywordCategory::kWarning;
  if (context == KeywordContext::kText) {
    for (const std::string& prefix : registry.markdown_prefixes) {
      if (line.substr(0, prefix.size()) == prefix) return KeywordCategory::kMarkdown;
    }
  }
  return KeywordCategory::kNone;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  const signals::KeywordDetector& detector = signals::KeywordDetector::default_instance();
  const signals::KeywordRegistry& registry = detector.registry();
  for (KeywordContext context : {KeywordContext::kText, KeywordContext::kSearch, KeywordContext::kDiff,
                                 KeywordContext::kLog}) {
    const signals::KeywordScore score = detector.score(line, context);
    FUZZ_CHECK(score == signals::score_of(score.category));
    FUZZ_CHECK(score.category == plain_score(line, context, registry));
  }
  const std::string lowered = pendrel::text::ascii_lower(line);
  bool has_indicator = false;
  for (const std::string& word : registry.error_indicators) has_indicator |= lowered.find(word) != lowered.npos;
  FUZZ_CHECK(detector.has_error_indicator(line) == has_indicator);
  // Only the exact host spellings name a context.
  const std::optional<KeywordContext> named = signals::parse_keyword_context(line);
  FUZZ_CHECK(!named || line == "text" || line == "search" || line == "diff" || line == "log");
  return 0;
}
