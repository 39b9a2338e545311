/*
 * Tests tag protection: protect_tags swaps each non-HTML tag element for a numbered placeholder
 * and records the placeholder and its original span as a block, and restore_tags puts the spans
 * back. The protect helper makes every case a round-trip check as well, and checks that block i's
 * placeholder ends in i. The cases cover tag pairing and quoting rules, HTML names, content mode,
 * clashes with placeholder prefixes already in the text, and the log event for a lost placeholder.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "tests/core/collecting_sink.h"
#include "core/log/log.h"
#include "core/transforms/tag_protector/html_tags.h"
#include "core/transforms/tag_protector/tag_protector.h"

namespace pendrel::transforms::tag_protector {
namespace {

// The protected text and the span texts of its blocks.
struct Outcome {
  std::string text;
  std::vector<std::string> spans;
};

// Wraps protect_tags so that each case also checks numbering and a lossless restore.
// compress_tagged_content selects the mode in which only the tags themselves, not the text between
// them, become blocks.
Outcome protect(std::string_view text, bool compress_tagged_content = false) {
  ProtectedText result = protect_tags(text, compress_tagged_content);
  Outcome outcome{result.text, {}};
  for (std::size_t i = 0; i < result.blocks.size(); ++i) {
    // Placeholders are numbered in block order. The suffix check holds for the plain form and for
    // the collision forms, e.g. "{{PENDREL_TAG_0_0}}" ends in "0}}".
    EXPECT_TRUE(result.blocks[i].first.ends_with(std::to_string(i) + "}}")) << result.blocks[i].first;
    outcome.spans.push_back(result.blocks[i].second);
  }
  // Restoring an unchanged protected text must give back the input byte for byte, including inputs
  // where nothing was protected.
  EXPECT_EQ(restore_tags(result.text, result.blocks), text) << "round trip of " << text;
  return outcome;
}

TEST(HtmlTags, NamesAndCase) {
  // The table holds 116 names, from html to template. The lookup ignores case but takes the name
  // exactly, so "svg " with a trailing space, the empty name and h7 are not HTML.
  EXPECT_EQ(kHtmlTagNames.size(), 116u);
  EXPECT_EQ(kHtmlTagNames.front(), "html");
  EXPECT_EQ(kHtmlTagNames.back(), "template");
  struct Case {
    std::string_view name;
    bool html;
  };
  const Case cases[] = {{"DIV", true}, {"Svg", true}, {"svg ", false}, {"", false},
                        {"blockquote", true}, {"system-reminder", false}, {"h7", false}};
  for (const Case& c : cases) EXPECT_EQ(is_html_tag(c.name), c.html) << c.name;
}

TEST(TagProtector, DefaultModeProtectsWholeElements) {
  struct Case {
    std::string name;
    std::string input;
    std::string text;
    std::vector<std::string> spans;
  };
  // In default mode a matched pair, or a lone self-closing tag, becomes one block that spans the
  // whole element, nested tags included, even an HTML div inside it. Unmatched, unterminated or
  // HTML-only markup stays as it is. When the text already holds the plain prefix, placeholders
  // take the "_0_" form instead.
  const Case cases[] = {
      {"element around a paragraph", "before <reminder a=\"1\">keep this</reminder> after",
       "before {{PENDREL_TAG_0}} after", {"<reminder a=\"1\">keep this</reminder>"}},
      {"html is never protected", "<DIV><span>x</span></DIV>", "<DIV><span>x</span></DIV>", {}},
      {"self-closing alone", "a <marker/> b", "a {{PENDREL_TAG_0}} b", {"<marker/>"}},
      {"slash then space is an opening tag", "a <marker/ > b", "a <marker/ > b", {}},
      {"nested elements collapse", "<outer><inner>x</inner> <div>y</div></outer>!", "{{PENDREL_TAG_0}}!",
       {"<outer><inner>x</inner> <div>y</div></outer>"}},
      {"orphan closing tag", "x </result> y", "x </result> y", {}},
      {"unclosed opening tag", "x <result> y", "x <result> y", {}},
      {"unterminated quote", "<tool arg=\"x>y</tool>", "<tool arg=\"x>y</tool>", {}},
      {"quoted > inside an attribute", "<tool arg='a>b'>c</tool>", "{{PENDREL_TAG_0}}", {"<tool arg='a>b'>c</tool>"}},
      {"case-insensitive pairing", "<Result>x</RESULT>", "{{PENDREL_TAG_0}}", {"<Result>x</RESULT>"}},
      {"space inside a closing tag", "<r>x</r \t>", "{{PENDREL_TAG_0}}", {"<r>x</r \t>"}},
      {"no tag", "a < b and c > d", "a < b and c > d", {}},
      {"existing placeholder text", "{{PENDREL_TAG_ <x/>", "{{PENDREL_TAG_ {{PENDREL_TAG_0_0}}", {"<x/>"}},
  };
  for (const Case& c : cases) {
    const Outcome outcome = protect(c.input);
    EXPECT_EQ(outcome.text, c.text) << c.name;
    EXPECT_EQ(outcome.spans, c.spans) << c.name;
  }
}

// In content mode each opening and closing tag becomes its own block and the text between stays
// visible. An unclosed <open> is protected here, although default mode leaves it alone.
TEST(TagProtector, ContentModeProtectsOnlyTheMarkup) {
  const Outcome outcome = protect("<outer><inner>x</inner> y</outer> <open>z", true);
  EXPECT_EQ(outcome.text,
            "{{PENDREL_TAG_0}}{{PENDREL_TAG_1}}x{{PENDREL_TAG_2}} y{{PENDREL_TAG_3}} {{PENDREL_TAG_4}}z");
  EXPECT_EQ(outcome.spans, (std::vector<std::string>{"<outer>", "<inner>", "</inner>", "</outer>", "<open>"}));
}

// The text holds the bare prefix and the numbered prefixes 0 through 15, so the protector uses its
// fallback placeholder form.
TEST(TagProtector, PrefixSkipsEveryPrefixTheTextHolds) {
  std::string text = "{{PENDREL_TAG_";
  for (int n = 0; n < 16; ++n) text += " {{PENDREL_TAG_" + std::to_string(n) + "_";
  text += " <x/>";
  const ProtectedText result = protect_tags(text, false);
  ASSERT_EQ(result.blocks.size(), 1u);
  EXPECT_EQ(result.blocks[0].first, "{{PENDREL_TAG_FALLBACK_a4f1c7e2_0}}");
}

using test_support::CollectingSink;

// Both copies of block 1's placeholder are replaced. Block 0's placeholder never appears, so one
// event is logged for it. Its compressed_length of 39 is the untouched text (17 + 5 + 17 bytes),
// because block 0 comes first.
TEST(TagProtector, RestoreReplacesDuplicatesAndReportsLostPlaceholders) {
  const std::vector<Block> blocks = {{"{{PENDREL_TAG_0}}", "<a1>x</a1>"}, {"{{PENDREL_TAG_1}}", "<b2/>"}};
  CollectingSink sink;
  // The sink is detached before any assertion, because a failing ASSERT returns early and would
  // otherwise leave the global log pointing at a destroyed local.
  log::set_sink(&sink, log::Level::kDebug);
  const std::string restored = restore_tags("{{PENDREL_TAG_1}} and {{PENDREL_TAG_1}}", blocks);
  log::set_sink(nullptr, log::Level::kError);
  EXPECT_EQ(restored, "<b2/> and <b2/>");
  ASSERT_EQ(sink.texts.size(), 1u);
  EXPECT_EQ(sink.targets[0], "pendrel::tag_protector");
  EXPECT_EQ(sink.texts[0],
            "tag placeholder lost during compression \xE2\x80\x94 wrap discarded event=tag_protector_placeholder_lost "
            "tag_preview=<a1>x</a1> compressed_length=39 action=discarded_wrap");
}

}  // namespace
}  // namespace pendrel::transforms::tag_protector
