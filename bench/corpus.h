// Deterministic generators of realistic benchmark corpora.
//
// Each returns text of at least `bytes` bytes (cut at a line end), the same
// for the same seed, so runs and machines compare like with like.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace pendrel::bench {

// Build and test output: timestamps, levels, test names, compiler messages,
// stack traces, progress lines and summaries, in realistic proportions
// (mostly routine lines, a few percent warnings and errors).
std::string log_corpus(std::size_t bytes, std::uint64_t seed = 1);

// One compact JSON object per line (records of an API listing: ids, names,
// statuses, timestamps, nested tags), as a tool would print them.
std::string json_rows_corpus(std::size_t bytes, std::uint64_t seed = 1);

// A compact JSON array of uniform flat records, as a listing endpoint returns
// them: every row has the same keys in the same order, with ids, names,
// e-mail addresses, statuses, amounts and scores (floats in shortest form),
// flags, timestamps and an occasional null.
std::string json_table_corpus(std::size_t bytes, std::uint64_t seed = 1);

// Output of a recursive grep with line numbers ("path:line:text"), some
// context lines ("path-line-text") and "--" separators, over a source tree
// of a few hundred files.
std::string grep_corpus(std::size_t bytes, std::uint64_t seed = 1);

// A unified diff as "git diff" prints it: many files, each with an index
// line, path lines and several hunks of context, additions and deletions.
std::string diff_corpus(std::size_t bytes, std::uint64_t seed = 1);

// Compact JSON arrays of `rows` objects, as tools return them, one shape
// each (the SmartCrusher's kinds of data):
// - log records: timestamp, level (mostly INFO, a few WARN and ERROR),
//   service, a free-text message, request id, duration;
// - search results: path, line, snippet and a relevance score, best first;
// - a metrics time series: epoch seconds a minute apart, host, and gauges
//   with noise, occasional spikes and a few level shifts;
// - generic records: the rows of json_rows_corpus (ids, names, statuses,
//   balances, timestamps, tags).
std::string json_log_records(std::size_t rows, std::uint64_t seed = 1);
std::string json_search_results(std::size_t rows, std::uint64_t seed = 1);
std::string json_metric_series(std::size_t rows, std::uint64_t seed = 1);
std::string json_generic_records(std::size_t rows, std::uint64_t seed = 1);

// Splits text into lines without their line ends.
std::vector<std::string> split_lines(const std::string& text);

}  // namespace pendrel::bench
