// The SmartCrusher's orchestration: the array crush's decisions, factored
// constants, the walk's strategy texts and its depth cap.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/json/reader.h"
#include "core/json/writer.h"
#include "core/transforms/smart_crusher/crush_array.h"
#include "core/transforms/smart_crusher/orchestration.h"

namespace pendrel::transforms::smart_crusher {
namespace {

using json::Value;

// Builds an array of n objects whose "id" is i*7919 mod 1000003 and whose "score" is "0." followed
// by i*104729 mod 99991, so rows differ; row 1 gives id 7919, score 0.4738. Any `extra` text goes
// inside each object, so it must begin with a comma.
Value rows(std::size_t n, const std::string& extra) {
  std::string text = "[";
  for (std::size_t i = 0; i < n; ++i) {
    text += (i ? "," : "") + std::string("{\"id\":") + std::to_string(i * 7919 % 1000003) + ",\"score\":0." +
            std::to_string(i * 104729 % 99991) + extra + "}";
  }
  // A parse failure fails the test but still returns an empty Value, so callers go on without
  // crashing.
  std::optional<Value> value = json::parse(text + "]");
  EXPECT_TRUE(value.has_value());
  return value ? std::move(*value) : Value();
}

TEST(CrushArray, AtTheLimitNothingHappens) {
  const SmartCrusher crusher;
  const Value items = rows(6, "");
  // Six rows are passed through whole: the strategy reports the adaptive limit, with no hash, no
  // compaction and nothing stored.
  const CrushArrayResult r = crush_array(crusher, items.items(), "", 1.0);
  EXPECT_EQ(r.strategy_info, "none:adaptive_at_limit");
  EXPECT_EQ(r.items.size(), 6u);
  EXPECT_FALSE(r.ccr_hash || r.compacted);
  EXPECT_EQ(crusher.store().len(), 0u);
}

TEST(CrushArray, FactorsConstantsOutOfTheKeptRowsAndStoresTheOriginal) {
  SmartCrusherConfig config;
  config.factor_out_constants = true;
  const SmartCrusher crusher = SmartCrusher::without_compaction(config);
  // Every row shares "region" and "ok", so both fields are constant and are moved into one leading
  // object.
  const Value items = rows(60, ",\"region\":\"eu-west-1\",\"ok\":true");
  const CrushArrayResult r = crush_array(crusher, items.items(), "", 1.0);
  ASSERT_TRUE(r.ccr_hash.has_value()) << r.strategy_info;
  ASSERT_GT(r.items.size(), 2u);
  EXPECT_EQ(json::to_canonical_json(r.items[0]), R"({"_constant_fields":{"ok":true,"region":"eu-west-1"}})");
  for (std::size_t i = 1; i < r.items.size(); ++i) {
    EXPECT_EQ(r.items[i].find("region"), nullptr);
    EXPECT_NE(r.items[i].find("score"), nullptr);
  }
  EXPECT_EQ(crusher.store().get(*r.ccr_hash), json::to_canonical_json(items));
  // The kept data rows leave out the leading constants object, so the offloaded count is 60 minus
  // (kept size - 1).
  EXPECT_EQ(r.dropped_summary, "<<ccr:" + *r.ccr_hash + " " + std::to_string(60 - (r.items.size() - 1)) +
                                   "_rows_offloaded>>");
}

TEST(ProcessValue, StrategiesOfContainersListChildrenThenTheirOwn) {
  const SmartCrusher crusher = SmartCrusher::without_compaction();
  std::string text = R"({"a":[1,2],"b":[)";
  // "b" holds 30 numbers, 5 at every third index and 6 elsewhere; only this array is expected to
  // produce a strategy text.
  for (int i = 0; i < 30; ++i) text += (i ? "," : "") + std::to_string(i % 3 == 0 ? 5 : 6);
  text += R"(],"c":{"d":[true,false,true,true,true,true]}})";
  Value value = *json::parse(text);
  const ProcessOutcome outcome = process_value(crusher, value, 0, "", 1.0);
  EXPECT_TRUE(outcome.changed);
  EXPECT_EQ(outcome.strategy.rfind("number:adaptive(30->", 0), 0u) << outcome.strategy;
  EXPECT_EQ(outcome.strategy.find(','), outcome.strategy.find(",min="));  // only one child had a strategy

  Value deep = *json::parse(text);
  // At the depth cap the walk does nothing, so the canonical output must equal the input text,
  // which is already in canonical form.
  const ProcessOutcome capped = process_value(crusher, deep, kMaxProcessDepth, "", 1.0);
  EXPECT_EQ(capped.strategy, "");
  EXPECT_FALSE(capped.changed);
  EXPECT_EQ(json::to_canonical_json(deep), text);
}

}  // namespace
}  // namespace pendrel::transforms::smart_crusher
