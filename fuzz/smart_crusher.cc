// The SmartCrusher on arbitrary text, with a crusher and configuration drawn
// from the input, through crush, the array crush and the document walker.
// Text that is not JSON passes through byte for byte; JSON comes back as JSON
// (the canonical form of the input when no step had a strategy); every CCR
// marker in an output names a key whose stored original is, exactly, one of
// the input's arrays (canonical text) or strings, embedded JSON included.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/ccr/hash.h"
#include "core/json/reader.h"
#include "core/json/value.h"
#include "core/json/writer.h"
#include "core/text/ascii.h"
#include "core/transforms/smart_crusher/compaction/classify.h"
#include "core/transforms/smart_crusher/crush_array.h"
#include "core/transforms/smart_crusher/document_walker.h"
#include "core/transforms/smart_crusher/orchestration.h"
#include "core/transforms/smart_crusher/smart_crusher.h"
#include "fuzz/check.h"

namespace {

namespace sc = pendrel::transforms::smart_crusher;
namespace json = pendrel::json;

constexpr std::string_view kMarkerOpen = "<<ccr:";
constexpr std::size_t kHashLength = 12;

sc::SmartCrusherConfig config_from(FuzzedDataProvider& provider) {
  sc::SmartCrusherConfig config;
  if (provider.ConsumeBool()) return config;
  config.min_items_to_analyze = provider.ConsumeIntegralInRange<std::uint64_t>(0, 8);
  config.min_tokens_to_crush = provider.ConsumeIntegralInRange<std::uint64_t>(0, 300);
  config.max_items_after_crush = provider.ConsumeIntegralInRange<std::uint64_t>(0, 20);
  config.preserve_change_points = provider.ConsumeBool();
  config.factor_out_constants = provider.ConsumeBool();
  config.dedup_identical_items = provider.ConsumeBool();
  config.enable_ccr_marker = provider.ConsumeBool();
  config.lossless_only = provider.ConsumeBool();
  config.first_fraction = provider.ConsumeProbability<double>();
  config.last_fraction = provider.ConsumeProbability<double>();
  config.lossless_min_savings_ratio = provider.ConsumeProbability<double>();
  return config;
}

sc::SmartCrusher crusher_from(FuzzedDataProvider& provider, const sc::SmartCrusherConfig& config) {
  switch (provider.ConsumeIntegralInRange<int>(0, 3)) {
    case 0: return sc::SmartCrusher::without_compaction(config);
    case 1: return sc::SmartCrusher::with_compaction_format(config, "json");
    case 2: return sc::SmartCrusher::with_compaction_format(config, "markdown-kv");
    default: return sc::SmartCrusher(config);
  }
}

// The input as sent and in canonical form, and every text a CCR marker in an
// output may stand for.
struct Inputs {
  std::string_view content;
  std::string canonical;
  std::set<std::string> originals;
};

// Every text a CCR marker may stand for: the canonical text of each array
// and the text of each string, in `value` and in the JSON its strings hold.
void collect_originals(const json::Value& value, std::set<std::string>& originals) {
  if (value.is_string()) {
    originals.insert(std::string(value.text()));
    if (std::optional<json::Value> embedded = sc::compaction::parse_embedded_json(value.text())) {
      collect_originals(*embedded, originals);
    }
    return;
  }
  if (value.is_array()) originals.insert(json::to_canonical_json(value));
  for (const json::Value& item : value.items()) collect_originals(item, originals);
  for (const json::Member& member : value.members()) collect_originals(member.value(), originals);
}

// Each marker of `output` that the input did not already hold (as sent or in
// canonical form) names a key under which the crusher's store keeps one of
// `originals`. A marker opening not followed by a key came with the input.
void check_markers(const sc::SmartCrusher& crusher, std::string_view output, const Inputs& inputs) {
  for (std::size_t at = output.find(kMarkerOpen); at != std::string_view::npos;
       at = output.find(kMarkerOpen, at + 1)) {
    const std::string_view marker = output.substr(at, kMarkerOpen.size() + kHashLength);
    const std::string hash(marker.substr(kMarkerOpen.size()));
    bool is_key = hash.size() == kHashLength;
    for (char c : hash) is_key = is_key && pendrel::text::is_hex_digit(c);
    if (!is_key) {
      FUZZ_CHECK(inputs.content.find(kMarkerOpen) != std::string_view::npos);
      continue;
    }
    if (inputs.content.find(marker) != std::string_view::npos ||
        inputs.canonical.find(marker) != std::string_view::npos) {
      continue;
    }
    const std::optional<std::string> original = crusher.store().get(hash);
    FUZZ_CHECK(original.has_value());
    FUZZ_CHECK(pendrel::ccr::compute_ccr_hash(*original) == hash);
    FUZZ_CHECK(inputs.originals.count(*original) == 1);
  }
}

void check_crush(const sc::SmartCrusher& crusher, std::string_view content, std::string_view query, double bias,
                 const std::optional<json::Value>& document, const Inputs& inputs) {
  const sc::CrushResult result = sc::crush(crusher, content, query, bias);
  FUZZ_CHECK(result.original == content);
  FUZZ_CHECK(!result.strategy.empty());
  if (!document) {
    FUZZ_CHECK(result.compressed == content && !result.was_modified && result.strategy == "passthrough");
    return;
  }
  const std::optional<json::Value> output = json::parse(result.compressed);
  FUZZ_CHECK(output.has_value());
  FUZZ_CHECK(json::to_canonical_json(*output) == result.compressed);
  if (result.strategy == "passthrough") FUZZ_CHECK(result.compressed == inputs.canonical);
  check_markers(crusher, result.compressed, inputs);
}

// The array crush on the input's top-level array: a stored array is the input
// array exactly; rows are kept only when some are dropped or factored.
void check_array_crush(const sc::SmartCrusher& crusher, const json::Value& array, std::string_view query,
                       double bias, const Inputs& inputs) {
  const sc::CrushArrayResult result = sc::crush_array(crusher, array.items(), query, bias);
  FUZZ_CHECK(!result.strategy_info.empty());
  FUZZ_CHECK(result.compacted.has_value() == result.compaction_kind.has_value());
  if (result.ccr_hash) {
    FUZZ_CHECK(crusher.store().get(*result.ccr_hash) == inputs.canonical);
    FUZZ_CHECK(result.dropped_summary.substr(0, kMarkerOpen.size() + kHashLength) ==
               std::string(kMarkerOpen) + *result.ccr_hash);
    FUZZ_CHECK(result.items.size() <= array.size());
  } else {
    FUZZ_CHECK(result.dropped_summary.empty());
  }
  if (result.compacted) check_markers(crusher, *result.compacted, inputs);
  for (const json::Value& row : result.items) check_markers(crusher, json::to_canonical_json(row), inputs);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider provider(data, size);
  const sc::SmartCrusherConfig config = config_from(provider);
  const sc::SmartCrusher crusher = crusher_from(provider, config);
  const std::string query = provider.ConsumeRandomLengthString(32);
  const double bias = provider.PickValueInArray({1.0, 0.5, 2.0, 0.0});
  const std::string content = provider.ConsumeRemainingBytesAsString();

  const std::optional<json::Value> document = json::parse(content);
  Inputs inputs{content, {}, {}};
  if (document) {
    inputs.canonical = json::to_canonical_json(*document);
    collect_originals(*document, inputs.originals);
  }
  check_crush(crusher, content, query, bias, document, inputs);
  if (!document) return 0;

  if (document->is_array()) check_array_crush(crusher, *document, query, bias, inputs);

  const std::string compacted = json::to_canonical_json(sc::compact_document(crusher, *document));
  FUZZ_CHECK(json::parse(compacted).has_value());
  check_markers(crusher, compacted, inputs);
  return 0;
}
