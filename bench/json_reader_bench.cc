// Reading a 10 MB JSON document into the value model.
//
//   json_reader_bench [--mb N] [--input PATH] [--write PATH] [--canonical PATH]
//
// Without --input the document is generated deterministically: an API-style
// listing, pretty-printed with two-space indentation, of records with nested
// objects and arrays, ids and floats, booleans and nulls, short enum-like
// strings, URLs, and descriptions with escapes and non-ASCII text. --write
// saves the document, --canonical saves its canonical text. The yardstick,
// Python's json.loads on the same bytes, is timed by json_reader_bench.py,
// which runs this program.
//
// Prints "native_seconds <s>" (best single read, the tree kept alive until
// the clock stops and freed afterwards) for the driver.
#include <array>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <random>
#include <string>
#include <string_view>

#include "core/json/reader.h"
#include "core/json/writer.h"
#include "harness.h"

namespace {

using pendrel::json::Value;

// Draws rng() % N, so entries listed more than once, such as "open" three times among six states,
// come up proportionally more often.
template <std::size_t N>
std::string_view pick(std::mt19937_64& rng, const std::array<std::string_view, N>& items) {
  return items[rng() % N];
}

// Writes the shortest decimal that reads back to the same double, so the document holds floats of
// varying length.
void append_float(std::string& out, double v) {
  char buf[32];
  const auto res = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, res.ptr);
}

// Appends `level` levels of two-space indentation after a line end.
void newline(std::string& out, int level) {
  out.push_back('\n');
  out.append(static_cast<std::size_t>(level) * 2, ' ');
}

// Appends issue records to an "items" array until the text reaches bytes, so the result overshoots
// by less than one record; total_count stays 0 because nothing counts the records. The draws
// within a record happen in a fixed order, so the same seed gives the same document.
std::string generate_document(std::size_t bytes, std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  static constexpr std::array<std::string_view, 6> states = {"open", "open", "closed", "merged",
                                                             "draft", "open"};
  static constexpr std::array<std::string_view, 8> logins = {
      "ops-bot", "grace.h", "alan_t", "edsger", "b-liskov", "knuth", "ren\xC3\xA9", "\xE5\xB1\xB1\xE7\x94\xB0"};
  static constexpr std::array<std::string_view, 8> words = {
      "fix",    "race",      "in",  "the",     "scheduler", "when",
      "cache", "r\xC3\xA9sum\xC3\xA9"};
  static constexpr std::array<std::string_view, 6> labels = {"bug", "enhancement", "good first issue",
                                                             "help wanted", "P1", "\xE6\x96\x87\xE6\x9B\xB8"};
  std::string out;
  out.reserve(bytes + 4096);
  out += "{\n  \"total_count\": 0,\n  \"incomplete_results\": false,\n  \"items\": [";
  for (std::uint64_t id = 1; out.size() < bytes; ++id) {
    if (id > 1) out.push_back(',');
    newline(out, 2);
    out += "{";
    newline(out, 3);
    // The id grows linearly with the record number, so every id is distinct.
    out += "\"id\": " + std::to_string(1000000000 + id * 7919) + ",";
    newline(out, 3);
    out += "\"number\": " + std::to_string(id) + ",";
    newline(out, 3);
    out += "\"url\": \"https://api.example.com/repos/acme/widgets/issues/" + std::to_string(id) + "\",";
    newline(out, 3);
    out += "\"title\": \"";
    // Titles have 3 to 8 words, drawn from a table that repeats words, so titles often share text.
    const int title_words = 3 + static_cast<int>(rng() % 6);
    for (int w = 0; w < title_words; ++w) {
      if (w) out.push_back(' ');
      out += pick(rng, words);
    }
    out += "\",";
    newline(out, 3);
    out += "\"state\": \"";
    out += pick(rng, states);
    out += "\",";
    newline(out, 3);
    out += "\"locked\": ";
    out += rng() % 10 == 0 ? "true" : "false";
    out += ",";
    newline(out, 3);
    out += "\"user\": {";
    newline(out, 4);
    out += "\"login\": \"";
    out += pick(rng, logins);
    out += "\",";
    newline(out, 4);
    out += "\"id\": " + std::to_string(rng() % 5000000) + ",";
    newline(out, 4);
    out += "\"site_admin\": false";
    newline(out, 3);
    out += "},";
    newline(out, 3);
    out += "\"labels\": [";
    // Each record gets 0 to 2 labels, so empty arrays appear too.
    const int label_count = static_cast<int>(rng() % 3);
    for (int l = 0; l < label_count; ++l) {
      out += l ? ", \"" : "\"";
      out += pick(rng, labels);
      out += "\"";
    }
    out += "],";
    newline(out, 3);
    out += "\"assignee\": ";
    // The assignee is null one time in three and a login string otherwise.
    if (rng() % 3 == 0) {
      out += "null";
    } else {
      out += "\"";
      out += pick(rng, logins);
      out += "\"";
    }
    out += ",";
    newline(out, 3);
    out += "\"comments\": " + std::to_string(rng() % 40) + ",";
    newline(out, 3);
    out += "\"score\": ";
    // Scores run from 0.001 to about 10000.0 and are written in shortest form.
    append_float(out, static_cast<double>(rng() % 10000000) / 1000.0 + 0.001);
    out += ",";
    newline(out, 3);
    // Each field is one digit placed after a fixed 0 or 1, giving month 01 to 09, day 10 to 19,
    // hour 00 to 09 and minute 10 to 19, so every stamp is in range.
    const int month = static_cast<int>(1 + rng() % 9);
    const int day = static_cast<int>(rng() % 10);
    const int hour = static_cast<int>(rng() % 10);
    const int minute = static_cast<int>(rng() % 10);
    char stamp[48];
    std::snprintf(stamp, sizeof stamp, "\"created_at\": \"2024-0%d-1%dT0%d:1%d:22Z\",", month,
                  day, hour, minute);
    out += stamp;
    newline(out, 3);
    out += "\"body\": \"";
    const int body_words = 10 + static_cast<int>(rng() % 30);
    for (int w = 0; w < body_words; ++w) {
      // One separator in twelve is the two-character escape \n, and one word in 25 is preceded by
      // an escaped quote, so the reader meets escapes inside long strings.
      if (w) out += (rng() % 12 == 0) ? "\\n" : " ";
      if (rng() % 25 == 0) out += "\\\"";
      out += pick(rng, words);
    }
    out += "\"";
    newline(out, 2);
    out += "}";
  }
  out += "\n  ]\n}\n";
  return out;
}

// Reads the whole file in binary, and exits with code 2 if it cannot be opened, the same code as
// for a bad flag.
std::string read_file(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::cerr << "cannot read " << path << "\n";
    std::exit(2);
  }
  // The extra parentheses keep the statement from parsing as a function declaration.
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void write_file(const char* path, std::string_view data) {
  std::ofstream out(path, std::ios::binary);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
  if (!out) {
    std::cerr << "cannot write " << path << "\n";
    std::exit(2);
  }
}

}  // namespace

int main(int argc, char** argv) {
  double mb = 10;
  const char* input = nullptr;
  const char* write_path = nullptr;
  const char* canonical_path = nullptr;
  // Flags come in name-value pairs; a trailing flag without a value is ignored because the loop
  // requires i + 1 < argc.
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string_view flag = argv[i];
    if (flag == "--mb") mb = std::atof(argv[i + 1]);
    else if (flag == "--input") input = argv[i + 1];
    else if (flag == "--write") write_path = argv[i + 1];
    else if (flag == "--canonical") canonical_path = argv[i + 1];
    else {
      std::cerr << "unknown flag " << flag << "\n";
      return 2;
    }
  }
  const std::string doc =
      input ? read_file(input) : generate_document(static_cast<std::size_t>(mb * 1e6), 1);
  if (write_path) write_file(write_path, doc);

  // This untimed first parse checks that the document is valid and reports why when it is not.
  pendrel::json::ParseError error;
  auto first = pendrel::json::parse(doc, &error);
  if (!first) {
    std::cerr << "document does not parse: " << error.message << "\n";
    return 1;
  }
  // The canonical text is written from this first tree, before the timed runs.
  if (canonical_path) write_file(canonical_path, pendrel::json::to_canonical_json(*first));
  // Freeing the first tree before timing means the timed parses do not run while it is still
  // allocated.
  first.reset();

  using Clock = std::chrono::steady_clock;
  double best = 1e300;
  const auto start = Clock::now();
  // Runs at least five times and for at least one second in total, keeping the fastest run; value
  // is destroyed at the end of each iteration, after t1, so freeing the tree is not timed.
  for (int runs = 0;; ++runs) {
    const auto t0 = Clock::now();
    auto value = pendrel::json::parse(doc);
    const auto t1 = Clock::now();
    // Using the size keeps the parse from being optimised away; a failed parse counts as 0.
    pendrel::bench::keep(value ? value->size() : 0);
    best = std::min(best, std::chrono::duration<double>(t1 - t0).count());
    if (runs >= 4 && std::chrono::duration<double>(t1 - start).count() >= 1.0) break;
  }
  // MB/s is decimal here: bytes divided by 1e6, per second.
  std::printf("json_reader  %zu bytes  %.2f ms  %.0f MB/s\n", doc.size(), best * 1e3,
              static_cast<double>(doc.size()) / best / 1e6);
  std::printf("native_seconds %.9f\n", best);
  return 0;
}
