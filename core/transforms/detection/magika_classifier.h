// The published learned file-type classifier, reproduced on its embedded
// model: the same features, the same model call and the same thresholds and
// overrides as the classifier's own Python package in its default
// (high-confidence) mode, so that the same bytes get the same label.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "absl/container/flat_hash_map.h"
#include "absl/container/flat_hash_set.h"

namespace pendrel::transforms::detection {

class MagikaClassifier {
 public:
  // The classifier of the embedded model and configuration, parsed once per
  // process. Thread-safe. Throws InternalFault when the embedded data is
  // damaged (it was checked against its SHA-256 when it was built in).
  static const MagikaClassifier& embedded();

  // The serialized ONNX model.
  std::string_view model() const { return model_; }
  static constexpr const char* kInputName = "bytes";
  static constexpr const char* kOutputName = "target_label";

  // What the model reads of a content: `beg_size` bytes from the start of at
  // most the first `block_size` bytes with leading ASCII white space removed,
  // padded after; `end_size` bytes from the end of at most the last
  // `block_size` bytes with trailing white space removed, padded before.
  // Returns false, leaving `features` unspecified, when the content is too
  // short for the model (label_without_model() answers then).
  bool extract_features(std::string_view content, std::vector<std::int32_t>& features) const;

  // The label of a content the model does not read: "txt" when its first
  // `block_size` bytes are valid UTF-8, else "unknown".
  std::string label_without_model(std::string_view content) const;

  // Number of scores the model returns, one per label of its label space.
  std::size_t label_count() const { return labels_.size(); }

  // The output label for the model's scores: the best-scoring label (the
  // first on ties) after the configured overrides, kept when its score
  // reaches that label's threshold, else "txt" or "unknown" by whether the
  // label is a text type.
  std::string label_for_scores(std::span<const float> scores) const;

 private:
  MagikaClassifier() = default;

  std::string_view model_;
  std::size_t beg_size_ = 0;
  std::size_t end_size_ = 0;
  std::size_t block_size_ = 0;
  std::size_t min_size_for_model_ = 0;
  std::int32_t padding_token_ = 0;
  double medium_confidence_threshold_ = 0.0;
  std::vector<std::string> labels_;
  absl::flat_hash_map<std::string, double> thresholds_;
  absl::flat_hash_map<std::string, std::string> overrides_;
  absl::flat_hash_set<std::string> text_labels_;
};

}  // namespace pendrel::transforms::detection
