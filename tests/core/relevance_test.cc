/*
 * Checks the relevance tokenizer, the BM25 scorer and the hybrid scorer that builds on BM25
 * results. tokenize lowers text fully, then splits it into word tokens, keeping UUIDs whole.
 * Bm25Scorer scores one document using its own length as the average, or a batch using the batch
 * average, and divides by 10 when normalising. HybridScorer raises matched scores and prefixes the
 * BM25 explanation. The worked numbers use k1 = 1.5, b = 0.75 and a factor of ln 2 per matched
 * term, and the last test shares one scorer across four threads.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "core/relevance/bm25.h"
#include "core/relevance/hybrid.h"
#include "core/relevance/tokenizer.h"
#include "core/text/unicode.h"

namespace pendrel::relevance {
namespace {

// ln 2 is the per-term factor in every worked BM25 score below.
constexpr double kLn2 = 0.6931471805599453;

using Tokens = std::vector<std::string>;

// The views point into texts, so the strings must outlive the result; batch keeps docs alive
// across score_batch.
std::vector<std::string_view> views(const std::vector<std::string>& texts) {
  return {texts.begin(), texts.end()};
}

std::vector<RelevanceScore> batch(const RelevanceScorer& scorer, const std::vector<std::string>& docs,
                                  std::string_view query) {
  const std::vector<std::string_view> v = views(docs);
  return scorer.score_batch(v, query);
}

TEST(Tokenize, SplitsLowersAndKeepsUuidsAndDigitWordsWhole) {
  struct Case {
    std::string text;
    Tokens tokens;
  };
  // Underscores and digits stay inside a word, while hyphens and punctuation split. Tokens keep
  // their order and repeats.
  const std::vector<Case> cases = {
      {"", {}},
      {"  ,;!? ", {}},
      {"Hello, World hello", {"hello", "world", "hello"}},
      {"snake_case x2 A-b", {"snake_case", "x2", "a", "b"}},
      {"id 550E8400-E29B-41D4-A716-446655440000.", {"id", "550e8400-e29b-41d4-a716-446655440000"}},
      // A UUID wins at its position even inside a longer word.
      {"x550e8400-e29b-41d4-a716-446655440000", {"x550e8400", "e29b", "41d4", "a716", "446655440000"}},
      {"order 12345 and 123", {"order", "12345", "and", "123"}},
      // Unicode digits: a whole word of four or more is one token, three are none.
      {"\xD9\xA1\xD9\xA2\xD9\xA3\xD9\xA4 \xD9\xA1\xD9\xA2\xD9\xA3",
       {"\xD9\xA1\xD9\xA2\xD9\xA3\xD9\xA4"}},
      {"1234\xD9\xA1", {"1234\xD9\xA1"}},
      // Full lower-casing first: KELVIN SIGN lowers to an ASCII k.
      {"\xE2\x84\xAA" "ELVIN", {"kelvin"}},
      // Letters outside ASCII separate tokens.
      {"caf\xC3\xA9s", {"caf", "s"}},
  };
  for (const Case& c : cases) EXPECT_EQ(tokenize(c.text), c.tokens) << c.text;
}

// The hand scanner used for ASCII text gives exactly the tokens of the
// compiled pattern.
TEST(Tokenize, AsciiScanAgreesWithThePattern) {
  // Hex digits in both cases, underscore, hyphen and separators, so random texts hit the UUID,
  // digit-word and boundary rules.
  const std::string alphabet = "0123456789abcdefABCDEFxyz_- .,:\"'\n/";
  const std::string uuid = "550e8400-E29B-41d4-a716-446655440000";
  // A fixed seed makes the 3000 texts the same on every run, so a failing input reproduces.
  std::uint64_t state = 88172645463325252ULL;
  const auto next = [&] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    const std::size_t length = next() % 80;
    while (text.size() < length) {
      if (next() % 10 == 0) {
        // Cuts of 30 to 36 bytes: only 36 keeps the whole 36-byte UUID, and the rest test
        // near-misses.
        text += uuid.substr(0, 30 + next() % 7);  // whole or cut short
      } else {
        text += alphabet[next() % alphabet.size()];
      }
    }
    // The pattern runs over the lowered text, the same order tokenize uses: lower first, then
    // match.
    const std::string lowered = text::to_lower(text);
    Tokens expected;
    for (const text::Match& m : token_pattern().find_all(lowered)) expected.emplace_back(m.group(lowered));
    // ASSERT stops at the first mismatch, so only one failing text is reported.
    ASSERT_EQ(tokenize(text), expected) << text;
  }
}

TEST(Bm25Score, MatchesTheHandComputedScore) {
  // dl = 3 is its own average, so K = k1 = 1.5; "apple" occurs twice.
  const RelevanceScore r = Bm25Scorer().score("Apple banana apple", "apple cherry");
  // raw = (k1 + 1) * tf * ln2 / (tf + K) = 2.5 * 2 * 0.6931 / 3.5 ≈ 0.990. 'cherry' adds nothing,
  // and normalising divides by 10.
  const double raw = 2.5 * 2 * kLn2 / (2 + 1.5);
  EXPECT_DOUBLE_EQ(r.score, raw / 10.0);
  EXPECT_NEAR(r.score, 0.0990210, 1e-7);
  EXPECT_EQ(r.matched_terms, Tokens{"apple"});
  EXPECT_EQ(r.explanation, "BM25: matched 'apple'");
}

TEST(Bm25Score, RepeatedQueryWordDoublesItsContribution) {
  const Bm25Scorer scorer;
  const double once = scorer.score("red car", "red").score;
  // Query tokens are summed one by one, so the lowered duplicate 'red' counts twice.
  EXPECT_DOUBLE_EQ(scorer.score("red car", "red RED").score, 2 * once);
}

TEST(Bm25Score, Explanations) {
  struct Case {
    std::string document;
    std::string query;
    std::string explanation;
  };
  // One match is quoted, two or three are listed sorted, and four or more show the first three
  // followed by '...'.
  const std::vector<Case> cases = {
      {"alpha beta", "gamma", "BM25: no term matches"},
      {"alpha beta", "...", "BM25: no term matches"},
      {"", "alpha", "BM25: no term matches"},
      {"alpha beta", "BETA", "BM25: matched 'beta'"},
      {"delta alpha", "alpha delta", "BM25: matched 2 terms (alpha, delta)"},
      {"a b c", "c b a", "BM25: matched 3 terms (a, b, c)"},
      {"d c b a", "d c b a", "BM25: matched 4 terms (a, b, c...)"},
  };
  for (const Case& c : cases) {
    const RelevanceScore r = Bm25Scorer().score(c.document, c.query);
    EXPECT_EQ(r.explanation, c.explanation) << c.document << " / " << c.query;
    if (r.matched_terms.empty()) EXPECT_EQ(r.score, 0.0);
  }
}

TEST(Bm25Score, LongMatchedTermsAddTheBonusOnce) {
  const Bm25Scorer scorer;
  const std::string uuid = "550e8400-e29b-41d4-a716-446655440000";
  // The UUID is one 36-byte token: a BM25 part of 2.5 * ln2 / 2.5 / 10 ≈ 0.0693, plus the 0.3
  // bonus for terms of eight or more bytes.
  const RelevanceScore r = scorer.score("row " + uuid, "find " + uuid);
  ASSERT_EQ(r.matched_terms, Tokens{uuid});
  // dl = 2 is its own average: K = 1.5.
  EXPECT_DOUBLE_EQ(r.score, 2.5 * kLn2 / 2.5 / 10.0 + 0.3);

  // Two terms of 8+ bytes still add 0.3 once.
  const RelevanceScore two = scorer.score("identifier something", "identifier something");
  EXPECT_DOUBLE_EQ(two.score, 2 * (2.5 * kLn2 / 2.5) / 10.0 + 0.3);
  // Seven bytes earn nothing.
  EXPECT_DOUBLE_EQ(scorer.score("sevenxx", "sevenxx").score, 2.5 * kLn2 / 2.5 / 10.0);
}

TEST(Bm25Score, WithoutNormalisingTheScoreIsCappedAtOne) {
  // Without normalising there is no division by 10, but there is a cap. Three terms give 3 * ln2 ≈
  // 2.08, reported as 1.0, while one term keeps ln2 ≈ 0.693.
  const Bm25Scorer scorer(Bm25Params{.normalize = false});
  EXPECT_EQ(scorer.score("a b c", "a b c").score, 1.0);
  EXPECT_NEAR(scorer.score("a b c d", "a").score, 2.5 * kLn2 / 2.5, 1e-12);
}

TEST(Bm25Batch, UsesTheBatchAverageLength) {
  const std::vector<std::string> docs = {"a b c d", "x y", "nothing here"};
  const std::vector<RelevanceScore> r = batch(Bm25Scorer(), docs, "a x");
  ASSERT_EQ(r.size(), 3u);
  // avgdl = 8 / 3.
  const double avgdl = 8.0 / 3.0;
  // K = k1 * (1 - b + b * dl / avgdl) with b = 0.75 over 4 + 2 + 2 tokens, so the four-word row
  // gets K = 1.5 * (0.25 + 1.125) = 2.0625.
  const double k0 = 1.5 * (4 * 0.75 / avgdl + 0.25);
  const double k1 = 1.5 * (2 * 0.75 / avgdl + 0.25);
  EXPECT_DOUBLE_EQ(r[0].score, 2.5 * kLn2 / (1 + k0) / 10.0);
  EXPECT_DOUBLE_EQ(r[1].score, 2.5 * kLn2 / (1 + k1) / 10.0);
  EXPECT_EQ(r[2].score, 0.0);
  // Batch explanations only count matches and say 'no matches', unlike the single-document
  // wording.
  EXPECT_EQ(r[0].explanation, "BM25: 1 terms");
  EXPECT_EQ(r[1].matched_terms, Tokens{"x"});
  EXPECT_EQ(r[2].explanation, "BM25: no matches");
}

TEST(Bm25Batch, EmptyContextAndEmptyList) {
  const std::vector<std::string> docs = {"a b", "c"};
  // A query with no tokens gives every row score 0 and the 'empty context' explanation.
  for (const RelevanceScore& r : batch(Bm25Scorer(), docs, " -- !")) {
    EXPECT_EQ(r.score, 0.0);
    EXPECT_TRUE(r.matched_terms.empty());
    EXPECT_EQ(r.explanation, "BM25: empty context");
  }
  // An empty document list yields an empty result for both scorers.
  EXPECT_TRUE(batch(Bm25Scorer(), {}, "a").empty());
  EXPECT_TRUE(batch(HybridScorer(), {}, "a").empty());
}

TEST(Bm25, MatchedTermsAreSortedAndCapped) {
  std::string text;
  for (char c = 'l'; c >= 'a'; --c) text += std::string(1, c) + " ";  // 12 terms, reversed
  const RelevanceScore single = Bm25Scorer().score(text, text);
  // A single score keeps the ten smallest matched terms in sorted order and a batch keeps five,
  // while both explanations count all 12.
  EXPECT_EQ(single.matched_terms, (Tokens{"a", "b", "c", "d", "e", "f", "g", "h", "i", "j"}));
  EXPECT_EQ(single.explanation, "BM25: matched 12 terms (a, b, c...)");
  const std::vector<RelevanceScore> r = batch(Bm25Scorer(), {text}, text);
  EXPECT_EQ(r[0].matched_terms, (Tokens{"a", "b", "c", "d", "e"}));
  EXPECT_EQ(r[0].explanation, "BM25: 12 terms");
}

TEST(Hybrid, BoostsMatchesAndPrefixesTheExplanation) {
  const HybridScorer scorer;
  EXPECT_TRUE(scorer.is_available());
  EXPECT_EQ(scorer.embedding_model(), "BAAI/bge-small-en-v1.5");

  // Equally long rows: one short term once raises 0.0693 to 0.3.
  const std::vector<std::string> docs = {"error x", "fine y", "error warn", "calm z"};
  const std::vector<RelevanceScore> r = batch(scorer, docs, "error warn");
  // A matched score below 0.3 is raised to exactly 0.3, and the row matching both query words gets
  // 0.2 more.
  EXPECT_EQ(r[0].score, 0.3);
  EXPECT_EQ(r[0].explanation, "Hybrid (BM25 only, boosted): BM25: 1 terms");
  EXPECT_GE(r[2].score, 0.5);
  EXPECT_DOUBLE_EQ(r[2].score, 0.3 + 0.2);
  EXPECT_EQ(r[1].score, 0.0);  // no match: exactly the BM25 score
  EXPECT_EQ(r[1].explanation, "Hybrid (BM25 only, boosted): BM25: no matches");

  const RelevanceScore single = scorer.score("Error here", "error");
  EXPECT_EQ(single.score, 0.3);
  EXPECT_EQ(single.explanation, "Hybrid (BM25 only, boosted): BM25: matched 'error'");
  // A long term: BM25 already above 0.3, the second term adds 0.2.
  const RelevanceScore strong = scorer.score("connection timeout", "connection timeout");
  // 'connection' is 10 bytes, so BM25 gives 2 * ln2 / 10 + 0.3 ≈ 0.439. That is already above 0.3,
  // and the second term adds 0.2.
  EXPECT_DOUBLE_EQ(strong.score, 2 * (2.5 * kLn2 / 2.5) / 10.0 + 0.3 + 0.2);
  EXPECT_TRUE(make_default_scorer()->is_available());
}

TEST(Bm25Batch, HugeInputs) {
  // A query of 20 000 distinct words against 20 000 rows.
  std::string query;
  for (int i = 0; i < 20000; ++i) query += "w" + std::to_string(i) + " ";
  std::vector<std::string> docs;
  for (int i = 0; i < 20000; ++i) docs.push_back("{\"id\": " + std::to_string(i) + ", \"w\": \"w" + std::to_string(i) + "\"}");
  const std::vector<RelevanceScore> r = batch(HybridScorer(), docs, query);
  ASSERT_EQ(r.size(), docs.size());
  // Each row holds exactly one query word, so rows 7 and 19999 score alike.
  EXPECT_EQ(r[7].matched_terms, Tokens{"w7"});
  EXPECT_DOUBLE_EQ(r[7].score, r[19999].score);
}

TEST(Relevance, OneScorerSharedByThreadsGivesTheSameResults) {
  const std::unique_ptr<RelevanceScorer> scorer = make_default_scorer();
  std::vector<std::string> docs;
  // Rows repeat 17 numbers and all share 'status error code', so many rows match several query
  // terms.
  for (int i = 0; i < 300; ++i) docs.push_back("row " + std::to_string(i % 17) + " status error code E" + std::to_string(i));
  const std::string query = "error 5 E12 status";
  const std::vector<RelevanceScore> expected = batch(*scorer, docs, query);
  const double expected_single = scorer->score(docs[12], query).score;
  std::vector<std::thread> threads;
  // Each thread writes only its own slot, so the counters need no lock; the threads are joined
  // before the counters are read.
  std::vector<int> mismatches(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 20; ++round) {
        const std::vector<RelevanceScore> got = batch(*scorer, docs, query);
        for (std::size_t i = 0; i < got.size(); ++i) {
          if (got[i].score != expected[i].score || got[i].matched_terms != expected[i].matched_terms) {
            ++mismatches[t];
          }
        }
        // The single-document path is checked under the same concurrency as the batch path.
        if (scorer->score(docs[12], query).score != expected_single) ++mismatches[t];
      }
    });
  }
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(mismatches, std::vector<int>(4, 0));
}

}  // namespace
}  // namespace pendrel::relevance
