// adaptive_keep_count over generated log lines (1 MB and 10 MB) and 1 MB of
// JSON rows, against zlib level 1 on the same bytes (the items joined by line
// feeds). Target: at most 3 times the zlib time at every size.
//
//   build/<dir>/bench/adaptive_sizer_bench
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "core/transforms/adaptive_sizer/adaptive_sizer.h"
#include "core/transforms/adaptive_sizer/bigram_curve.h"
#include "core/transforms/adaptive_sizer/decision.h"
#include "core/transforms/adaptive_sizer/gram_fingerprints.h"
#include "core/transforms/adaptive_sizer/near_duplicates.h"
#include "corpus.h"
#include "harness.h"

namespace {

namespace as = pendrel::transforms::adaptive_sizer;

void run(const char* name, const std::string& text) {
  const std::vector<std::string> items = pendrel::bench::split_lines(text);
  const std::vector<std::string_view> views(items.begin(), items.end());
  std::string joined;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) joined.push_back('\n');
    joined += items[i];
  }
  // The machine is shared: yardstick and subject are timed in alternating
  // rounds and each keeps its best, so both see the same conditions.
  const double round_seconds = joined.size() > (4 << 20) ? 0.4 : 0.1;
  std::size_t result = 0;
  double zlib = 1e300;
  double sizer = 1e300;
  for (int round = 0; round < 6; ++round) {
    zlib = std::min(zlib, pendrel::bench::zlib_level1_seconds(joined, round_seconds));
    sizer = std::min(sizer, pendrel::bench::best_seconds(
                                [&] {
                                  result = pendrel::transforms::adaptive_keep_count(
                                      std::span<const std::string_view>(views), 1.0, 10,
                                      std::nullopt);
                                  pendrel::bench::keep(result);
                                },
                                round_seconds));
  }
  pendrel::bench::report(std::string("adaptive_keep_count ") + name, joined.size(), sizer,
                         "zlib-1", zlib, 3.0);
  // The call the log compressor makes: at least 10, at most 100 lines, read
  // from the text.
  double capped = 1e300;
  for (int round = 0; round < 3; ++round) {
    capped = std::min(capped, pendrel::bench::best_seconds(
                                  [&] {
                                    pendrel::bench::keep(pendrel::transforms::adaptive_keep_count_of_lines(
                                        joined, 1.0, 10, 100));
                                  },
                                  round_seconds));
  }
  pendrel::bench::report(std::string("  the log compressor's call, ") + name, joined.size(), capped,
                         "zlib-1", zlib, 3.0);
  // Where the time goes (each part timed alone, on fresh working storage).
  const double fingerprints = pendrel::bench::best_seconds(
      [&] { pendrel::bench::keep(as::simhash64_all(views).size()); }, round_seconds);
  const std::vector<std::uint64_t> fps = as::simhash64_all(views);
  std::size_t groups = 0;
  const double grouping = pendrel::bench::best_seconds(
      [&] { pendrel::bench::keep(groups = as::count_near_duplicate_groups(fps, 3)); },
      round_seconds);
  const double curve = pendrel::bench::best_seconds(
      [&] { pendrel::bench::keep(as::bigram_discovery_curve_fast(views).back()); }, round_seconds);
  const double deflate = pendrel::bench::best_seconds(
      [&] { pendrel::bench::keep(as::compressed_size(joined)); }, round_seconds);
  std::printf("  items %zu, groups %zu, keep %zu; parts: fingerprints %.3f ms, grouping %.3f ms, "
              "bigram curve %.3f ms, one deflate of the whole %.3f ms\n",
              items.size(), groups, result, fingerprints * 1e3, grouping * 1e3, curve * 1e3,
              deflate * 1e3);
}

}  // namespace

int main() {
  run("logs 1MB", pendrel::bench::log_corpus(1 << 20));
  run("json rows 1MB", pendrel::bench::json_rows_corpus(1 << 20));
  run("logs 10MB", pendrel::bench::log_corpus(10 << 20));
  return 0;
}
