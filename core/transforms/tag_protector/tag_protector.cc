#include "core/transforms/tag_protector/tag_protector.h"

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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

void report_lost_placeholder(std::string_view span_text, std::size_t compressed_length) {
  PENDREL_LOG(log::Level::kError, "pendrel::tag_protector",
              "tag placeholder lost during compression \xE2\x80\x94 wrap discarded",
              {"event", "tag_protector_placeholder_lost"}, {"tag_preview", text::char_prefix(span_text, 80)},
              {"compressed_length", compressed_length}, {"action", "discarded_wrap"});
}

// The placeholders of a block list sorted by their bytes, when they suit the
// one-pass restore: non-empty, none a prefix of another (so distinct), each
// the same number of one lead byte followed by bytes other than it.
// Occurrences of such placeholders never overlap, and at most one placeholder
// starts anywhere.
class PlaceholderIndex {
 public:
  static std::optional<PlaceholderIndex> build(const std::vector<Block>& blocks) {
    PlaceholderIndex index;
    index.lead_ = blocks.front().first.empty() ? '\0' : blocks.front().first.front();
    const std::size_t lead_run = blocks.front().first.find_first_not_of(index.lead_);
    index.sorted_.reserve(blocks.size());
    for (std::size_t i = 0; i < blocks.size(); ++i) {
      const std::string_view placeholder = blocks[i].first;
      if (placeholder.empty() || placeholder.front() != index.lead_) return std::nullopt;
      const std::size_t run_end = placeholder.find_first_not_of(index.lead_);
      if (run_end != lead_run || run_end == std::string_view::npos ||
          placeholder.find(index.lead_, run_end) != std::string_view::npos) {
        return std::nullopt;
      }
      index.longest_ = std::max(index.longest_, placeholder.size());
      index.sorted_.emplace_back(placeholder, i);
    }
    std::sort(index.sorted_.begin(), index.sorted_.end());
    for (std::size_t i = 1; i < index.sorted_.size(); ++i) {
      if (index.sorted_[i].first.starts_with(index.sorted_[i - 1].first)) return std::nullopt;
    }
    return index;
  }

  char lead() const { return lead_; }
  std::size_t longest() const { return longest_; }

  // The index of the block whose placeholder starts `rest`, or npos.
  std::size_t block_at(std::string_view rest) const {
    auto after = std::upper_bound(sorted_.begin(), sorted_.end(), rest,
                                  [](std::string_view key, const Entry& entry) { return key < entry.first; });
    if (after == sorted_.begin() || !rest.starts_with(std::prev(after)->first)) return std::string_view::npos;
    return std::prev(after)->second;
  }

  // True when a placeholder starts `window`, or `window` could grow into one.
  bool may_start_placeholder(std::string_view window) const {
    if (block_at(window) != std::string_view::npos) return true;
    auto at = std::lower_bound(sorted_.begin(), sorted_.end(), window,
                               [](const Entry& entry, std::string_view key) { return entry.first < key; });
    return at != sorted_.end() && at->first.starts_with(window);
  }

 private:
  using Entry = std::pair<std::string_view, std::size_t>;
  char lead_ = '\0';
  std::size_t longest_ = 0;
  std::vector<Entry> sorted_;
};

// restore_tags in one pass over `text`, when that provably gives what
// replacing block by block gives: no restored block holds the start of a
// placeholder, and no lead byte left in the text can start one once the
// blocks are in. Nothing otherwise (the caller then replaces block by block).
// Performance notes: replacing block by block searches the whole text once
// per block, hours for a few million tags; this pass is linear in the text
// plus a sorted look-up per lead byte.
std::optional<std::string> restore_in_one_pass(std::string_view text, const std::vector<Block>& blocks,
                                               const PlaceholderIndex& index) {
  struct Occurrence {
    std::size_t at;
    std::size_t block;
  };
  std::vector<Occurrence> occurrences;
  std::vector<std::size_t> loose_leads;  // lead bytes that start no placeholder
  for (std::size_t at = text.find(index.lead()); at != std::string_view::npos;) {
    const std::size_t block = index.block_at(text.substr(at));
    if (block == std::string_view::npos) {
      loose_leads.push_back(at);
      at = text.find(index.lead(), at + 1);
      continue;
    }
    occurrences.push_back({at, block});
    at = text.find(index.lead(), at + blocks[block].first.size());
  }
  // A loose lead byte followed closely by a placeholder: the text up to it
  // and the block that replaces it must not begin a placeholder.
  std::size_t next = 0;
  std::string window;
  for (const std::size_t at : loose_leads) {
    while (next < occurrences.size() && occurrences[next].at < at) ++next;
    if (next == occurrences.size()) break;
    if (occurrences[next].at - at >= index.longest()) continue;
    window.assign(text.substr(at, occurrences[next].at - at));
    window += std::string_view(blocks[occurrences[next].block].second).substr(0, index.longest());
    if (index.may_start_placeholder(window)) return std::nullopt;
  }
  std::vector<std::size_t> counts(blocks.size(), 0);
  for (const Occurrence& occurrence : occurrences) ++counts[occurrence.block];
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    const std::string_view span_text = blocks[i].second;
    if (counts[i] == 0) continue;
    for (std::size_t at = span_text.find(index.lead()); at != std::string_view::npos;
         at = span_text.find(index.lead(), at + 1)) {
      if (index.may_start_placeholder(span_text.substr(at))) return std::nullopt;
    }
  }
  // Lost placeholders are reported in block order, each with the length the
  // text has by then.
  std::size_t length = text.size();
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    if (counts[i] == 0) {
      report_lost_placeholder(blocks[i].second, length);
      continue;
    }
    length = length - counts[i] * blocks[i].first.size() + counts[i] * blocks[i].second.size();
  }
  std::string out;
  out.reserve(length);
  std::size_t copied = 0;
  for (const Occurrence& occurrence : occurrences) {
    out.append(text.substr(copied, occurrence.at - copied));
    out += blocks[occurrence.block].second;
    copied = occurrence.at + blocks[occurrence.block].first.size();
  }
  out.append(text.substr(copied));
  return out;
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
  if (blocks.empty()) return std::string(text);
  if (std::optional<PlaceholderIndex> index = PlaceholderIndex::build(blocks)) {
    if (std::optional<std::string> restored = restore_in_one_pass(text, blocks, *index)) return *std::move(restored);
  }
  return restore_tags_block_by_block(text, blocks);
}

std::string restore_tags_block_by_block(std::string_view text, const std::vector<Block>& blocks) {
  std::string current(text);
  std::string next;
  for (const auto& [placeholder, span_text] : blocks) {
    std::size_t found = placeholder.empty() ? std::string::npos : current.find(placeholder);
    if (found == std::string::npos) {
      report_lost_placeholder(span_text, current.size());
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
