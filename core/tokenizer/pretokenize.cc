#include "core/tokenizer/pretokenize.h"

#include <unicode/uchar.h>

#include <memory>

namespace pendrel::tokenizer {
namespace pretokenize_detail {
namespace {

CharClass classify(std::uint32_t cp) {
  const UChar32 c = static_cast<UChar32>(cp);
  if (u_isUWhiteSpace(c)) return kSpace;
  switch (u_charType(c)) {
    case U_UPPERCASE_LETTER:
    case U_TITLECASE_LETTER:
      return kUpper;
    case U_LOWERCASE_LETTER:
      return kLower;
    case U_MODIFIER_LETTER:
    case U_OTHER_LETTER:
      return kOtherLetter;
    case U_NON_SPACING_MARK:
    case U_ENCLOSING_MARK:
    case U_COMBINING_SPACING_MARK:
      return kMark;
    case U_DECIMAL_DIGIT_NUMBER:
    case U_LETTER_NUMBER:
    case U_OTHER_NUMBER:
      return kNumber;
    default:
      return kOther;
  }
}

}  // namespace

const std::uint8_t* code_point_classes() {
  // Built once and never freed, so counting threads still running at exit
  // never see it destroyed.
  static const std::uint8_t* const table = [] {
    auto* classes = new std::uint8_t[kTableLimit];
    for (std::uint32_t cp = 0; cp < kTableLimit; ++cp) classes[cp] = classify(cp);
    return classes;
  }();
  return table;
}

CharClass classify_above_table(std::uint32_t cp) { return classify(cp); }

}  // namespace pretokenize_detail

std::size_t next_piece_end(PiecePattern pattern, std::string_view text, std::size_t pos) {
  const pretokenize_detail::Scanner scanner(text);
  switch (pattern) {
    case PiecePattern::kR50k:
      return pretokenize_detail::r50k_piece_end(scanner, pos);
    case PiecePattern::kCl100k:
      return pretokenize_detail::cl100k_piece_end(scanner, pos);
    case PiecePattern::kO200k:
      break;
  }
  return pretokenize_detail::o200k_piece_end(scanner, pos);
}

}  // namespace pendrel::tokenizer
