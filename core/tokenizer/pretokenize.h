// Pre-tokenisers of the published byte-pair encodings.
//
// Before byte-pair merging, each encoding cuts its text into pieces with a
// published regular expression. The three expressions in use (one shared by
// r50k_base and p50k_base, one for cl100k_base, one for o200k_base) are
// written out here as hand-made scanners: every position of a text starts a
// match, so a scan only has to find where the piece that starts at `pos` ends,
// following the expression's first-alternative-wins, greedy-with-backtracking
// rules. Pieces never overlap and never leave gaps.
//
// Character classes come from a table built once per process from ICU
// (General_Category and White_Space). Bytes that are not well-formed UTF-8 are
// taken one at a time as a character outside every letter, number and space
// class, so any byte string cuts into pieces.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace pendrel::tokenizer {

// The three pre-tokenisation expressions.
enum class PiecePattern : std::uint8_t {
  kR50k,    // r50k_base and p50k_base: 's 't ..., ' ?\p{L}+', ' ?\p{N}+', ' ?[^\s\p{L}\p{N}]+', spaces
  kCl100k,  // cl100k_base: case-free contractions, one leading non-letter, numbers in threes
  kO200k,   // o200k_base: case-aware words with contractions, numbers in threes, "/" runs
};

namespace pretokenize_detail {

// One class per character; the expressions only ask about unions of these.
enum CharClass : std::uint8_t {
  kUpper = 0,        // Lu, Lt
  kLower = 1,        // Ll
  kOtherLetter = 2,  // Lm, Lo
  kMark = 3,         // Mn, Mc, Me
  kNumber = 4,       // Nd, Nl, No
  kSpace = 5,        // White_Space
  kOther = 6,        // everything else, and malformed bytes
};

constexpr unsigned bit(CharClass c) { return 1u << c; }
constexpr unsigned kLetters = bit(kUpper) | bit(kLower) | bit(kOtherLetter);          // \p{L}
constexpr unsigned kCaseHead = bit(kUpper) | bit(kOtherLetter) | bit(kMark);          // [\p{Lu}\p{Lt}\p{Lm}\p{Lo}\p{M}]
constexpr unsigned kCaseTail = bit(kLower) | bit(kOtherLetter) | bit(kMark);          // [\p{Ll}\p{Lm}\p{Lo}\p{M}]
constexpr unsigned kSymbols = bit(kMark) | bit(kOther);                               // [^\s\p{L}\p{N}]
constexpr unsigned kPrefixable = bit(kMark) | bit(kOther) | bit(kSpace);              // [^\r\n\p{L}\p{N}] minus \r \n

// Classes of the code points below kTableLimit, built once (about 2 ms) and
// never freed; code points above go to ICU directly.
constexpr std::uint32_t kTableLimit = 0x30000;
const std::uint8_t* code_point_classes();
CharClass classify_above_table(std::uint32_t cp);

struct CharInfo {
  std::uint8_t cls;
  std::uint8_t len;
};

// Reads the character at the start of `text` (at least one byte available).
class Scanner {
 public:
  explicit Scanner(std::string_view text)
      : s_(reinterpret_cast<const unsigned char*>(text.data())),
        n_(text.size()),
        table_(code_point_classes()) {}

  std::size_t size() const { return n_; }
  unsigned char byte(std::size_t pos) const { return s_[pos]; }

  CharInfo at(std::size_t pos) const {
    const unsigned char c0 = s_[pos];
    if (c0 < 0x80) return {table_[c0], 1};
    return decode(pos);
  }

  bool in(std::size_t pos, unsigned mask) const { return pos < n_ && (mask >> at(pos).cls & 1u); }

 private:
  CharInfo decode(std::size_t pos) const {
    const unsigned char* p = s_ + pos;
    const std::size_t avail = n_ - pos;
    const unsigned c0 = p[0];
    std::uint32_t cp;
    std::uint8_t len;
    if (c0 >= 0xC2 && c0 <= 0xDF) {
      if (avail < 2 || (p[1] & 0xC0) != 0x80) return {kOther, 1};
      cp = (c0 & 0x1Fu) << 6 | (p[1] & 0x3Fu);
      len = 2;
    } else if (c0 >= 0xE0 && c0 <= 0xEF) {
      if (avail < 3 || (p[1] & 0xC0) != 0x80 || (p[2] & 0xC0) != 0x80) return {kOther, 1};
      cp = (c0 & 0x0Fu) << 12 | (p[1] & 0x3Fu) << 6 | (p[2] & 0x3Fu);
      if (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF)) return {kOther, 1};
      len = 3;
    } else if (c0 >= 0xF0 && c0 <= 0xF4) {
      if (avail < 4 || (p[1] & 0xC0) != 0x80 || (p[2] & 0xC0) != 0x80 || (p[3] & 0xC0) != 0x80)
        return {kOther, 1};
      cp = (c0 & 0x07u) << 18 | (p[1] & 0x3Fu) << 12 | (p[2] & 0x3Fu) << 6 | (p[3] & 0x3Fu);
      if (cp < 0x10000 || cp > 0x10FFFF) return {kOther, 1};
      len = 4;
    } else {
      return {kOther, 1};
    }
    if (cp < kTableLimit) return {table_[cp], len};
    return {classify_above_table(cp), len};
  }

  const unsigned char* s_;
  std::size_t n_;
  const std::uint8_t* table_;
};

constexpr std::size_t kNoMatch = static_cast<std::size_t>(-1);

// End of `(?i:'s|'t|'re|'ve|'m|'ll|'d)` at `pos` (case-free, where the long s
// U+017F folds to s), or kNoMatch.
inline std::size_t contraction_end(const Scanner& sc, std::size_t pos, bool ignore_case) {
  const std::size_t n = sc.size();
  if (pos + 1 >= n || sc.byte(pos) != '\'') return kNoMatch;
  const unsigned char a = sc.byte(pos + 1);
  // Performance note: this is text::ascii_lower written out. Calling it
  // instead changed how GCC 12 inlines this function into the scanning loops:
  // r50k and p50k pre-tokenisation measured 9% slower (tokenizer_bench).
  const unsigned char fold = ignore_case && a >= 'A' && a <= 'Z' ? a + 32 : a;
  if (fold == 's' || fold == 't' || fold == 'm' || fold == 'd') return pos + 2;
  if (ignore_case && a == 0xC5 && pos + 2 < n && sc.byte(pos + 2) == 0xBF) return pos + 3;  // U+017F
  if (pos + 2 >= n) return kNoMatch;
  const unsigned char b = sc.byte(pos + 2);
  const unsigned char fold_b = ignore_case && b >= 'A' && b <= 'Z' ? b + 32 : b;
  if ((fold == 'r' && fold_b == 'e') || (fold == 'v' && fold_b == 'e') || (fold == 'l' && fold_b == 'l'))
    return pos + 3;
  return kNoMatch;
}

inline std::size_t run_end(const Scanner& sc, std::size_t pos, unsigned mask) {
  const std::size_t n = sc.size();
  while (pos < n) {
    const CharInfo ci = sc.at(pos);
    if (!(mask >> ci.cls & 1u)) break;
    pos += ci.len;
  }
  return pos;
}

// A white-space run at `pos`: where it ends, where its last character starts,
// and the end of its last \r or \n (kNoMatch when it holds none).
struct SpaceRun {
  std::size_t end;
  std::size_t last_start;
  std::size_t last_newline_end;
};

inline SpaceRun space_run(const Scanner& sc, std::size_t pos) {
  SpaceRun run{pos, pos, kNoMatch};
  const std::size_t n = sc.size();
  while (run.end < n) {
    const CharInfo ci = sc.at(run.end);
    if (ci.cls != kSpace) break;
    const unsigned char c = sc.byte(run.end);
    if (c == '\n' || c == '\r') run.last_newline_end = run.end + 1;
    run.last_start = run.end;
    run.end += ci.len;
  }
  return run;
}

// ` ?X+` for the classes in `mask`: the end, or kNoMatch.
inline std::size_t optional_space_run(const Scanner& sc, std::size_t pos, unsigned mask) {
  if (sc.byte(pos) == ' ' && sc.in(pos + 1, mask)) return run_end(sc, pos + 1, mask);
  if (sc.in(pos, mask)) return run_end(sc, pos, mask);
  return kNoMatch;
}

// '(?:[sdmt]|ll|ve|re)| ?\p{L}+| ?\p{N}+| ?[^\s\p{L}\p{N}]+|\s+$|\s+(?!\S)|\s
inline std::size_t r50k_piece_end(const Scanner& sc, std::size_t pos) {
  if (std::size_t e = contraction_end(sc, pos, false); e != kNoMatch) return e;
  if (std::size_t e = optional_space_run(sc, pos, kLetters); e != kNoMatch) return e;
  if (std::size_t e = optional_space_run(sc, pos, bit(kNumber)); e != kNoMatch) return e;
  if (std::size_t e = optional_space_run(sc, pos, kSymbols); e != kNoMatch) return e;
  // Only white space is left.
  const SpaceRun run = space_run(sc, pos);
  if (run.end == sc.size()) return run.end;
  if (run.last_start > pos) return run.last_start;
  return run.end;
}

// '(?i:[sdmt]|ll|ve|re)|[^\r\n\p{L}\p{N}]?+\p{L}++|\p{N}{1,3}+| ?[^\s\p{L}\p{N}]++[\r\n]*+
// |\s++$|\s*[\r\n]|\s+(?!\S)|\s
inline std::size_t cl100k_piece_end(const Scanner& sc, std::size_t pos) {
  if (std::size_t e = contraction_end(sc, pos, true); e != kNoMatch) return e;
  const std::size_t n = sc.size();
  const CharInfo first = sc.at(pos);
  const unsigned first_bit = 1u << first.cls;
  if (first_bit & kLetters) return run_end(sc, pos + first.len, kLetters);
  const unsigned char c = sc.byte(pos);
  if ((first_bit & kPrefixable) && c != '\r' && c != '\n' && sc.in(pos + first.len, kLetters))
    return run_end(sc, pos + first.len, kLetters);
  if (first.cls == kNumber) {
    std::size_t end = pos + first.len;
    for (int i = 1; i < 3 && sc.in(end, bit(kNumber)); ++i) end += sc.at(end).len;
    return end;
  }
  if (std::size_t e = optional_space_run(sc, pos, kSymbols); e != kNoMatch) {
    while (e < n && (sc.byte(e) == '\r' || sc.byte(e) == '\n')) ++e;
    return e;
  }
  const SpaceRun run = space_run(sc, pos);
  if (run.end == n) return run.end;
  if (run.last_newline_end != kNoMatch) return run.last_newline_end;
  if (run.last_start > pos) return run.last_start;
  return run.end;
}

// [\p{Lu}\p{Lt}\p{Lm}\p{Lo}\p{M}]*[\p{Ll}\p{Lm}\p{Lo}\p{M}]+(?i:contraction)? at `pos`.
// The leading run is greedy: when no lower-case-like character follows it, the
// match backs off to the last character inside it that may end a word.
inline std::size_t o200k_lower_word_end(const Scanner& sc, std::size_t pos) {
  const std::size_t n = sc.size();
  std::size_t last_tail_end = kNoMatch;
  while (pos < n) {
    const CharInfo ci = sc.at(pos);
    if (!(kCaseHead >> ci.cls & 1u)) break;
    pos += ci.len;
    if (kCaseTail >> ci.cls & 1u) last_tail_end = pos;
  }
  std::size_t end;
  if (sc.in(pos, kCaseTail)) {
    end = run_end(sc, pos, kCaseTail);
  } else if (last_tail_end != kNoMatch) {
    end = last_tail_end;
  } else {
    return kNoMatch;
  }
  const std::size_t with_suffix = contraction_end(sc, end, true);
  return with_suffix == kNoMatch ? end : with_suffix;
}

// [\p{Lu}\p{Lt}\p{Lm}\p{Lo}\p{M}]+[\p{Ll}\p{Lm}\p{Lo}\p{M}]*(?i:contraction)? at `pos`.
inline std::size_t o200k_upper_word_end(const Scanner& sc, std::size_t pos) {
  if (!sc.in(pos, kCaseHead)) return kNoMatch;
  const std::size_t end = run_end(sc, run_end(sc, pos, kCaseHead), kCaseTail);
  const std::size_t with_suffix = contraction_end(sc, end, true);
  return with_suffix == kNoMatch ? end : with_suffix;
}

// [^\r\n\p{L}\p{N}]?<upper>*<lower>+<contraction>?|[^\r\n\p{L}\p{N}]?<upper>+<lower>*<contraction>?
// |\p{N}{1,3}| ?[^\s\p{L}\p{N}]+[\r\n/]*|\s*[\r\n]+|\s+(?!\S)|\s+
inline std::size_t o200k_piece_end(const Scanner& sc, std::size_t pos) {
  const std::size_t n = sc.size();
  const CharInfo first = sc.at(pos);
  const unsigned first_bit = 1u << first.cls;
  const unsigned char c = sc.byte(pos);
  const bool prefixable = (first_bit & kPrefixable) && c != '\r' && c != '\n';
  const std::size_t after = pos + first.len;
  if (first_bit & (kCaseHead | kCaseTail | kLetters)) {
    // A letter or mark cannot be the optional prefix (marks can, but then the
    // word without the prefix starts with the same mark and matches too).
    if (std::size_t e = o200k_lower_word_end(sc, pos); e != kNoMatch) return e;
    if (std::size_t e = o200k_upper_word_end(sc, pos); e != kNoMatch) return e;
  } else if (prefixable && after < n) {
    if (std::size_t e = o200k_lower_word_end(sc, after); e != kNoMatch) return e;
    if (std::size_t e = o200k_upper_word_end(sc, after); e != kNoMatch) return e;
  }
  if (first.cls == kNumber) {
    std::size_t end = after;
    for (int i = 1; i < 3 && sc.in(end, bit(kNumber)); ++i) end += sc.at(end).len;
    return end;
  }
  if (std::size_t e = optional_space_run(sc, pos, kSymbols); e != kNoMatch) {
    while (e < n && (sc.byte(e) == '\r' || sc.byte(e) == '\n' || sc.byte(e) == '/')) ++e;
    return e;
  }
  const SpaceRun run = space_run(sc, pos);
  if (run.last_newline_end != kNoMatch) return run.last_newline_end;
  if (run.end == n) return run.end;
  if (run.last_start > pos) return run.last_start;
  return run.end;
}

}  // namespace pretokenize_detail

}  // namespace pendrel::tokenizer
