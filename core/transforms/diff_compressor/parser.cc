// The diff parser: one pass over the lines. Each regular expression sits
// behind a literal prefix check that its anchored pattern implies, so most
// lines are classified without running any expression.
#include "core/common/fault.h"
#include "core/text/regex.h"
#include "core/transforms/diff_compressor/diff_compressor.h"

namespace pendrel::transforms::diff_compressor {
namespace {

struct Patterns {
  text::Regex git_header{"^diff --git a/(.+) b/(.+)$", "static regex compiles"};
  text::Regex combined_header{"^diff --combined (.+)$", "static regex compiles"};
  text::Regex cc_header{"^diff --cc (.+)$", "static regex compiles"};
  text::Regex binary_notice{"^Binary files .+ differ$", "static regex compiles"};
  text::Regex old_path{"^--- (a/(.+)|/dev/null)$", "static regex compiles"};
  text::Regex new_path{"^\\+\\+\\+ (b/(.+)|/dev/null)$", "static regex compiles"};
  text::Regex hunk_header{
      "^(?:@@ -\\d+(?:,\\d+)? \\+\\d+(?:,\\d+)? @@"
      "|@@@ -\\d+(?:,\\d+)? -\\d+(?:,\\d+)? \\+\\d+(?:,\\d+)? @@@"
      "|@@@@ -\\d+(?:,\\d+)? -\\d+(?:,\\d+)? -\\d+(?:,\\d+)? \\+\\d+(?:,\\d+)? @@@@)(.*)$",
      "static regex compiles"};
};

const Patterns& patterns() {
  static const Patterns instance;
  return instance;
}

bool is_file_header(const Patterns& p, std::string_view line) {
  if (!line.starts_with("diff --")) return false;
  return p.git_header.is_match(line) || p.combined_header.is_match(line) || p.cc_header.is_match(line);
}

void count_body_line(DiffHunk& hunk, std::string_view line) {
  if (line.empty() || line[0] == ' ') {
    ++hunk.context;
  } else if (line[0] == '-' && !line.starts_with("---")) {
    ++hunk.deletions;
  } else if (line[0] == '+' && !line.starts_with("+++")) {
    ++hunk.additions;
  }
}

}  // namespace

std::string DiffFile::label() const {
  return std::string(old_path_line) + " -> " + std::string(new_path_line);
}

ParsedDiff parse_diff(const std::vector<std::string_view>& lines) {
  const Patterns& p = patterns();
  ParsedDiff diff;
  DiffFile* file = nullptr;
  DiffHunk* hunk = nullptr;  // always the last hunk of *file when set
  for (std::string_view line : lines) {
    if (is_file_header(p, line)) {
      diff.files.emplace_back();
      file = &diff.files.back();
      file->header = line;
      hunk = nullptr;
      continue;
    }
    if (file == nullptr) {
      diff.preamble.push_back(line);
      continue;
    }
    if (line.starts_with("new file mode")) {
      file->new_file = true;
      file->new_file_mode_line = line;
    } else if (line.starts_with("deleted file mode")) {
      file->deleted_file = true;
      file->deleted_file_mode_line = line;
    } else if (line.starts_with("rename ") || line.starts_with("similarity ") || line.starts_with("copy ") ||
               line.starts_with("dissimilarity ")) {
      file->renamed_or_copied = true;
      file->extended_headers.push_back(line);
    } else if (line.starts_with("Binary files ") && p.binary_notice.is_match(line)) {
      file->binary = true;
      file->binary_notice = line;
    }
    if (line.starts_with("--- ") && p.old_path.is_match(line)) {
      file->old_path_line = line;
      continue;
    }
    if (line.starts_with("+++ ") && p.new_path.is_match(line)) {
      file->new_path_line = line;
      continue;
    }
    if (line.starts_with("@@") && p.hunk_header.is_match(line)) {
      file->hunks.emplace_back();
      hunk = &file->hunks.back();
      hunk->header = line;
      continue;
    }
    if (hunk != nullptr) {
      hunk->body.push_back(line);
      count_body_line(*hunk, line);
    }
    // Anything else (index, old mode, new mode lines) is dropped.
  }
  return diff;
}

}  // namespace pendrel::transforms::diff_compressor
