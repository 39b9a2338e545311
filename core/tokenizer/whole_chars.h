// Characters that may enter byte-pair merging already merged, without
// changing the result.
//
// A piece of multi-byte characters spends most of its merges joining the
// bytes of each character. Merge the bytes of a character c alone: say they
// end as the parts P (one token, or two), the highest rank merged on the way
// being R. If every token that could cross an edge of c in the piece ranks
// above R, the piece merges as if c had started as P: until c is P, one of its
// own merges (rank R or lower) is always waiting, so no pair across its edges
// is ever the lowest; once it is P, every part and pair is what it would have
// been had c started as P. Starting characters so checked as their parts, one
// after another, keeps the result exact.
//
// A token crossing an edge of c holds either all of c and something beside
// it, or only part of c: then it ends with the first bytes of c or starts
// with its last ones. Either way the token holds the byte just before c (or
// just after it). So each character keeps the set of bytes before it, and the
// set of bytes after it, next to which some crossing token ranked R or lower
// exists, and the check is two bit tests.
//
// Words of most scripts come as pieces that start with a space, and tokens
// joining that space with the first bytes of the word rank low. The space
// and the first character are checked together the same way, as one unit
// whose left edge is the start of the piece.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "core/text/utf8.h"

namespace pendrel::tokenizer {

class WholeCharacters {
 public:
  // Characters at or above this code point always enter merging as bytes.
  static constexpr std::uint32_t kCodePointLimit = 0x30000;

  // How a few bytes (a character, or a space and a character) end when
  // merged alone: the number of parts left, the size and rank of the first
  // two, and the highest rank merged on the way (0 when none).
  struct AloneMerge {
    std::size_t parts;
    std::size_t first_size;
    std::uint32_t rank[2];
    std::uint32_t highest_rank;
  };
  using MergeAlone = std::function<AloneMerge(const unsigned char* bytes, std::size_t size)>;

  // The parts a character (or unit) enters merging as: one or two.
  struct Seed {
    std::size_t parts;
    std::size_t first_size;  // bytes of the first part
    std::uint32_t rank[2];
  };

  // Takes every token (add), then builds the table (finish).
  class Builder {
   public:
    // A token of the encoding: its bytes, which must outlive the builder, and
    // its rank.
    void add(const unsigned char* bytes, std::size_t size, std::uint32_t rank);
    // The table, given how the bytes of a character merge alone.
    WholeCharacters finish(const MergeAlone& merge_alone) &&;

   private:
    struct Token {
      const unsigned char* bytes;
      std::uint32_t size;
      std::uint32_t rank;
    };
    std::vector<Token> tokens_;  // those with a byte above 0x7F
  };

  WholeCharacters() = default;

  // Reads the character starting at `piece[i]` (i < size): its length when it
  // may enter merging as the parts in `seed`; 0 when it enters as bytes (not
  // a character, or a token crossing one of its edges in this piece may be
  // merged first). Never reads outside the piece.
  std::size_t char_at(const unsigned char* piece, std::size_t size, std::size_t i, Seed& seed) const;

  // For a piece starting with a space and a character: their length when
  // they may enter merging together as the parts in `seed`, else 0.
  std::size_t spaced_char_at_start(const unsigned char* piece, std::size_t size, Seed& seed) const;

 private:
  // An entry: first part's rank | second part's rank << 18 (kOnePart for
  // none) | first part's size << 36 | number of the set of bytes before <<
  // 40 | number of the set of bytes after << 52; 0 for none. The sets are
  // numbers into byte_sets_.
  static constexpr std::uint64_t kRankMask = (1u << 18) - 1;
  static constexpr std::uint64_t kOnePart = kRankMask;
  static constexpr std::uint64_t kSetMask = (1u << 12) - 1;
  using ByteSet = std::array<std::uint64_t, 4>;  // one bit per byte value

  static bool holds(const ByteSet& set, unsigned byte) { return (set[byte >> 6] >> (byte & 63) & 1) != 0; }
  static void unpack(std::uint64_t entry, Seed& seed) {
    seed.rank[0] = static_cast<std::uint32_t>(entry & kRankMask);
    seed.rank[1] = static_cast<std::uint32_t>(entry >> 18 & kRankMask);
    seed.parts = seed.rank[1] == kOnePart ? 1 : 2;
    seed.first_size = entry >> 36 & 0xF;
  }

  struct FreeEntries {
    void operator()(std::uint64_t* entries) const;
  };
  using Entries = std::unique_ptr<std::uint64_t[], FreeEntries>;
  Entries chars_;         // by code point, below kCodePointLimit
  Entries spaced_chars_;  // by the code point after the space
  std::vector<ByteSet> byte_sets_;  // the first one empty
};

inline std::size_t WholeCharacters::char_at(const unsigned char* piece, std::size_t size, std::size_t i,
                                            Seed& seed) const {
  const text::DecodedChar c = text::decode_utf8(std::string_view(reinterpret_cast<const char*>(piece), size), i);
  if (c.length < 2 || c.code_point >= kCodePointLimit) return 0;
  const std::uint64_t entry = chars_[c.code_point];
  if (entry == 0) return 0;
  if (i > 0 && holds(byte_sets_[entry >> 40 & kSetMask], piece[i - 1])) return 0;
  if (i + c.length < size && holds(byte_sets_[entry >> 52 & kSetMask], piece[i + c.length])) return 0;
  unpack(entry, seed);
  return c.length;
}

inline std::size_t WholeCharacters::spaced_char_at_start(const unsigned char* piece, std::size_t size,
                                                         Seed& seed) const {
  if (size < 3 || piece[0] != ' ') return 0;
  const text::DecodedChar c = text::decode_utf8(std::string_view(reinterpret_cast<const char*>(piece), size), 1);
  if (c.length < 2 || c.code_point >= kCodePointLimit) return 0;
  const std::uint64_t entry = spaced_chars_[c.code_point];
  if (entry == 0) return 0;
  const std::size_t length = 1 + c.length;
  if (length < size && holds(byte_sets_[entry >> 52 & kSetMask], piece[length])) return 0;
  unpack(entry, seed);
  return length;
}

}  // namespace pendrel::tokenizer
