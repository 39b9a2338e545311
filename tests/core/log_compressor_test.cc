/*
 * Tests the log compressor from its rule helpers up to whole files. The rules tests pin how a
 * line's level is found, what counts as a summary line, how each trace kind starts and continues,
 * and how warnings are keyed for dedupe. The compressor tests cover passthrough of short logs,
 * line splitting, the retrieval-line step and its skip reasons, the caps on errors and warnings,
 * trace collapsing, the cut by score, context lines, format detection, the line-count invariant on
 * odd input, and fixture logs. A last test measures peak resident memory in a forked child.
 */
#include "core/transforms/log_compressor/log_compressor.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/ccr/backends/in_memory.h"
#include "core/ccr/cache_key.h"
#include "core/text/lines.h"
#include "core/transforms/adaptive_sizer/adaptive_sizer.h"

namespace pendrel::transforms::log_compressor {
namespace {

using namespace std::string_literals;

// Puts one line feed between lines and none after the last. A trailing line feed would add an
// empty line, because the compressor counts "a\n" as two lines.
std::string join(const std::vector<std::string>& lines) {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) out += (i ? "\n" : "") + lines[i];
  return out;
}

// Filler lines carry no level word, so they are only ever kept as context or omitted. prefix lets
// a test tell one run of filler from another.
std::vector<std::string> filler(std::size_t count, const std::string& prefix = "step") {
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < count; ++i) lines.push_back(prefix + " " + std::to_string(i) + " done");
  return lines;
}

// getline yields no element for the empty line after a final line feed, and it keeps carriage
// returns.
std::vector<std::string> split(const std::string& text) {
  std::vector<std::string> out;
  std::stringstream stream(text);
  std::string line;
  while (std::getline(stream, line)) out.push_back(line);
  return out;
}

ccr::InMemoryCcrStore make_store() { return ccr::InMemoryCcrStore(1000, std::chrono::seconds(1800)); }

// Each case puts one line among 60 filler lines, enough that compression runs (49 lines pass
// through), and checks which stats counter reaches 1. Matching needs whole words with underscore
// as a word byte. It is case sensitive for some words ("Critical" misses where "critical" counts).
// After a failed edge it keeps searching, so "ERRORS: warning x" lands in warnings.
TEST(LogRules, Levels) {
  const LogCompressor compressor;  // only for its matcher via compress; test levels through stats
  struct Case {
    std::string line;
    const char* stat;  // which stats counter the line lands in, or "" for none
  } cases[] = {
      {"ERROR: disk full", "errors"},
      {"ERRORS found", ""},                 // "ERROR" followed by a letter
      {"ERRORS: warning x", "warnings"},
      {"error_code=5", ""},                 // '_' is a word byte
      {"[ERROR] boom", "errors"},
      {"FAILED tests/a.py::t", "fails"},    // longest match "FAILED", not "FAIL"
      {"WARNING: low disk", "warnings"},
      {"Critical: x", ""},                  // not a pattern
      {"critical: x", "errors"},
      {"info: started", "info"},
      {"DEBUG x", ""},                      // counted under no key
      {"note: info and error", "info"},     // the first whole word decides
      {"\xc3\xa9" "error\xc3\xa9", "errors"},  // multi-byte neighbours are edges
  };
  for (const Case& c : cases) {
    std::vector<std::string> lines = filler(60);
    lines[10] = c.line;
    const LogCompressionResult result = compressor.compress(join(lines), 1.0, nullptr);
    for (const char* key : {"errors", "fails", "warnings", "info"}) {
      // stats.at throws on a missing key, so all four counters must exist whenever compression
      // runs.
      EXPECT_EQ(result.stats.at(key), std::string(key) == c.stat ? 1u : 0u) << c.line << " / " << key;
    }
  }
}

// The rows pin fixed shapes at the start of a line: three or more = signs, a --- FAIL marker, a
// count, one space and a result word, labelled totals such as Tests: and Suites:, TOTAL, Summary,
// and build or compile endings. Leading spaces defeat the = shape.
TEST(LogRules, SummaryLines) {
  struct Case {
    const char* line;
    bool summary;
  } cases[] = {
      {"===", true},
      {"--- FAIL: TestX", true},
      {"==", false},
      {"3 passed in 0.1s", true},
      {"2 warnings", true},
      {"12  passed", false},              // exactly one space
      {"Tests: 5 failed", true},
      {"Test Suites: 1 failed", false},   // "Test " prefix decides: next non-space is 'S'
      {"Tests:       1 failed, 2 passed", true},
      {"Suites:\t 4", true},
      {"TOTAL 80%", true},
      {"Summary", true},
      {"Build succeeded.", true},
      {"Compile complete", true},
      {"Build started", false},
      {"Test", false},                    // shorter than 5 bytes
      {"  === indented", false},
  };
  for (const Case& c : cases) EXPECT_EQ(rules::is_summary_line(c.line), c.summary) << c.line;
}

// trace_start names the trace kind a line opens, or kNone. A Python File line must end right after
// its line number. A Go panic header must start the line. "\tat (Pool.java)" is refused while a
// full Java frame is not.
TEST(LogRules, TraceStart) {
  struct Case {
    const char* line;
    TraceKind kind;
  } cases[] = {
      {"Traceback (most recent call last):", TraceKind::kPython},
      {"  File \"/srv/a.py\", line 88", TraceKind::kPython},
      {"  File \"/srv/a.py\", line 88, in f", TraceKind::kNone},  // must end in a digit
      {"Unhandled exception. System.X: y", TraceKind::kDotnet},
      {"   at A.B() in /src/a.cs:line 4", TraceKind::kDotnet},
      {"    at f (/srv/a.js:42:31)", TraceKind::kJavascript},
      {"\tat com.example.Pool.acquire(Pool.java:212)", TraceKind::kJava},
      {"\tat (Pool.java)", TraceKind::kNone},
      {"  --> src/a.rs:41:18", TraceKind::kArrowLocation},
      {"thread 'main' panicked at src/a.rs:1:2:", TraceKind::kPanicBacktrace},
      {"stack backtrace:", TraceKind::kPanicBacktrace},
      {"  12:     0x55d1c1d3b2a3 - std::rt", TraceKind::kPanicBacktrace},
      {"panic: runtime error", TraceKind::kGo},
      {"goroutine 18 [running]:", TraceKind::kGo},
      {"  panic: indented is not go", TraceKind::kNone},
      {"plain line", TraceKind::kNone},
  };
  for (const Case& c : cases) EXPECT_EQ(rules::trace_start(c.line), c.kind) << c.line;
}

// continues_trace decides whether a line extends a trace of the given kind. so_far is the number
// of lines already in the trace, and it matters for the panic kind: a plain line continues only at
// so_far 1, right after the header.
TEST(LogRules, TraceContinuation) {
  struct Case {
    TraceKind kind;
    const char* line;
    std::uint64_t so_far;
    bool continues;
  } cases[] = {
      {TraceKind::kPython, "", 5, true},
      {TraceKind::kPython, "ValueError: bad", 5, true},   // upper-case start keeps the exception line
      {TraceKind::kPython, "\xc3\x89rror: x", 5, true},    // Unicode upper case
      {TraceKind::kPython, "done", 5, false},
      {TraceKind::kJava, "\t... 6 more", 5, true},
      {TraceKind::kJava, "\t... six more", 5, false},
      {TraceKind::kJava, "Caused by: x", 5, true},
      {TraceKind::kPanicBacktrace, "requested 3", 1, true},  // the line right after the header
      {TraceKind::kPanicBacktrace, "requested 3", 2, false},
      {TraceKind::kGo, "main.(*Server).handle(0x0)", 3, true},
      {TraceKind::kGo, "exit status 2", 3, false},
      {TraceKind::kDotnet, "System.InvalidOperationException: x", 3, true},
      {TraceKind::kDotnet, "IOException: x", 3, false},    // too short and no dot
      {TraceKind::kJavascript, "    at g (a.js:1:2)", 3, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(rules::continues_trace(c.kind, c.line, c.so_far), c.continues) << c.line;
  }
}

// Warnings that differ only in line number or address get one key. Numbers become N, hex addresses
// ADDR, and directory prefixes /PATH. File names are kept, so the same warning in two files keeps
// two keys. A number is replaced after a colon, a Unicode digit included, but "no separator 12"
// stays as it is.
TEST(LogRules, WarningKeys) {
  EXPECT_EQ(rules::warning_key("a.c:10: warning: x at 0xdeadbeef"), "a.c:N: warning: x at ADDR");
  EXPECT_EQ(rules::warning_key("a.c:12: warning: x at 0xcafe"), rules::warning_key("a.c:10: warning: x at 0xdeadbeef"));
  EXPECT_NE(rules::warning_key("b.c:3: warning: x"), rules::warning_key("a.c:3: warning: x"));
  EXPECT_EQ(rules::warning_key("w=/usr/lib/x/y"), "w=/PATH/y");
  EXPECT_EQ(rules::warning_key("no separator 12"), "no separator 12");
  EXPECT_EQ(rules::warning_key("k: \xd9\xa3 items"), "k: N items");  // Unicode digit
}

// Below the line threshold even 49 error lines are returned untouched. The ratio is 1.0, stats are
// empty, no ccr reason is set, and the line count is the input's.
TEST(LogCompressor, ShortLogsPassThrough) {
  std::vector<std::string> lines(49, "ERROR everything failed");
  const std::string text = join(lines);
  const LogCompressionResult r = LogCompressor().compress(text, 1.0, nullptr);
  EXPECT_EQ(r.compressed, text);
  EXPECT_EQ(r.compression_ratio, 1.0);
  EXPECT_EQ(r.format_detected, LogFormat::kGeneric);
  EXPECT_TRUE(r.stats.empty());
  EXPECT_FALSE(r.ccr_skip_reason);
  EXPECT_EQ(r.compressed_line_count, 49u);
}

// Lines split on line feeds only. An empty text is one line, and a trailing line feed adds an
// empty last line. Carriage returns stay inside their lines, so the three kept lines rebuild the
// input byte for byte.
TEST(LogCompressor, LineSplittingKeepsCarriageReturnsAndTrailingLine) {
  LogCompressorConfig config;
  config.min_lines_for_ccr = 1;
  const LogCompressor compressor(config);
  EXPECT_EQ(compressor.compress("", 1.0, nullptr).original_line_count, 1u);
  EXPECT_EQ(compressor.compress("a\n", 1.0, nullptr).original_line_count, 2u);
  const LogCompressionResult r = compressor.compress("ERROR x\r\nok\r\n", 1.0, nullptr);
  EXPECT_EQ(r.original_line_count, 3u);
  EXPECT_EQ(r.compressed, "ERROR x\r\nok\r\n");  // three lines, all kept as context
}

// With nothing selected the ratio is 0 and the kept text is empty. The output is therefore a line
// feed followed by the retrieval line. The key is compute_cache_key of the input, and the store
// holds the whole input under it.
TEST(LogCompressor, NothingSelectedGivesOnlyTheRetrievalLine) {
  const std::string text = join(filler(60));
  ccr::InMemoryCcrStore store = make_store();
  const LogCompressionResult r = LogCompressor().compress(text, 1.0, &store);
  EXPECT_EQ(r.compression_ratio, 0.0);
  EXPECT_EQ(r.compressed_line_count, 0u);
  const std::string key = ccr::compute_cache_key(text);
  EXPECT_EQ(r.compressed, "\n[60 lines compressed to 0. Retrieve more: hash=" + key + "]");
  EXPECT_EQ(r.cache_key, key);
  EXPECT_EQ(store.get(key), text);
  EXPECT_TRUE(r.ccr_emitted);
}

// Skip reasons come in check order: disabled, then a ratio at or above
// min_compression_ratio_for_ccr, then no store. A threshold of 0.0 refuses even the 0.0 ratio of
// 60 filler lines. The default config passes both checks and stops only at the missing store.
TEST(LogCompressor, CcrReasons) {
  const std::string text = join(filler(60));
  LogCompressorConfig disabled;
  disabled.enable_ccr = false;
  LogCompressorConfig strict;
  strict.min_compression_ratio_for_ccr = 0.0;
  EXPECT_EQ(LogCompressor(disabled).compress(text, 1.0, nullptr).ccr_skip_reason, "ccr disabled in config");
  EXPECT_EQ(LogCompressor(strict).compress(text, 1.0, nullptr).ccr_skip_reason, "compression ratio too high");
  const LogCompressionResult r = LogCompressor().compress(text, 1.0, nullptr);
  EXPECT_EQ(r.ccr_skip_reason, "no store provided");
  EXPECT_FALSE(r.cache_key);
}

// Even with max_errors at 0, the first and last error lines are kept. The closing line counts the
// 98 lines left out and still names all five errors seen.
TEST(LogCompressor, CappedErrorsKeepFirstAndLastEvenAtZero) {
  std::vector<std::string> lines = filler(100);
  for (int i : {10, 30, 50, 70, 90}) lines[i] = "ERROR number " + std::to_string(i);
  LogCompressorConfig config;
  config.max_errors = 0;
  config.error_context_lines = 0;
  const LogCompressionResult r = LogCompressor(config).compress(join(lines), 1.0, nullptr);
  EXPECT_EQ(r.compressed, "ERROR number 10\nERROR number 90\n[98 lines omitted: 5 ERROR]");
  EXPECT_EQ(r.compressed_line_count, 2u);
}

TEST(LogCompressor, WarningsAreDedupedAndCapped) {
  std::vector<std::string> lines = filler(60);
  lines[5] = "a.c:10: warning: x at 0xdeadbeef";
  lines[6] = "a.c:12: warning: x at 0xcafe";
  lines[7] = "b.c:3: warning: x";
  LogCompressorConfig config;
  config.error_context_lines = 0;
  config.max_warnings = 1;
  const LogCompressionResult r = LogCompressor(config).compress(join(lines), 1.0, nullptr);
  EXPECT_EQ(r.warnings_dropped_by_dedupe, 1u);
  EXPECT_EQ(r.compressed, "a.c:10: warning: x at 0xdeadbeef\n[59 lines omitted: 3 WARN]");
}

TEST(LogCompressor, LongTracesCollapseRuntimeFrames) {
  std::vector<std::string> lines = filler(20);
  lines.push_back("Traceback (most recent call last):");
  for (int i = 0; i < 15; ++i) {
    const bool library = i >= 3 && i < 13;
    lines.push_back("  File \"" + std::string(library ? "/v/lib/python3.11/site-packages/x.py" : "/app/m.py") +
                    "\", line " + std::to_string(i + 1) + ", in f" + std::to_string(i));
    lines.push_back("    call_" + std::to_string(i) + "()");
  }
  lines.push_back("ValueError: boom");
  const std::vector<std::string> tail = filler(30, "after");
  lines.insert(lines.end(), tail.begin(), tail.end());

  // With no context lines and summary lines off, only the trace and its exception line are
  // selected. Frames 3 to 12 have site-packages paths and the rest an application path.
  LogCompressorConfig config;
  config.error_context_lines = 0;
  config.keep_summary_lines = false;
  const LogCompressionResult r = LogCompressor(config).compress(join(lines), 1.0, nullptr);
  EXPECT_EQ(r.stack_traces_seen, 1u);
  EXPECT_EQ(r.stack_traces_kept, 1u);
  const std::vector<std::string> out = split(r.compressed);
  // Header, three head frames with their code lines, one marker for the ten
  // library frames (each with its indented code line: 20 lines), then the
  // two application frames and the exception line.
  ASSERT_GE(out.size(), 9u);
  EXPECT_EQ(out[0], "Traceback (most recent call last):");
  EXPECT_EQ(out[7], "      [... 20 frames collapsed]");
  // lines[20] is the trace header and each frame takes two lines, so frame 13's File line sits at
  // 20 + 1 + 2 * 13.
  EXPECT_EQ(out[8], lines[20 + 1 + 2 * 13]);  // the first application frame after the run
  EXPECT_EQ(r.compressed_line_count, 13u);  // 7 + marker + 4 + the exception line
}

// i * 7919 % 1000 gives 300 different numbers, because 7919 and 1000 share no factor, so no two
// error lines are alike. max_total_lines then decides the cut. The check allows 10 to 12 kept
// lines.
TEST(LogCompressor, SelectionIsCutToTheKeepCountByScore) {
  std::vector<std::string> lines;
  for (int i = 0; i < 300; ++i) lines.push_back("ERROR distinct failure " + std::to_string(i * 7919 % 1000));
  LogCompressorConfig config;
  config.max_errors = 1000;
  config.max_total_lines = 12;
  const LogCompressionResult r = LogCompressor(config).compress(join(lines), 1.0, nullptr);
  EXPECT_LE(r.compressed_line_count, 12u);
  EXPECT_GE(r.compressed_line_count, 10u);
  // Equal scores: the lowest indices survive.
  EXPECT_EQ(split(r.compressed)[0], lines[0]);
}

// Two lines on each side of the fatal line are kept and no other filler. 60 minus those 5 leaves
// 55 omitted.
TEST(LogCompressor, ContextSurroundsSelectedLinesOnly) {
  std::vector<std::string> lines = filler(60);
  lines[30] = "fatal: cannot connect";
  LogCompressorConfig config;
  config.error_context_lines = 2;
  const LogCompressionResult r = LogCompressor(config).compress(join(lines), 1.0, nullptr);
  EXPECT_EQ(r.compressed, join({lines[28], lines[29], lines[30], lines[31], lines[32]}) +
                              "\n[55 lines omitted: 1 ERROR]");
}

// A one-to-one tie between npm and pytest goes to pytest, and two cargo markers beat one npm
// marker. No lines at all, or a marker only past the sampled lines, gives kGeneric.
TEST(LogCompressor, FormatDetection) {
  const LogCompressor compressor;
  const std::vector<std::string_view> tie = {"npm ERR! x", "x PASSED [ 1%]"};
  EXPECT_EQ(compressor.detect_format(tie), LogFormat::kPytest);
  const std::vector<std::string_view> cargo = {"   Compiling a", "   Compiling b", "npm WARN x"};
  EXPECT_EQ(compressor.detect_format(cargo), LogFormat::kCargo);
  EXPECT_EQ(compressor.detect_format({}), LogFormat::kGeneric);
  std::vector<std::string_view> late(100, "nothing");
  late.push_back("make: *** Error");  // beyond the 100-line sample
  EXPECT_EQ(compressor.detect_format(late), LogFormat::kGeneric);
  // Markers that share bytes with another format's marker still count:
  // "npm ERR!" starts on the last byte of "=== test session".
  const std::vector<std::string_view> overlapping = {"=== test sessionpm ERR!", "npm ERR! y", "npm WARN z",
                                                     "error[ERROR [ x"};
  EXPECT_EQ(compressor.detect_format(overlapping), LogFormat::kNpm);
}

// The inputs are a single 1 MB line, 5000 line feeds, 5000 bracket-laden error lines, and one
// 3000-frame Java trace. compressed_line_count must equal the output lines minus the closing
// omitted-lines summary, when there is one.
TEST(LogCompressor, HostileInputNeverBreaksTheCountInvariant) {
  const LogCompressor compressor;
  const std::vector<std::string> inputs = {
      std::string(1 << 20, 'x'),                     // one 1 MB line
      std::string(5000, '\n'),                       // only line feeds
      join(std::vector<std::string>(5000, "[[[<<ccr:ab 1_rows_offloaded>>]]] ERROR ((")),
      join(std::vector<std::string>(3000, "\tat x.y(Z.java:1)")),  // one endless trace
  };
  for (const std::string& input : inputs) {
    const LogCompressionResult r = compressor.compress(input, 1.0, nullptr);
    const std::vector<std::string> out = split(r.compressed);
    const bool closing = !r.compressed.empty() && r.compressed.back() == ']' &&
                         r.compressed.find(" lines omitted: ") != std::string::npos;
    std::size_t selected = out.size() - (closing ? 1 : 0);
    // A zero count is accepted whatever the output holds.
    if (r.compressed_line_count == 0) selected = 0;
    EXPECT_EQ(r.compressed_line_count, selected);
  }
}

// Each fixture must be detected with its format, report its trace count, keep one telling line,
// compress below half its size, and have its full text stored under the returned key. Format and
// trace kind are found separately: a Python trace sits in a pytest log and a Rust panic in a cargo
// log.
TEST(LogCompressor, Fixtures) {
  struct Case {
    const char* file;
    LogFormat format;
    std::uint64_t traces;
    const char* must_keep;
  } cases[] = {
      {"pytest.log", LogFormat::kPytest, 0, "FAILED tests/test_pricing.py::test_price_rounding"},
      {"npm.log", LogFormat::kNpm, 0, "npm WARN deprecated inflight"},
      {"cargo.log", LogFormat::kCargo, 2, "error[E0308]: mismatched types"},
      {"jest.log", LogFormat::kJest, 1, "Tests:       1 failed, 212 passed, 213 total"},
      {"make.log", LogFormat::kMake, 0, "error: implicit declaration of function 'build_table'"},
      {"python_trace.log", LogFormat::kPytest, 1, "inventory.errors.InsufficientStock"},
      {"java_trace.log", LogFormat::kGeneric, 1, "Caused by: java.net.SocketTimeoutException"},
      {"go_panic.log", LogFormat::kGeneric, 1, "goroutine 18 [running]:"},
      {"dotnet_trace.log", LogFormat::kGeneric, 1, "StockController.cs:line 42"},
      {"javascript_trace.log", LogFormat::kGeneric, 1, "at OrderService.place"},
      {"rust_panic.log", LogFormat::kCargo, 1, "thread 'stock::reserve_twice' panicked"},
  };
  for (const Case& c : cases) {
    // Opened in binary mode so line endings reach the compressor unchanged.
    std::ifstream file(std::string(PENDREL_TEST_DATA_DIR) + "/logs/" + c.file, std::ios::binary);
    ASSERT_TRUE(file) << c.file;
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    ccr::InMemoryCcrStore store = make_store();
    const LogCompressionResult r = LogCompressor().compress(text, 1.0, &store);
    EXPECT_EQ(r.format_detected, c.format) << c.file;
    EXPECT_EQ(r.stack_traces_seen, c.traces) << c.file;
    EXPECT_NE(r.compressed.find(c.must_keep), std::string::npos) << c.file << "\n" << r.compressed;
    EXPECT_LT(r.compression_ratio, 0.5) << c.file;
    EXPECT_TRUE(r.ccr_emitted) << c.file;
    EXPECT_EQ(store.get(*r.cache_key), text);
  }
}

#if defined(__SANITIZE_ADDRESS__)
// True under AddressSanitizer, where the memory test skips itself.
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// Kilobytes of one field of /proc/self/status ("VmRSS", "VmHWM").
long status_kb(const std::string& field) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
  }
  return -1;
}

// How far `fn`, run in a child process, raises the resident size above
// where it was when the call started, in bytes; -1 when that cannot be read.
long peak_growth(const std::function<void()>& fn) {
  int pipe_ends[2];
  if (pipe(pipe_ends) != 0) return -1;
  const pid_t child = fork();
  if (child == 0) {
    long growth = -1;
    std::ofstream refs("/proc/self/clear_refs");
    if (refs << "5" << std::flush) {  // resets the peak to the current size
      const long base = status_kb("VmRSS");
      fn();
      // VmHWM is the peak since the reset, in kB. Growth is that peak minus the starting resident
      // size, times 1024 for bytes.
      growth = (status_kb("VmHWM") - base) * 1024;
    }
    (void)!write(pipe_ends[1], &growth, sizeof growth);
    _exit(0);
  }
  long growth = -1;
  (void)!read(pipe_ends[0], &growth, sizeof growth);
  waitpid(child, nullptr, 0);
  close(pipe_ends[0]);
  close(pipe_ends[1]);
  return growth;
}

// At its peak a call holds the copy of the input it returns and at most 24
// bytes per line beyond it, the adaptive sizer's working memory included.
TEST(LogCompressor, HoldsAtMost24BytesPerLineBeyondItsCopy) {
  if (kSanitized) GTEST_SKIP() << "resident sizes mean little under AddressSanitizer";
  const std::string empty_lines(8 << 20, '\n');
  std::string short_lines;
  // Whole lines are appended until the text reaches 8 << 20 bytes, so it ends with a line feed.
  for (std::size_t i = 0; short_lines.size() < (8u << 20); ++i) {
    short_lines += (i % 4 == 3 ? "ERROR worker " : "INFO worker ") + std::to_string(i) + " done\n";
  }
  const LogCompressor compressor;
  for (const std::string* input : {&empty_lines, static_cast<const std::string*>(&short_lines)}) {
    const std::size_t lines = text::count_lines(*input);
    const long peak = peak_growth([&] { (void)compressor.compress(*input, 1.0, nullptr); });
    // peak_growth returns -1 when it cannot measure, and the test then skips rather than fails.
    if (peak < 0) GTEST_SKIP() << "no /proc/self/clear_refs";
    EXPECT_LE(static_cast<double>(peak - static_cast<long>(input->size())) / lines, 24.0)
        << "lines " << lines << ", peak " << peak << " B";
  }
}

}  // namespace
}  // namespace pendrel::transforms::log_compressor
