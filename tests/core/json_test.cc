/*
 * Tests the JSON layer end to end: parse turns strict JSON into a Value or fills a ParseError with
 * message, line, column and offset; Value builds, compares and looks up objects and arrays; and
 * the writers render canonical, sorted, display, plain, repr, row-key and fingerprint text. Number
 * text is kept verbatim through every path, objects keep insertion order, and
 * canonical_json_length must agree with the written text. Limits are checked too: 127 nesting
 * levels, very deep trees freed without recursion, and concurrent readers of one value. An
 * external conformance directory is read when present.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "core/common/fault.h"
#include "core/json/reader.h"
#include "core/json/value.h"
#include "core/json/writer.h"

namespace pendrel::json {
namespace {

// Returns the canonical text, or an empty string after recording the parse error, so the caller's
// comparison fails with the input shown.
std::string canonical_of(std::string_view text) {
  ParseError error;
  const auto value = parse(text, &error);
  EXPECT_TRUE(value.has_value()) << "input: " << text << "\nerror: " << error.message;
  return value ? to_canonical_json(*value) : std::string();
}

// Writes levels copies of open, then core, then levels copies of close: nested(2, "[", "]") is
// "[[]]".
std::string nested(std::size_t levels, std::string_view open, std::string_view close,
                   std::string_view core = "") {
  std::string s;
  for (std::size_t i = 0; i < levels; ++i) s.append(open);
  s.append(core);
  for (std::size_t i = 0; i < levels; ++i) s.append(close);
  return s;
}

TEST(JsonReader, ReadsAndWritesCanonicalText) {
  struct Case {
    std::string input, canonical;
  };
  const Case cases[] = {
      // Numbers keep their text, whatever their spelling or size.
      {"[1.50, -0, 1E+2, 1e-7, 0.0, 12345678901234567890123456789]",
       "[1.50,-0,1E+2,1e-7,0.0,12345678901234567890123456789]"},
      {"123456789012345678901234567890.000001e400", "123456789012345678901234567890.000001e400"},
      // White space between tokens goes; member order stays.
      {" \t\r\n{ \"z\" : 1 ,\n \"a\" : [ true , false , null ] , \"m\" : { } , \"e\" : [ ] } \n",
       R"({"z":1,"a":[true,false,null],"m":{},"e":[]})"},
      // Escapes are decoded and written back minimally.
      {R"(["\/", "\u00e9", "\u20AC", "\ud83d\ude00", "\"\\", "\u007f", "\u0000"])",
       "[\"/\",\"\xC3\xA9\",\"\xE2\x82\xAC\",\"\xF0\x9F\x98\x80\",\"\\\"\\\\\",\"\x7F\",\"\\u0000\"]"},
      {R"(["\b\t\n\f\r", "\u0001\u001f\u000B"])", R"(["\b\t\n\f\r","\u0001\u001f\u000b"])"},
      // Raw UTF-8 passes through, four-byte characters included.
      {"\"caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80\"",
       "\"caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80\""},
      // Keys take the same escapes as strings; a long key is a heap text.
      {R"({"a\"b":1,"a key longer than fourteen bytes":"\u0041"})",
       R"({"a\"b":1,"a key longer than fourteen bytes":"A"})"},
      {"\"\"", "\"\""},
      {"0", "0"},
      {"null", "null"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(canonical_of(c.input), c.canonical) << c.input;
    // The length is counted without writing: it must agree with the text.
    EXPECT_EQ(canonical_json_length(*parse(c.input)), c.canonical.size()) << c.input;
  }
}

TEST(JsonReader, RejectsWhatIsNotStrictJson) {
  struct Case {
    std::string input, message;
  };
  // Messages are matched by substring, so some cases name only the location; "[01]" fails at
  // column 3, the digit after the leading zero, and trailing data is reported with the prefix
  // "unexpected data after the value: " followed by the inner reason.
  const Case cases[] = {
      {"", "unexpected end of input at line 1, column 1"},
      {"  \n ", "unexpected end of input"},
      {"[1,2", "unexpected end of input"},
      {"[1,]", "unexpected character ']'"},
      {"{\"a\":1,}", "unexpected character '}'"},
      {"[1 2]", "unexpected character '2'"},
      {"{'a':1}", "unexpected character '''"},
      {"[1] // note", "unexpected data after the value"},
      {"/* c */ 1", "unexpected character '/'"},
      {"[NaN]", "invalid literal 'NaN'"},
      {"[Infinity]", "invalid literal 'Infinity'"},
      {"[01]", "at line 1, column 3"},
      {"[1.]", "unexpected character ']'"},
      {"[.5]", "unexpected character '.'"},
      {"[+1]", "unexpected character '+'"},
      {"[0x10]", "at line 1, column 3"},
      {"[tru]", "invalid literal 'tru' at line 1, column 2"},
      {"[nulls]", "unexpected character 's'"},
      {"1 2", "unexpected data after the value: unexpected character '2' at line 1, column 3"},
      {"{} {}", "unexpected data after the value"},
      {"1\f", "unexpected data after the value: unexpected control character U+000C"},
      {"1\xC2\xA0", "unexpected data after the value: unexpected character U+00A0"},
      {"[\"a\tb\"]", "unexpected control character U+0009"},
      {"[\"\\x\"]", "invalid escape '\\x' at line 1, column 4"},
      {R"(["\ud800"])", "lone surrogate"},
      {R"(["\udc00"])", "lone surrogate"},
      {R"(["\ud800\u0041"])", "lone surrogate"},
      {R"(["\ud800x"])", "lone surrogate"},
      {R"(["\u12G4"])", "hex digits"},
      {"[\"\xC3\x28\"]", "invalid UTF-8"},
      {"[\"\xC0\xAF\"]", "invalid UTF-8"},         // overlong "/"
      {"[\"\xED\xA0\x80\"]", "invalid UTF-8"},     // encoded surrogate
      {"[\"\xF4\x90\x80\x80\"]", "invalid UTF-8"}, // above U+10FFFF
      {"[\"\xE2\x82\"]", "invalid UTF-8"},         // truncated
      {"\xEF\xBB\xBF{}", "unexpected character U+FEFF"},
      {"{\"\xFF\":1}", "invalid UTF-8 byte 0xFF at line 1, column 3"},
  };
  for (const Case& c : cases) {
    ParseError error;
    EXPECT_FALSE(parse(c.input, &error).has_value()) << c.input;
    EXPECT_NE(error.message.find(c.message), std::string::npos)
        << "input: " << c.input << "\nmessage: " << error.message;
  }
}

TEST(JsonReader, ErrorNamesLineAndColumn) {
  ParseError error;
  ASSERT_FALSE(parse("{\"a\": [1,\n  2,\n  x]}", &error).has_value());
  EXPECT_EQ(error.line, 3u);
  EXPECT_EQ(error.column, 3u);
  EXPECT_EQ(error.offset, 17u);
  EXPECT_EQ(error.message, "invalid literal 'x' at line 3, column 3");
  EXPECT_FALSE(parse("[1,", nullptr).has_value());  // no error record wanted
}

TEST(JsonReader, NestingLimitIs127Levels) {
  for (const auto& [open, close, core] :
       {std::tuple{"[", "]", ""}, std::tuple{"{\"k\":", "}", "0"}, std::tuple{"[{\"k\":", "}]", ""}}) {
    // The mixed form opens two levels per repetition, the others one.
    const std::size_t per = std::string_view(open) == "[{\"k\":" ? 2 : 1;
    // kMaxDepth of 127 gives 127 repetitions, or 63 of the mixed form.
    const std::size_t ok_levels = kMaxDepth / per;
    const std::string ok = nested(ok_levels, open, close, per == 2 ? "[]" : core);
    // The innermost "[]" of the mixed form adds one level: 63 * 2 + 1 = 127.
    ParseError error;
    auto value = parse(ok, &error);
    ASSERT_TRUE(value.has_value()) << error.message;
    EXPECT_EQ(to_canonical_json(*value), ok);
    // One level past the limit: 128 repetitions, or 63 mixed ones around "[[]]", 63 × 2 + 2 = 128.
    const std::string deep = per == 2 ? nested(ok_levels, open, close, "[[]]")
                                      : nested(ok_levels + 1, open, close, core);
    EXPECT_FALSE(parse(deep, &error).has_value()) << deep;
    EXPECT_NE(error.message.find("nested deeper than 127 levels"), std::string::npos)
        << error.message;
  }
  // Hostile depth is refused without exhausting the stack.
  EXPECT_FALSE(parse(std::string(1'000'000, '['), nullptr).has_value());
  // The same for objects: 200,000 levels of {"a": ...}.
  EXPECT_FALSE(parse(nested(200'000, "{\"a\":", "}", "1"), nullptr).has_value());
}

TEST(JsonReader, RepeatedKeyKeepsFirstPositionAndLastValue) {
  // The repeated "a" keeps its first slot with the last value {"x":[3]}; the repeated "b" ends as
  // 5.
  EXPECT_EQ(canonical_of(R"({"a":1,"b":2,"a":{"x":[3]},"c":4,"b":5})"), R"({"a":{"x":[3]},"b":5,"c":4})");
  // The same in an object large enough to be indexed.
  std::string big = "{";
  std::string expect = "{";
  for (int i = 0; i < 40; ++i) {
    big += "\"key" + std::to_string(i) + "\":" + std::to_string(i) + ",";
    expect += "\"key" + std::to_string(i) + "\":" + (i == 7 ? "\"late\"" : std::to_string(i)) +
              (i == 39 ? "}" : ",");
  }
  // key7 comes again at the end; it keeps its original slot, takes "late", and the size stays 40.
  big += "\"key7\":\"late\"}";
  const auto value = parse(big);
  ASSERT_TRUE(value.has_value());
  EXPECT_EQ(to_canonical_json(*value), expect);
  EXPECT_EQ(value->size(), 40u);
  EXPECT_EQ(value->find("key7")->text(), "late");
  EXPECT_EQ(value->find("key39")->text(), "39");
}

TEST(JsonReader, LongTextsArriveWhole) {
  // Escaped strings and keys are handed over in pieces; numbers of any length.
  std::string decoded, escaped;
  // 50,000 repetitions make the key and the string about 500,000 bytes of escaped text each, and
  // the number has 5,000 digits.
  for (int i = 0; i < 50'000; ++i) {
    decoded += "ab\n\xC3\xA9";
    escaped += "ab\\n\\u00e9";
  }
  const std::string digits(5'000, '7');
  const std::string input = "{\"" + escaped + "\":[\"" + escaped + "\"," + digits + ".5e-3]}";
  const auto value = parse(input);
  ASSERT_TRUE(value.has_value());
  ASSERT_EQ(value->size(), 1u);
  EXPECT_EQ(value->members()[0].key(), decoded);
  const auto items = value->find(decoded)->items();
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].text(), decoded);
  // The number comes back as its exact text, digits and exponent alike.
  EXPECT_EQ(items[1].text(), digits + ".5e-3");
}

TEST(JsonValue, LookupSmallAndIndexedObjects) {
  // Sizes from empty to 300 run lookup both in small objects and in indexed ones.
  for (int n : {0, 1, 16, 17, 300}) {
    Value obj = Value::object();
    for (int i = 0; i < n; ++i) {
      // Alternate short (inline) and long (heap) keys.
      const std::string key = (i % 2 ? "long key number " : "k") + std::to_string(i);
      obj.insert_or_assign(key, Value::integer(i));
    }
    ASSERT_EQ(obj.size(), static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
      const std::string key = (i % 2 ? "long key number " : "k") + std::to_string(i);
      const Value* found = obj.find(key);
      ASSERT_NE(found, nullptr) << n << " " << key;
      EXPECT_EQ(found->text(), std::to_string(i));
      // Members stay in insertion order whatever structure serves the lookup.
      EXPECT_EQ(obj.members()[static_cast<std::size_t>(i)].key(), key);
    }
    EXPECT_EQ(obj.find("absent"), nullptr);
    // No member has the empty key, so find("") returns null.
    EXPECT_EQ(obj.find(""), nullptr);
    if (n == 0) continue;
    // Replacing keeps the position and the size.
    obj.insert_or_assign("k0", Value::string("new"));
    EXPECT_EQ(obj.size(), static_cast<std::size_t>(n));
    EXPECT_EQ(obj.members()[0].value().text(), "new");
    // A copy carries its own working index.
    const Value copy = obj;
    EXPECT_EQ(copy.find("k0")->text(), "new");
    EXPECT_TRUE(copy == obj);
  }
  // find on an array or a string answers null instead of failing.
  EXPECT_EQ(Value::array().find("a"), nullptr);
  EXPECT_EQ(Value::string("a").find("a"), nullptr);
}

TEST(JsonValue, BuildCompareAndWrite) {
  Value row = Value::object();
  row.insert_or_assign("id", Value::number("1.50"));
  row.insert_or_assign("name", Value::string("a string longer than fourteen bytes"));
  row.insert_or_assign("ok", Value::boolean(true));
  row.insert_or_assign("none", Value());
  Value tags = Value::array();
  for (int i = 0; i < 10; ++i) tags.push_back(Value::integer(-i));
  row.insert_or_assign("tags", tags);
  // Canonical text follows insertion order and writes the number text "1.50" unchanged.
  EXPECT_EQ(to_canonical_json(row),
            R"({"id":1.50,"name":"a string longer than fourteen bytes","ok":true,"none":null,)"
            R"("tags":[0,-1,-2,-3,-4,-5,-6,-7,-8,-9]})");

  const auto same_other_order =
      parse(R"({"tags":[0,-1,-2,-3,-4,-5,-6,-7,-8,-9],"none":null,"ok":true,)"
            R"("name":"a string longer than fourteen bytes","id":1.50})");
  ASSERT_TRUE(same_other_order.has_value());
  // Object equality ignores member order.
  EXPECT_TRUE(row == *same_other_order);

  struct Case {
    std::string a, b;
    bool equal;
  };
  // Numbers spelled differently are unequal (1 and 1.0), arrays compare by position and length,
  // and objects by their set of keys and values.
  const Case cases[] = {
      {"1", "1.0", false},
      {"1", "\"1\"", false},
      {"[1,2]", "[2,1]", false},
      {"[1,2]", "[1,2,3]", false},
      {R"({"a":1})", R"({"a":1,"b":2})", false},
      {R"({"a":1,"b":2})", R"({"b":2,"a":1})", true},
      {R"({"a":1,"b":2})", R"({"a":1,"c":2})", false},
      {R"("x")", R"("x")", true},
      {R"("a long string value, not inline")", R"("a long string value, not inline!")", false},
      {"null", "false", false},
      {"true", "true", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(*parse(c.a) == *parse(c.b), c.equal) << c.a << " vs " << c.b;
  }

  // Value::number checks JSON number grammar and throws InternalFault on a leading zero, empty
  // text or a bare exponent; adding to a value of the wrong kind throws too.
  EXPECT_THROW(Value::number("01"), InternalFault);
  EXPECT_THROW(Value::number(""), InternalFault);
  EXPECT_THROW(Value::number("1e"), InternalFault);
  EXPECT_THROW(Value::string("s").push_back(Value()), InternalFault);
  EXPECT_THROW(Value::array().insert_or_assign("k", Value()), InternalFault);
  // The most negative int64 is written in full.
  EXPECT_EQ(Value::integer(INT64_MIN).text(), "-9223372036854775808");
  // Accessors of the wrong kind answer empty.
  EXPECT_TRUE(Value::integer(3).items().empty());
  EXPECT_TRUE(Value::array().members().empty());
  EXPECT_EQ(Value::array().text(), "");
  EXPECT_FALSE(Value::string("true").as_bool());
}

TEST(JsonValue, MovingAChildIntoItsParentKeepsIt) {
  auto value = parse(R"({"outer":{"inner":[1,"a long string, kept on the heap"]}})");
  ASSERT_TRUE(value.has_value());
  *value = std::move(*value->find("outer"));
  EXPECT_EQ(to_canonical_json(*value), R"({"inner":[1,"a long string, kept on the heap"]})");
  *value = *value->find("inner");  // copy from inside
  EXPECT_EQ(to_canonical_json(*value), R"([1,"a long string, kept on the heap"])");
  // A key viewed inside the object itself, added as the object grows: the
  // members move, the key must have been copied first.
  Value obj = Value::object();
  for (const char* k : {"a", "b", "c", "d"}) obj.insert_or_assign(k, Value::string("fresh"));
  // The key is the text of member "a", which is "fresh", so a new fifth member "fresh" is appended
  // rather than "a" being replaced.
  obj.insert_or_assign(obj.find("a")->text(), Value::integer(1));
  EXPECT_EQ(to_canonical_json(obj), R"({"a":"fresh","b":"fresh","c":"fresh","d":"fresh","fresh":1})");
}

TEST(JsonValue, VeryDeepTreesAreFreedWithoutRecursion) {
  // Far deeper than the reader allows; destruction must not overflow.
  Value root = Value::array();
  for (int i = 0; i < 1'000'000; ++i) {
    Value outer = i % 2 ? Value::array() : Value::object();
    if (outer.is_array()) {
      outer.push_back(std::move(root));
    } else {
      outer.insert_or_assign("child of a deep tree", std::move(root));
    }
    root = std::move(outer);
  }
  // Resetting root releases the whole chain; a recursive destructor would need a million nested
  // frames.
  root = Value();
  EXPECT_TRUE(root.is_null());
}

TEST(JsonWriter, EscapesEveryControlCharacterAndNothingElse) {
  std::string all;
  for (int c = 1; c < 0x80; ++c) all.push_back(static_cast<char>(c));
  all += "\xC3\xA9\xF0\x9F\x98\x80";
  std::string out;
  // A string_view of length 1 carries the NUL byte, which a plain "\0" literal would lose as an
  // empty C string.
  append_canonical_string(out, std::string_view("\0", 1));
  EXPECT_EQ(out, R"("\u0000")");
  out.clear();
  append_canonical_string(out, all);
  EXPECT_EQ(out,
            "\"\\u0001\\u0002\\u0003\\u0004\\u0005\\u0006\\u0007\\b\\t\\n\\u000b\\f\\r\\u000e"
            "\\u000f\\u0010\\u0011\\u0012\\u0013\\u0014\\u0015\\u0016\\u0017\\u0018\\u0019\\u001a"
            "\\u001b\\u001c\\u001d\\u001e\\u001f !\\\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNO"
            "PQRSTUVWXYZ[\\\\]^_`abcdefghijklmnopqrstuvwxyz{|}~\x7F\xC3\xA9\xF0\x9F\x98\x80\"");
  // What the writer escapes, the reader reads back.
  const auto back = parse(out);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->text(), all);

  // The writer scans eight bytes at a time: every byte that needs an escape
  // is found at every offset of a word, beside high bytes and near the end.
  const auto one_by_one = [](std::string_view text) {
    std::string expected = "\"";
    for (const char ch : text) {
      const auto c = static_cast<unsigned char>(ch);
      if (c == '"' || c == '\\') {
        expected += '\\';
        expected += ch;
      } else if (c < 0x20) {
        const auto& short_form = std::string_view("\b\t\n\f\r");
        const std::size_t at = short_form.find(ch);
        expected += at == std::string_view::npos ? "\\u00" + std::string{"0123456789abcdef"[c >> 4]} +
                                                      std::string{"0123456789abcdef"[c & 0xF]}
                                                : "\\" + std::string{"btnfr"[at]};
      } else {
        expected += ch;
      }
    }
    return expected + "\"";
  };
  // High fillers 0xFF and 0x80 sit beside each special byte; lengths 1, 7, 8, 9 and 17 fall around
  // eight-byte word edges, e.g. length 9 with at 8 puts the special alone in a second word.
  for (const char filler : {'a', '\xFF', '\x80'}) {
    for (const char special : {'\0', '\x1F', '"', '\\', '\n', ' ', '\x7F', '\xE0'}) {
      for (std::size_t length : {1, 7, 8, 9, 17}) {
        for (std::size_t at = 0; at < length; ++at) {
          std::string text(length, filler);
          text[at] = special;
          out.clear();
          append_canonical_string(out, text);
          EXPECT_EQ(out, one_by_one(text)) << "byte " << int(special) << " at " << at << " of " << length;
        }
      }
    }
  }
}

TEST(JsonWriter, SortedTextFollowsItsOptions) {
  const auto value = parse(
      R"({"b":[1.50,{"z":null,"y":true}],"a":"caf\u00e9 \ud83d\ude00 \u007f\u0001\n/","B":{},)"
      R"("\u00e9":[],"aa":-0,"A":"\"\\"})");
  ASSERT_TRUE(value.has_value());
  struct Case {
    SortedJsonOptions options;
    std::string text;
  };
  const Case cases[] = {
      {{.sort_keys = true, .compact = false, .ascii_only = true},
       R"({"A": "\"\\", "B": {}, "a": "caf\u00e9 \ud83d\ude00 \u007f\u0001\n/", "aa": -0, )"
       R"("b": [1.50, {"y": true, "z": null}], "\u00e9": []})"},
      {{.sort_keys = true, .compact = true, .ascii_only = false},
       "{\"A\":\"\\\"\\\\\",\"B\":{},\"a\":\"caf\xC3\xA9 \xF0\x9F\x98\x80 \x7F\\u0001\\n/\",\"aa\":-0,"
       "\"b\":[1.50,{\"y\":true,\"z\":null}],\"\xC3\xA9\":[]}"},
      {{.sort_keys = false, .compact = true, .ascii_only = true},
       R"({"b":[1.50,{"z":null,"y":true}],"a":"caf\u00e9 \ud83d\ude00 \u007f\u0001\n/","B":{},)"
       R"("\u00e9":[],"aa":-0,"A":"\"\\"})"},
  };
  // Without sort_keys, insertion order and the nested object's "z","y" order stay.
  for (const Case& c : cases) EXPECT_EQ(to_sorted_json(*value, c.options), c.text);
  // A byte that is not UTF-8 (possible only in a value built by hand).
  EXPECT_EQ(to_sorted_json(Value::string("a\xFF"), {}), R"("a\ufffd")");
}

TEST(JsonWriter, DisplayPlainReprAndRowKeyForms) {
  const auto row = parse(R"({"b":1.50,"a":"It's","n":null,"t":true,"l":[false,{"k":"x"}]})");
  ASSERT_TRUE(row.has_value());
  struct Case {
    std::string_view json;
    std::string display, plain, repr, row_key;
  };
  // Null becomes "None" in display, repr and row-key text but "__none__" in plain text; booleans
  // are capitalised except in plain and row-key text; repr wraps strings in single quotes without
  // escaping.
  const Case cases[] = {
      {"null", "None", "__none__", "None", "None"},
      {"true", "True", "true", "True", "true"},
      {"1.0", "1.0", "1.0", "1.0", "1.0"},
      {R"("caf\u00e9 \"q\"")", "caf\xC3\xA9 \"q\"", "caf\xC3\xA9 \"q\"", "'caf\xC3\xA9 \"q\"'",
       "caf\xC3\xA9 \"q\""},
      {R"({"b":[1,"\u00e9"],"a":{}})", "{\"b\":[1,\"\xC3\xA9\"],\"a\":{}}", "{\"b\":[1,\"\xC3\xA9\"],\"a\":{}}",
       "{'b': [1, '\xC3\xA9'], 'a': {}}", R"({"a": {}, "b": [1, "\u00e9"]})"},
  };
  for (const Case& c : cases) {
    const auto value = parse(c.json);
    ASSERT_TRUE(value.has_value()) << c.json;
    EXPECT_EQ(to_display_text(*value), c.display) << c.json;
    EXPECT_EQ(to_plain_text(*value), c.plain) << c.json;
    EXPECT_EQ(to_display_repr(*value), c.repr) << c.json;
    EXPECT_EQ(to_row_key_text(*value), c.row_key) << c.json;
  }
  // repr keeps insertion order and leaves the inner apostrophe of "It's" unescaped.
  EXPECT_EQ(to_display_repr(*row), "{'b': 1.50, 'a': 'It's', 'n': None, 't': True, 'l': [False, {'k': 'x'}]}");
  // Fingerprint text sorts keys and uses ", " and ": ", like the row-key form of objects.
  EXPECT_EQ(to_fingerprint_text(*row),
            R"({"a": "It's", "b": 1.50, "l": [false, {"k": "x"}], "n": null, "t": true})");
}

TEST(JsonValue, ConcurrentReadersShareOneValue) {
  std::string text = "[";
  for (int i = 0; i < 200; ++i) {
    if (i) text += ",";
    text += "{";
    for (int k = 0; k < 30; ++k) {
      text += (k ? ",\"f" : "\"f") + std::to_string(k) + "\":" + std::to_string(i * k);
    }
    text += "}";
  }
  text += "]";
  const auto doc = parse(text);
  ASSERT_TRUE(doc.has_value());
  std::vector<std::thread> threads;
  // Each thread counts in its own slot, so the threads write to no shared counter.
  std::vector<int> failures(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 20; ++round) {
        if (to_canonical_json(*doc) != text) ++failures[t];
        for (std::size_t i = 0; i < doc->size(); ++i) {
          // Each row i holds f29 = i × 29, read through find on a 30-member object.
          const Value* v = doc->items()[i].find("f29");
          if (v == nullptr || v->text() != std::to_string(static_cast<int>(i) * 29)) ++failures[t];
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int f : failures) EXPECT_EQ(f, 0);
}

TEST(JsonReader, ParsingTestSuite) {
  // PENDREL_SHARED_DATA_DIR comes from the build; the test is skipped when the suite directory is
  // absent.
  const std::filesystem::path dir = std::filesystem::path(PENDREL_SHARED_DATA_DIR) / "json-test-suite";
  if (!std::filesystem::is_directory(dir)) GTEST_SKIP() << "no " << dir;
  std::size_t seen = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    // Only names starting "y_" or "n_" are judged; other two-character prefixes are parsed and
    // counted but not checked.
    if (name.size() < 2 || name[1] != '_') continue;
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ParseError error;
    const auto value = parse(text, &error);
    ++seen;
    if (name[0] == 'y') {
      EXPECT_TRUE(value.has_value()) << name << ": " << error.message;
      // Canonical text reads back to an equal value and is its own canonical form.
      if (value) {
        const std::string canonical = to_canonical_json(*value);
        const auto again = parse(canonical);
        ASSERT_TRUE(again.has_value()) << name;
        EXPECT_TRUE(*again == *value) << name;
        EXPECT_EQ(to_canonical_json(*again), canonical) << name;
      }
    } else if (name[0] == 'n') {
      EXPECT_FALSE(value.has_value()) << name;
      // A rejection must also leave a message.
      EXPECT_FALSE(error.message.empty()) << name;
    }
  }
  // Guards against a directory with no suite files passing silently.
  EXPECT_GT(seen, 0u);
}

}  // namespace
}  // namespace pendrel::json
