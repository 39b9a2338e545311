/*
 * Each test here compacts JSON rows, renders the result with each formatter chosen by name
 * ("csv-schema", "markdown-kv", "json"), and compares exact text. The render helper runs the whole
 * path: it parses the rows, compacts them with the default config and no blob store, then formats
 * them. It also checks that each formatter's predicted length matches its output. The cases cover
 * plain tables, discriminator buckets, cell and column-name quoting, the missing/null/empty
 * distinction, blob cells, stored content, passthrough and formatter lookup.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>

#include "core/json/reader.h"
#include "core/transforms/smart_crusher/compaction/compactor.h"
#include "core/transforms/smart_crusher/compaction/formatter.h"
#include "tests/core/json_fixture.h"

namespace pendrel::transforms::smart_crusher::compaction {
namespace {

using json::Value;

using test_support::parse_json;

// The rendering in `format_name` of compact_rows over `rows_json`.
std::string render(std::string_view format_name, std::string_view rows_json) {
  const Value rows = parse_json(rows_json);
  const std::unique_ptr<Formatter> formatter = make_formatter(format_name);
  // With a default config and a null store, a long opaque string can still become a blob cell, but
  // nothing is stored.
  const Compaction compaction = compact_rows(rows.items(), {}, nullptr);
  const std::string out = formatter->format(compaction);
  // Every test that calls render also checks that rendered_len predicts the exact byte length of
  // format's output.
  EXPECT_EQ(formatter->rendered_len(compaction), out.size());
  return out;
}

// The second row lacks "name", so that column becomes nullable ("string?"). The csv cell is quoted
// because of its comma, markdown-kv leaves out the missing key's line, and json writes null for
// it.
TEST(CompactionFormatters, WorkedExampleTable) {
  const char* rows = R"([{"id":1,"name":"a,b"},{"id":2}])";
  EXPECT_EQ(render("csv-schema", rows), "[2]{id:int,name:string?}\n1,\"a,b\"\n2,\n");
  EXPECT_EQ(render("markdown-kv", rows), "[2]{id:int,name:string?}\n- id: 1\n  name: a,b\n- id: 2\n");
  EXPECT_EQ(render("json", rows),
            R"({"_compaction":"table","_schema":[{"name":"id","type":"int"},{"name":"name","type":"string",)"
            R"("nullable":true}],"_kept":2,"_total":2,"_rows":[[1,"a,b"],[2,null]]})");
}

// "type" splits the rows into buckets "a" and "b". The single-row bucket "b" becomes a one-column
// "value:json" table holding the whole row. In csv the inner quotes of that row are doubled.
TEST(CompactionFormatters, WorkedExampleBuckets) {
  const char* rows = R"([{"type":"a","x":1},{"type":"b","y":2},{"type":"a","x":3}])";
  EXPECT_EQ(render("csv-schema", rows),
            "__buckets:type\n__key:a\n[2]{type:string,x:int}\na,1\na,3\n__key:b\n[1]{value:json}\n"
            "\"{\"\"type\"\":\"\"b\"\",\"\"y\"\":2}\"\n");
  EXPECT_EQ(render("markdown-kv", rows),
            "__buckets:type\n__key:a\n[2]{type:string,x:int}\n- type: a\n  x: 1\n- type: a\n  x: 3\n"
            "__key:b\n[1]{value:json}\n- value: {\"type\":\"b\",\"y\":2}\n");
  EXPECT_EQ(render("json", rows),
            R"({"_compaction":"buckets","_discriminator":"type","_total":3,"_buckets":[)"
            R"({"_key":"a","_schema":[{"name":"type","type":"string"},{"name":"x","type":"int"}],)"
            R"("_rows":[["a",1],["a",3]]},)"
            R"({"_key":"b","_schema":[{"name":"value","type":"json"}],"_rows":[[{"type":"b","y":2}]]}]})");
}

TEST(CompactionFormatters, CellRenderingAndQuoting) {
  struct Case {
    const char* value;  // the JSON value of column k in the first row
    const char* csv;    // its csv-schema cell
    const char* markdown;  // its markdown-kv item line, without "- "
    const char* json;   // its json cell
  };
  // In csv, a cell is quoted only when it holds a comma, a quote, a CR or LF, or a container.
  // Markdown-kv also quotes text with leading or trailing white space (U+3000 included), text
  // containing a newline or CR, and the empty string. Numbers keep their written form, such as
  // 1.50 and -0.
  const Case cases[] = {
      {R"("plain")", "plain", "k: plain", R"("plain")"},
      {R"("say \"hi\"")", R"("say ""hi""")", R"(k: say "hi")", R"("say \"hi\"")"},
      {R"("a,b")", R"("a,b")", "k: a,b", R"("a,b")"},
      {R"("two\nlines")", "\"two\nlines\"", R"(k: "two\nlines")", R"("two\nlines")"},
      {R"("cr\r")", "\"cr\r\"", R"(k: "cr\r")", R"("cr\r")"},
      {R"(" lead")", " lead", R"(k: " lead")", R"(" lead")"},
      {"\"trail\xE3\x80\x80\"", "trail\xE3\x80\x80", "k: \"trail\xE3\x80\x80\"", "\"trail\xE3\x80\x80\""},  // U+3000
      {R"("key: value")", "key: value", "k: key: value", R"("key: value")"},
      {R"("")", "", R"(k: "")", R"("")"},
      {"null", "", "k: null", "null"},
      {"true", "true", "k: true", "true"},
      {"1.50", "1.50", "k: 1.50", "1.50"},
      {"-0", "-0", "k: -0", "-0"},
      {"[1,\"x\"]", R"("[1,""x""]")", R"(k: [1,"x"])", R"([1,"x"])"},
      {"{}", R"("{}")", "k: {}", "{}"},
  };
  for (const Case& c : cases) {
    // The second row's null gives the trailing empty csv line and the "- k: null" markdown item
    // that every expectation ends with.
    const std::string rows = std::string("[{\"k\":") + c.value + "},{\"k\":null}]";
    const std::string csv = render("csv-schema", rows);
    // This drops the schema header up to its first newline, so only the row lines are compared.
    const std::string csv_row = csv.substr(csv.find('\n') + 1);
    EXPECT_EQ(csv_row, std::string(c.csv) + "\n\n") << c.value;
    const std::string markdown = render("markdown-kv", rows);
    const std::string markdown_row = markdown.substr(markdown.find('\n') + 1);
    EXPECT_EQ(markdown_row, "- " + std::string(c.markdown) + "\n- k: null\n") << c.value;
    const std::string json = render("json", rows);
    // A substring search is used because the json schema differs from case to case while the rows
    // member has a fixed shape.
    EXPECT_NE(json.find(std::string("\"_rows\":[[") + c.json + "],[null]]"), std::string::npos) << c.value;
  }
}

// In csv all three cases collapse to an empty cell. Markdown-kv writes "" for the empty string,
// null for null, and omits the missing key. Json writes null for both null and missing.
TEST(CompactionFormatters, MissingNullAndEmptyStringAreOneInCsvAndThreeInMarkdown) {
  const char* rows = R"([{"a":1,"b":""},{"a":2,"b":null},{"a":3}])";
  EXPECT_EQ(render("csv-schema", rows), "[3]{a:int,b:string?}\n1,\n2,\n3,\n");
  EXPECT_EQ(render("markdown-kv", rows), "[3]{a:int,b:string?}\n- a: 1\n  b: \"\"\n- a: 2\n  b: null\n- a: 3\n");
  EXPECT_NE(render("json", rows).find(R"("_rows":[[1,""],[2,null],[3,null]])"), std::string::npos);
  // A row whose every key is missing is a lone hyphen in markdown-kv.
  EXPECT_EQ(render("markdown-kv", R"([{"a":1},{},{"b":2}])"), "[3]{a:int?,b:int?}\n- a: 1\n-\n- b: 2\n");
}

// Equal row counts leave columns in byte order: "" < " sp" (0x20) < "a: b" < "x:y".
TEST(CompactionFormatters, ColumnNamesInMarkdownAreQuotedWhenTheyWouldNotReadBack) {
  const char* rows = R"([{"a: b":1," sp":2,"":3,"x:y":4},{"a: b":5," sp":6,"":7,"x:y":8}])";
  // Csv leaves column names bare. Markdown-kv quotes a name that is empty, starts with a space, or
  // contains ": ", but "x:y" has no space after its colon and stays bare.
  EXPECT_EQ(render("csv-schema", rows), "[2]{:int, sp:int,a: b:int,x:y:int}\n3,2,1,4\n7,6,5,8\n");
  EXPECT_EQ(render("markdown-kv", rows),
            "[2]{\"\":int,\" sp\":int,\"a: b\":int,x:y:int}\n"
            "- \"\": 3\n  \" sp\": 2\n  \"a: b\": 1\n  x:y: 4\n"
            "- \"\": 7\n  \" sp\": 6\n  \"a: b\": 5\n  x:y: 8\n");
  EXPECT_NE(render("json", rows).find(R"({"name":"a: b","type":"int"})"), std::string::npos);
}

TEST(CompactionFormatters, JsonRenderingHasNoNullableMemberForRequiredColumns) {
  const std::string json = render("json", R"([{"a":1,"b":"x"},{"a":2,"b":"y"}])");
  EXPECT_EQ(json.find("nullable"), std::string::npos);
}

// Each format quotes bucket keys with its own cell rules: csv quotes "x,y" for its comma, and
// markdown-kv quotes " z" for its leading space.
TEST(CompactionFormatters, BucketKeysAreRenderedAsCells) {
  const char* rows = R"([{"t":"x,y","a":1},{"t":" z","b":2},{"t":"x,y","c":3},{"t":" z","d":4}])";
  const std::string csv = render("csv-schema", rows);
  EXPECT_NE(csv.find("__key:\"x,y\"\n"), std::string::npos) << csv;
  EXPECT_NE(csv.find("__key: z\n"), std::string::npos) << csv;
  const std::string markdown = render("markdown-kv", rows);
  EXPECT_NE(markdown.find("__key:x,y\n"), std::string::npos) << markdown;
  EXPECT_NE(markdown.find("__key:\" z\"\n"), std::string::npos) << markdown;
}

TEST(CompactionFormatters, BlobsAndStoredContent) {
  // The text formats show 2048 bytes as "2.0KB", while json carries the raw size.
  const CcrBlob blob{"0123456789ab", BlobKind::kHtml, 2048};
  // A blob cell, built by hand beside an ordinary one.
  Table table;
  table.columns = {Column{"k", ColumnType::kString, false}, Column{"n", ColumnType::kInt, false}};
  table.row_count = 1;
  table.total = 1;
  const Value one = Value::number("1");
  table.cells.push_back(Cell::blob(blob));
  table.cells.push_back(Cell::viewing(one));
  const Compaction with_blob{std::move(table)};
  // A Compaction made from a blob alone is stored content, named "ccr". The text formats render it
  // as the bare marker, with no header.
  const Compaction stored{blob};
  struct Case {
    const char* format;
    const char* table;
    const char* stored;
  };
  const Case cases[] = {
      {"csv-schema", "[1]{k:string,n:int}\n<<ccr:0123456789ab,html,2.0KB>>,1\n", "<<ccr:0123456789ab,html,2.0KB>>"},
      {"markdown-kv", "[1]{k:string,n:int}\n- k: <<ccr:0123456789ab,html,2.0KB>>\n  n: 1\n",
       "<<ccr:0123456789ab,html,2.0KB>>"},
      {"json",
       R"({"_compaction":"table","_schema":[{"name":"k","type":"string"},{"name":"n","type":"int"}],)"
       R"("_kept":1,"_total":1,"_rows":[[{"_ccr":"0123456789ab","_size":2048,"_kind":"html"},1]]})",
       R"({"_compaction":"ccr","_hash":"0123456789ab","_size":2048,"_kind":"html"})"},
  };
  for (const Case& c : cases) {
    const std::unique_ptr<Formatter> formatter = make_formatter(c.format);
    EXPECT_EQ(formatter->format(with_blob), c.table) << c.format;
    EXPECT_EQ(formatter->format(stored), c.stored) << c.format;
    EXPECT_EQ(stored.kind_name(), "ccr");
  }
}

// The second row is not an object, so the rows cannot form a table. Every formatter then emits the
// canonical JSON, which drops white space but keeps 1.50 as written.
TEST(CompactionFormatters, PassthroughIsTheCanonicalRows) {
  const Value rows = parse_json(R"([ {"a": 1.50} , 2 ])");
  const Compaction compaction = compact_rows(rows.items(), {}, nullptr);
  for (const char* format : {"csv-schema", "markdown-kv", "json"}) {
    EXPECT_EQ(make_formatter(format)->format(compaction), R"([{"a":1.50},2])") << format;
  }
}

TEST(CompactionFormatters, FormattersAreChosenByExactName) {
  for (std::string_view name : {"csv-schema", "json", "markdown-kv"}) {
    const std::unique_ptr<Formatter> formatter = make_formatter(name);
    ASSERT_NE(formatter, nullptr) << name;
    EXPECT_EQ(formatter->format_name(), name);
  }
  // The lookup is exact: any change of case, a trailing space, a prefix or an empty name gives
  // nullptr.
  for (std::string_view name : {"CSV-SCHEMA", "csv", "", "json ", "markdown"}) {
    EXPECT_EQ(make_formatter(name), nullptr) << name;
  }
  // The advertised list names each format in byte order, joined by ", ".
  EXPECT_EQ(kCompactionFormatNames, "csv-schema, json, markdown-kv");
}

}  // namespace
}  // namespace pendrel::transforms::smart_crusher::compaction
