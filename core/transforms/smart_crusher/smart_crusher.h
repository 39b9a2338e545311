// The SmartCrusher: the compressor of JSON tool outputs. It owns its
// configuration, an optional lossless compaction stage (a formatter and its
// compaction settings), the relevance scorer and preservation constraints
// its row planner uses, its crush observers and its own CCR store, where
// dropped rows and long blobs are kept retrievable by hash.
//
// The operations on a crusher live beside it: crush_array.h (one array),
// orchestration.h (the document walk and the entry points crush and
// smart_crush_content) and document_walker.h (lossless document compaction).
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "core/ccr/backends/in_memory.h"
#include "core/relevance/scorer.h"
#include "core/transforms/anchor_selector/anchor_selector.h"
#include "core/transforms/smart_crusher/compaction/config.h"
#include "core/transforms/smart_crusher/compaction/formatter.h"
#include "core/transforms/smart_crusher/config.h"
#include "core/transforms/smart_crusher/observer.h"
#include "core/transforms/smart_crusher/planning.h"
#include "core/transforms/smart_crusher/preservation.h"

namespace pendrel::transforms::smart_crusher {

// The lossless stage tried before rows are dropped.
struct CompactionStage {
  std::unique_ptr<const compaction::Formatter> formatter;
  compaction::CompactionConfig config;
};

class SmartCrusher {
 public:
  // Capacity and time-to-live of every crusher's store.
  static constexpr std::size_t kStoreEntries = 1000;
  static constexpr ccr::Clock::Duration kStoreTtl = std::chrono::seconds(1800);

  // A crusher with the csv-schema compaction stage, its settings taken from
  // the config's compaction fields.
  explicit SmartCrusher(const SmartCrusherConfig& config = {});

  // A crusher without a compaction stage: rows are selected directly.
  static SmartCrusher without_compaction(const SmartCrusherConfig& config = {});

  // A crusher whose compaction stage renders in the format named
  // `format_name` ("csv-schema", "json", "markdown-kv"; case-sensitive), with
  // the fixed default compaction settings whatever the config says. Throws
  // ContractError "unknown compaction format \"NAME\"; expected one of: ..."
  // for any other name.
  static SmartCrusher with_compaction_format(const SmartCrusherConfig& config, std::string_view format_name);

  SmartCrusher(SmartCrusher&&) noexcept = default;
  SmartCrusher& operator=(SmartCrusher&&) noexcept = default;

  const SmartCrusherConfig& config() const { return config_; }
  // The compaction stage, or null for a crusher without one.
  const CompactionStage* compaction() const { return compaction_ ? &*compaction_ : nullptr; }
  // Blob settings for strings met outside rows: the fixed defaults with
  // detect_blobs = enable_ccr_marker and not lossless_only.
  const compaction::CompactionConfig& blob_settings() const { return blob_settings_; }
  // What the row planner borrows; valid while the crusher lives.
  CrusherContext planner_context() const { return {config_, anchor_config_, *scorer_, constraints_}; }
  std::span<const std::unique_ptr<CrushObserver>> observers() const { return observers_; }
  // The crusher's store: the one part of a crusher that changes, safe for
  // concurrent use.
  ccr::CcrStore& store() const { return *store_; }

 private:
  SmartCrusher(const SmartCrusherConfig& config, std::optional<CompactionStage> compaction);

  SmartCrusherConfig config_;
  anchor_selector::AnchorConfig anchor_config_;
  std::optional<CompactionStage> compaction_;
  compaction::CompactionConfig blob_settings_;
  std::unique_ptr<relevance::RelevanceScorer> scorer_;
  std::vector<std::unique_ptr<PreservationConstraint>> constraints_;
  std::vector<std::unique_ptr<CrushObserver>> observers_;
  std::shared_ptr<ccr::InMemoryCcrStore> store_;
};

// Compaction settings with the fixed defaults and detect_blobs =
// enable_ccr_marker and not lossless_only.
compaction::CompactionConfig default_compaction_settings(const SmartCrusherConfig& config);

}  // namespace pendrel::transforms::smart_crusher
