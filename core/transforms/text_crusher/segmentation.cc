/*
 * Cuts text into trimmed, non-empty segments, each a view into the input, in input order.
 * contains_cjk tests the whole content once, and that answer picks the splitter for every line.
 * Without CJK, each line is cut only where a sentence terminator is directly followed by white
 * space. With CJK, each line is cut at Unicode sentence boundaries, and any piece that is long and
 * holds CJK is cut again into fixed-size chunks.
 */
#include "core/transforms/text_crusher/segmentation.h"

#include "core/text/lines.h"
#include "core/text/segment.h"
#include "core/text/unicode.h"
#include "core/text/utf8.h"

namespace pendrel::transforms::text_crusher {
namespace {

using text::decode_utf8;
using text::DecodedChar;

bool is_cjk(char32_t c) {
  return (c >= 0x3000 && c <= 0x30FF) || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) ||
         (c >= 0xAC00 && c <= 0xD7AF) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFF00 && c <= 0xFFEF) ||
         (c >= 0x20000 && c <= 0x2FA1F);
}

void append_if_not_empty(std::string_view piece, std::vector<std::string_view>& out) {
  piece = text::trim_white_space(piece);
  if (!piece.empty()) out.push_back(piece);
}

// A trimmed line cut after ".", "!" or "?" followed by white space; the white
// space character itself belongs to neither side.
void split_sentences(std::string_view line, std::vector<std::string_view>& out) {
  std::size_t start = 0;
  bool after_terminator = false;
  for (std::size_t pos = 0; pos < line.size();) {
    const DecodedChar c = decode_utf8(line, pos);
    // after_terminator describes the previous character, so "Done. Next" is cut at the space and
    // gives "Done." and "Next", while the space itself is skipped by moving start past it.
    if (after_terminator && text::is_white_space(c.code_point)) {
      append_if_not_empty(line.substr(start, pos - start), out);
      start = pos + c.length;
    }
    // This is reset on every character, so a terminator followed by anything other than white
    // space, such as the "." in "3.14", never causes a cut.
    after_terminator = c.code_point == '.' || c.code_point == '!' || c.code_point == '?';
    pos += c.length;
  }
  append_if_not_empty(line.substr(start), out);
}

bool is_soft_break(char32_t c) {
  return c == 0x00B7 || c == 0x2026 || c == 0x3001 || c == 0xFF0C || c == 0xFF1A || c == 0xFF1B ||
         text::is_white_space(c);
}

constexpr std::size_t kLongPieceChars = 61;
constexpr std::size_t kSoftChunkChars = 20;
constexpr std::size_t kHardChunkChars = 40;

// A long CJK piece in chunks: a soft break ends a chunk of 20 or more
// characters, any other character one of 40.
void split_chunks(std::string_view piece, std::vector<std::string_view>& out) {
  std::size_t start = 0;
  std::size_t chars = 0;
  for (std::size_t pos = 0; pos < piece.size();) {
    const DecodedChar c = decode_utf8(piece, pos);
    pos += c.length;
    ++chars;
    // A soft break closes the chunk once it holds 20 or more characters, and any character closes
    // it at 40. For example, 61 CJK characters with no soft break give chunks of 40 and 21
    // characters.
    if (chars >= (is_soft_break(c.code_point) ? kSoftChunkChars : kHardChunkChars)) {
      append_if_not_empty(piece.substr(start, pos - start), out);
      start = pos;
      chars = 0;
    }
  }
  append_if_not_empty(piece.substr(start), out);
}

void split_cjk_sentences(std::string_view line, std::vector<std::string_view>& out) {
  for (std::string_view piece : text::sentence_break_pieces(line)) {
    piece = text::trim_white_space(piece);
    if (piece.empty()) continue;
    // Short pieces stay whole even when they hold CJK. Long pieces with no CJK, such as a Latin
    // sentence inside mixed content, also stay whole.
    if (text::char_count(piece) >= kLongPieceChars && contains_cjk(piece)) {
      split_chunks(piece, out);
    } else {
      out.push_back(piece);
    }
  }
}

}  // namespace

bool contains_cjk(std::string_view text) {
  // Every code point from U+3000 up starts with a byte of 0xE3 or more.
  for (std::size_t pos = 0; pos < text.size();) {
    if (static_cast<unsigned char>(text[pos]) < 0xE3) {
      ++pos;
      continue;
    }
    const DecodedChar c = decode_utf8(text, pos);
    if (is_cjk(c.code_point)) return true;
    pos += c.length;
  }
  return false;
}

std::vector<std::string_view> segment_content(std::string_view content) {
  std::vector<std::string_view> segments;
  // The choice is made once for the whole content, so a line with no CJK in a mixed document is
  // still cut at Unicode sentence boundaries.
  const bool cjk = contains_cjk(content);
  for (std::string_view line : text::split_lines(content)) {
    line = text::trim_white_space(line);
    if (line.empty()) continue;
    if (cjk) {
      split_cjk_sentences(line, segments);
    } else {
      split_sentences(line, segments);
    }
  }
  return segments;
}

}  // namespace pendrel::transforms::text_crusher
