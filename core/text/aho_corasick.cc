/*
 * Compiles keyword patterns into a dense byte-class DFA and searches text with it. build assigns
 * byte classes and grows a trie. It then walks the trie breadth first to set failure links, copy
 * outputs down failure chains and fill every missing transition. The search methods only read the
 * resulting tables: find runs them until a state ends a pattern, then keeps reading to settle the
 * leftmost-longest match.
 */
#include "core/text/aho_corasick.h"

#include <limits>
#include <stdexcept>

#include "core/text/ascii.h"

namespace pendrel::text {
namespace {

unsigned char fold(unsigned char byte, bool ascii_case_insensitive) {
  return ascii_case_insensitive ? ascii_lower(byte) : byte;
}

template <class Strings>
std::vector<std::string> to_strings(const Strings& patterns) {
  std::vector<std::string> out;
  out.reserve(patterns.size());
  for (const auto& pattern : patterns) out.emplace_back(pattern);
  return out;
}

}  // namespace

AhoCorasick::AhoCorasick(std::span<const std::string_view> patterns, bool ascii_case_insensitive) {
  build(to_strings(patterns), ascii_case_insensitive);
}

AhoCorasick::AhoCorasick(std::span<const std::string> patterns, bool ascii_case_insensitive) {
  build(to_strings(patterns), ascii_case_insensitive);
}

void AhoCorasick::build(const std::vector<std::string>& patterns, bool ascii_case_insensitive) {
  pattern_count_ = patterns.size();

  // Byte classes: class 0 for bytes in no pattern, one class per distinct
  // (folded) byte otherwise; upper and lower case share a class when folding.
  bool used[256] = {};
  for (const std::string& pattern : patterns) {
    if (pattern.empty()) throw std::invalid_argument("empty pattern");
    for (unsigned char byte : pattern) used[fold(byte, ascii_case_insensitive)] = true;
  }
  std::uint8_t class_of_folded[256] = {};
  // Example: the pattern "Ab", folded, gives class 1 for 'a' and class 2 for 'b', so class_count_
  // = 3. 'A' and 'B' map to those same classes, and every other byte is class 0.
  class_count_ = 1;
  for (int byte = 0; byte < 256; ++byte) {
    if (used[byte]) class_of_folded[byte] = static_cast<std::uint8_t>(class_count_++);
  }
  for (int byte = 0; byte < 256; ++byte) {
    byte_class_[byte] = class_of_folded[fold(static_cast<unsigned char>(byte), ascii_case_insensitive)];
  }

  // Trie. Transition value 0 means "absent" while building (the root is never
  // a child, so 0 is free as a marker).
  constexpr std::size_t kMaxStates = std::numeric_limits<std::uint16_t>::max();
  std::vector<std::uint16_t> trie(class_count_, 0);
  depth_.assign(1, 0);
  output_length_.assign(1, 0);
  output_pattern_.assign(1, 0);
  for (std::size_t p = 0; p < patterns.size(); ++p) {
    std::size_t state = 0;
    for (unsigned char byte : patterns[p]) {
      // Each state owns a row of class_count_ slots, so a transition lives at state * class_count_
      // + class; a new state appends a zeroed row.
      const std::size_t slot = state * class_count_ + byte_class_[byte];
      if (trie[slot] == 0) {
        const std::size_t next = depth_.size();
        // State numbers are stored as std::uint16_t, so building stops once the next number would
        // reach 65535.
        if (next >= kMaxStates) throw std::invalid_argument("too many patterns");
        trie[slot] = static_cast<std::uint16_t>(next);
        trie.resize(trie.size() + class_count_, 0);
        depth_.push_back(static_cast<std::uint16_t>(depth_[state] + 1));
        output_length_.push_back(0);
        output_pattern_.push_back(0);
      }
      state = trie[slot];
    }
    // Patterns equal after folding end in one state, which keeps the lowest index.
    if (output_length_[state] == 0) {  // the first of duplicate patterns wins
      output_length_[state] = static_cast<std::uint16_t>(patterns[p].size());
      output_pattern_[state] = static_cast<std::uint32_t>(p);
    }
  }

  // Breadth-first: failure links, longest output through the failure chain,
  // and the complete DFA transition table.
  const std::size_t state_count = depth_.size();
  std::vector<std::uint16_t> failure(state_count, 0);
  std::vector<std::uint16_t> queue;
  queue.reserve(state_count);
  // Depth-one states keep failure 0, the root; root slots that stay 0 already lead back to the
  // root.
  for (std::size_t c = 0; c < class_count_; ++c) {
    if (trie[c] != 0) queue.push_back(trie[c]);
  }
  for (std::size_t head = 0; head < queue.size(); ++head) {
    const std::uint16_t state = queue[head];
    const std::uint16_t fail = failure[state];
    // Breadth-first order means the shallower failure state is already final. Example: with
    // patterns "abc" and "b", state "ab" fails to "b" and so reports pattern "b" of length 1.
    if (output_length_[state] == 0 && output_length_[fail] != 0) {
      output_length_[state] = output_length_[fail];
      output_pattern_[state] = output_pattern_[fail];
    }
    for (std::size_t c = 0; c < class_count_; ++c) {
      const std::size_t slot = state * class_count_ + c;
      // The failure state's row is already complete for the same reason. So it serves both as the
      // failure of a real child and as the filler for an absent one; with "aa", the child of "a"
      // on 'a' fails to "a" itself.
      const std::uint16_t via_failure = trie[fail * class_count_ + c];
      if (trie[slot] != 0) {
        failure[trie[slot]] = via_failure;
        queue.push_back(trie[slot]);
      } else {
        trie[slot] = via_failure;
      }
    }
  }

  transitions_.resize(trie.size());
  for (std::size_t slot = 0; slot < trie.size(); ++slot) {
    const std::uint16_t next = trie[slot];
    // Example: with class_count_ = 3, moving to state 2 stores 6, or 0x80000006 when state 2 ends
    // a pattern.
    transitions_[slot] = static_cast<std::uint32_t>(next * class_count_) |
                               (output_length_[next] != 0 ? kOutputFlag : 0u);
  }
}

std::optional<AhoCorasick::Match> AhoCorasick::find(std::string_view haystack,
                                                    std::size_t from) const {
  const auto* bytes = reinterpret_cast<const unsigned char*>(haystack.data());
  const std::size_t size = haystack.size();
  const std::uint32_t* table = transitions_.data();
  std::uint32_t entry = 0;
  std::size_t i = from;
  // Hot loop: run until a state that ends a pattern.
  for (; i < size; ++i) {
    entry = table[(entry & ~kOutputFlag) + byte_class_[bytes[i]]];
    if (entry & kOutputFlag) break;
  }
  if (i == size) return std::nullopt;

  // A match ends at i + 1. A match starting earlier, or as early but longer,
  // may still end later: keep going while the current state's string still
  // reaches back to the best start.
  std::size_t state = state_of(entry);
  std::size_t end = i + 1;
  Match best{output_pattern_[state], end - output_length_[state], end};
  for (++i; i < size; ++i) {
    entry = table[(entry & ~kOutputFlag) + byte_class_[bytes[i]]];
    state = state_of(entry);
    end = i + 1;
    // end - depth_[state] is where the state's whole string starts; once that lies after
    // best.start, no later match can beat best. Example: "ab" and "abcd" on "abcx" record "ab" at
    // 'b' and pass 'c' (start 0). At 'x' the root gives start 4, so scanning stops.
    if (end - depth_[state] > best.start) break;
    if (!(entry & kOutputFlag)) continue;
    const std::size_t start = end - output_length_[state];
    // An earlier start can still appear: with "bc" and "abcd" on "abcd", state "abc" first reports
    // "bc" (start 1) through its failure link, then "abcd" (start 0) replaces it.
    if (start < best.start || (start == best.start && end > best.end)) {
      best = Match{output_pattern_[state], start, end};
    }
  }
  return best;
}

std::optional<AhoCorasick::Match> AhoCorasick::first_whole_word_match(std::string_view haystack) const {
  const auto* bytes = reinterpret_cast<const unsigned char*>(haystack.data());
  const auto is_word_byte = [](unsigned char byte) {
    return is_ascii_alnum(static_cast<char>(byte)) || byte == '_';
  };
  std::optional<Match> found;
  for_each_match(haystack, [&](const Match& match) {
    const bool left_edge = match.start == 0 || !is_word_byte(bytes[match.start - 1]);
    const bool right_edge = match.end == haystack.size() || !is_word_byte(bytes[match.end]);
    // Returning true keeps for_each_match going from this match's end, so a rejected match is
    // never retried shorter.
    if (!left_edge || !right_edge) return true;
    found = match;
    return false;
  });
  return found;
}

bool AhoCorasick::contains_any(std::string_view haystack) const {
  const auto* bytes = reinterpret_cast<const unsigned char*>(haystack.data());
  const std::uint32_t* table = transitions_.data();
  std::uint32_t entry = 0;
  for (std::size_t i = 0; i < haystack.size(); ++i) {
    entry = table[(entry & ~kOutputFlag) + byte_class_[bytes[i]]];
    if (entry & kOutputFlag) return true;
  }
  return false;
}

}  // namespace pendrel::text
