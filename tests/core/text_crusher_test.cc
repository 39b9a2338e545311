/*
 * Tests the text crusher and its helpers. segment_content splits text into sentences or CJK
 * chunks, word_tokens and word_count tokenize, and is_salient_token and segment_salience score
 * salience. TextCrusher::compress keeps segments by recency, context relevance and salience within
 * a byte budget set by the ratio, drops near duplicates and joins the kept segments with line
 * feeds. kPlain supplies ten neutral sentences, so position alone decides unless a test edits
 * them.
 */
#include "core/transforms/text_crusher/text_crusher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "core/text/utf8.h"
#include "core/transforms/text_crusher/salience.h"
#include "core/transforms/text_crusher/segmentation.h"
#include "core/transforms/text_crusher/word_tokens.h"

namespace pendrel::transforms::text_crusher {
namespace {

using Strings = std::vector<std::string>;

// Copies each view from segment_content into an owned string, so a case compares directly against
// string literals.
Strings segments_of(std::string_view text) {
  Strings out;
  for (std::string_view s : segment_content(text)) out.emplace_back(s);
  return out;
}

// Puts the separator only between parts, e.g. {"a","b"} with "\n" gives "a\nb". It builds both the
// inputs and the expected compressed text.
std::string join(const Strings& parts, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) out += (i ? std::string(separator) : "") + parts[i];
  return out;
}

std::string repeat(std::string_view piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

// Ten plain sentences of similar length, none of them salient.
const Strings kPlain = {
    "the river runs quietly past the old mill.",      "children gather shells along the windy beach.",
    "a baker wakes early to knead the dough.",        "clouds drift slowly over the green hills.",
    "the library keeps its oldest books upstairs.",   "fresh snow covers the narrow mountain road.",
    "our neighbour paints the fence every spring.",   "small boats wait in the harbour for the tide.",
    "the orchestra tunes before the evening concert.", "wild geese fly south when autumn arrives.",
};

TEST(TextCrusherSegmentation, PlainTextCutsAfterTerminatorsFollowedByWhiteSpace) {
  struct Case {
    std::string text;
    Strings segments;
  };
  // A cut falls only where ., ! or ? is followed by white space, Unicode spaces included. Dots
  // inside 1.2.3 or e.g.here do not cut, runs like "?!" stay with their sentence, and pieces are
  // trimmed with blank ones dropped, so empty text gives no segments.
  const std::vector<Case> cases = {
      {"First one. Second one! Third?  Fourth", {"First one.", "Second one!", "Third?", "Fourth"}},
      {"Version 1.2.3 costs 3.14 e.g.here", {"Version 1.2.3 costs 3.14 e.g.here"}},
      {"  line one\n\n\t \nline two  \r\nline three", {"line one", "line two", "line three"}},
      {"Done.\xC2\xA0Next.\xE2\x80\x83Last", {"Done.", "Next.", "Last"}},  // no-break and em spaces
      {"Wait... what?!  Yes", {"Wait...", "what?!", "Yes"}},
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(segments_of(c.text), c.segments) << c.text;
}

TEST(TextCrusherSegmentation, CjkTextUsesSentenceBoundariesAndChunksLongPieces) {
  EXPECT_EQ(segments_of("今日は良い天気です。明日は雨です。\nEnd here. Really"),
            (Strings{"今日は良い天気です。", "明日は雨です。", "End here.", "Really"}));

  // 70 kana and a full stop: no soft break, so chunks of 40 and the rest.
  const std::string kana = repeat("あいうえおかきくけこ", 7);
  // 70 kana plus "。" has no comma to break at, so the first chunk takes 40 characters and the
  // remaining 31 form the second.
  const Strings hard = segments_of(kana + "。");
  ASSERT_EQ(hard.size(), 2u);
  EXPECT_EQ(text::char_count(hard[0]), 40u);
  EXPECT_EQ(hard[0] + hard[1], kana + "。");

  // A comma at the 26th character ends a chunk (20 or more characters).
  const std::string soft = repeat("あいうえお", 5) + "、" + repeat("かきくけこ", 8) + "。";
  // 25 kana come before the comma, which is enough to end a chunk after "、". The next 40 kana fill
  // a chunk on their own, which leaves "。" as a third piece.
  const Strings chunks = segments_of(soft);
  ASSERT_EQ(chunks.size(), 3u);
  EXPECT_EQ(chunks[0], repeat("あいうえお", 5) + "、");
  EXPECT_EQ(chunks[1], repeat("かきくけこ", 8));
  EXPECT_EQ(chunks[2], "。");

  // 60 characters stay one piece.
  EXPECT_EQ(segments_of(repeat("あいうえおかきくけこ", 6)).size(), 1u);
}

TEST(TextCrusherWords, TokensAndCounts) {
  // Characters lower one by one: a final capital sigma becomes an ordinary sigma.
  EXPECT_EQ(word_tokens("Hello_World, café-ΟΔΟΣ x2!"), (Strings{"hello_world", "café", "οδοσ", "x2"}));
  EXPECT_EQ(word_tokens("...  --"), Strings{});
  // CJK: dictionary words; full-width letters folded to ASCII; punctuation dropped.
  const Strings japanese = word_tokens("今日はＡＢＣです。");
  EXPECT_EQ(japanese.front(), "今日");
  EXPECT_NE(std::find(japanese.begin(), japanese.end(), "abc"), japanese.end());
  EXPECT_EQ(std::find(japanese.begin(), japanese.end(), "。"), japanese.end());

  EXPECT_EQ(word_count("one  two\tthree"), 3u);
  // The ideographic space sends the text down the CJK path. There the comma and semicolon are
  // dropped, leaving a, b and c.
  EXPECT_EQ(word_count("a, b; c\xE3\x80\x80"), 3u);  // ideographic space: CJK path, tokens a b c
  EXPECT_TRUE(contains_cjk("x\xF0\xA0\x80\x80"));     // U+20000
  EXPECT_FALSE(contains_cjk("caf\xC3\xA9 \xE2\x80\xA6 \xEF\xBF\xBD"));  // U+2026, U+FFFD
}

TEST(TextCrusherSalience, SalientTokens) {
  struct Case {
    std::string_view word;
    bool salient;
  };
  // By these cases, uppercase counts from two letters, accented ones included. A dot counts only
  // between word characters (os.path, Mr.Smith), not leading, trailing, doubled or next to a
  // hyphen. Marker words match whole once outer punctuation is stripped, so "Error." is salient
  // but "errors" is not.
  const Case cases[] = {
      {"v2", true},         {"Error.", true},      {"(FIXME)", true},      {"Traceback:", true},
      {"errors", false},    {"HTTP", true},        {"ÉTÉ", true},          {"A", false},
      {"I/O", true},        {"word", false},       {"os.path", true},      {"__init__.py", true},
      {".hidden", false},   {"end.", false},       {"a..b", false},        {"x.-y", false},
      {"Mr.Smith", true},   {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_salient_token(c.word), c.salient) << c.word;
  // Two salient words of three: 2 / (3 + 1).
  EXPECT_DOUBLE_EQ(segment_salience("ERROR in os.path", false, {}), 0.5);
}

TEST(TextCrusher, FewSegmentsComeBackUnchanged) {
  const std::string text = "  " + join(Strings(kPlain.begin(), kPlain.begin() + 5), " ") + "\n";
  // Five segments are returned untouched, leading spaces and final line feed included, with ratio
  // 1.0 and equal token counts.
  const TextCrusherResult result = TextCrusher().compress(text, "", 0.1);
  EXPECT_EQ(result.compressed, text);
  EXPECT_EQ(result.compression_ratio, 1.0);
  EXPECT_EQ(result.kept_segments, 5u);
  EXPECT_EQ(result.total_segments, 5u);
  EXPECT_EQ(result.original_tokens, result.compressed_tokens);
}

TEST(TextCrusher, FullRatioPutsEverySentenceOnItsOwnLine) {
  // At ratio 1.0 or above every segment is kept, but the output is rebuilt with line feeds, so the
  // double spaces between sentences become "\n".
  const std::string text = join(kPlain, "  ");
  for (double ratio : {1.0, 2.0}) {
    const TextCrusherResult result = TextCrusher().compress(text, "", ratio);
    EXPECT_EQ(result.compressed, join(kPlain, "\n"));
    EXPECT_EQ(result.kept_segments, 10u);
    EXPECT_EQ(result.compression_ratio, 1.0);
  }
}

TEST(TextCrusher, RatioIsHeldToItsBounds) {
  const std::string text = join(kPlain, "\n");
  const TextCrusher crusher;
  // A ratio of 0 behaves like 0.05, and a negative ratio still keeps one segment.
  EXPECT_EQ(crusher.compress(text, "", 0.0).compressed, crusher.compress(text, "", 0.05).compressed);
  EXPECT_EQ(crusher.compress(text, "", -3.0).kept_segments, 1u);
  // The configured ratio applies when the call gives none.
  TextCrusherConfig config;
  config.target_ratio = 0.05;
  // std::nullopt makes compress use config.target_ratio.
  EXPECT_EQ(TextCrusher(config).compress(text, "", std::nullopt).kept_segments, 1u);
}

TEST(TextCrusher, WithoutContextLaterSegmentsWin) {
  // With no context and no salient words, recency decides, so the kept segments are a suffix of
  // kPlain in their original order.
  const TextCrusherResult result = TextCrusher().compress(join(kPlain, "\n"), "", 0.3);
  ASSERT_GT(result.kept_segments, 0u);
  ASSERT_LT(result.kept_segments, 10u);
  EXPECT_EQ(result.compressed, join(Strings(kPlain.end() - static_cast<long>(result.kept_segments), kPlain.end()), "\n"));
  // The budget is 30% of the segment bytes; only the last kept segment may overrun it.
  EXPECT_LT(result.compressed.size() - (result.kept_segments - 1) - kPlain.back().size(),
            join(kPlain, "").size() * 3 / 10);
}

TEST(TextCrusher, ContextAndSalienceLiftEarlierSegments) {
  const std::string text = join(kPlain, "\n");
  // "Upstairs" matches the lowercased token in kPlain[4], which lifts an early sentence into a 20%
  // budget.
  const TextCrusherResult relevant = TextCrusher().compress(text, "Upstairs", 0.2);
  EXPECT_NE(relevant.compressed.find(kPlain[4]), std::string::npos);

  Strings salient = kPlain;
  // Digits, all-caps words and os.path make segment 1 salient enough to push out kPlain[7], which
  // recency alone would prefer.
  salient[1] = "ERROR: 40 shells FAILED in os.path.";
  const TextCrusherResult numbered = TextCrusher().compress(join(salient, "\n"), "", 0.2);
  EXPECT_NE(numbered.compressed.find(salient[1]), std::string::npos);
  EXPECT_EQ(numbered.compressed.find(kPlain[7]), std::string::npos);
}

TEST(TextCrusher, ShortSegmentsScoreAQuarter) {
  // Budget 1 keeps only the best candidate: the last segment by recency,
  // unless it is shorter than min_segment_chars.
  Strings lines(kPlain.begin(), kPlain.begin() + 5);
  // At 0.05 only one segment fits. The 11-byte last line falls below the 12-character minimum, so
  // its score drops and kPlain[4] wins, while the 12-byte one wins on recency.
  for (const std::string last : {"abcde fghij", "abcde fghijk"}) {
    lines.push_back(last);
    const TextCrusherResult result = TextCrusher().compress(join(lines, "\n"), "", 0.05);
    EXPECT_EQ(result.compressed, last.size() < 12 ? kPlain[4] : last);
    lines.pop_back();
  }
}

TEST(TextCrusher, NearDuplicatesAreKeptOnce) {
  Strings lines = kPlain;
  // Two extra copies of kPlain[6] collapse into one. The two "---" rules have no tokens, so
  // neither is dropped: 14 segments, 12 kept.
  lines.insert(lines.begin() + 2, kPlain[6]);
  lines.push_back(kPlain[6]);
  // Token-less segments have no shingles and are never near duplicates.
  lines.insert(lines.begin() + 1, "---");
  lines.push_back("---");
  const TextCrusherResult result = TextCrusher().compress(join(lines, "\n"), "", 1.0);
  std::size_t copies = 0;
  for (std::size_t at = result.compressed.find(kPlain[6]); at != std::string::npos;
       at = result.compressed.find(kPlain[6], at + 1)) {
    ++copies;
  }
  EXPECT_EQ(copies, 1u);
  EXPECT_EQ(result.kept_segments, 12u);  // ten sentences and both rules
  EXPECT_EQ(result.total_segments, 14u);

  // Two-token segments compare by both tokens and their pair: "b a" shares
  // the two tokens of "a b" but not the pair (2/3 < 0.85).
  Strings pairs(kPlain.begin(), kPlain.begin() + 5);
  // The repeated "alpha beta" is dropped, but "beta alpha" lacks the pair shingle, so 5 + 2 = 7
  // segments are kept.
  pairs.insert(pairs.end(), {"alpha beta", "beta alpha", "alpha beta"});
  EXPECT_EQ(TextCrusher().compress(join(pairs, "\n"), "", 1.0).kept_segments, 7u);
}

TEST(TextCrusher, CjkTextIsScoredOnItsWords) {
  const Strings sentences = {"東京は大きな都市です。", "今日は良い天気です。", "明日は雨が降ります。",
                             "猫が庭で寝ています。",   "私は本を読みます。",   "駅まで歩いて行きます。",
                             "夕方に友達と会います。", "夜は静かに過ごします。"};
  // The sentences are joined with no spaces and still split at each 。. The context 東京 matches a
  // word of the first sentence.
  const std::string text = join(sentences, "");
  const TextCrusherResult result = TextCrusher().compress(text, "東京", 0.15);
  EXPECT_EQ(result.total_segments, 8u);
  EXPECT_NE(result.compressed.find(sentences[0]), std::string::npos);
  EXPECT_LT(result.kept_segments, 8u);
  EXPECT_EQ(result.original_tokens, word_count(text));
  EXPECT_EQ(result.compressed_tokens, word_count(result.compressed));
}

TEST(TextCrusher, HostileBytesNeverFail) {
  // Invalid bytes, truncated UTF-8 sequences and control bytes must not fail. A NaN recency weight
  // must still leave at least one segment kept.
  const std::string junk = repeat("\xFF\xC3 a. \xE3\x81 b! \xF0\x9F\x98 ", 20) + repeat("\x01\x02. ", 10);
  const TextCrusherResult result = TextCrusher().compress(junk, "\xFF a", 0.3);
  EXPECT_LE(result.kept_segments, result.total_segments);
  TextCrusherConfig nan_weights;
  nan_weights.w_recency = std::numeric_limits<double>::quiet_NaN();
  EXPECT_GT(TextCrusher(nan_weights).compress(join(kPlain, "\n"), "", 0.3).kept_segments, 0u);
}

}  // namespace
}  // namespace pendrel::transforms::text_crusher
