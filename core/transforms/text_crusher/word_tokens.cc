#include "core/transforms/text_crusher/word_tokens.h"

#include "core/text/segment.h"
#include "core/text/unicode.h"
#include "core/text/utf8.h"
#include "core/transforms/text_crusher/segmentation.h"

namespace pendrel::transforms::text_crusher {
namespace {

using text::decode_utf8;
using text::DecodedChar;

bool is_alphanumeric(char32_t c) { return text::is_alphabetic(c) || text::is_numeric(c); }

bool is_word_char(char32_t c) {
  if (c < 0x80) return c == '_' || text::is_ascii_alnum(static_cast<char>(c));
  return is_alphanumeric(c);
}

// Appends the lower-case form of every character of `run` taken alone, so a
// final capital sigma lowers as any other sigma does.
//
// Performance notes: ASCII runs are lowered byte by byte; other runs go to
// ICU whole, which maps each character independently except for the final
// sigma rule, so only runs holding U+03A3 are lowered character by character.
void append_lower_each_char(std::string_view run, std::string& out) {
  if (run.find("\xCE\xA3") == std::string_view::npos) {
    text::append_lower(run, out);
    return;
  }
  text::for_each_char(run, [&](char32_t, std::size_t offset, std::size_t length) {
    text::append_lower(run.substr(offset, length), out);
  });
}

void plain_tokens(std::string_view text, std::vector<std::string>& out) {
  std::size_t run_start = std::string_view::npos;
  const auto close_run = [&](std::size_t end) {
    if (run_start == std::string_view::npos) return;
    append_lower_each_char(text.substr(run_start, end - run_start), out.emplace_back());
    run_start = std::string_view::npos;
  };
  for (std::size_t pos = 0; pos < text.size();) {
    const DecodedChar c = decode_utf8(text, pos);
    if (!is_word_char(c.code_point)) {
      close_run(pos);
    } else if (run_start == std::string_view::npos) {
      run_start = pos;
    }
    pos += c.length;
  }
  close_run(text.size());
}

bool has_alphanumeric(std::string_view piece) {
  for (std::size_t pos = 0; pos < piece.size();) {
    const DecodedChar c = decode_utf8(piece, pos);
    if (is_alphanumeric(c.code_point)) return true;
    pos += c.length;
  }
  return false;
}

// Full-width ASCII forms to ASCII, the ideographic space to a space.
std::string fold_width(std::string_view piece) {
  std::string out;
  out.reserve(piece.size());
  text::for_each_char(piece, [&](char32_t c, std::size_t offset, std::size_t length) {
    if (c >= 0xFF01 && c <= 0xFF5E) {
      out.push_back(static_cast<char>(c - 0xFEE0));
    } else if (c == 0x3000) {
      out.push_back(' ');
    } else {
      out.append(piece.substr(offset, length));
    }
  });
  return out;
}

void cjk_tokens(std::string_view text, std::vector<std::string>& out) {
  for (std::string_view piece : text::word_break_pieces(text)) {
    piece = text::trim_white_space(piece);
    if (piece.empty() || !has_alphanumeric(piece)) continue;
    out.push_back(text::to_lower(fold_width(piece)));
  }
}

}  // namespace

std::vector<std::string> word_tokens(std::string_view text) {
  std::vector<std::string> tokens;
  if (contains_cjk(text)) {
    cjk_tokens(text, tokens);
  } else {
    plain_tokens(text, tokens);
  }
  return tokens;
}

std::uint64_t word_count(std::string_view text) {
  std::uint64_t count = 0;
  if (contains_cjk(text)) {
    // The pieces word_tokens keeps, without building them: white space is
    // never alphanumeric, so trimming cannot change the test.
    for (std::string_view piece : text::word_break_pieces(text)) count += has_alphanumeric(piece) ? 1 : 0;
    return count;
  }
  text::for_each_word(text, [&](std::string_view) { ++count; });
  return count;
}

}  // namespace pendrel::transforms::text_crusher
