// The tag protector on arbitrary text, in both modes. Restoring what it
// protected gives back the input byte for byte; every block is a piece of the
// input whose placeholder stands exactly once in the protected text, and
// nothing else changed.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/transforms/tag_protector/tag_protector.h"
#include "fuzz/check.h"

namespace {

namespace tags = pendrel::transforms::tag_protector;

std::size_t occurrences(std::string_view text, std::string_view needle) {
  std::size_t count = 0;
  for (std::size_t at = text.find(needle); at != std::string_view::npos; at = text.find(needle, at + 1)) ++count;
  return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (const bool compress_tagged_content : {false, true}) {
    const tags::ProtectedText protected_text = tags::protect_tags(text, compress_tagged_content);
    FUZZ_CHECK(tags::restore_tags(protected_text.text, protected_text.blocks) == text);
    if (protected_text.blocks.empty()) {
      FUZZ_CHECK(protected_text.text == text);
      continue;
    }
    std::size_t removed = 0;
    std::size_t inserted = 0;
    for (const tags::Block& block : protected_text.blocks) {
      FUZZ_CHECK(!block.second.empty() && text.find(block.second) != std::string_view::npos);
      FUZZ_CHECK(occurrences(protected_text.text, block.first) == 1);
      removed += block.second.size();
      inserted += block.first.size();
    }
    FUZZ_CHECK(protected_text.text.size() + removed == text.size() + inserted);
  }
  return 0;
}
