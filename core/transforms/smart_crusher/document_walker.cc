/*
 * Rewrites a JSON document in place, depth first, using one DocumentWalker that holds the
 * crusher's store, a csv-schema formatter and compaction settings derived from the crusher's
 * config. Strings that carry JSON are parsed and walked as values. Strings that opaque_blob_kind
 * accepts are put in the store and replaced by blob markers. Arrays that compaction does not pass
 * through are replaced by their rendered text. Children are walked before their parent array is
 * compacted, so the outer rows are tested with nested arrays and embedded JSON already rewritten.
 */
#include "core/transforms/smart_crusher/document_walker.h"

#include <memory>
#include <string>

#include "core/ccr/hash.h"
#include "core/ccr/markers.h"
#include "core/json/writer.h"
#include "core/transforms/smart_crusher/compaction/classify.h"
#include "core/transforms/smart_crusher/compaction/compactor.h"
#include "core/transforms/smart_crusher/compaction/formatter.h"

namespace pendrel::transforms::smart_crusher {

namespace {

class DocumentWalker {
 public:
  // The format is always csv-schema and the settings come from default_compaction_settings,
  // whatever compaction stage the crusher itself has.
  explicit DocumentWalker(const SmartCrusher& crusher)
      : store_(crusher.store()),
        formatter_(compaction::make_formatter("csv-schema")),
        settings_(default_compaction_settings(crusher.config())) {}

  void walk(json::Value& value) {
    switch (value.kind()) {
      case json::Kind::kString:
        return walk_string(value);
      case json::Kind::kArray:
        return walk_array(value);
      case json::Kind::kObject:
        for (json::Member& member : value.mutable_members()) walk(member.value());
        return;
      default:
        return;
    }
  }

 private:
  void walk_string(json::Value& string) {
    if (std::optional<json::Value> embedded = compaction::parse_embedded_json(string.text())) {
      walk(*embedded);
      // An embedded array that walk_array replaced is now a string, so its rendering is kept;
      // anything else is written back as canonical JSON, so the slot stays a string either way.
      string = embedded->is_string() ? std::move(*embedded) : json::Value::string(json::to_canonical_json(*embedded));
      return;
    }
    const std::string_view text = string.text();
    const auto kind = compaction::opaque_blob_kind(text, settings_);
    if (!kind) return;
    // The marker carries the hash of the exact text, the blob kind name and the original byte
    // length.
    const std::string hash = ccr::compute_ccr_hash(text);
    store_.put(hash, text);
    std::string marker = ccr::blob_marker(hash, compaction::blob_kind_name(*kind), text.size());
    string = json::Value::string(marker);
  }

  void walk_array(json::Value& array) {
    for (json::Value& item : array.mutable_items()) walk(item);
    // No store is passed here, and no lossless_wins test follows: any result that is not a
    // passthrough replaces the array, however small the saving.
    const compaction::Compaction compacted = compaction::compact_rows(array.items(), settings_, nullptr);
    if (compacted.is_passthrough()) return;
    std::string rendered = formatter_->format(compacted);
    array = json::Value::string(rendered);
  }

  ccr::CcrStore& store_;
  std::unique_ptr<compaction::Formatter> formatter_;
  compaction::CompactionConfig settings_;
};

}  // namespace

// The document is taken by value and returned, and a fresh walker (with its own formatter) is
// built on each call.
json::Value compact_document(const SmartCrusher& crusher, json::Value document) {
  DocumentWalker(crusher).walk(document);
  return document;
}

}  // namespace pendrel::transforms::smart_crusher
