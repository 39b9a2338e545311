#include "core/text/aho_corasick.h"

#include <limits>
#include <stdexcept>

namespace pendrel::text {
namespace {

unsigned char fold(unsigned char byte, bool ascii_case_insensitive) {
  if (ascii_case_insensitive && byte >= 'A' && byte <= 'Z') return byte + ('a' - 'A');
  return byte;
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
  transitions_.assign(class_count_, 0);
  depth_.assign(1, 0);
  output_length_.assign(1, 0);
  output_pattern_.assign(1, 0);
  for (std::size_t p = 0; p < patterns.size(); ++p) {
    std::size_t state = 0;
    for (unsigned char byte : patterns[p]) {
      const std::size_t slot = state * class_count_ + byte_class_[byte];
      if (transitions_[slot] == 0) {
        const std::size_t next = depth_.size();
        if (next >= kMaxStates) throw std::invalid_argument("too many patterns");
        transitions_[slot] = static_cast<std::uint16_t>(next);
        transitions_.resize(transitions_.size() + class_count_, 0);
        depth_.push_back(static_cast<std::uint16_t>(depth_[state] + 1));
        output_length_.push_back(0);
        output_pattern_.push_back(0);
      }
      state = transitions_[slot];
    }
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
  for (std::size_t c = 0; c < class_count_; ++c) {
    if (transitions_[c] != 0) queue.push_back(transitions_[c]);
  }
  for (std::size_t head = 0; head < queue.size(); ++head) {
    const std::uint16_t state = queue[head];
    const std::uint16_t fail = failure[state];
    if (output_length_[state] == 0 && output_length_[fail] != 0) {
      output_length_[state] = output_length_[fail];
      output_pattern_[state] = output_pattern_[fail];
    }
    for (std::size_t c = 0; c < class_count_; ++c) {
      const std::size_t slot = state * class_count_ + c;
      const std::uint16_t via_failure = transitions_[fail * class_count_ + c];
      if (transitions_[slot] != 0) {
        failure[transitions_[slot]] = via_failure;
        queue.push_back(transitions_[slot]);
      } else {
        transitions_[slot] = via_failure;
      }
    }
  }
}

std::optional<AhoCorasick::Match> AhoCorasick::find(std::string_view haystack,
                                                    std::size_t from) const {
  const auto* bytes = reinterpret_cast<const unsigned char*>(haystack.data());
  const std::size_t size = haystack.size();
  std::size_t state = 0;
  std::optional<Match> best;
  for (std::size_t i = from; i < size; ++i) {
    state = transitions_[state * class_count_ + byte_class_[bytes[i]]];
    const std::size_t end = i + 1;
    if (best && end - depth_[state] > best->start) break;  // nothing can start early enough
    const std::size_t length = output_length_[state];
    if (length == 0) continue;
    const std::size_t start = end - length;
    if (!best || start < best->start || (start == best->start && length > best->end - best->start)) {
      best = Match{output_pattern_[state], start, end};
    }
  }
  return best;
}

bool AhoCorasick::contains_any(std::string_view haystack) const {
  const auto* bytes = reinterpret_cast<const unsigned char*>(haystack.data());
  std::size_t state = 0;
  for (std::size_t i = 0; i < haystack.size(); ++i) {
    state = transitions_[state * class_count_ + byte_class_[bytes[i]]];
    if (output_length_[state] != 0) return true;
  }
  return false;
}

}  // namespace pendrel::text
