#include "core/tokenizer/pretokenize.h"

#include <unicode/uchar.h>

#include <memory>

namespace pendrel::tokenizer {
namespace pretokenize_detail {
namespace {

// The published encoders class characters by Unicode 16.0. The ICU found at
// build time may be older or newer: characters assigned after 16.0 are taken
// as unassigned, and the letters, marks and digits assigned in 15.1 and 16.0
// are listed here for an ICU that predates them (other additions of those
// versions are symbols and punctuation, which an older ICU already classes
// with the unassigned code points).
constexpr int kUnicodeMajor = 16;

struct AddedRange {
  std::uint32_t first;
  std::uint32_t last;
  CharClass cls;
};

constexpr AddedRange kAddedIn15_1And16_0[] = {
    {0x897, 0x897, kMark}, {0x1C89, 0x1C89, kUpper}, {0x1C8A, 0x1C8A, kLower},
    {0xA7CB, 0xA7CC, kUpper}, {0xA7CD, 0xA7CD, kLower}, {0xA7DA, 0xA7DA, kUpper},
    {0xA7DB, 0xA7DB, kLower}, {0xA7DC, 0xA7DC, kUpper}, {0x105C0, 0x105F3, kOtherLetter},
    {0x10D40, 0x10D49, kNumber}, {0x10D4A, 0x10D4F, kOtherLetter}, {0x10D50, 0x10D65, kUpper},
    {0x10D69, 0x10D6D, kMark}, {0x10D6F, 0x10D6F, kOtherLetter}, {0x10D70, 0x10D85, kLower},
    {0x10EC2, 0x10EC4, kOtherLetter}, {0x10EFC, 0x10EFC, kMark},
    {0x11380, 0x11389, kOtherLetter}, {0x1138B, 0x1138B, kOtherLetter},
    {0x1138E, 0x1138E, kOtherLetter}, {0x11390, 0x113B5, kOtherLetter},
    {0x113B7, 0x113B7, kOtherLetter}, {0x113B8, 0x113C0, kMark}, {0x113C2, 0x113C2, kMark},
    {0x113C5, 0x113C5, kMark}, {0x113C7, 0x113CA, kMark}, {0x113CC, 0x113D0, kMark},
    {0x113D1, 0x113D1, kOtherLetter}, {0x113D2, 0x113D2, kMark},
    {0x113D3, 0x113D3, kOtherLetter}, {0x113E1, 0x113E2, kMark}, {0x116D0, 0x116E3, kNumber},
    {0x11BC0, 0x11BE0, kOtherLetter}, {0x11BF0, 0x11BF9, kNumber}, {0x11F5A, 0x11F5A, kMark},
    {0x13460, 0x143FA, kOtherLetter}, {0x16100, 0x1611D, kOtherLetter},
    {0x1611E, 0x1612F, kMark}, {0x16130, 0x16139, kNumber}, {0x16D40, 0x16D6C, kOtherLetter},
    {0x16D70, 0x16D79, kNumber}, {0x18CFF, 0x18CFF, kOtherLetter}, {0x1CCF0, 0x1CCF9, kNumber},
    {0x1E5D0, 0x1E5ED, kOtherLetter}, {0x1E5EE, 0x1E5EF, kMark},
    {0x1E5F0, 0x1E5F0, kOtherLetter}, {0x1E5F1, 0x1E5FA, kNumber},
    {0x2EBF0, 0x2EE5D, kOtherLetter},
};

CharClass added_class(std::uint32_t cp) {
  for (const AddedRange& range : kAddedIn15_1And16_0) {
    if (cp >= range.first && cp <= range.last) return range.cls;
  }
  return kOther;
}

bool icu_is_newer() {
  static const bool newer = [] {
    UVersionInfo version;
    u_getUnicodeVersion(version);
    return version[0] > kUnicodeMajor;
  }();
  return newer;
}

CharClass classify(std::uint32_t cp) {
  const UChar32 c = static_cast<UChar32>(cp);
  if (icu_is_newer()) {  // u_charAge is slow; only a newer ICU needs it
    UVersionInfo age;
    u_charAge(c, age);
    if (age[0] > kUnicodeMajor) return kOther;
  }
  if (u_isUWhiteSpace(c)) return kSpace;
  const std::int8_t type = u_charType(c);
  if (type == U_UNASSIGNED) return added_class(cp);
  switch (type) {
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

}  // namespace pendrel::tokenizer
