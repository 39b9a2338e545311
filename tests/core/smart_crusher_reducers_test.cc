// The SmartCrusher's lossy reducers: numbers, strings, single objects and
// mixed arrays, with their strategy texts.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/json/reader.h"
#include "core/json/writer.h"
#include "core/transforms/smart_crusher/mixed_reducer.h"
#include "core/transforms/smart_crusher/reducers.h"
#include "core/transforms/smart_crusher/smart_crusher.h"

namespace pendrel::transforms::smart_crusher {
namespace {

using json::Value;

Value parse(const std::string& text) {
  std::optional<Value> value = json::parse(text);
  EXPECT_TRUE(value.has_value()) << text;
  return value ? std::move(*value) : Value();
}

template <class Fn>
Value array_of(std::size_t n, Fn&& item) {
  std::string text = "[";
  for (std::size_t i = 0; i < n; ++i) text += (i ? "," : "") + item(i);
  return parse(text + "]");
}

TEST(NumberReducer, StrategyTextsOfTheWorkedExamples) {
  const SmartCrusherConfig config;
  struct Case {
    std::string array;
    std::string strategy;
  };
  const Case cases[] = {
      {"[1,2,3,4,5,6,7,8]", "number:passthrough"},
      {"[2.5,2.5,2.5,2.5,2.5,2.5,2.5,2.5,2.5]",
       "number:adaptive(9->3,min=2.5,max=2.5,mean=2.5,median=2.5,stddev=0,p25=2.5,p75=2.5)"},
      {"[3.14159,3.14159,3.14159,3.14159,3.14159,3.14159,3.14159,3.14159,3.14159]",
       "number:adaptive(9->3,min=3.14159,max=3.14159,mean=3.142,median=3.142,stddev=4.71e-16,p25=3.142,p75=3.142)"},
      {"[1e400,1e400,1e400,1e400,1e400,1e400,1e400,1e400,1e400]", "number:no_finite"},
  };
  for (const Case& c : cases) {
    const Value numbers = parse(c.array);
    EXPECT_EQ(reduce_number_array(numbers.items(), config, 1.0).strategy, c.strategy) << c.array;
  }
}

TEST(NumberReducer, KeepsOutliersChangePointsHeadAndTail) {
  const SmartCrusherConfig config;
  // Readings that shift level at position 30 of 40.
  const Value shifted = array_of(40, [](std::size_t i) { return std::to_string(i < 30 ? 10 : 100); });
  const ArrayReduction r = reduce_number_array(shifted.items(), config, 1.0);
  EXPECT_NE(r.strategy.find(",change_points=1)"), std::string::npos) << r.strategy;
  auto kept = [&](std::size_t i) { return std::find(r.kept.begin(), r.kept.end(), i) != r.kept.end(); };
  EXPECT_TRUE(kept(0));
  EXPECT_TRUE(kept(30));
  EXPECT_TRUE(kept(39));
  EXPECT_TRUE(std::is_sorted(r.kept.begin(), r.kept.end()));

  // One spike among flat readings is an outlier and is kept.
  const Value spiked = array_of(20, [](std::size_t i) { return std::to_string(i == 9 ? 1000 : 1); });
  const ArrayReduction s = reduce_number_array(spiked.items(), config, 1.0);
  EXPECT_NE(s.strategy.find(",outliers=1"), std::string::npos) << s.strategy;
  EXPECT_NE(std::find(s.kept.begin(), s.kept.end(), 9u), s.kept.end());
}

TEST(StringReducer, PassthroughErrorsAndDedup) {
  const SmartCrusherConfig config;
  EXPECT_EQ(reduce_string_array(array_of(8, [](std::size_t i) { return "\"s" + std::to_string(i) + "\""; }).items(),
                                config, 1.0)
                .strategy,
            "string:passthrough");

  // Sixty lines repeating three texts, one of them an error: the fill meets
  // repeats and skips them, every error line is kept.
  const Value lines = array_of(60, [](std::size_t i) {
    const char* texts[] = {"\"GET /a 200\"", "\"GET /b 200\"", "\"Connection refused: ERROR\""};
    return std::string(texts[i % 3]);
  });
  const ArrayReduction r = reduce_string_array(lines.items(), config, 1.0);
  EXPECT_NE(r.strategy.find(",errors=20)"), std::string::npos) << r.strategy;
  for (std::size_t i = 2; i < 60; i += 3) {
    EXPECT_NE(std::find(r.kept.begin(), r.kept.end(), i), r.kept.end()) << i;
  }

  // Distinct log lines with one repeated text at every fourth place: the fill
  // lands on repeats of a kept text, skips them and counts them.
  const Value repeats = array_of(40, [](std::size_t i) {
    return i % 4 == 0 ? std::string("\"heartbeat ok\"") : "\"request " + std::to_string(i * 7919) + " served\"";
  });
  const ArrayReduction d = reduce_string_array(repeats.items(), config, 1.0);
  EXPECT_NE(d.strategy.find(",dedup="), std::string::npos) << d.strategy;
}

TEST(ObjectReducer, LeavesSmallObjectsAloneAndReducesLargeOnes) {
  const SmartCrusherConfig config;
  const Value tiny = parse(R"({"a":1,"b":2,"c":3,"d":4,"e":5,"f":6,"g":7,"h":8,"i":9})");
  EXPECT_EQ(reduce_object(tiny, config, 1.0).strategy, "object:passthrough");

  // Forty members of distinct long prose, and one carrying an error.
  std::string text = "{";
  for (int i = 0; i < 40; ++i) {
    text += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":\"";
    for (int w = 0; w < 20; ++w) text += "word" + std::to_string(i * 31 + w * 7) + " ";
    if (i == 17) text += "fatal error";
    text += "\"";
  }
  const Value large = parse(text + "}");
  const ObjectReduction r = reduce_object(large, config, 1.0);
  ASSERT_TRUE(r.reduced.has_value()) << r.strategy;
  EXPECT_EQ(r.strategy, "object:adaptive(40->" + std::to_string(r.reduced->size()) + " keys)");
  EXPECT_LT(r.reduced->size(), 40u);
  EXPECT_NE(r.reduced->find("k17"), nullptr);
  EXPECT_NE(r.reduced->find("k0"), nullptr);
  EXPECT_NE(r.reduced->find("k39"), nullptr);
}

TEST(MixedReducer, GroupsByTypeAndKeepsSmallGroupsWhole) {
  const SmartCrusher crusher;
  const Value small = parse(R"(["a","b","c",1,2,3])");
  const ArrayReduction r1 = reduce_mixed_array(crusher, small.items(), "", 1.0);
  EXPECT_EQ(r1.strategy, "mixed:adaptive(6->6,)");

  // Ten numbers with one spike, a null, and twelve strings of which one
  // repeats three times.
  std::string text = "[";
  for (int i = 0; i < 10; ++i) text += std::to_string(i == 5 ? 1000 : i) + ",";
  text += "null";
  for (int i = 0; i < 12; ++i) text += i % 4 == 0 ? ",\"same\"" : ",\"text " + std::to_string(i) + "\"";
  const Value mixed = parse(text + "]");
  const ArrayReduction r2 = reduce_mixed_array(crusher, mixed.items(), "", 1.0);
  EXPECT_NE(r2.strategy.find(",num:10"), std::string::npos) << r2.strategy;
  EXPECT_NE(r2.strategy.find("str:12->"), std::string::npos) << r2.strategy;
  auto kept = [&](std::size_t i) { return std::find(r2.kept.begin(), r2.kept.end(), i) != r2.kept.end(); };
  EXPECT_TRUE(kept(5));   // the spike
  EXPECT_TRUE(kept(10));  // the null
  const bool same_kept = kept(11);
  EXPECT_EQ(kept(15), same_kept);  // copies of one string share their fate
  EXPECT_EQ(kept(19), same_kept);
}

}  // namespace
}  // namespace pendrel::transforms::smart_crusher
