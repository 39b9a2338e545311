/*
 * Holds the HTML element name table and answers membership queries that ignore ASCII case, against
 * a hash set built from the table on first use.
 */
#include "core/transforms/tag_protector/html_tags.h"

#include <absl/container/flat_hash_set.h>

#include "core/text/ascii.h"

namespace pendrel::transforms::tag_protector {

// The header fixes the count at 116, so adding or removing a name means changing both
// declarations, and is_html_tag's 10-byte bound must stay at least the longest entry.
const std::array<std::string_view, 116> kHtmlTagNames = {
    "html",     "base",       "head",     "link",     "meta",     "style",    "title",   "body",     "address",
    "article",  "aside",      "footer",   "h1",       "h2",       "h3",       "h4",      "h5",       "h6",
    "header",   "hgroup",     "main",     "nav",      "section",  "search",   "blockquote", "dd",    "div",
    "dl",       "dt",         "figcaption", "figure", "hr",       "li",       "menu",    "ol",       "p",
    "pre",      "ul",         "a",        "abbr",     "b",        "bdi",      "bdo",     "br",       "cite",
    "code",     "data",       "dfn",      "em",       "i",        "kbd",      "mark",    "q",        "rp",
    "rt",       "ruby",       "s",        "samp",     "small",    "span",     "strong",  "sub",      "sup",
    "time",     "u",          "var",      "wbr",      "area",     "audio",    "img",     "map",      "track",
    "video",    "embed",      "iframe",   "object",   "param",    "picture",  "portal",  "source",   "svg",
    "math",     "canvas",     "noscript", "script",   "del",      "ins",      "caption", "col",      "colgroup",
    "table",    "tbody",      "td",       "tfoot",    "th",       "thead",    "tr",      "button",   "datalist",
    "fieldset", "form",       "input",    "label",    "legend",   "meter",    "optgroup", "option",  "output",
    "progress", "select",     "textarea", "details",  "dialog",   "summary",  "slot",    "template",
};

bool is_html_tag(std::string_view name) {
  // Built once, on first call; its views point at the table's string literals, which have static
  // storage and outlive the set.
  static const absl::flat_hash_set<std::string_view> names(kHtmlTagNames.begin(), kHtmlTagNames.end());
  // Every HTML name is at most 10 bytes: longer names need no lowering.
  constexpr std::size_t kLongestName = 10;
  // Empty names and names over 10 bytes return false before any copying, which also keeps the copy
  // below inside the fixed buffer.
  if (name.empty() || name.size() > kLongestName) return false;
  char lowered[kLongestName];
  // Only ASCII letters change case, so non-ASCII bytes pass through unchanged and can never match;
  // "DIV" lowers to "div" and is found.
  for (std::size_t i = 0; i < name.size(); ++i) lowered[i] = text::ascii_lower(name[i]);
  return names.contains(std::string_view(lowered, name.size()));
}

}  // namespace pendrel::transforms::tag_protector
