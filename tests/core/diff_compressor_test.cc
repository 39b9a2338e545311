/*
 * Tests the diff compressor on small diffs built line by line: hunk, file_section and padded
 * produce git-style sections, parse_diff splits text into preamble, files and hunks, and compress
 * rewrites a whole diff from a config, the text, a context string and an optional store. The cases
 * cover pass-through below the line floor or with no "diff" section, per-file hunk budgets that
 * always keep the first and last hunks, context trimming, mode and binary normalisation, a cap on
 * files, hunk scoring, the retrieval line and its skip reasons, and the single log event per call.
 */
#include "tests/core/collecting_sink.h"
#include "core/transforms/diff_compressor/diff_compressor.h"

#include <gtest/gtest.h>

#include <charconv>
#include <chrono>
#include <sstream>
#include <string>
#include <vector>

#include "core/ccr/backends/in_memory.h"
#include "core/ccr/cache_key.h"
#include "core/log/log.h"

namespace pendrel::transforms::diff_compressor {
namespace {

// Joins with "\n" and adds no trailing newline, so split(join(v)) gives v back.
std::string join(const std::vector<std::string>& lines) {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) out += (i ? "\n" : "") + lines[i];
  return out;
}

// Splits on every '\n'; a trailing newline yields a final empty piece, e.g. "a\nb\n" gives {"a",
// "b", ""}.
std::vector<std::string> split(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find('\n', start);
    out.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) return out;
    start = end + 1;
  }
}

// A hunk at `start` of `context_before` context lines, one change pair and
// `context_after` more context lines.
std::vector<std::string> hunk(int start, const std::string& change, int context_before = 3, int context_after = 3) {
  // The header always claims 7 lines per side, which matches only the defaults: 3 context + 1
  // changed + 3 context. Trailing context reads "ctx after N" so it never repeats a leading line.
  std::vector<std::string> lines = {"@@ -" + std::to_string(start) + ",7 +" + std::to_string(start) + ",7 @@"};
  for (int i = 0; i < context_before; ++i) lines.push_back(" ctx " + std::to_string(start + i));
  lines.push_back("-old " + change);
  lines.push_back("+new " + change);
  for (int i = 0; i < context_after; ++i) lines.push_back(" ctx after " + std::to_string(start + i));
  return lines;
}

// Git header, index line and the ---/+++ pair come before the hunks, the layout compress treats as
// one file section.
std::vector<std::string> file_section(const std::string& name, const std::vector<std::vector<std::string>>& hunks) {
  std::vector<std::string> lines = {"diff --git a/" + name + " b/" + name, "index 1111111..2222222 100644",
                                    "--- a/" + name, "+++ b/" + name};
  for (const auto& h : hunks) lines.insert(lines.end(), h.begin(), h.end());
  return lines;
}

std::vector<std::string> padded(std::vector<std::string> lines, std::size_t at_least = 60) {
  // Extra files keep the diff above the pass-through floor without
  // touching the file under test.
  for (int i = 0; lines.size() < at_least; ++i) {
    // Each pad file adds 13 lines (4 header + 9 hunk lines); a 31-line section gets three of them,
    // reaching 70.
    const auto extra = file_section("pad" + std::to_string(i) + ".txt", {hunk(1, "pad")});
    lines.insert(lines.end(), extra.begin(), extra.end());
  }
  return lines;
}

// Lines before the first "diff" line form the preamble; each "diff" line, git or combined, opens a
// file.
TEST(DiffParser, SectionsHeadersAndCounts) {
  const std::vector<std::string> text = {
      "From 1234 Mon Sep 17 00:00:00 2001",       // preamble
      "diff --git a/old.py b/new.py",
      "similarity index 90%",
      "rename from old.py",
      "rename to new.py",
      "index 1..2 100644",
      "--- a/old.py",
      "+++ b/new.py",
      "@@ -1,3 +1,3 @@ def f():",
      " keep",
      "-gone",
      "+added",
      "",
      "\\ No newline at end of file",
      "diff --cc merged.py",
      "@@@ -1,2 -1,2 +1,3 @@@",
      "++both",
      "diff --git a/img.png b/img.png",
      "new file mode 100755",
      "Binary files /dev/null and b/img.png differ",
  };
  std::vector<std::string_view> views(text.begin(), text.end());
  const ParsedDiff diff = parse_diff(views);
  ASSERT_EQ(diff.preamble.size(), 1u);
  ASSERT_EQ(diff.files.size(), 3u);
  const DiffFile& renamed = diff.files[0];
  EXPECT_TRUE(renamed.renamed_or_copied);
  // Three of the four lines between the diff line and "---" count as extended headers.
  EXPECT_EQ(renamed.extended_headers.size(), 3u);
  // label() joins the --- and +++ lines with " -> "; the binary file has neither, hence " -> "
  // alone below.
  EXPECT_EQ(renamed.label(), "--- a/old.py -> +++ b/new.py");
  ASSERT_EQ(renamed.hunks.size(), 1u);
  const DiffHunk& h = renamed.hunks[0];
  EXPECT_EQ(h.body.size(), 5u);  // the marker line is kept
  EXPECT_EQ(h.additions, 1u);
  EXPECT_EQ(h.deletions, 1u);
  EXPECT_EQ(h.context, 2u);      // " keep" and the empty line
  EXPECT_EQ(diff.files[1].hunks.size(), 1u);  // combined hunk header
  EXPECT_TRUE(diff.files[2].binary);
  EXPECT_TRUE(diff.files[2].new_file);
  EXPECT_EQ(diff.files[2].label(), " -> ");
}

TEST(DiffCompressor, PassThroughPaths) {
  // 49 one-line additions fall under the default floor, so the text comes back unchanged with
  // ratio 1.0 and the floor named as the skip reason.
  const std::string short_diff = join(std::vector<std::string>(49, "+x"));
  const DiffCompression a = compress({}, short_diff, "", nullptr);
  EXPECT_EQ(a.result.compressed, short_diff);
  EXPECT_EQ(a.stats.ccr_skipped_reason, "input below min_lines_for_ccr");
  EXPECT_EQ(a.stats.compression_ratio, 1.0);
  EXPECT_EQ(a.result.compressed_line_count, 49u);

  // 2 + 6 × 9 = 56 lines is over the floor, yet with no "diff" line no section is parsed and the
  // text passes through.
  std::vector<std::string> bare = {"--- a/x.py", "+++ b/x.py"};
  for (int i = 0; i < 6; ++i) {
    const auto h = hunk(i * 10 + 1, "c");
    bare.insert(bare.end(), h.begin(), h.end());
  }
  const DiffCompression b = compress({}, join(bare), "", nullptr);
  EXPECT_EQ(b.result.compressed, join(bare));
  EXPECT_EQ(b.stats.ccr_skipped_reason, "no diff sections parsed");
  EXPECT_EQ(b.result.files_affected, 0u);
}

TEST(DiffCompressor, TwelveHunksKeepFirstLastAndEightBest) {
  std::vector<std::vector<std::string>> hunks;
  // Hunk 6 (i == 5) carries "raise error", which scores above the "plain" hunks.
  for (int i = 0; i < 12; ++i) hunks.push_back(hunk(i * 20 + 1, i == 5 ? "raise error" : "plain"));
  DiffCompressorConfig config;
  // With the retrieval line off, the summary line is the last output line.
  config.enable_ccr = false;
  const DiffCompression out = compress(config, join(file_section("a.py", hunks)), "", nullptr);
  EXPECT_EQ(out.result.hunks_kept, 10u);
  EXPECT_EQ(out.result.hunks_removed, 2u);
  EXPECT_EQ(out.stats.hunks_dropped_per_file.at("--- a/a.py -> +++ b/a.py"), 2u);
  const std::vector<std::string> lines = split(out.result.compressed);
  // The totals count all twelve input hunks, one addition and one deletion each, not only the ten
  // kept.
  EXPECT_EQ(lines.back(), "[1 files changed, +12 -12 lines, 2 hunks omitted]");
  // Kept: hunks 1..9 (equal scores keep input order; hunk 6 scores higher),
  // and hunk 12; hunks 10 and 11 dropped. Output in start-line order.
  std::vector<std::string> headers;
  for (const std::string& line : lines) {
    if (line.starts_with("@@")) headers.push_back(line);
  }
  ASSERT_EQ(headers.size(), 10u);
  EXPECT_EQ(headers.front(), "@@ -1,7 +1,7 @@");
  // headers[8] is hunk 9, starting at 8 × 20 + 1 = 161; the last is hunk 12 at 221.
  EXPECT_EQ(headers[8], "@@ -161,7 +161,7 @@");
  EXPECT_EQ(headers.back(), "@@ -221,7 +221,7 @@");
}

TEST(DiffCompressor, HunkBudgetOfOneStillKeepsFirstAndLast) {
  DiffCompressorConfig config;
  config.max_hunks_per_file = 1;
  const auto lines = padded(file_section("a.py", {hunk(1, "a"), hunk(50, "b"), hunk(90, "c")}));
  const DiffCompression out = compress(config, join(lines), "", nullptr);
  EXPECT_NE(out.result.compressed.find("@@ -1,7 +1,7 @@"), std::string::npos);
  EXPECT_EQ(out.result.compressed.find("@@ -50,7 +50,7 @@"), std::string::npos);
  EXPECT_NE(out.result.compressed.find("@@ -90,7 +90,7 @@"), std::string::npos);
  EXPECT_EQ(out.result.hunks_removed, 1u);
}

TEST(DiffCompressor, ASingleHunkIsKeptOnceWhateverTheBudget) {
  // For budgets 0 and 1 alike, a lone hunk is both first and last and must appear exactly once.
  for (const std::uint64_t budget : {0u, 1u}) {
    DiffCompressorConfig config;
    config.max_hunks_per_file = budget;
    config.enable_ccr = false;
    const auto lines = padded(file_section("a.py", {hunk(7, "only")}));
    const DiffCompression out = compress(config, join(lines), "", nullptr);
    const std::string& text = out.result.compressed;
    const std::size_t first = text.find("@@ -7,7 +7,7 @@");
    ASSERT_NE(first, std::string::npos) << budget;
    EXPECT_EQ(text.find("@@ -7,7 +7,7 @@", first + 1), std::string::npos) << budget;
    EXPECT_EQ(out.result.hunks_kept, out.stats.hunks_total) << budget;  // every file here has one hunk
    EXPECT_EQ(out.result.hunks_removed, 0u) << budget;
  }
}

TEST(DiffCompressor, ContextIsTrimmedAroundChanges) {
  std::vector<std::string> body = {"@@ -1,30 +1,30 @@ header stays"};
  // Thirty lines with one change at index 15; everything else is context far from it.
  for (int i = 0; i < 30; ++i) body.push_back(i == 15 ? "+changed" : " same " + std::to_string(i));
  const auto lines = padded(file_section("a.py", {body}));
  const DiffCompression out = compress({}, join(lines), "", nullptr);
  const std::vector<std::string> got = split(out.result.compressed);
  const auto at = std::find(got.begin(), got.end(), "@@ -1,30 +1,30 @@ header stays");
  ASSERT_NE(at, got.end());
  // Two context lines survive on each side of the change and the rest is cut, so the next file's
  // diff line follows at once; the header text is kept even though its counts no longer match.
  EXPECT_EQ(std::vector<std::string>(at + 1, at + 6),
            (std::vector<std::string>{" same 13", " same 14", "+changed", " same 16", " same 17"}));
  EXPECT_EQ(at[6], "diff --git a/pad0.txt b/pad0.txt");
}

TEST(DiffCompressor, ModeLinesAndBinaryNoticesAreNormalised) {
  std::vector<std::string> lines = {"diff --git a/run.sh b/run.sh", "new file mode 100755", "--- /dev/null",
                                    "+++ b/run.sh"};
  const auto h = hunk(1, "echo");
  lines.insert(lines.end(), h.begin(), h.end());
  for (const char* l : {"diff --git a/img.png b/img.png", "deleted file mode 100644",
                               "Binary files a/img.png and /dev/null differ", "--- a/img.png", "+++ /dev/null"}) {
    lines.push_back(l);
  }
  const DiffCompression out = compress({}, join(padded(lines)), "", nullptr);
  const std::string& text = out.result.compressed;
  // New-file mode 100755 becomes 100644 and is recorded with the file label and the original line;
  // the deleted file's 100644 line is left as is and not recorded, hence size 1.
  EXPECT_NE(text.find("diff --git a/run.sh b/run.sh\nnew file mode 100644\n--- /dev/null"), std::string::npos);
  // The binary notice becomes "Binary files differ" and the ---/+++ pair after it disappears.
  EXPECT_NE(text.find("diff --git a/img.png b/img.png\ndeleted file mode 100644\nBinary files differ\n"),
            std::string::npos);
  EXPECT_EQ(text.find("--- a/img.png"), std::string::npos);
  ASSERT_EQ(out.stats.file_mode_normalizations.size(), 1u);
  EXPECT_EQ(out.stats.file_mode_normalizations[0],
            (std::pair<std::string, std::string>{"--- /dev/null -> +++ b/run.sh", "new file mode 100755"}));
  EXPECT_EQ(out.stats.binary_files_simplified,
            std::vector<std::string>{"Binary files a/img.png and /dev/null differ"});
}

TEST(DiffCompressor, FilesBeyondTheCapAreDroppedBySize) {
  std::vector<std::string> lines;
  for (int f = 0; f < 25; ++f) {
    std::vector<std::vector<std::string>> hunks;
    // File f gets f % 5 + 1 hunks, so each group of five holds 1+2+3+4+5 = 15 and the whole diff
    // 75.
    for (int h = 0; h <= f % 5; ++h) hunks.push_back(hunk(h * 20 + 1, "c"));
    const auto section = file_section(std::string("f") + std::to_string(f) + ".py", hunks);
    lines.insert(lines.end(), section.begin(), section.end());
  }
  const DiffCompression out = compress({}, join(lines), "", nullptr);
  // Files with one hunk (f % 5 == 0) have the fewest changes: dropped, in input order.
  EXPECT_EQ(out.stats.files_dropped,
            (std::vector<std::string>{"--- a/f0.py -> +++ b/f0.py", "--- a/f5.py -> +++ b/f5.py",
                                      "--- a/f10.py -> +++ b/f10.py", "--- a/f15.py -> +++ b/f15.py",
                                      "--- a/f20.py -> +++ b/f20.py"}));
  // Twenty files survive the default cap; hunks_total still counts the dropped files' five hunks,
  // while hunks_dropped stays 0 because hunks of a dropped file are not counted as dropped hunks.
  EXPECT_EQ(out.stats.files_kept, 20u);
  EXPECT_EQ(out.stats.hunks_total, 75u);
  EXPECT_EQ(out.stats.hunks_dropped, 0u);
  EXPECT_EQ(out.result.compressed.find("diff --git a/f0.py"), std::string::npos);
}

TEST(DiffCompressor, ScoresSizeContextAndKeywords) {
  DiffHunk h;
  std::vector<std::string_view> body = {"+Connect to the DATABASE", "-old \xe6\x95\xb0\xe6\x8d\xae\xe5\xba\x93", " fixme later"};
  h.body = text::LineList(body);
  h.additions = 1;
  h.deletions = 1;
  EXPECT_DOUBLE_EQ(score_hunk(h, {}, {}), 0.06 + 0.3);                              // size + keyword once
  // Context words match regardless of ASCII case, so "database" finds "DATABASE", adding 0.2 for
  // each listed occurrence.
  EXPECT_DOUBLE_EQ(score_hunk(h, {"database", "database"}, {}), 0.06 + 0.4 + 0.3);  // repeated words count again
  // The third list is matched as raw bytes against the deleted line and adds 0.2 like a context
  // word.
  EXPECT_DOUBLE_EQ(score_hunk(h, {"database"}, {"\xe6\x95\xb0\xe6\x8d\xae"}), 0.06 + 0.2 + 0.2 + 0.3);
  h.additions = 50;
  // Fifty-one changed lines plus three matching words would pass 1.0, which is the cap.
  EXPECT_DOUBLE_EQ(score_hunk(h, {"database", "connect", "later"}, {}), 1.0);  // capped
}

TEST(DiffCompressor, CcrReasonsAndRetrievalLine) {
  std::vector<std::vector<std::string>> hunks;
  // Ten context lines per side make each hunk 21 lines, so trimming cuts enough for the ratio to
  // pass the default threshold and the retrieval line to be written.
  for (int i = 0; i < 12; ++i) hunks.push_back(hunk(i * 20 + 1, "x", 10, 10));
  const std::string text = join(file_section("a.py", hunks));
  ccr::InMemoryCcrStore store(1000, std::chrono::seconds(1800));
  const DiffCompression out = compress({}, text, "", &store);
  ASSERT_TRUE(out.result.cache_key);
  // The key is computed over the whole original text, and the store keeps that text under it.
  EXPECT_EQ(*out.result.cache_key, ccr::compute_cache_key(text));
  EXPECT_EQ(store.get(*out.result.cache_key), text);
  EXPECT_TRUE(out.result.compressed.ends_with("\n[" + std::to_string(out.stats.input_lines) + " lines compressed to " +
                                              std::to_string(out.stats.output_lines) +
                                              ". Retrieve full diff: hash=" + *out.result.cache_key + "]"));
  EXPECT_TRUE(out.stats.cache_key_emitted);
  EXPECT_TRUE(compress({}, text, "", nullptr).result.cache_key);  // emitted without a store too

  DiffCompressorConfig off;
  off.enable_ccr = false;
  EXPECT_EQ(compress(off, text, "", nullptr).stats.ccr_skipped_reason, "ccr disabled");
  DiffCompressorConfig strict;
  // A threshold of 0.1 is under the achieved ratio, so no key is emitted.
  strict.min_compression_ratio_for_ccr = 0.1;
  const DiffCompression kept = compress(strict, text, "", nullptr);
  // The expected reason formats the ratio with %.3f, as the compressor must.
  EXPECT_EQ(kept.stats.ccr_skipped_reason, "compression ratio " + [&] {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.3f", kept.stats.compression_ratio);
    return std::string(buffer);
  }() + " above threshold 0.100");
  EXPECT_FALSE(kept.result.cache_key);

  // A threshold of any size is written whole.
  DiffCompressorConfig huge;
  // -1e300 written with three decimals runs to over 300 digits, far beyond the 32-byte buffer
  // above; from_chars must read all of it back to exactly -1e300.
  huge.min_compression_ratio_for_ccr = -1e300;
  const std::string reason = *compress(huge, text, "", nullptr).stats.ccr_skipped_reason;
  const std::string_view threshold = std::string_view(reason).substr(reason.find("threshold ") + 10);
  double value = 0;
  const auto parsed = std::from_chars(threshold.data(), threshold.data() + threshold.size(), value);
  EXPECT_EQ(parsed.ptr, threshold.data() + threshold.size()) << reason;
  EXPECT_EQ(value, -1e300);
  EXPECT_TRUE(threshold.ends_with(".000"));
}

TEST(DiffCompressor, ResultRatiosAndEstimates) {
  DiffCompressionResult r;
  // An empty result, with no lines counted, reports ratio 1.0.
  EXPECT_EQ(r.compression_ratio(), 1.0);
  r.original_line_count = 100;
  r.compressed_line_count = 40;
  // 60 saved lines give 600, ten tokens per line; growing to 120 lines gives 0, not a wrapped
  // value.
  EXPECT_EQ(r.tokens_saved_estimate(), 600u);
  r.compressed_line_count = 120;
  EXPECT_EQ(r.tokens_saved_estimate(), 0u);
}

using test_support::CollectingSink;

TEST(DiffCompressor, EmitsOneFinishEventPerCall) {
  CollectingSink sink;
  log::set_sink(&sink, log::Level::kDebug);
  // One-line input that is not a diff still logs exactly one finish record.
  compress({}, "short", "", nullptr);
  // Reset before the ASSERT below, so an early return cannot leave this stack sink installed.
  log::set_sink(nullptr, log::Level::kError);
  ASSERT_EQ(sink.texts.size(), 1u);
  EXPECT_EQ(sink.targets[0], "diff_compressor");
  EXPECT_TRUE(sink.texts[0].starts_with("diff_compressor finished input_lines=1 output_lines=1 compression_ratio=1 "
                                        "files_total=0 files_kept=0 files_dropped=0 hunks_total=0"));
  EXPECT_TRUE(sink.texts[0].ends_with("cache_key_emitted=false file_mode_normalizations=0 binary_files_simplified=0"));
}

TEST(DiffCompressor, HostileInput) {
  std::vector<std::string> many;
  // 100,000 three-line files with no ---/+++ pair stress section and file counting.
  for (int f = 0; f < 100000; ++f) {
    many.push_back("diff --git a/f" + std::to_string(f) + " b/f" + std::to_string(f));
    many.push_back("@@ -1 +1 @@");
    many.push_back("+x");
  }
  // Also a CR-terminated diff line repeated 200 times, a hunk header claiming 3 lines with only
  // one, and 100 lines of @ and sign noise.
  const std::vector<std::string> inputs = {
      join(many),
      join(std::vector<std::string>(200, "diff --git a/x b/x\r")),
      join(padded({"diff --git a/x b/x", "@@ -1,3 +1,3 @@", "+a"})),  // truncated hunk
      join(std::vector<std::string>(100, "@@@@@@@@ -- +++ ---")),
  };
  for (const std::string& input : inputs) {
    const DiffCompression out = compress({}, input, "context", nullptr);
    // compressed_line_count excludes the retrieval line, so one piece is subtracted when a key was
    // emitted.
    const std::size_t pieces = split(out.result.compressed).size() - (out.result.cache_key ? 1 : 0);
    EXPECT_EQ(out.result.compressed_line_count, pieces);
  }
}

}  // namespace
}  // namespace pendrel::transforms::diff_compressor
