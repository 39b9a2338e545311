// Peak memory per input line and time of the line compressors (logs, search
// results, diffs) on four shapes of input: empty lines, one giant line, one
// line repeated, and distinct error lines; at 16 and 64 MB, so that the time
// per byte at both sizes shows whether it grows with the input.
//
// Every case runs in a child process, so the peak resident size it reaches
// is its own: the figure is that peak minus the size after the input was
// built, less one copy of the input (the one a result may keep), per line.
// Target: at most 24 bytes per line. A row "sizer alone" shows what the
// adaptive sizer, which the log and search compressors call, takes by itself
// on the same lines.
//
// Usage: line_memory_bench [MEGABYTES...]   (default 16 64)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/text/lines.h"
#include "core/transforms/adaptive_sizer/adaptive_sizer.h"
#include "core/transforms/diff_compressor/diff_compressor.h"
#include "core/transforms/log_compressor/log_compressor.h"
#include "core/transforms/search_compressor/search_compressor.h"
#include "harness.h"

namespace {

using namespace pendrel;

constexpr double kTargetBytesPerLine = 24.0;

enum class Kind { kLog, kSearch, kDiff, kSizer };

// Appends lines from `line(i)` until `bytes` is reached.
template <class Line>
std::string repeat_until(std::size_t bytes, Line&& line) {
  std::string out;
  out.reserve(bytes + 128);
  for (std::size_t i = 0; out.size() < bytes; ++i) {
    out += line(i);
    out += '\n';
  }
  return out;
}

std::string shape_input(Kind kind, std::string_view shape, std::size_t bytes) {
  if (shape == "empty lines") return std::string(bytes, '\n');
  if (shape == "one giant line") return std::string(bytes, 'x');
  const bool diff = kind == Kind::kDiff;
  const bool search = kind == Kind::kSearch;
  if (shape == "identical lines") {
    const std::string_view line = diff ? " unchanged context" : search ? "src/app.py:12:request ok" : "INFO request ok";
    return (diff ? "diff --git a/x b/x\n--- a/x\n+++ b/x\n@@ -1,9 +1,9 @@\n" : "") +
           repeat_until(bytes, [&](std::size_t) { return std::string(line); });
  }
  // Distinct error lines.
  return (diff ? "diff --git a/x b/x\n--- a/x\n+++ b/x\n@@ -1,9 +1,9 @@\n" : "") +
         repeat_until(bytes, [&](std::size_t i) {
           const std::string n = std::to_string(i);
           if (diff) return (i % 2 ? "+error " : "-error ") + n;
           if (search) return "src/f" + std::to_string(i % 997) + ".py:" + n + ":raise error " + n;
           return "ERROR failed to open file " + n;
         });
}

std::size_t run(Kind kind, std::string_view input) {
  switch (kind) {
    case Kind::kLog: {
      static const transforms::log_compressor::LogCompressor compressor;
      return compressor.compress(input, 1.0, nullptr).compressed.size();
    }
    case Kind::kSearch: {
      static const transforms::search_compressor::SearchCompressor compressor;
      return compressor.compress(input, "error", 1.0, nullptr).compressed.size();
    }
    case Kind::kDiff: {
      static const transforms::diff_compressor::DiffCompressor compressor;
      return compressor.compress(input, "", nullptr).result.compressed.size();
    }
    case Kind::kSizer:
      // The call the log compressor makes.
      return transforms::adaptive_keep_count_of_lines(input, 1.0, 10, 100);
  }
  return 0;
}

long max_rss_kb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// Runs one case in a child; prints its line.
void measure(std::string_view name, Kind kind, std::string_view shape, std::size_t megabytes) {
  std::fflush(stdout);
  const pid_t child = fork();
  if (child != 0) {
    int status = 0;
    waitpid(child, &status, 0);
    return;
  }
  const std::string input = shape_input(kind, shape, megabytes << 20);
  const std::size_t lines = text::count_lines(input);
  const long base_kb = max_rss_kb();
  const auto start = std::chrono::steady_clock::now();
  bench::keep(run(kind, input));
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double extra = static_cast<double>(max_rss_kb() - base_kb) * 1024.0;
  const double per_line = (extra - static_cast<double>(input.size())) / static_cast<double>(lines);
  std::printf("%-15s %-16s %3zu MB  %9zu lines  %7.3f s  %6.2f ns/byte  peak %7.1f MB  %8.1f B/line beyond input+copy%s\n",
              std::string(name).c_str(), std::string(shape).c_str(), megabytes, lines, seconds,
              seconds * 1e9 / static_cast<double>(input.size()), extra / 1048576.0, per_line,
              lines > 1 && per_line > kTargetBytesPerLine ? "  (target <= 24)" : "");
  std::fflush(stdout);
  _exit(0);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::size_t> sizes;
  for (int i = 1; i < argc; ++i) sizes.push_back(static_cast<std::size_t>(std::strtoul(argv[i], nullptr, 10)));
  if (sizes.empty()) sizes = {16, 64};
  const std::pair<const char*, Kind> kinds[] = {{"log compress", Kind::kLog},
                                                {"search compress", Kind::kSearch},
                                                {"diff compress", Kind::kDiff},
                                                {"sizer alone", Kind::kSizer}};
  for (const auto& [name, kind] : kinds) {
    for (std::string_view shape : {"empty lines", "one giant line", "identical lines", "distinct errors"}) {
      for (std::size_t megabytes : sizes) measure(name, kind, shape, megabytes);
    }
  }
}
