#include "core/transforms/adaptive_sizer.h"

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <unordered_set>
#include <utility>

#include "core/text/deflate_size.h"
#include "core/text/digest.h"
#include "core/text/md5_block.h"
#include "core/text/unicode.h"
#include "core/text/utf8.h"

namespace pendrel::transforms {
namespace adaptive_sizer {
namespace {

constexpr std::size_t kShortSequence = 9;  // fewer items are kept whole
constexpr unsigned kNearDuplicateBits = 3;
constexpr std::size_t kFewGroups = 4;
constexpr double kKneeMinimum = 0.05;
constexpr double kDiverseRatio = 0.7;
constexpr double kCompressTolerance = 0.15;
constexpr std::size_t kCompressMinBytes = 200;

// ---------------------------------------------------------------------------
// Plain operations, written step by step.

std::uint64_t md5_prefix64(std::string_view bytes) {
  const text::Md5Digest d = text::md5(bytes);
  std::uint64_t h = 0;
  for (int i = 0; i < 8; ++i) h = (h << 8) | d[i];
  return h;
}

std::uint64_t fingerprint_from_counters(const std::array<std::int64_t, 64>& counters) {
  std::uint64_t fp = 0;
  for (int j = 0; j < 64; ++j) {
    if (counters[j] > 0) fp |= std::uint64_t{1} << j;
  }
  return fp;
}

std::string join_lines(std::span<const std::string_view> items, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) out.push_back('\n');
    out.append(items[i]);
  }
  return out;
}

struct PairHash {
  std::size_t operator()(const std::pair<std::string, std::string>& p) const {
    return absl::Hash<std::pair<std::string_view, std::string_view>>{}({p.first, p.second});
  }
};

// ---------------------------------------------------------------------------
// The shared decision, over whichever fingerprints, curve and compressibility
// check the caller provides.

template <class Steps>
std::size_t decide(std::size_t n, double bias, std::size_t min_k,
                   std::optional<std::size_t> max_k, Steps& steps) {
  const std::size_t ceiling = max_k.value_or(n);
  if (n < kShortSequence) return n;
  const std::size_t u = count_near_duplicate_groups(steps.fingerprints(), kNearDuplicateBits);
  if (u < kFewGroups) return std::min(ceiling, std::max(min_k, u));

  const std::vector<std::uint64_t> curve = steps.curve();
  const double ratio = static_cast<double>(u) / static_cast<double>(n);
  const std::size_t diversity_k = to_count(static_cast<double>(n) * (0.3 + 0.7 * ratio));

  const double first = static_cast<double>(curve[0]);
  const double last = static_cast<double>(curve[n - 1]);
  const double span = last - first;
  std::size_t k = 0;
  std::size_t knee_k = 1;
  bool flat_difference = false;
  if (std::fabs(span) >= std::numeric_limits<double>::epsilon()) {
    double best = -1.0;
    std::size_t knee_index = 0;
    const double steps_between = static_cast<double>(n - 1);
    for (std::size_t i = 0; i < n; ++i) {
      const double d =
          (static_cast<double>(curve[i]) - first) / span - static_cast<double>(i) / steps_between;
      if (d > best) {
        best = d;
        knee_index = i;
      }
    }
    if (best < kKneeMinimum) {
      k = std::max(min_k, diversity_k);
      flat_difference = true;
    } else {
      knee_k = knee_index + 1;
    }
  }
  if (!flat_difference) k = ratio > kDiverseRatio ? std::max({knee_k, min_k, diversity_k}) : knee_k;

  k = std::min(ceiling, std::max(min_k, to_count(bias * static_cast<double>(k))));
  k = steps.compressibility(k, ceiling);
  return std::max(min_k, std::min(ceiling, k));
}

struct PlainSteps {
  std::span<const std::string_view> items;

  std::vector<std::uint64_t> fingerprints() const {
    std::vector<std::uint64_t> out;
    out.reserve(items.size());
    for (std::string_view item : items) out.push_back(simhash64(item));
    return out;
  }
  std::vector<std::uint64_t> curve() const { return bigram_discovery_curve(items); }
  std::size_t compressibility(std::size_t k, std::size_t ceiling) const {
    return compressibility_check(items, k, ceiling, kCompressTolerance);
  }
};

// ---------------------------------------------------------------------------
// The fast path.
//
// Performance notes (1 MB of log lines or JSON rows, against zlib level 1 on
// the same bytes; see bench/adaptive_sizer_bench.cc):
// - Every item is lower-cased once, into one buffer that both the
//   fingerprints and the bigram curve read.
// - A megabyte of such text has about a million 4-grams but only tens of
//   thousands of distinct ones, so gram digests are cached for the call. Grams
//   of four ASCII bytes, nearly all of them, live in an open-addressing table
//   keyed by the 32-bit word; others in a general map. A miss runs a one-block
//   MD5 kernel instead of libcrypto's MD5(), whose per-call set-up dominates
//   for 4-byte input.
// - The 64 SimHash counters are byte lanes of eight 64-bit words fed from a
//   bit-spreading table, flushed to 32-bit counts every 255 grams.
// - Items whose lower-cased text repeats reuse the first fingerprint.
// - The head of the compressibility check is a prefix of the joined whole,
//   so only one join is built.

// Byte b of kSpread[x] is bit b of x.
constexpr std::array<std::uint64_t, 256> make_spread_table() {
  std::array<std::uint64_t, 256> table{};
  for (unsigned x = 0; x < 256; ++x) {
    std::uint64_t v = 0;
    for (unsigned b = 0; b < 8; ++b) {
      if ((x >> b) & 1U) v |= std::uint64_t{1} << (8 * b);
    }
    table[x] = v;
  }
  return table;
}
constexpr std::array<std::uint64_t, 256> kSpread = make_spread_table();

class BitCounter {
 public:
  void add(std::uint64_t h) {
    for (int b = 0; b < 8; ++b) lanes_[b] += kSpread[(h >> (8 * b)) & 0xFF];
    if (++pending_ == 255) flush();
  }
  // Bit j is set when more grams had bit j set than clear.
  std::uint64_t fingerprint() {
    flush();
    std::uint64_t fp = 0;
    for (int j = 0; j < 64; ++j) {
      if (2 * static_cast<std::uint64_t>(counts_[j]) > total_) fp |= std::uint64_t{1} << j;
    }
    return fp;
  }

 private:
  void flush() {
    for (int b = 0; b < 8; ++b) {
      for (int i = 0; i < 8; ++i) counts_[8 * b + i] += (lanes_[b] >> (8 * i)) & 0xFF;
      lanes_[b] = 0;
    }
    total_ += pending_;
    pending_ = 0;
  }

  std::array<std::uint64_t, 8> lanes_{};
  std::array<std::uint64_t, 64> counts_{};
  std::uint64_t pending_ = 0;
  std::uint64_t total_ = 0;
};

// Digest cache for grams of exactly four bytes, keyed by their little-endian
// word. Linear probing with a multiplicative hash; grows at half load.
class FourByteGramCache {
 public:
  FourByteGramCache() { resize(12); }

  std::uint64_t get(std::uint32_t word) {
    std::size_t i = slot_of(word);
    while (true) {
      Slot& s = slots_[i];
      if (s.used == 0) break;
      if (s.key == word) return s.hash;
      i = (i + 1) & mask_;
    }
    const std::uint64_t h = text::md5_prefix64_four_bytes(word);
    Slot& s = slots_[i];
    s.key = word;
    s.used = 1;
    s.hash = h;
    if (++size_ * 2 > slots_.size()) resize(bits_ + 1);
    return h;
  }

 private:
  struct Slot {
    std::uint32_t key = 0;
    std::uint32_t used = 0;
    std::uint64_t hash = 0;
  };

  std::size_t slot_of(std::uint32_t word) const {
    return static_cast<std::size_t>((word * 0x9E3779B97F4A7C15ULL) >> (64 - bits_));
  }

  void resize(unsigned bits) {
    std::vector<Slot> old = std::move(slots_);
    bits_ = bits;
    slots_.assign(std::size_t{1} << bits, Slot{});
    mask_ = slots_.size() - 1;
    for (const Slot& s : old) {
      if (s.used == 0) continue;
      std::size_t i = slot_of(s.key);
      while (slots_[i].used != 0) i = (i + 1) & mask_;
      slots_[i] = s;
    }
  }

  std::vector<Slot> slots_;
  std::size_t mask_ = 0;
  std::size_t size_ = 0;
  unsigned bits_ = 0;
};

// Digest cache for every other gram (non-ASCII characters, or a whole text
// shorter than four characters): at most 16 bytes, packed into the key.
class GeneralGramCache {
 public:
  std::uint64_t get(std::string_view gram) {
    Key key{};
    std::memcpy(key.bytes.data(), gram.data(), gram.size());
    key.size = static_cast<std::uint8_t>(gram.size());
    auto [it, inserted] = map_.try_emplace(key, 0);
    if (inserted) it->second = text::md5_prefix64_one_block(gram);
    return it->second;
  }

 private:
  struct Key {
    std::array<char, 16> bytes;
    std::uint8_t size;
    bool operator==(const Key& o) const { return size == o.size && bytes == o.bytes; }
    template <class H>
    friend H AbslHashValue(H h, const Key& k) {
      return H::combine(std::move(h), std::string_view(k.bytes.data(), k.size));
    }
  };
  absl::flat_hash_map<Key, std::uint64_t> map_;
};

struct LoweredItems {
  std::string buffer;
  std::vector<std::size_t> offsets;  // item i is [offsets[i], offsets[i+1])
  std::vector<std::uint8_t> ascii;

  explicit LoweredItems(std::span<const std::string_view> items) {
    std::size_t total = 0;
    for (std::string_view item : items) total += item.size();
    buffer.reserve(total + total / 8);
    offsets.reserve(items.size() + 1);
    ascii.reserve(items.size());
    offsets.push_back(0);
    for (std::string_view item : items) {
      const bool is_ascii = text::is_ascii(item);
      text::append_lower(item, buffer);
      ascii.push_back(is_ascii ? 1 : 0);
      offsets.push_back(buffer.size());
    }
  }
  std::size_t size() const { return ascii.size(); }
  std::string_view item(std::size_t i) const {
    return std::string_view(buffer).substr(offsets[i], offsets[i + 1] - offsets[i]);
  }
};

class Fingerprinter {
 public:
  std::uint64_t fingerprint(std::string_view lowered, bool ascii) {
    BitCounter counter;
    if (ascii) {
      if (lowered.size() < 4) {
        counter.add(general_.get(lowered));
        return counter.fingerprint();
      }
      const char* p = lowered.data();
      const std::size_t grams = lowered.size() - 3;
      for (std::size_t i = 0; i < grams; ++i) {
        std::uint32_t word;
        std::memcpy(&word, p + i, 4);
        counter.add(four_.get(word));
      }
      return counter.fingerprint();
    }
    char_starts_.clear();
    text::for_each_char(lowered, [&](char32_t, std::size_t pos, std::size_t) {
      char_starts_.push_back(pos);
    });
    const std::size_t m = char_starts_.size();
    char_starts_.push_back(lowered.size());
    if (m < 4) {
      counter.add(general_.get(lowered));
      return counter.fingerprint();
    }
    for (std::size_t i = 0; i + 4 <= m; ++i) {
      const std::string_view gram =
          lowered.substr(char_starts_[i], char_starts_[i + 4] - char_starts_[i]);
      if (gram.size() == 4) {
        std::uint32_t word;
        std::memcpy(&word, gram.data(), 4);
        counter.add(four_.get(word));
      } else {
        counter.add(general_.get(gram));
      }
    }
    return counter.fingerprint();
  }

 private:
  FourByteGramCache four_;
  GeneralGramCache general_;
  std::vector<std::size_t> char_starts_;
};

std::vector<std::uint64_t> fingerprints_of(const LoweredItems& lowered) {
  std::vector<std::uint64_t> out;
  out.reserve(lowered.size());
  Fingerprinter fingerprinter;
  absl::flat_hash_map<std::string_view, std::uint64_t> seen;
  seen.reserve(lowered.size());
  for (std::size_t i = 0; i < lowered.size(); ++i) {
    const std::string_view item = lowered.item(i);
    auto [it, inserted] = seen.try_emplace(item, 0);
    if (inserted) it->second = fingerprinter.fingerprint(item, lowered.ascii[i] != 0);
    out.push_back(it->second);
  }
  return out;
}

// Inserts the bigrams of one lower-cased item into `set`.
template <class Set>
void insert_bigrams(std::string_view lowered, std::vector<std::string_view>& words, Set& set) {
  words.clear();
  text::for_each_word(lowered, [&](std::string_view w) { words.push_back(w); });
  if (words.size() >= 2) {
    for (std::size_t i = 0; i + 1 < words.size(); ++i) set.emplace(words[i], words[i + 1]);
    return;
  }
  if (words.empty()) {
    set.emplace(std::string_view(), std::string_view());
    return;
  }
  const std::string_view word = words[0];
  bool has_cjk = false;
  std::size_t chars = 0;
  text::for_each_char(word, [&](char32_t c, std::size_t, std::size_t) {
    ++chars;
    has_cjk = has_cjk || text::is_cjk_pairing_char(c);
  });
  if (chars < 2 || !has_cjk) {
    set.emplace(word, std::string_view());
    return;
  }
  std::size_t prev_pos = 0, prev_len = 0;
  bool have_prev = false;
  text::for_each_char(word, [&](char32_t, std::size_t pos, std::size_t len) {
    if (have_prev) set.emplace(word.substr(prev_pos, prev_len), word.substr(pos, len));
    prev_pos = pos;
    prev_len = len;
    have_prev = true;
  });
}

std::vector<std::uint64_t> curve_of(const LoweredItems& lowered) {
  absl::flat_hash_set<std::pair<std::string_view, std::string_view>> set;
  std::vector<std::string_view> words;
  std::vector<std::uint64_t> curve;
  curve.reserve(lowered.size());
  for (std::size_t i = 0; i < lowered.size(); ++i) {
    insert_bigrams(lowered.item(i), words, set);
    curve.push_back(set.size());
  }
  return curve;
}

struct FastSteps {
  std::span<const std::string_view> items;
  LoweredItems lowered{items};

  std::vector<std::uint64_t> fingerprints() const { return fingerprints_of(lowered); }
  std::vector<std::uint64_t> curve() const { return curve_of(lowered); }
  std::size_t compressibility(std::size_t k, std::size_t ceiling) const {
    const std::size_t n = items.size();
    if (k >= n || k >= ceiling) return k;
    std::size_t whole_size = n - 1;
    for (std::string_view item : items) whole_size += item.size();
    if (whole_size < kCompressMinBytes) return k;
    // The head (first k items joined) is a prefix of the whole.
    std::string whole;
    whole.reserve(whole_size);
    std::size_t head_size = 0;
    for (std::size_t i = 0; i < n; ++i) {
      if (i > 0) whole.push_back('\n');
      whole.append(items[i]);
      if (i + 1 == k) head_size = whole.size();
    }
    const std::string_view head = std::string_view(whole).substr(0, head_size);
    const double r_whole = static_cast<double>(compressed_size(whole)) / static_cast<double>(whole.size());
    const double r_head =
        head.empty() ? 1.0
                     : static_cast<double>(compressed_size(head)) / static_cast<double>(head.size());
    if (std::fabs(r_whole - r_head) > kCompressTolerance) {
      return std::min(ceiling, to_count(static_cast<double>(k) * 1.2));
    }
    return k;
  }
};

}  // namespace

std::size_t to_count(double value) {
  if (!(value > 0.0)) return 0;  // negative, zero or NaN
  if (value >= 18446744073709551616.0) return std::numeric_limits<std::size_t>::max();
  return static_cast<std::size_t>(value);
}

std::uint64_t simhash64(std::string_view text) {
  const std::string lowered = text::to_lower(text);
  std::vector<std::size_t> starts;
  text::for_each_char(lowered, [&](char32_t, std::size_t pos, std::size_t) {
    starts.push_back(pos);
  });
  const std::size_t m = starts.size();
  starts.push_back(lowered.size());
  std::array<std::int64_t, 64> counters{};
  const std::size_t last_start = m >= 4 ? m - 4 : 0;
  for (std::size_t i = 0; i <= last_start; ++i) {
    const std::size_t end = starts[std::min(i + 4, m)];
    const std::uint64_t h = md5_prefix64(std::string_view(lowered).substr(starts[i], end - starts[i]));
    for (int j = 0; j < 64; ++j) counters[j] += ((h >> j) & 1U) ? 1 : -1;
  }
  return fingerprint_from_counters(counters);
}

std::size_t count_near_duplicate_groups(std::span<const std::uint64_t> fingerprints,
                                        unsigned threshold) {
  std::vector<std::uint64_t> representatives;
  for (std::uint64_t fp : fingerprints) {
    // Whether any representative is close does not depend on the order they
    // are compared in; recent ones first finds neighbours in runs sooner.
    bool near = false;
    for (auto it = representatives.rbegin(); it != representatives.rend(); ++it) {
      if (static_cast<unsigned>(std::popcount(*it ^ fp)) <= threshold) {
        near = true;
        break;
      }
    }
    if (!near) representatives.push_back(fp);
  }
  return representatives.size();
}

std::vector<std::uint64_t> bigram_discovery_curve(std::span<const std::string_view> items) {
  std::unordered_set<std::pair<std::string, std::string>, PairHash> set;
  std::vector<std::uint64_t> curve;
  for (std::string_view item : items) {
    const std::string lowered = text::to_lower(item);
    const std::vector<std::string_view> words = text::split_white_space(lowered);
    if (words.size() >= 2) {
      for (std::size_t i = 0; i + 1 < words.size(); ++i) {
        set.emplace(std::string(words[i]), std::string(words[i + 1]));
      }
    } else if (words.size() == 1) {
      std::vector<std::string> chars;
      bool has_cjk = false;
      text::for_each_char(words[0], [&](char32_t c, std::size_t pos, std::size_t len) {
        chars.emplace_back(words[0].substr(pos, len));
        if (text::is_cjk_pairing_char(c)) has_cjk = true;
      });
      if (chars.size() > 1 && has_cjk) {
        for (std::size_t i = 0; i + 1 < chars.size(); ++i) set.emplace(chars[i], chars[i + 1]);
      } else {
        set.emplace(std::string(words[0]), std::string());
      }
    } else {
      set.emplace(std::string(), std::string());
    }
    curve.push_back(set.size());
  }
  return curve;
}

std::size_t compressed_size(std::string_view bytes) { return text::zlib_level1_size(bytes); }

std::size_t compressibility_check(std::span<const std::string_view> items, std::size_t k,
                                  std::size_t ceiling, double tolerance) {
  const std::size_t n = items.size();
  if (k >= n || k >= ceiling) return k;
  const std::string whole = join_lines(items, n);
  const std::string head = join_lines(items, k);
  if (whole.size() < kCompressMinBytes) return k;
  const double r_whole =
      static_cast<double>(compressed_size(whole)) / static_cast<double>(whole.size());
  const double r_head =
      head.empty() ? 1.0
                   : static_cast<double>(compressed_size(head)) / static_cast<double>(head.size());
  if (std::fabs(r_whole - r_head) > tolerance) {
    return std::min(ceiling, to_count(static_cast<double>(k) * 1.2));
  }
  return k;
}

std::size_t adaptive_keep_count_plain(std::span<const std::string_view> items, double bias,
                                      std::size_t min_k, std::optional<std::size_t> max_k) {
  PlainSteps steps{items};
  return decide(items.size(), bias, min_k, max_k, steps);
}

std::vector<std::uint64_t> simhash64_all(std::span<const std::string_view> items) {
  return fingerprints_of(LoweredItems(items));
}

}  // namespace adaptive_sizer

std::size_t adaptive_keep_count(std::span<const std::string_view> items, double bias,
                                std::size_t min_k, std::optional<std::size_t> max_k) {
  if (items.size() < adaptive_sizer::kShortSequence) return items.size();
  adaptive_sizer::FastSteps steps{items};
  return adaptive_sizer::decide(items.size(), bias, min_k, max_k, steps);
}

std::size_t adaptive_keep_count(std::span<const std::string> items, double bias,
                                std::size_t min_k, std::optional<std::size_t> max_k) {
  std::vector<std::string_view> views(items.begin(), items.end());
  return adaptive_keep_count(std::span<const std::string_view>(views), bias, min_k, max_k);
}

}  // namespace pendrel::transforms
