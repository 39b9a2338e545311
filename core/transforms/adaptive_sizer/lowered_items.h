// Items lower-cased, a chunk or a run at a time, for the fingerprints and
// the bigram curve of the fast path.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/text/ascii.h"
#include "core/text/unicode.h"
#include "core/text/utf8.h"

namespace pendrel::transforms::adaptive_sizer {

// The full lower-case mapping of every item, one after the other in one
// buffer, with whether each item was ASCII (its lowered form then has as
// many bytes, and the ASCII fast paths apply).
struct LoweredItems {
  std::string buffer;
  std::vector<std::size_t> offsets;  // item i is [offsets[i], offsets[i+1])
  std::vector<std::uint8_t> ascii;

  // Empties it, keeping the storage.
  void clear() {
    buffer.clear();
    offsets.assign(1, 0);
    ascii.clear();
  }

  // Adds the lower-cased `item` after the others.
  void append(std::string_view item) {
    const bool is_ascii = text::is_ascii(item);
    if (is_ascii) {
      text::append_ascii_lower(item, buffer);
    } else {
      text::append_lower(item, buffer);
    }
    ascii.push_back(is_ascii ? 1 : 0);
    offsets.push_back(buffer.size());
  }

  // Replaces the contents with the lower-cased `items`, keeping the storage.
  void fill(std::span<const std::string_view> items) {
    clear();
    std::size_t total = 0;
    for (std::string_view item : items) total += item.size();
    buffer.reserve(total + total / 8);
    offsets.reserve(items.size() + 1);
    ascii.reserve(items.size());
    for (std::string_view item : items) append(item);
  }
  std::size_t size() const { return ascii.size(); }
  std::string_view item(std::size_t i) const {
    return std::string_view(buffer).substr(offsets[i], offsets[i + 1] - offsets[i]);
  }
};

}  // namespace pendrel::transforms::adaptive_sizer
