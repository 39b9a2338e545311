// The diff compressor on generated 1 MB and 10 MB diffs, beside zlib level 1
// on the same bytes. Target: at most 3 times the zlib time.
#include <string>

#include "corpus.h"
#include "core/transforms/diff_compressor/diff_compressor.h"
#include "harness.h"

int main() {
  using namespace pendrel;
  const transforms::diff_compressor::DiffCompressor compressor;
  for (std::size_t megabytes : {1, 10}) {
    const std::string text = bench::diff_corpus(megabytes << 20);
    const double zlib = bench::zlib_level1_seconds(text, 1.0);
    const double seconds = bench::best_seconds(
        [&] { bench::keep(compressor.compress(text, "release expired reservations", nullptr).result.compressed.size()); },
        1.0);
    bench::report("diff compress " + std::to_string(megabytes) + " MB", text.size(), seconds, "zlib-1", zlib, 3.0);
  }
  return 0;
}
