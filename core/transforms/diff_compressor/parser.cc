// The diff parser: one pass over the lines. Each regular expression sits
// behind a literal prefix check that its anchored pattern implies, so most
// lines are classified without running any expression.
#include <utility>

#include "core/common/fault.h"
#include "core/text/lines.h"
#include "core/text/regex.h"
#include "core/transforms/diff_compressor/diff_compressor.h"

namespace pendrel::transforms::diff_compressor {
namespace {

// Each pattern is anchored at both ends, so it must match the whole line. The literal prefix
// checks in is_file_header and DiffParser::add are implied by these anchors, so running an
// expression only after its prefix matches never changes the result.
struct Patterns {
  text::Regex git_header{"^diff --git a/(.+) b/(.+)$", "static regex compiles"};
  text::Regex combined_header{"^diff --combined (.+)$", "static regex compiles"};
  text::Regex cc_header{"^diff --cc (.+)$", "static regex compiles"};
  text::Regex binary_notice{"^Binary files .+ differ$", "static regex compiles"};
  text::Regex old_path{"^--- (a/(.+)|/dev/null)$", "static regex compiles"};
  text::Regex new_path{"^\\+\\+\\+ (b/(.+)|/dev/null)$", "static regex compiles"};
  // Accepts the two-way "@@" header and the combined forms with three and four "@" signs, which
  // carry two and three old ranges. A count after a comma is optional, so "@@ -5 +5,2 @@" matches,
  // and the trailing group lets section text follow the closing signs.
  text::Regex hunk_header{
      "^(?:@@ -\\d+(?:,\\d+)? \\+\\d+(?:,\\d+)? @@"
      "|@@@ -\\d+(?:,\\d+)? -\\d+(?:,\\d+)? \\+\\d+(?:,\\d+)? @@@"
      "|@@@@ -\\d+(?:,\\d+)? -\\d+(?:,\\d+)? -\\d+(?:,\\d+)? \\+\\d+(?:,\\d+)? @@@@)(.*)$",
      "static regex compiles"};
};

const Patterns& patterns() {
  // A function-local static is built on the first call, so every parser shares one set of compiled
  // expressions.
  static const Patterns instance;
  return instance;
}

bool is_file_header(const Patterns& p, std::string_view line) {
  if (!line.starts_with("diff --")) return false;
  return p.git_header.is_match(line) || p.combined_header.is_match(line) || p.cc_header.is_match(line);
}

// An empty line counts as context. Lines starting "---" or "+++" are neither deletions nor
// additions, and a line with any other first character (a backslash note, say) is counted nowhere.
// Such lines still stay in the body.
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

namespace {

// Takes the lines of a diff one at a time.
class DiffParser {
 public:
  void add(std::string_view line) {
    // A file header always opens a new section, even in the middle of a hunk. It clears hunk_ so
    // that later lines reach only the new file's hunks. The deque's emplace_back keeps references
    // to earlier files valid.
    if (is_file_header(p_, line)) {
      diff_.files.emplace_back();
      file_ = &diff_.files.back();
      file_->header = line;
      hunk_ = nullptr;
      return;
    }
    // Lines before the first file header form the preamble.
    if (file_ == nullptr) {
      diff_.preamble.push_back(line);
      return;
    }
    // These metadata checks do not return, so the line still goes through the path and hunk checks
    // below. If a hunk is open, the line is also appended to that hunk's body.
    if (line.starts_with("new file mode")) {
      file_->new_file = true;
      file_->new_file_mode_line = line;
    } else if (line.starts_with("deleted file mode")) {
      file_->deleted_file = true;
      file_->deleted_file_mode_line = line;
    } else if (line.starts_with("rename ") || line.starts_with("similarity ") || line.starts_with("copy ") ||
               line.starts_with("dissimilarity ")) {
      file_->renamed_or_copied = true;
      file_->extended_headers.push_back(line);
    } else if (line.starts_with("Binary files ") && p_.binary_notice.is_match(line)) {
      file_->binary = true;
      file_->binary_notice = line;
    }
    // Path lines return before the body step, so a line taken as a path is never counted in a
    // hunk.
    if (line.starts_with("--- ") && p_.old_path.is_match(line)) {
      file_->old_path_line = line;
      return;
    }
    if (line.starts_with("+++ ") && p_.new_path.is_match(line)) {
      file_->new_path_line = line;
      return;
    }
    // A new hunk always belongs to the current file. hunk_ points into a deque, whose emplace_back
    // leaves earlier elements where they are.
    if (line.starts_with("@@") && p_.hunk_header.is_match(line)) {
      file_->hunks.emplace_back();
      hunk_ = &file_->hunks.back();
      hunk_->header = line;
      return;
    }
    // Lines after a hunk header that match nothing above become body lines and are counted.
    if (hunk_ != nullptr) {
      hunk_->body.push_back(line);
      count_body_line(*hunk_, line);
    }
    // Anything else (index, old mode, new mode lines) is dropped.
  }

  // Moves the parsed diff out, so call it once, after the last add.
  ParsedDiff finish() { return std::move(diff_); }

 private:
  const Patterns& p_ = patterns();
  ParsedDiff diff_;
  DiffFile* file_ = nullptr;
  DiffHunk* hunk_ = nullptr;  // always the last hunk of *file_ when set
};

}  // namespace

ParsedDiff parse_diff(const std::vector<std::string_view>& lines) {
  DiffParser parser;
  for (std::string_view line : lines) parser.add(line);
  return parser.finish();
}

// The ParsedDiff holds views into `text`, so the text must outlive it.
ParsedDiff parse_diff(std::string_view text) {
  DiffParser parser;
  text::for_each_line(text, [&](std::string_view line) { parser.add(line); });
  return parser.finish();
}

}  // namespace pendrel::transforms::diff_compressor
