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
// A token crossing an edge of c holds either all of c and something beside
// it, or only part of c: then it ends with the first bytes of c or starts
// with its last ones. Either way the token holds the byte just before c (or
// just after it). So each character keeps the set of bytes before it, and the
// set of bytes after it, next to which some crossing token ranked R or lower
// exists, and the check is two bit tests.
#pragma once

#include <array>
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

  // Takes the tokens one at a time in increasing rank (add), then builds the
  // table (finish).
  class Builder {
   public:
    Builder();
    // A token of the encoding: its bytes and rank (below 2^20, above the
    // rank of every token added before).
    void add(const unsigned char* bytes, std::size_t size, std::uint32_t rank);
    // The table, given what merging the bytes of a character alone gives.
    WholeCharacters finish(const std::function<AloneMerge(const unsigned char*, std::size_t)>& merge_alone) &&;

   private:
    struct Crossing {
      std::uint64_t subject;  // what of a character the token holds, and on which side
      std::uint32_t rank;
      std::uint8_t beside;  // the byte beside the character
      bool operator<(const Crossing& other) const {
        return subject != other.subject ? subject < other.subject : rank < other.rank;
      }
    };
    void add_whole_crossing(char32_t code_point, int before, int after, std::uint32_t rank);

    std::vector<std::uint32_t> char_rank_;     // by code point: its rank when it is a token added so far
    std::vector<std::uint32_t> late_crossing_;  // by code point: lowest rank of a crossing token added after it
    std::vector<std::pair<char32_t, std::uint32_t>> char_tokens_;  // (code point, rank)
    std::vector<Crossing> crossings_;
  };

  WholeCharacters() = default;

  // Reads the character starting at `piece[i]` (i < size): its length when it
  // may enter merging whole, with its rank in `rank`; 0 when it enters as
  // bytes (not a character, not a token, or a token crossing one of its edges
  // in this piece may be merged first). Never reads outside the piece.
  std::size_t whole_at(const unsigned char* piece, std::size_t size, std::size_t i, std::uint32_t& rank) const;

 private:
  // A character's entry: rank | set of bytes before << 20 | set of bytes
  // after << 36 | kPresent; 0 for none. Sets are numbers into byte_sets_.
  static constexpr std::uint64_t kRankMask = (1u << 20) - 1;
  static constexpr std::uint64_t kPresent = std::uint64_t{1} << 52;
  using ByteSet = std::array<std::uint64_t, 4>;  // one bit per byte value

  static bool holds(const ByteSet& set, unsigned byte) { return (set[byte >> 6] >> (byte & 63) & 1) != 0; }

  struct FreeEntries {
    void operator()(std::uint64_t* entries) const;
  };
  std::unique_ptr<std::uint64_t[], FreeEntries> entries_;  // by code point, below kCodePointLimit
  std::vector<ByteSet> byte_sets_;                         // the first one empty
};

inline std::size_t WholeCharacters::whole_at(const unsigned char* piece, std::size_t size, std::size_t i,
                                             std::uint32_t& rank) const {
  const text::DecodedChar c = text::decode_utf8(std::string_view(reinterpret_cast<const char*>(piece), size), i);
  if (c.length < 2 || c.code_point >= kCodePointLimit) return 0;
  const std::uint64_t entry = entries_[c.code_point];
  if (entry == 0) return 0;
  if (i > 0 && holds(byte_sets_[entry >> 20 & 0xFFFF], piece[i - 1])) return 0;
  if (i + c.length < size && holds(byte_sets_[entry >> 36 & 0xFFFF], piece[i + c.length])) return 0;
  rank = static_cast<std::uint32_t>(entry & kRankMask);
  return c.length;
}

}  // namespace pendrel::tokenizer
