#include "core/transforms/adaptive_sizer/bigram_curve.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>

#include "core/common/open_addressing.h"
#include "core/text/ascii_words.h"
#include "core/text/unicode.h"
#include "core/text/utf8.h"

namespace pendrel::transforms::adaptive_sizer {
namespace {

// Whether a string occurred exactly once in the first pass: 2-bit
// saturating counts, two per hash, in the same 64-byte block. Strings that
// share a count add up there, so a string whose smaller count is 1 surely
// occurred once; "more" may be a string seen once whose two counts other
// strings share (with two counts about a quarter as often as with one).
class OnceFilter {
 public:
  // Empties it, with about one count per two bytes of `text_bytes` (four
  // counts a byte of memory).
  void reset(std::size_t text_bytes) {
    bits_ = 6;  // blocks of 2^8 counts; at least one block
    while ((std::size_t{1} << (bits_ + 8)) < text_bytes / 2 && bits_ < 40) ++bits_;
    counts_.assign(std::size_t{64} << bits_, 0);
  }
  void add(std::uint64_t hash) {
    std::uint8_t* block = block_of(hash);
    const auto [first, second] = counts_of(hash);
    bump(block, first);
    bump(block, second);
  }
  void prefetch(std::uint64_t hash) const { __builtin_prefetch(block_of(hash)); }
  bool once(std::uint64_t hash) const {
    const std::uint8_t* block = block_of(hash);
    const auto [first, second] = counts_of(hash);
    return std::min(count(block, first), count(block, second)) == 1;
  }

 private:
  std::uint8_t* block_of(std::uint64_t hash) const {
    return const_cast<std::uint8_t*>(counts_.data()) + (static_cast<std::size_t>(hash >> (64 - bits_)) << 6);
  }
  // Two different counts of the block's 256, from bits the block index and
  // the string table's slot do not use.
  static std::pair<unsigned, unsigned> counts_of(std::uint64_t hash) {
    const auto first = static_cast<unsigned>(hash >> 20) & 0xFF;
    const auto second = static_cast<unsigned>(hash >> 28) & 0xFF;
    return {first, second == first ? first ^ 1U : second};
  }
  static unsigned count(const std::uint8_t* block, unsigned i) { return (block[i / 4] >> (2 * (i % 4))) & 3U; }
  static void bump(std::uint8_t* block, unsigned i) {
    if (count(block, i) < 2) block[i / 4] = static_cast<std::uint8_t>(block[i / 4] + (1U << (2 * (i % 4))));
  }

  unsigned bits_ = 6;
  std::vector<std::uint8_t> counts_;
};

// Copies of strings that must outlive the run they were read from.
class ByteArena {
 public:
  // Drops every copy, keeping one block for the next call.
  void clear() {
    if (blocks_.size() > 1) blocks_.resize(1);
    large_.clear();
    used_ = 0;
  }
  std::string_view keep(std::string_view s) {
    if (s.empty()) return {};
    if (s.size() > kBlockBytes / 8) {
      large_.push_back(std::make_unique<char[]>(s.size()));
      std::memcpy(large_.back().get(), s.data(), s.size());
      return {large_.back().get(), s.size()};
    }
    if (blocks_.empty() || used_ + s.size() > kBlockBytes) {
      blocks_.push_back(std::make_unique<char[]>(kBlockBytes));
      used_ = 0;
    }
    char* at = blocks_.back().get() + used_;
    std::memcpy(at, s.data(), s.size());
    used_ += s.size();
    return {at, s.size()};
  }

 private:
  static constexpr std::size_t kBlockBytes = 64 << 10;
  std::vector<std::unique_ptr<char[]>> blocks_;  // of kBlockBytes; the last one is being filled
  std::vector<std::unique_ptr<char[]>> large_;   // one per long string
  std::size_t used_ = 0;
};

// The bigram curve: every item becomes a list of strings whose neighbours
// are its pairs (its words; its characters when one word pairs them; the
// word and the empty string; or two empty strings).
//
// Strings get ids (copied on first sight, since runs are lowered one at a
// time) and pairs are kept as 64-bit keys of two ids in a set. With two
// passes: a pair with a string that occurs only once in the whole input (a
// timestamp, a request id) cannot occur again, so it is counted as new
// without being stored; the first pass only counts strings (in a
// OnceFilter), and the second gives ids only to the strings that may
// repeat.
//
// Performance notes (10 MB of log lines: 1.2 million strings, 190 000
// distinct, 300 000 distinct pairs):
// - The tables outgrow the second-level cache and most lines bring two or
//   three new strings and pairs, each a cache miss. Prefetching within one
//   item left too little distance (most of its ten or so words are found at
//   once in cached slots), so strings are gathered, hashed and looked up in
//   runs of items with the slot kAhead strings on prefetched.
// - Storing only pairs of strings that may repeat took the pair set from
//   about a third of the curve's time to a seventh on such logs, and keeps
//   the memory of inputs with a unique token on every line (ids,
//   timestamps) to the filter's eighth of a byte per input byte; but reading
//   the items twice costs more than that saves: one pass took 3.5 ns a byte
//   on a 1 MB build log where two took 5. Inputs up to
//   kBigramOnePassMaxBytes are therefore read once.
class BigramTables {
 public:
  void start(std::size_t text_bytes, BigramPasses passes) {
    space_kernel_ = text::ascii_space_kernel();
    two_passes_ = passes == BigramPasses::kTwo;
    once_.reset(two_passes_ ? text_bytes : 0);
    ids_.reset(1024);
    arena_.clear();
    pairs_.reset(kFirstPairs);
    unique_pairs_ = 0;
  }

  void count_strings(const LoweredItems& run) {
    gather_run(run);
    hash_run();
    const std::size_t count = strings_.size();
    for (std::size_t j = 0; j < count; ++j) {
      if (j + kAhead < count) once_.prefetch(hashes_[j + kAhead]);
      once_.add(hashes_[j]);
    }
  }

  template <class Point>
  void add_pairs(const LoweredItems& run, std::vector<Point>& curve) {
    gather_run(run);
    hash_run();
    const std::size_t count = strings_.size();
    ids_of_run_.resize(count);
    for (std::size_t j = 0; j < count; ++j) {
      if (j + kAhead < count) {
        if (two_passes_) once_.prefetch(hashes_[j + kAhead]);
        ids_.prefetch(hashes_[j + kAhead / 2]);
      }
      ids_of_run_[j] = two_passes_ && once_.once(hashes_[j])
                           ? kOnce
                           : ids_.id(strings_[j], hashes_[j], [this](std::string_view s) { return arena_.keep(s); });
    }
    std::size_t begin = 0;
    for (const std::size_t end : item_ends_) {
      for (std::size_t j = begin; j + 1 < end; ++j) {
        // The prefetched position may straddle two items; that only wastes
        // the prefetch.
        if (j + 1 + kAhead < count && repeats(j + kAhead)) pairs_.prefetch(key_at(j + kAhead));
        if (repeats(j)) {
          pairs_.insert(key_at(j));
        } else {
          ++unique_pairs_;
        }
      }
      curve.push_back(static_cast<Point>(pairs_.size() + unique_pairs_));
      begin = end;
    }
  }

 private:
  static constexpr std::size_t kAhead = 32;
  // The pair set holds only pairs of repeated strings (8 500 for 10 MB of
  // log lines), so it starts small and grows.
  static constexpr std::size_t kFirstPairs = 4096;
  static constexpr std::uint32_t kOnce = ~std::uint32_t{0};

  // Whether both strings of the pair at j may occur more than once.
  bool repeats(std::size_t j) const { return (ids_of_run_[j] != kOnce) & (ids_of_run_[j + 1] != kOnce); }
  std::uint64_t key_at(std::size_t j) const {
    return (std::uint64_t{ids_of_run_[j]} + 1) << 32 | (std::uint64_t{ids_of_run_[j + 1]} + 1);
  }

  void hash_run() {
    hashes_.resize(strings_.size());
    for (std::size_t j = 0; j < strings_.size(); ++j) hashes_[j] = hash_short_bytes(strings_[j]);
  }

  // The strings of every item of `run` into strings_, item i's ending at
  // item_ends_[i].
  void gather_run(const LoweredItems& run) {
    strings_.clear();
    item_ends_.clear();
    for (std::size_t i = 0; i < run.size(); ++i) {
      gather(run.item(i), run.ascii[i] != 0);
      item_ends_.push_back(strings_.size());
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

  text::AsciiSpaceKernel space_kernel_ = text::AsciiSpaceKernel::kPortable;
  bool two_passes_ = false;
  OnceFilter once_;  // only with two passes
  StringIds ids_;  // strings that may repeat, kept in arena_
  ByteArena arena_;
  KeySet pairs_;
  std::uint64_t unique_pairs_ = 0;
  std::vector<std::string_view> strings_;  // the strings of the current run
  std::vector<std::size_t> item_ends_;     // item i's strings end at strings_[item_ends_[i]]
  std::vector<std::uint64_t> hashes_;
  std::vector<std::uint32_t> ids_of_run_;  // per string of the run: its id, or kOnce
};

}  // namespace

// The tables live in the anonymous namespace so that the compiler can fold
// the steps of a run into one loop, as it does with functions used once.
class BigramCurve::Tables : public BigramTables {};

BigramCurve::BigramCurve() : tables_(std::make_unique<Tables>()) {}
BigramCurve::~BigramCurve() = default;

void BigramCurve::start(std::size_t text_bytes, BigramPasses passes) { tables_->start(text_bytes, passes); }
void BigramCurve::count_strings(const LoweredItems& run) { tables_->count_strings(run); }
void BigramCurve::add_pairs(const LoweredItems& run, std::vector<std::uint64_t>& curve) {
  tables_->add_pairs(run, curve);
}
void BigramCurve::add_pairs(const LoweredItems& run, std::vector<std::uint32_t>& curve) {
  tables_->add_pairs(run, curve);
}

std::vector<std::uint64_t> bigram_discovery_curve_fast(std::span<const std::string_view> items,
                                                       BigramPasses passes, std::size_t sizing_bytes) {
  BigramCurve tables;
  tables.start(sizing_bytes, passes);
  LoweredItems run;
  const auto each_run = [&](auto&& use) {
    std::size_t first = 0;
    std::size_t bytes = 0;
    for (std::size_t i = 0; i < items.size(); ++i) {
      bytes += items[i].size() + 1;
      if (bytes < kBigramRunBytes && i + 1 < items.size()) continue;
      run.fill(items.subspan(first, i + 1 - first));
      use(run);
      first = i + 1;
      bytes = 0;
    }
  };
  std::vector<std::uint64_t> curve;
  curve.reserve(items.size());
  if (passes == BigramPasses::kTwo) each_run([&](const LoweredItems& r) { tables.count_strings(r); });
  each_run([&](const LoweredItems& r) { tables.add_pairs(r, curve); });
  return curve;
}

std::vector<std::uint64_t> bigram_discovery_curve_fast(std::span<const std::string_view> items) {
  std::size_t bytes = 0;
  for (std::string_view item : items) bytes += item.size();
  return bigram_discovery_curve_fast(
      items, bytes <= kBigramOnePassMaxBytes ? BigramPasses::kOne : BigramPasses::kTwo, bytes);
}

}  // namespace pendrel::transforms::adaptive_sizer
