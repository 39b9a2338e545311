#include "core/transforms/tag_protector/tag_protector.h"

#include <algorithm>
#include <cstddef>
#include <optional>

#include "core/log/log.h"
#include "core/text/ascii.h"
#include "core/text/utf8.h"
#include "core/transforms/tag_protector/html_tags.h"

namespace pendrel::transforms::tag_protector {
namespace {

constexpr std::string_view kDefaultPrefix = "{{PENDREL_TAG_";
constexpr std::string_view kFallbackPrefix = "{{PENDREL_TAG_FALLBACK_a4f1c7e2_";
constexpr int kNumberedPrefixes = 16;

// The placeholder prefix: the default one unless the text already holds it,
// then "{{PENDREL_TAG_<n>_" for the first n in 0..15 the text does not hold,
// then a fixed fallback.
std::string choose_prefix(std::string_view text) {
  if (text.find(kDefaultPrefix) == std::string_view::npos) return std::string(kDefaultPrefix);
  for (int n = 0; n < kNumberedPrefixes; ++n) {
    std::string prefix = std::string(kDefaultPrefix) + std::to_string(n) + "_";
    if (text.find(prefix) == std::string_view::npos) return prefix;
  }
  return std::string(kFallbackPrefix);
}

// Space, tab, line feed, form feed, carriage return (no vertical tab).
bool is_tag_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }
bool is_name_start(char c) { return text::is_ascii_letter(c) || c == '_'; }
bool is_name_char(char c) { return text::is_ascii_alnum(c) || c == '-' || c == '.' || c == ':' || c == '_'; }

enum class TagKind { kOpening, kClosing, kSelfClosing };

struct Tag {
  TagKind kind;
  std::string_view name;
  std::size_t end;  // one past the closing ">"
};

// Reads the tag whose "<" stands at `at`, or nothing when no tag starts there.
std::optional<Tag> read_tag(std::string_view text, std::size_t at) {
  std::size_t pos = at + 1;
  const bool closing = pos < text.size() && text[pos] == '/';
  if (closing) ++pos;
  if (pos >= text.size() || !is_name_start(text[pos])) return std::nullopt;
  const std::size_t name_start = pos;
  while (pos < text.size() && is_name_char(text[pos])) ++pos;
  const std::string_view name = text.substr(name_start, pos - name_start);
  if (closing) {
    while (pos < text.size() && is_tag_space(text[pos])) ++pos;
    if (pos >= text.size() || text[pos] != '>') return std::nullopt;
    return Tag{TagKind::kClosing, name, pos + 1};
  }
  bool slash = false;
  while (pos < text.size()) {
    const char c = text[pos];
    if (c == '"' || c == '\'') {
      const std::size_t quote = text.find(c, pos + 1);
      if (quote == std::string_view::npos) return std::nullopt;
      pos = quote + 1;
      continue;
    }
    if (c == '>') return Tag{slash ? TagKind::kSelfClosing : TagKind::kOpening, name, pos + 1};
    if (is_tag_space(c)) {
      slash = false;
    } else if (c == '/') {
      slash = true;
    }
    ++pos;
  }
  return std::nullopt;
}

struct Span {
  std::size_t start;
  std::size_t end;
};

struct OpenTag {
  std::string_view name;  // as written; tags pair up ignoring ASCII case
  std::size_t start;
};

bool same_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (text::ascii_lower(a[i]) != text::ascii_lower(b[i])) return false;
  }
  return true;
}

// The position in `stack` of the topmost entry named `name`, if any.
std::optional<std::size_t> find_open(const std::vector<OpenTag>& stack, std::string_view name) {
  for (std::size_t i = stack.size(); i-- > 0;) {
    if (same_name(stack[i].name, name)) return i;
  }
  return std::nullopt;
}

// The protected spans of `text`, ascending.
std::vector<Span> find_spans(std::string_view text, bool compress_tagged_content) {
  std::vector<Span> spans;
  std::vector<OpenTag> stack;
  std::size_t pos = text.find('<');
  while (pos != std::string_view::npos) {
    const std::optional<Tag> tag = read_tag(text, pos);
    if (!tag) {
      pos = text.find('<', pos + 1);
      continue;
    }
    const std::size_t start = pos;
    pos = text.find('<', tag->end);
    if (is_html_tag(tag->name)) continue;
    switch (tag->kind) {
      case TagKind::kSelfClosing:
        spans.push_back({start, tag->end});
        break;
      case TagKind::kOpening:
        if (compress_tagged_content) spans.push_back({start, tag->end});
        stack.push_back({tag->name, start});
        break;
      case TagKind::kClosing: {
        const std::optional<std::size_t> open = find_open(stack, tag->name);
        if (!open) break;  // an orphan closing tag stays text
        const std::size_t element_start = stack[*open].start;
        stack.resize(*open);
        if (compress_tagged_content) {
          spans.push_back({start, tag->end});
        } else {
          // The whole element replaces every span recorded inside it: those
          // are the last ones, since spans are recorded in ascending order.
          while (!spans.empty() && spans.back().start >= element_start) spans.pop_back();
          spans.push_back({element_start, tag->end});
        }
        break;
      }
    }
  }
  return spans;
}

}  // namespace

ProtectedText protect_tags(std::string_view text, bool compress_tagged_content) {
  ProtectedText result{std::string(text), {}};
  if (text.find('<') == std::string_view::npos) return result;
  const std::vector<Span> spans = find_spans(text, compress_tagged_content);
  if (spans.empty()) return result;
  for (std::size_t i = 1; i < spans.size(); ++i) {
    if (spans[i].start < spans[i - 1].end) return result;  // overlapping spans: leave the text alone
  }
  const std::string prefix = choose_prefix(text);
  std::string out;
  out.reserve(text.size());
  std::size_t copied = 0;
  result.blocks.reserve(spans.size());
  for (std::size_t i = 0; i < spans.size(); ++i) {
    out.append(text.substr(copied, spans[i].start - copied));
    std::string placeholder = prefix + std::to_string(i) + "}}";
    out += placeholder;
    result.blocks.emplace_back(std::move(placeholder),
                               std::string(text.substr(spans[i].start, spans[i].end - spans[i].start)));
    copied = spans[i].end;
  }
  out.append(text.substr(copied));
  result.text = std::move(out);
  return result;
}

std::string restore_tags(std::string_view text, const std::vector<Block>& blocks) {
  std::string current(text);
  std::string next;
  for (const auto& [placeholder, span_text] : blocks) {
    std::size_t found = placeholder.empty() ? std::string::npos : current.find(placeholder);
    if (found == std::string::npos) {
      PENDREL_LOG(log::Level::kError, "pendrel::tag_protector",
                  "tag placeholder lost during compression \xE2\x80\x94 wrap discarded",
                  {"event", "tag_protector_placeholder_lost"},
                  {"tag_preview", text::char_prefix(span_text, 80)},
                  {"compressed_length", current.size()}, {"action", "discarded_wrap"});
      continue;
    }
    // Every occurrence, left to right, in one pass over the text.
    next.clear();
    next.reserve(current.size() + span_text.size());
    std::size_t copied = 0;
    while (found != std::string::npos) {
      next.append(current, copied, found - copied);
      next += span_text;
      copied = found + placeholder.size();
      found = current.find(placeholder, copied);
    }
    next.append(current, copied, std::string::npos);
    current.swap(next);
  }
  return current;
}

}  // namespace pendrel::transforms::tag_protector
