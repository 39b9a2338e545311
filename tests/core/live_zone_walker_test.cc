/*
 * Tests the JSON span reader and the request walker that finds compressible tool outputs in a
 * request body. read_value_spans lists each value with its byte range, key and parent index.
 * parse_with_spans must agree both with it and with the plain parser. parse_request finds the item
 * array under input or messages. collect_targets picks eligible string outputs along with the span
 * of each literal. splice_and_validate writes replacement literals into spans and keeps the result
 * only if it still parses.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "core/json/reader.h"
#include "core/json/span_reader.h"
#include "core/transforms/live_zone/request_walker.h"

namespace pendrel::transforms::live_zone {
namespace {

// A walked body; the targets' texts are views into `request`.
struct Walk {
  // A parse failure is reported through the test but leaves targets empty, so later checks fail on
  // counts instead of dereferencing an empty request.
  explicit Walk(std::string_view body) {
    LiveZoneError error;
    request = parse_request(body, &error);
    EXPECT_TRUE(request.has_value()) << error.message;
    if (request) targets = collect_targets(body, *request);
  }
  std::optional<ParsedRequest> request;
  std::vector<LiveZoneTarget> targets;
};

// Cuts out the raw literal the span covers, with its quotes and escapes as written.
std::string_view literal_at(std::string_view body, const LiveZoneTarget& target) {
  return body.substr(target.span.begin, target.span.end - target.span.begin);
}

// Every listed value's span holds exactly that value's text: the span read on
// its own parses to the same value as the corresponding part of the whole.
TEST(JsonSpanReader, SpansCoverExactlyEachValue) {
  // The text holds escaped quotes and backslashes in keys and strings, raw multi-byte bytes, a
  // surrogate-pair escape, the key a\"b twice, and white space around the whole document.
  const std::string text =
      " {\"a\\u0022b\" : [1.5e3, -0, true,false , null, \"x\\\\\\\"y\\\\\", \"\xF0\x9F\x98\x80\\ud83d\\ude00\"],\n"
      "  \"o\": {\"k\": {\"deep\": [[[]]]}}, \"e\": \"\", \"a\\u0022b\": {} } ";
  // Only three levels are listed: the root, its members, and their members. So k appears, but deep
  // and the arrays inside it do not.
  const auto spans = json::read_value_spans(text, 3);
  ASSERT_TRUE(spans.has_value());
  std::vector<std::string> seen;
  // Each piece must parse on its own, so no span can cut into a neighbour or drop a closing byte.
  for (const json::ValueSpan& span : *spans) {
    const std::string_view piece = std::string_view(text).substr(span.begin, span.end - span.begin);
    EXPECT_TRUE(json::parse(piece).has_value()) << piece;
    seen.push_back(span.key + "=" + std::string(piece));
  }
  // Spans come in document order, depth first. Array elements carry an empty key, the root span
  // excludes the outer white space, and the repeated key a\"b is listed both times.
  const std::vector<std::string> expected = {
      "=" + text.substr(1, text.size() - 2),
      "a\"b=[1.5e3, -0, true,false , null, \"x\\\\\\\"y\\\\\", \"\xF0\x9F\x98\x80\\ud83d\\ude00\"]",
      "=1.5e3", "=-0", "=true", "=false", "=null", "=\"x\\\\\\\"y\\\\\"", "=\"\xF0\x9F\x98\x80\\ud83d\\ude00\"",
      "o={\"k\": {\"deep\": [[[]]]}}", "k={\"deep\": [[[]]]}", "e=\"\"", "a\"b={}"};
  EXPECT_EQ(seen, expected);
  // Parents are indices into the same list. The array at index 1 holds the element at 2, and the
  // object o at 9 holds k at 10.
  EXPECT_EQ((*spans)[2].parent, 1u);
  EXPECT_EQ((*spans)[10].parent, 9u);

  // Reading values and spans in one pass gives what the two readers give.
  const auto both = json::parse_with_spans(text, 3);
  ASSERT_TRUE(both.has_value());
  EXPECT_EQ(both->value, *json::parse(text));
  ASSERT_EQ(both->spans.size(), spans->size());
  for (std::size_t i = 0; i < spans->size(); ++i) {
    const json::ValueSpan& a = both->spans[i];
    const json::ValueSpan& b = (*spans)[i];
    // ValueSpan is compared field by field, and the streamed index names the first span that
    // differs.
    EXPECT_TRUE(a.kind == b.kind && a.begin == b.begin && a.end == b.end && a.parent == b.parent && a.key == b.key)
        << i;
  }
}

// Every bad input must be refused by all four entry points. The inputs are: empty text, an
// unclosed object, a trailing comma, trailing bytes, bytes the reader refuses inside a string, a
// surrogate escape it refuses, and a cut literal. The one-pass reader must report the same message
// as parse.
TEST(JsonSpanReader, RefusesWhatTheReaderRefuses) {
  for (const std::string_view bad : {"", "{", "[1,]", "{\"a\":1} x", "\"\xC3\x28\"", "[\"\\ud800\"]", "nul"}) {
    EXPECT_FALSE(json::read_value_spans(bad, 5).has_value()) << bad;
    EXPECT_FALSE(json::is_valid_json(bad)) << bad;
    json::ParseError alone, together;
    EXPECT_FALSE(json::parse(bad, &alone).has_value());
    EXPECT_FALSE(json::parse_with_spans(bad, 5, &together).has_value()) << bad;
    EXPECT_EQ(together.message, alone.message);
  }
  // White space around the value, a line feed included, is accepted.
  EXPECT_TRUE(json::is_valid_json(" [1] \n"));
}

TEST(LiveZoneWalker, ParseRequestFailures) {
  std::string deep = R"({"input":[)";
  for (int i = 0; i < 125; ++i) deep += "[";
  for (int i = 0; i < 125; ++i) deep += "]";
  deep += "]}";  // 127 levels
  LiveZoneError error;
  EXPECT_TRUE(parse_request(deep, &error).has_value());
  // The body above is 127 levels deep and parses. One more enclosing object makes 128 levels,
  // which is refused, so 127 is the deepest parse_request accepts.
  EXPECT_FALSE(parse_request(R"({"x":)" + deep + "}", &error).has_value());

  // Refused here are: non-JSON, an array root, an object with no item array, an input that is not
  // an array even with a messages array beside it, trailing bytes, and refused bytes inside an
  // item. Every refusal fills error.message.
  for (const std::string_view bad :
       {"not json", "[]", "{\"model\":\"m\"}", R"({"input":"text","messages":[]})", "{\"input\":[]} x",
        "{\"input\":[\"\xFF\"]}"}) {
    EXPECT_FALSE(parse_request(bad, &error).has_value()) << bad;
    EXPECT_FALSE(error.message.empty());
  }
  // With no input key, the messages array supplies the items, and items_key records which key was
  // used.
  const auto messages = parse_request(R"({"messages":[{"type":"function_call_output","output":"x"}]})", &error);
  ASSERT_TRUE(messages.has_value());
  EXPECT_EQ(messages->items_key, "messages");
}

// Accepted names are pendrel_retrieve itself, or that name after a double underscore that follows
// a non-empty prefix. An empty prefix, an extra byte before the name, or any suffix is refused.
TEST(LiveZoneWalker, RetrieveToolNames) {
  EXPECT_TRUE(is_retrieve_tool_name("pendrel_retrieve"));
  EXPECT_TRUE(is_retrieve_tool_name("mcp__tools__pendrel_retrieve"));
  EXPECT_FALSE(is_retrieve_tool_name("pendrel_retrieve_v2"));
  EXPECT_FALSE(is_retrieve_tool_name("__pendrel_retrieve"));
  EXPECT_FALSE(is_retrieve_tool_name("xpendrel_retrieve"));
}

// Which items become targets: the three output kinds with a string output,
// none that answers a retrieve-tool call, wherever they stand.
TEST(LiveZoneWalker, EligibilityAndRetrieveCalls) {
  // Item indices count every array element, the bare string at 11 included. Output r1 answers a
  // namespaced retrieve call, so it is skipped. r2's call name only starts with the tool name, so
  // its output stays. The call with numeric id 7 does not exclude the output at 12, which also
  // carries 7. Parts arrays, a missing output, and other output kinds are not targets.
  const std::string body = R"({"input": [
    {"type": "function_call", "name": "ns__pendrel_retrieve", "call_id": "r1", "arguments": "{}"},
    {"type": "function_call", "name": "pendrel_retrieve", "call_id": 7},
    {"type": "function_call", "name": "pendrel_retrievex", "call_id": "r2"},
    {"type": "function_call_output", "call_id": "r1", "output": "retrieved"},
    {"type": "function_call_output", "call_id": "r2", "output": "same"},
    {"type": "local_shell_call_output", "output": "shell"},
    {"type": "apply_patch_call_output", "call_id": "p", "output": "patch"},
    {"type": "function_call_output", "call_id": "c", "output": [{"type": "input_text", "text": "parts"}]},
    {"type": "function_call_output", "call_id": "d"},
    {"type": "custom_tool_call_output", "output": "other kind"},
    {"type": "message", "role": "user", "content": "hi"},
    "not an object",
    {"type": "function_call_output", "call_id": 7, "output": "numeric id"}
  ]})";
  const Walk walk(body);
  const std::vector<LiveZoneTarget>& targets = walk.targets;
  std::vector<std::string> seen;
  for (const LiveZoneTarget& t : targets) {
    seen.push_back(std::to_string(t.item_index) + ":" + t.location + ":" + std::string(t.text));
    // These texts have no escapes, so each literal must equal the text in quotes.
    EXPECT_EQ(literal_at(body, t), "\"" + std::string(t.text) + "\"");
    EXPECT_TRUE(t.is_output_item);
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"4:function_call_output:same", "5:local_shell_call_output:shell",
                                            "6:apply_patch_call_output:patch", "12:function_call_output:numeric id"}));
  // An empty item array is valid and yields no targets.
  EXPECT_TRUE(Walk(R"({"input": []})").targets.empty());
}

// Escapes, non-ASCII text, a repeated "output" key and a repeated "input"
// key: the span is the literal whose value the parsed body holds.
TEST(LiveZoneWalker, SpansMatchTheParsedValue) {
  const std::string body =
      "{\"input\":[{\"type\":\"x\"}],\"input\":[{\"output\":\"first\",\"type\":\"function_call_output\","
      "\"output\":\"tab\\tquote\\\"back\\\\\\u00e9\xC3\xA9\\ud83d\\ude00\"}]}\n";
  const Walk walk(body);
  const std::vector<LiveZoneTarget>& targets = walk.targets;
  ASSERT_EQ(targets.size(), 1u);
  // text holds the decoded string with escapes resolved, while the span still covers the literal
  // exactly as written.
  EXPECT_EQ(targets[0].text, "tab\tquote\"back\\\xC3\xA9\xC3\xA9\xF0\x9F\x98\x80");
  EXPECT_EQ(literal_at(body, targets[0]), "\"tab\\tquote\\\"back\\\\\\u00e9\xC3\xA9\\ud83d\\ude00\"");
}

TEST(LiveZoneWalker, EncodeJsonString) {
  const std::string text = "say \"hi\"\\ \t\n\x01/\x7F \xF0\x9F\x98\x80";
  const std::string literal = encode_json_string(text);
  EXPECT_EQ(literal, "\"say \\\"hi\\\"\\\\ \\t\\n\\u0001/\x7F \xF0\x9F\x98\x80\"");
  const auto value = json::parse(literal);
  ASSERT_TRUE(value.has_value());
  EXPECT_EQ(value->text(), text);
}

// Every byte outside the replaced spans is copied as is, including the number 1.50 and the
// untouched escaped string. Only the outer white space is trimmed.
TEST(LiveZoneWalker, SpliceKeepsEveryOtherByte) {
  const std::string body = "\n {\n  \"input\": [\"aaa\", 1.50, \"\\u00e9\", \"bbbb\"]\n}\n";
  const std::size_t a = body.find("\"aaa\"");
  const std::size_t b = body.find("\"bbbb\"");
  // Given out of order; the result is trimmed of the outer white space.
  const auto spliced = splice_and_validate(body, {{{b, b + 6}, "\"B\""}, {{a, a + 5}, "\"A\\n\""}});
  ASSERT_TRUE(spliced.has_value());
  EXPECT_EQ(*spliced, "{\n  \"input\": [\"A\\n\", 1.50, \"\\u00e9\", \"B\"]\n}");
  // A replacement that breaks the body discards the whole rewrite.
  EXPECT_FALSE(splice_and_validate(body, {{{a, a + 5}, "\"A"}}).has_value());
  // A well-formed literal still fails when its content holds a byte the reader refuses. Validation
  // covers string content, not just structure.
  EXPECT_FALSE(splice_and_validate(body, {{{a, a + 5}, "\"\xFF\""}}).has_value());
}

}  // namespace
}  // namespace pendrel::transforms::live_zone
