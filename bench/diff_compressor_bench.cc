// The diff compressor on generated 1 MB and 10 MB diffs, beside zlib level 1
// on the same bytes. Target: at most 3 times the zlib time.
#include "corpus.h"
#include "core/transforms/diff_compressor/diff_compressor.h"
#include "harness.h"

int main() {
  using namespace pendrel;
  const transforms::diff_compressor::DiffCompressor compressor;
  bench::compare_with_zlib_at_sizes(
      "diff compress", {1, 10}, [](std::size_t bytes) { return bench::diff_corpus(bytes); }, 3.0,
      [&](const std::string& text) {
        return compressor.compress(text, "release expired reservations", nullptr).result.compressed.size();
      });
}
