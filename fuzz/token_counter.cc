// The token counters on arbitrary bytes. For every published encoding the
// pre-tokeniser cuts the text into pieces without gaps or overlaps, and the
// count is deterministic, the same as when every piece merges from its single
// bytes, at least one token for a non-empty text and at most one per byte; the
// estimate follows its formula; and any model name (the input itself) yields a
// counter that counts.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "core/tokenizer/pretokenize.h"
#include "core/tokenizer/registry.h"
#include "core/tokenizer/tiktoken_impl.h"
#include "fuzz/check.h"

namespace {

namespace tok = pendrel::tokenizer;
namespace detail = pendrel::tokenizer::pretokenize_detail;

template <std::size_t (*PieceEnd)(const detail::Scanner&, std::size_t)>
void check_pieces(std::string_view text) {
  const detail::Scanner scanner(text);
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t end = PieceEnd(scanner, pos);
    FUZZ_CHECK(end > pos && end <= text.size());
    pos = end;
  }
}

std::size_t scalar_values(std::string_view text) {
  std::size_t count = 0;
  for (unsigned char c : text) count += (c & 0xC0) != 0x80;
  return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  check_pieces<detail::r50k_piece_end>(text);
  check_pieces<detail::cl100k_piece_end>(text);
  check_pieces<detail::o200k_piece_end>(text);

  for (tok::EncodingId id : {tok::EncodingId::kO200kBase, tok::EncodingId::kCl100kBase, tok::EncodingId::kP50kBase,
                             tok::EncodingId::kR50kBase}) {
    const std::shared_ptr<const tok::BpeEncoding> encoding = tok::bpe_encoding(id);
    const std::size_t count = encoding->count_tokens(text);
    FUZZ_CHECK(count == encoding->count_tokens(text));
    FUZZ_CHECK(count == encoding->count_tokens_from_bytes(text));
    FUZZ_CHECK(count <= size);
    FUZZ_CHECK((count == 0) == text.empty());
  }

  for (double chars_per_token : {4.0, 3.5}) {
    const std::size_t count = tok::EstimatingCounter(chars_per_token).count_tokens(text);
    if (text.empty()) {
      FUZZ_CHECK(count == 0);
      continue;
    }
    const double estimate = static_cast<double>(scalar_values(text)) / chars_per_token + 0.5;
    const std::size_t expected = static_cast<std::size_t>(estimate);
    FUZZ_CHECK(count == (expected == 0 ? 1 : expected));
  }

  // The input as a model name: never fails, and its counter counts.
  const std::unique_ptr<tok::TokenCounter> counter = tok::get_token_counter(text.substr(0, 64));
  FUZZ_CHECK(counter != nullptr);
  FUZZ_CHECK(counter->count_tokens(text) == counter->count_tokens(text));
  return 0;
}
