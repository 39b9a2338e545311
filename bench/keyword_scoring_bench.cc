// Keyword scoring of every line of a generated build/test log, beside zlib
// level 1 on the same bytes. Target: scoring costs less than compressing.
#include <cstdio>
#include <string>
#include <vector>

#include "corpus.h"
#include "core/signals/keyword_detector.h"
#include "harness.h"

int main() {
  using namespace pendrel;
  const signals::KeywordDetector& detector = signals::KeywordDetector::default_instance();
  const std::string text = bench::log_corpus(4 << 20);
  const std::vector<std::string> lines = bench::split_lines(text);
  const double zlib = bench::zlib_level1_seconds(text);

  for (auto [name, context] : {std::pair{"score every line (log context)", signals::KeywordContext::kLog},
                               std::pair{"score every line (text context)", signals::KeywordContext::kText}}) {
    const double seconds = bench::best_seconds([&] {
      std::size_t flagged = 0;
      for (const std::string& line : lines) {
        flagged += detector.score(line, context).category != signals::KeywordCategory::kNone;
      }
      bench::keep(flagged);
    });
    bench::report(name, text.size(), seconds, "zlib-1", zlib, 1.0);
  }
  return 0;
}
