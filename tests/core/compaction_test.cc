#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "core/ccr/backends/in_memory.h"
#include "core/ccr/hash.h"
#include "core/json/reader.h"
#include "core/json/writer.h"
#include "core/transforms/smart_crusher/compaction/classify.h"
#include "core/transforms/smart_crusher/compaction/compactor.h"
#include "core/transforms/smart_crusher/compaction/csv_schema_formatter.h"
#include "core/transforms/smart_crusher/compaction/lossless.h"
#include "tests/core/json_fixture.h"

namespace pendrel::transforms::smart_crusher::compaction {
namespace {

using json::Value;

using test_support::parse_json;

std::string csv(const Compaction& compaction) { return CsvSchemaFormatter().format(compaction); }

// The csv-schema rendering of compact_rows over the rows of `rows_json`: one
// readable text that shows columns, types, nullability, order and cells.
std::string compact_to_csv(std::string_view rows_json, const CompactionConfig& config = {}) {
  const Value rows = parse_json(rows_json);
  return csv(compact_rows(rows.items(), config, nullptr));
}

// Rows as JSON text and the csv-schema rendering of their compaction.
struct RenderingCase {
  const char* rows;
  const char* rendering;
};

template <std::size_t N>
void expect_renderings(const RenderingCase (&cases)[N]) {
  for (const RenderingCase& c : cases) EXPECT_EQ(compact_to_csv(c.rows), c.rendering) << c.rows;
}

// A string of `length` bytes cycling through the first `distinct` characters
// of the base64 alphabet.
std::string base64_text(std::size_t length, std::size_t distinct) {
  static constexpr std::string_view kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  for (std::size_t i = 0; i < length; ++i) text.push_back(kAlphabet[i % distinct]);
  return text;
}

// Two rows {"k": first}, {"k": second}, built by hand so the values can be
// any text.
Value two_rows(Value first, Value second) {
  Value rows = Value::array();
  for (Value* value : {&first, &second}) {
    Value row = Value::object();
    row.insert_or_assign("k", std::move(*value));
    rows.push_back(std::move(row));
  }
  return rows;
}

TEST(CompactRows, TypesColumnsFromTheirValues) {
  const RenderingCase cases[] = {
      {R"([{"a":1},{"a":2}])", "[2]{a:int}\n1\n2\n"},
      // An int and a float mix to json; so do a string and a number.
      {R"([{"a":1},{"a":2.5}])", "[2]{a:json}\n1\n2.5\n"},
      {R"([{"a":"x"},{"a":3}])", "[2]{a:json}\nx\n3\n"},
      // A column of nulls has no typed value: string, nullable.
      {R"([{"a":null},{"a":null}])", "[2]{a:string?}\n\n\n"},
      // Fraction or exponent, or beyond 64 bits: float. The 64-bit extremes are ints.
      {R"([{"a":1.0},{"a":1e3}])", "[2]{a:float}\n1.0\n1e3\n"},
      {R"([{"a":18446744073709551616},{"a":-9223372036854775809}])",
       "[2]{a:float}\n18446744073709551616\n-9223372036854775809\n"},
      {R"([{"a":18446744073709551615},{"a":-9223372036854775808}])",
       "[2]{a:int}\n18446744073709551615\n-9223372036854775808\n"},
      {R"([{"a":true},{"a":false}])", "[2]{a:bool}\ntrue\nfalse\n"},
      {R"([{"a":[1]},{"a":{"b":[]}}])", "[2]{a:json}\n\"[1]\"\n\"{\"\"b\"\":[]}\"\n"},
      // A null is skipped for typing and makes the column nullable.
      {R"([{"a":null},{"a":7}])", "[2]{a:int?}\n\n7\n"},
      // Columns by row count, most first, then by name in byte order.
      {R"([{"b":1,"a":1,"C":1},{"c":2,"b":2,"a":2}])", "[2]{a:int,b:int,C:int?,c:int?}\n1,1,1,\n2,2,,2\n"},
      // Byte order compares bytes unsigned: "z" (0x7A) before "\u00e9" (0xC3 0xA9).
      {"[{\"\xC3\xA9\":1,\"z\":1},{\"\xC3\xA9\":2,\"z\":2}]", "[2]{z:int,\xC3\xA9:int}\n1,1\n2,2\n"},
      // Rows with no keys at all still make a table of empty lines.
      {R"([{},{}])", "[2]{}\n\n\n"},
  };
  expect_renderings(cases);
}

TEST(CompactRows, MissingKeyIsNotNull) {
  const Value rows = parse_json(R"([{"a":1,"b":null},{"a":2}])");
  const Compaction compaction = compact_rows(rows.items(), {}, nullptr);
  ASSERT_EQ(compaction.kind(), Compaction::Kind::kTable);
  const Table& table = compaction.table();
  ASSERT_EQ(table.columns.size(), 2u);
  EXPECT_EQ(table.columns[1].name, "b");
  EXPECT_TRUE(table.columns[1].nullable);
  EXPECT_FALSE(table.columns[0].nullable);
  ASSERT_TRUE(table.row(0)[1].is_scalar());
  EXPECT_TRUE(table.row(0)[1].scalar().is_null());
  EXPECT_TRUE(table.row(1)[1].is_missing());
  EXPECT_EQ(table.total, 2u);
  EXPECT_EQ(compaction.kind_name(), "table");
}

TEST(CompactRows, PassesThroughWhatCannotBeTabulated) {
  for (const char* rows : {"[]", R"([{"a":1}])", R"([{"a":1},2])", R"([{"a":1},[{"a":1}]])", "[null,null]"}) {
    const Value value = parse_json(rows);
    const Compaction compaction = compact_rows(value.items(), {}, nullptr);
    ASSERT_TRUE(compaction.is_passthrough()) << rows;
    EXPECT_FALSE(compaction.kind_name().has_value());
    EXPECT_EQ(compaction.passthrough().rows.data(), value.items().data()) << "views the input";
    EXPECT_EQ(csv(compaction), json::to_canonical_json(value)) << rows;
  }
  CompactionConfig any_count;
  any_count.min_rows = 0;
  EXPECT_TRUE(compact_rows({}, any_count, nullptr).is_passthrough());
}

// Ten rows, each with "type" and otherwise keys of its own, so that few keys
// are core keys. `type_values` gives the type of each row.
std::string heterogeneous_rows(const std::vector<std::string>& type_values) {
  std::string rows = "[";
  for (std::size_t i = 0; i < type_values.size(); ++i) {
    if (i > 0) rows += ",";
    rows += R"({"type":")" + type_values[i] + R"(","only)" + std::to_string(i) + R"(":)" + std::to_string(i) + "}";
  }
  return rows + "]";
}

TEST(CompactRows, HeterogeneousRowsSplitIntoBucketsOnTheDiscriminator) {
  const Value rows = parse_json(heterogeneous_rows({"c", "a", "b", "a", "c", "b", "a", "a", "c", "b"}));
  const Compaction compaction = compact_rows(rows.items(), {}, nullptr);
  ASSERT_EQ(compaction.kind(), Compaction::Kind::kBuckets);
  EXPECT_EQ(compaction.kind_name(), "buckets");
  const Buckets& buckets = compaction.buckets();
  EXPECT_EQ(buckets.discriminator, "type");
  EXPECT_EQ(buckets.total, 10u);
  ASSERT_EQ(buckets.buckets.size(), 3u);
  EXPECT_EQ(buckets.buckets[0].key, "a");
  EXPECT_EQ(buckets.buckets[1].key, "b");
  EXPECT_EQ(buckets.buckets[2].key, "c");
  // Bucket "a" keeps its rows in input order.
  const Table& a = buckets.buckets[0].table;
  ASSERT_EQ(a.row_count, 4u);
  EXPECT_EQ(a.columns[0].name, "type");
  EXPECT_EQ(a.columns[1].name, "only1");
  EXPECT_EQ(a.columns[4].name, "only7");
}

TEST(CompactRows, TooManyDistinctValuesGiveOneWideTable) {
  // 8 values among 10 rows: 0.8 of the rows, above the 0.7 limit.
  const Value rows = parse_json(heterogeneous_rows({"a", "b", "c", "d", "e", "f", "g", "h", "a", "b"}));
  const Compaction compaction = compact_rows(rows.items(), {}, nullptr);
  ASSERT_EQ(compaction.kind(), Compaction::Kind::kTable);
  EXPECT_EQ(compaction.table().columns.size(), 11u);
}

TEST(CompactRows, DiscriminatorRules) {
  const RenderingCase cases[] = {
      // The worked example: a single-row bucket becomes the one-column "value" table.
      {R"([{"type":"a","x":1},{"type":"b","y":2},{"type":"a","x":3}])",
       "__buckets:type\n__key:a\n[2]{type:string,x:int}\na,1\na,3\n__key:b\n[1]{value:json}\n"
       "\"{\"\"type\"\":\"\"b\"\",\"\"y\"\":2}\"\n"},
      // Equal value counts: the first key in byte order wins.
      {R"([{"k":"a","t":"x","p":1},{"k":"b","t":"y","q":2},{"k":"a","t":"x","r":3}])",
       "__buckets:k\n__key:a\n[2]{k:string,t:string,p:int?,r:int?}\na,x,1,\na,x,,3\n"
       "__key:b\n[1]{value:json}\n\"{\"\"k\"\":\"\"b\"\",\"\"t\"\":\"\"y\"\",\"\"q\"\":2}\"\n"},
      // A bucket whose rows would split again keeps them whole.
      {R"([{"t":"a","u":"x","p":1},{"t":"a","u":"y","q":1},{"t":"a","u":"x","r":1},{"t":"b","s":1}])",
       "__buckets:t\n__key:a\n[3]{value:json}\n\"{\"\"t\"\":\"\"a\"\",\"\"u\"\":\"\"x\"\",\"\"p\"\":1}\"\n"
       "\"{\"\"t\"\":\"\"a\"\",\"\"u\"\":\"\"y\"\",\"\"q\"\":1}\"\n\"{\"\"t\"\":\"\"a\"\",\"\"u\"\":\"\"x\"\",\"\"r\"\":1}\"\n"
       "__key:b\n[1]{value:json}\n\"{\"\"t\"\":\"\"b\"\",\"\"s\"\":1}\"\n"},
      // A key that is not a string in every row is no discriminator.
      {R"([{"type":"a","x":1},{"type":1,"y":2},{"type":"a","z":3}])",
       "[3]{type:json,x:int?,y:int?,z:int?}\na,1,,\n1,,2,\na,,,3\n"},
  };
  expect_renderings(cases);
}

TEST(CompactRows, SingleBucketSettingsDoNotSplitForever) {
  // With min_buckets below 2 a key holding one value would make one bucket
  // of the same rows, again and again.
  CompactionConfig config;
  config.min_buckets = 0;
  const Value rows = parse_json(R"([{"t":"a","x":1},{"t":"a","y":2},{"t":"a","z":3}])");
  const Compaction compaction = compact_rows(rows.items(), config, nullptr);
  EXPECT_EQ(compaction.kind(), Compaction::Kind::kTable);
}

TEST(CompactRows, FlattensUniformNestedObjects) {
  const RenderingCase cases[] = {
      {R"([{"id":1,"p":{"x":1,"y":"a"}},{"id":2,"p":{"x":2,"y":null}}])",
       "[2]{id:int,p.x:int,p.y:string?}\n1,1,a\n2,2,\n"},
      // A row without the object gets missing cells in every new column.
      {R"([{"p":{"x":1}},{"q":0},{"p":{"x":2}}])", "[3]{p.x:int?,q:int?}\n1,\n,0\n2,\n"},
      // Keys in another order, a different key set, an empty object, or a
      // value that is not an object: nothing is flattened.
      {R"([{"p":{"x":1,"y":2}},{"p":{"y":1,"x":2}}])",
       "[2]{p:json}\n\"{\"\"x\"\":1,\"\"y\"\":2}\"\n\"{\"\"y\"\":1,\"\"x\"\":2}\"\n"},
      {R"([{"p":{"x":1}},{"p":{"x":1,"y":2}}])", "[2]{p:json}\n\"{\"\"x\"\":1}\"\n\"{\"\"x\"\":1,\"\"y\"\":2}\"\n"},
      {R"([{"p":{}},{"p":{}}])", "[2]{p:json}\n\"{}\"\n\"{}\"\n"},
      {R"([{"p":{"x":1}},{"p":3}])", "[2]{p:json}\n\"{\"\"x\"\":1}\"\n3\n"},
      // Six inner keys are flattened, seven are not.
      {R"([{"p":{"a":1,"b":2,"c":3,"d":4,"e":5,"f":6}},{"p":{"a":1,"b":2,"c":3,"d":4,"e":5,"f":6}}])",
       "[2]{p.a:int,p.b:int,p.c:int,p.d:int,p.e:int,p.f:int}\n1,2,3,4,5,6\n1,2,3,4,5,6\n"},
      {R"([{"p":{"a":1,"b":2,"c":3,"d":4,"e":5,"f":6,"g":7}},{"p":{"a":1,"b":2,"c":3,"d":4,"e":5,"f":6,"g":7}}])",
       "[2]{p:json}\n\"{\"\"a\"\":1,\"\"b\"\":2,\"\"c\"\":3,\"\"d\"\":4,\"\"e\"\":5,\"\"f\"\":6,\"\"g\"\":7}\"\n"
       "\"{\"\"a\"\":1,\"\"b\"\":2,\"\"c\"\":3,\"\"d\"\":4,\"\"e\"\":5,\"\"f\"\":6,\"\"g\"\":7}\"\n"},
      // Inner values are taken as they are: not flattened again, not classified.
      {R"([{"p":{"q":{"r":1},"s":"[1]"}},{"p":{"q":{"r":2},"s":"[2]"}}])",
       "[2]{p.q:json,p.s:string}\n\"{\"\"r\"\":1}\",[1]\n\"{\"\"r\"\":2}\",[2]\n"},
      // A column whose name holds a dot is never flattened.
      {R"([{"a.b":{"x":1}},{"a.b":{"x":2}}])", "[2]{a.b:json}\n\"{\"\"x\"\":1}\"\n\"{\"\"x\"\":2}\"\n"},
      // Objects parsed out of strings are flattened like any other objects.
      {R"([{"p":"{\"x\":1,\"y\":[2]}","z":0},{"p":{"x":3,"y":[4]},"z":0}])",
       "[2]{p.x:int,p.y:json,z:int}\n1,\"[2]\",0\n3,\"[4]\",0\n"},
  };
  expect_renderings(cases);
}

TEST(CompactRows, CellsHoldingJsonAndArraysOfObjects) {
  const RenderingCase cases[] = {
      // A string holding a JSON object becomes that object; its column type
      // stays "string", the type of the raw value.
      {R"([{"s":"{\"b\":1}"},{"s":"plain"}])", "[2]{s:string}\n\"{\"\"b\"\":1}\"\nplain\n"},
      // A string holding an array of two objects becomes a nested table.
      {R"([{"s":" [{\"b\":1},{\"b\":2}] "},{"s":"x"}])",
       "[2]{s:string}\n\"{\"\"_compaction\"\":\"\"table\"\",\"\"_schema\"\":[{\"\"name\"\":\"\"b\"\",\"\"type\"\":"
       "\"\"int\"\"}],\"\"_kept\"\":2,\"\"_total\"\":2,\"\"_rows\"\":[[1],[2]]}\"\nx\n"},
      // So does an array of objects held directly; one object or a mixed array
      // stays a value.
      {R"([{"s":[{"b":1},{"b":2}]},{"s":[{"b":1}]},{"s":[{"b":1},2]}])",
       "[3]{s:json}\n\"{\"\"_compaction\"\":\"\"table\"\",\"\"_schema\"\":[{\"\"name\"\":\"\"b\"\",\"\"type\"\":"
       "\"\"int\"\"}],\"\"_kept\"\":2,\"\"_total\"\":2,\"\"_rows\"\":[[1],[2]]}\"\n\"[{\"\"b\"\":1}]\"\n"
       "\"[{\"\"b\"\":1},2]\"\n"},
      // Strings holding broken JSON, or JSON that is not a container, stay strings.
      {R"([{"s":"{\"b\":"},{"s":"[1,]"},{"s":"\"q\""},{"s":"1"}])", "[4]{s:string}\n\"{\"\"b\"\":\"\n\"[1,]\"\n\"\"\"q\"\"\"\n1\n"},
  };
  expect_renderings(cases);
}

TEST(CompactRows, LongOpaqueStringsBecomeStoredBlobs) {
  const std::string blob = base64_text(300, 40);
  const Value rows = two_rows(Value::string(blob), Value::string("short"));
  ccr::InMemoryCcrStore store(1000, std::chrono::seconds(1800));

  const Compaction stored = compact_rows(rows.items(), {}, &store);
  const Cell& cell = stored.table().row(0)[0];
  ASSERT_EQ(cell.kind(), Cell::Kind::kCcrBlob);
  EXPECT_EQ(cell.blob().hash, ccr::compute_ccr_hash(blob));
  EXPECT_EQ(cell.blob().kind, BlobKind::kBase64);
  EXPECT_EQ(cell.blob().size, 300u);
  EXPECT_EQ(store.len(), 1u);
  EXPECT_EQ(store.get(cell.blob().hash), blob);
  EXPECT_EQ(csv(stored), "[2]{k:string}\n<<ccr:" + cell.blob().hash + ",base64,300B>>\nshort\n");

  // Without a store the cell is still a blob; nothing is stored anywhere.
  const Compaction unstored = compact_rows(rows.items(), {}, nullptr);
  EXPECT_EQ(unstored.table().row(0)[0].kind(), Cell::Kind::kCcrBlob);

  // With blob detection off, or at 256 bytes, the string stays.
  CompactionConfig no_blobs;
  no_blobs.detect_blobs = false;
  EXPECT_TRUE(compact_rows(rows.items(), no_blobs, &store).table().row(0)[0].is_scalar());
  const Value at_limit = two_rows(Value::string(base64_text(256, 40)), Value::string("x"));
  EXPECT_TRUE(compact_rows(at_limit.items(), {}, &store).table().row(0)[0].is_scalar());
  EXPECT_EQ(store.len(), 1u);
}

TEST(ClassifyValue, KindsOfValues) {
  const CompactionConfig config;
  struct Case {
    Value value;
    ValueClass expected;
  };
  const Case cases[] = {
      {Value::string("[1,2]"), ValueClass::kReplacement},
      // Leading Unicode white space is skipped to find the bracket; JSON white
      // space around the value is allowed.
      {Value::string("\xE2\x80\x83 \n{\"a\":1}"), ValueClass::kPlainScalar},  // U+2003 is not JSON white space
      {Value::string(" \t{\"a\":1}\r\n"), ValueClass::kReplacement},
      {Value::string("{\"a\":1} x"), ValueClass::kPlainScalar},
      {Value::string("[1,"), ValueClass::kPlainScalar},
      {Value::string("123"), ValueClass::kPlainScalar},
      {Value::string(base64_text(300, 64)), ValueClass::kBlob},
      {Value::number("1"), ValueClass::kPlainScalar},
      {Value::null(), ValueClass::kPlainScalar},
      {Value::boolean(true), ValueClass::kPlainScalar},
      {Value::array(), ValueClass::kArray},
      {Value::object(), ValueClass::kObject},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(classify_value(c.value, config).value_class, c.expected) << json::to_canonical_json(c.value);
  }
  const ValueClassification parsed = classify_value(Value::string(" [1, {\"a\": 2}] "), config);
  EXPECT_EQ(json::to_canonical_json(parsed.replacement), R"([1,{"a":2}])");
}

TEST(ClassifyValue, EmbeddedJsonDeeperThanTheReaderLimitStaysAString) {
  const auto nested = [](std::size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); };
  EXPECT_TRUE(parse_embedded_json(nested(json::kMaxDepth)).has_value());
  EXPECT_FALSE(parse_embedded_json(nested(json::kMaxDepth + 1)).has_value());
}

TEST(ClassifyValue, BlobKinds) {
  const CompactionConfig config;
  const std::string filler(300, '.');
  struct Case {
    std::string text;
    std::optional<BlobKind> kind;
  };
  const Case cases[] = {
      {base64_text(257, 16), BlobKind::kBase64},
      {base64_text(257, 15), BlobKind::kString},               // too few distinct characters
      {base64_text(200, 40) + " " + base64_text(100, 40), BlobKind::kString},  // white space
      {base64_text(200, 40) + "\xC2\xA0" + base64_text(100, 40), BlobKind::kString},  // U+00A0
      // 5 of 300 bytes outside the alphabet: 98.3%; 20 of 300: 93.3%.
      {base64_text(295, 40) + "*****", BlobKind::kBase64},
      {base64_text(280, 40) + std::string(20, '*'), BlobKind::kString},
      {base64_text(299, 40) + ">", BlobKind::kString},
      {"<p>" + filler + "<br/></p>", BlobKind::kHtml},
      // Three '<' but only two open a tag; a '<' in the last byte opens nothing.
      {"<p>" + filler + "< 3 <b>", BlobKind::kString},
      {"<p>" + filler + "<b><", BlobKind::kString},
      {"<!doctype html>" + filler + "<a></a>", BlobKind::kHtml},
      {std::string(256, 'A'), std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(opaque_blob_kind(c.text, config), c.kind) << c.text;
}

TEST(CompactRows, BadInputDoesNotBreakIt) {
  // 100 000 rows.
  std::string many = "[";
  for (int i = 0; i < 100000; ++i) many += (i ? "," : "") + (R"({"id":)" + std::to_string(i) + R"(,"v":"x"})");
  many += "]";
  const Value rows = parse_json(many);
  const Compaction compaction = compact_rows(rows.items(), {}, nullptr);
  ASSERT_EQ(compaction.kind(), Compaction::Kind::kTable);
  EXPECT_EQ(compaction.table().row_count, 100000u);
  const std::string rendering = csv(compaction);
  EXPECT_EQ(rendering.substr(0, 31), "[100000]{id:int,v:string}\n0,x\n1");
  EXPECT_EQ(rendering.substr(rendering.size() - 8), "99999,x\n");

  // Arrays of objects nested as deep as the reader allows, directly and
  // inside a string, become nested tables level after level.
  std::string deep = "1";
  for (std::size_t level = 0; level < (json::kMaxDepth - 2) / 2; ++level) deep = R"([{"a":)" + deep + R"(},{"a":0}])";
  const std::string deep_rows = "[{\"d\":" + deep + "},{\"d\":0}]";
  const std::string deep_in_string = "[{\"d\":" + json::to_canonical_json(Value::string(deep)) + "},{\"d\":0}]";
  for (const std::string& text : {deep_rows, deep_in_string}) {
    const Value value = parse_json(text);
    const std::string out = csv(compact_rows(value.items(), {}, nullptr));
    EXPECT_NE(out.find("_compaction"), std::string::npos);
  }
}

TEST(CompactRows, SplitsWithinSplitsStayCheap) {
  // Row j holds "a" under key kj and "b" under every earlier key, plus keys
  // of its own: each split leaves one row and a group that would split again
  // on the next key. Building those inner splits made the work cubic in the
  // rows (about 40 s for these 5 MB); a bucket only needs to know it would
  // split.
  constexpr int kRows = 1000;
  std::string text = "[";
  for (int j = 0; j < kRows; ++j) {
    text += j ? ",{" : "{";
    for (int i = 0; i <= j && i < kRows - 2; ++i) text += "\"k" + std::to_string(i) + (i == j ? "\":\"a\"," : "\":\"b\",");
    text += "\"own" + std::to_string(j) + "\":1,\"more" + std::to_string(j) + "\":1}";
  }
  text += "]";
  const Value rows = parse_json(text);
  const Compaction compaction = compact_rows(rows.items(), {}, nullptr);
  ASSERT_EQ(compaction.kind(), Compaction::Kind::kBuckets);
  ASSERT_EQ(compaction.buckets().buckets.size(), 2u);
  EXPECT_EQ(compaction.buckets().buckets[1].table.columns[0].name, "value");
  EXPECT_EQ(compaction.buckets().buckets[1].table.row_count, static_cast<std::size_t>(kRows - 1));
}

TEST(LosslessWins, AtItsBoundary) {
  EXPECT_TRUE(lossless_wins(85, 100, 0.15));   // exactly 15% saved
  EXPECT_FALSE(lossless_wins(86, 100, 0.15));
  EXPECT_TRUE(lossless_wins(0, 100, 1.0));
  EXPECT_FALSE(lossless_wins(120, 100, 0.0));   // a longer rendering saves less than nothing
  EXPECT_TRUE(lossless_wins(100, 100, 0.0));
  // Nothing to save from an empty original.
  EXPECT_FALSE(lossless_wins(0, 0, 0.15));
  EXPECT_TRUE(lossless_wins(5, 0, 0.0));
}

}  // namespace
}  // namespace pendrel::transforms::smart_crusher::compaction
