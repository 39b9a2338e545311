/*
 * Exposes the JSON compressor to Python as a settings class, a read-only CrushResult with a short
 * repr, and a SmartCrusher with text, tuple, array and whole-document entry points plus access to
 * its own CCR store. JSON arguments arrive as text: crush_array_json and compact_document_json
 * parse it here and raise an InternalFault on bad JSON, while crush hands non-JSON text to the
 * core. Unlike the log and search compressors, the store belongs to the crusher, so ccr_get can
 * still fetch dropped rows after the crushing call has returned.
 */
#include "bindings/smart_crusher.h"

#include <optional>
#include <string>

#include "bindings/config_class.h"
#include "core/common/fault.h"
#include "core/json/reader.h"
#include "core/json/writer.h"
#include "core/text/utf8.h"
#include "core/transforms/smart_crusher/crush_array.h"
#include "core/transforms/smart_crusher/document_walker.h"
#include "core/transforms/smart_crusher/orchestration.h"
#include "core/transforms/smart_crusher/smart_crusher.h"

namespace pendrel::py {

using transforms::smart_crusher::CrushResult;
using transforms::smart_crusher::SmartCrusher;
using transforms::smart_crusher::SmartCrusherConfig;

// Both the result type and the crusher itself get the BoundClass trait here, while the log and
// search bindings mark only their result types.
template <>
struct BoundClass<CrushResult> : std::true_type {};
template <>
struct BoundClass<SmartCrusher> : std::true_type {};

namespace {

// The name of a JSON value's kind, as the array entry point reports it.
std::string_view kind_name(json::Kind kind) {
  // Every json::Kind has its own case; the return after the switch is reached only for a value
  // outside the enum.
  switch (kind) {
    case json::Kind::kNull:
      return "null";
    case json::Kind::kBool:
      return "bool";
    case json::Kind::kNumber:
      return "number";
    case json::Kind::kString:
      return "string";
    case json::Kind::kArray:
      return "array";
    case json::Kind::kObject:
      return "object";
  }
  return "null";
}

// Parses the JSON argument `name` of an entry point that rejects bad JSON as
// an internal fault ("NAME must be JSON: " + the reader's message).
json::Value parse_argument(std::string_view text, std::string_view name) {
  json::ParseError error;
  std::optional<json::Value> value = json::parse(text, &error);
  // The message names the argument. For example, a bad doc_json gives "doc_json must be JSON: "
  // followed by the reader's own message.
  if (!value) throw InternalFault(std::string(name) + " must be JSON: " + error.message);
  return std::move(*value);
}

using Items = Dict<std::optional<std::string>>;

Items crush_array_json(const SmartCrusher& crusher, std::string_view items_json, std::string_view query, double bias) {
  const json::Value items = parse_argument(items_json, "items_json");
  // Valid JSON that is not an array is also rejected, and its kind is named: an object argument
  // yields "items_json must be a JSON array, got object".
  if (!items.is_array()) {
    throw InternalFault("items_json must be a JSON array, got " + std::string(kind_name(items.kind())));
  }
  transforms::smart_crusher::CrushArrayResult result =
      transforms::smart_crusher::crush_array(crusher, items.items(), query, bias);
  // The kept items are written back as one JSON array text, each in canonical form and joined by
  // commas. Two kept items give "[" + item0 + "," + item1 + "]", and none gives "[]".
  std::string rows = "[";
  for (std::size_t i = 0; i < result.items.size(); ++i) {
    if (i > 0) rows += ',';
    json::append_canonical_json(rows, result.items[i]);
  }
  rows += ']';
  Items out;
  // The dict's keys come out in this listed order. items is always the array text built above, and
  // the other five values are moved straight out of crush_array's result.
  out.items = {{"items", std::move(rows)},
               {"ccr_hash", std::move(result.ccr_hash)},
               {"dropped_summary", std::move(result.dropped_summary)},
               {"strategy_info", std::move(result.strategy_info)},
               {"compacted", std::move(result.compacted)},
               {"compaction_kind", std::move(result.compaction_kind)}};
  return out;
}

using C = SmartCrusherConfig;
// This config passes readable_fields where the log and search configs pass keywords_only. Five
// fields carry in_repr: enabled, min_items_to_analyze, min_tokens_to_crush, max_items_after_crush
// and relevance_threshold.
const auto kConfigClass = config_class<C>(
    "SmartCrusherConfig", "Settings of the JSON compressor. Every field is a keyword with its default.",
    readable_fields,
    field("enabled", &C::enabled, in_repr),
    field("min_items_to_analyze", &C::min_items_to_analyze, in_repr),
    field("min_tokens_to_crush", &C::min_tokens_to_crush, in_repr),
    field("variance_threshold", &C::variance_threshold),
    field("uniqueness_threshold", &C::uniqueness_threshold),
    field("similarity_threshold", &C::similarity_threshold),
    field("max_items_after_crush", &C::max_items_after_crush, in_repr),
    field("preserve_change_points", &C::preserve_change_points),
    field("factor_out_constants", &C::factor_out_constants),
    field("include_summaries", &C::include_summaries),
    field("use_feedback_hints", &C::use_feedback_hints),
    field("toin_confidence_threshold", &C::toin_confidence_threshold),
    field("dedup_identical_items", &C::dedup_identical_items),
    field("first_fraction", &C::first_fraction),
    field("last_fraction", &C::last_fraction),
    field("relevance_threshold", &C::relevance_threshold, in_repr),
    field("lossless_min_savings_ratio", &C::lossless_min_savings_ratio),
    field("enable_ccr_marker", &C::enable_ccr_marker),
    field("lossless_only", &C::lossless_only),
    field("compaction_core_field_fraction", &C::compaction_core_field_fraction),
    field("compaction_heterogeneous_core_ratio", &C::compaction_heterogeneous_core_ratio),
    field("compaction_max_flatten_inner_keys", &C::compaction_max_flatten_inner_keys),
    field("compaction_min_buckets", &C::compaction_min_buckets),
    field("compaction_max_buckets", &C::compaction_max_buckets));

using R = CrushResult;
const auto kResultClass = class_decl<R>(
    "CrushResult", "What SmartCrusher.crush returns. Read-only.", kFinal, NoConstructor{},
    properties(property<R>("compressed", &R::compressed), property<R>("original", &R::original),
               property<R>("was_modified", &R::was_modified), property<R>("strategy", &R::strategy)),
    no_methods(), [](const R& r) {
      // The repr counts the characters of compressed with text::char_count instead of printing the
      // text, and leaves original out. For example, an unmodified result with 5 characters gives
      // "CrushResult(compressed=<5 chars>, was_modified=false, strategy=" followed by the strategy
      // and ")".
      return "CrushResult(compressed=<" + std::to_string(text::char_count(r.compressed)) +
             " chars>, was_modified=" + (r.was_modified ? "true" : "false") + ", strategy=" + r.strategy + ")";
    });

// crush, smart_crush_content, crush_array_json and compact_document_json pass Lock::kRelease.
// ccr_get and ccr_len pass no Lock argument and read the store that this crusher owns through
// self.store().
const auto kCrusherClass = class_decl<SmartCrusher>(
    "SmartCrusher",
    "Compresses JSON tool outputs: lossless tables first, statistical row selection otherwise,\n"
    "every dropped row kept retrievable with ccr_get.",
    kFinal,
    constructor<SmartCrusher>("SmartCrusher", params(arg<OptionalConfig<kConfigClass>>("config", SmartCrusherConfig{})),
                              [](const SmartCrusherConfig& config) { return SmartCrusher(config); }),
    no_properties(),
    methods(
        static_method("SmartCrusher", "without_compaction", "A crusher that never tries lossless compaction.",
                      params(arg<OptionalConfig<kConfigClass>>("config", SmartCrusherConfig{})),
                      [](const SmartCrusherConfig& config) { return SmartCrusher::without_compaction(config); }),
        static_method("SmartCrusher", "with_compaction_format",
                      "A crusher rendering lossless tables in the named format: csv-schema, json or markdown-kv.",
                      params(arg<OptionalConfig<kConfigClass>>("config", SmartCrusherConfig{}),
                             arg<Text>("format_name", "csv-schema")),
                      [](const SmartCrusherConfig& config, std::string_view format_name) {
                        // format_name is passed through as text; with no argument it is
                        // "csv-schema".
                        return SmartCrusher::with_compaction_format(config, format_name);
                      }),
        method("SmartCrusher", "crush",
               "Compress a JSON text; `query` is the question it serves. Text that is not JSON comes back\n"
               "unchanged.",
               params(arg<Text>("content"), arg<Text>("query", ""), arg<Float>("bias", 1.0)),
               [](const SmartCrusher& self, std::string_view content, std::string_view query, double bias) {
                 return transforms::smart_crusher::crush(self, content, query, bias);
               },
               Lock::kRelease),
        method("SmartCrusher", "smart_crush_content", "Like crush, as the tuple (compressed, was_modified, strategy).",
               params(arg<Text>("content"), arg<Text>("query", ""), arg<Float>("bias", 1.0)),
               [](const SmartCrusher& self, std::string_view content, std::string_view query, double bias) {
                 // A separate core entry point from crush; its three fields are unpacked into a
                 // plain tuple in the order the docstring gives.
                 auto out = transforms::smart_crusher::smart_crush_content(self, content, query, bias);
                 return std::make_tuple(std::move(out.compressed), out.was_modified, std::move(out.strategy));
               },
               Lock::kRelease),
        method("SmartCrusher", "crush_array_json",
               "Crush one JSON array; returns a dict with items, ccr_hash, dropped_summary, strategy_info,\n"
               "compacted and compaction_kind.",
               params(arg<Text>("items_json"), arg<Text>("query", ""), arg<Float>("bias", 1.0)), crush_array_json,
               Lock::kRelease),
        method("SmartCrusher", "compact_document_json",
               "Compact a JSON document losslessly: arrays of objects as tables, long blobs stored.",
               params(arg<Text>("doc_json")),
               [](const SmartCrusher& self, std::string_view doc_json) {
                 // Unlike crush, bad JSON is an error here: parse_argument throws before any
                 // compaction starts. The parsed document is then moved into compact_document, and
                 // the result comes back as canonical JSON text.
                 json::Value document = parse_argument(doc_json, "doc_json");
                 return json::to_canonical_json(transforms::smart_crusher::compact_document(self, std::move(document)));
               },
               Lock::kRelease),
        method("SmartCrusher", "ccr_get", "The original stored under `hash`, or None when unknown or expired.",
               params(arg<Text>("hash")),
               [](const SmartCrusher& self, std::string_view hash) { return self.store().get(hash); }),
        method("SmartCrusher", "ccr_len", "Number of entries in this crusher's store.", params(),
               [](const SmartCrusher& self) { return static_cast<std::uint64_t>(self.store().len()); })),
    no_repr());

}  // namespace

// Each add_ function registers one class above and returns 0, or -1 with a Python exception set.
int add_smart_crusher_config(PyObject* module) { return add_class<kConfigClass>(module); }
int add_crush_result(PyObject* module) { return add_class<kResultClass>(module); }
int add_smart_crusher(PyObject* module) { return add_class<kCrusherClass>(module); }

}  // namespace pendrel::py
