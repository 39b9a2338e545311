// Token counting with the published byte-pair encodings.
//
//   build/<dir>/bench/tokenizer_bench              first-use build times, and counting
//                                                  throughput over generated logs and
//                                                  JSON rows
//   build/<dir>/bench/tokenizer_bench FILE ENC...  one line per encoding for
//                                                  bench/tokenizer_bench.py:
//                                                  "<encoding> <tokens> <best seconds>
//                                                  <first-use seconds>", the best
//                                                  time being the thread's CPU time
//
// The comparison with tiktoken (target: at least 3 times its single-thread
// throughput over 10 MB of mixed text, identical counts) is in
// bench/tokenizer_bench.py, which times tiktoken on the same bytes in the same
// run and calls this binary for the native side.
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <string_view>

#include "core/tokenizer/tiktoken_impl.h"
#include "corpus.h"
#include "harness.h"

namespace {

namespace tk = pendrel::tokenizer;

const std::map<std::string_view, tk::EncodingId> kEncodings = {
    {"o200k_base", tk::EncodingId::kO200kBase},
    {"cl100k_base", tk::EncodingId::kCl100kBase},
    {"p50k_base", tk::EncodingId::kP50kBase},
    {"r50k_base", tk::EncodingId::kR50kBase},
};

double first_use_seconds(tk::EncodingId id) {
  const auto t0 = std::chrono::steady_clock::now();
  // The first count also builds the process-wide character class table.
  pendrel::bench::keep(tk::bpe_encoding(id)->count_tokens("x"));
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The least CPU time of this thread over runs of `fn` lasting `min_seconds` of
// CPU time in all (at least three runs). On a shared machine, CPU time keeps
// the comparison with tiktoken (timed the same way) independent of how often
// other processes take the processor away.
template <class Fn>
double best_thread_seconds(Fn&& fn, double min_seconds) {
  const auto now = [] {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
  };
  double best = 1e300;
  const double start = now();
  for (int runs = 0;; ++runs) {
    const double t0 = now();
    fn();
    const double t1 = now();
    best = std::min(best, t1 - t0);
    if (runs >= 2 && t1 - start >= min_seconds) return best;
  }
}

int driver_mode(const char* path, int count, char** names) {
  std::ifstream in(path, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!in.good() && !in.eof()) {
    std::fprintf(stderr, "cannot read %s\n", path);
    return 1;
  }
  for (int i = 0; i < count; ++i) {
    const auto found = kEncodings.find(names[i]);
    if (found == kEncodings.end()) {
      std::fprintf(stderr, "unknown encoding %s\n", names[i]);
      return 1;
    }
    const double build = first_use_seconds(found->second);
    const auto encoding = tk::bpe_encoding(found->second);
    std::size_t tokens = 0;
    const double seconds = best_thread_seconds([&] { tokens = encoding->count_tokens(text); }, 1.0);
    std::printf("%s %zu %.6f %.6f\n", names[i], tokens, seconds, build);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3) return driver_mode(argv[1], argc - 2, argv + 2);

  for (const auto& [name, id] : kEncodings) {
    const double seconds = first_use_seconds(id);
    std::printf("%-44s first use %7.2f ms   (target < 50 ms)%s\n",
                ("bpe_encoding " + std::string(name)).c_str(), seconds * 1e3,
                seconds < 0.05 ? "" : "  OVER TARGET");
  }
  // Throughput alone: the yardstick for counting is tiktoken, timed by
  // bench/tokenizer_bench.py on the same bytes.
  const std::string text = pendrel::bench::log_corpus(5 << 20) + pendrel::bench::json_rows_corpus(5 << 20);
  for (const auto& [name, id] : kEncodings) {
    const auto encoding = tk::bpe_encoding(id);
    std::size_t tokens = 0;
    const double seconds = pendrel::bench::best_seconds([&] { tokens = encoding->count_tokens(text); });
    std::printf("%-44s %10zu B %9.3f ms   %7.1f MB/s   %zu tokens (tiktoken comparison: tokenizer_bench.py)\n",
                ("count_tokens " + std::string(name) + " (logs+json)").c_str(), text.size(), seconds * 1e3,
                text.size() / seconds / 1e6, tokens);
  }
  return 0;
}
