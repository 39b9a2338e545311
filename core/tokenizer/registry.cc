/*
 * Picks a token counter for a model name and keeps the process-wide table of registered
 * tokenizers. get_token_counter lowers the name, then under a shared read lock picks the
 * registered entry with the longest matching prefix. Failing that, it takes the first matching
 * entry of kFamilies, and otherwise falls back to a character estimate. register_tokenizer takes
 * the exclusive lock to insert or replace an entry; an exception from that insert poisons the
 * registry, after which both functions throw.
 */
#include "core/tokenizer/registry.h"

#include <cmath>
#include <limits>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <utility>

#include "core/common/fault.h"
#include "core/text/ascii.h"

namespace pendrel::tokenizer {
namespace {

// Registered tokenizers by lower-case prefix. `poisoned` is set when a write
// failed part-way; every later lookup then stops with an internal fault.
struct Registry {
  std::shared_mutex lock;
  std::map<std::string, std::shared_ptr<const LoadedTokenizer>, std::less<>> entries;
  bool poisoned = false;
};

Registry& registry() {
  // Allocated and never deleted, so the registry is never destroyed, even during static
  // destruction at exit.
  static Registry* const instance = new Registry();  // lives for the process
  return *instance;
}

struct Family {
  std::string_view prefix;
  EncodingId encoding;
};

// Tested in order on the lower-cased name; the first match wins, so "gpt-4o"
// must come before "gpt-4" and "text-davinci-00[23]" before "text-davinci".
constexpr Family kFamilies[] = {
    {"gpt-4o", EncodingId::kO200kBase},           {"o1", EncodingId::kO200kBase},
    {"o3", EncodingId::kO200kBase},               {"gpt-4", EncodingId::kCl100kBase},
    {"gpt-3.5", EncodingId::kCl100kBase},         {"text-embedding", EncodingId::kCl100kBase},
    {"code-", EncodingId::kP50kBase},             {"text-davinci-002", EncodingId::kP50kBase},
    {"text-davinci-003", EncodingId::kP50kBase},  {"text-davinci", EncodingId::kR50kBase},
    {"davinci", EncodingId::kR50kBase},           {"curie", EncodingId::kR50kBase},
    {"babbage", EncodingId::kR50kBase},           {"ada", EncodingId::kR50kBase},
};

}  // namespace

TiktokenCounter::TiktokenCounter(std::string model, EncodingId encoding)
    : model_(std::move(model)), encoding_(bpe_encoding(encoding)) {}

std::size_t TiktokenCounter::count_tokens(std::string_view text) const {
  return encoding_->count_tokens(text);
}

std::size_t HfTokenizer::count_tokens(std::string_view text) const {
  if (text.empty()) return 0;
  // An error from the tokenizer (nullopt) counts as 0 tokens.
  return tokenizer_->count_without_special_tokens(text).value_or(0);
}

std::size_t EstimatingCounter::count_tokens(std::string_view text) const {
  if (text.empty()) return 0;
  std::size_t characters = 0;
  // Counts every byte except UTF-8 continuation bytes (top bits 10), so "héllo" is 6 bytes but 5
  // characters.
  for (const char c : text) characters += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  // Rounds half up: 10 characters at 4.0 per token gives floor(2.5 + 0.5) = 3.
  const double estimate = std::floor(static_cast<double>(characters) / chars_per_token_ + 0.5);
  constexpr double kLimit = 18446744073709551616.0;  // 2^64, the first value size_t cannot hold
  // The negated test also catches NaN, because every comparison with NaN is false.
  if (!(estimate >= 1.0)) return 1;                   // also NaN
  // Converting a double at or above 2^64 to size_t is undefined behaviour, so such estimates
  // saturate instead.
  if (estimate >= kLimit) return std::numeric_limits<std::size_t>::max();
  return static_cast<std::size_t>(estimate);
}

std::unique_ptr<TokenCounter> get_token_counter(std::string_view model) {
  const std::string lowered = text::ascii_lower(model);
  {
    Registry& reg = registry();
    std::shared_lock<std::shared_mutex> read(reg.lock);
    if (reg.poisoned) throw InternalFault("hf registry poisoned");
    const std::pair<const std::string, std::shared_ptr<const LoadedTokenizer>>* best = nullptr;
    // Scans every entry, because map order does not put longer prefixes first. With "gpt" and
    // "gpt-4" registered, "gpt-4o" takes "gpt-4".
    for (const auto& entry : reg.entries) {
      if (lowered.starts_with(entry.first) && (best == nullptr || entry.first.size() > best->first.size()))
        best = &entry;
    }
    if (best != nullptr) return std::make_unique<HfTokenizer>(best->first, best->second);
  }
  for (const Family& family : kFamilies) {
    if (lowered.starts_with(family.prefix))
      return std::make_unique<TiktokenCounter>(std::string(model), family.encoding);
  }
  return std::make_unique<EstimatingCounter>(lowered.starts_with("claude-") ? 3.5 : 4.0);
}

void register_tokenizer(std::string_view prefix, std::shared_ptr<const LoadedTokenizer> tokenizer) {
  if (prefix.empty()) throw ContractError("a tokenizer prefix must not be empty");
  if (tokenizer == nullptr) throw ContractError("a registered tokenizer must not be null");
  // Lowered so that "GPT-4" and "gpt-4" share one entry.
  std::string key = text::ascii_lower(prefix);
  Registry& reg = registry();
  std::unique_lock<std::shared_mutex> write(reg.lock);
  if (reg.poisoned) throw InternalFault("hf registry poisoned");
  try {
    reg.entries.insert_or_assign(std::move(key), std::move(tokenizer));
  } catch (...) {
    reg.poisoned = true;
    throw;
  }
}

}  // namespace pendrel::tokenizer
