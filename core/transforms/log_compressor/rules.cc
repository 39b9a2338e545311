// Line classification of the log compressor: level, summary lines, and the
// start and continuation rules of the stack-trace kinds. All tests are
// prefix comparisons and short scans; none allocates except warning_key.
#include <initializer_list>

#include "core/text/ascii.h"
#include "core/text/regex.h"
#include "core/text/unicode.h"
#include "core/text/utf8.h"
#include "core/transforms/log_compressor/log_compressor.h"

namespace pendrel::transforms::log_compressor::rules {
namespace {

bool starts_with_any(std::string_view text, std::initializer_list<std::string_view> prefixes) {
  for (std::string_view prefix : prefixes) {
    if (text.starts_with(prefix)) return true;
  }
  return false;
}

bool contains(std::string_view text, std::string_view needle) {
  return text.find(needle) != std::string_view::npos;
}

bool is_indented(std::string_view line) { return !line.empty() && (line[0] == ' ' || line[0] == '\t'); }

// Number of ASCII digits at the start of `text`.
std::size_t digit_run(std::string_view text) {
  std::size_t n = 0;
  while (n < text.size() && text::is_ascii_digit(text[n])) ++n;
  return n;
}

// A "file:line:column" position: a colon, digits, a colon and a digit.
bool has_position(std::string_view text) {
  // Each colon is tried in turn, so an earlier colon with no position after it (a drive letter,
  // "http:") does not stop the search. For "src/a.rs:12:5" the colon at 8 is followed by two
  // digits, so after is 11, text[11] is ':' and text[12] is '5', and the result is true.
  for (std::size_t colon = text.find(':'); colon != std::string_view::npos; colon = text.find(':', colon + 1)) {
    const std::size_t digits = digit_run(text.substr(colon + 1));
    const std::size_t after = colon + 1 + digits;
    if (digits > 0 && after + 1 < text.size() && text[after] == ':' && text::is_ascii_digit(text[after + 1])) {
      return true;
    }
  }
  return false;
}

// Digits, a colon, any number of spaces, "0x" and at least one hex digit.
bool is_numbered_frame_address(std::string_view t) {
  std::size_t pos = digit_run(t);
  // For "12: 0x55d1" the digit run ends at 2, the colon is skipped to 3, the spaces to 4, and "0x"
  // must be followed by a hex digit at 6; a bare "0x" is rejected.
  if (pos == 0 || pos >= t.size() || t[pos] != ':') return false;
  ++pos;
  while (pos < t.size() && t[pos] == ' ') ++pos;
  return t.substr(pos).starts_with("0x") && pos + 2 < t.size() && text::is_hex_digit(t[pos + 2]);
}

bool is_goroutine_header(std::string_view line) {
  if (!line.starts_with("goroutine ")) return false;
  // The 10 skipped bytes are "goroutine ", so "goroutine 1 [running]:" leaves "1 [running]:": one
  // digit, then " [".
  const std::string_view rest = line.substr(10);
  const std::size_t digits = digit_run(rest);
  return digits > 0 && rest.substr(digits).starts_with(" [");
}

bool is_python_file_line(std::string_view t) {
  return t.starts_with("File \"") && contains(t, "\", line ");
}

bool is_trace_header(std::string_view t) {
  // These section lines are never frames and end a collapsed run (see is_frame_line and
  // collapses_with_previous).
  return starts_with_any(t, {"Caused by:", "Suppressed:", "... ", "--->", "--- End of", "During handling",
                             "The above exception"});
}

// "java.util.concurrent.TimeoutException" and the like before the first ':'.
bool is_dotnet_exception_header(std::string_view t) {
  const std::size_t colon = t.find(':');
  if (colon == std::string_view::npos) return false;
  const std::string_view name = t.substr(0, colon);
  // The name must hold a dot, so a bare "Exception:" or "MyException:" is not a header; only
  // letters, digits and + . _ ` may appear in it.
  if (name.size() < 9 || !name.ends_with("Exception") || !contains(name, ".")) return false;
  for (char c : name) {
    if (!text::is_ascii_alnum(c) && c != '+' && c != '.' && c != '_' && c != '`') return false;
  }
  return true;
}

bool is_java_frame(std::string_view t) {
  if (!t.starts_with("at ")) return false;
  const std::size_t paren = t.find('(');
  // At least one byte must lie between "at " and the first '(', and a space there (as in "at foo
  // (x)") rejects the line.
  if (paren == std::string_view::npos || paren <= 3) return false;
  for (char c : t.substr(3, paren - 3)) {
    if (!text::is_ascii_alnum(c) && c != '$' && c != '.' && c != '/' && c != '_') return false;
  }
  return true;
}

bool starts_with_uppercase(std::string_view t) {
  const text::DecodedChar first = text::decode_utf8(t, 0);
  // A zero length, as for an empty view, counts as not uppercase.
  return first.length != 0 && text::is_uppercase(first.code_point);
}

}  // namespace

// Shared with the collapse: "main.run(0xc000010000)" style Go call lines.
bool is_call_line(std::string_view line) {
  // The callee is everything before the first '(' and must contain a dot; indented lines never
  // qualify, which keeps tab-indented Go file lines out.
  if (is_indented(line) || !line.ends_with(")")) return false;
  const std::size_t paren = line.find('(');
  if (paren == std::string_view::npos) return false;
  const std::string_view callee = line.substr(0, paren);
  if (!contains(callee, ".")) return false;
  for (char c : callee) {
    if (!text::is_ascii_alnum(c) && c != '*' && c != '.' && c != '/' && c != '_') return false;
  }
  return true;
}

LogLevel level_of(const text::AhoCorasick& level_matcher, std::span<const LogLevel> level_of_pattern,
                  std::string_view line) {
  const auto match = level_matcher.first_whole_word_match(line);
  // No whole-word match leaves the line kUnmarked.
  return match ? level_of_pattern[match->pattern] : LogLevel::kUnmarked;
}

bool is_summary_line(std::string_view line) {
  if (line.size() >= 3 && starts_with_any(line, {"===", "---"})) return true;

  const std::size_t digits = digit_run(line);
  // Counts such as "3 passed, 1 failed": the digit run must be followed by exactly one space and
  // one of the listed words.
  if (digits > 0 && digits < line.size() && line[digits] == ' ' &&
      starts_with_any(line.substr(digits + 1), {"passed", "failed", "error", "skipped", "warning"})) {
    return true;
  }
  // Every remaining test needs at least five bytes to succeed, so shorter lines stop here.
  if (line.size() < 5) return false;

  for (std::string_view prefix : {"Test ", "Test:", "Tests ", "Tests:", "Suite ", "Suite:", "Suites ", "Suites:"}) {
    // The first prefix that matches decides: "Test foo failed" returns false here and never
    // reaches the "succeeded/failed/complete" check below.
    if (!line.starts_with(prefix)) continue;
    const std::string_view rest = text::trim_start_white_space(line.substr(prefix.size()));
    return !rest.empty() && text::is_ascii_digit(rest[0]);
  }
  if (starts_with_any(line, {"TOTAL", "Total", "Summary"})) return true;
  if (starts_with_any(line, {"Build", "Compile", "Test"})) {
    return contains(line, "succeeded") || contains(line, "failed") || contains(line, "complete");
  }
  return false;
}

TraceKind trace_start(std::string_view line) {
  const std::string_view t = text::trim_start_white_space(line);
  if (t.starts_with("Traceback (most recent call last)")) return TraceKind::kPython;
  if (is_python_file_line(t) && !t.empty() && text::is_ascii_digit(t.back())) return TraceKind::kPython;
  if (t.starts_with("Unhandled exception.")) return TraceKind::kDotnet;
  // Tests run in this order and the first hit wins, so a line with ") in " and ":line " is .NET
  // even if it also carries a file:line:column position.
  if (t.starts_with("at ")) {
    if (contains(t, ") in ") && contains(t, ":line ")) return TraceKind::kDotnet;
    if (contains(t, "(") && contains(t, ")") && has_position(t)) return TraceKind::kJavascript;
    if (is_java_frame(t)) return TraceKind::kJava;
  }
  if (t.starts_with("--> ") && has_position(t)) return TraceKind::kArrowLocation;
  if ((t.starts_with("thread '") && contains(t, "panicked at")) || t.starts_with("stack backtrace:") ||
      is_numbered_frame_address(t)) {
    return TraceKind::kPanicBacktrace;
  }
  // These use the untrimmed line, so Go headers must start in the first column.
  if (starts_with_any(line, {"panic: ", "fatal error: "}) || is_goroutine_header(line)) return TraceKind::kGo;
  return TraceKind::kNone;
}

bool continues_trace(TraceKind kind, std::string_view line, std::uint64_t lines_so_far) {
  // A blank line continues a trace of any kind.
  if (line.empty()) return true;
  const std::string_view t = text::trim_start_white_space(line);
  switch (kind) {
    case TraceKind::kPython:
      return starts_with_any(t, {"Traceback", "File ", "During handling", "The above exception"}) ||
             is_indented(line) || starts_with_uppercase(t);
    case TraceKind::kJavascript:
      return t.starts_with("at ");
    case TraceKind::kJava: {
      if (starts_with_any(t, {"at ", "Caused by:", "Suppressed:"})) return true;
      if (!t.starts_with("... ")) return false;
      const std::string_view rest = t.substr(4);
      const std::size_t digits = digit_run(rest);
      // Only "... N more" with nothing but white space around "more" continues a Java trace.
      return digits > 0 && text::trim_white_space(rest.substr(digits)) == "more";
    }
    case TraceKind::kArrowLocation:
      return t.starts_with("--> ");
    case TraceKind::kPanicBacktrace:
      // The line right after the opening line always continues; TraceTracker passes 2 for a trace
      // at its budget so that allowance does not apply there.
      return lines_so_far == 1 || is_indented(line) || (!t.empty() && text::is_ascii_digit(t[0])) ||
             starts_with_any(t, {"stack backtrace:", "note: run with"});
    case TraceKind::kGo:
      // line[0] is safe because empty lines returned above; Go frame lines are recognised by a
      // leading tab on the untrimmed line.
      return line[0] == '\t' || starts_with_any(line, {"panic: ", "fatal error: ", "[signal ", "created by "}) ||
             is_goroutine_header(line) || is_call_line(line);
    case TraceKind::kDotnet:
      return starts_with_any(t, {"at ", "--->", "--- End of"}) || is_dotnet_exception_header(t);
    case TraceKind::kNone:
      break;
  }
  return false;
}

bool is_frame_line(std::string_view line) {
  const std::string_view t = text::trim_start_white_space(line);
  // Headers are tested first, so "... 5 more" or "--- End of" never count as frames even though
  // other tests below could match them.
  if (is_trace_header(t)) return false;
  if (t.starts_with("at ") || is_python_file_line(t) || is_numbered_frame_address(t)) return true;
  // Go file lines such as "\t/app/main.go:12 +0x1d": a tab, ".go:" and a " +0x" offset.
  if (!line.empty() && line[0] == '\t' && contains(line, ".go:") && contains(line, " +0x")) return true;
  return is_call_line(line);
}

bool is_runtime_frame(std::string_view line) {
  const std::string_view t = text::trim_start_white_space(line);
  // The prefixes apply to the trimmed text; the markers below may appear anywhere in the line.
  if (starts_with_any(t, {"at java.", "at jdk.", "at sun.", "at javax.", "at scala.", "at System.",
                          "at Microsoft.", "runtime.", "created by runtime."})) {
    return true;
  }
  for (std::string_view marker :
       {"site-packages/", "/usr/lib/python", "lib/python3.", "node:internal/", "node_modules/", "(internal/",
        "core::", "std::", "alloc::", "rust_begin_unwind", "__rust_", "/rustc/", "/usr/local/go/src/",
        "/libexec/src/runtime/"}) {
    if (contains(line, marker)) return true;
  }
  return false;
}

// Lines of a collapsed run that are not frames: indented continuation text
// right after a collapsed frame goes with it, unless it opens a new section.
bool collapses_with_previous(std::string_view line) {
  const std::string_view t = text::trim_start_white_space(line);
  // Text under four bytes is shorter than every header prefix, so it collapses without the header
  // test.
  return is_indented(line) && (t.size() < 4 || !is_trace_header(t));
}

std::string warning_key(std::string_view warning) {
  static const text::Regex kAddress("0x[0-9a-fA-F]+");
  static const text::Regex kNumber("\\d+");
  static const text::Regex kPath("/[\\w/]+/");
  // The part before the first ':' or '=' is kept verbatim; a warning without either is its own
  // key, digits and all.
  const std::size_t split = warning.find_first_of(":=");
  if (split == std::string_view::npos) return std::string(warning);
  std::string rest = kAddress.replace_all(warning.substr(split), "ADDR");
  rest = kNumber.replace_all(rest, "N");
  rest = kPath.replace_all(rest, "/PATH/");
  return std::string(warning.substr(0, split)) + rest;
}

}  // namespace pendrel::transforms::log_compressor::rules
