#include "core/tokenizer/whole_chars.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <map>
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

// What of a character a crossing token holds, and on which side of it.
enum Side : std::uint64_t { kPartBefore, kPartAfter, kWholeBefore, kWholeAfter };

std::uint64_t part_subject(Side side, const unsigned char* part, std::size_t size) {
  std::uint64_t packed = part[0];
  if (size > 1) packed |= std::uint64_t{part[1]} << 8;
  if (size > 2) packed |= std::uint64_t{part[2]} << 16;
  return std::uint64_t{side} << 32 | packed;
}

std::uint64_t whole_subject(Side side, char32_t code_point) { return std::uint64_t{side} << 32 | code_point; }

}  // namespace

void WholeCharacters::FreeEntries::operator()(std::uint64_t* entries) const { std::free(entries); }

WholeCharacters::Builder::Builder() : char_rank_(kCodePointLimit, kNone), late_crossing_(kCodePointLimit, kNone) {}

void WholeCharacters::Builder::add(const unsigned char* bytes, std::size_t size, std::uint32_t rank) {
  if (std::all_of(bytes, bytes + size, [](unsigned char b) { return b < 0x80; })) return;
  // The token starts inside a character: with its last bytes, then the byte
  // after them.
  for (std::size_t j = 1; j <= 3 && j < size && continuation(bytes[j - 1]); ++j)
    crossings_.push_back({part_subject(kPartAfter, bytes, j), rank, bytes[j]});
  for (std::size_t j = 0; j < size;) {
    const std::size_t length = lead_length(bytes[j]);
    if (length == 0) {
      ++j;
      continue;
    }
    if (size - j < length) {
      // The token ends inside a character: the byte before it, then its
      // first bytes.
      if (j > 0 && std::all_of(bytes + j + 1, bytes + size, continuation))
        crossings_.push_back({part_subject(kPartBefore, bytes + j, size - j), rank, bytes[j - 1]});
      ++j;
      continue;
    }
    const std::uint32_t cp = exact_char(bytes + j, length);
    if (cp == kNone) {
      ++j;
      continue;
    }
    if (length == size) {
      if (cp < kCodePointLimit) {
        char_tokens_.emplace_back(cp, rank);
        char_rank_[cp] = rank;
      }
      return;
    }
    add_whole_crossing(cp, j > 0 ? bytes[j - 1] : -1, j + length < size ? bytes[j + length] : -1, rank);
    j += length;
  }
}

void WholeCharacters::Builder::add_whole_crossing(char32_t code_point, int before, int after, std::uint32_t rank) {
  if (code_point >= kCodePointLimit) return;
  // A token ranked above the character matters only when its highest merged
  // rank is higher still, which is not known yet; such characters are left
  // out whatever surrounds them.
  if (char_rank_[code_point] != kNone) {
    late_crossing_[code_point] = std::min(late_crossing_[code_point], rank);
    return;
  }
  if (before >= 0)
    crossings_.push_back({whole_subject(kWholeBefore, code_point), rank, static_cast<std::uint8_t>(before)});
  if (after >= 0)
    crossings_.push_back({whole_subject(kWholeAfter, code_point), rank, static_cast<std::uint8_t>(after)});
}

WholeCharacters WholeCharacters::Builder::finish(
    const std::function<AloneMerge(const unsigned char*, std::size_t)>& merge_alone) && {
  WholeCharacters table;
  // calloc: only the pages of characters that are tokens get mapped.
  table.entries_.reset(static_cast<std::uint64_t*>(std::calloc(kCodePointLimit, sizeof(std::uint64_t))));
  if (table.entries_ == nullptr) throw std::bad_alloc();
  table.byte_sets_.push_back(ByteSet{});
  std::map<ByteSet, std::uint64_t> set_numbers{{ByteSet{}, 0}};
  const auto number_of = [&](const ByteSet& set) {
    const auto [at, added] = set_numbers.emplace(set, table.byte_sets_.size());
    if (added) table.byte_sets_.push_back(set);
    return at->second;
  };
  std::sort(crossings_.begin(), crossings_.end());
  // Adds to `set` the bytes beside the crossing tokens holding `subject`
  // ranked `highest` or lower.
  const auto mark = [&](ByteSet& set, std::uint64_t subject, std::uint32_t highest) {
    auto at = std::lower_bound(crossings_.begin(), crossings_.end(), Crossing{subject, 0, 0});
    for (; at != crossings_.end() && at->subject == subject && at->rank <= highest; ++at)
      set[at->beside >> 6] |= std::uint64_t{1} << (at->beside & 63);
  };
  std::string bytes;
  for (const auto& [cp, rank] : char_tokens_) {
    bytes.clear();
    text::append_utf8(bytes, cp);
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    const AloneMerge alone = merge_alone(b, n);
    if (!alone.whole || late_crossing_[cp] <= alone.highest_rank) continue;
    ByteSet before{};
    ByteSet after{};
    mark(before, whole_subject(kWholeBefore, cp), alone.highest_rank);
    mark(after, whole_subject(kWholeAfter, cp), alone.highest_rank);
    for (std::size_t k = 1; k < n; ++k) {
      mark(before, part_subject(kPartBefore, b, k), alone.highest_rank);
      mark(after, part_subject(kPartAfter, b + k, n - k), alone.highest_rank);
    }
    const std::uint64_t before_number = number_of(before);
    const std::uint64_t after_number = number_of(after);
    if (before_number > 0xFFFF || after_number > 0xFFFF) continue;  // far more sets than any encoding has
    table.entries_[cp] = kPresent | after_number << 36 | before_number << 20 | rank;
  }
  return table;
}

}  // namespace pendrel::tokenizer
