// Characters that may enter byte-pair merging as one part instead of as their
// bytes, without changing the result.
//
// A piece of multi-byte characters spends most of its merges joining the
// bytes of each character, which an encoding mostly has as one token. Let R
// be the highest rank merged when the bytes of a character c are merged
// alone, ending as one token. If every token that could cross an edge of c in
// the piece ranks above R, the piece merges as if c had started whole: until c
// is whole, one of its own merges (rank R or lower) is always waiting, so no
// pair across its edges is ever the lowest; once it is whole, every part and
// pair is what it would have been had c started whole. Starting from whole
// characters so checked, one after another, keeps the result exact.
//
// A token crossing an edge of c either holds all of c and something beside it
// (checked once per character, whatever surrounds it) or holds only a part of
// c: it ends with the byte before c and the first bytes of c, or starts with
// the last bytes of c and the byte after it. Tokens of the second kind are a
// few hundred per encoding; they are checked against the bytes around c in the
// piece, and only for the characters some such token could stop.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "core/text/utf8.h"

namespace pendrel::tokenizer {

class WholeCharacters {
 public:
  // Characters at or above this code point always enter merging as bytes.
  static constexpr std::uint32_t kCodePointLimit = 0x30000;

  // What merging the bytes of one character alone gives: whether they end as
  // one token, and the highest rank merged on the way.
  struct AloneMerge {
    bool whole;
    std::uint32_t highest_rank;
  };

  // Collects tokens one at a time (add), then builds the table (finish).
  class Builder {
   public:
    Builder();
    // A token of the encoding: its bytes and rank (ranks below 2^20).
    void add(const unsigned char* bytes, std::size_t size, std::uint32_t rank);
    // The table, given what merging the bytes of a character alone gives.
    WholeCharacters finish(const std::function<AloneMerge(const unsigned char*, std::size_t)>& merge_alone) &&;

   private:
    void note_whole(char32_t code_point, std::uint32_t rank);
    std::vector<std::uint32_t> crossing_whole_;  // by code point: lowest rank of a token holding it and more
    std::vector<std::pair<std::uint32_t, std::uint32_t>> char_tokens_;  // (code point, rank)
    std::vector<std::pair<std::uint64_t, std::uint32_t>> crossing_part_;  // (context key, rank)
  };

  WholeCharacters() = default;

  // Reads the character starting at `piece[i]` (i < size): its length when it
  // may enter merging whole, with its rank in `rank`; 0 when it enters as
  // bytes (not a character, not a token, or a token crossing one of its edges
  // in this piece may be merged first). Never reads outside the piece.
  std::size_t whole_at(const unsigned char* piece, std::size_t size, std::size_t i, std::uint32_t& rank) const;

 private:
  // A character's entry: rank | highest merged rank << 20 | flags; 0 for none.
  static constexpr std::uint64_t kRankMask = (1u << 20) - 1;
  static constexpr std::uint64_t kCheckBefore = std::uint64_t{1} << 40;  // tokens ending inside it exist
  static constexpr std::uint64_t kCheckAfter = std::uint64_t{1} << 41;   // tokens starting inside it exist
  static constexpr std::uint64_t kPresent = std::uint64_t{1} << 42;

  // Keys of tokens that cross an edge holding part of a character:
  // side << 32 | context byte << 24 | the character's bytes inside the token.
  enum Side : std::uint64_t { kBefore = 0, kAfter = 1, kBeforeAny = 2, kAfterAny = 3 };
  static std::uint64_t part_key(Side side, unsigned context, const unsigned char* part, std::size_t size);
  // The lowest rank of a token with this key, or 2^20 - 1 when there is none.
  std::uint32_t lowest_crossing(std::uint64_t key) const;

  struct FreeEntries {
    void operator()(std::uint64_t* entries) const;
  };
  std::unique_ptr<std::uint64_t[], FreeEntries> entries_;  // by code point, below kCodePointLimit
  std::vector<std::uint64_t> crossing_;  // key << 20 | lowest rank, open addressing; 0 is empty
  std::size_t crossing_mask_ = 0;
};

inline std::size_t WholeCharacters::whole_at(const unsigned char* piece, std::size_t size, std::size_t i,
                                             std::uint32_t& rank) const {
  const text::DecodedChar c = text::decode_utf8(std::string_view(reinterpret_cast<const char*>(piece), size), i);
  if (c.length < 2 || c.code_point >= kCodePointLimit) return 0;
  const std::uint64_t entry = entries_[c.code_point];
  if (entry == 0) return 0;
  const auto highest = static_cast<std::uint32_t>(entry >> 20 & kRankMask);
  const std::size_t n = c.length;
  if ((entry & kCheckBefore) != 0 && i > 0) {
    for (std::size_t k = 1; k < n; ++k) {
      if (lowest_crossing(part_key(kBefore, piece[i - 1], piece + i, k)) <= highest) return 0;
    }
  }
  if ((entry & kCheckAfter) != 0 && i + n < size) {
    for (std::size_t k = 1; k < n; ++k) {
      if (lowest_crossing(part_key(kAfter, piece[i + n], piece + i + k, n - k)) <= highest) return 0;
    }
  }
  rank = static_cast<std::uint32_t>(entry & kRankMask);
  return n;
}

inline std::uint64_t WholeCharacters::part_key(Side side, unsigned context, const unsigned char* part,
                                               std::size_t size) {
  std::uint64_t packed = part[0];
  if (size > 1) packed |= std::uint64_t{part[1]} << 8;
  if (size > 2) packed |= std::uint64_t{part[2]} << 16;
  return std::uint64_t{side} << 32 | std::uint64_t{context} << 24 | packed;
}

inline std::uint32_t WholeCharacters::lowest_crossing(std::uint64_t key) const {
  for (std::size_t i = (key * 0x9E3779B97F4A7C15ull) >> 40 & crossing_mask_;; i = (i + 1) & crossing_mask_) {
    const std::uint64_t slot = crossing_[i];
    if (slot == 0) return static_cast<std::uint32_t>(kRankMask);
    if (slot >> 20 == key) return static_cast<std::uint32_t>(slot & kRankMask);
  }
}

}  // namespace pendrel::tokenizer
