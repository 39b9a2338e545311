#include "core/transforms/detection/unified_diff.h"

#include <cstdint>
#include <optional>
#include <vector>

#include "core/text/ascii.h"
#include "core/text/lines.h"

namespace pendrel::transforms::detection {
namespace {

std::string_view without_carriage_return(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

struct Range {
  std::uint64_t start = 0;
  std::uint64_t length = 1;  // an omitted length means one line
};

// Parses digits into `value`; false when `digits` is empty, not all ASCII
// digits, or too large.
bool parse_number(std::string_view digits, std::uint64_t& value) {
  if (digits.empty() || digits.size() > 18) return false;
  value = 0;
  for (char c : digits) {
    if (!text::is_ascii_digit(c)) return false;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return true;
}

// "start" or "start,length".
std::optional<Range> parse_range(std::string_view text) {
  Range range;
  const std::size_t comma = text.find(',');
  if (!parse_number(text.substr(0, comma), range.start)) return std::nullopt;
  if (comma != std::string_view::npos && !parse_number(text.substr(comma + 1), range.length)) return std::nullopt;
  return range;
}

struct HunkHeader {
  Range old_range;
  Range new_range;
};

// "@@ -old +new @@ tail": the tail is empty or starts with a space.
std::optional<HunkHeader> parse_hunk_header(std::string_view line) {
  if (line.size() <= 3 || !line.starts_with("@@ -")) return std::nullopt;
  const std::string_view rest = line.substr(4);
  const std::size_t plus = rest.find(" +");
  if (plus == std::string_view::npos) return std::nullopt;
  const std::string_view remainder = rest.substr(plus + 2);
  const std::size_t close = remainder.find(" @@");
  if (close == std::string_view::npos) return std::nullopt;
  const std::string_view tail = remainder.substr(close + 3);
  if (!tail.empty() && tail.front() != ' ') return std::nullopt;
  const auto old_range = parse_range(rest.substr(0, plus));
  const auto new_range = parse_range(remainder.substr(0, close));
  if (!old_range || !new_range) return std::nullopt;
  return HunkHeader{*old_range, *new_range};
}

// The pre-scan: a valid hunk header after "--- " and then "+++ ".
bool has_hunk_after_file_pair(const std::vector<std::string_view>& lines) {
  bool seen_source = false;
  bool armed = false;
  for (std::string_view raw : lines) {
    const std::string_view line = without_carriage_return(raw);
    if (line.size() <= 3) continue;
    if (line.starts_with("--- ")) {
      seen_source = true;
      armed = false;
    } else if (line.starts_with("+++ ") && seen_source) {
      armed = true;
    } else if (line.starts_with("@@ -") && armed && parse_hunk_header(line)) {
      return true;
    }
  }
  return false;
}

// The full parse. Outside a hunk, lines other than file and hunk headers
// are skipped (commit messages, "diff --git" and index lines); inside one,
// every line must be a body line until the header's counts are used up.
// Returns whether some file has a hunk; a malformed hunk is a parse error.
bool parses_with_a_hunk(const std::vector<std::string_view>& lines) {
  bool have_source = false;
  bool in_file = false;
  bool file_with_hunk = false;
  std::uint64_t old_left = 0;
  std::uint64_t new_left = 0;
  for (std::string_view raw : lines) {
    const std::string_view line = without_carriage_return(raw);
    if (old_left > 0 || new_left > 0) {
      if (line.empty()) {
        // An empty line inside a hunk is a context line whose space was lost.
        if (old_left == 0 || new_left == 0) return false;
        --old_left;
        --new_left;
        continue;
      }
      switch (line.front()) {
        case ' ':
          if (old_left == 0 || new_left == 0) return false;
          --old_left;
          --new_left;
          continue;
        case '-':
          if (old_left == 0) return false;
          --old_left;
          continue;
        case '+':
          if (new_left == 0) return false;
          --new_left;
          continue;
        case '\\':
          continue;  // "\ No newline at end of file"
        default:
          return false;  // the hunk ends before its counts are used up
      }
    }
    if (line.starts_with("\\")) continue;
    if (line.starts_with("--- ")) {
      have_source = true;
      in_file = false;
      continue;
    }
    if (line.starts_with("+++ ") && have_source) {
      in_file = true;
      have_source = false;
      continue;
    }
    if (line.starts_with("@@ -")) {
      const auto header = parse_hunk_header(line);
      if (!header || !in_file) continue;
      old_left = header->old_range.length;
      new_left = header->new_range.length;
      file_with_hunk = true;
    }
  }
  // A text that ends inside a hunk is cut short.
  return file_with_hunk && old_left == 0 && new_left == 0;
}

}  // namespace

bool is_unified_diff(std::string_view text) {
  const std::vector<std::string_view> lines = text::split_lines(text);
  if (!has_hunk_after_file_pair(lines)) return false;
  return parses_with_a_hunk(lines);
}

}  // namespace pendrel::transforms::detection
