// The grep-output parser: one forward scan per line and mode, no regex.
#include <charconv>

#include "core/text/ascii.h"
#include "core/text/unicode.h"
#include "core/transforms/search_compressor/search_compressor.h"

namespace pendrel::transforms::search_compressor {
namespace {

bool accepts_first(int mode, char c) {
  if (mode == 0) return c == ':';
  if (mode == 1) return c == '-';
  return c == ':' || c == '-';
}

bool accepts_second(int mode, char first, char c) {
  if (mode == 2) return c == ':' || c == '-';
  return c == first;
}

bool has_unsafe_space(std::string_view file) {
  return file.find_first_of(std::string_view("\t\n\f\r ", 5)) != std::string_view::npos;
}

// A "." (not the last byte) followed by 1 to 8 ASCII letters and digits, at
// least one of them a letter: "a.py", "x.tar.gz", not "v1.2" or "a.".
bool has_extension(std::string_view text) {
  for (std::size_t dot = text.find('.'); dot != std::string_view::npos; dot = text.find('.', dot + 1)) {
    std::size_t end = dot + 1;
    bool letter = false;
    while (end < text.size() && text::is_ascii_alnum(text[end])) {
      letter = letter || text::is_ascii_letter(text[end]);
      ++end;
    }
    const std::size_t run = end - dot - 1;
    if (run >= 1 && run <= 8 && letter) return true;
  }
  return false;
}

std::string_view last_path_component(std::string_view file) {
  const std::size_t slash = file.find_last_of("/\\");
  return slash == std::string_view::npos ? file : file.substr(slash + 1);
}

std::optional<std::string_view> first_word(std::string_view text) {
  std::optional<std::string_view> word;
  text::for_each_word(text, [&](std::string_view w) {
    if (!word) word = w;
  });
  return word;
}

}  // namespace

std::optional<ParsedLine> parse_search_line(std::string_view line, int mode) {
  const std::size_t size = line.size();
  const bool drive =
      size >= 3 && text::is_ascii_letter(line[0]) && line[1] == ':' && (line[2] == '/' || line[2] == '\\');
  std::optional<ParsedLine> tentative;
  for (std::size_t i = drive ? 2 : 0; i < size; ++i) {
    const char separator = line[i];
    if (!accepts_first(mode, separator)) continue;
    if (i > 0 && (line[i - 1] == '-' || line[i - 1] == ':')) continue;
    const std::string_view file = line.substr(0, i);
    // The file part only grows as the scan goes on: once it holds a space,
    // no later candidate can pass either.
    if (mode != 2 && has_unsafe_space(file)) break;

    std::size_t digits_end = i + 1;
    while (digits_end < size && text::is_ascii_digit(line[digits_end])) ++digits_end;
    if (digits_end == i + 1 || digits_end >= size || !accepts_second(mode, separator, line[digits_end])) continue;
    if (file.empty()) return std::nullopt;

    std::uint64_t number = 0;
    const auto parsed = std::from_chars(line.data() + i + 1, line.data() + digits_end, number);
    if (parsed.ec != std::errc()) return std::nullopt;  // more than 64 bits
    const ParsedLine candidate{file, number, line.substr(digits_end + 1)};
    if (mode != 1 || has_extension(last_path_component(file))) return candidate;

    // A file name without an extension may be a directory-like prefix of the
    // real one ("build-2-src/a.py-7-x"): if the text after the candidate
    // looks like a path, keep looking and fall back to this candidate.
    const std::optional<std::string_view> word = first_word(candidate.content);
    if (!word || (word->find_first_of("/\\") == std::string_view::npos && !has_extension(*word))) return candidate;
    if (!tentative) tentative = candidate;
    i = digits_end;
  }
  return mode == 1 ? tentative : std::nullopt;
}

std::optional<ParsedLine> parse_search_line(std::string_view line) {
  std::optional<ParsedLine> parsed;
  for (int mode = 0; mode < 3 && !parsed; ++mode) parsed = parse_search_line(line, mode);
  return parsed;
}

ParsedSearchOutput parse_search_output(std::string_view content) {
  ParsedSearchOutput out;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = content.find('\n', start);
    const std::string_view piece =
        content.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    const std::string_view line = text::trim_white_space(piece);
    if (!line.empty()) {
      ++out.non_blank_lines;
      const std::optional<ParsedLine> parsed = parse_search_line(line);
      if (parsed) {
        FileMatches& file = out.files[parsed->file];
        file.file = parsed->file;
        file.matches.push_back(SearchMatch{parsed->file, parsed->content, parsed->line_number, 0.0f});
      } else {
        ++out.unparsed_lines;
      }
    }
    if (end == std::string_view::npos) return out;
    start = end + 1;
  }
}

}  // namespace pendrel::transforms::search_compressor
