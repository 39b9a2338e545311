// What the fuzz targets share: a check that stops the run with a message when
// an invariant breaks, and small helpers over the texts they compare.
#pragma once

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/ccr/cache_key.h"

// Stops the fuzzer (which then saves the input as a crash) when `condition`
// is false.
#define FUZZ_CHECK(condition)                                                            \
  do {                                                                                   \
    if (!(condition)) {                                                                  \
      std::fprintf(stderr, "%s:%d: invariant broken: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                      \
    }                                                                                    \
  } while (0)

namespace pendrel::fuzz {

// The pieces of `text` between line feeds (a final line feed gives a last,
// empty piece; an empty text is one empty piece).
inline std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\n') continue;
    lines.push_back(text.substr(start, i - start));
    start = i + 1;
  }
  lines.push_back(text.substr(start));
  return lines;
}

// True when `part` is a view into the bytes of `whole`.
inline bool points_into(std::string_view part, std::string_view whole) {
  if (part.empty()) return true;
  const char* begin = whole.data();
  return part.data() >= begin && part.data() + part.size() <= begin + whole.size();
}

// `text` without a last line that starts with `prefix` (the retrieval line a
// compressor appends after a line feed); unchanged when there is none.
inline std::string_view without_last_line(std::string_view text, std::string_view prefix) {
  const std::size_t at = text.rfind('\n');
  if (at == std::string_view::npos || text.substr(at + 1).substr(0, prefix.size()) != prefix) return text;
  return text.substr(0, at);
}

// Checks what a line compressor's CCR step left behind: a cache key exactly
// when the step ran, and then a single put of the whole input under that key.
template <class Store>
void check_ccr_step(const Store& store, bool emitted, const std::optional<std::string>& cache_key,
                    std::string_view input) {
  FUZZ_CHECK(emitted == cache_key.has_value());
  if (!emitted) {
    FUZZ_CHECK(store.puts().empty());
    return;
  }
  FUZZ_CHECK(*cache_key == ccr::compute_cache_key(input));
  FUZZ_CHECK(store.puts().size() == 1);
  FUZZ_CHECK(store.puts()[0].first == *cache_key && store.puts()[0].second == input);
}

}  // namespace pendrel::fuzz
