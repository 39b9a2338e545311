// The tag protector on arbitrary text, in both modes. Restoring what it
// protected gives back the input byte for byte; every block is a piece of the
// input whose placeholder stands exactly once in the protected text, and
// nothing else changed. Restoring arbitrary blocks (pieces of the input) into
// arbitrary text gives what restoring them one block at a time gives.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/transforms/tag_protector/tag_protector.h"
#include "fuzz/check.h"

namespace {

namespace tags = pendrel::transforms::tag_protector;

std::size_t occurrences(std::string_view text, std::string_view needle) {
  std::size_t count = 0;
  for (std::size_t at = text.find(needle); at != std::string_view::npos; at = text.find(needle, at + 1)) ++count;
  return count;
}

// Blocks cut from `text`: pieces between "|" bytes, taken in pairs.
std::vector<tags::Block> blocks_from(std::string_view text) {
  std::vector<tags::Block> blocks;
  std::vector<std::string_view> pieces;
  for (std::size_t start = 0;;) {
    const std::size_t bar = text.find('|', start);
    pieces.push_back(text.substr(start, bar == std::string_view::npos ? bar : bar - start));
    if (bar == std::string_view::npos) break;
    start = bar + 1;
  }
  for (std::size_t i = 0; i + 1 < pieces.size(); i += 2) blocks.emplace_back(pieces[i], pieces[i + 1]);
  return blocks;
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
  // The input as "TEXT#BLOCKS", the blocks cut at "|".
  const std::size_t hash = text.find('#');
  if (hash == std::string_view::npos) return 0;
  const std::string_view target = text.substr(0, hash);
  const std::vector<tags::Block> blocks = blocks_from(text.substr(hash + 1));
  FUZZ_CHECK(tags::restore_tags(target, blocks) == tags::restore_tags_block_by_block(target, blocks));
  return 0;
}
