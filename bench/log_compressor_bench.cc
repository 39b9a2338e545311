// The log compressor on generated 1 MB and 10 MB build/test logs, beside
// zlib level 1 on the same bytes. Target: at most 4 times the zlib time,
// adaptive sizer included.
#include "corpus.h"
#include "core/transforms/log_compressor/log_compressor.h"
#include "harness.h"

int main() {
  using namespace pendrel;
  const transforms::log_compressor::LogCompressor compressor;
  bench::compare_with_zlib_at_sizes(
      "log compress", {1, 10}, [](std::size_t bytes) { return bench::log_corpus(bytes); }, 4.0,
      [&](const std::string& text) { return compressor.compress(text, 1.0, nullptr).compressed.size(); });
}
