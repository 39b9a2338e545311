// adaptive_keep_count over 1 MB of log lines and 1 MB of JSON rows, against
// zlib level 1 on the same bytes (the items joined by line feeds).
// Target: at most 3 times the zlib time.
//
//   build/<dir>/bench/adaptive_sizer_bench
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "core/transforms/adaptive_sizer.h"
#include "harness.h"

namespace {

namespace as = pendrel::transforms::adaptive_sizer;

constexpr std::size_t kTargetBytes = 1 << 20;

class Rng {
 public:
  explicit Rng(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() {
    state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
    return state_ >> 29;
  }
  std::size_t below(std::size_t n) { return static_cast<std::size_t>(next() % n); }
  template <class T, std::size_t N>
  const T& pick(const T (&options)[N]) {
    return options[below(N)];
  }

 private:
  std::uint64_t state_;
};

std::string two_digits(std::size_t v) { return (v < 10 ? "0" : "") + std::to_string(v); }

std::string hex_id(Rng& rng, int digits) {
  static const char kHex[] = "0123456789abcdef";
  std::string s;
  for (int i = 0; i < digits; ++i) s.push_back(kHex[rng.below(16)]);
  return s;
}

// Server and build log lines: timestamps, levels, components, request ids,
// latencies, paths, a few warnings, errors and stack frames.
std::vector<std::string> log_lines() {
  static const char* const kLevels[] = {"INFO", "INFO", "INFO", "INFO", "DEBUG", "DEBUG",
                                        "WARN", "ERROR"};
  static const char* const kComponents[] = {"http.server", "db.pool", "auth.session",
                                            "cache.redis", "worker.queue", "scheduler"};
  static const char* const kPaths[] = {"/api/v1/users", "/api/v1/orders", "/healthz",
                                       "/api/v2/search", "/static/app.js", "/api/v1/login"};
  static const char* const kMethods[] = {"GET", "GET", "POST", "PUT", "DELETE"};
  static const char* const kWarnings[] = {"slow query detected", "retrying connection",
                                          "cache miss ratio high", "deprecated endpoint used"};
  static const char* const kErrors[] = {"connection refused", "timeout waiting for lock",
                                        "null pointer in handler", "permission denied"};
  Rng rng(7);
  std::vector<std::string> lines;
  std::size_t total = 0;
  for (std::size_t i = 0; total < kTargetBytes; ++i) {
    std::string line = "2024-05-" + two_digits(1 + i / 40000) + "T" + two_digits(i / 3600 % 24) +
                       ":" + two_digits(i / 60 % 60) + ":" + two_digits(i % 60) + "." +
                       std::to_string(100 + rng.below(900)) + "Z ";
    const std::string level = rng.pick(kLevels);
    line += level + " [" + rng.pick(kComponents) + "] ";
    if (level == "ERROR") {
      line += std::string(rng.pick(kErrors)) + " request_id=" + hex_id(rng, 16);
      lines.push_back(line);
      total += line.size() + 1;
      for (int f = 0; f < 3; ++f) {
        std::string frame = "    at com.example.service.Handler" + std::to_string(rng.below(20)) +
                            ".process(Handler.java:" + std::to_string(10 + rng.below(400)) + ")";
        total += frame.size() + 1;
        lines.push_back(std::move(frame));
      }
      continue;
    }
    if (level == "WARN") {
      line += std::string(rng.pick(kWarnings)) + " duration_ms=" + std::to_string(rng.below(5000));
    } else {
      line += std::string(rng.pick(kMethods)) + " " + rng.pick(kPaths) + "/" +
              std::to_string(rng.below(100000)) + " status=" +
              (rng.below(20) == 0 ? "404" : "200") + " latency=" + std::to_string(rng.below(900)) +
              "ms user=" + std::to_string(rng.below(5000)) + " trace=" + hex_id(rng, 8);
    }
    total += line.size() + 1;
    lines.push_back(std::move(line));
  }
  return lines;
}

// Compact JSON rows as a JSON compressor serialises them.
std::vector<std::string> json_rows() {
  static const char* const kNames[] = {"alice", "bob", "carol", "dave", "erin", "frank",
                                       "grace", "heidi", "ivan", "judy"};
  static const char* const kStatus[] = {"active", "active", "active", "suspended", "pending"};
  static const char* const kCities[] = {"Berlin", "Lisbon", "Osaka", "Toronto", "Nairobi",
                                        "Lima"};
  static const char* const kTags[] = {"\"beta\"", "\"admin\"", "\"trial\"", "\"vip\"",
                                      "\"internal\""};
  Rng rng(11);
  std::vector<std::string> rows;
  std::size_t total = 0;
  for (std::size_t i = 0; total < kTargetBytes; ++i) {
    const std::string name = rng.pick(kNames);
    std::string row = "{\"id\":" + std::to_string(100000 + i) + ",\"name\":\"" + name + " " +
                      std::string(1, static_cast<char>('A' + rng.below(26))) + ".\",\"email\":\"" +
                      name + std::to_string(rng.below(1000)) + "@example.com\",\"status\":\"" +
                      rng.pick(kStatus) + "\",\"city\":\"" + rng.pick(kCities) +
                      "\",\"score\":" + std::to_string(rng.below(10000)) + "." +
                      std::to_string(rng.below(100)) + ",\"created_at\":\"2024-0" +
                      std::to_string(1 + rng.below(9)) + "-" + two_digits(1 + rng.below(28)) +
                      "T" + two_digits(rng.below(24)) + ":" + two_digits(rng.below(60)) +
                      ":00Z\",\"tags\":[" + rng.pick(kTags) + "," + rng.pick(kTags) +
                      "],\"session\":\"" + hex_id(rng, 12) + "\"}";
    total += row.size() + 1;
    rows.push_back(std::move(row));
  }
  return rows;
}

void run(const char* name, const std::vector<std::string>& items) {
  const std::vector<std::string_view> views(items.begin(), items.end());
  std::string joined;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) joined.push_back('\n');
    joined += items[i];
  }
  // The machine is shared: yardstick and subject are timed in alternating
  // rounds and each keeps its best, so both see the same conditions.
  std::size_t result = 0;
  double zlib = 1e300;
  double sizer = 1e300;
  for (int round = 0; round < 6; ++round) {
    zlib = std::min(zlib, pendrel::bench::zlib_level1_seconds(joined, 0.1));
    sizer = std::min(sizer, pendrel::bench::best_seconds(
                                [&] {
                                  result = pendrel::transforms::adaptive_keep_count(
                                      std::span<const std::string_view>(views), 1.0, 10,
                                      std::nullopt);
                                  pendrel::bench::keep(result);
                                },
                                0.1));
  }
  pendrel::bench::report(std::string("adaptive_keep_count ") + name, joined.size(), sizer,
                         "zlib-1", zlib, 3.0);
  // Where the time goes (each part timed alone).
  const double fingerprints = pendrel::bench::best_seconds(
      [&] { pendrel::bench::keep(as::simhash64_all(views).size()); }, 0.2);
  const std::vector<std::uint64_t> fps = as::simhash64_all(views);
  std::size_t groups = 0;
  const double grouping = pendrel::bench::best_seconds(
      [&] { pendrel::bench::keep(groups = as::count_near_duplicate_groups(fps, 3)); }, 0.2);
  const double deflate =
      pendrel::bench::best_seconds([&] { pendrel::bench::keep(as::compressed_size(joined)); }, 0.2);
  std::printf("  items %zu, groups %zu, keep %zu; parts: fingerprints %.3f ms, grouping %.3f ms, "
              "one deflate of the whole %.3f ms\n",
              items.size(), groups, result, fingerprints * 1e3, grouping * 1e3, deflate * 1e3);
}

}  // namespace

int main() {
  run("logs 1MB", log_lines());
  run("json rows 1MB", json_rows());
  return 0;
}
