/*
 * Exposes the core keyword detector to Python as three plain functions: per-line scoring in a
 * named context, an error-indicator check over whole text, and a snapshot of the default keyword
 * lists. Scoring and the check share KeywordDetector::default_instance(), while the snapshot
 * builds new lists on every call.
 */
#include "bindings/signals.h"

#include <optional>
#include <string>
#include <tuple>

#include "bindings/frame.h"
#include "core/signals/keyword_detector.h"

namespace pendrel::py {
namespace {

using signals::KeywordDetector;
using signals::KeywordRegistry;

// (category name or None, priority, confidence), or None for an unknown context.
using LineScore = std::optional<std::tuple<std::optional<std::string>, float, float>>;

const auto kScoreLine = function(
    "score_line",
    "Score one line with the built-in keyword detector.\n\n"
    "Returns (category, priority, confidence) where category is \"error\", \"warning\",\n"
    "\"importance\", \"security\", \"markdown\" or None; returns None for a context other\n"
    "than \"text\", \"search\", \"diff\" or \"log\".",
    params(arg<Text>("line"), arg<Text>("context", "text")),
    [](std::string_view line, std::string_view context_name) -> LineScore {
      // When the context name is not recognised, parse_keyword_context returns empty, and
      // score_line then returns None instead of raising.
      const auto context = signals::parse_keyword_context(context_name);
      if (!context) return std::nullopt;
      const signals::KeywordScore score = KeywordDetector::default_instance().score(line, *context);
      std::optional<std::string> name;
      // A kNone category becomes None in Python; any other category becomes its name, returned
      // together with the priority and confidence floats.
      if (score.category != signals::KeywordCategory::kNone) name = std::string(category_name(score.category));
      return std::make_tuple(std::move(name), score.priority, score.confidence);
    });

const auto kContentHasErrorIndicators = function(
    "content_has_error_indicators",
    "True if the text contains any error indicator (error, fail, exception, traceback,\n"
    "fatal, panic, crash), in any letter case, even inside a longer word.",
    params(arg<Text>("text")),
    [](std::string_view text) { return KeywordDetector::default_instance().has_error_indicator(text); });

const auto kKeywordRegistrySnapshot = function(
    "keyword_registry_snapshot",
    "A new dict mapping each keyword list name to a new list of its keywords.",
    params(), [] {
      // defaults() returns a new registry on every call, and its lists are moved into the dict, so
      // each call hands back lists of its own.
      KeywordRegistry registry = KeywordRegistry::defaults();
      // Keys in ascending byte order of their names.
      return Dict<std::vector<std::string>>{{
          {"error", std::move(registry.error)},
          {"error_indicators", std::move(registry.error_indicators)},
          {"importance", std::move(registry.importance)},
          {"markdown_prefixes", std::move(registry.markdown_prefixes)},
          {"security", std::move(registry.security)},
          {"warning", std::move(registry.warning)},
      }};
    });

}  // namespace

// Each add_ function registers one function above and returns 0, or -1 with a Python exception
// set.
int add_score_line(PyObject* module) { return add_function<kScoreLine>(module); }
int add_content_has_error_indicators(PyObject* module) { return add_function<kContentHasErrorIndicators>(module); }
int add_keyword_registry_snapshot(PyObject* module) { return add_function<kKeywordRegistrySnapshot>(module); }

}  // namespace pendrel::py
