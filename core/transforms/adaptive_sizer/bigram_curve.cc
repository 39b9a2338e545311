#include "core/transforms/adaptive_sizer/bigram_curve.h"

#include <cstddef>

#include "core/common/open_addressing.h"
#include "core/text/ascii_words.h"
#include "core/text/unicode.h"
#include "core/text/utf8.h"

namespace pendrel::transforms::adaptive_sizer {
namespace {

// The bigram curve: every item becomes a list of strings whose neighbours
// are its pairs (its words; its characters when one word pairs them; the
// word and the empty string; or two empty strings), each string an id, and
// each pair of ids a 64-bit key in a set.
//
// Performance notes (10 MB of log lines: 1.2 million strings, 190 000
// distinct, 300 000 distinct pairs):
// - The tables outgrow the second-level cache and most lines bring two or
//   three new strings and pairs, each a cache miss. Prefetching within one
//   item left too little distance (most of its ten or so words are found at
//   once in cached slots), so strings are gathered, hashed and looked up in
//   runs of items with the slot kAhead strings on prefetched.
// - A pair with a string that occurs only once in the whole input (a
//   timestamp, a request id) cannot occur again, so it is counted without
//   touching the pair set. All ids are therefore found first, with their
//   occurrence counts, and the pairs counted in a second pass; the set then
//   holds only pairs of repeated strings and the misses of the unique ones
//   disappear (on 10 MB of logs the pair pass went from about a third of
//   the curve's time to a seventh).
class BigramTables {
 public:
  // The set size after each item of `lowered`, items added in order.
  std::vector<std::uint64_t> compute(const LoweredItems& lowered) {
    // Runs of items of about this many bytes (some 900 words of log lines);
    // a longer item is a run of its own.
    constexpr std::size_t kRunBytes = 8192;
    const std::size_t text_bytes = lowered.buffer.size();
    space_kernel_ = text::ascii_space_kernel();
    ids_.reset(text_bytes / 16 + 16);
    pairs_.reset(kFirstPairs);
    occurrences_.clear();
    // Room for one string per two bytes plus two per item, which words
    // never exceed (only the characters of a one-word item can, and the
    // list then grows); reserved pages cost nothing until used.
    occurrences_.reserve(text_bytes / 2 + lowered.size() * 2);
    repeated_.clear();
    item_ends_.clear();
    item_ends_.reserve(lowered.size());
    std::size_t first = 0;
    std::size_t bytes = 0;
    for (std::size_t i = 0; i < lowered.size(); ++i) {
      bytes += lowered.item(i).size() + 1;
      if (bytes < kRunBytes && i + 1 < lowered.size()) continue;
      intern_run(lowered, first, i + 1);
      first = i + 1;
      bytes = 0;
    }
    return count_pairs();
  }

 private:
  static constexpr std::size_t kAhead = 32;
  // The pair set holds only pairs of repeated strings (8 500 for 10 MB of
  // log lines), so it starts small and grows.
  static constexpr std::size_t kFirstPairs = 4096;

  // Appends the ids of the strings of items [first, last) to occurrences_.
  void intern_run(const LoweredItems& lowered, std::size_t first, std::size_t last) {
    strings_.clear();
    const std::size_t base = occurrences_.size();
    for (std::size_t i = first; i < last; ++i) {
      gather(lowered.item(i), lowered.ascii[i] != 0);
      item_ends_.push_back(base + strings_.size());
    }
    const std::size_t count = strings_.size();
    hashes_.resize(count);
    for (std::size_t j = 0; j < count; ++j) hashes_[j] = hash_short_bytes(strings_[j]);
    for (std::size_t j = 0; j < count; ++j) {
      if (j + kAhead < count) ids_.prefetch(hashes_[j + kAhead]);
      const std::uint32_t id = ids_.id(strings_[j], hashes_[j]);
      if (id == repeated_.size()) {
        repeated_.push_back(0);
      } else {
        repeated_[id] = 1;
      }
      occurrences_.push_back(id);
    }
  }

  // Appends the strings of one lower-cased item.
  void gather(std::string_view lowered, bool ascii) {
    const std::size_t start = strings_.size();
    const auto add = [&](std::string_view w) { strings_.push_back(w); };
    if (ascii) {
      text::for_each_ascii_word(lowered, space_kernel_, add);
    } else {
      text::for_each_word(lowered, add);
    }
    const std::size_t words = strings_.size() - start;
    if (words >= 2) return;
    if (words == 0) {
      strings_.push_back({});
      strings_.push_back({});
      return;
    }
    const std::string_view word = strings_.back();
    bool has_cjk = false;
    std::size_t chars = 0;
    text::for_each_char(word, [&](char32_t c, std::size_t, std::size_t) {
      ++chars;
      has_cjk = has_cjk || text::is_cjk_pairing_char(c);
    });
    if (chars < 2 || !has_cjk) {
      strings_.push_back({});
      return;
    }
    strings_.pop_back();
    text::for_each_char(word, [&](char32_t, std::size_t pos, std::size_t len) {
      strings_.push_back(word.substr(pos, len));
    });
  }

  std::uint64_t key_at(std::size_t j) const {
    return (std::uint64_t{occurrences_[j]} + 1) << 32 | (std::uint64_t{occurrences_[j + 1]} + 1);
  }
  bool both_repeated(std::size_t j) const {
    return (repeated_[occurrences_[j]] & repeated_[occurrences_[j + 1]]) != 0;
  }

  std::vector<std::uint64_t> count_pairs() {
    std::vector<std::uint64_t> curve;
    curve.reserve(item_ends_.size());
    const std::size_t total = occurrences_.size();
    std::uint64_t unique_pairs = 0;
    std::size_t begin = 0;
    for (const std::size_t end : item_ends_) {
      for (std::size_t j = begin; j + 1 < end; ++j) {
        // The prefetched position may straddle two items; that only wastes
        // the prefetch.
        if (j + 1 + kAhead < total && both_repeated(j + kAhead)) pairs_.prefetch(key_at(j + kAhead));
        if (both_repeated(j)) {
          pairs_.insert(key_at(j));
        } else {
          ++unique_pairs;
        }
      }
      curve.push_back(pairs_.size() + unique_pairs);
      begin = end;
    }
    return curve;
  }

  text::AsciiSpaceKernel space_kernel_ = text::AsciiSpaceKernel::kPortable;
  StringIds ids_;
  KeySet pairs_;
  std::vector<std::uint32_t> occurrences_;  // the id of every string, items in order
  std::vector<std::uint8_t> repeated_;      // per id: 1 when it occurs more than once
  std::vector<std::size_t> item_ends_;      // item i's strings end at occurrences_[item_ends_[i]]
  std::vector<std::string_view> strings_;   // the strings of the current run
  std::vector<std::uint64_t> hashes_;
};

}  // namespace

// The tables live in the anonymous namespace so that the compiler can fold
// the steps of a run into one loop, as it does with functions used once.
class BigramCurve::Tables : public BigramTables {};

BigramCurve::BigramCurve() : tables_(std::make_unique<Tables>()) {}
BigramCurve::~BigramCurve() = default;

std::vector<std::uint64_t> BigramCurve::compute(const LoweredItems& lowered) {
  return tables_->compute(lowered);
}

std::vector<std::uint64_t> bigram_discovery_curve_fast(std::span<const std::string_view> items) {
  LoweredItems lowered;
  lowered.fill(items);
  return BigramCurve().compute(lowered);
}

}  // namespace pendrel::transforms::adaptive_sizer
