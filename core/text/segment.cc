#include "core/text/segment.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/utext.h>

#include <cstdint>
#include <memory>
#include <mutex>

#include "core/common/fault.h"

namespace pendrel::text {
namespace {

enum class Unit { kWord, kSentence };

// One prototype per unit, built on first use (loading the rules and
// dictionaries is the expensive part); each thread works on its own clone
// because a break iterator holds the position of its current text.
std::unique_ptr<icu::BreakIterator> clone_for_thread(Unit unit) {
  static std::mutex mutex;
  static std::unique_ptr<icu::BreakIterator> words;
  static std::unique_ptr<icu::BreakIterator> sentences;
  std::lock_guard lock(mutex);
  std::unique_ptr<icu::BreakIterator>& prototype = unit == Unit::kWord ? words : sentences;
  if (!prototype) {
    UErrorCode status = U_ZERO_ERROR;
    prototype.reset(unit == Unit::kWord
                        ? icu::BreakIterator::createWordInstance(icu::Locale::getRoot(), status)
                        : icu::BreakIterator::createSentenceInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !prototype) {
      prototype.reset();
      throw InternalFault("ICU break iterator must build");
    }
  }
  std::unique_ptr<icu::BreakIterator> copy(prototype->clone());
  if (!copy) throw InternalFault("ICU break iterator must build");
  return copy;
}

std::vector<std::string_view> pieces(std::string_view text, Unit unit) {
  std::vector<std::string_view> out;
  if (text.empty()) return out;
  if (text.size() > static_cast<std::size_t>(INT32_MAX)) throw InternalFault("text too long to segment");
  thread_local std::unique_ptr<icu::BreakIterator> word_iterator;
  thread_local std::unique_ptr<icu::BreakIterator> sentence_iterator;
  std::unique_ptr<icu::BreakIterator>& iterator =
      unit == Unit::kWord ? word_iterator : sentence_iterator;
  if (!iterator) iterator = clone_for_thread(unit);

  UErrorCode status = U_ZERO_ERROR;
  UText utext = UTEXT_INITIALIZER;
  utext_openUTF8(&utext, text.data(), static_cast<int64_t>(text.size()), &status);
  iterator->setText(&utext, status);
  if (U_FAILURE(status)) {
    utext_close(&utext);
    throw InternalFault("ICU break iterator rejected the text");
  }
  // Boundaries are native indexes of the UTF-8 text, that is byte offsets.
  int32_t start = iterator->first();
  for (int32_t end = iterator->next(); end != icu::BreakIterator::DONE;
       start = end, end = iterator->next()) {
    out.push_back(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)));
  }
  // Leave no pointer to `text` behind in the thread's iterator.
  iterator->setText(icu::UnicodeString());
  utext_close(&utext);
  return out;
}

}  // namespace

std::vector<std::string_view> word_break_pieces(std::string_view text) {
  return pieces(text, Unit::kWord);
}

std::vector<std::string_view> sentence_break_pieces(std::string_view text) {
  return pieces(text, Unit::kSentence);
}

}  // namespace pendrel::text
