// restore_tags against the block-by-block form it must equal, on block lists
// where a restored block could make or break a placeholder, and on the lost
// placeholder events.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/log/log.h"
#include "core/transforms/tag_protector/tag_protector.h"
#include "tests/core/collecting_sink.h"

namespace pendrel::transforms::tag_protector {
namespace {

// One restore scenario: the text holding placeholders, the (placeholder, span) blocks in their
// restore order, and the text that both restore forms must produce. name labels failures.
struct RestoreCase {
  const char* name;
  std::string text;
  std::vector<Block> blocks;
  std::string expected;
};

// Each case is built so that substituting one block could create or destroy a placeholder for a
// later block. For example, in "a block holds an earlier placeholder" P_0 is replaced first, so
// the {{P_0}} that P_1's span brings in later stays literal.
TEST(TagRestore, AgreesWithBlockByBlock) {
  const std::vector<RestoreCase> cases = {
      {"braces of code around placeholders", "f() { return {a}; } {{P_0}} {{ x }} {{P_1}}",
       {{"{{P_0}}", "<t>{y}</t>"}, {"{{P_1}}", "<u/>"}}, "f() { return {a}; } <t>{y}</t> {{ x }} <u/>"},
      {"a stray brace and a block complete a later placeholder", "{{P{{P_0}}",
       {{"{{P_0}}", "_1}}"}, {"{{P_1}}", "<one/>"}}, "<one/>"},
      {"a block holds a later placeholder", "{{P_0}}", {{"{{P_0}}", "<a>{{P_1}}</a>"}, {"{{P_1}}", "<b/>"}},
       "<a><b/></a>"},
      {"a block holds an earlier placeholder", "{{P_1}} {{P_0}}",
       {{"{{P_0}}", "<b/>"}, {"{{P_1}}", "<a>{{P_0}}</a>"}}, "<a>{{P_0}}</a> <b/>"},
      {"a block ends in half a placeholder the text completes", "{{P_0}}_1}}",
       {{"{{P_0}}", "<a>{{P"}, {"{{P_1}}", "<z/>"}}, "<a><z/>"},
      {"the same placeholder twice", "{{P_0}} {{P_0}}", {{"{{P_0}}", "<a/>"}, {"{{P_0}}", "<b/>"}}, "<a/> <a/>"},
      {"a placeholder starts another", "{{P_1}}}", {{"{{P_1}}}", "<a/>"}, {"{{P_1}}", "<b/>"}}, "<a/>"},
      {"lead runs of different lengths overlap", "{{{B}}", {{"{{B}}", "<b/>"}, {"{{{B}}", "<c/>"}}, "{<b/>"},
      {"an empty placeholder", "x{{P_0}}", {{"", "<e/>"}, {"{{P_0}}", "<f/>"}}, "x<f/>"},
      {"a lost placeholder", "{{P_0}}", {{"{{P_7}}", "<gone/>"}, {"{{P_0}}", "<kept/>"}}, "<kept/>"},
  };
  // The block-by-block form is checked first, which ties the expected strings to sequential
  // replacement. A failure only in restore_tags therefore points at the one-pass path.
  for (const RestoreCase& c : cases) {
    EXPECT_EQ(restore_tags_block_by_block(c.text, c.blocks), c.expected) << c.name;
    EXPECT_EQ(restore_tags(c.text, c.blocks), c.expected) << c.name;
  }
}

// P_9 and P_8 have no placeholder in the text. compressed_length reports the text at that block's
// turn: 23 + 1 + 7 = 31 after P_0 is restored, then 23 + 1 + 4 = 28 after P_1.
TEST(TagRestore, LostPlaceholdersReportTheLengthAtTheirTurn) {
  const std::vector<Block> blocks = {
      {"{{P_0}}", "<long>0123456789</long>"}, {"{{P_9}}", "<gone/>"}, {"{{P_1}}", "<b/>"}, {"{{P_8}}", "<x/>"}};
  const std::string text = "{{P_0}} {{P_1}}";
  // Both restore forms must give identical text and identical log events.
  for (const bool one_pass : {true, false}) {
    test_support::CollectingSink sink;
    // The sink is a local that dies at the end of each iteration, so it is detached right after
    // the call.
    log::set_sink(&sink, log::Level::kDebug);
    const std::string restored = one_pass ? restore_tags(text, blocks) : restore_tags_block_by_block(text, blocks);
    log::set_sink(nullptr, log::Level::kError);
    EXPECT_EQ(restored, "<long>0123456789</long> <b/>");
    // Exactly one event is expected for each block whose placeholder is absent.
    ASSERT_EQ(sink.texts.size(), 2u);
    EXPECT_NE(sink.texts[0].find("tag_preview=<gone/> compressed_length=31 "), std::string::npos) << sink.texts[0];
    EXPECT_NE(sink.texts[1].find("tag_preview=<x/> compressed_length=28 "), std::string::npos) << sink.texts[1];
  }
}

}  // namespace
}  // namespace pendrel::transforms::tag_protector
