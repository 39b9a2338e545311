/*
 * Builds a file-type classifier once per process from an embedded blob. The "model" section stays
 * a view into the blob, and the "config" and "content_types" JSON sections supply the window
 * sizes, padding token, thresholds, overrides, label list and text-label set. extract_features()
 * turns content into a fixed-length token vector from its trimmed start and end;
 * label_without_model() answers when that fails, and label_for_scores() turns model scores back
 * into a label. Damaged embedded data throws InternalFault during the first embedded() call.
 */
#include "core/transforms/detection/magika_classifier.h"

#include <charconv>
#include <cstring>
#include <optional>

#include "core/common/fault.h"
#include "core/json/reader.h"
#include "core/text/ascii.h"
#include "core/text/utf8.h"
#include "core/transforms/detection/magika_data.h"

namespace pendrel::transforms::detection {
namespace {

// The section `key` of a "raw" blob written by cmake/embed_data.py.
std::string_view embedded_section(std::string_view blob, std::string_view key) {
  // Blob layout: this magic, a 4-byte entry count, then per entry a 16-byte NUL-padded name
  // followed by a 4-byte offset and a 4-byte size.
  constexpr std::string_view kMagic = "PDDATA01";
  constexpr std::size_t kKeyField = 16;
  const auto u32 = [&](std::size_t at) {
    std::uint32_t value = 0;
    if (at + 4 > blob.size()) throw InternalFault("embedded magika model: truncated header");
    // Little-endian: the bytes 01 00 00 00 read as 1.
    for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(blob[at + i]);
    return value;
  };
  if (!blob.starts_with(kMagic)) throw InternalFault("embedded magika model: bad magic");
  const std::uint32_t count = u32(kMagic.size());
  std::size_t entry = kMagic.size() + 4;
  for (std::uint32_t i = 0; i < count; ++i, entry += kKeyField + 8) {
    // An entry table running past the blob stops the search, which ends in the missing-section
    // throw.
    if (entry + kKeyField > blob.size()) break;
    std::string_view name = blob.substr(entry, kKeyField);
    name = name.substr(0, name.find('\0'));
    const std::uint32_t offset = u32(entry + kKeyField);
    const std::uint32_t size = u32(entry + kKeyField + 4);
    if (name != key) continue;
    // Comparing size against blob.size() - offset avoids overflowing offset + size.
    if (offset > blob.size() || size > blob.size() - offset) break;
    return blob.substr(offset, size);
  }
  throw InternalFault("embedded magika model: no section " + std::string(key));
}

json::Value parse_section(std::string_view blob, std::string_view key) {
  std::optional<json::Value> value = json::parse(embedded_section(blob, key));
  if (!value || !value->is_object()) {
    throw InternalFault("embedded magika model: " + std::string(key) + " is not a JSON object");
  }
  return std::move(*value);
}

const json::Value& member(const json::Value& object, std::string_view key) {
  const json::Value* value = object.find(key);
  if (value == nullptr) throw InternalFault("embedded magika config lacks " + std::string(key));
  return *value;
}

double number(const json::Value& value) {
  const std::string_view text = value.text();
  double result = 0.0;
  // from_chars needs only a leading parse of the text, and the JSON type must also be a number.
  if (!value.is_number() ||
      std::from_chars(text.data(), text.data() + text.size(), result).ec != std::errc()) {
    throw InternalFault("embedded magika config: expected a number");
  }
  return result;
}

std::size_t count(const json::Value& value) {
  const double n = number(value);
  // Rejects negatives, NaN (every comparison is false) and values of a million or more; a fraction
  // is truncated, so 2.7 gives 2.
  if (!(n >= 0.0 && n < 1e6)) throw InternalFault("embedded magika config: bad size");
  return static_cast<std::size_t>(n);
}

}  // namespace

const MagikaClassifier& MagikaClassifier::embedded() {
  // Static-local initialisation runs once even with concurrent callers; if the lambda throws, the
  // next call tries again.
  static const MagikaClassifier classifier = [] {
    const std::string_view blob = embedded_magika_model();
    MagikaClassifier c;
    c.model_ = embedded_section(blob, "model");
    const json::Value config = parse_section(blob, "config");
    c.beg_size_ = count(member(config, "beg_size"));
    c.end_size_ = count(member(config, "end_size"));
    c.block_size_ = count(member(config, "block_size"));
    c.min_size_for_model_ = count(member(config, "min_file_size_for_dl"));
    c.padding_token_ = static_cast<std::int32_t>(count(member(config, "padding_token")));
    c.medium_confidence_threshold_ = number(member(config, "medium_confidence_threshold"));
    // This reproduction reads only the beginning and the end, as the model does.
    if (count(member(config, "mid_size")) != 0 || member(config, "use_inputs_at_offsets").as_bool() ||
        c.beg_size_ >= c.block_size_ || c.end_size_ >= c.block_size_ || c.min_size_for_model_ == 0 ||
        c.min_size_for_model_ > c.beg_size_) {
      // These checks ensure both windows fit inside block_size_ and that 1 <= min_size_for_model_
      // <= beg_size_, which extract_features() relies on.
      throw InternalFault("embedded magika config: unsupported feature layout");
    }
    for (const json::Value& label : member(config, "target_labels_space").items()) {
      c.labels_.emplace_back(label.text());
    }
    for (const json::Member& entry : member(config, "thresholds").members()) {
      // On a duplicate key emplace keeps the first value.
      c.thresholds_.emplace(entry.key(), number(entry.value()));
    }
    for (const json::Member& entry : member(config, "overwrite_map").members()) {
      c.overrides_.emplace(entry.key(), entry.value().text());
    }
    const json::Value content_types = parse_section(blob, "content_types");
    for (const json::Member& entry : content_types.members()) {
      const json::Value* is_text = entry.value().find("is_text");
      // A content type without "is_text" counts as not text.
      if (is_text != nullptr && is_text->as_bool()) c.text_labels_.emplace(entry.key());
    }
    if (c.labels_.empty()) throw InternalFault("embedded magika config: no labels");
    return c;
  }();
  return classifier;
}

bool MagikaClassifier::extract_features(std::string_view content,
                                        std::vector<std::int32_t>& features) const {
  if (content.size() < min_size_for_model_) return false;
  // Content shorter than block_size_ makes both windows the whole content, so they overlap.
  const std::size_t window = std::min(block_size_, content.size());
  std::string_view beg = content.substr(0, window);
  while (!beg.empty() && text::is_ascii_space(beg.front())) beg.remove_prefix(1);
  std::string_view end = content.substr(content.size() - window);
  while (!end.empty() && text::is_ascii_space(end.back())) end.remove_suffix(1);
  // Too few bytes left once the white space is gone: the model would see
  // mostly padding, and the classifier answers without it.
  if (beg.size() < min_size_for_model_) return false;

  // With beg_size 4, end_size 4 and content "ab  ", beg is "ab  " and end trims to "ab" at
  // end_start 6, giving [97,98,32,32,P,P,97,98] where P is the padding token.
  features.assign(beg_size_ + end_size_, padding_token_);
  beg = beg.substr(0, beg_size_);
  for (std::size_t i = 0; i < beg.size(); ++i) {
    // Bytes widen as unsigned, so tokens stay in 0..255 and never collide with a negative padding
    // token.
    features[i] = static_cast<unsigned char>(beg[i]);
  }
  if (end.size() > end_size_) end = end.substr(end.size() - end_size_);
  const std::size_t end_start = beg_size_ + end_size_ - end.size();
  for (std::size_t i = 0; i < end.size(); ++i) {
    features[end_start + i] = static_cast<unsigned char>(end[i]);
  }
  return true;
}

std::string MagikaClassifier::label_without_model(std::string_view content) const {
  // substr clamps, so shorter content is checked whole.
  return text::is_valid_utf8(content.substr(0, block_size_)) ? "txt" : "unknown";
}

std::string MagikaClassifier::label_for_scores(std::span<const float> scores) const {
  std::size_t best = 0;
  // Strict > keeps the first index on ties; labels_.at() throws if there are more scores than
  // labels.
  for (std::size_t i = 1; i < scores.size(); ++i) {
    if (scores[i] > scores[best]) best = i;
  }
  const std::string& model_label = labels_.at(best);
  const double score = scores[best];
  const auto override_it = overrides_.find(model_label);
  std::string label = override_it == overrides_.end() ? model_label : override_it->second;
  // The threshold is chosen by the model's own label, while the text fallback below checks the
  // overridden label.
  const auto threshold_it = thresholds_.find(model_label);
  const double threshold =
      threshold_it == thresholds_.end() ? medium_confidence_threshold_ : threshold_it->second;
  // With a threshold of 0.5, a best score of 0.4 whose label is a text type yields "txt".
  if (score >= threshold) return label;
  return text_labels_.contains(label) ? "txt" : "unknown";
}

}  // namespace pendrel::transforms::detection
