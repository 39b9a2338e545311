// What a value of a row (or of a document) is to the compactor: JSON held in
// a string, a long opaque string, or a value taken as it is.
#pragma once

#include <optional>
#include <string_view>

#include "core/json/value.h"
#include "core/transforms/smart_crusher/compaction/config.h"
#include "core/transforms/smart_crusher/compaction/model.h"

namespace pendrel::transforms::smart_crusher::compaction {

enum class ValueClass : std::uint8_t {
  kReplacement,  // a string holding a JSON object or array: use the parsed value
  kBlob,         // a long opaque string
  kPlainScalar,  // any other string, null, a boolean or a number
  kObject,
  kArray,
};

struct ValueClassification {
  ValueClass value_class = ValueClass::kPlainScalar;
  json::Value replacement;              // the parsed object or array, for kReplacement
  BlobKind blob_kind = BlobKind::kString;  // for kBlob
};

// Classifies `value`:
// - a string whose text, after leading Unicode white space, starts with '{'
//   or '[' and parses whole (JSON white space around it allowed) as an object
//   or array gives kReplacement with the parsed value; text that fails to
//   parse (deeper than 127 levels included) goes on as an ordinary string;
// - a string longer than blob_min_len bytes, when detect_blobs is set, gives
//   kBlob with its kind (see opaque_blob_kind);
// - any other string, null, booleans and numbers give kPlainScalar; arrays
//   kArray; objects kObject.
// Never fails.
ValueClassification classify_value(const json::Value& value, const CompactionConfig& config);

// The object or array a string's text holds: the text, after leading Unicode
// white space, starts with '{' or '[' and parses as one JSON object or array.
// Nothing otherwise (including text that does not parse).
std::optional<json::Value> parse_embedded_json(std::string_view text);

// The blob kind of `text` when it counts as an opaque blob: longer than
// blob_min_len bytes and detect_blobs set. Nothing otherwise. The kind is
// base64 when the text has at least 64 bytes, no '<', '>' or Unicode white
// space, at least 16 distinct characters, and ASCII letters, digits and
// "+/=-_" make up at least base64_min_fraction of its bytes; else html when
// it holds at least html_min_tags '<' and at least html_min_tags '<' followed
// by an ASCII letter, '/' or '!'; else string.
std::optional<BlobKind> opaque_blob_kind(std::string_view text, const CompactionConfig& config);

}  // namespace pendrel::transforms::smart_crusher::compaction
