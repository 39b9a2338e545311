/*
 * Declares four host functions over the tag protector, and each add_ entry point registers one of
 * them. protect_tags and restore_tags pass a text to the core transform and return its result.
 * is_html_tag and known_html_tag_names expose the HTML name table. Each descriptor is a
 * namespace-scope constant built once, which add_function takes as a template argument.
 */
#include "bindings/tag_protector.h"

#include <string>
#include <tuple>
#include <vector>

#include "bindings/frame.h"
#include "core/transforms/tag_protector/html_tags.h"
#include "core/transforms/tag_protector/tag_protector.h"

namespace pendrel::py {
namespace {

namespace tags = transforms::tag_protector;

// protect_tags and restore_tags are declared with Lock::kRelease, which is_html_tag and
// known_html_tag_names leave out.
const auto kProtectTags = function(
    "protect_tags",
    "Take custom workflow tags out of a text before it is compressed. Returns (text, blocks): the\n"
    "text with placeholders in place of the protected tags or elements, and the (placeholder,\n"
    "original) pairs for restore_tags. HTML tags are never protected. With\n"
    "compress_tagged_content, only the tags are protected and the content between them stays.",
    params(arg<Text>("text"), arg<Flag>("compress_tagged_content", false)),
    [](std::string_view text, bool compress_tagged_content) {
      // compress_tagged_content defaults to false through arg<Flag>, so a caller passing only text
      // gets whole tagged elements replaced.
      tags::ProtectedText result = tags::protect_tags(text, compress_tagged_content);
      // Returned in (text, blocks) order; blocks is the list the docstring says to hand back to
      // restore_tags.
      return std::make_tuple(std::move(result.text), std::move(result.blocks));
    },
    Lock::kRelease);

const auto kRestoreTags = function(
    "restore_tags",
    "Put protected tags back: every occurrence of each block's placeholder is replaced by its\n"
    "original. A block whose placeholder was lost is dropped and logged as an error.",
    params(arg<Text>("text"), arg<PairList>("blocks")),
    [](std::string_view text, const std::vector<std::pair<std::string, std::string>>& blocks) {
      return tags::restore_tags(text, blocks);
    },
    Lock::kRelease);

const auto kIsHtmlTag = function(
    "is_html_tag", "True when name is an HTML element name, ignoring ASCII case (no trimming).",
    params(arg<Text>("name")), [](std::string_view name) { return tags::is_html_tag(name); });

const auto kKnownHtmlTagNames = function(
    "known_html_tag_names", "A new list of the 116 HTML element names that are never protected.", params(), [] {
      // A fresh vector of strings is built from tags::kHtmlTagNames on every call, so changing the
      // returned list leaves the table untouched.
      return std::vector<std::string>(tags::kHtmlTagNames.begin(), tags::kHtmlTagNames.end());
    });

}  // namespace

int add_protect_tags(PyObject* module) { return add_function<kProtectTags>(module); }
int add_restore_tags(PyObject* module) { return add_function<kRestoreTags>(module); }
int add_is_html_tag(PyObject* module) { return add_function<kIsHtmlTag>(module); }
int add_known_html_tag_names(PyObject* module) { return add_function<kKnownHtmlTagNames>(module); }

}  // namespace pendrel::py
