#include "core/relevance/tokenizer.h"

#include "core/text/unicode.h"

namespace pendrel::relevance {
namespace {

// Leftmost-first: at each position a UUID wins over a digit word, which wins
// over a plain run of ASCII word characters.
constexpr std::string_view kTokenPattern =
    R"([0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12})"
    R"(|\b\d{4,}\b|[a-zA-Z0-9_]+)";

}  // namespace

const text::Regex& token_pattern() {
  static const text::Regex pattern(kTokenPattern, "BM25 token regex must compile");
  return pattern;
}

void lower_into(std::string_view text, std::string& scratch) {
  scratch.clear();
  text::append_lower(text, scratch);
}

std::vector<std::string> tokenize(std::string_view text) {
  std::vector<std::string> tokens;
  std::string scratch;
  for_each_token(text, scratch, [&](std::string_view token) { tokens.emplace_back(token); });
  return tokens;
}

}  // namespace pendrel::relevance
