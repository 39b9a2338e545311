// The search-line parser on arbitrary text: in each of its three modes a line
// that parses is FILE, separator, digits, separator, CONTENT, with the file
// and content as views into the line and the digits giving the line number;
// the whole-text parse groups every parsed line under its file and counts
// the rest as unparsed.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "core/transforms/search_compressor/search_compressor.h"
#include "fuzz/check.h"

namespace {

namespace search = pendrel::transforms::search_compressor;
using pendrel::fuzz::points_into;

bool is_separator_of(char c, int mode) {
  if (mode == 0) return c == ':';
  if (mode == 1) return c == '-';
  return c == ':' || c == '-';
}

// A line that parses is FILE, separator, digits, separator, CONTENT, and the
// digits are the line number.
void check_line_parse(std::string_view line, int mode) {
  const std::optional<search::ParsedLine> parsed = search::parse_search_line(line, mode);
  if (!parsed) return;
  FUZZ_CHECK(!parsed->file.empty() && parsed->file.data() == line.data());
  FUZZ_CHECK(points_into(parsed->content, line));
  const std::size_t content_start = parsed->content.empty() ? line.size() - parsed->content.size()
                                                             : parsed->content.data() - line.data();
  FUZZ_CHECK(content_start + parsed->content.size() == line.size());
  FUZZ_CHECK(content_start >= parsed->file.size() + 3);
  const std::string_view middle = line.substr(parsed->file.size(), content_start - parsed->file.size());
  FUZZ_CHECK(is_separator_of(middle.front(), mode) && is_separator_of(middle.back(), mode));
  if (mode != 2) FUZZ_CHECK(middle.front() == middle.back());
  std::uint64_t number = 0;
  for (char c : middle.substr(1, middle.size() - 2)) {
    FUZZ_CHECK(c >= '0' && c <= '9');
    number = number * 10 + static_cast<std::uint64_t>(c - '0');
  }
  FUZZ_CHECK(number == parsed->line_number);
  if (mode == 2) return;
  for (char c : parsed->file) FUZZ_CHECK(c != ' ' && c != '\t' && c != '\n' && c != '\f' && c != '\r');
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view content(reinterpret_cast<const char*>(data), size);
  for (std::string_view line : pendrel::fuzz::split_lines(content)) {
    for (int mode = 0; mode < 3; ++mode) check_line_parse(line, mode);
  }
  const search::ParsedSearchOutput parsed = search::parse_search_output(content);
  std::uint64_t match_count = 0;
  for (const auto& [file, file_matches] : parsed.files) {
    FUZZ_CHECK(file == file_matches.file && points_into(file, content));
    FUZZ_CHECK(!file_matches.matches.empty());
    for (const search::SearchMatch& match : file_matches.matches) {
      FUZZ_CHECK(match.file == file && points_into(match.content, content));
    }
    match_count += file_matches.matches.size();
  }
  FUZZ_CHECK(match_count + parsed.unparsed_lines == parsed.non_blank_lines);
  return 0;
}
