// Field statistics, detectors, outliers and array analysis of the
// SmartCrusher.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "core/json/reader.h"
#include "core/json/writer.h"
#include "core/transforms/smart_crusher/analyzer.h"
#include "core/transforms/smart_crusher/field_detect.h"
#include "core/transforms/smart_crusher/json_number.h"
#include "core/transforms/smart_crusher/outliers.h"
#include "core/transforms/smart_crusher/statistics.h"
#include "core/transforms/smart_crusher/stats_math.h"
#include "core/transforms/smart_crusher/word_lists.h"
#include "core/text/ascii.h"

namespace pendrel::transforms::smart_crusher {
namespace {

using json::Value;
using Rows = std::vector<std::size_t>;

// A parse failure is recorded as a test failure but returns a default Value, so the rest of the
// test still runs and fails on its own checks.
Value parse(std::string_view text) {
  std::optional<Value> value = json::parse(text);
  EXPECT_TRUE(value.has_value()) << text;
  return value ? std::move(*value) : Value();
}

// Builds a JSON array from one object text per row.
Value rows_of(const std::vector<std::string>& rows) {
  // Joins the row texts with commas inside brackets; an empty list gives "[]".
  std::string text = "[";
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (i) text += ',';
    text += rows[i];
  }
  return parse(text + "]");
}

template <class Fn>
Value generate_rows(std::size_t n, Fn&& row) {
  std::vector<std::string> rows;
  // row is called once per index, in order, so generators may index side tables by i.
  for (std::size_t i = 0; i < n; ++i) rows.push_back(row(i));
  return rows_of(rows);
}

// A free-text message unique to row i, of about 40 characters.
std::string message(std::size_t i) {
  // The word index (i*7 + w*5 + i/12) % 12 varies the five words between rows. For i = 0 it picks
  // 0, 5, 10, 3 and 8, giving "request session drained warmed stored #0". The "#i" suffix alone
  // makes every message distinct.
  static const char* const kWords[] = {"request", "served", "cache", "warmed", "user", "session",
                                       "opened", "record", "stored", "queue", "drained", "shard"};
  std::string text;
  for (std::size_t w = 0; w < 5; ++w) {
    if (w) text += ' ';
    text += kWords[(i * 7 + w * 5 + i / 12) % 12];
  }
  return text + " #" + std::to_string(i);
}

FieldStats field(std::string_view name, const Value& items) {
  // Uses the default config, so these tests pin the default thresholds.
  return analyze_field(name, items.items(), SmartCrusherConfig{});
}

// Values that overflow a double are refused, and values that underflow become a zero that keeps
// the input's sign. Empty text and text with trailing characters are refused.
TEST(JsonNumber, ReadsFiniteFloatsOnly) {
  struct Case {
    std::string text;
    std::optional<double> value;
  };
  const std::vector<Case> cases = {
      {"1.5", 1.5},
      {"-0", -0.0},
      {"1E5", 1e5},
      {"123456789012345678901234567890", 1.2345678901234568e29},  // huge integers are finite
      {"1e400", std::nullopt},
      {"-1e400", std::nullopt},
      {"1e-400", 0.0},  // underflow reads as zero, as any float reader rounds it
      {"-0.0000001e-400", -0.0},
      {"", std::nullopt},
      {"12abc", std::nullopt},
  };
  for (const Case& c : cases) {
    const std::optional<double> got = parse_finite_float(c.text);
    ASSERT_EQ(got.has_value(), c.value.has_value()) << c.text;
    if (got) {
      EXPECT_EQ(*got, *c.value) << c.text;
      // EXPECT_EQ treats -0.0 and 0.0 as equal, so the sign bit is compared separately.
      EXPECT_EQ(std::signbit(*got), std::signbit(*c.value)) << c.text;
    }
  }
}

TEST(FieldStatistics, TypeComesFromTheFirstNonNullValue) {
  const Value items = parse(R"([{"f": null}, {"f": "abc"}, {"f": 5}, {"f": "abcde"}, {"g": 1}, "x"])");
  const FieldStats stats = field("f", items);
  EXPECT_EQ(stats.field_type, FieldType::kString);
  // The count covers the four objects that have "f", its null included; the row with only "g" and
  // the bare string are not counted.
  EXPECT_EQ(stats.count, 4u);
  EXPECT_EQ(stats.unique_count, 4u);  // "None", "abc", "5", "abcde"
  EXPECT_DOUBLE_EQ(*stats.avg_length, 4.0);  // over the two strings only
  // A string-typed field gets no numeric min, even though one of its values is the number 5.
  EXPECT_FALSE(stats.min_value.has_value());
  // Only two entries, though four display texts exist; "abc" leads as the first seen of equal
  // counts.
  ASSERT_EQ(stats.top_values.size(), 2u);
  EXPECT_EQ(stats.top_values[0].first, "abc");
}

// Distinctness is by display text. Numbers compare as written (1 against 1.0, 2 against 2.0), null
// shows as "None" and so equals the string "None", and arrays that differ only in spacing count
// once.
TEST(FieldStatistics, DistinctDisplayTexts) {
  struct Case {
    std::string items;
    std::size_t unique_count;
    bool is_constant;
  };
  const std::vector<Case> cases = {
      {R"([{"f": null}, {"f": 5}])", 2, false},           // "None" and "5"
      {R"([{"f": 1}, {"f": 1.0}])", 2, false},            // numbers as written
      {R"([{"f": null}, {"f": "None"}])", 1, true},       // the same display text
      {R"([{"f": [1, 2]}, {"f": [1,2]}, {"f": {"a": true}}])", 2, false},
      {R"([{"f": true}, {"f": true}, {"g": 1}])", 1, true},
      // Increasing values are all distinct; a repeat or a tie in value is not.
      {R"([{"f": 1}, {"f": 2}, {"f": 10}, {"f": 1e400}])", 4, false},
      {R"([{"f": 1}, {"f": 2}, {"f": 2}, {"f": 3}])", 3, false},
      {R"([{"f": 1}, {"f": 2}, {"f": 2.0}, {"f": 3}])", 4, false},
      {R"([{"f": "a"}, {"f": "b"}, {"f": "b"}])", 2, false},
      {R"([{"f": "a"}, {"f": "b"}, {"f": null}])", 3, false},
  };
  for (const Case& c : cases) {
    const FieldStats stats = field("f", parse(c.items));
    EXPECT_EQ(stats.unique_count, c.unique_count) << c.items;
    EXPECT_EQ(stats.is_constant, c.is_constant) << c.items;
    // unique_ratio is unique_count over count, with nulls in both: 2/2 for null and 5, and 3/4 for
    // 1, 2, 2, 3.
    EXPECT_DOUBLE_EQ(stats.unique_ratio, static_cast<double>(c.unique_count) / static_cast<double>(stats.count));
  }
  const FieldStats constant = field("f", parse(R"([{"f": null}, {"f": "None"}])"));
  ASSERT_TRUE(constant.constant_value.has_value());
  // constant_value is the first non-null value, so null followed by "None" gives the string, not
  // null.
  EXPECT_EQ(*constant.constant_value, Value::string("None"));  // the first non-null value
}

// A field that is all null, absent everywhere, or read from an empty array is typed kNull. It
// counts as constant with no value, and has no distinct values even when nulls are present.
TEST(FieldStatistics, NullFields) {
  for (const std::string text : {R"([{"f": null}, {"f": null}, 3])", R"([{"g": 1}])", "[]"}) {
    const FieldStats stats = field("f", parse(text));
    EXPECT_EQ(stats.field_type, FieldType::kNull) << text;
    EXPECT_EQ(stats.unique_count, 0u) << text;
    EXPECT_EQ(stats.unique_ratio, 0.0) << text;
    EXPECT_TRUE(stats.is_constant) << text;
    EXPECT_FALSE(stats.constant_value.has_value()) << text;
    EXPECT_FALSE(stats.variance.has_value()) << text;
  }
  // Explicit nulls still count toward count, so two null rows give 2 while distinct values stay 0.
  EXPECT_EQ(field("f", parse(R"([{"f": null}, {"f": null}])")).count, 2u);
}

TEST(FieldStatistics, NumericStatisticsUseFiniteNumbersOnly) {
  // Only the finite numbers 2 and 4 take part: 1e400 overflows, "7" is a string and null is
  // skipped. The mean is 3 and the variance ((2-3)² + (4-3)²)/(2-1) = 2, the n-1 form.
  const FieldStats stats = field("f", parse(R"([{"f": 2}, {"f": 1e400}, {"f": "7"}, {"f": 4}, {"f": null}])"));
  EXPECT_EQ(stats.field_type, FieldType::kNumeric);
  EXPECT_EQ(*stats.min_value, 2.0);
  EXPECT_EQ(*stats.max_value, 4.0);
  EXPECT_EQ(*stats.mean_value, 3.0);
  EXPECT_EQ(*stats.variance, 2.0);

  // One finite value gives variance 0.0 rather than none, and too few values for change points.
  const FieldStats single = field("f", parse(R"([{"f": 1e400}, {"f": 7}])"));
  EXPECT_EQ(*single.variance, 0.0);
  EXPECT_EQ(*single.mean_value, 7.0);
  EXPECT_TRUE(single.change_points.empty());

  // With no finite value at all, min and variance both stay unset.
  const FieldStats none = field("f", parse(R"([{"f": 1e400}, {"f": -1e999}])"));
  EXPECT_FALSE(none.min_value.has_value());
  EXPECT_FALSE(none.variance.has_value());

  // The sum overflows: no min, max or mean, variance 0.0.
  const FieldStats overflow = field("f", parse(R"([{"f": 1.7e308}, {"f": 1.7e308}, {"f": 1}])"));
  EXPECT_FALSE(overflow.mean_value.has_value());
  EXPECT_FALSE(overflow.min_value.has_value());
  EXPECT_EQ(*overflow.variance, 0.0);
}

TEST(FieldStatistics, TopValuesByCountThenFirstAppearance) {
  const FieldStats stats =
      field("f", parse(R"([{"f":"b"},{"f":"a"},{"f":"c"},{"f":"b"},{"f":"c"},{"f":"a"},{"f":"c"},{"f":"c"},{"f":"c"}])"));
  const std::vector<std::pair<std::string, std::size_t>> expected = {{"c", 5}, {"b", 2}, {"a", 2}};
  EXPECT_EQ(stats.top_values, expected);

  // Seven distinct dates, each seen once: the list stops at five, in first-appearance order, so
  // the fifth entry is the fifth date.
  const FieldStats increasing = field("f", generate_rows(7, [](std::size_t i) {
                                        return R"({"f":"2024-01-0)" + std::to_string(i + 1) + R"("})";
                                      }));
  ASSERT_EQ(increasing.top_values.size(), 5u);
  EXPECT_EQ(increasing.top_values[4], (std::pair<std::string, std::size_t>{"2024-01-05", 1}));

  // Eight rows over seven texts: "v0" appears twice and leads, and the rest tie at one and follow
  // in order of first appearance.
  const FieldStats many = field("f", generate_rows(8, [](std::size_t i) {
                                  return R"({"f":"v)" + std::to_string(i % 7) + R"("})";
                                }));
  ASSERT_EQ(many.top_values.size(), 5u);
  EXPECT_EQ(many.top_values[0], (std::pair<std::string, std::size_t>{"v0", 2}));
  EXPECT_EQ(many.top_values[1].first, "v1");
}

TEST(FieldStatistics, AverageLengthCountsCharacters) {
  const FieldStats stats = field("f", parse(R"([{"f": "h\u00e9"}, {"f": "\u6f22\u5b57\ud83d\ude00x"}])"));
  EXPECT_DOUBLE_EQ(*stats.avg_length, 3.0);  // 2 and 4 scalar values
}

// At least five values must convert to integers. Strings count only when at least one item is a
// JSON number; they are trimmed, and single underscores between digits and a leading '+' are
// allowed. Values too large for the integer type, non-finite numbers and other types are skipped.
// Without check_order the values are sorted first. Steps of 1 and 2 pass, steps of 3 and 0 fail,
// and 19 agreeing steps of 20 are enough.
TEST(FieldDetect, IsSequential) {
  const auto numbers = [](int from, int to) {
    std::string text = "[";
    for (int v = from; v <= to; ++v) text += (v > from ? "," : "") + std::to_string(v);
    return parse(text + "]");
  };
  struct Case {
    std::string values;
    bool check_order;
    bool sequential;
  };
  const std::vector<Case> cases = {
      {R"([1001,1002,1003,1004,1005,1006,1007,1008,1009,1010])", true, true},
      {R"(["1001","1002","1003","1004","1005","1006","1007","1008","1009","1010"])", false, false},
      {R"([1001,"1002"," 1003 ","1_004","+1005"])", true, true},  // one JSON number suffices
      {R"([1001,"1002","1__003","_1004","1005_","1006"])", false, false},  // only 3 convert
      {R"([1,2,3,4])", false, false},                  // fewer than 5
      {R"([5,4,3,2,1])", false, true},                 // sorted first
      {R"([5,4,3,2,1])", true, false},                 // but not in order
      {R"([1,3,5,7,9])", false, true},                 // steps of 2
      {R"([1,4,7,10,13])", false, false},              // steps of 3
      {R"([1,2,3,4,5,1e400,null,true,[1]])", false, true},  // the rest is skipped
      {R"([1,1,1,1,1])", false, false},                // steps of 0
      {R"([1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,30])", false, true},  // 19 of 20 steps
      {R"([1,"9223372036854775808","3","4","5","2"])", false, true},  // beyond 64 bits: skipped
      {R"([1,"-2","-3","-4","0"])", false, true},
      {R"([1,"+-2","-3","-4","0"])", false, false},
  };
  // The row with "+-2" has only 1, -3, -4 and 0 left, four values, so it fails. The row before it
  // sorts to -4, -3, -2, 0, 1, whose steps of 1 and 2 pass.
  for (const Case& c : cases) {
    EXPECT_EQ(is_sequential(parse(c.values).items(), c.check_order), c.sequential) << c.values;
  }
  // A hundred consecutive integers in order pass with order checking on.
  EXPECT_TRUE(is_sequential(numbers(1, 100).items(), true));
}

// Accepts only the 8-4-4-4-12 hexadecimal layout with dashes, in either case. A misplaced dash, a
// non-hex digit, an extra digit or an underscore in place of a dash fails.
TEST(FieldDetect, IsUuid) {
  EXPECT_TRUE(is_uuid("123e4567-e89b-12d3-a456-426614174000"));
  EXPECT_TRUE(is_uuid("123E4567-E89B-12D3-A456-426614174000"));
  EXPECT_FALSE(is_uuid("123e4567e-89b-12d3-a456-426614174000"));  // dashes elsewhere
  EXPECT_FALSE(is_uuid("123e4567-e89b-12d3-a456-42661417400g"));
  EXPECT_FALSE(is_uuid("123e4567-e89b-12d3-a456-4266141740000"));
  EXPECT_FALSE(is_uuid("123e4567-e89b-12d3-a456_426614174000"));
  EXPECT_FALSE(is_uuid(""));
}

// Entropy counts characters, not bytes. One repeated symbol gives 0 and two equally frequent
// symbols give 1. The counts 2 and 1 in "aab" give -(2/3·log2(2/3) + 1/3·log2(1/3)) ≈ 0.9183.
TEST(FieldDetect, NormalizedEntropy) {
  EXPECT_EQ(normalized_entropy(""), 0.0);
  EXPECT_EQ(normalized_entropy("a"), 0.0);
  EXPECT_EQ(normalized_entropy("aaaa"), 0.0);
  EXPECT_DOUBLE_EQ(normalized_entropy("ab"), 1.0);
  EXPECT_DOUBLE_EQ(normalized_entropy("\u00e9\u00e9\u6f22\u6f22"), 1.0);  // characters, not bytes
  EXPECT_NEAR(normalized_entropy("aab"), 0.9182958340544896, 1e-15);
}

// Each kind of identifier column has its own confidence: 0.95 for UUIDs, 0.9 for sequential
// numbers, 0.85 for other distinct numbers, 0.8 for high-entropy strings and 0.7 for distinct
// low-entropy strings. A column whose distinct ratio is too low is not detected and reports 0.0.
TEST(FieldDetect, IdentifierThresholds) {
  struct Case {
    std::string name;
    Value items;
    bool detected;
    double confidence;
  };
  const auto ids = [](std::size_t n, auto&& value) {
    return generate_rows(n, [&](std::size_t i) { return R"({"f":)" + value(i) + "}"; });
  };
  const std::vector<Case> cases = {
      {"sequential numbers", ids(20, [](std::size_t i) { return std::to_string(100 + i); }), true, 0.9},
      {"spread distinct numbers", ids(20, [](std::size_t i) { return std::to_string(i * i * 7); }), true, 0.85},
      {"uuids", ids(20, [](std::size_t i) {
         // 10 + i keeps the last group at twelve hex digits for these twenty rows.
         return "\"123e4567-e89b-12d3-a456-4266141740" + std::to_string(10 + i) + "\"";
       }), true, 0.95},
      {"high-entropy strings", ids(20, [](std::size_t i) { return "\"k" + std::to_string(1000 + i * 37) + "x\""; }),
       true, 0.8},
      {"low-entropy distinct strings", ids(20, [](std::size_t i) {
         // Rows differ only in the count of trailing 'a's, so the strings are distinct while
         // almost all their characters are 'a'.
         return "\"" + std::string(30, 'a') + "b" + std::string(i, 'a') + "\"";
       }), true, 0.7},
      // 19 distinct of 20: ratio 0.95 passes 0.9 but neither 0.95 nor 0.98.
      {"ratio 0.95", ids(20, [](std::size_t i) { return std::to_string(std::min<std::size_t>(i, 18) * 13); }),
       false, 0.0},
      {"ratio below 0.9", ids(10, [](std::size_t i) { return std::to_string(i % 8); }), false, 0.0},
      {"distinct booleans", ids(1, [](std::size_t) { return std::string("true"); }), true, 0.7},
  };
  // The one-row boolean case is already fully distinct and reaches 0.7.
  for (const Case& c : cases) {
    // The column is collected once and passed to both analyze_field and detect_id_field, which
    // also reads its raw values.
    const FieldColumn column = collect_field_column("f", c.items.items());
    const FieldStats stats = analyze_field(column, SmartCrusherConfig{});
    const Detection id = detect_id_field(stats, column.values);
    EXPECT_EQ(id.detected, c.detected) << c.name;
    EXPECT_DOUBLE_EQ(id.confidence, c.confidence) << c.name;
  }
}

// Read across the table, a descending order adds 0.3 (0.3 to 0.6 for integers in 0..10, 0.35 to
// 0.65 for fractions in 0..100). Fractions add 0.1 over integers in 0..1 (0.4 to 0.5), and the
// result tops out at 0.8. Detection holds at 0.4 and above but not at 0.35 or below. Values
// outside every range and sequential columns score 0.0.
TEST(FieldDetect, ScoreThresholds) {
  struct Case {
    std::string name;
    std::vector<std::string> values;
    bool detected;
    double confidence;
  };
  const std::vector<Case> cases = {
      {"descending fractions in 0..1", {"0.98", "0.91", "0.85", "0.7", "0.66", "0.5"}, true, 0.8},
      {"unordered fractions in 0..1", {"0.5", "0.9", "0.1", "0.7", "0.3", "0.8"}, true, 0.5},
      {"integers in 0..1", {"1", "0", "1", "0", "1", "0"}, true, 0.4},
      {"unordered integers in 0..10", {"3", "9", "1", "7", "2", "8"}, false, 0.3},
      {"descending integers in 0..10", {"9", "9", "7", "7", "2", "2"}, true, 0.6},
      {"fractions in 0..100", {"33.5", "99.1", "12.25", "70.5", "4.75", "50.5"}, false, 0.35},
      {"descending fractions in 0..100", {"99.5", "80.5", "70.25", "50.5", "20.5", "10.5"}, true, 0.65},
      {"signed fractions in -1..1", {"-0.5", "0.9", "-0.1", "0.7", "0.3", "-0.8"}, true, 0.45},
      {"out of range", {"-0.5", "3.9", "-0.1", "0.7", "0.3", "-0.8"}, false, 0.0},
      {"sequential", {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"}, false, 0.0},
      {"capped", {"0.9", "0.8", "0.7", "0.6", "0.5", "0.4"}, true, 0.8},
      // Fewer than 5 numbers: no order bonus, but the fraction bonus applies.
      {"few fractions", {"0.5", "0.25"}, true, 0.5},
  };
  for (const Case& c : cases) {
    // Values are spliced in as JSON text, so "0.5" becomes a number here; the check after the loop
    // quotes them to make strings.
    const Value items = generate_rows(c.values.size(), [&](std::size_t i) { return R"({"s":)" + c.values[i] + "}"; });
    const FieldStats stats = field("s", items);
    const Detection score = detect_score_field(stats, items.items());
    EXPECT_EQ(score.detected, c.detected) << c.name;
    EXPECT_NEAR(score.confidence, c.confidence, 1e-12) << c.name;
  }
  const Value strings = parse(R"([{"s": "0.5"}, {"s": "0.1"}])");
  // Numeric text inside JSON strings does not make a score field.
  EXPECT_FALSE(detect_score_field(field("s", strings), strings.items()).detected);
}

// Numbers pass when they lie in the accepted range, and the same values times 1000 pass too, while
// 2000000001 falls outside. Strings pass when more than half look like a "YYYY-MM-DD" date,
// optionally with a time after 'T' or a space; with a time the string needs at least 19 bytes. A
// field typed numeric by its first value is judged as a number even if later strings are dates.
TEST(FieldDetect, TemporalFields) {
  struct Case {
    std::string items;
    bool temporal;
  };
  const std::vector<Case> cases = {
      {R"([{"t": 1700000000}, {"t": 1700000060}])", true},
      {R"([{"t": 1700000000000}, {"t": 1700000060000}])", true},
      {R"([{"t": 2000000001}, {"t": 2000000060}])", false},
      {R"([{"t": "2024-01-05"}, {"t": "2024-01-06"}, {"t": "soon"}])", true},
      {R"([{"t": "2024-01-05T10:00:00Z"}, {"t": "2024-01-05 10:00:01.5"}])", true},
      {R"([{"t": "2024-01-05T10:00:00"}])", true},  // 19 bytes
      {R"([{"t": "2024-01-05T10:00:0"}])", false},  // 18 bytes
      {R"([{"t": "2024-01-05"}, {"t": "later"}])", false},  // not more than half
      {R"([{"t": "2024/01/05"}, {"t": "2024-1-05xx"}])", false},
      {R"([{"t": 5}, {"t": "2024-01-05"}, {"t": "2024-01-05"}])", false},  // a numeric field
  };
  for (const Case& c : cases) {
    const Value items = parse(c.items);
    SmartCrusherConfig config;
    // has_temporal_field reads field types from analyze_array's stats and the values from the
    // items.
    const ArrayAnalysis analysis = analyze_array(config, items.items());
    EXPECT_EQ(has_temporal_field(analysis.field_stats, items.items()), c.temporal) << c.items;
  }
  // Only the first 10 items are looked at.
  const Value late = generate_rows(30, [](std::size_t i) {
    return i < 10 ? R"({"t": "x"})" : R"({"t": "2024-01-05"})";
  });
  EXPECT_FALSE(has_temporal_field(analyze_array({}, late.items()).field_stats, late.items()));
}

// Traced with the five values before index i against the five from i on: at index 10 the means 1
// and 10 differ by 9. That does not exceed two standard deviations of the series, each about 4.5,
// so threshold 2.0 finds nothing.
TEST(StatsMath, ChangePoints) {
  std::vector<double> step(20, 1.0);
  for (std::size_t i = 10; i < 20; ++i) step[i] = 10.0;
  // An even step is under two standard deviations high.
  EXPECT_TRUE(detect_change_points(step, 5, 2.0).empty());
  // At threshold 1.0, index 8 compares 1 with (1+1+10+10+10)/5 = 6.4, a gap of 5.4 above one
  // deviation. Index 7 gets only 3.6, so 8 is the first passing index.
  EXPECT_EQ(detect_change_points(step, 5, 1.0), (Rows{8}));  // 9 .. 12 merge into 8
  // At 0.5, indices 7..13 pass. Index 13 lies more than a window past 7, so it is kept apart from
  // 7.
  EXPECT_EQ(detect_change_points(step, 5, 0.5), (Rows{7, 13}));
  EXPECT_TRUE(detect_change_points(std::vector<double>(9, 1.0), 5, 2.0).empty());  // below 2 windows
  EXPECT_TRUE(detect_change_points(std::vector<double>(30, 4.0), 5, 2.0).empty());  // no variance
  EXPECT_TRUE(detect_change_points(std::vector<double>{1.0}, 0, 2.0).empty());
  // Alternating ±1.7e308 values overflow the variance sum; the expected result is still empty.
  EXPECT_TRUE(detect_change_points(std::vector<double>{1.7e308, -1.7e308, 1.7e308, -1.7e308}, 1, 1.0).empty());
  // Window 0: both means are empty and count as 0, nothing differs.
  EXPECT_TRUE(detect_change_points(step, 0, 2.0).empty());
}

TEST(StatsMath, MedianAndOrderCounts) {
  EXPECT_FALSE(median(std::vector<double>{}).has_value());
  EXPECT_EQ(*median(std::vector<double>{3.0, 1.0, 2.0}), 2.0);
  // Even counts average the two middle values: (2+3)/2 = 2.5.
  EXPECT_EQ(*median(std::vector<double>{4.0, 1.0, 3.0, 2.0}), 2.5);
  EXPECT_TRUE(std::signbit(*median(std::vector<double>{0.0, -0.0, -0.0})));  // -0 sorts below +0
  EXPECT_EQ(*median(std::vector<double>{std::nan(""), 1.0, 2.0}), 2.0);  // NaN sorts last
  const std::vector<double> values = {1.0, 2.0, 2.0, 1.0, 3.0};
  // For 1, 2, 2, 1, 3 the adjacent pairs are (1,2), (2,2), (2,1) and (1,3): three are
  // non-decreasing and two non-increasing, with the equal pair counting for both.
  EXPECT_EQ(count_non_decreasing_pairs(values), 3u);
  EXPECT_EQ(count_non_increasing_pairs(values), 2u);
  EXPECT_EQ(count_non_decreasing_pairs(std::vector<double>{}), 0u);
}

// Four items are too few for any outlier. In ten rows, a key or a value held by a single row marks
// that row, while a key with sixty distinct values flags nothing.
TEST(Outliers, StructuralOutliers) {
  const auto status_rows = [](std::size_t n, std::size_t failed_row) {
    return generate_rows(n, [=](std::size_t i) {
      // Every row shares its keys; only failed_row differs in the status value.
      return R"({"id":)" + std::to_string(i) + R"(,"status":")" + (i == failed_row ? "failed" : "ok") + "\"}";
    });
  };
  struct Case {
    std::string name;
    Value items;
    Rows outliers;
  };
  const std::vector<Case> cases = {
      {"four items never", parse(R"([{"a":1},{"a":1},{"a":1},{"b":2,"a":1}])"), {}},
      {"one extra key in ten", generate_rows(10, [](std::size_t i) {
         return i == 6 ? R"({"a":1,"extra":true})" : R"({"a":1})";
       }), {6}},
      {"a rare status value", status_rows(10, 3), {3}},
      {"sixty distinct values", generate_rows(60, [](std::size_t i) {
         return R"({"v":)" + std::to_string(i % 60) + "}";
       }), {}},
      // "k" is in 7 of 10 rows: neither common nor rare, so its odd value counts for nothing.
      {"a key in seven of ten", generate_rows(10, [](std::size_t i) {
         return i < 7 ? R"({"a":1,"k":)" + std::to_string(i == 0 ? 99 : 1) + "}" : std::string(R"({"a":1})");
       }), {}},
      // Nulls count as "__none__": here the null row is the rare one.
      {"a null among values", generate_rows(10, [](std::size_t i) {
         return i == 9 ? std::string(R"({"s":null})") : R"({"s":")" + std::string(i % 2 ? "x" : "y") + "\"}";
       }), {9}},
      // Non-object items count in n but carry no keys.
      {"non-object items", parse(R"([1, "x", {"a":1}, {"a":1}, {"a":1}, {"a":1}, {"a":1}, {"a":1}, {"a":1}, {"a":1}])"),
       {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(detect_structural_outliers(c.items.items()), c.outliers) << c.name;
  }
}

TEST(Outliers, CommonSetTiesAndSize) {
  // Counts a:3 b:3 c:2 d:2 over 10 rows; 8 needed: a, b, c cover it, d is rare.
  const std::vector<std::string> values = {"d", "a", "b", "c", "a", "b", "c", "a", "b", "d"};
  const Value items = generate_rows(10, [&](std::size_t i) { return R"({"s":")" + values[i] + "\"}"; });
  // Rows 0 and 9 hold "d", the value left outside the common set.
  EXPECT_EQ(detect_structural_outliers(items.items()), (Rows{0, 9}));
  // Seven texts are needed to reach 80%: the key is no enumeration.
  const Value spread = generate_rows(10, [](std::size_t i) {
    // v0 covers three rows, and v3 to v9 one each.
    return R"({"s":"v)" + std::to_string(i < 3 ? 0 : i) + "\"}";
  });
  EXPECT_TRUE(detect_structural_outliers(spread.items()).empty());
}

TEST(Outliers, ErrorRows) {
  // Only object items are searched: the bare string at index 2 and the array at index 5 are not
  // flagged despite their keywords. Row 1 matches "timeout" without case, and row 3 matches on its
  // key alone.
  const Value items = parse(
      R"([{"m":"ok"}, {"m":"Request TIMEOUT"}, "an error string", {"error_count":0}, {"m":"fine"}, [ "failed" ]])");
  EXPECT_EQ(detect_error_rows(items.items()), (Rows{1, 3}));
  // Each keyword alone in a value flags its row.
  for (std::string_view word : {"exception", "failure", "critical", "fatal", "crash", "abort", "denied", "rejected"}) {
    const Value row = parse("[{\"m\":\"" + std::string(word) + "\"}]");
    EXPECT_EQ(detect_error_rows(row.items()), (Rows{0})) << word;
  }
}

// Error rows are found from keys and strings without writing the row text;
// they must be exactly the rows whose lower-cased compact text holds a keyword.
TEST(Outliers, ErrorRowsMatchTheirCompactText) {
  const Value items = parse(R"([
    {"m": "\timeout"}, {"m": "\u001fAILED"}, {"m": "\rejected"}, {"\rejected": 1}, {"m": "a\bort"},
    {"tim": "eout"}, {"m": "pan\"ic"}, {"m": "ab\\ort"}, {"a": [1, 2e5, true, false, null]},
    {"a": {"nested": ["x", "Fatal"]}}, {"ERROR_count": 0}, {"a": 1, "b": 2}, {"a": 1, "error": 2},
    {"a": 1, "b": 2}, {"a": "d\u00e9nied", "b": "DENIED"}, {"a": "deni"}, {"b": "\u0000crash"}])");
  Rows expected;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const std::string text = text::ascii_lower(json::to_canonical_json(items.items()[i]));
    for (std::string_view keyword : kErrorKeywords) {
      if (text.find(keyword) != std::string::npos) {
        expected.push_back(i);
        break;
      }
    }
  }
  EXPECT_EQ(expected, (Rows{0, 1, 2, 3, 9, 10, 12, 14, 16}));
  EXPECT_EQ(detect_error_rows(items.items()), expected);
}

// Nineteen rows hold 10 and row 13 holds 1000, giving mean 59.5 and a sample standard deviation of
// about 221. Row 13 lies about 4.2 deviations out, above 2.0 but far below 100.
TEST(Outliers, AnomalousRows) {
  const Value items = generate_rows(20, [](std::size_t i) {
    return R"({"v":)" + std::string(i == 13 ? "1000" : "10") + R"(,"w":"x"})";
  });
  const ArrayAnalysis analysis = analyze_array({}, items.items());
  EXPECT_EQ(detect_anomalous_rows(analysis.field_stats, items.items(), 2.0), (Rows{13}));
  EXPECT_TRUE(detect_anomalous_rows(analysis.field_stats, items.items(), 100.0).empty());
}

// --- Array analysis ---

std::string id_message_row(std::size_t i, bool error = false) {
  // Each row gets a unique id and a unique message; error appends " error" to that row's text.
  return R"({"id":)" + std::to_string(i) + R"(,"text":")" + message(i) + (error ? " error" : "") + "\"}";
}

// Both inputs give strategy kNone with no field stats, no crushability and zero reduction,
// although the second holds five objects after its leading string.
TEST(ArrayAnalysisTest, TrivialAnalysis) {
  for (const std::string text : {R"([])", R"(["x", {"a": 1}, {"a": 2}, {"a": 3}, {"a": 4}, {"a": 5}])"}) {
    const Value items = parse(text);
    const ArrayAnalysis analysis = analyze_array({}, items.items());
    EXPECT_EQ(analysis.recommended_strategy, CompressionStrategy::kNone) << text;
    EXPECT_EQ(analysis.detected_pattern, DataPattern::kGeneric) << text;
    EXPECT_TRUE(analysis.field_stats.empty()) << text;
    EXPECT_FALSE(analysis.crushability.has_value()) << text;
    EXPECT_EQ(analysis.estimated_reduction, 0.0) << text;
  }
}

TEST(ArrayAnalysisTest, FieldsPresentInSomeRowsOnly) {
  const Value items = parse(R"([{"a": 1}, {"a": 2, "b": "x"}, 7, {"b": "y"}])");
  const ArrayAnalysis analysis = analyze_array({}, items.items());
  // Each field's count covers only the rows that have it, while item_count also counts the bare
  // number.
  EXPECT_EQ(analysis.item_count, 4u);
  EXPECT_EQ(analysis.field_stats.at("a").count, 2u);
  EXPECT_EQ(analysis.field_stats.at("b").count, 2u);
  EXPECT_EQ(analysis.recommended_strategy, CompressionStrategy::kNone);  // below min_items_to_analyze
}

TEST(ArrayAnalysisTest, RowsOfEmptyObjects) {
  // Six empty objects have no fields and nothing distinct, so the array is sampled with reduction
  // 0.5, the kSmartSample base in ReductionEstimate.
  const Value items = parse(R"([{}, {}, {}, {}, {}, {}])");
  const ArrayAnalysis analysis = analyze_array({}, items.items());
  EXPECT_EQ(analysis.recommended_strategy, CompressionStrategy::kSmartSample);
  EXPECT_EQ(analysis.crushability->reason, "low_uniqueness_safe_to_sample");
  EXPECT_DOUBLE_EQ(analysis.estimated_reduction, 0.5);
}

// One row of the verdict table: the input, the expected reason, crushable flag and confidence, and
// the exact signal lists present and absent, in order.
struct VerdictCase {
  std::string name;
  Value items;
  std::string reason;
  bool crushable;
  double confidence;
  std::vector<std::string> present;
  std::vector<std::string> absent;
};

TEST(ArrayAnalysisTest, VerdictTable) {
  // Detectors that found nothing are listed as absent; in every row here those are the score
  // field, the structural outliers and the anomalies.
  const std::vector<std::string> none_absent = {"score_field", "structural_outliers", "anomalies"};
  const std::vector<VerdictCase> cases = {
      {"identifiers over identical statuses",
       generate_rows(20, [](std::size_t i) { return R"({"id":)" + std::to_string(i) + R"(,"status":"ok"})"; }),
       "repetitive_content_with_ids", true, 0.85, {"repetitive_content"}, none_absent},
      {"few distinct strings, no identifier",
       generate_rows(20, [](std::size_t i) { return R"({"kind":")" + std::string(i % 2 ? "a" : "b") + "\"}"; }),
       "low_uniqueness_safe_to_sample", true, 0.9, {}, none_absent},
      {"unique entities without a signal", generate_rows(20, [](std::size_t i) { return id_message_row(i); }),
       "unique_entities_no_signal", false, 0.85, {}, none_absent},
      {"unique entities with an error row",
       generate_rows(20, [](std::size_t i) { return id_message_row(i, i == 4); }), "unique_entities_with_signal",
       true, 0.7, {"error_keywords:1"}, none_absent},
      // Ten names twice each: uniqueness 0.5, no identifier.
      {"medium uniqueness with an error row", generate_rows(20, [](std::size_t i) {
         return R"({"name":"user)" + std::to_string(i % 10) + (i == 3 ? " error" : "") + "\"}";
       }), "medium_uniqueness_with_signal", true, 0.5, {"error_keywords:1"}, none_absent},
      // 9 distinct texts of 10: uniqueness 0.9 but below every identifier threshold.
      {"unique strings without identifier or signal", generate_rows(10, [](std::size_t i) {
         return R"({"name":"user)" + std::to_string(std::min<std::size_t>(i, 8)) + "\"}";
       }), "medium_uniqueness_no_signal", false, 0.6, {}, none_absent},
  };
  for (const VerdictCase& c : cases) {
    const ArrayAnalysis analysis = analyze_array({}, c.items.items());
    ASSERT_TRUE(analysis.crushability.has_value()) << c.name;
    const CrushabilityAnalysis& crush = *analysis.crushability;
    EXPECT_EQ(crush.reason, c.reason) << c.name;
    EXPECT_EQ(crush.crushable, c.crushable) << c.name;
    EXPECT_DOUBLE_EQ(crush.confidence, c.confidence) << c.name;
    EXPECT_EQ(crush.signals_present, c.present) << c.name;
    EXPECT_EQ(crush.signals_absent, c.absent) << c.name;
    // kSkip is chosen exactly when the array is judged not crushable.
    EXPECT_EQ(analysis.recommended_strategy == CompressionStrategy::kSkip, !c.crushable) << c.name;
  }
}

// Signals come out in a fixed order: score field with its name and confidence, structural
// outliers, anomalies, then change points. The score falls by 0.01 a row from 0.99, a descending
// fraction in 0..1 at the 0.8 cap. Row 11's lone "note" key and row 7's lone spike value are the
// two outliers, and the level jump from 200 to 500 at row 22 gives change points. Row 2's "failed"
// is not listed, since outliers are present.
TEST(ArrayAnalysisTest, SignalsInTestOrder) {
  // A descending score, an extra key in one row, an error row, a spike and a level shift.
  const Value items = generate_rows(30, [](std::size_t i) {
    // std::to_string of a double writes six decimals, so scores read as 0.990000, 0.980000 and so
    // on.
    std::string row = R"({"id":)" + std::to_string(i) + R"(,"score":)" + std::to_string(0.99 - 0.01 * i) +
                      R"(,"level":)" + std::to_string(i < 22 ? 200 : 500) + R"(,"spike":)" +
                      std::to_string(i == 7 ? 900 : 1) + R"(,"text":")" + message(i) + (i == 2 ? " failed" : "") +
                      "\"";
    if (i == 11) row += R"(,"note":"x")";
    return row + "}";
  });
  const ArrayAnalysis analysis = analyze_array({}, items.items());
  const CrushabilityAnalysis& crush = *analysis.crushability;
  EXPECT_EQ(crush.signals_present, (std::vector<std::string>{"score_field:score(conf=0.80)", "structural_outliers:2",
                                                              "anomalies:1", "change_points"}));
  EXPECT_TRUE(crush.signals_absent.empty());
  EXPECT_TRUE(crush.has_score_field);
  EXPECT_EQ(crush.flagged_item_count, 2u);  // max(2 outliers (rare key, rare spike value), 1 error row)
  EXPECT_EQ(crush.anomaly_count, 1u);
  EXPECT_EQ(crush.reason, "unique_entities_with_signal");
}

// Numeric or ISO timestamps make a time series, which gets kTimeSeries when a level shift gives
// change points and kSmartSample otherwise. A level field with messages makes logs: kCluster for
// the first case, kSmartSample when only a distinct message field is present. A path with a
// descending score makes search results, kept by kTopN.
TEST(ArrayAnalysisTest, DetectPatternAndStrategy) {
  struct Case {
    std::string name;
    Value items;
    DataPattern pattern;
    CompressionStrategy strategy;
  };
  const std::vector<Case> cases = {
      {"time series with a level shift", generate_rows(30, [](std::size_t i) {
         return R"({"ts":)" + std::to_string(1700000000 + 60 * i) + R"(,"cpu":)" + std::to_string(i < 22 ? 10 : 90) +
                "}";
       }), DataPattern::kTimeSeries, CompressionStrategy::kTimeSeries},
      {"time series without change points", generate_rows(30, [](std::size_t i) {
         // Seconds below 10 get a leading zero, so each timestamp stays 19 bytes, the length the
         // temporal check needs.
         return R"({"ts":"2024-01-01T00:00:)" + std::string(i < 10 ? "0" : "") + std::to_string(i) + R"(","cpu":)" +
                std::to_string(10 + i % 3) + "}";
       }), DataPattern::kTimeSeries, CompressionStrategy::kSmartSample},
      {"logs with a repetitive message field", generate_rows(40, [](std::size_t i) {
         // msg is distinct per row, but error_message cycles through twelve codes.
         return R"({"level":")" + std::string(i % 2 ? "INFO" : "WARN") + R"(","msg":")" + message(i) +
                R"(","error_message":"code )" + std::to_string(i % 12) + "\"}";
       }), DataPattern::kLogs, CompressionStrategy::kCluster},
      {"logs with a distinct message field", generate_rows(40, [](std::size_t i) {
         return R"({"level":")" + std::string(i % 2 ? "INFO" : "WARN") + R"(","message":")" + message(i) + "\"}";
       }), DataPattern::kLogs, CompressionStrategy::kSmartSample},
      {"search results", generate_rows(20, [](std::size_t i) {
         // Four paths repeat and the score falls by 0.03 a row.
         return R"({"path":"src/f)" + std::to_string(i % 4) + R"(.py","score":)" + std::to_string(0.95 - 0.03 * i) +
                "}";
       }), DataPattern::kSearchResults, CompressionStrategy::kTopN},
      {"generic rows", generate_rows(20, [](std::size_t i) {
         return R"({"kind":")" + std::string(i % 3 ? "a" : "b") + R"(","n":)" + std::to_string(i % 4) + "}";
       }), DataPattern::kGeneric, CompressionStrategy::kSmartSample},
  };
  for (const Case& c : cases) {
    const ArrayAnalysis analysis = analyze_array({}, c.items.items());
    EXPECT_EQ(analysis.detected_pattern, c.pattern) << c.name;
    // The crushability reason is streamed on failure to show why a strategy was chosen.
    EXPECT_EQ(analysis.recommended_strategy, c.strategy) << c.name << ": " << analysis.crushability->reason;
  }
}

// With four items the strategy is kNone even for search results. A refused crushability gives
// kSkip whatever the pattern. With no crushability the pattern decides, and logs without field
// stats fall back to kSmartSample.
TEST(ArrayAnalysisTest, StrategySelectionRules) {
  const SmartCrusherConfig config;
  const FieldStatsMap no_fields;
  CrushabilityAnalysis refused;
  refused.crushable = false;
  EXPECT_EQ(select_strategy(config, no_fields, DataPattern::kSearchResults, 4, std::nullopt),
            CompressionStrategy::kNone);
  EXPECT_EQ(select_strategy(config, no_fields, DataPattern::kSearchResults, 5, refused), CompressionStrategy::kSkip);
  EXPECT_EQ(select_strategy(config, no_fields, DataPattern::kSearchResults, 5, std::nullopt),
            CompressionStrategy::kTopN);
  EXPECT_EQ(select_strategy(config, no_fields, DataPattern::kLogs, 5, std::nullopt), CompressionStrategy::kSmartSample);
}

// The expectations fit a base per strategy (kTimeSeries 0.7, kCluster 0.8, kTopN 0.6, kSmartSample
// 0.5, kNone 0.3) plus 0.2 times the share of constant fields, capped at 0.95. One constant field
// of four adds 0.05, and four of four would lift kCluster to 1.0.
TEST(ArrayAnalysisTest, ReductionEstimate) {
  FieldStatsMap stats;
  stats["a"].is_constant = true;
  stats["b"].is_constant = false;
  stats["c"].is_constant = false;
  stats["d"].is_constant = false;
  EXPECT_DOUBLE_EQ(estimate_reduction(stats, CompressionStrategy::kTimeSeries), 0.75);
  EXPECT_DOUBLE_EQ(estimate_reduction(stats, CompressionStrategy::kCluster), 0.85);
  EXPECT_DOUBLE_EQ(estimate_reduction(stats, CompressionStrategy::kTopN), 0.65);
  EXPECT_DOUBLE_EQ(estimate_reduction(stats, CompressionStrategy::kSmartSample), 0.55);
  EXPECT_DOUBLE_EQ(estimate_reduction(stats, CompressionStrategy::kNone), 0.35);
  stats["b"].is_constant = stats["c"].is_constant = stats["d"].is_constant = true;
  EXPECT_DOUBLE_EQ(estimate_reduction(stats, CompressionStrategy::kCluster), 0.95);  // capped
  // With no fields there is no constant share, so kTopN keeps its base of 0.6.
  EXPECT_DOUBLE_EQ(estimate_reduction({}, CompressionStrategy::kTopN), 0.6);
}

TEST(ArrayAnalysisTest, OutliersHideErrorKeywords) {
  // Row 5 has an extra key, row 8 says "error": only the outlier is listed.
  const Value items = generate_rows(20, [](std::size_t i) {
    std::string row = id_message_row(i, i == 8);
    // Inserts the extra key just before the row's closing brace.
    if (i == 5) row.insert(row.size() - 1, R"(,"extra":"x")");
    return row;
  });
  const CrushabilityAnalysis crush = *analyze_array({}, items.items()).crushability;
  EXPECT_EQ(crush.signals_present, (std::vector<std::string>{"structural_outliers:1"}));
  // flagged_item_count is 1, the larger of one outlier and one error row.
  EXPECT_EQ(crush.flagged_item_count, 1u);
}

// Infinite numbers, all-null and empty-string fields, a 30-digit integer, bare nulls and an array
// item must still give a finite analysis.
TEST(ArrayAnalysisTest, HostileRowsDoNotBreakAnalysis) {
  std::vector<std::string> rows = {R"({"a": 1e400, "b": null, "c": "", "d": 123456789012345678901234567890})"};
  // Odd indices add bare nulls and even ones add objects whose "a" is -1e400. With row 0's 1e400,
  // "a" has no finite value and its mean stays unset.
  for (int i = 0; i < 8; ++i) rows.push_back(i % 2 ? "null" : R"({"a": -1e400, "b": null, "c": ""})");
  rows.push_back("[1, 2]");
  const Value items = rows_of(rows);
  const ArrayAnalysis analysis = analyze_array({}, items.items());
  EXPECT_EQ(analysis.field_stats.at("a").field_type, FieldType::kNumeric);
  EXPECT_FALSE(analysis.field_stats.at("a").mean_value.has_value());
  EXPECT_EQ(analysis.field_stats.at("b").field_type, FieldType::kNull);
  EXPECT_EQ(*analysis.field_stats.at("c").avg_length, 0.0);
  // "d" appears once, with a finite value, so its variance is 0.0.
  EXPECT_EQ(*analysis.field_stats.at("d").variance, 0.0);
  ASSERT_TRUE(analysis.crushability.has_value());
  EXPECT_TRUE(std::isfinite(analysis.crushability->avg_string_uniqueness));
  EXPECT_TRUE(std::isfinite(analysis.estimated_reduction));
}

}  // namespace
}  // namespace pendrel::transforms::smart_crusher
