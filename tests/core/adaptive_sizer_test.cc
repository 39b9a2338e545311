#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "core/text/ascii.h"
#include "core/transforms/adaptive_sizer/adaptive_sizer.h"
#include "core/transforms/adaptive_sizer/bigram_curve.h"
#include "core/transforms/adaptive_sizer/decision.h"
#include "core/transforms/adaptive_sizer/gram_fingerprints.h"
#include "core/transforms/adaptive_sizer/near_duplicates.h"
#include "core/transforms/adaptive_sizer/reference.h"

namespace pendrel::transforms {
namespace {

namespace as = adaptive_sizer;

std::vector<std::string_view> views(const std::vector<std::string>& items) {
  return {items.begin(), items.end()};
}

std::size_t keep(const std::vector<std::string>& items, double bias, std::size_t min_k,
                 std::optional<std::size_t> max_k) {
  return adaptive_keep_count(std::span<const std::string>(items), bias, min_k, max_k);
}

std::size_t groups_of(const std::vector<std::string>& items) {
  const auto v = views(items);
  return as::count_near_duplicate_groups(as::simhash64_all(v), 3);
}

// A deterministic word generator: word(i) differs for every i.
std::string word(std::uint64_t i) {
  static const char* const kSyllables[] = {"ka", "lo", "mi", "ru", "te", "zo", "pa", "ne",
                                           "vi", "su", "do", "ge", "bu", "fa", "hi", "jo"};
  std::string w;
  do {
    w += kSyllables[i % 16];
    i /= 16;
  } while (i != 0);
  return w + "x";
}

std::string sentence(std::uint64_t first, std::size_t words) {
  std::string s;
  for (std::size_t i = 0; i < words; ++i) {
    if (i > 0) s += ' ';
    s += word(first + i * 7919);
  }
  return s;
}

TEST(AdaptiveSizer, SimHashMatchesIndependentlyComputedValues) {
  struct Case {
    std::string text;
    std::uint64_t fingerprint;
  };
  const std::vector<Case> cases = {
      {"", 0xd41d8cd98f00b204ULL},  // one empty gram: MD5 of nothing
      {"ab", 0x187ef4436122d1ccULL},  // shorter than four characters: one gram
      {"AB", 0x187ef4436122d1ccULL},
      {"Hello World", 0x4681260120120222ULL},
      {"ERROR: disk /dev/sda1 full", 0x7fc8078723ac82d1ULL},
      {"\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3 \xCE\x9A\xCE\x91\xCE\x9B\xCE\x9F\xCE\xA3",
       0x13f2572b0dc8a67aULL},  // capital sigmas lower to final sigma
      {"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE3\x83\x86\xE3\x82\xAD\xE3\x82\xB9"
       "\xE3\x83\x88",
       0x66bbbd9239a79595ULL},
      {"na\xC3\xAFve caf\xC3\xA9 \xF0\x9F\x98\x80 x", 0x9f49bd6829c3d762ULL},
  };
  std::vector<std::string_view> texts;
  for (const Case& c : cases) {
    EXPECT_EQ(as::simhash64(c.text), c.fingerprint) << c.text;
    texts.push_back(c.text);
  }
  const std::vector<std::uint64_t> fast = as::simhash64_all(texts);
  for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(fast[i], cases[i].fingerprint) << i;
}

TEST(AdaptiveSizer, ShortSequencesComeBackWhole) {
  const std::vector<std::string> eight(8, "same line");
  EXPECT_EQ(keep(eight, 1.0, 10, 3), 8u);  // neither ceiling nor floor applies
  EXPECT_EQ(keep({}, 1.0, 3, std::nullopt), 0u);
}

TEST(AdaptiveSizer, OneNearDuplicateGroup) {
  const std::vector<std::string> same(30, "GET /api/v1/users 200 12ms");
  EXPECT_EQ(keep(same, 1.0, 3, std::nullopt), 3u);
  EXPECT_EQ(keep(same, 1.0, 0, std::nullopt), 1u);
  EXPECT_EQ(keep(same, 5.0, 10, 2), 2u);  // the ceiling wins; bias is not applied
}

TEST(AdaptiveSizer, FlatCurveGivesTheFloor) {
  // Every later item is a window of the first, so it adds no new bigram, and
  // the windows repeat so that the groups stay below 70% of the items.
  const std::string full = sentence(1, 40);
  std::vector<std::string> items = {full};
  const std::vector<std::string> words = [&] {
    std::vector<std::string> w;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= full.size(); ++i) {
      if (i == full.size() || full[i] == ' ') {
        w.push_back(full.substr(start, i - start));
        start = i + 1;
      }
    }
    return w;
  }();
  for (int rep = 0; rep < 4; ++rep) {
    for (std::size_t from : {0, 8, 16, 24, 30}) {
      std::string window;
      for (std::size_t i = from; i < from + 10; ++i) window += (window.empty() ? "" : " ") + words[i];
      items.push_back(window);
    }
  }
  const std::size_t u = groups_of(items);
  ASSERT_GE(u, 4u);
  ASSERT_LE(static_cast<double>(u) / static_cast<double>(items.size()), 0.7);
  const auto curve = as::bigram_discovery_curve(views(items));
  EXPECT_EQ(curve.front(), curve.back());
  EXPECT_EQ(keep(items, 1.0, 2, std::nullopt), 2u);  // knee 1, lifted by min_k (1.2 x 2 -> 2)
  EXPECT_EQ(keep(items, 1.0, 3, std::nullopt), 3u);
}

TEST(AdaptiveSizer, LinearCurveFallsBackToDiversity) {
  std::vector<std::string> items;
  for (int i = 0; i < 20; ++i) items.push_back(sentence(1000 + i * 131, 3));
  const auto curve = as::bigram_discovery_curve(views(items));
  for (std::size_t i = 0; i < curve.size(); ++i) ASSERT_EQ(curve[i], 2 * (i + 1));
  const std::size_t u = groups_of(items);
  ASSERT_GE(u, 4u);
  const std::size_t diversity = as::to_count(20.0 * (0.3 + 0.7 * static_cast<double>(u) / 20.0));
  EXPECT_EQ(keep(items, 1.0, 3, 12), std::min<std::size_t>(12, std::max<std::size_t>(3, diversity)));
}

TEST(AdaptiveSizer, KneeOfAConcaveCurve) {
  // Ten sentences of eleven new words (ten new bigrams each), then two
  // windows of earlier sentences repeated (no new bigrams): the knee is at
  // item 10 and with 12 groups of 20 the ratio stays below 0.7.
  std::vector<std::string> items;
  for (int i = 0; i < 10; ++i) items.push_back(sentence(50000 + i * 977, 11));
  const std::string early = items[2].substr(0, items[2].rfind(' ', items[2].size() / 2));
  const std::string late = items[7].substr(items[7].find(' ', items[7].size() / 3) + 1);
  for (int rep = 0; rep < 5; ++rep) {
    items.push_back(early);
    items.push_back(late);
  }
  const auto curve = as::bigram_discovery_curve(views(items));
  ASSERT_EQ(curve[9], 100u);
  ASSERT_EQ(curve.back(), 100u);
  ASSERT_LE(groups_of(items), 14u);
  EXPECT_EQ(keep(items, 1.0, 3, 10), 10u);
  // 0.5 x 10 = 5; the head of five distinct sentences compresses far worse
  // than the whole with its repeats (about 0.50 against 0.30), so 5 x 1.2.
  EXPECT_EQ(keep(items, 0.5, 3, 10), 6u);
}

TEST(AdaptiveSizer, BiasZeroYieldsTheFloor) {
  std::vector<std::string> items;
  for (int i = 0; i < 40; ++i) items.push_back(sentence(7 + i * 313, 6));
  ASSERT_GE(groups_of(items), 4u);
  EXPECT_EQ(keep(items, 0.0, 3, std::nullopt), 3u);  // 3 x 1.2 truncates back to 3
  // Uniform items compress alike in head and whole: the floor stands.
  EXPECT_EQ(keep(items, 0.0, 6, std::nullopt), 6u);
  // The floor wins over the ceiling and even over the item count here.
  EXPECT_EQ(keep(items, 1.0, 50, 20), 50u);
  // Negative and NaN biases count as zero.
  EXPECT_EQ(keep(items, -2.0, 3, std::nullopt), 3u);
  EXPECT_EQ(keep(items, std::nan(""), 3, std::nullopt), 3u);
}

TEST(AdaptiveSizer, BoundHoldsOnEveryPath) {
  // Callers skip the sizer when its bound already answers them: every path
  // (short sequence, near-duplicates, knee, diversity, floor over ceiling,
  // compressibility raise) must stay within it.
  std::vector<std::vector<std::string>> inputs;
  inputs.push_back(std::vector<std::string>(5, "same"));
  inputs.push_back(std::vector<std::string>(30, "the same line of a log"));
  std::vector<std::string> diverse, concave;
  for (int i = 0; i < 60; ++i) diverse.push_back(sentence(11 + i * 977, 8));
  for (int i = 0; i < 60; ++i) concave.push_back(sentence(i < 12 ? 5 + i * 131 : 5 + (i % 12) * 131, 6));
  inputs.push_back(diverse);
  inputs.push_back(concave);
  for (const auto& items : inputs) {
    for (const double bias : {0.0, 0.7, 1.0, 3.0}) {
      for (const std::size_t min_k : {3, 10, 80}) {
        for (const std::optional<std::size_t> max_k : {std::optional<std::size_t>{}, std::optional<std::size_t>{2},
                                                        std::optional<std::size_t>{15}, std::optional<std::size_t>{500}}) {
          EXPECT_LE(keep(items, bias, min_k, max_k), adaptive_keep_count_bound(items.size(), min_k, max_k))
              << items.size() << " items, bias " << bias << ", min_k " << min_k;
        }
      }
    }
  }
  // The bound is reached: short sequences and the floor over the ceiling.
  EXPECT_EQ(adaptive_keep_count_bound(8, 3, 2), 8u);
  EXPECT_EQ(keep(diverse, 1.0, 80, 15), adaptive_keep_count_bound(diverse.size(), 80, 15));
}

TEST(AdaptiveSizer, CompressibilityBoundaryAt200Bytes) {
  // Five highly compressible items, then five of noise: head and whole
  // compress very differently, so the check raises k when it runs.
  const auto make = [](std::size_t last_len) {
    std::vector<std::string> items(5, std::string(20, 'a'));
    std::uint32_t x = 12345;
    for (int i = 0; i < 5; ++i) {
      std::string noise;
      for (std::size_t j = 0; j < (i == 4 ? last_len : 18); ++j) {
        x = x * 1103515245u + 12345u;
        noise.push_back(static_cast<char>('!' + (x >> 16) % 90));
      }
      items.push_back(noise);
    }
    return items;
  };
  // 5 x 20 + 4 x 18 + 9 line feeds = 181 bytes before the last item.
  const std::vector<std::string> below = make(18);
  const std::vector<std::string> at = make(19);
  std::size_t below_size = 9, at_size = 9;
  for (const auto& s : below) below_size += s.size();
  for (const auto& s : at) at_size += s.size();
  ASSERT_EQ(below_size, 199u);
  ASSERT_EQ(at_size, 200u);
  EXPECT_EQ(as::compressibility_check(views(below), 5, 10, 0.15), 5u);
  EXPECT_EQ(as::compressibility_check(views(at), 5, 10, 0.15), 6u);
  EXPECT_EQ(as::compressibility_check(views(at), 5, 5, 0.15), 5u);   // k at the ceiling
  EXPECT_EQ(as::compressibility_check(views(at), 10, 20, 0.15), 10u);  // k at n
}

TEST(AdaptiveSizer, FastPathEqualsThePlainAlgorithmOnALargeInput) {
  // Enough distinct grams, words and items to make every table of the fast
  // path grow several times, to use the grouping index and to add the
  // bigrams in many runs of items.
  std::vector<std::string> items;
  std::uint64_t x = 5;
  const auto hex = [&](int digits) {
    std::string s;
    for (int i = 0; i < digits; ++i) {
      x = x * 6364136223846793005ULL + 1442695040888963407ULL;
      s.push_back(text::kLowerHexDigits[x >> 60]);
    }
    return s;
  };
  for (int i = 0; i < 3000; ++i) {
    std::string line = "2024-05-01 INFO Worker-" + std::to_string(i % 17) + " id=" + hex(12) +
                       " took " + std::to_string(i * 37 % 1000) + "ms";
    if (i % 7 == 0) line += " \xE6\x97\xA5\xE6\x9C\xAC\xCE\xA3 " + hex(5);
    if (i % 11 == 0) line = "ERROR " + hex(20);
    // One-word, CJK-pairing, blank and over-long items among the others.
    if (i % 13 == 0) line = i % 2 == 0 ? "\xE6\x97\xA5x" + hex(3) : "  ";
    if (i % 29 == 0) line = "Token" + hex(2);
    if (i == 1500) line = sentence(3, 2000);
    items.push_back(line);
  }
  const auto v = views(items);
  const std::vector<std::uint64_t> fast = as::simhash64_all(v);
  for (std::size_t i = 0; i < v.size(); ++i) ASSERT_EQ(fast[i], as::simhash64(v[i])) << i;
  for (const auto& kernel : as::fingerprint_chunk_kernels()) {
    if (!cpu::offers(kernel.needs)) continue;
    EXPECT_EQ(as::simhash64_all_with(v, kernel.fn), fast) << kernel.name;
  }
  const std::vector<std::uint64_t> curve = as::bigram_discovery_curve(v);
  EXPECT_EQ(as::bigram_discovery_curve_fast(v), curve);
  std::size_t bytes = 0;
  for (const auto& item : items) bytes += item.size();
  EXPECT_EQ(as::bigram_discovery_curve_fast(v, as::BigramPasses::kTwo, bytes), curve);
  // Tables sized for almost nothing: nearly every string shares its slot of
  // the once-filter with others and takes the path of repeated strings.
  EXPECT_EQ(as::bigram_discovery_curve_fast(v, as::BigramPasses::kTwo, 0), curve);
  std::string text;
  for (std::size_t i = 0; i < items.size(); ++i) text += (i > 0 ? "\n" : "") + items[i];
  // Ceilings that let the grouping stop early, and none.
  for (double bias : {0.3, 1.0}) {
    for (std::optional<std::size_t> max_k : {std::optional<std::size_t>(), std::optional<std::size_t>(15),
                                             std::optional<std::size_t>(100)}) {
      const std::size_t plain = as::adaptive_keep_count_plain(v, bias, 10, max_k);
      EXPECT_EQ(adaptive_keep_count(std::span<const std::string_view>(v), bias, 10, max_k), plain);
      EXPECT_EQ(adaptive_keep_count_of_lines(text, bias, 10, max_k), plain);
    }
  }
}

// Steps with given answers, to hold the decision with a grouping cut short
// equal to the one with the exact count.
struct GivenSteps {
  const std::vector<bool>& starts_group;  // per item: whether it starts a new group
  const std::vector<std::uint64_t>& bigram_curve;
  bool raise;  // whether the compressibility check raises k
  bool may_stop;
  bool prefer_curve = false;
  bool stopped = false;      // the grouping ended before the last item
  bool curve_first = false;  // the curve was asked for before the grouping ended

  std::size_t seen = 0;
  std::size_t count = 0;

  bool prefers_curve_first() const { return prefer_curve; }
  as::GroupCount groups(const as::GroupingStop& stop, std::size_t up_to) {
    for (; seen < starts_group.size() && (seen < up_to || !may_stop); ++seen) {
      if (may_stop && stop.settled(count, seen)) break;
      count += starts_group[seen] ? 1 : 0;
    }
    stopped = seen < starts_group.size();
    return {count, seen};
  }
  as::Knee knee() {
    curve_first = curve_first || seen < starts_group.size();
    return as::find_knee(bigram_curve);
  }
  std::size_t compressibility(std::size_t k, std::size_t ceiling) const {
    if (k >= starts_group.size() || k >= ceiling || !raise) return k;
    return std::min(ceiling, static_cast<std::size_t>(static_cast<double>(k) * 1.2));
  }
};

TEST(AdaptiveSizer, GroupingCutShortDecidesAsTheExactCount) {
  std::uint64_t state = 7;
  const auto next = [&] {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return state >> 33;
  };
  int stopped_high = 0, stopped_low = 0, curve_first = 0;
  for (int round = 0; round < 3000; ++round) {
    // Long sequences too, where the grouping first reads only a prefix.
    const std::size_t n = 9 + next() % (round % 3 == 0 ? 4000 : 400);
    // Groups of every density (often almost none), front- or back-loaded.
    const std::uint64_t density = next() % 4 == 0 ? next() % 2 : next() % 101;
    const bool front = next() % 2 == 0;
    std::vector<bool> starts(n);
    for (std::size_t i = 0; i < n; ++i) {
      const std::uint64_t d = front ? std::min<std::uint64_t>(100, density + (n - i) * 40 / n) : density;
      starts[i] = i == 0 || next() % 100 < d;
    }
    // Curves: flat, linear, concave with a knee, or random steps.
    std::vector<std::uint64_t> curve(n);
    const std::uint64_t shape = next() % 4;
    for (std::size_t i = 0; i < n; ++i) {
      const std::uint64_t before = i == 0 ? 1 : curve[i - 1];
      switch (shape) {
        case 0: curve[i] = 1; break;
        case 1: curve[i] = 1 + 3 * i; break;
        case 2: curve[i] = before + (i < n / 5 ? 5 : (next() % 8 == 0 ? 1 : 0)); break;
        default: curve[i] = before + next() % 4; break;
      }
    }
    const double bias = std::vector<double>{0.0, 0.5, 1.0, 1.7, 40.0, -1.0, std::nan("")}[next() % 7];
    const std::size_t min_k = std::vector<std::size_t>{0, 3, 5, 10, 200}[next() % 5];
    const std::optional<std::size_t> max_k =
        std::vector<std::optional<std::size_t>>{std::nullopt, 0, 7, 15, 30, 100, 1000}[next() % 7];
    const bool raise = next() % 2 == 0;
    GivenSteps exact{starts, curve, raise, false};
    GivenSteps early{starts, curve, raise, true, next() % 2 == 0};
    ASSERT_EQ(as::decide(n, bias, min_k, max_k, early), as::decide(n, bias, min_k, max_k, exact))
        << "round " << round;
    curve_first += early.curve_first ? 1 : 0;
    if (early.stopped) {
      std::size_t u = 0;
      for (bool b : starts) u += b ? 1 : 0;
      (static_cast<double>(u) / static_cast<double>(n) > 0.7 ? stopped_high : stopped_low) += 1;
    }
  }
  // Both ways of stopping, and the curve before the grouping, were exercised.
  EXPECT_GT(stopped_high, 100);
  EXPECT_GT(stopped_low, 100);
  EXPECT_GT(curve_first, 100);
}

TEST(AdaptiveSizer, ThreadsSizeAtOnce) {
  // Each thread keeps its own working storage; results must not depend on
  // what other threads or earlier calls on the same thread computed.
  std::vector<std::vector<std::string>> inputs;
  for (int t = 0; t < 4; ++t) {
    std::vector<std::string> items;
    for (int i = 0; i < 200 + 150 * t; ++i) items.push_back(sentence(t * 100000 + i * (3 + t), 4 + t));
    inputs.push_back(std::move(items));
  }
  std::vector<std::size_t> expected;
  for (const auto& items : inputs) expected.push_back(keep(items, 1.0, 5, std::nullopt));
  std::vector<std::thread> threads;
  std::vector<int> ok(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int r = 0; r < 20; ++r) {
        const int which = (t + r) % 4;
        if (keep(inputs[which], 1.0, 5, std::nullopt) == expected[which]) ++ok[t];
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < 4; ++t) EXPECT_EQ(ok[t], 20);
}

TEST(AdaptiveSizer, IndexedGroupingEqualsTheLinearScan) {
  // Clusters of fingerprints 0 to 5 bits apart, in shuffled order, large
  // enough for the block index; a direct scan gives the reference count.
  std::uint64_t state = 99;
  const auto next = [&] {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return state ^ (state >> 31);
  };
  for (unsigned threshold : {0u, 1u, 3u, 5u}) {
    std::vector<std::uint64_t> fps;
    for (int c = 0; c < 300; ++c) {
      const std::uint64_t base = next() & 0xFFFF0000FFFFFFFFULL;  // shared bits, as in similar rows
      for (int v = 0; v < 6; ++v) {
        std::uint64_t fp = base;
        for (std::uint64_t flips = next() % 6; flips > 0; --flips) fp ^= std::uint64_t{1} << (next() % 64);
        fps.push_back(fp);
      }
    }
    for (std::size_t i = fps.size() - 1; i > 0; --i) std::swap(fps[i], fps[next() % (i + 1)]);
    std::vector<std::uint64_t> reps;
    for (std::uint64_t fp : fps) {
      bool near = false;
      for (std::uint64_t r : reps) near = near || std::popcount(r ^ fp) <= static_cast<int>(threshold);
      if (!near) reps.push_back(fp);
    }
    EXPECT_EQ(as::count_near_duplicate_groups(fps, threshold), reps.size()) << threshold;
    for (const auto& kernel : as::near_scan_kernels()) {
      if (!cpu::offers(kernel.needs)) continue;
      EXPECT_EQ(as::count_near_duplicate_groups_with(fps, threshold, kernel.fn), reps.size())
          << kernel.name << ", threshold " << threshold;
    }
  }
}

TEST(AdaptiveSizer, BigramCurveRules) {
  struct Case {
    std::vector<std::string> items;
    std::vector<std::uint64_t> curve;
  };
  const std::vector<Case> cases = {
      {{"ab\xE4\xB8\xAD" "cd"}, {4}},  // one CJK character: character pairs
      {{"abcde"}, {1}},              // no CJK: (word, "")
      {{"\xE4\xB8\xAD"}, {1}},       // a single character cannot pair
      {{"a b c", "A B C", "b c d"}, {2, 2, 3}},  // lower-cased before pairing
      {{"", "  \t", "x"}, {1, 1, 2}},            // ("", "") once
      {{"x\xE3\x80\x80y"}, {1}},                 // ideographic space splits words
      {{"a\tb\nc\vd\fe\rf g\x1Ch"}, {6}},      // ASCII white space; \x1C is none
      {{"\xE6\x97\xA5\xE6\x9C\xAC \xE8\xAA\x9E"}, {1}},  // two words: word pairs only
  };
  for (const Case& c : cases) {
    EXPECT_EQ(as::bigram_discovery_curve(views(c.items)), c.curve) << c.items[0];
    EXPECT_EQ(as::bigram_discovery_curve_fast(views(c.items)), c.curve) << c.items[0];
  }
}

TEST(AdaptiveSizer, FastPathEqualsThePlainAlgorithm) {
  // Varied items: repeated lines, case changes, Greek with sigma, CJK, emoji,
  // short and empty texts, ill-formed bytes, and JSON-like rows.
  const std::vector<std::string> pieces = {
      "ERROR", "Warn", "\xCE\xA3\xCE\x9F\xCE\xA3", "\xE6\x97\xA5\xE6\x9C\xAC", "\xF0\x9F\x98\x80",
      "id=", "{\"k\":", "\xC3\x89t\xC3\xA9", "\x80", "  ", "\t", "x", "", "/var/log", "0x1F"};
  std::uint64_t state = 42;
  const auto next = [&] {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return state >> 33;
  };
  int past_grouping = 0;  // rounds that reach the knee search
  for (int round = 0; round < 40; ++round) {
    const std::size_t n = 5 + next() % 60;
    std::vector<std::string> items;
    for (std::size_t i = 0; i < n; ++i) {
      if (!items.empty() && next() % 4 == 0) {
        items.push_back(items[next() % items.size()]);
        continue;
      }
      std::string item;
      const std::size_t parts = next() % 12;
      for (std::size_t p = 0; p < parts; ++p) {
        item += pieces[next() % pieces.size()];
        if (next() % 3 == 0) item += ' ';
        if (next() % 5 == 0) item += std::to_string(next() % 1000);
      }
      items.push_back(item);
    }
    const auto v = views(items);
    const std::vector<std::uint64_t> fast = as::simhash64_all(v);
    for (std::size_t i = 0; i < n; ++i) ASSERT_EQ(fast[i], as::simhash64(v[i])) << items[i];
    for (const auto& kernel : as::fingerprint_chunk_kernels()) {
      if (!cpu::offers(kernel.needs)) continue;
      ASSERT_EQ(as::simhash64_all_with(v, kernel.fn), fast) << kernel.name;
    }
    const std::vector<std::uint64_t> curve = as::bigram_discovery_curve(v);
    ASSERT_EQ(as::bigram_discovery_curve_fast(v), curve) << round;
    ASSERT_EQ(as::bigram_discovery_curve_fast(v, as::BigramPasses::kTwo, 64), curve) << round;
    if (n >= 9 && as::count_near_duplicate_groups(fast, 3) >= 4) ++past_grouping;
    for (double bias : {0.0, 0.7, 1.0, 1.6}) {
      for (std::size_t min_k : {0, 3, 10}) {
        for (std::optional<std::size_t> max_k : {std::optional<std::size_t>(), std::optional<std::size_t>(7)}) {
          ASSERT_EQ(adaptive_keep_count(std::span<const std::string_view>(v), bias, min_k, max_k),
                    as::adaptive_keep_count_plain(v, bias, min_k, max_k))
              << "round " << round << " bias " << bias << " min_k " << min_k;
        }
      }
    }
  }
  EXPECT_GE(past_grouping, 20);
}

}  // namespace
}  // namespace pendrel::transforms
