/*
 * Exercises the anchor selector end to end: it pulls anchor strings out of a query, matches rows
 * against anchors through their lower-cased display text, splits an anchor count across front,
 * middle and back regions by data pattern and query wording, and then picks row indices with
 * duplicate removal and diversity scoring. It also checks the diversity parts behind that scoring
 * and the row fingerprint used to spot duplicates. The helpers turn JSON text into json::Value
 * rows. The select wrapper reorders the arguments of select_anchors and supplies a generic
 * pattern, an empty query and a default config.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/json/reader.h"
#include "core/json/writer.h"
#include "core/transforms/anchor_selector/anchor_selector.h"
#include "core/transforms/anchor_selector/diversity.h"

namespace pendrel::transforms::anchor_selector {
namespace {

using Strings = std::vector<std::string>;
using Indices = std::vector<std::size_t>;

// A bad literal is reported as a test failure, but a default Value is still returned so the
// remaining checks keep running.
json::Value parse(std::string_view text) {
  std::optional<json::Value> value = json::parse(text);
  if (!value) ADD_FAILURE() << "bad JSON in test: " << text;
  return value ? std::move(*value) : json::Value();
}

std::vector<json::Value> parse_rows(const Strings& texts) {
  std::vector<json::Value> rows;
  for (const std::string& t : texts) rows.push_back(parse(t));
  return rows;
}

// Rows {"id": i, "v": "x"}: all distinct.
std::vector<json::Value> distinct_rows(std::size_t n) {
  // The ids differ, so no two rows share a fingerprint and deduplication removes nothing.
  std::vector<json::Value> rows;
  for (std::size_t i = 0; i < n; ++i) rows.push_back(parse("{\"id\": " + std::to_string(i) + ", \"v\": \"x\"}"));
  return rows;
}

std::vector<json::Value> copies(std::string_view text, std::size_t n) {
  // Every element equals the one parsed value, which is how the duplicate tests get rows that are
  // all the same.
  return std::vector<json::Value>(n, parse(text));
}

Indices select(const std::vector<json::Value>& rows, std::size_t budget, std::string_view pattern = "generic",
               std::string_view query = "", const AnchorConfig& config = AnchorConfig()) {
  return select_anchors(config, rows, budget, pattern, query);
}

TEST(QueryAnchors, EachPatternAndItsRules) {
  struct Case {
    std::string query;
    Strings anchors;
  };
  // The cases show the rules. A bare number needs five or more digits ("123" is dropped). Dotted
  // abbreviations are not hosts. Quoted text must have more than one non-blank character and at
  // most 50 characters, and it keeps its inner spaces. A UUID also gives its last 12-digit group.
  // An email gives its local part, the whole address and its domain. Expected lists are in
  // ascending byte order.
  const std::vector<Case> cases = {
      {"", {}},
      {"rows 12345 and 123", {"12345"}},
      {"ping API.Example.COM now", {"api.example.com"}},
      {"e.g. this, i.e. that", {}},
      {"'a' and ' x '", {}},
      {"name 'AB '", {"ab "}},
      {"say \"Disk Full\" or 'mixed\"", {"disk full", "mixed"}},
      {"'" + std::string(51, 'z') + "'", {}},
      {"id 550E8400-E29B-41D4-A716-446655440000",
       {"446655440000", "550e8400-e29b-41d4-a716-446655440000"}},
      {"mail Bob.Smith@Example.COM", {"bob.smith", "bob.smith@example.com", "example.com"}},
      // Unicode digits count as digits; quoted text is fully lower-cased.
      {"\xD9\xA1\xD9\xA2\xD9\xA3\xD9\xA4 '\xC3\x89T\xC3\x89'", {"\xC3\xA9t\xC3\xA9", "\xD9\xA1\xD9\xA2\xD9\xA3\xD9\xA4"}},
  };
  for (const Case& c : cases) EXPECT_EQ(extract_query_anchors(c.query), c.anchors) << c.query;
}

TEST(QueryAnchors, HugeQuery) {
  std::string query;
  while (query.size() < 1'000'000) query += "Host-1.Example.COM 'ab' 12345 a.b.c.d- x@y.";
  EXPECT_EQ(extract_query_anchors(query),
            (Strings{"12345", "a.b", "ab", "c.d", "host-1.example.com", "x@y.host-1.example.com",
                     "y.host-1.example"}));
  // None of the anchors occurs in these rows, and the result has 5 indices, the count
  // allocate_anchors gives for 100 rows with a budget of 20.
  EXPECT_EQ(select(distinct_rows(100), 20, "generic", query).size(), 5u);
}

TEST(QueryAnchors, RowMatchesOnItsLowerCasedDisplayRepr) {
  // The display text uses single-quoted keys and Python spellings such as None, and it is
  // lower-cased before matching, so upper-case and non-ASCII letters in the row match lower-case
  // anchors.
  const json::Value row = parse(R"({"host": "API.EXAMPLE.COM", "n": null, "city": "\u00c9COLE"})");
  EXPECT_TRUE(row_matches_anchors(row, {"api.example.com"}));
  EXPECT_TRUE(row_matches_anchors(row, {"nope", "\xC3\xA9" "cole"}));
  EXPECT_TRUE(row_matches_anchors(row, {"'n': none"}));  // keys and Python spellings are part of the text
  EXPECT_FALSE(row_matches_anchors(row, {"nope"}));
  // An empty anchor list never matches, even on a non-empty row.
  EXPECT_FALSE(row_matches_anchors(row, {}));
  EXPECT_TRUE(row_matches_anchors(parse("[1234, true]"), {"1234"}));
}

TEST(AnchorAllocation, CountsAndWeights) {
  struct Case {
    std::size_t n, budget;
    std::string pattern, query;
    std::size_t count, front, middle, back;
  };
  // A budget of 8 still yields 3 anchors, and 1000 of 2000 yields only 12. "latest" shifts anchors
  // toward the back, "first" toward the front, and both together leave the generic 2/1/2 split.
  // logs favours the back, search_results the front, and an unknown pattern gets the generic
  // split. A budget that covers every row, or an empty input, gives no anchors.
  const std::vector<Case> cases = {
      {100, 20, "generic", "", 5, 2, 1, 2},
      {100, 8, "generic", "", 3, 1, 1, 1},
      {100, 20, "generic", "show the LATEST rows", 5, 1, 2, 2},
      {100, 20, "generic", "the first rows", 5, 3, 1, 1},
      {100, 20, "generic", "latest and first", 5, 2, 1, 2},
      {100, 40, "time_series", "", 10, 4, 2, 4},
      {100, 20, "logs", "", 5, 1, 1, 3},
      {100, 20, "search_results", "", 5, 3, 1, 1},
      {100, 20, "anything else", "", 5, 2, 1, 2},
      {2000, 1000, "generic", "", 12, 6, 2, 4},
      {2, 1, "generic", "", 2, 1, 0, 1},
      {100, 100, "generic", "", 0, 0, 0, 0},
      {0, 5, "generic", "", 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    const AnchorAllocation a = allocate_anchors(AnchorConfig(), c.n, c.budget, c.pattern, c.query);
    EXPECT_EQ((Indices{a.count, a.front, a.middle, a.back}), (Indices{c.count, c.front, c.middle, c.back}))
        << c.n << " " << c.budget << " " << c.pattern << " '" << c.query << "'";
  }
  // With "latest" the front weight drops to 0.35 and the back weight rises to 0.55.
  const AnchorAllocation latest = allocate_anchors(AnchorConfig(), 100, 20, "generic", "latest");
  EXPECT_NEAR(latest.weights.front, 0.35, 1e-12);
  EXPECT_NEAR(latest.weights.back, 0.55, 1e-12);

  // One anchor wanted: front and back still get one each.
  AnchorConfig one;
  one.min_anchors = 1;
  one.max_anchors = 1;
  // Even with count limited to 1, front and back each get one, so the parts sum to 2.
  const AnchorAllocation single = allocate_anchors(one, 100, 4, "generic", "");
  EXPECT_EQ((Indices{single.count, single.front, single.middle, single.back}), (Indices{1, 1, 0, 1}));

  // Weights that sum to zero fall back to the generic split.
  AnchorConfig zero;
  zero.generic_weights = {0.0, 0.0, 0.0};
  const AnchorAllocation fallback = allocate_anchors(zero, 100, 20, "generic", "");
  EXPECT_EQ((Indices{fallback.front, fallback.middle, fallback.back}), (Indices{2, 1, 2}));
}

// With diversity on, the middle pick is row 26. Switching diversity off in the lambda config below
// moves it to row 50, the centre.
TEST(SelectAnchors, PicksSpreadRowsFromEachRegion) {
  // count 5: front 2 in [0, 4), back 2 in [96, 100), one middle row.
  EXPECT_EQ(select(distinct_rows(100), 20), (Indices{1, 2, 26, 97, 98}));
  // Rows that are not objects: nothing is a duplicate, and every middle
  // candidate scores 0.5, so the first one wins.
  EXPECT_EQ(select(copies("7", 30), 10), (Indices{1, 8, 29}));
  EXPECT_EQ(select(distinct_rows(100), 20, "generic", "", [] {
              AnchorConfig c;
              c.use_diversity = false;
              return c;
            }()),
            (Indices{1, 2, 50, 97, 98}));
}

TEST(SelectAnchors, SmallAndEdgeInputs) {
  // When the budget covers every row, select returns all indices in order rather than an anchor
  // subset.
  EXPECT_TRUE(select({}, 10).empty());
  EXPECT_EQ(select(distinct_rows(4), 4), (Indices{0, 1, 2, 3}));
  EXPECT_EQ(select(distinct_rows(4), 9), (Indices{0, 1, 2, 3}));
  // Two rows, budget 1: the front region [0, 0) is empty; the back takes a row.
  EXPECT_EQ(select(distinct_rows(2), 1), (Indices{1}));
  AnchorConfig none;
  // With min_anchors at 0, a budget of 3 out of 100 rows gives no anchors at all.
  none.min_anchors = 0;
  EXPECT_TRUE(select(distinct_rows(100), 3, "generic", "", none).empty());
}

TEST(SelectAnchors, DuplicateRowsAreAnchoredOnce) {
  // Identical rows share one fingerprint, so only one anchor survives however many slots the
  // allocation offers.
  EXPECT_EQ(select(copies(R"({"a": 1, "b": [1, 2]})", 10), 3).size(), 1u);
  EXPECT_EQ(select(copies(R"({"a": 1})", 100), 20).size(), 1u);
  // Member order does not make rows different.
  Strings reordered_texts;
  for (int i = 0; i < 5; ++i) {
    reordered_texts.push_back(R"({"a": 1, "b": 2})");
    reordered_texts.push_back(R"({"b": 2, "a": 1})");
  }
  const std::vector<json::Value> reordered = parse_rows(reordered_texts);
  EXPECT_EQ(select(reordered, 3).size(), 1u);

  AnchorConfig keep_duplicates;
  keep_duplicates.dedup_anchors = false;
  // With deduplication off, the same identical rows fill all three slots.
  EXPECT_EQ(select(copies(R"({"a": 1})", 10), 3, "generic", "", keep_duplicates).size(), 3u);
}

TEST(SelectAnchors, HundredThousandRowsWithAndWithoutRowTexts) {
  std::vector<json::Value> rows;
  std::vector<std::string> texts;
  for (std::size_t i = 0; i < 100000; ++i) {
    // Every 97th row is an ERROR and rows with i % 1000 == 3 carry an extra trace field, so the
    // rows vary in both value and shape.
    std::string text = "{\"id\": " + std::to_string(i) + ", \"level\": \"" + (i % 97 == 0 ? "ERROR" : "INFO") + "\"";
    if (i % 1000 == 3) text += ", \"trace\": \"stack " + std::to_string(i) + "\"";
    text += "}";
    rows.push_back(parse(text));
    // texts[i] is the canonical JSON of rows[i]. These index-aligned texts are what select_anchors
    // accepts as optional row texts.
    texts.push_back(json::to_canonical_json(rows.back()));
  }
  const std::vector<std::string_view> views(texts.begin(), texts.end());
  const AnchorConfig config;
  const Indices plain = select_anchors(config, rows, 1000, "logs", "latest errors");
  // 12 is the largest count the allocation table gives, as for 2000 rows with a budget of 1000.
  EXPECT_EQ(plain.size(), 12u);
  EXPECT_TRUE(std::is_sorted(plain.begin(), plain.end()));
  EXPECT_EQ(select_anchors(config, rows, 1000, "logs", "latest errors", views), plain);
  // Mismatched row texts are ignored rather than trusted.
  EXPECT_EQ(select_anchors(config, rows, 1000, "logs", "latest errors",
                           std::span<const std::string_view>(views).first(10)),
            plain);
}

TEST(Diversity, StructureRarityAndSize) {
  // Ten rows with keys a and b; row 4 also carries x. The same with the keys
  // of every other row in another order.
  for (const bool shuffled : {false, true}) {
    Strings texts;
    for (int i = 0; i < 10; ++i) {
      const std::string a = "\"a\": " + std::to_string(i);
      const std::string b = "\"b\": \"s\"";
      const std::string x = i == 4 ? ", \"x\": 1" : "";
      // In the shuffled pass, each even row lists b (and x) before a. The asserted parts must not
      // change, so key order does not affect them.
      texts.push_back(shuffled && i % 2 == 0 ? "{" + b + x + ", " + a + "}" : "{" + a + ", " + b + x + "}");
    }
    const std::vector<json::Value> rows = parse_rows(texts);
    const Indices candidates = {0, 4};
    const std::vector<DiversityParts> parts = diversity_parts(rows, 0, 10, candidates);
    ASSERT_EQ(parts.size(), 2u);
    // Row 0 has the shape shared by nine rows and scores 0, while row 4's extra key x scores 0.5.
    // For value rarity, a's value is unique (1 - 1/10 = 0.9) and b's is shared by all ten (0). Row
    // 4's x adds another 0.9, averaged over three keys to 0.6.
    EXPECT_DOUBLE_EQ(parts[0].structure, 0.0) << shuffled;
    EXPECT_DOUBLE_EQ(parts[1].structure, 0.5) << shuffled;
    EXPECT_DOUBLE_EQ(parts[0].value_rarity, (0.9 + 0.0) / 2) << shuffled;
    EXPECT_DOUBLE_EQ(parts[1].value_rarity, (0.9 + 0.0 + 0.9) / 3) << shuffled;
    EXPECT_DOUBLE_EQ(parts[0].size, 0.0) << shuffled;
    EXPECT_DOUBLE_EQ(parts[1].size, 1.0) << shuffled;
    // The total weights rarity 0.4, size 0.3 and structure 0.3. For row 4 that is 0.24 + 0.3 +
    // 0.15 = 0.69.
    EXPECT_DOUBLE_EQ(parts[1].total(), 0.4 * 0.6 + 0.3 * 1.0 + 0.3 * 0.5) << shuffled;
  }
}

TEST(Diversity, ValuesCompareByTextAndNonObjectsCountInTheRegion) {
  // "1" and 1 share a value text; the null row counts in L but not as an object.
  const std::vector<json::Value> rows = parse_rows({R"({"k": "1"})", R"({"k": 1})", "null", R"({"k": [1]})"});
  // The region [0, 4) includes the null row, so each value count is taken over 4 rows. "1" and 1
  // give 1 - 2/4 = 0.5, and the unique [1] gives 1 - 1/4 = 0.75.
  const Indices candidates = {0, 2, 3};
  const std::vector<DiversityParts> parts = diversity_parts(rows, 0, 4, candidates);
  EXPECT_DOUBLE_EQ(parts[0].value_rarity, 1.0 - 2.0 / 4.0);
  EXPECT_DOUBLE_EQ(parts[1].total(), 0.5);
  EXPECT_DOUBLE_EQ(parts[2].value_rarity, 1.0 - 1.0 / 4.0);
  // A region of one row: every part is 0.5.
  const std::vector<DiversityParts> lone = diversity_parts(rows, 1, 2, Indices{1});
  EXPECT_DOUBLE_EQ(lone[0].total(), 0.5);
}

TEST(RowFingerprint, SortedAsciiFingerprintText) {
  // MD5 of {"a": "\u00e9", "b": 1}.
  EXPECT_EQ(row_fingerprint(parse(R"({"b": 1, "a": "é"})")), "63bd157c4ae43cce");
  // Reordering the members leaves the fingerprint unchanged.
  EXPECT_EQ(row_fingerprint(parse(R"({"a": "é", "b": 1})")), "63bd157c4ae43cce");
  // A non-object row still gets a 16-character fingerprint.
  EXPECT_EQ(row_fingerprint(parse("null")).size(), 16u);
}

}  // namespace
}  // namespace pendrel::transforms::anchor_selector
