#include "core/tokenizer/whole_chars.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <new>
#include <string>

namespace pendrel::tokenizer {
namespace {

constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();

// The length of the character a lead byte starts, or 0 for any other byte.
std::size_t lead_length(unsigned char b) {
  if (b >= 0xC2 && b <= 0xDF) return 2;
  if (b >= 0xE0 && b <= 0xEF) return 3;
  if (b >= 0xF0 && b <= 0xF4) return 4;
  return 0;
}

bool continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// The code point of the well-formed character that is exactly `size` bytes at
// `bytes`, or kNone.
std::uint32_t exact_char(const unsigned char* bytes, std::size_t size) {
  const text::DecodedChar c = text::decode_utf8(std::string_view(reinterpret_cast<const char*>(bytes), size), 0);
  return c.length == size && size >= 2 ? static_cast<std::uint32_t>(c.code_point) : kNone;
}

}  // namespace

void WholeCharacters::FreeEntries::operator()(std::uint64_t* entries) const { std::free(entries); }

WholeCharacters::Builder::Builder() : crossing_whole_(kCodePointLimit, kNone) {}

void WholeCharacters::Builder::note_whole(char32_t code_point, std::uint32_t rank) {
  if (code_point < kCodePointLimit) crossing_whole_[code_point] = std::min(crossing_whole_[code_point], rank);
}

void WholeCharacters::Builder::add(const unsigned char* bytes, std::size_t size, std::uint32_t rank) {
  if (const std::uint32_t cp = exact_char(bytes, size); cp != kNone && cp < kCodePointLimit)
    char_tokens_.emplace_back(cp, rank);
  // Characters that start after the token's first byte: whole (the token
  // holds something before them), or cut off by its end.
  for (std::size_t j = 1; j < size; ++j) {
    const std::size_t length = lead_length(bytes[j]);
    if (length == 0) continue;
    if (size - j >= length) {
      if (const std::uint32_t cp = exact_char(bytes + j, length); cp != kNone) note_whole(cp, rank);
    } else if (std::all_of(bytes + j + 1, bytes + size, continuation)) {
      crossing_part_.emplace_back(part_key(kBefore, bytes[j - 1], bytes + j, size - j), rank);
    }
  }
  // Characters that end before the token's last byte.
  for (std::size_t end = 2; end < size; ++end) {
    for (std::size_t length = 2; length <= std::min<std::size_t>(4, end); ++length) {
      if (const std::uint32_t cp = exact_char(bytes + end - length, length); cp != kNone) note_whole(cp, rank);
    }
  }
  // The token starts inside a character: with its last bytes.
  for (std::size_t j = 1; j <= 3 && j < size && continuation(bytes[j - 1]); ++j)
    crossing_part_.emplace_back(part_key(kAfter, bytes[j], bytes, j), rank);
}

WholeCharacters WholeCharacters::Builder::finish(
    const std::function<AloneMerge(const unsigned char*, std::size_t)>& merge_alone) && {
  WholeCharacters table;
  // Each part with its context, and without it (the lowest rank over every
  // context, which decides whether a character needs its context checked).
  std::vector<std::pair<std::uint64_t, std::uint32_t>> parts = std::move(crossing_part_);
  const std::size_t with_context = parts.size();
  for (std::size_t i = 0; i < with_context; ++i) {
    const std::uint64_t key = parts[i].first;
    const Side any = key >> 32 == kBefore ? kBeforeAny : kAfterAny;
    parts.emplace_back(std::uint64_t{any} << 32 | (key & 0xFFFFFF), parts[i].second);
  }
  std::sort(parts.begin(), parts.end());  // by key, lowest rank first
  std::size_t slots = 16;
  while (slots < parts.size() * 2) slots *= 2;
  table.crossing_.assign(slots, 0);
  table.crossing_mask_ = slots - 1;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0 && parts[i].first == parts[i - 1].first) continue;
    const std::uint64_t key = parts[i].first;
    std::size_t at = (key * 0x9E3779B97F4A7C15ull) >> 40 & table.crossing_mask_;
    while (table.crossing_[at] != 0) at = (at + 1) & table.crossing_mask_;
    table.crossing_[at] = key << 20 | parts[i].second;
  }

  // calloc: only the pages of characters that are tokens get mapped.
  table.entries_.reset(static_cast<std::uint64_t*>(std::calloc(kCodePointLimit, sizeof(std::uint64_t))));
  if (table.entries_ == nullptr) throw std::bad_alloc();
  std::string bytes;
  for (const auto& [cp, rank] : char_tokens_) {
    bytes.clear();
    text::append_utf8(bytes, cp);
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    const AloneMerge alone = merge_alone(b, n);
    if (!alone.whole || crossing_whole_[cp] <= alone.highest_rank) continue;
    std::uint64_t entry = kPresent | std::uint64_t{alone.highest_rank} << 20 | rank;
    for (std::size_t k = 1; k < n; ++k) {
      if (table.lowest_crossing(part_key(kBeforeAny, 0, b, k)) <= alone.highest_rank) entry |= kCheckBefore;
      if (table.lowest_crossing(part_key(kAfterAny, 0, b + k, n - k)) <= alone.highest_rank) entry |= kCheckAfter;
    }
    table.entries_[cp] = entry;
  }
  return table;
}

}  // namespace pendrel::tokenizer
