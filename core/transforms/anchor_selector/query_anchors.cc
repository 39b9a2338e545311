/*
 * Pulls literal tokens out of a query with five regex passes and tests whether a row's lower-cased
 * display text contains any of them. The patterns are built together on the first call to
 * patterns() and shared after that. Extraction appends the matches of each pass in turn, then
 * sorts and deduplicates, so the order of the passes does not show in the result. Matching lowers
 * the row text once and then does plain substring searches, so anchors must already be lower case.
 */
#include "core/transforms/anchor_selector/query_anchors.h"

#include <algorithm>

#include "core/json/writer.h"
#include "core/text/ascii.h"
#include "core/text/regex.h"
#include "core/text/unicode.h"
#include "core/text/utf8.h"

namespace pendrel::transforms::anchor_selector {
namespace {

// Compiled once per process; each fails with its own name.
struct QueryAnchorPatterns {
  text::Regex uuid{
      R"(\b[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}\b)",
      "UUID_PATTERN"};
  text::Regex numeric_id{R"(\b\d{4,}\b)", "NUMERIC_ID_PATTERN"};
  text::Regex hostname{
      R"(\b[a-zA-Z0-9][-a-zA-Z0-9]*\.[a-zA-Z0-9][-a-zA-Z0-9]*(?:\.[a-zA-Z]{2,})?\b)",
      "HOSTNAME_PATTERN"};
  text::Regex quoted_string{R"(['"]([^'"]{1,50})['"])", "QUOTED_STRING_PATTERN"};
  // The "|" inside the top-level domain's class is a literal bar, kept as the
  // pattern has always been.
  text::Regex email{R"(\b[A-Za-z0-9._%+-]+@[A-Za-z0-9.-]+\.[A-Z|a-z]{2,}\b)", "EMAIL_PATTERN"};
};

const QueryAnchorPatterns& patterns() {
  // A function-local static is initialised once even with concurrent callers; if a constructor
  // throws, the static stays uninitialised and the next call tries again.
  static const QueryAnchorPatterns compiled;
  return compiled;
}

// Abbreviations the host-name pattern takes for host names.
bool is_abbreviation(std::string_view lowered) {
  // Compared against the lowered match, so "E.g" or "ETC." are dropped as well.
  return lowered == "etc." || lowered == "e.g" || lowered == "i.e";
}

}  // namespace

std::vector<std::string> extract_query_anchors(std::string_view query) {
  const QueryAnchorPatterns& p = patterns();
  std::vector<std::string> anchors;
  p.uuid.for_each_match(query, [&](const text::Match& m) {
    anchors.push_back(text::to_lower(m.group(query)));
  });
  p.numeric_id.for_each_match(query, [&](const text::Match& m) {
    // Digits have no case, so numeric identifiers are kept exactly as matched.
    anchors.emplace_back(m.group(query));
  });
  p.hostname.for_each_match(query, [&](const text::Match& m) {
    std::string lowered = text::to_lower(m.group(query));
    if (!is_abbreviation(lowered)) anchors.push_back(std::move(lowered));
  });
  p.quoted_string.for_each_match(query, [&](const text::Match& m) {
    // Group 1 excludes the quotes. The trim is only for the length test and the kept text is
    // untrimmed: `" a "` trims to one character and is dropped, while `'ab'` is kept as "ab".
    const std::string_view inner = m.group(query, 1);
    if (text::char_count(text::trim_white_space(inner)) >= 2) {
      anchors.push_back(text::to_lower(inner));
    }
  });
  p.email.for_each_match(query, [&](const text::Match& m) {
    anchors.push_back(text::to_lower(m.group(query)));
  });
  std::sort(anchors.begin(), anchors.end());
  // Sorting first makes duplicates adjacent for unique: a UUID written once in upper case and once
  // in lower case becomes one entry.
  anchors.erase(std::unique(anchors.begin(), anchors.end()), anchors.end());
  return anchors;
}

bool row_matches_anchors(const json::Value& row, const std::vector<std::string>& anchors) {
  if (anchors.empty()) return false;
  std::string lowered = json::to_display_repr(row);
  // ASCII text (the usual row) is lowered in place; to_lower gives the same.
  if (text::is_ascii(lowered)) {
    for (char& c : lowered) c = text::ascii_lower(c);
  } else {
    lowered = text::to_lower(lowered);
  }
  // One hit is enough, and it may sit inside a longer token: the anchor "1234" matches a row
  // containing "912345".
  return std::any_of(anchors.begin(), anchors.end(), [&](const std::string& anchor) {
    return lowered.find(anchor) != std::string::npos;
  });
}

}  // namespace pendrel::transforms::anchor_selector
