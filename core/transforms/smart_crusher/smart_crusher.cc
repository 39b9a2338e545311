/*
 * Builds crushers: both public constructors and without_compaction end in the private constructor,
 * which stores the config, the optional compaction stage and the derived blob settings. It also
 * makes the default scorer and preservation constraints, one tracing observer and an in-memory
 * store of kStoreEntries entries and kStoreTtl lifetime. The public constructor layers the
 * config's compaction fields over the fixed defaults; with_compaction_format keeps the defaults
 * alone.
 */
#include "core/transforms/smart_crusher/smart_crusher.h"

#include <string>

#include "core/common/fault.h"
#include "core/json/writer.h"
#include "core/relevance/hybrid.h"

namespace pendrel::transforms::smart_crusher {

compaction::CompactionConfig default_compaction_settings(const SmartCrusherConfig& config) {
  compaction::CompactionConfig settings;
  settings.min_rows = 2;
  settings.blob_min_len = 256;
  settings.base64_min_fraction = 0.95;
  settings.html_min_tags = 3;
  // Blob detection needs both CCR markers and lossy output; e.g. lossless_only true turns it off
  // whatever enable_ccr_marker says.
  settings.detect_blobs = config.enable_ccr_marker && !config.lossless_only;
  return settings;
}

SmartCrusher::SmartCrusher(const SmartCrusherConfig& config, std::optional<CompactionStage> compaction)
    : config_(config),
      compaction_(std::move(compaction)),
      blob_settings_(default_compaction_settings(config)),
      scorer_(relevance::make_default_scorer()),
      constraints_(default_preservation_constraints()),
      store_(std::make_shared<ccr::InMemoryCcrStore>(kStoreEntries, kStoreTtl)) {
  observers_.push_back(make_tracing_observer());
}

SmartCrusher::SmartCrusher(const SmartCrusherConfig& config)
    : SmartCrusher(config, [&] {
        compaction::CompactionConfig settings = default_compaction_settings(config);
        settings.core_field_fraction = config.compaction_core_field_fraction;
        settings.heterogeneous_core_ratio = config.compaction_heterogeneous_core_ratio;
        settings.max_flatten_inner_keys = config.compaction_max_flatten_inner_keys;
        settings.min_buckets = config.compaction_min_buckets;
        settings.max_buckets = config.compaction_max_buckets;
        return CompactionStage{compaction::make_formatter("csv-schema"), settings};
      }()) {}

SmartCrusher SmartCrusher::without_compaction(const SmartCrusherConfig& config) {
  return SmartCrusher(config, std::nullopt);
}

SmartCrusher SmartCrusher::with_compaction_format(const SmartCrusherConfig& config, std::string_view format_name) {
  std::unique_ptr<compaction::Formatter> formatter = compaction::make_formatter(format_name);
  // A null formatter means the name is unknown; the message quotes it as a canonical JSON string
  // before listing the accepted names.
  if (!formatter) {
    std::string message = "unknown compaction format ";
    json::append_canonical_string(message, format_name);
    message += "; expected one of: ";
    message += compaction::kCompactionFormatNames;
    throw ContractError(message);
  }
  return SmartCrusher(config, CompactionStage{std::move(formatter), default_compaction_settings(config)});
}

}  // namespace pendrel::transforms::smart_crusher
