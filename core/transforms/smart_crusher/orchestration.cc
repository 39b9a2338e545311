/*
 * Walks a parsed JSON document depth-first and rewrites each value in place by kind: objects have
 * their members walked and may pass through the object reducer, arrays are classified by their
 * elements' kinds and then walked, crushed as a table of objects or reduced, and strings are
 * opened as embedded JSON or offloaded whole to the crusher's store as blobs. Each step returns a
 * strategy fragment and a changed flag that its parent joins in order. smart_crush_content parses
 * and re-serializes the text around the walk, and crush adds timing and observer reporting on top.
 */
#include "core/transforms/smart_crusher/orchestration.h"

#include <algorithm>
#include <chrono>

#include "core/ccr/hash.h"
#include "core/ccr/markers.h"
#include "core/json/reader.h"
#include "core/json/writer.h"
#include "core/transforms/smart_crusher/compaction/classify.h"
#include "core/transforms/smart_crusher/crush_array.h"
#include "core/transforms/smart_crusher/mixed_reducer.h"
#include "core/transforms/smart_crusher/reducers.h"

namespace pendrel::transforms::smart_crusher {

namespace {

// Appends a non-empty strategy to a comma-separated list.
void append_strategy(std::string& list, std::string_view strategy) {
  if (strategy.empty()) return;
  if (!list.empty()) list += ',';
  list += strategy;
}

// "(n->kept)", the count suffix of an array's strategy.
std::string count_suffix(std::size_t n, std::size_t kept) {
  return "(" + std::to_string(n) + "->" + std::to_string(kept) + ")";
}

// Which treatment an array gets.
enum class ArrayShape { kWalkElements, kObjects, kNumbers, kStrings, kMixed };

ArrayShape array_shape(const json::Value& array, const SmartCrusherConfig& config) {
  const auto items = array.items();
  const auto all_of_kind = [&](json::Kind kind) {
    return std::all_of(items.begin(), items.end(), [kind](const json::Value& v) { return v.kind() == kind; });
  };
  // The size check comes first, so a short array of objects is walked rather than crushed. An
  // empty array satisfies every all_of, so it is walked, doing nothing, whatever the threshold.
  if (items.size() < config.min_items_to_analyze || all_of_kind(json::Kind::kBool) ||
      all_of_kind(json::Kind::kArray)) {
    return ArrayShape::kWalkElements;
  }
  if (all_of_kind(json::Kind::kObject)) return ArrayShape::kObjects;
  if (all_of_kind(json::Kind::kNumber)) return ArrayShape::kNumbers;
  if (all_of_kind(json::Kind::kString)) return ArrayShape::kStrings;
  return ArrayShape::kMixed;
}

// Replaces `array` by its elements at the `kept` positions (ascending).
void keep_positions(json::Value& array, std::span<const std::size_t> kept) {
  // Elements are moved out of the old array before it is replaced, so kept must be ascending, in
  // range and free of repeats.
  const auto items = array.mutable_items();
  json::Value reduced = json::Value::array();
  reduced.reserve(kept.size());
  for (std::size_t i : kept) reduced.push_back(std::move(items[i]));
  array = std::move(reduced);
}

ProcessOutcome walk_elements(const SmartCrusher& crusher, json::Value& array, std::size_t depth,
                             std::string_view query, double bias) {
  ProcessOutcome out;
  for (json::Value& item : array.mutable_items()) {
    // Children are processed at depth + 1, so nesting counts toward kMaxProcessDepth.
    ProcessOutcome child = process_value(crusher, item, depth + 1, query, bias);
    append_strategy(out.strategy, child.strategy);
    out.changed |= child.changed;
  }
  return out;
}

// An array of objects: the array crush, applied in place.
ProcessOutcome crush_object_array(const SmartCrusher& crusher, json::Value& array, std::string_view query,
                                  double bias) {
  const std::size_t n = array.size();
  ArrayCrush crush = decide_array_crush(crusher, array.items(), query, bias);
  // The rendered table wins over rows: the whole array becomes one string, and the strategy
  // reports its length instead of a row count.
  if (crush.compacted) {
    const std::size_t rendered_len = crush.compacted->size();
    array = json::Value::string(*crush.compacted);
    return {crush.strategy_info + "(" + std::to_string(n) + "->len=" + std::to_string(rendered_len) + ")", true};
  }
  // With no kept rows the array is left untouched and reported as unchanged, n->n.
  if (!crush.kept) return {crush.strategy_info + count_suffix(n, n), false};

  // Rows are taken from the array's own items; the array is replaced right after, so nothing reads
  // those items again.
  std::vector<json::Value> rows = take_rows(crush, array.mutable_items());
  const std::size_t presented = rows.size();
  json::Value crushed = json::Value::array();
  crushed.reserve(rows.size() + 1);
  for (json::Value& row : rows) crushed.push_back(std::move(row));
  // The marker object follows the rows only when a dropped summary exists; presented counts rows
  // only, never the marker.
  if (!crush.dropped_summary.empty()) {
    json::Value marker = json::Value::object();
    marker.insert_or_assign("_ccr_dropped", json::Value::string(crush.dropped_summary));
    crushed.push_back(std::move(marker));
  }
  // Keeping every row still counts as a change when constant fields were factored out.
  const bool changed = crush.kept->size() < n || !crush.constant_fields.is_null();
  array = std::move(crushed);
  return {crush.strategy_info + count_suffix(n, presented), changed};
}

// An array of numbers, of strings or of mixed types: its reducer, applied in
// place; the elements are not walked.
ProcessOutcome reduce_array(const SmartCrusher& crusher, ArrayShape shape, json::Value& array,
                            std::string_view query, double bias) {
  const std::size_t n = array.size();
  ArrayReduction reduction = shape == ArrayShape::kNumbers   ? reduce_number_array(array.items(), crusher.config(), bias)
                             : shape == ArrayShape::kStrings ? reduce_string_array(array.items(), crusher.config(), bias)
                                                             : reduce_mixed_array(crusher, array.items(), query, bias);
  const std::size_t kept = reduction.kept.size();
  // The array is rebuilt only when something was dropped; otherwise it stays exactly as it was.
  const bool changed = kept < n;
  if (changed) keep_positions(array, reduction.kept);
  return {reduction.strategy + count_suffix(n, kept), changed};
}

ProcessOutcome process_array(const SmartCrusher& crusher, json::Value& array, std::size_t depth,
                             std::string_view query, double bias) {
  const ArrayShape shape = array_shape(array, crusher.config());
  switch (shape) {
    case ArrayShape::kWalkElements:
      return walk_elements(crusher, array, depth, query, bias);
    case ArrayShape::kObjects:
      return crush_object_array(crusher, array, query, bias);
    default:
      return reduce_array(crusher, shape, array, query, bias);
  }
}

ProcessOutcome process_object(const SmartCrusher& crusher, json::Value& object, std::size_t depth,
                              std::string_view query, double bias) {
  ProcessOutcome out;
  for (json::Member& member : object.mutable_members()) {
    ProcessOutcome child = process_value(crusher, member.value(), depth + 1, query, bias);
    append_strategy(out.strategy, child.strategy);
    out.changed |= child.changed;
  }
  // Members are walked before the size check, so small objects still have their children
  // processed.
  if (object.size() < crusher.config().min_items_to_analyze) return out;
  ObjectReduction reduction = reduce_object(object, crusher.config(), bias);
  if (!reduction.reduced) return out;
  // changed is set only when the reduced object has fewer members than the original.
  out.changed |= reduction.reduced->size() < object.size();
  object = std::move(*reduction.reduced);
  append_strategy(out.strategy, reduction.strategy);
  return out;
}

// A long opaque string: stored whole, replaced by its blob marker.
ProcessOutcome offload_blob(const SmartCrusher& crusher, json::Value& string) {
  const std::string_view text = string.text();
  const auto kind = compaction::opaque_blob_kind(text, crusher.blob_settings());
  // No blob kind means an empty outcome and the string is left as it is.
  if (!kind) return {};
  const std::string hash = ccr::compute_ccr_hash(text);
  crusher.store().put(hash, text);
  const std::string_view kind_name = compaction::blob_kind_name(*kind);
  // The text is put into the store under its hash, and the marker carries that hash, the kind name
  // and the original byte length.
  std::string marker = ccr::blob_marker(hash, kind_name, text.size());
  string = json::Value::string(marker);
  return {"string_ccr:" + std::string(kind_name), true};
}

ProcessOutcome process_string(const SmartCrusher& crusher, json::Value& string, std::size_t depth,
                              std::string_view query, double bias) {
  if (std::optional<json::Value> embedded = compaction::parse_embedded_json(string.text())) {
    ProcessOutcome inner = process_value(crusher, *embedded, depth + 1, query, bias);
    // Embedded JSON is written back only when the walk changed it: a string result stays a string,
    // anything else is re-serialized into a string. An unchanged one falls through to the blob
    // check.
    if (inner.changed) {
      string = embedded->is_string() ? std::move(*embedded) : json::Value::string(json::to_canonical_json(*embedded));
      return {inner.strategy.empty() ? "string_json" : "string_json[" + inner.strategy + "]", true};
    }
  }
  return offload_blob(crusher, string);
}

std::string_view trim_json_space(std::string_view text) {
  // Only the four JSON white-space characters count; other Unicode spaces are kept.
  const auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace

ProcessOutcome process_value(const SmartCrusher& crusher, json::Value& value, std::size_t depth,
                             std::string_view query, double bias) {
  // At the depth cap the value is left untouched and contributes an empty strategy.
  if (depth >= kMaxProcessDepth) return {};
  switch (value.kind()) {
    case json::Kind::kObject:
      return process_object(crusher, value, depth, query, bias);
    case json::Kind::kArray:
      return process_array(crusher, value, depth, query, bias);
    case json::Kind::kString:
      return process_string(crusher, value, depth, query, bias);
    default:
      return {};
  }
}

SmartCrushOutput smart_crush_content(const SmartCrusher& crusher, std::string_view content, std::string_view query,
                                     double bias) {
  std::optional<json::Value> document = json::parse(content);
  // Text that does not parse is returned verbatim with an empty strategy and is never marked
  // modified.
  if (!document) return {std::string(content), false, ""};
  ProcessOutcome outcome = process_value(crusher, *document, 0, query, bias);
  SmartCrushOutput out;
  out.compressed = json::to_canonical_json(*document);
  // The canonical output is compared with the trimmed input, so leading or trailing space alone
  // does not count as a change, but any formatting the canonical writer changes inside the
  // document does.
  out.was_modified = out.compressed != trim_json_space(content);
  out.strategy = std::move(outcome.strategy);
  return out;
}

CrushResult crush(const SmartCrusher& crusher, std::string_view content, std::string_view query, double bias) {
  const auto start = std::chrono::steady_clock::now();
  SmartCrushOutput output = smart_crush_content(crusher, content, query, bias);
  // "passthrough" is set before the event is built, so observers and the result see the same
  // strategy.
  if (output.strategy.empty()) output.strategy = "passthrough";
  const auto elapsed = std::chrono::steady_clock::now() - start;
  // A negative elapsed count is clamped to 0 before the unsigned cast.
  const CrushEvent event{output.strategy, content.size(), output.compressed.size(),
                         static_cast<std::uint64_t>(std::max<std::int64_t>(
                             0, std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count())),
                         output.was_modified};
  for (const auto& observer : crusher.observers()) observer->on_crush(event);
  return {std::move(output.compressed), std::string(content), output.was_modified, std::move(output.strategy)};
}

}  // namespace pendrel::transforms::smart_crusher
