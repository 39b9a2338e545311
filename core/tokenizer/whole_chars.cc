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

// Calls fn(code point, offset, length) for each well-formed character of two
// bytes or more in `bytes`.
template <class Fn>
void for_each_wide_char(const unsigned char* bytes, std::size_t size, Fn&& fn) {
  for (std::size_t j = 0; j < size;) {
    const std::size_t length = lead_length(bytes[j]);
    const std::uint32_t cp = length != 0 && size - j >= length ? exact_char(bytes + j, length) : kNone;
    if (cp == kNone) {
      ++j;
      continue;
    }
    fn(cp, j, length);
    j += length;
  }
}

// Which end of a character a token holding part of it crosses.
enum Side : std::uint64_t { kBefore, kAfter };

// Keys the first or last bytes of a character (1 to 3) that a crossing token
// holds.
std::uint64_t part_key(Side side, const unsigned char* part, std::size_t size) {
  std::uint64_t packed = part[0];
  if (size > 1) packed |= std::uint64_t{part[1]} << 8;
  if (size > 2) packed |= std::uint64_t{part[2]} << 16;
  return std::uint64_t{side} << 32 | packed;
}

}  // namespace

void WholeCharacters::FreeEntries::operator()(std::uint64_t* entries) const { std::free(entries); }

void WholeCharacters::Builder::add(const unsigned char* bytes, std::size_t size, std::uint32_t rank) {
  if (!text::is_ascii(std::string_view(reinterpret_cast<const char*>(bytes), size)))
    tokens_.push_back({bytes, static_cast<std::uint32_t>(size), rank});
}

WholeCharacters WholeCharacters::Builder::finish(const MergeAlone& merge_alone) && {
  // Tokens holding part of a character: the byte beside it, and on which
  // side; sorted by the part they hold, then by rank.
  struct PartCrossing {
    std::uint64_t part;  // part_key
    std::uint32_t rank;
    std::uint8_t beside;
    bool operator<(const PartCrossing& other) const {
      return part != other.part ? part < other.part : rank < other.rank;
    }
  };
  std::vector<PartCrossing> part_crossings;
  // By code point: not 0 when some token holds the whole character. calloc:
  // only the pages of such characters get mapped.
  Entries held(static_cast<std::uint64_t*>(std::calloc(kCodePointLimit, sizeof(std::uint64_t))));
  if (held == nullptr) throw std::bad_alloc();
  for (const Token& token : tokens_) {
    const unsigned char* bytes = token.bytes;
    const std::size_t size = token.size;
    // Starting inside a character: its last bytes, then the byte after them.
    for (std::size_t j = 1; j <= 3 && j < size && continuation(bytes[j - 1]); ++j)
      part_crossings.push_back({part_key(kAfter, bytes, j), token.rank, bytes[j]});
    // Ending inside a character: the byte before it, then its first bytes.
    for (std::size_t j = size > 3 ? size - 3 : 1; j < size; ++j) {
      if (lead_length(bytes[j]) > size - j && std::all_of(bytes + j + 1, bytes + size, continuation))
        part_crossings.push_back({part_key(kBefore, bytes + j, size - j), token.rank, bytes[j - 1]});
    }
    for_each_wide_char(bytes, size, [&](std::uint32_t cp, std::size_t, std::size_t) {
      if (cp < kCodePointLimit) held[cp] = 1;
    });
  }
  std::sort(part_crossings.begin(), part_crossings.end());

  // How each character held whole by some token merges alone and after a
  // space, and the bytes beside it next to which a token crossing its edge
  // ranks no higher than those merges.
  struct Plan {
    AloneMerge merge;
    bool usable;  // some merge happens, leaving at most two parts whose ranks fit an entry
    ByteSet before, after;
  };
  struct Candidate {
    char32_t code_point;
    Plan plain;   // the character
    Plan spaced;  // a space and the character
  };
  const auto plan_of = [&](const unsigned char* bytes, std::size_t size) {
    Plan plan{merge_alone(bytes, size), false, {}, {}};
    plan.usable = plan.merge.parts < size && plan.merge.parts <= 2 && plan.merge.rank[0] < kOnePart &&
                  (plan.merge.parts == 1 || plan.merge.rank[1] < kOnePart);
    return plan;
  };
  std::vector<Candidate> candidates;
  std::string spaced = " ";
  const auto spaced_bytes = [&](char32_t cp) {
    spaced.resize(1);
    text::append_utf8(spaced, cp);
    return reinterpret_cast<const unsigned char*>(spaced.data());
  };
  for (std::uint32_t cp = 0x80; cp < kCodePointLimit; ++cp) {
    if (held[cp] == 0) continue;
    held[cp] = 0;
    const unsigned char* bytes = spaced_bytes(cp);
    const std::size_t n = spaced.size() - 1;
    Candidate c{cp, plan_of(bytes + 1, n), plan_of(bytes, n + 1)};
    if (!c.plain.usable && !c.spaced.usable) continue;
    held[cp] = candidates.size() + 1;
    candidates.push_back(c);
  }
  const auto set_byte = [](ByteSet& set, unsigned byte) { set[byte >> 6] |= std::uint64_t{1} << (byte & 63); };

  // Tokens holding a whole character and something beside it. After a space
  // at the start of a piece, only those reaching past the character cross
  // the unit's edge.
  for (const Token& token : tokens_) {
    for_each_wide_char(token.bytes, token.size, [&](std::uint32_t cp, std::size_t at, std::size_t length) {
      if (cp >= kCodePointLimit || held[cp] == 0) return;
      Candidate& c = candidates[held[cp] - 1];
      if (at > 0 && token.rank <= c.plain.merge.highest_rank) set_byte(c.plain.before, token.bytes[at - 1]);
      if (at + length == token.size) return;
      const unsigned after = token.bytes[at + length];
      if (token.rank <= c.plain.merge.highest_rank) set_byte(c.plain.after, after);
      if (token.rank <= c.spaced.merge.highest_rank) set_byte(c.spaced.after, after);
    });
  }
  // Tokens holding part of a character.
  const auto mark = [&](ByteSet& set, std::uint64_t part, std::uint32_t highest) {
    auto at = std::lower_bound(part_crossings.begin(), part_crossings.end(), PartCrossing{part, 0, 0});
    for (; at != part_crossings.end() && at->part == part && at->rank <= highest; ++at) set_byte(set, at->beside);
  };

  WholeCharacters table;
  table.chars_ = std::move(held);  // now 0 but for the candidates, whose entries replace their numbers
  table.spaced_chars_.reset(static_cast<std::uint64_t*>(std::calloc(kCodePointLimit, sizeof(std::uint64_t))));
  if (table.spaced_chars_ == nullptr) throw std::bad_alloc();
  table.byte_sets_.push_back(ByteSet{});
  std::map<ByteSet, std::uint64_t> set_numbers{{ByteSet{}, 0}};
  const auto number_of = [&](const ByteSet& set) {
    const auto [at, added] = set_numbers.emplace(set, table.byte_sets_.size());
    if (added) table.byte_sets_.push_back(set);
    return at->second;
  };
  const auto entry_of = [&](const Plan& plan) -> std::uint64_t {
    if (!plan.usable) return 0;
    const std::uint64_t before = number_of(plan.before);
    const std::uint64_t after = number_of(plan.after);
    if (before > kSetMask || after > kSetMask) return 0;  // far more sets than any encoding has
    const std::uint64_t second = plan.merge.parts == 1 ? kOnePart : plan.merge.rank[1];
    return after << 52 | before << 40 | std::uint64_t{plan.merge.first_size} << 36 | second << 18 |
           plan.merge.rank[0];
  };
  for (Candidate& c : candidates) {
    const unsigned char* b = spaced_bytes(c.code_point) + 1;
    const std::size_t n = spaced.size() - 1;
    for (std::size_t k = 1; k < n; ++k) {
      mark(c.plain.before, part_key(kBefore, b, k), c.plain.merge.highest_rank);
      mark(c.plain.after, part_key(kAfter, b + k, n - k), c.plain.merge.highest_rank);
      mark(c.spaced.after, part_key(kAfter, b + k, n - k), c.spaced.merge.highest_rank);
    }
    table.chars_[c.code_point] = entry_of(c.plain);
    table.spaced_chars_[c.code_point] = entry_of(c.spaced);
  }
  return table;
}

}  // namespace pendrel::tokenizer
