// What a piece of content is: the one-byte tag every detector answers with.
#pragma once

#include <cstdint>
#include <string_view>

namespace pendrel::transforms::detection {

// The seven content types. The numeric values and the lower-case names are
// part of what the host sees; never reorder them.
enum class ContentType : std::uint8_t {
  kJsonArray = 0,
  kSourceCode = 1,
  kSearch = 2,
  kBuild = 3,
  kDiff = 4,
  kHtml = 5,
  kText = 6,
};

// The fixed lower-case name of `type` ("json_array", "source_code", "search",
// "build", "diff", "html", "text"). A value outside the enumeration reads
// "text".
constexpr std::string_view content_type_name(ContentType type) {
  switch (type) {
    case ContentType::kJsonArray: return "json_array";
    case ContentType::kSourceCode: return "source_code";
    case ContentType::kSearch: return "search";
    case ContentType::kBuild: return "build";
    case ContentType::kDiff: return "diff";
    case ContentType::kHtml: return "html";
    case ContentType::kText: return "text";
  }
  return "text";
}

}  // namespace pendrel::transforms::detection
