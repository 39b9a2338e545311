/*
 * Generates the benchmark corpora from a seeded std::mt19937_64, so the same seed gives the same
 * bytes. The size-driven generators append whole lines, blocks or files until the output reaches
 * the requested byte count, so they can overshoot by the last unit appended. The row-driven JSON
 * generators emit exactly the requested number of objects. Two private helpers are shared: pick
 * draws one entry of a fixed table, and timestamp advances a caller-owned millisecond clock and
 * formats it, so stamps within one corpus never go backwards. Every random draw happens in a fixed
 * order, so moving or adding a draw changes all later output for that seed.
 */
#include "corpus.h"

#include <array>
#include <charconv>
#include <cstdio>
#include <random>
#include <string_view>

namespace pendrel::bench {
namespace {

// Draws rng() % N, so a value listed twice comes up twice as often: the status tables list
// "active" three times in six, giving it about half the rows.
template <std::size_t N>
std::string_view pick(std::mt19937_64& rng, const std::array<std::string_view, N>& items) {
  return items[rng() % N];
}

// Advances clock_ms by 0 to 899 ms, then splits it into day, hour, minute, second and millisecond
// fields; days wrap every 20, so the day field runs 03 to 22. Example: clock_ms 90061001 is 1 day,
// 1 h, 1 min, 1 s and 1 ms, so it prints day 04 and time 01:01:01.001.
std::string timestamp(std::mt19937_64& rng, std::uint64_t& clock_ms) {
  clock_ms += rng() % 900;
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "2026-11-%02u %02u:%02u:%02u.%03u",
                static_cast<unsigned>(3 + clock_ms / 86400000 % 20), static_cast<unsigned>(clock_ms / 3600000 % 24),
                static_cast<unsigned>(clock_ms / 60000 % 60), static_cast<unsigned>(clock_ms / 1000 % 60),
                static_cast<unsigned>(clock_ms % 1000));
  return buffer;
}

}  // namespace

// Appends one entry per draw until the text reaches bytes; a roll of 0 to 999 picks the kind:
// below 15 (1.5%) is a six-line trace block, 15 to 39 (2.5%) an error, 40 to 89 (5%) a warning,
// and the rest (91%) an INFO line.
std::string log_corpus(std::size_t bytes, std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  static constexpr std::array<std::string_view, 8> modules = {
      "scheduler", "http.server", "db.pool", "cache", "auth.session", "worker[3]", "billing", "sync"};
  static constexpr std::array<std::string_view, 10> routine = {
      "request completed in 12ms status=200 path=/api/v1/orders",
      "connection acquired from pool (active=7 idle=3)",
      "cache hit ratio 0.93 over last 1000 lookups",
      "processed batch of 250 records in 0.41s",
      "heartbeat ok from node-7 (lag 3ms)",
      "Compiling inventory v0.4.2 (/home/dev/inventory)",
      "PASS src/orders/__tests__/service.test.ts (2.317 s)",
      "tests/test_stock.py::test_release_after_expiry PASSED",
      "Downloading crates ... resolved 214 packages",
      "[INFO] Building jar: /home/dev/app/target/app-1.4.0.jar"};
  static constexpr std::array<std::string_view, 5> warnings = {
      "WARN deprecated config key 'pool.size', use 'pool.max_size'",
      "warning: unused variable `retries` --> src/sync.rs:88:13",
      "DeprecationWarning: datetime.utcnow() is deprecated and scheduled for removal",
      "npm WARN deprecated inflight@1.0.6: This module is not supported",
      "slow query took 2.4s: SELECT * FROM orders WHERE status = $1"};
  static constexpr std::array<std::string_view, 5> errors = {
      "ERROR failed to reserve stock for sku=A-1001: InsufficientStock",
      "error[E0308]: mismatched types --> src/pricing.rs:41:18",
      "FAILED tests/test_pricing.py::test_price_rounding - AssertionError",
      "Exception in thread \"main\" java.lang.IllegalStateException: pool closed",
      "fatal: unable to access remote: Connection timed out"};
  static constexpr std::array<std::string_view, 6> trace = {
      "Traceback (most recent call last):",
      "  File \"/home/dev/app/inventory/store.py\", line 118, in reserve",
      "    raise InsufficientStock(sku, requested=quantity, available=left)",
      "    at com.example.app.Pool.acquire(Pool.java:212)",
      "    at java.base/java.lang.Thread.run(Thread.java:833)",
      "inventory.errors.InsufficientStock: A-1001: requested 3, available 2"};

  std::string out;
  out.reserve(bytes + 256);
  std::uint64_t clock_ms = 0;
  while (out.size() < bytes) {
    const unsigned roll = static_cast<unsigned>(rng() % 1000);
    // The stamp is drawn before the branch even when a trace block discards it, so the clock and
    // the random stream advance by one stamp on every iteration whatever kind is chosen.
    const std::string stamp = timestamp(rng, clock_ms);
    if (roll < 15) {
      // Trace lines are written verbatim with no stamp, and continue skips the shared line end
      // below because each trace line already ends its own.
      for (std::string_view line : trace) {
        out += line;
        out += '\n';
      }
      continue;
    }
    out += stamp;
    out += ' ';
    if (roll < 40) {
      out += pick(rng, errors);
    } else if (roll < 90) {
      out += pick(rng, warnings);
    } else {
      // INFO lines add a module tag and an id of 0 to 999999, so routine lines repeat in form but
      // seldom byte for byte.
      out += "INFO [";
      out += pick(rng, modules);
      out += "] ";
      out += pick(rng, routine);
      out += " id=";
      out += std::to_string(rng() % 1000000);
    }
    out += '\n';
  }
  return out;
}

// Writes one compact object per line, with ids counting up from 1, until the text reaches bytes;
// every object ends in a line feed, which json_generic_records depends on when it cuts rows.
std::string json_rows_corpus(std::size_t bytes, std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  static constexpr std::array<std::string_view, 6> statuses = {"active", "active", "active", "pending",
                                                               "suspended", "error"};
  static constexpr std::array<std::string_view, 6> names = {"Ada Lovelace", "Grace Hopper", "Alan Turing",
                                                            "Edsger Dijkstra", "Barbara Liskov",
                                                            "Donald Knuth"};
  static constexpr std::array<std::string_view, 5> tags = {"\"beta\"", "\"internal\"", "\"eu-west\"",
                                                           "\"priority\"", "\"legacy\""};
  std::string out;
  out.reserve(bytes + 256);
  std::uint64_t clock_ms = 0;
  for (std::uint64_t id = 1; out.size() < bytes; ++id) {
    out += "{\"id\":";
    out += std::to_string(id);
    out += ",\"name\":\"";
    out += pick(rng, names);
    out += "\",\"email\":\"user";
    out += std::to_string(rng() % 100000);
    out += "@example.com\",\"status\":\"";
    out += pick(rng, statuses);
    out += "\",\"balance\":";
    // std::to_string prints six fixed decimals, so a draw of 12345 becomes 123.450000.
    out += std::to_string(rng() % 100000 / 100.0);
    out += ",\"updated_at\":\"";
    out += timestamp(rng, clock_ms);
    out += "\",\"tags\":[";
    // Every row has one tag; half the rows get a second, which may repeat the first.
    out += pick(rng, tags);
    if (rng() % 2) {
      out += ',';
      out += pick(rng, tags);
    }
    out += "]}\n";
  }
  return out;
}

// Emits a single-line JSON array whose rows all have the same ten keys in the same order; the
// comma is written before every row but the first, so the array stays valid for any row count.
std::string json_table_corpus(std::size_t bytes, std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  static constexpr std::array<std::string_view, 6> statuses = {"active", "active", "active", "pending",
                                                               "suspended", "closed"};
  // The last two names hold a comma and bytes above ASCII, so not every field is plain text.
  static constexpr std::array<std::string_view, 8> names = {
      "Ada Lovelace", "Grace Hopper", "Alan Turing", "Edsger Dijkstra", "Barbara Liskov",
      "Donald Knuth", "Hopper, Grace", "Ren\xC3\xA9 Descartes"};
  static constexpr std::array<std::string_view, 4> regions = {"eu-west-1", "us-east-1", "ap-south-1",
                                                              "us-west-2"};
  // to_chars without a format writes the shortest text that reads back to the same double: 1234567
  // / 100.0 gives 12345.67 and 250 / 1000.0 gives 0.25, unlike to_string's six decimals.
  const auto append_shortest = [](std::string& out, double value) {
    char digits[32];
    out.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
  };
  std::string out;
  out.reserve(bytes + 512);
  out += '[';
  std::uint64_t clock_ms = 0;
  for (std::uint64_t id = 1; out.size() < bytes; ++id) {
    if (id > 1) out += ',';
    out += "{\"id\":";
    out += std::to_string(100000 + id);
    out += ",\"name\":\"";
    out += pick(rng, names);
    out += "\",\"email\":\"user";
    out += std::to_string(rng() % 100000);
    out += "@example.com\",\"status\":\"";
    out += pick(rng, statuses);
    out += "\",\"balance\":";
    append_shortest(out, static_cast<double>(rng() % 10000000) / 100.0);
    out += ",\"score\":";
    append_shortest(out, static_cast<double>(rng() % 1000) / 1000.0);
    out += ",\"verified\":";
    // verified is false on one row in four.
    out += rng() % 4 == 0 ? "false" : "true";
    out += ",\"region\":\"";
    out += pick(rng, regions);
    out += "\",\"manager_id\":";
    // The second draw happens only in the non-null branch, so null rows (one in five) use one draw
    // fewer and every later value shifts accordingly.
    out += rng() % 5 == 0 ? std::string("null") : std::to_string(1 + rng() % 500);
    out += ",\"updated_at\":\"";
    out += timestamp(rng, clock_ms);
    out += "\"}";
  }
  out += ']';
  return out;
}

// Writes groups of 1 to 12 hits from one made-up file, with line numbers rising by 1 to 30 per
// hit; the inner size check can end a group early at the byte limit.
std::string grep_corpus(std::size_t bytes, std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  static constexpr std::array<std::string_view, 6> dirs = {"src/orders", "src/stock", "src/api/handlers",
                                                           "lib/db", "tests/integration", "vendor/net-http"};
  static constexpr std::array<std::string_view, 8> code = {
      "    conn = pool.acquire(timeout=settings.CONNECT_TIMEOUT)",
      "    except ConnectionError as error:",
      "        logger.warning(\"retrying connection: %s\", error)",
      "    # TODO: make the retry budget configurable",
      "def connect(host: str, port: int, retries: int = 3) -> Connection:",
      "        raise ConnectionTimeout(f\"{host}:{port} timed out\")",
      "    return Connection(sock, timeout=timeout)",
      "    assert conn.is_open(), \"connection should be open\""};
  std::string out;
  out.reserve(bytes + 256);
  while (out.size() < bytes) {
    std::string file = std::string(dirs[rng() % dirs.size()]) + "/module_" + std::to_string(rng() % 400) + ".py";
    std::uint64_t line = 1 + rng() % 50;
    const unsigned hits = 1 + static_cast<unsigned>(rng() % 12);
    for (unsigned h = 0; h < hits && out.size() < bytes; ++h) {
      // A context line (one in four) uses '-' on both sides of the line number instead of ':'.
      const bool context = rng() % 4 == 0;
      out += file;
      out += context ? '-' : ':';
      out += std::to_string(line);
      out += context ? '-' : ':';
      out += code[rng() % code.size()];
      out += '\n';
      line += 1 + rng() % 30;
    }
    // A separator follows one group in three; it is appended after the size check, so the text may
    // end with it.
    if (rng() % 3 == 0) out += "--\n";
  }
  return out;
}

// Writes one file diff per iteration, spreading paths over 37 directories; size is checked only
// between files, so the text can overshoot by a whole file of up to 14 hunks.
std::string diff_corpus(std::size_t bytes, std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  static constexpr std::array<std::string_view, 8> code = {
      "    def reserve(self, sku: str, quantity: int) -> Reservation:",
      "        item = self._items[sku]",
      "        if quantity > item.available:",
      "            raise InsufficientStock(sku, requested=quantity)",
      "        self._log.info(\"reserved %d of %s\", quantity, sku)",
      "        return Reservation(sku=sku, quantity=quantity)",
      "    # TODO: release reservations that expire",
      "        with self._lock:"};
  std::string out;
  out.reserve(bytes + 4096);
  for (unsigned file = 0; out.size() < bytes; ++file) {
    const std::string path = "src/pkg_" + std::to_string(file % 37) + "/module_" + std::to_string(file) + ".py";
    out += "diff --git a/" + path + " b/" + path + "\nindex 3f2a1c4..9b7e0d2 100644\n--- a/" + path +
           "\n+++ b/" + path + "\n";
    unsigned start = 1 + static_cast<unsigned>(rng() % 20);
    const unsigned hunks = 1 + static_cast<unsigned>(rng() % 14);
    for (unsigned h = 0; h < hunks; ++h) {
      // Each hunk has twelve body lines, split 7:1:2 among context, removals and additions by the
      // roll, then one closing addition; start then jumps by 30 to 89, so hunk ranges within a
      // file stay apart.
      out += "@@ -" + std::to_string(start) + ",12 +" + std::to_string(start) + ",13 @@ class Store:\n";
      for (unsigned i = 0; i < 12; ++i) {
        const unsigned roll = static_cast<unsigned>(rng() % 10);
        out += roll < 7 ? ' ' : roll < 8 ? '-' : '+';
        out += code[rng() % code.size()];
        out += '\n';
      }
      out += '+';
      out += code[rng() % code.size()];
      out += '\n';
      start += 30 + static_cast<unsigned>(rng() % 60);
    }
  }
  return out;
}

// Builds exactly rows objects, and rows 0 gives []. One roll of 0 to 99 sets both the level and
// the message pool: below 2 is ERROR with a failure message, 2 to 7 is WARN and the rest is INFO,
// both of those with routine messages.
std::string json_log_records(std::size_t rows, std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  static constexpr std::array<std::string_view, 6> services = {"api", "billing", "auth", "scheduler", "search",
                                                               "gateway"};
  static constexpr std::array<std::string_view, 8> routine = {
      "request completed", "cache refreshed for tenant", "user session opened from",
      "scheduled job finished", "connection returned to pool", "config reloaded by",
      "webhook delivered to", "batch committed for shard"};
  static constexpr std::array<std::string_view, 4> failures = {
      "upstream timeout after retries", "payment declined: card rejected",
      "failed to acquire lock on", "unhandled exception in handler"};
  std::string out = "[";
  std::uint64_t clock_ms = 0;
  for (std::size_t i = 0; i < rows; ++i) {
    const unsigned roll = static_cast<unsigned>(rng() % 100);
    const std::string_view level = roll < 2 ? "ERROR" : roll < 8 ? "WARN" : "INFO";
    if (i) out += ',';
    out += "{\"timestamp\":\"";
    out += timestamp(rng, clock_ms);
    out += "\",\"level\":\"";
    out += level;
    out += "\",\"service\":\"";
    out += pick(rng, services);
    out += "\",\"message\":\"";
    out += roll < 2 ? pick(rng, failures) : pick(rng, routine);
    out += ' ';
    // Every message ends with an item path holding one of 50000 numbers, so messages repeat in
    // form but vary in text.
    out += "/api/v2/items/" + std::to_string(rng() % 50000);
    out += "\",\"request_id\":\"req-";
    out += std::to_string(rng() % 1000000000);
    out += "\",\"duration_ms\":";
    out += std::to_string(5 + rng() % 400);
    out += '}';
  }
  return out + "]";
}

std::string json_search_results(std::size_t rows, std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  static constexpr std::array<std::string_view, 6> dirs = {"src/orders", "src/stock", "src/api/handlers",
                                                           "lib/db", "tests/integration", "docs/guide"};
  static constexpr std::array<std::string_view, 6> snippets = {
      "def connect(host: str, port: int, retries: int = 3) -> Connection:",
      "    conn = pool.acquire(timeout=settings.CONNECT_TIMEOUT)",
      "Retry the connection with exponential back-off before giving up.",
      "    except ConnectionError as error:",
      "class ConnectionPool:  # bounded, thread-safe",
      "| connect_timeout | 30 | seconds before a connection attempt fails |"};
  std::string out = "[";
  double score = 0.999;
  for (std::size_t i = 0; i < rows; ++i) {
    if (i) out += ',';
    out += "{\"path\":\"";
    out += pick(rng, dirs);
    out += "/module_" + std::to_string(rng() % 40) + ".py\",\"line\":";
    out += std::to_string(1 + rng() % 900);
    out += ",\"score\":";
    char number[32];
    std::snprintf(number, sizeof number, "%.4f", score);
    out += number;
    out += ",\"snippet\":\"";
    out += pick(rng, snippets);
    out += "\"}";
    // The factor is 1 minus up to 0.00099 minus 1/(rows+1), always below 1, so the score falls on
    // every row from 0.999 and the list stays best first; with rows 1000 the last score comes out
    // near 0.22.
    score *= 1.0 - static_cast<double>(rng() % 100) / 1e5 - 1.0 / static_cast<double>(rows + 1);
  }
  return out + "]";
}

std::string json_metric_series(std::size_t rows, std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  static constexpr std::array<std::string_view, 4> hosts = {"web-1", "web-2", "web-3", "db-1"};
  std::string out = "[";
  double cpu_level = 35.0;
  char number[32];
  for (std::size_t i = 0; i < rows; ++i) {
    // About one row in 2000 moves the base level to 20 to 79; cpu then adds 0 to 4.995 of noise on
    // top, and one row in 500 is overwritten by a 99.5 spike.
    if (rng() % 2000 == 0) cpu_level = 20.0 + static_cast<double>(rng() % 60);  // a level shift
    double cpu = cpu_level + static_cast<double>(rng() % 1000) / 200.0;
    if (rng() % 500 == 0) cpu = 99.5;  // a spike
    if (i) out += ',';
    out += "{\"ts\":";
    // ts steps 60 seconds per row from a fixed start, and host cycles through the four names, so
    // each host reports on every fourth row.
    out += std::to_string(1700000000 + 60 * i);
    out += ",\"host\":\"";
    out += hosts[i % hosts.size()];
    out += "\",\"cpu\":";
    std::snprintf(number, sizeof number, "%.2f", cpu);
    out += number;
    out += ",\"mem_mb\":";
    // mem_mb runs 2048 to 2559 and latency_ms 20.0 to 49.9.
    out += std::to_string(2048 + rng() % 512);
    out += ",\"latency_ms\":";
    std::snprintf(number, sizeof number, "%.1f", 20.0 + static_cast<double>(rng() % 300) / 10.0);
    out += number;
    out += '}';
  }
  return out + "]";
}

// Generates rows*300+1024 bytes of json_rows_corpus lines and copies the first rows of them into
// an array. Each generated line ends in a line feed, so find always succeeds while start lies
// inside the text; if fewer lines existed, the array would just be shorter.
std::string json_generic_records(std::size_t rows, std::uint64_t seed) {
  std::string out = "[";
  std::size_t start = 0;
  std::size_t count = 0;
  // About 190 bytes a row; generate more and cut at a row end.
  const std::string lines = json_rows_corpus(rows * 300 + 1024, seed);
  while (count < rows && start < lines.size()) {
    const std::size_t end = lines.find('\n', start);
    // count++ yields zero only for the first row, so commas fall between rows only.
    if (count++) out += ',';
    out.append(lines, start, end - start);
    start = end + 1;
  }
  return out + "]";
}

// Splits on '\n' only: "a\n\nb" gives a, an empty line and b; a final line feed adds no empty
// line, empty text gives no lines, and any '\r' stays in its line.
std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.emplace_back(text, start, end - start);
    start = end + 1;
  }
  return lines;
}

}  // namespace pendrel::bench
