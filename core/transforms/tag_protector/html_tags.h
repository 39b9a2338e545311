// The HTML element names: tags with these names are never protected, so that
// HTML content stays compressible.
#pragma once

#include <array>
#include <string_view>

namespace pendrel::transforms::tag_protector {

// The 116 lower-case HTML element names, in their published order.
extern const std::array<std::string_view, 116> kHtmlTagNames;

// True when `name` equals one of kHtmlTagNames, ignoring the case of ASCII
// letters. No trimming: " div" and "" are not HTML tag names.
bool is_html_tag(std::string_view name);

}  // namespace pendrel::transforms::tag_protector
