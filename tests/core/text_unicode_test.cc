/*
 * Covers UTF-8 decoding and encoding with one-byte replacement of ill-formed input, full Unicode
 * lower-casing, character properties, and trimming and splitting on Unicode white space. It checks
 * each ASCII word-splitting kernel against split_white_space as the reference, and tests UAX #29
 * sentence and word segmentation, including dictionary words and concurrent use. Most tests are
 * tables of literal inputs and expected outputs run in a loop.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "core/text/ascii_words.h"
#include "core/text/segment.h"
#include "core/text/unicode.h"
#include "core/text/utf8.h"

namespace pendrel::text {
namespace {

TEST(Utf8, DecodesWellFormedAndReplacesIllFormedOneByteAtATime) {
  struct Case {
    std::string bytes;
    char32_t code_point;
    std::size_t length;
  };
  const std::vector<Case> cases = {
      {"A", U'A', 1},
      {"\xC3\xA9", U'\u00E9', 2},
      {"\xE4\xB8\xAD", U'\u4E2D', 3},
      {"\xF0\x9F\x98\x80", U'\U0001F600', 4},
      {"\x80", kReplacementCharacter, 1},          // stray continuation
      {"\xC0\xAF", kReplacementCharacter, 1},      // overlong
      {"\xED\xA0\x80", kReplacementCharacter, 1},  // surrogate
      {"\xF4\x90\x80\x80", kReplacementCharacter, 1},  // above U+10FFFF
      {"\xE4\xB8", kReplacementCharacter, 1},      // truncated
  };
  for (const Case& c : cases) {
    // Every ill-formed case consumes exactly one byte and yields the replacement character, so a
    // caller stepping by length resumes on the very next byte.
    const DecodedChar d = decode_utf8(c.bytes, 0);
    EXPECT_EQ(d.code_point, c.code_point) << c.bytes;
    EXPECT_EQ(d.length, c.length) << c.bytes;
  }
  // Decoding at the end of the input consumes nothing.
  EXPECT_EQ(decode_utf8("", 0).length, 0u);
  EXPECT_FALSE(is_valid_utf8("ok\xE4\xB8"));
  EXPECT_TRUE(is_valid_utf8("ok \xE4\xB8\xAD"));
  // Counted per decoded step: a, the two-byte character, the three-byte character, then the stray
  // byte as one more, giving 4.
  EXPECT_EQ(char_count("a\xC3\xA9\xE4\xB8\xAD\x80"), 4u);
  // The limit is in characters, not bytes: two characters are four bytes here.
  EXPECT_EQ(char_prefix("\xC3\xA9\xC3\xA9\xC3\xA9", 2), "\xC3\xA9\xC3\xA9");
}

TEST(Utf8, AppendRoundTripsEveryScalarKind) {
  // Values on each side of the UTF-8 length boundaries, from one byte up to four bytes, and the
  // largest scalar value.
  for (char32_t cp : {U'\0', U'z', U'\u07FF', U'\u0800', U'\uFFFF', U'\U00010000', U'\U0010FFFF'}) {
    std::string s;
    append_utf8(s, cp);
    const DecodedChar d = decode_utf8(s, 0);
    EXPECT_EQ(d.code_point, cp);
    // The encoder must write exactly one character, covering the whole string.
    EXPECT_EQ(d.length, s.size());
  }
  std::string s;
  // A lone surrogate is not a scalar value; it is expected to come out as the three bytes below,
  // never as an encoded surrogate.
  append_utf8(s, 0xD800);
  EXPECT_EQ(s, "\xEF\xBF\xBD");
}

TEST(Unicode, LowerCasesFullyWithFinalSigma) {
  struct Case {
    std::string in, out;
  };
  const std::vector<Case> cases = {
      {"Hello WORLD 123_-", "hello world 123_-"},
      {"", ""},
      {"\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3", "\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x82"},  // final sigma
      {"\xCE\xA3\xCE\x91", "\xCF\x83\xCE\xB1"},                                  // not final
      {"\xCE\x9F\xCE\xA3 \xCE\x91", "\xCE\xBF\xCF\x82 \xCE\xB1"},                // end of a word
      {"\xC4\xB0X", "i\xCC\x87x"},  // capital I with dot grows to two characters
      {"\xC3\x89T\xC3\x89", "\xC3\xA9t\xC3\xA9"},
      {"\xD0\x9F\xD0\xA0\xD0\x98", "\xD0\xBF\xD1\x80\xD0\xB8"},
      {"\xE4\xB8\xAD\xE6\x96\x87", "\xE4\xB8\xAD\xE6\x96\x87"},
  };
  // Output length can differ from input length, so each result is compared as a whole string.
  for (const Case& c : cases) EXPECT_EQ(to_lower(c.in), c.out) << c.in;
  std::string buffer = "keep:";
  // append_lower appends to the buffer and keeps what is already there.
  append_lower("AB\xC3\x89", buffer);
  EXPECT_EQ(buffer, "keep:ab\xC3\xA9");
  // ascii_lower changes only ASCII letters and leaves the bytes of the multi-byte character as
  // they are.
  EXPECT_EQ(ascii_lower("AbC\xC3\x89"), "abc\xC3\x89");
}

TEST(Unicode, CharacterProperties) {
  struct Case {
    char32_t c;
    bool white, alpha, numeric, upper;
  };
  const std::vector<Case> cases = {
      {U' ', true, false, false, false},
      {U'\t', true, false, false, false},
      {U'\u0085', true, false, false, false},
      {U'\u00A0', true, false, false, false},
      {U'\u3000', true, false, false, false},
      {U'\u200B', false, false, false, false},  // zero width space is not White_Space
      {U'a', false, true, false, false},
      {U'Q', false, true, false, true},
      {U'\u00C9', false, true, false, true},
      {U'\u4E2D', false, true, false, false},
      {U'7', false, false, true, false},
      {U'\u0663', false, false, true, false},  // Arabic-Indic three
      {U'\u00BD', false, false, true, false},  // vulgar fraction one half (No)
      {U'\u2167', false, true, true, true},    // Roman numeral eight (Nl, Alphabetic, Uppercase)
      {U'_', false, false, false, false},
      // The edges of the ASCII fast paths.
      {U'\r', true, false, false, false},
      {U'\x1C', false, false, false, false},
      {U'@', false, false, false, false},
      {U'[', false, false, false, false},
      {U'`', false, false, false, false},
      {U'{', false, false, false, false},
      {U'z', false, true, false, false},
      {U'Z', false, true, false, true},
      {U'0', false, false, true, false},
      {U'9', false, false, true, false},
  };
  // The four properties are independent: a character can have several, as the Roman numeral row
  // shows, or none at all.
  for (const Case& c : cases) {
    EXPECT_EQ(is_white_space(c.c), c.white) << static_cast<uint32_t>(c.c);
    EXPECT_EQ(is_alphabetic(c.c), c.alpha) << static_cast<uint32_t>(c.c);
    EXPECT_EQ(is_numeric(c.c), c.numeric) << static_cast<uint32_t>(c.c);
    EXPECT_EQ(is_uppercase(c.c), c.upper) << static_cast<uint32_t>(c.c);
  }
  EXPECT_TRUE(is_cjk_pairing_char(U'\u3042'));
  EXPECT_TRUE(is_cjk_pairing_char(U'\uAC00'));
  EXPECT_FALSE(is_cjk_pairing_char(U'\u3000'));
  // The code point just past U+FAFF must fall outside the set.
  EXPECT_FALSE(is_cjk_pairing_char(U'\uFAFF' + 1));
}

TEST(Unicode, TrimsAndSplitsOnUnicodeWhiteSpace) {
  // Both ends and the separators mix ASCII and non-ASCII white space.
  const std::string text = "\xE3\x80\x80 alpha\xC2\xA0\xC2\xA0" "beta\n\xE2\x80\xA8gamma\t";
  EXPECT_EQ(trim_white_space(text), "alpha\xC2\xA0\xC2\xA0" "beta\n\xE2\x80\xA8gamma");
  EXPECT_EQ(trim_start_white_space(text), "alpha\xC2\xA0\xC2\xA0" "beta\n\xE2\x80\xA8gamma\t");
  // Runs of any white space separate words, and no empty piece is returned between them.
  EXPECT_EQ(split_white_space(text), (std::vector<std::string_view>{"alpha", "beta", "gamma"}));
  EXPECT_TRUE(split_white_space(" \t\xC2\xA0 ").empty());
  EXPECT_EQ(trim_white_space(" \xC2\xA0 "), "");
  // An ill-formed byte at either end is kept, not trimmed or read past.
  EXPECT_EQ(trim_white_space(" \x80 x \xC2"), "\x80 x \xC2");
}

TEST(AsciiWords, EveryKernelSplitsAsForEachWord) {
  // Pseudo-random ASCII texts of 0 to 199 bytes, so that words and runs of
  // white space start, end and cross the 64-byte blocks everywhere.
  const char alphabet[] = {'a', 'b', '~', '\0', '\x1C', '\x7F', ' ', '\t', '\n', '\v', '\f', '\r'};
  // A fixed seed and a fixed linear congruential step make the texts the same on every run; the
  // top byte is used because the low bits of such a generator repeat quickly.
  std::uint32_t x = 17;
  std::vector<std::string> texts;
  for (std::size_t size = 0; size < 200; ++size) {
    std::string text;
    for (std::size_t i = 0; i < size; ++i) {
      x = x * 1664525u + 1013904223u;
      text.push_back(alphabet[(x >> 24) % sizeof alphabet]);
    }
    texts.push_back(text);
  }
  // Kernels that need CPU features this machine lacks are skipped, so such a kernel goes unchecked
  // on that machine.
  for (const auto& kernel : kAsciiSpaceKernels) {
    if (!cpu::offers(kernel.needs)) continue;
    for (const std::string& text : texts) {
      std::vector<std::string_view> words;
      for_each_ascii_word(text, kernel.fn, [&](std::string_view w) { words.push_back(w); });
      // split_white_space is the reference; ASSERT stops this test at the first text that a kernel
      // splits differently.
      ASSERT_EQ(words, split_white_space(text)) << kernel.name << ", " << text.size() << " bytes";
    }
    // Bytes at or above 0x80 are word bytes, even those of U+0085 and U+00A0.
    std::vector<std::string_view> words;
    // The ASCII kernels treat these bytes as word bytes, unlike split_white_space, so this case
    // has its own expectation.
    for_each_ascii_word("a\x80\xC2\x85\xC2\xA0" "b\xFF c", kernel.fn,
                        [&](std::string_view w) { words.push_back(w); });
    EXPECT_EQ(words, (std::vector<std::string_view>{"a\x80\xC2\x85\xC2\xA0" "b\xFF", "c"})) << kernel.name;
  }
}

// Concatenates the pieces so that a test can check that segmentation neither drops nor duplicates
// bytes.
std::string joined(const std::vector<std::string_view>& pieces) {
  std::string out;
  for (std::string_view p : pieces) out.append(p);
  return out;
}

TEST(Segment, SentencesAndWordsFollowUax29) {
  using V = std::vector<std::string_view>;
  // The space after each sentence's punctuation stays with that sentence.
  EXPECT_EQ(sentence_break_pieces("Hello there. How are you? Fine!"),
            (V{"Hello there. ", "How are you? ", "Fine!"}));
  // The dot between digits keeps 3.14 one word, while the comma and the spaces become pieces of
  // their own.
  EXPECT_EQ(word_break_pieces("Hello, world 3.14"),
            (V{"Hello", ",", " ", "world", " ", "3.14"}));
  EXPECT_TRUE(word_break_pieces("").empty());
  EXPECT_TRUE(sentence_break_pieces("").empty());

  // Japanese has no spaces: sentences end at the ideographic full stop and
  // words come from the dictionary.
  const std::string japanese =
      "\xE4\xBB\x8A\xE6\x97\xA5\xE3\x81\xAF\xE8\x89\xAF\xE3\x81\x84\xE5\xA4\xA9\xE6\xB0\x97"
      "\xE3\x81\xA7\xE3\x81\x99\xE3\x80\x82\xE6\x98\x8E\xE6\x97\xA5\xE3\x81\xAF\xE9\x9B\xA8"
      "\xE3\x81\xA7\xE3\x81\x99\xE3\x80\x82";
  const V sentences = sentence_break_pieces(japanese);
  ASSERT_EQ(sentences.size(), 2u);
  EXPECT_EQ(joined(sentences), japanese);
  const V words = word_break_pieces(sentences[0]);
  // Dictionary segmentation may split differently, so only a lower bound and the first word are
  // fixed.
  EXPECT_GE(words.size(), 4u);
  EXPECT_EQ(joined(words), sentences[0]);
  EXPECT_EQ(words[0], "\xE4\xBB\x8A\xE6\x97\xA5");  // "today"

  // Ill-formed bytes neither crash nor lose text.
  EXPECT_EQ(joined(word_break_pieces("ab\xFF cd\xC3")), "ab\xFF cd\xC3");
}

TEST(Segment, ThreadsSegmentAtOnce) {
  const std::string text = "One sentence here. Another one follows! And a third?";
  std::vector<std::thread> threads;
  std::vector<int> ok(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 300; ++i) {
        // The text splits into 3 sentences and 20 word pieces: 9 words, 8 spaces and 3 punctuation
        // marks.
        if (sentence_break_pieces(text).size() == 3 && word_break_pieces(text).size() == 20) ++ok[t];
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < 4; ++t) EXPECT_EQ(ok[t], 300);
}

}  // namespace
}  // namespace pendrel::text
