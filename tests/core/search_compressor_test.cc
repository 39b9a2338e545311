/*
 * Tests the grep-output compressor in two layers. parse_search_line and parse_search_output turn
 * "file:line:content" text into per-file matches. SearchCompressor::compress keeps a scored subset
 * of each file's matches and caps the number of files. It writes flat or grouped output with "[...
 * and N more ...]" summaries, and may store the original text in a CCR store. Each test builds
 * input with join and matches, calls compress with a context string and an optional store, and
 * checks the exact output text and the result's counters.
 */
#include "core/transforms/search_compressor/search_compressor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "core/ccr/backends/in_memory.h"
#include "core/ccr/cache_key.h"

namespace pendrel::transforms::search_compressor {
namespace {

// Joins with "\n" between lines and adds no trailing newline, so expected outputs can be written
// as line lists; an empty list yields "".
std::string join(const std::vector<std::string>& lines) {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) out += (i ? "\n" : "") + lines[i];
  return out;
}

// `count` matches "file:N:line N" for N = 1..count.
std::vector<std::string> matches(const std::string& file, int count, const std::string& suffix = "") {
  std::vector<std::string> lines;
  for (int i = 1; i <= count; ++i) lines.push_back(file + ":" + std::to_string(i) + ":line " + std::to_string(i) + suffix);
  return lines;
}

// The table pins the three modes. Mode 0 takes only ':' separators, mode 1 also takes '-'
// separators, and mode 2 also allows spaces in the file name and a mix of ':' and '-'. A drive
// letter's colon stays in the file name, and content keeps its leading spaces and may be empty.
// The line number must fit in 64 bits: 18446744073709551615 parses and one more does not.
TEST(SearchParser, Modes) {
  struct Case {
    std::string line;
    int mode;
    bool parses;
    std::string file;
    std::uint64_t number;
    std::string content;
  } cases[] = {
      {"src/app.py:12:    x = 1", 0, true, "src/app.py", 12, "    x = 1"},
      {"C:/src/a.py:3:x", 0, true, "C:/src/a.py", 3, "x"},
      {"C:\\src\\a.py:3:x", 0, true, "C:\\src\\a.py", 3, "x"},
      {"a.py:7:", 0, true, "a.py", 7, ""},
      {"src/my-file.py-12-foo()", 0, false, "", 0, ""},
      {"src/my-file.py-12-foo()", 1, true, "src/my-file.py", 12, "foo()"},
      {"build-2-src/a.py-7-x", 1, true, "build-2-src/a.py", 7, "x"},  // tentative candidate loses to a file with an extension
      {"build-2-src/x-7-y/z", 1, true, "build", 2, "src/x-7-y/z"},    // only tentative candidates: the first one
      {"Makefile-3-all: build", 1, true, "Makefile", 3, "all: build"},
      {"a b:1:x", 0, false, "", 0, ""},
      {"a b:1:x", 1, false, "", 0, ""},
      {"a b:1:x", 2, true, "a b", 1, "x"},
      {"foo::1:x", 0, false, "", 0, ""},
      {"foo::1:x", 2, false, "", 0, ""},
      {":1:x", 0, false, "", 0, ""},                                    // empty file
      {"a.py:18446744073709551615:max", 0, true, "a.py", 18446744073709551615ull, "max"},
      {"a.py:18446744073709551616:over", 0, false, "", 0, ""},          // beyond 64 bits
      {"a.py-1:x", 2, true, "a.py", 1, "x"},                            // mixed separators
      {"no separators here", 2, false, "", 0, ""},
  };
  for (const Case& c : cases) {
    const auto parsed = parse_search_line(c.line, c.mode);
    // ASSERT ends the test on a parse/no-parse mismatch; the streamed line and mode name the
    // failing row, since the loop has no index.
    ASSERT_EQ(parsed.has_value(), c.parses) << c.line << " mode " << c.mode;
    if (!parsed) continue;
    EXPECT_EQ(parsed->file, c.file) << c.line;
    EXPECT_EQ(parsed->line_number, c.number) << c.line;
    EXPECT_EQ(parsed->content, c.content) << c.line;
  }
}

TEST(SearchParser, OutputGroupsByFileAndCountsUnparsed) {
  // Of the seven lines, the empty one and the whitespace-only one are not counted, leaving five
  // non-blank; "not a match" and "foo::1:x", which fails in every mode above, are the two
  // unparsed.
  const ParsedSearchOutput out = parse_search_output("b.py:2:x\n\n   \na.py:1:y\r\nnot a match\nfoo::1:x\nb.py:1:z\n");
  EXPECT_EQ(out.non_blank_lines, 5u);
  EXPECT_EQ(out.unparsed_lines, 2u);
  ASSERT_EQ(out.files.size(), 2u);
  // a.py comes first though b.py appears first in the input, so files is ordered by file name.
  EXPECT_EQ(out.files.begin()->first, "a.py");
  EXPECT_EQ(out.files.at("a.py").matches[0].content, "y");  // trimmed, carriage return gone
  EXPECT_EQ(out.files.at("b.py").matches[1].line_number, 1u);  // input order within a file
}

TEST(SearchCompressor, NineMatchesKeepFirstLastAndBest) {
  std::vector<std::string> lines = matches("a.py", 9);
  lines[6] = "a.py:7:raise Error here";  // error, the best-scoring match
  const SearchCompressionResult r = SearchCompressor().compress(join(lines), "", 1.0, nullptr);
  EXPECT_EQ(r.compressed, join({"a.py:1:line 1", "a.py:2:line 2", "a.py:3:line 3", "a.py:7:raise Error here",
                                "a.py:9:line 9", "[... and 4 more matches in a.py]"}));
  EXPECT_EQ(r.compressed_match_count, 5u);
  EXPECT_EQ(r.summaries.at("a.py"), "[... and 4 more matches in a.py]");
  // The reason names the match count although the store is also null, so nine matches fall under
  // the default min_matches_for_ccr and that check is reported first.
  EXPECT_EQ(r.ccr_skip_reason, "below min_matches_for_ccr");
  EXPECT_FALSE(r.cache_key);
}

TEST(SearchCompressor, ContextTermsKeywordsAndCjkPairs) {
  // Five matches per file are kept by default, so a file of 12 shows which
  // matches scored: the first, the last, then the best three.
  std::vector<std::string> lines = matches("a.py", 12);
  // Matches the context's "database" despite the capital D, so context terms compare without case.
  lines[3] = "a.py:4:the Database timeout";   // context term "database"
  // The keyword is configured as "RETRY", so keywords also match without case.
  lines[5] = "a.py:6:retry budget";           // configured keyword
  lines[8] = "a.py:9:\xe6\x95\xb0\xe6\x8d\xae\xe5\xba\x93 ok";  // contains the pair of the context's CJK run
  SearchCompressorConfig config;
  config.context_keywords = {"RETRY"};
  // With error boosting off, the three middle picks rest only on the context term, the keyword and
  // the CJK pair.
  config.boost_errors = false;
  const SearchCompressionResult r =
      SearchCompressor(config).compress(join(lines), "why the database \xe6\x95\xb0\xe6\x8d\xae fails", 1.0, nullptr);
  EXPECT_EQ(r.compressed, join({"a.py:1:line 1", "a.py:4:the Database timeout", "a.py:6:retry budget",
                                "a.py:9:\xe6\x95\xb0\xe6\x8d\xae\xe5\xba\x93 ok", "a.py:12:line 12",
                                "[... and 7 more matches in a.py]"}));
}

TEST(SearchCompressor, FilesAreCappedByScoreAndPrintedByName) {
  std::vector<std::string> lines = matches("z.py", 2, " error");
  for (const std::string& l : matches("m.py", 2, " warning")) lines.push_back(l);
  for (const std::string& l : matches("a.py", 2)) lines.push_back(l);
  SearchCompressorConfig config;
  config.max_files = 2;
  const SearchCompressionResult r = SearchCompressor(config).compress(join(lines), "", 1.0, nullptr);
  EXPECT_EQ(r.files_dropped, 1u);
  EXPECT_EQ(r.files_affected, 3u);
  EXPECT_EQ(r.compressed, join({"m.py:1:line 1 warning", "m.py:2:line 2 warning", "z.py:1:line 1 error",
                                "z.py:2:line 2 error"}));
  EXPECT_TRUE(r.summaries.empty());
}

// The grouped layout prints the file name on its own line, then "line:content" rows, a blank line
// between files and a summary without the file name. b.py keeps its first and last match plus the
// earliest three of the rest, 2, 3 and 4.
TEST(SearchCompressor, GroupedLayout) {
  std::vector<std::string> lines = matches("b.py", 7);
  lines.push_back("a.py:3:only");
  SearchCompressorConfig config;
  config.group_by_file = true;
  const SearchCompressionResult r = SearchCompressor(config).compress(join(lines), "", 1.0, nullptr);
  EXPECT_EQ(r.compressed, join({"a.py", "3:only", "", "b.py", "1:line 1", "2:line 2", "3:line 3", "4:line 4",
                                "7:line 7", "[... and 2 more matches]"}));
  EXPECT_EQ(r.summaries.at("b.py"), "[... and 2 more matches]");
}

// All three lines are identical; one is kept and the other two count as dropped matches in the
// summary.
TEST(SearchCompressor, DuplicateMatchesAreKeptOnce) {
  const std::string text = join({"a.py:1:same", "a.py:1:same", "a.py:1:same"});
  const SearchCompressionResult r = SearchCompressor().compress(text, "", 1.0, nullptr);
  EXPECT_EQ(r.compressed, "a.py:1:same\n[... and 2 more matches in a.py]");
  EXPECT_EQ(r.compressed_match_count, 1u);
}

// Input with no parsable match comes back unchanged at ratio 1.0, and ccr_skip_reason stays unset
// because the CCR step is not reached.
TEST(SearchCompressor, PassThroughWhenNothingParses) {
  for (const std::string text : {"\n \n\t\n", "just prose\nno matches"}) {
    const SearchCompressionResult r = SearchCompressor().compress(text, "", 1.0, nullptr);
    EXPECT_EQ(r.compressed, text);
    EXPECT_EQ(r.compression_ratio, 1.0);
    EXPECT_EQ(r.original_match_count, 0u);
    EXPECT_FALSE(r.ccr_skip_reason);
  }
  // lines_unparsed counts only non-blank lines: blank input gives 0, and the two prose lines give
  // 2.
  EXPECT_EQ(SearchCompressor().compress("\n \n", "", 1.0, nullptr).lines_unparsed, 0u);
  EXPECT_EQ(SearchCompressor().compress("just prose\nno matches", "", 1.0, nullptr).lines_unparsed, 2u);
}

TEST(SearchCompressor, CcrStep) {
  std::vector<std::string> lines;
  // Twenty files of twenty matches make 400, enough for the CCR step under the default config.
  for (int f = 0; f < 20; ++f) {
    for (const std::string& l : matches("src/module_" + std::to_string(f) + ".py", 20)) lines.push_back(l);
  }
  const std::string text = join(lines);
  ccr::InMemoryCcrStore store(1000, std::chrono::seconds(1800));
  const SearchCompressionResult r = SearchCompressor().compress(text, "", 1.0, &store);
  ASSERT_TRUE(r.ccr_emitted);
  // The key is computed from the whole original text, and the store returns that text unchanged
  // under it.
  EXPECT_EQ(r.cache_key, ccr::compute_cache_key(text));
  EXPECT_EQ(store.get(*r.cache_key), text);
  // The marker is the last line and carries the original count, the kept count and the key.
  EXPECT_TRUE(r.compressed.ends_with("\n[400 matches compressed to " + std::to_string(r.compressed_match_count) +
                                     ". Retrieve more: hash=" + *r.cache_key + "]"));
  EXPECT_LT(r.compression_ratio, 0.8);

  // Each variant removes one condition, and the skip reason names it: CCR disabled, a
  // min_compression_ratio_for_ccr of 0.0 that this output's ratio cannot meet, and a null store.
  SearchCompressorConfig off;
  off.enable_ccr = false;
  EXPECT_EQ(SearchCompressor(off).compress(text, "", 1.0, &store).ccr_skip_reason, "ccr disabled in config");
  SearchCompressorConfig strict;
  strict.min_compression_ratio_for_ccr = 0.0;
  EXPECT_EQ(SearchCompressor(strict).compress(text, "", 1.0, &store).ccr_skip_reason, "compression ratio too high");
  EXPECT_EQ(SearchCompressor().compress(text, "", 1.0, nullptr).ccr_skip_reason, "no store provided");
}

// Inputs that stress the parser: 200000 matches over 50 file names, a long run of colons, a long
// run of dashes ending in "1-", non-UTF-8 and control bytes, and a line number beyond 64 bits.
// With a non-ASCII context, each must only finish with no more kept matches than parsed ones.
TEST(SearchCompressor, HostileInput) {
  const SearchCompressor compressor;
  std::string many;
  for (int i = 0; i < 200000; ++i) {
    many += 'f';
    // The 'f' prefix and i % 50 give fifty file names with 4000 matches each.
    many += std::to_string(i % 50) + ".c:" + std::to_string(i) + ":x\n";
  }
  const std::vector<std::string> inputs = {
      many,
      std::string(100000, ':'),
      std::string(100000, '-') + "1-",
      "\xff\xfe:1:\x80\x81 binary\n\x00\x01:2:x",
      "a:99999999999999999999999999:x",
  };
  for (const std::string& input : inputs) {
    const SearchCompressionResult r = compressor.compress(input, "\xe4\xb8\xad\xe6\x96\x87", 1.0, nullptr);
    EXPECT_LE(r.compressed_match_count, r.original_match_count);
  }
}

}  // namespace
}  // namespace pendrel::transforms::search_compressor
