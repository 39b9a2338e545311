// Token counters: a model name turned into a way of counting its tokens.
//
// Three kinds: exact counting with one of the published byte-pair encodings
// (OpenAI model families), exact counting with a tokenizer registered for a
// model-name prefix, and an estimate in characters per token for every other
// name. Counters are cheap values holding shared handles; callers make one per
// request. Any thread may make and use counters.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/tokenizer/tiktoken_impl.h"

namespace pendrel::tokenizer {

enum class CounterKind : std::uint8_t { kBytePairEncoding = 0, kRegisteredTokenizer = 1, kEstimate = 2 };

class TokenCounter {
 public:
  virtual ~TokenCounter() = default;
  // Number of tokens in `text`; 0 for the empty text. Never fails.
  virtual std::size_t count_tokens(std::string_view text) const = 0;
  virtual CounterKind kind() const = 0;
};

// Exact counts with a published encoding.
class TiktokenCounter final : public TokenCounter {
 public:
  // Takes the shared encoding, building it on first use (InternalFault
  // "<name> init: ..." if the embedded data is damaged). `model` is kept as given.
  TiktokenCounter(std::string model, EncodingId encoding);

  std::size_t count_tokens(std::string_view text) const override;
  CounterKind kind() const override { return CounterKind::kBytePairEncoding; }
  const std::string& model() const { return model_; }
  std::string_view encoding_name() const { return encoding_->name(); }

 private:
  std::string model_;
  std::shared_ptr<const BpeEncoding> encoding_;
};

// A tokenizer for a family of models, registered under a model-name prefix.
class LoadedTokenizer {
 public:
  virtual ~LoadedTokenizer() = default;
  // Tokens of `text` encoded without added special tokens, or nullopt when
  // the tokenizer reports an error. Called from many threads at once.
  virtual std::optional<std::size_t> count_without_special_tokens(std::string_view text) const = 0;
};

// Exact counts with a registered tokenizer; 0 when it reports an error.
class HfTokenizer final : public TokenCounter {
 public:
  HfTokenizer(std::string prefix, std::shared_ptr<const LoadedTokenizer> tokenizer)
      : prefix_(std::move(prefix)), tokenizer_(std::move(tokenizer)) {}

  std::size_t count_tokens(std::string_view text) const override;
  CounterKind kind() const override { return CounterKind::kRegisteredTokenizer; }
  const std::string& prefix() const { return prefix_; }

 private:
  std::string prefix_;
  std::shared_ptr<const LoadedTokenizer> tokenizer_;
};

// max(1, floor(characters / chars_per_token + 0.5)) for a non-empty text,
// counting Unicode scalar values (bytes that start a UTF-8 sequence);
// saturates at the largest size_t, and a NaN or negative quotient gives 1.
class EstimatingCounter final : public TokenCounter {
 public:
  explicit EstimatingCounter(double chars_per_token) : chars_per_token_(chars_per_token) {}

  std::size_t count_tokens(std::string_view text) const override;
  CounterKind kind() const override { return CounterKind::kEstimate; }
  double chars_per_token() const { return chars_per_token_; }

 private:
  double chars_per_token_;
};

// The counter for `model`, matched with its ASCII letters lowered: a
// registered tokenizer under the longest matching prefix, else the encoding of
// a known OpenAI family, else an estimate of 3.5 characters per token for
// names starting "claude-" and 4.0 for all others (the empty name included).
// Never fails for any name; throws InternalFault only if an embedded encoding
// is damaged, or "hf registry poisoned" after a failed registration.
std::unique_ptr<TokenCounter> get_token_counter(std::string_view model);

// Registers `tokenizer` for every model name starting with `prefix` (compared
// with ASCII letters lowered), replacing an earlier entry for the same prefix.
// Nothing in the system registers; this is the way in for embedders. Throws
// ContractError for an empty prefix or a null tokenizer.
void register_tokenizer(std::string_view prefix, std::shared_ptr<const LoadedTokenizer> tokenizer);

}  // namespace pendrel::tokenizer
