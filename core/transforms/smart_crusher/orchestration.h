// The crusher's walk over a JSON document and its two text entry points.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/json/value.h"
#include "core/transforms/smart_crusher/smart_crusher.h"

namespace pendrel::transforms::smart_crusher {

// Values at this depth (the root is depth 0) and deeper are left as they are.
inline constexpr std::size_t kMaxProcessDepth = 50;

// What the walk did to one value.
struct ProcessOutcome {
  std::string strategy;  // children's non-empty strategies in order, then its own, joined by ","
  bool changed = false;  // the value now differs from what it was
};

// Walks `value` (at `depth`) in place: objects have their members walked and,
// from min_items_to_analyze members on, pass through the object reducer;
// arrays of objects go through the array crush (replaced by the rendered
// table when the lossless path wins, else the kept rows and a trailing
// {"_ccr_dropped": marker} when rows were stored); arrays of numbers, of
// strings and of mixed types through their reducers (elements not walked);
// shorter arrays and arrays of booleans or of arrays have their elements
// walked; strings holding a JSON object or array are opened, walked and
// written back when something changed ("string_json[...]"); long opaque
// strings become blob markers ("string_ccr:KIND") when enable_ccr_marker is
// set and lossless_only is not. Puts into the crusher's store. Never fails.
ProcessOutcome process_value(const SmartCrusher& crusher, json::Value& value, std::size_t depth,
                             std::string_view query, double bias);

struct SmartCrushOutput {
  std::string compressed;
  bool was_modified = false;
  std::string strategy;  // empty when nothing had a strategy
};

// Parses `content` and walks it from the root. Text that is not JSON comes
// back as it is, unmodified, with an empty strategy. was_modified compares
// the canonical output with the input trimmed of white space. Never fails.
SmartCrushOutput smart_crush_content(const SmartCrusher& crusher, std::string_view content, std::string_view query,
                                     double bias);

struct CrushResult {
  std::string compressed;
  std::string original;
  bool was_modified = false;
  std::string strategy;
};

// smart_crush_content with "passthrough" for an empty strategy, timed and
// reported to every observer of the crusher. Never fails.
CrushResult crush(const SmartCrusher& crusher, std::string_view content, std::string_view query, double bias);

}  // namespace pendrel::transforms::smart_crusher
