/*
 * Computes each sizing step with plain operations: a SimHash over lower-cased character 4-grams, a
 * running count of distinct bigrams, and a comparison of how the first k items compress against
 * all of them. PlainSteps hands these to decide through adaptive_keep_count_plain. Its grouping
 * fingerprints every item up front and ignores the stop, so no work is shared between steps.
 */
#include "core/transforms/adaptive_sizer/reference.h"

#include <absl/hash/hash.h>

#include <algorithm>
#include <array>
#include <string>
#include <unordered_set>
#include <utility>

#include "core/text/digest.h"
#include "core/text/unicode.h"
#include "core/text/utf8.h"
#include "core/transforms/adaptive_sizer/decision.h"

namespace pendrel::transforms::adaptive_sizer {
namespace {

std::uint64_t md5_prefix64(std::string_view bytes) {
  const text::Md5Digest d = text::md5(bytes);
  std::uint64_t h = 0;
  // Big-endian: digest byte 0 becomes the top 8 bits of the result.
  for (int i = 0; i < 8; ++i) h = (h << 8) | d[i];
  return h;
}

std::uint64_t fingerprint_from_counters(const std::array<std::int64_t, 64>& counters) {
  std::uint64_t fp = 0;
  for (int j = 0; j < 64; ++j) {
    // A bit is set only when more grams voted 1 than 0 for it; a tie leaves it clear.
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

struct PlainSteps {
  std::span<const std::string_view> items;

  bool prefers_curve_first() const { return false; }

  // All items at once, whatever the caller needs.
  GroupCount groups(const GroupingStop&, std::size_t) const {
    std::vector<std::uint64_t> fingerprints;
    fingerprints.reserve(items.size());
    // The stop and the second argument are ignored: every item is fingerprinted and grouped, and
    // all of them are reported as taken.
    for (std::string_view item : items) fingerprints.push_back(simhash64(item));
    return {count_near_duplicate_groups(fingerprints, kNearDuplicateBits), items.size()};
  }
  Knee knee() const { return find_knee(bigram_discovery_curve(items)); }
  std::size_t compressibility(std::size_t k, std::size_t ceiling) const {
    return compressibility_check(items, k, ceiling, kCompressTolerance);
  }
};

}  // namespace

std::uint64_t simhash64(std::string_view text) {
  const std::string lowered = text::to_lower(text);
  std::vector<std::size_t> starts;
  text::for_each_char(lowered, [&](char32_t, std::size_t pos, std::size_t) {
    starts.push_back(pos);
  });
  const std::size_t m = starts.size();
  // The sentinel makes starts[m] the end of the text, so a gram that ends at the last character
  // needs no special case.
  starts.push_back(lowered.size());
  std::array<std::int64_t, 64> counters{};
  // m >= 4 characters give m - 3 grams ("abcde": "abcd", "bcde"). Fewer give one gram of the whole
  // text, which is empty for an empty text.
  const std::size_t last_start = m >= 4 ? m - 4 : 0;
  for (std::size_t i = 0; i <= last_start; ++i) {
    const std::size_t end = starts[std::min(i + 4, m)];
    const std::uint64_t h = md5_prefix64(std::string_view(lowered).substr(starts[i], end - starts[i]));
    // Each gram votes +1 on the bits set in its hash and -1 on the others.
    for (int j = 0; j < 64; ++j) counters[j] += ((h >> j) & 1U) ? 1 : -1;
  }
  return fingerprint_from_counters(counters);
}

std::vector<std::uint64_t> bigram_discovery_curve(std::span<const std::string_view> items) {
  std::unordered_set<std::pair<std::string, std::string>, PairHash> set;
  std::vector<std::uint64_t> curve;
  for (std::string_view item : items) {
    const std::string lowered = text::to_lower(item);
    const std::vector<std::string_view> words = text::split_white_space(lowered);
    // Several words add their adjacent pairs. A single word adds character pairs only when it has
    // more than one character and some CJK pairing character; otherwise it adds a (word, empty)
    // entry. An item with no words adds the (empty, empty) entry, so empty items after the first
    // add nothing.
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
    // One entry per item: the set size so far, which never decreases.
    curve.push_back(set.size());
  }
  return curve;
}

std::size_t compressibility_check(std::span<const std::string_view> items, std::size_t k,
                                  std::size_t ceiling, double tolerance) {
  const std::size_t n = items.size();
  if (k >= n || k >= ceiling) return k;
  const std::string whole = join_lines(items, n);
  const std::string head = join_lines(items, k);
  if (whole.size() < kCompressMinBytes) return k;
  return compare_compressibility(whole, head, k, ceiling, tolerance);
}

std::size_t adaptive_keep_count_plain(std::span<const std::string_view> items, double bias,
                                      std::size_t min_k, std::optional<std::size_t> max_k) {
  PlainSteps steps{items};
  return decide(items.size(), bias, min_k, max_k, steps);
}

}  // namespace pendrel::transforms::adaptive_sizer
