// The log compressor on the files named on the command line (bench/real_corpus_bench.py passes
// the real logs it gathered), beside zlib level 1 on the same bytes, with the share of the
// adaptive sizer shown apart: the sizer alone on the same lines, and the compressor's ratio to
// zlib without it. Without arguments it has nothing to do.
//
// Usage: log_compressor_files_bench FILE...
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/transforms/adaptive_sizer/adaptive_sizer.h"
#include "core/transforms/log_compressor/log_compressor.h"
#include "harness.h"

int main(int argc, char** argv) {
  using namespace pendrel;
  if (argc < 2) {
    std::printf("log_compressor_files_bench: no files given (bench/real_corpus_bench.py passes its logs)\n");
    return 0;
  }
  const transforms::log_compressor::LogCompressor compressor;
  double total_compressor = 0, total_sizer = 0, total_zlib = 0;
  for (int i = 1; i < argc; ++i) {
    std::ifstream file(argv[i], std::ios::binary);
    std::stringstream buffer;
    buffer << file.rdbuf();
    const std::string text = buffer.str();
    const double zlib = bench::zlib_level1_seconds(text, 0.5);
    const double whole =
        bench::best_seconds([&] { bench::keep(compressor.compress(text, 1.0, nullptr).compressed.size()); }, 0.5);
    // The same call the compressor makes (bias 1, at least 10, at most the default 100 lines).
    const double sizer = bench::best_seconds(
        [&] { bench::keep(transforms::adaptive_keep_count_of_lines(text, 1.0, 10, 100)); }, 0.5);
    total_compressor += whole;
    total_sizer += sizer;
    total_zlib += zlib;
    std::printf("log %-40.40s %9zu B  %8.3f ms  sizer alone %8.3f ms  zlib-1 %8.3f ms  ratio %5.2f, %5.2f without the sizer\n",
                argv[i], text.size(), whole * 1e3, sizer * 1e3, zlib * 1e3, whole / zlib, (whole - sizer) / zlib);
  }
  std::printf("log all files: ratio %5.2f, %5.2f without the sizer (the sizer is %.0f%% of the time)\n",
              total_compressor / total_zlib, (total_compressor - total_sizer) / total_zlib,
              100.0 * total_sizer / total_compressor);
}
