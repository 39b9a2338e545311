/*
 * Reads a request body as JSON with byte spans down to the members of each item, finds the
 * tool-output items eligible for compression, and rewrites their output strings in place.
 * parse_request picks the "input" array, or "messages" when "input" is absent. collect_targets
 * matches each eligible parsed item to its span by position among the array's child spans.
 * splice_and_validate copies the body around sorted replacements and returns a result only if it
 * still parses. Outputs whose call_id belongs to a retrieve tool call are skipped.
 */
#include "core/transforms/live_zone/request_walker.h"

#include <algorithm>
#include <span>
#include <utility>

#include "core/json/reader.h"
#include "core/json/span_reader.h"
#include "core/json/strict_options.h"
#include "core/json/writer.h"

namespace pendrel::transforms::live_zone {
namespace {

constexpr std::string_view kRetrieveToolName = "pendrel_retrieve";
// The spans kept of a body: the root (level 1), its members (2), the items
// (3) and their members (4), where the output strings lie.
constexpr std::size_t kItemMemberLevel = 4;
constexpr std::string_view kNamespacedRetrieveSuffix = "__pendrel_retrieve";

bool is_output_kind(std::string_view type) {
  return type == "function_call_output" || type == "local_shell_call_output" || type == "apply_patch_call_output";
}

// The string under `key` of an object, or nothing.
std::optional<std::string_view> string_member(const json::Value& object, std::string_view key) {
  // Returns nothing for a non-object, a missing key or a value that is not a string.
  if (!object.is_object()) return std::nullopt;
  const json::Value* value = object.find(key);
  if (value == nullptr || !value->is_string()) return std::nullopt;
  return value->text();
}

// The index of the member under `key` of the listed object at `parent`, the
// last one when the key repeats (the parsed value keeps the last, too).
// Members follow their object in the list, before anything that starts
// after the object ends.
std::optional<std::size_t> member_span(const std::vector<json::ValueSpan>& spans, std::size_t parent,
                                       std::string_view key) {
  std::optional<std::size_t> found;
  // The scan stops at the first span that starts at or past the parent's end, since no later span
  // can lie inside it. Example: if members at indexes 1 and 3 are both keyed "output" under parent
  // 0, the result is 3.
  for (std::size_t i = parent + 1; i < spans.size() && spans[i].begin < spans[parent].end; ++i) {
    if (spans[i].parent == parent && spans[i].key == key) found = i;
  }
  return found;
}

}  // namespace

std::optional<ParsedRequest> parse_request(std::string_view body, LiveZoneError* error) {
  auto fail = [&](std::string message) -> std::optional<ParsedRequest> {
    // `error` may be null; the message is then dropped, but the failure is still returned.
    if (error != nullptr) error->message = std::move(message);
    return std::nullopt;
  };
  json::ParseError parse_error;
  // Spans are kept only down to level four, the item members. The output strings therefore have
  // spans, but nothing nested inside them does.
  std::optional<json::SpannedValue> parsed = json::parse_with_spans(body, kItemMemberLevel, &parse_error);
  if (!parsed) return fail("body is not JSON: " + parse_error.message);
  const json::Value* root = &parsed->value;
  if (!root->is_object()) return fail("body is not a JSON object");
  // When "input" is present it is used even if it is not an array, and "messages" is then not
  // consulted.
  std::string_view key = "input";
  if (root->find(key) == nullptr) key = "messages";
  const json::Value* items = root->find(key);
  if (items == nullptr) return fail("body has neither \"input\" nor \"messages\"");
  if (!items->is_array()) return fail("\"" + std::string(key) + "\" is not an array");
  return ParsedRequest{std::move(parsed->value), key, std::move(parsed->spans)};
}

bool is_retrieve_tool_name(std::string_view name) {
  // The size test means the suffix alone does not count, while "x__pendrel_retrieve" does.
  return name == kRetrieveToolName ||
         (name.size() > kNamespacedRetrieveSuffix.size() && name.ends_with(kNamespacedRetrieveSuffix));
}

RetrieveCallIds retrieve_call_ids(const json::Value& items) {
  RetrieveCallIds ids;
  for (const json::Value& item : items.items()) {
    // A missing or non-string type compares unequal to the literal, so the item is skipped.
    if (string_member(item, "type") != "function_call") continue;
    const std::optional<std::string_view> name = string_member(item, "name");
    if (!name || !is_retrieve_tool_name(*name)) continue;
    // The ids are views into the parsed items, so they stay valid only while `items` does.
    if (const std::optional<std::string_view> call_id = string_member(item, "call_id")) ids.insert(*call_id);
  }
  return ids;
}

std::vector<LiveZoneTarget> collect_targets(std::string_view body, const ParsedRequest& request) {
  const std::span<const json::Value> items = request.items().items();
  const RetrieveCallIds retrieve_ids = retrieve_call_ids(request.items());
  std::vector<std::size_t> eligible;
  for (std::size_t index = 0; index < items.size(); ++index) {
    const std::optional<std::string_view> type = string_member(items[index], "type");
    if (!type || !is_output_kind(*type)) continue;
    const std::optional<std::string_view> call_id = string_member(items[index], "call_id");
    // An output without a call_id stays eligible; only ids collected from retrieve calls exclude
    // an item.
    if (call_id && retrieve_ids.contains(*call_id)) continue;
    eligible.push_back(index);
  }
  std::vector<LiveZoneTarget> targets;
  if (eligible.empty()) return targets;

  const std::vector<json::ValueSpan>& spans = request.spans;
  // Index 0 must be the root object. The items array is then found among the root's members by the
  // same key parse_request chose.
  if (spans.empty() || spans[0].kind != json::Kind::kObject) return targets;
  const std::optional<std::size_t> array = member_span(spans, 0, request.items_key);
  if (!array || spans[*array].kind != json::Kind::kArray) return targets;
  std::vector<std::size_t> elements;
  // Only direct children of the array are collected, in body order. Because of that order,
  // position `index` here is the same item as items[index] in the parsed value.
  for (std::size_t i = *array + 1; i < spans.size() && spans[i].begin < spans[*array].end; ++i) {
    if (spans[i].parent == *array) elements.push_back(i);
  }

  for (const std::size_t index : eligible) {
    // This skips an item when the span list and the parsed value disagree in length, rather than
    // reading past the elements.
    if (index >= elements.size()) continue;
    const json::ValueSpan& item = spans[elements[index]];
    const std::optional<std::size_t> output = member_span(spans, elements[index], "output");
    if (!output) continue;
    const json::ValueSpan& literal = spans[*output];
    if (literal.kind != json::Kind::kString) continue;
    // The literal must lie inside its item and the item inside the body, so the span can later be
    // cut from `body` directly.
    if (!(item.begin <= literal.begin && literal.end <= item.end && item.end <= body.size())) continue;
    // The decoded string comes from the parsed value and is what gets compressed. The span marks
    // the raw literal bytes that will be replaced.
    const std::optional<std::string_view> text = string_member(items[index], "output");
    if (!text) continue;
    // The type lookup cannot be empty here, because the eligibility loop already required a string
    // type for this index.
    targets.push_back(LiveZoneTarget{index, std::string(*string_member(items[index], "type")), *text,
                                     ByteSpan{literal.begin, literal.end}, true});
  }
  return targets;
}

std::string encode_json_string(std::string_view text) {
  std::string literal;
  literal.reserve(text.size() + 2);
  json::append_canonical_string(literal, text);
  return literal;
}

std::optional<std::string> splice_and_validate(std::string_view body, std::vector<Replacement> replacements) {
  std::sort(replacements.begin(), replacements.end(),
            [](const Replacement& a, const Replacement& b) { return a.span.begin < b.span.begin; });
  std::size_t size = body.size();
  // The final size is added up first so that one reservation covers the whole copy.
  for (const Replacement& r : replacements) size = size - (r.span.end - r.span.begin) + r.literal.size();
  std::string spliced;
  spliced.reserve(size);
  std::size_t copied = 0;
  for (const Replacement& r : replacements) {
    // After the sort, spans must be increasing and non-overlapping. An overlapping, reversed or
    // out-of-range span returns nothing, and the caller keeps the body unchanged.
    if (r.span.begin < copied || r.span.end < r.span.begin || r.span.end > body.size()) return std::nullopt;
    spliced.append(body.substr(copied, r.span.begin - copied));
    spliced.append(r.literal);
    copied = r.span.end;
  }
  spliced.append(body.substr(copied));
  // The spliced text must parse as JSON, and JSON whitespace is then trimmed from both ends.
  // Example: "  {...}\n" comes back as "{...}".
  if (!json::is_valid_json(spliced)) return std::nullopt;
  const std::size_t first = json::skip_json_space(spliced, 0);
  std::size_t last = spliced.size();
  while (last > first && json::is_json_space(spliced[last - 1])) --last;
  return spliced.substr(first, last - first);
}

}  // namespace pendrel::transforms::live_zone
