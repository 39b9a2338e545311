// Row selection of the SmartCrusher: the four plans, the preservation
// constraints, query rows and the row budget.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/json/reader.h"
#include "core/json/writer.h"
#include "core/relevance/hybrid.h"
#include "core/transforms/smart_crusher/analyzer.h"
#include "core/transforms/smart_crusher/budget.h"
#include "core/transforms/smart_crusher/planning.h"
#include "core/transforms/smart_crusher/preservation.h"

namespace pendrel::transforms::smart_crusher {
namespace {

using json::Value;
using Rows = std::vector<std::size_t>;

template <class Fn>
Value generate_rows(std::size_t n, Fn&& row) {
  std::string text = "[";
  for (std::size_t i = 0; i < n; ++i) text += (i ? "," : "") + row(i);
  std::optional<Value> value = json::parse(text + "]");
  EXPECT_TRUE(value.has_value()) << text;
  return value ? std::move(*value) : Value();
}

// Scores 1.0 for documents containing a word of the query, 0.0 otherwise, and
// counts its calls.
class SubstringScorer final : public relevance::RelevanceScorer {
 public:
  static double match(std::string_view document, std::string_view query) {
    for (std::size_t start = 0; start < query.size();) {
      const std::size_t end = std::min(query.find(' ', start), query.size());
      if (end > start && document.find(query.substr(start, end - start)) != std::string_view::npos) return 1.0;
      start = end + 1;
    }
    return 0.0;
  }
  relevance::RelevanceScore score(std::string_view document, std::string_view query) const override {
    ++calls;
    return {match(document, query), {}, ""};
  }
  std::vector<relevance::RelevanceScore> score_batch(std::span<const std::string_view> documents,
                                                     std::string_view query) const override {
    ++calls;
    std::vector<relevance::RelevanceScore> scores;
    for (std::string_view document : documents) {
      scores.push_back({match(document, query), {}, ""});
    }
    return scores;
  }
  bool is_available() const override { return true; }
  mutable std::atomic<int> calls{0};
};

class PlanningTest : public ::testing::Test {
 protected:
  PlanningTest() : constraints_(default_preservation_constraints()) {}

  // The plan of `items` for `strategy` (the analysis's own when absent).
  CompressionPlan plan(const Value& items, std::size_t max_k, std::string_view query = "",
                       std::optional<CompressionStrategy> strategy = std::nullopt) {
    ArrayAnalysis analysis = analyze_array(config_, items.items());
    if (strategy) analysis.recommended_strategy = *strategy;
    return plan_with(analysis, items, max_k, query);
  }
  CompressionPlan plan_with(const ArrayAnalysis& analysis, const Value& items, std::optional<std::size_t> max_k,
                            std::string_view query = "") {
    const CrusherContext context{config_, anchors_, scorer_, constraints_};
    return create_plan(context, analysis, items.items(), query, max_k);
  }
  // No positional anchors and no constraints: only the plan's own rows.
  void isolate_plan_rows() {
    anchors_.min_anchors = 0;
    anchors_.max_anchors = 0;
    constraints_.clear();
  }

  SmartCrusherConfig config_;
  anchor_selector::AnchorConfig anchors_;
  SubstringScorer scorer_;
  std::vector<std::unique_ptr<PreservationConstraint>> constraints_;
};

// Distinct rows with an identifier and a short status; `error_rows` say "error".
Value status_rows(std::size_t n, const Rows& error_rows) {
  return generate_rows(n, [&](std::size_t i) {
    const bool error = std::find(error_rows.begin(), error_rows.end(), i) != error_rows.end();
    return R"({"id":)" + std::to_string(i) + R"(,"status":")" + (error ? "error" : "ok") + "\"}";
  });
}

TEST_F(PlanningTest, CriticalRowsBeyondTheBudgetAreAllKept) {
  const Rows errors = {3, 9, 14, 20, 27, 33, 38};
  const CompressionPlan result = plan(status_rows(40, errors), 5);
  EXPECT_EQ(result.strategy, CompressionStrategy::kSmartSample);
  EXPECT_EQ(result.keep_indices, errors);
}

TEST(Budget, CutBackByPriority) {
  const Value items = generate_rows(50, [](std::size_t i) { return R"({"n":)" + std::to_string(i) + "}"; });
  Rows selection;
  for (std::size_t row = 5; row < 30; ++row) selection.push_back(row);
  const Rows result = enforce_budget(selection, items.items(), 10, true, [] { return Rows{7, 40}; });
  EXPECT_EQ(result, (Rows{0, 1, 2, 5, 6, 7, 8, 40, 48, 49}));
  // Critical rows alone fill the budget.
  EXPECT_EQ(enforce_budget(selection, items.items(), 2, true, [] { return Rows{7, 40, 41}; }), (Rows{7, 40, 41}));
  // A tiny array: rows 0..2 and n - 2, n - 1 coincide.
  const Value three = generate_rows(3, [](std::size_t i) { return std::to_string(i); });
  EXPECT_EQ(enforce_budget({0, 1, 2}, three.items(), 2, true, [] { return Rows{}; }), (Rows{0, 1}));
}

TEST(Budget, DeduplicationAndFill) {
  const Value same = generate_rows(10, [](std::size_t) { return std::string(R"({"a":1,"b":[1,2]})"); });
  EXPECT_EQ(enforce_budget({2, 5, 7}, same.items(), 5, true, [] { return Rows{}; }), (Rows{2}));
  EXPECT_EQ(enforce_budget({2, 5, 7}, same.items(), 5, false, [] { return Rows{}; }), (Rows{2, 5, 7}));

  // Member order does not make rows differ.
  const Value reordered = generate_rows(4, [](std::size_t i) {
    return std::string(i % 2 ? R"({"a":1,"b":2})" : R"({"b":2,"a":1})");
  });
  EXPECT_EQ(enforce_budget({0, 1, 2, 3}, reordered.items(), 4, true, [] { return Rows{}; }), (Rows{0}));

  // Fill: 20 free rows, 4 places: step 20 div 5 = 4 from offset 0.
  const Value distinct = generate_rows(20, [](std::size_t i) { return std::to_string(i); });
  EXPECT_EQ(enforce_budget({}, distinct.items(), 4, true, [] { return Rows{}; }), (Rows{0, 4, 8, 12}));
  // 11 free rows, 3 places: step 2. Copies of row 0 met on the way are
  // skipped, and the walk goes on from the next offset.
  const Value copies = generate_rows(12, [](std::size_t i) {
    return std::to_string(i == 0 || (i % 2 == 1 && i < 11) ? 0 : i);
  });
  EXPECT_EQ(enforce_budget({0}, copies.items(), 4, true, [] { return Rows{}; }), (Rows{0, 2, 4, 11}));
  // An unbounded budget keeps every distinct row.
  EXPECT_EQ(enforce_budget({}, distinct.items(), SIZE_MAX, true, [] { return Rows{}; }).size(), 20u);
  // Indices beyond the items are ignored.
  EXPECT_EQ(enforce_budget({3, 99}, distinct.items(), 1, true, [] { return Rows{99}; }), (Rows{3}));
}

TEST(Budget, RowKeyTexts) {
  // Scalars key on their plain texts: null is "None", so it equals the string "None".
  EXPECT_EQ(row_key(Value::null()), row_key(Value::string("None")));
  EXPECT_EQ(row_key(Value::boolean(true)), row_key(Value::string("true")));
  EXPECT_NE(row_key(Value::number("1")), row_key(Value::number("1.0")));
  // "None" hashes to 6adf97f83acf6453...
  EXPECT_EQ(row_key(Value::null()), 0x6adf97f83acf6453ULL);
}

TEST_F(PlanningTest, SkipKeepsEveryRow) {
  const Value items = status_rows(30, {});
  EXPECT_EQ(plan(items, 5, "", CompressionStrategy::kSkip).keep_indices.size(), 30u);
}

TEST_F(PlanningTest, SmartSampleKeepsAnomaliesAndChangePointNeighbours) {
  isolate_plan_rows();
  const Value items = generate_rows(40, [](std::size_t i) {
    return R"({"v":)" + std::to_string(i == 17 ? 5000 : 10) + R"(,"n":)" + std::to_string(i) + "}";
  });
  EXPECT_EQ(plan(items, 1).keep_indices, (Rows{17}));

  ArrayAnalysis analysis = analyze_array(config_, items.items());
  analysis.field_stats["v"].change_points = {0, 30};  // a change point at 0 has no row before it
  EXPECT_EQ(plan_with(analysis, items, 6).keep_indices, (Rows{0, 1, 17, 29, 30, 31}));
  config_.preserve_change_points = false;
  EXPECT_EQ(plan_with(analysis, items, 1).keep_indices, (Rows{17}));
}

TEST_F(PlanningTest, TimeSeriesKeepsTwoRowsAroundChangePoints) {
  isolate_plan_rows();
  config_.dedup_identical_items = false;
  config_.preserve_change_points = false;  // the time-series plan keeps them anyway
  const Value items = generate_rows(40, [](std::size_t i) { return R"({"v":)" + std::to_string(i) + "}"; });
  ArrayAnalysis analysis = analyze_array(config_, items.items());
  analysis.recommended_strategy = CompressionStrategy::kTimeSeries;
  analysis.field_stats["v"].change_points = {1, 20, 39};
  EXPECT_EQ(plan_with(analysis, items, 12).keep_indices, (Rows{0, 1, 2, 3, 18, 19, 20, 21, 22, 37, 38, 39}));
  // One place short: the cut keeps rows 0..2, n - 2, n - 1 and then the lowest selected rows.
  EXPECT_EQ(plan_with(analysis, items, 11).keep_indices, (Rows{0, 1, 2, 3, 18, 19, 20, 21, 22, 38, 39}));
}

TEST_F(PlanningTest, ClusterKeepsTwoRowsPerGroup) {
  isolate_plan_rows();
  // Three 50-character prefixes in blocks of ten; distinct tails keep the field's uniqueness high.
  const Value items = generate_rows(30, [](std::size_t i) {
    return R"({"level":"INFO","msg":")" + std::string(50, static_cast<char>('a' + i / 10)) + " tail " +
           std::to_string(i) + "\"}";
  });
  EXPECT_EQ(plan(items, 6, "", CompressionStrategy::kCluster).keep_indices, (Rows{0, 1, 10, 11, 20, 21}));
  // Without a field above 0.3 uniqueness there are no cluster rows; the budget fills evenly.
  const Value flat = generate_rows(30, [](std::size_t i) { return R"({"msg":"m)" + std::to_string(i % 3) + "\"}"; });
  EXPECT_EQ(plan(flat, 2, "", CompressionStrategy::kCluster).keep_indices, (Rows{0, 10}));
}

TEST_F(PlanningTest, TopNKeepsTheBestScores) {
  isolate_plan_rows();
  const std::vector<std::string> scores = {"0.5", "0.9", "0.1", "0.9", "0.7", "0.2", "0.8", "0.3"};
  const Value items = generate_rows(scores.size(), [&](std::size_t i) {
    return R"({"doc":"d)" + std::to_string(i) + R"(","score":)" + scores[i] + "}";
  });
  EXPECT_EQ(plan(items, 6, "", CompressionStrategy::kTopN).keep_indices, (Rows{1, 3, 6}));  // 6 - 3 by score
  EXPECT_TRUE(plan(items, 3, "", CompressionStrategy::kTopN).keep_indices.empty());
  // The query adds at most 3 relevant rows not yet kept, in index order.
  EXPECT_EQ(plan(items, 4, "d", CompressionStrategy::kTopN).keep_indices, (Rows{0, 1, 2, 3}));
  // Without a score field the smart-sample plan serves.
  const Value plain = status_rows(20, {});
  EXPECT_EQ(plan(plain, 3, "", CompressionStrategy::kTopN).keep_indices, (Rows{0, 5, 10}));
}

TEST_F(PlanningTest, TopNKeepsConstraintRows) {
  const Value items = generate_rows(10, [](std::size_t i) {
    return R"({"doc":"d)" + std::to_string(i) + (i == 8 ? " crash" : "") + R"(","score":0.)" + std::to_string(i) + "}";
  });
  anchors_.min_anchors = 0;
  anchors_.max_anchors = 0;
  EXPECT_EQ(plan(items, 3, "", CompressionStrategy::kTopN).keep_indices, (Rows{8}));
}

TEST_F(PlanningTest, QueryRows) {
  isolate_plan_rows();
  config_.dedup_identical_items = false;
  const Value items = generate_rows(30, [](std::size_t i) {
    return R"({"host":"node)" + std::to_string(i) + R"(.example.com","note":")" + (i == 12 ? "disk" : "cpu") + "\"}";
  });
  // An empty query neither adds rows nor calls the scorer.
  plan(items, 1);
  EXPECT_EQ(scorer_.calls.load(), 0);
  // "disk" scores row 12; the host name anchors row 21; the budget cuts back to both.
  EXPECT_EQ(plan(items, 2, "disk node21.example.com").keep_indices, (Rows{12, 21}));
  EXPECT_EQ(scorer_.calls.load(), 1);
}

TEST_F(PlanningTest, BudgetFromTheConfiguration) {
  isolate_plan_rows();
  const Value items = status_rows(40, {});
  config_.max_items_after_crush = 4;
  const ArrayAnalysis analysis = analyze_array(config_, items.items());
  EXPECT_EQ(plan_with(analysis, items, std::nullopt).keep_indices.size(), 4u);
  config_.max_items_after_crush = 0;  // no bound
  EXPECT_EQ(plan_with(analysis, items, std::nullopt).keep_indices.size(), 40u);
}

TEST_F(PlanningTest, ConstantFieldsWhenFactoringOut) {
  const Value items = status_rows(20, {});
  EXPECT_FALSE(plan(items, 5).constant_fields.has_value());
  config_.factor_out_constants = true;
  const CompressionPlan result = plan(items, 5);
  ASSERT_TRUE(result.constant_fields.has_value());
  EXPECT_EQ(result.constant_fields->at("status"), Value::string("ok"));
}

TEST_F(PlanningTest, PlansOfAnyStrategySurviveHostileRows) {
  std::vector<std::string> rows = {R"({"a":1e400,"s":"","t":null})", "null", "7", R"("error")", "[1,2]"};
  for (int i = 0; i < 30; ++i) rows.push_back(R"({"a":)" + std::to_string(i % 3) + R"(,"s":"x)" + std::to_string(i) + "\"}");
  const Value items = generate_rows(rows.size(), [&](std::size_t i) { return rows[i]; });
  const ArrayAnalysis analysis = analyze_array(config_, items.items());
  // An analysis of a longer array than the items given: its positions are ignored.
  ArrayAnalysis stale = analysis;
  stale.field_stats["a"].change_points = {1000};
  for (CompressionStrategy strategy : {CompressionStrategy::kNone, CompressionStrategy::kTimeSeries,
                                       CompressionStrategy::kCluster, CompressionStrategy::kTopN,
                                       CompressionStrategy::kSmartSample}) {
    for (std::size_t max_k : {std::size_t{0}, std::size_t{1}, std::size_t{4}, rows.size() + 5}) {
      ArrayAnalysis forced = stale;
      forced.recommended_strategy = strategy;
      const Rows kept = plan_with(forced, items, max_k, "x3 \"quoted\"").keep_indices;
      EXPECT_TRUE(std::is_sorted(kept.begin(), kept.end()));
      EXPECT_TRUE(std::adjacent_find(kept.begin(), kept.end()) == kept.end());
      for (std::size_t row : kept) EXPECT_LT(row, rows.size());
    }
  }
  const Value one = generate_rows(1, [](std::size_t) { return std::string(R"({"a":1})"); });
  EXPECT_EQ(plan(one, 15, "a").keep_indices, (Rows{0}));
}

TEST_F(PlanningTest, ManyRowsAndManyThreads) {
  // 100 000 log-like rows, one in a thousand an error.
  const Value items = generate_rows(100000, [](std::size_t i) {
    return R"({"ts":)" + std::to_string(1700000000 + i) + R"(,"level":")" + (i % 1000 == 7 ? "ERROR" : "INFO") +
           R"(","msg":"request )" + std::to_string(i % 977) + "\"}";
  });
  const ArrayAnalysis analysis = analyze_array(config_, items.items());
  const Rows expected = plan_with(analysis, items, 15).keep_indices;
  EXPECT_EQ(expected.size(), 100u);  // the error rows outnumber the budget
  // Analysis and planning share nothing mutable: threads agree with one another.
  std::vector<Rows> results(4);
  std::vector<std::thread> threads;
  for (Rows& result : results) {
    threads.emplace_back([&] {
      const ArrayAnalysis own = analyze_array(config_, items.items());
      const CrusherContext context{config_, anchors_, scorer_, constraints_};
      result = create_plan(context, own, items.items(), "request 42", 15).keep_indices;
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (const Rows& result : results) EXPECT_EQ(result, results.front());
}

TEST_F(PlanningTest, WorksWithTheDefaultScorer) {
  const std::unique_ptr<relevance::RelevanceScorer> scorer = relevance::make_default_scorer();
  const Value items = generate_rows(30, [](std::size_t i) {
    return R"({"id":)" + std::to_string(i) + R"(,"text":")" + (i == 9 ? "payment gateway refused" : "all good") + "\"}";
  });
  const ArrayAnalysis analysis = analyze_array(config_, items.items());
  const CrusherContext context{config_, anchors_, *scorer, constraints_};
  const Rows kept = create_plan(context, analysis, items.items(), "payment gateway", 5).keep_indices;
  EXPECT_TRUE(std::find(kept.begin(), kept.end(), 9u) != kept.end());
}

}  // namespace
}  // namespace pendrel::transforms::smart_crusher
