/*
 * Tests the line helpers on texts with empty lines, a missing final newline and CRLF. count_lines,
 * LineIndex and for_each_line must all agree with split_lines. LineList gives back its lines and
 * joins them: a view of the original text when they are neighbouring lines of one text, and line
 * feeds between lines otherwise.
 */
#include "core/text/lines.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace pendrel::text {
namespace {

// Covers empty text, lone and doubled newlines, a missing final newline and a CRLF line.
const std::vector<std::string> kTexts = {"", "\n", "a", "a\n", "a\nb", "\n\n", "x\r\ny\n\nz", "one line without end"};

std::vector<std::string_view> listed(const LineList& list) { return {list.begin(), list.end()}; }

TEST(Lines, IndexAndWalkAgreeWithSplit) {
  for (const std::string& text : kTexts) {
    const std::vector<std::string_view> split = split_lines(text);
    EXPECT_EQ(count_lines(text), split.size()) << text;
    const LineIndex index(text);
    std::vector<std::string_view> indexed, walked;
    for (std::size_t i = 0; i < index.size(); ++i) indexed.push_back(index[i]);
    for_each_line(text, [&](std::string_view line) { walked.push_back(line); });
    EXPECT_EQ(indexed, split) << text;
    EXPECT_EQ(walked, split) << text;
  }
}

TEST(Lines, ListOfNeighbouringLinesIsOneRunOfTheText) {
  for (const std::string& text : kTexts) {
    const std::vector<std::string_view> split = split_lines(text);
    // Lines split from one text are adjacent views, so joined must return a view of the text
    // itself, the same data pointer, even for "" and "\n".
    const LineList list(split);
    EXPECT_EQ(list.size(), split.size()) << text;
    EXPECT_EQ(listed(list), split) << text;
    std::string storage;
    const std::string_view joined = list.joined(storage);
    EXPECT_EQ(joined, text);
    EXPECT_EQ(joined.data(), text.data()) << "a view of the text, not a copy";
  }
}

TEST(Lines, ListKeepsLinesThatAreNotNeighboursAsTheyAre) {
  const std::string text = "a\nb\nc\nd";
  const std::vector<std::string_view> split = split_lines(text);
  const std::string other = "with\nline feed";
  // A gap (b skipped), a line from elsewhere holding a line feed, a repeat.
  const std::vector<std::string_view> lines = {split[0], split[2], split[3], other, split[3], "", ""};
  const LineList list(lines);
  EXPECT_EQ(list.size(), lines.size());
  EXPECT_EQ(listed(list), lines);
  std::string storage;
  EXPECT_EQ(list.joined(storage), "a\nc\nd\nwith\nline feed\nd\n\n");
  // A default-constructed list is empty and yields no lines.
  EXPECT_TRUE(LineList().empty());
  EXPECT_EQ(listed(LineList()), std::vector<std::string_view>{});
}

}  // namespace
}  // namespace pendrel::text
