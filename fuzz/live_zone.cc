// The live-zone request walker and dispatcher on arbitrary bytes. Each
// target's span is exactly its output's string literal; splicing new
// literals into the spans keeps every other byte (white space around the
// value aside), and the result parses and reads back the new outputs; the
// dispatcher fails exactly when the body is not a request, rewrites only the
// spans of the outputs it compressed, into a body that parses, and leaves the
// body alone when nothing was compressed.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/json/reader.h"
#include "core/json/value.h"
#include "core/transforms/live_zone/dispatcher.h"
#include "core/transforms/live_zone/request_walker.h"
#include "fuzz/check.h"

namespace {

namespace lz = pendrel::transforms::live_zone;
namespace json = pendrel::json;

bool is_json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The end of the JSON string literal that starts at `at` in `text`.
std::size_t literal_end(std::string_view text, std::size_t at) {
  FUZZ_CHECK(at < text.size() && text[at] == '"');
  std::size_t i = at + 1;
  while (i < text.size() && text[i] != '"') i += text[i] == '\\' ? 2 : 1;
  FUZZ_CHECK(i < text.size());
  return i + 1;
}

// `out` is `body` with the given spans (ascending) each replaced by one
// string literal and the white space around the value trimmed; returns the
// replacing literals.
std::vector<std::string_view> check_spliced(std::string_view body, std::string_view out,
                                            const std::vector<lz::ByteSpan>& spans) {
  std::size_t in = 0;
  while (in < body.size() && is_json_space(body[in])) ++in;
  std::size_t body_end = body.size();
  while (body_end > in && is_json_space(body[body_end - 1])) --body_end;
  std::size_t at = 0;
  std::vector<std::string_view> literals;
  for (const lz::ByteSpan& span : spans) {
    FUZZ_CHECK(span.begin >= in && span.end <= body_end);
    const std::string_view kept = body.substr(in, span.begin - in);
    FUZZ_CHECK(out.substr(at, kept.size()) == kept);
    at += kept.size();
    const std::size_t end = literal_end(out, at);
    literals.push_back(out.substr(at, end - at));
    at = end;
    in = span.end;
  }
  FUZZ_CHECK(out.substr(at) == body.substr(in, body_end - in));
  return literals;
}

// The targets' spans are their literals, in order and apart.
void check_targets(std::string_view body, const std::vector<lz::LiveZoneTarget>& targets) {
  std::size_t previous_end = 0;
  for (const lz::LiveZoneTarget& target : targets) {
    FUZZ_CHECK(target.span.begin >= previous_end && target.span.begin < target.span.end);
    FUZZ_CHECK(literal_end(body, target.span.begin) == target.span.end);
    const std::optional<json::Value> literal =
        json::parse(body.substr(target.span.begin, target.span.end - target.span.begin));
    FUZZ_CHECK(literal && literal->is_string() && literal->text() == target.text);
    previous_end = target.span.end;
  }
}

// Every output replaced by a short text with a quote, a backslash and a
// control character: the splice holds and the walker reads the texts back.
void check_walker_splice(std::string_view body, const std::vector<lz::LiveZoneTarget>& targets) {
  std::vector<lz::Replacement> replacements;
  std::vector<std::string> texts;
  std::vector<lz::ByteSpan> spans;
  for (const lz::LiveZoneTarget& target : targets) {
    texts.push_back("[" + std::to_string(target.text.size()) + " bytes \"kept\" \\ \n]");
    replacements.push_back({target.span, lz::encode_json_string(texts.back())});
    spans.push_back(target.span);
  }
  const std::optional<std::string> spliced = lz::splice_and_validate(body, replacements);
  FUZZ_CHECK(spliced.has_value());
  check_spliced(body, *spliced, spans);
  lz::LiveZoneError error;
  const std::optional<lz::ParsedRequest> again = lz::parse_request(*spliced, &error);
  FUZZ_CHECK(again.has_value());
  const std::vector<lz::LiveZoneTarget> new_targets = lz::collect_targets(*spliced, *again);
  FUZZ_CHECK(new_targets.size() == targets.size());
  for (std::size_t i = 0; i < targets.size(); ++i) {
    FUZZ_CHECK(new_targets[i].item_index == targets[i].item_index && new_targets[i].text == texts[i]);
  }
}

void check_dispatch(std::string_view body, bool is_request, const std::vector<lz::LiveZoneTarget>& targets) {
  const lz::DispatchResult result = lz::dispatch(body, lz::AuthMode::kPayg, "");
  if (!is_request) {
    FUZZ_CHECK(std::holds_alternative<lz::LiveZoneError>(result));
    return;
  }
  FUZZ_CHECK(!std::holds_alternative<lz::LiveZoneError>(result));
  const std::vector<lz::ItemOutcome>& outcomes = std::holds_alternative<lz::Modified>(result)
                                                     ? std::get<lz::Modified>(result).outcomes
                                                     : std::get<lz::Passthrough>(result).outcomes;
  FUZZ_CHECK(outcomes.size() == targets.size());
  std::vector<lz::ByteSpan> compressed_spans;
  for (std::size_t i = 0; i < outcomes.size(); ++i) {
    FUZZ_CHECK(outcomes[i].item_index == targets[i].item_index);
    const auto* compressed = std::get_if<lz::Compressed>(&outcomes[i].kind);
    if (compressed == nullptr) continue;
    FUZZ_CHECK(compressed->compressed_tokens < compressed->original_tokens);
    compressed_spans.push_back(targets[i].span);
  }
  const auto* modified = std::get_if<lz::Modified>(&result);
  if (modified == nullptr) {
    // A compressed output always makes it into the body.
    FUZZ_CHECK(compressed_spans.empty());
    return;
  }
  FUZZ_CHECK(!compressed_spans.empty());
  FUZZ_CHECK(json::parse(modified->body).has_value());
  check_spliced(body, modified->body, compressed_spans);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  lz::LiveZoneError error;
  const std::optional<lz::ParsedRequest> request = lz::parse_request(body, &error);
  std::vector<lz::LiveZoneTarget> targets;
  if (request) {
    FUZZ_CHECK(request->items().is_array());
    targets = lz::collect_targets(body, *request);
    check_targets(body, targets);
    check_walker_splice(body, targets);
  } else {
    FUZZ_CHECK(!error.message.empty());
  }
  check_dispatch(body, request.has_value(), targets);
  return 0;
}
