// The search compressor on generated 1 MB and 10 MB grep outputs, beside
// zlib level 1 on the same bytes. Target: at most 3 times the zlib time.
#include "corpus.h"
#include "core/transforms/search_compressor/search_compressor.h"
#include "harness.h"

int main() {
  using namespace pendrel;
  const transforms::search_compressor::SearchCompressor compressor;
  bench::compare_with_zlib_at_sizes(
      "search compress", {1, 10}, [](std::size_t bytes) { return bench::grep_corpus(bytes); }, 3.0,
      [&](const std::string& text) {
        return compressor.compress(text, "connection timeout retry", 1.0, nullptr).compressed.size();
      });
}
