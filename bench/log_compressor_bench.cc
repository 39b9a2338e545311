// The log compressor on generated 1 MB and 10 MB build/test logs, beside
// zlib level 1 on the same bytes. Target: at most 4 times the zlib time,
// adaptive sizer included.
#include <string>

#include "corpus.h"
#include "core/transforms/log_compressor/log_compressor.h"
#include "harness.h"

int main() {
  using namespace pendrel;
  const transforms::log_compressor::LogCompressor compressor;
  for (std::size_t megabytes : {1, 10}) {
    const std::string text = bench::log_corpus(megabytes << 20);
    const double zlib = bench::zlib_level1_seconds(text, 1.0);
    const double seconds = bench::best_seconds(
        [&] { bench::keep(compressor.compress(text, 1.0, nullptr).compressed.size()); }, 1.0);
    bench::report("log compress " + std::to_string(megabytes) + " MB", text.size(), seconds, "zlib-1", zlib, 4.0);
  }
  return 0;
}
