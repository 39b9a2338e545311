/*
 * Decides what a string value is to the compactor: JSON text to use parsed, an opaque blob with a
 * kind, or a plain value. classify_value tries parse_embedded_json first and falls back to
 * opaque_blob_kind, which makes one pass of scan_for_blob_kind over the text to gather counts
 * before the base64 test and then the html test.
 */
#include "core/transforms/smart_crusher/compaction/classify.h"

#include <bitset>
#include <cstddef>

#include "core/json/reader.h"
#include "core/text/ascii.h"
#include "core/text/unicode.h"
#include "core/text/utf8.h"

namespace pendrel::transforms::smart_crusher::compaction {
namespace {

constexpr std::size_t kBase64MinBytes = 64;
// Counting stops at this value, so distinct_chars only ever tells "fewer than 16" from "at least
// 16".
constexpr std::size_t kBase64MinDistinctChars = 16;

constexpr bool is_base64_alphabet(char c) {
  return text::is_ascii_alnum(c) || c == '+' || c == '/' || c == '=' || c == '-' || c == '_';
}

// The figures of one scan of a long string that decide its blob kind.
struct BlobScan {
  std::size_t alphabet_bytes = 0;   // ASCII letters, digits and "+/=-_"
  std::size_t less_than = 0;        // '<'
  std::size_t tag_openings = 0;     // '<' followed by an ASCII letter, '/' or '!'
  bool has_greater_than = false;
  bool has_white_space = false;
  std::size_t distinct_chars = 0;   // counted up to kBase64MinDistinctChars only
};

// Walks the text once: ASCII bytes one at a time, other characters decoded from UTF-8 and stepped
// over by their encoded length.
BlobScan scan_for_blob_kind(std::string_view text) {
  BlobScan scan;
  std::bitset<128> ascii_seen;
  // Distinct non-ASCII characters, kept only until the distinct count is
  // large enough for base64: a short list is all that is ever needed.
  char32_t other_seen[kBase64MinDistinctChars];
  std::size_t other_count = 0;

  std::size_t pos = 0;
  while (pos < text.size()) {
    const char c = text[pos];
    if (static_cast<unsigned char>(c) < 0x80) {
      if (is_base64_alphabet(c)) {
        ++scan.alphabet_bytes;
      } else if (c == '<') {
        ++scan.less_than;
        if (pos + 1 < text.size()) {
          const char next = text[pos + 1];
          // For "<p>" less_than and tag_openings both rise to 1; for "a < b" only less_than does,
          // and a '<' as the last byte never counts as an opening.
          if (text::is_ascii_letter(next) || next == '/' || next == '!') ++scan.tag_openings;
        }
      } else if (c == '>') {
        scan.has_greater_than = true;
      } else if (text::is_ascii_space(c)) {
        scan.has_white_space = true;
      }
      const auto index = static_cast<std::size_t>(c);
      if (!ascii_seen[index] && scan.distinct_chars < kBase64MinDistinctChars) {
        ascii_seen[index] = true;
        ++scan.distinct_chars;
      }
      ++pos;
      continue;
    }
    const text::DecodedChar decoded = text::decode_utf8(text, pos);
    if (text::is_white_space(decoded.code_point)) scan.has_white_space = true;
    // Non-ASCII characters share the distinct cap with ASCII ones, so at most 16 entries of
    // other_seen are ever filled.
    if (scan.distinct_chars < kBase64MinDistinctChars) {
      bool seen = false;
      for (std::size_t i = 0; i < other_count; ++i) seen = seen || other_seen[i] == decoded.code_point;
      if (!seen) {
        other_seen[other_count++] = decoded.code_point;
        ++scan.distinct_chars;
      }
    }
    pos += decoded.length;
  }
  return scan;
}

}  // namespace

std::optional<json::Value> parse_embedded_json(std::string_view text) {
  // Most strings start with a printable ASCII character that settles it.
  if (!text.empty()) {
    const char first = text.front();
    if (static_cast<unsigned char>(first) < 0x80 && !text::is_ascii_space(first) && first != '{' && first != '[') {
      return std::nullopt;
    }
  }
  const std::string_view start = text::trim_start_white_space(text);
  if (start.empty() || (start.front() != '{' && start.front() != '[')) return std::nullopt;
  // The whole untrimmed text is parsed, so text after the container makes it fail.
  std::optional<json::Value> parsed = json::parse(text);
  if (!parsed || !parsed->is_container()) return std::nullopt;
  return parsed;
}

std::optional<BlobKind> opaque_blob_kind(std::string_view text, const CompactionConfig& config) {
  // The length must exceed blob_min_len: a text of exactly blob_min_len bytes is never a blob.
  if (!config.detect_blobs || text.size() <= config.blob_min_len) return std::nullopt;
  const BlobScan scan = scan_for_blob_kind(text);
  const bool base64 =
      text.size() >= kBase64MinBytes && scan.less_than == 0 && !scan.has_greater_than &&
      !scan.has_white_space &&
      static_cast<double>(scan.alphabet_bytes) / static_cast<double>(text.size()) >= config.base64_min_fraction &&
      scan.distinct_chars >= kBase64MinDistinctChars;
  // Base64 is tested before html; a text that is neither still counts as a blob, of kind string.
  if (base64) return BlobKind::kBase64;
  if (scan.less_than >= config.html_min_tags && scan.tag_openings >= config.html_min_tags) {
    return BlobKind::kHtml;
  }
  return BlobKind::kString;
}

ValueClassification classify_value(const json::Value& value, const CompactionConfig& config) {
  ValueClassification result;
  switch (value.kind()) {
    case json::Kind::kString:
      // Embedded JSON wins over blob detection, so a long string holding an object is parsed,
      // never stored as a blob.
      if (std::optional<json::Value> parsed = parse_embedded_json(value.text())) {
        result.value_class = ValueClass::kReplacement;
        result.replacement = std::move(*parsed);
      } else if (std::optional<BlobKind> kind = opaque_blob_kind(value.text(), config)) {
        result.value_class = ValueClass::kBlob;
        result.blob_kind = *kind;
      }
      return result;
    case json::Kind::kArray:
      result.value_class = ValueClass::kArray;
      return result;
    case json::Kind::kObject:
      result.value_class = ValueClass::kObject;
      return result;
    // Null, booleans and numbers keep the default kPlainScalar.
    default:
      return result;
  }
}

}  // namespace pendrel::transforms::smart_crusher::compaction
