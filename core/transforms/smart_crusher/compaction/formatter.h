// Rendering a Compaction as text, in one of three formats chosen by name:
// "csv-schema" (the default), "json" and "markdown-kv".
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "core/transforms/smart_crusher/compaction/model.h"

namespace pendrel::transforms::smart_crusher::compaction {

// A compaction format. Formatters hold no settings, are immutable and may be
// used by any number of threads at once. Rendering never fails.
class Formatter {
 public:
  virtual ~Formatter() = default;

  // The format's name: "csv-schema", "json" or "markdown-kv".
  virtual std::string_view format_name() const = 0;

  // Appends the rendering of `compaction` to `out`.
  virtual void append(std::string& out, const Compaction& compaction) const = 0;

  // The rendering of `compaction`.
  std::string format(const Compaction& compaction) const {
    std::string out;
    append(out, compaction);
    return out;
  }

  // The byte length of format(compaction).
  std::size_t rendered_len(const Compaction& compaction) const { return format(compaction).size(); }
};

// The known format names as one text, for messages that list them.
inline constexpr std::string_view kCompactionFormatNames = "csv-schema, json, markdown-kv";

// The formatter named `format_name` (exact, case-sensitive match), or null
// when no format has that name.
std::unique_ptr<Formatter> make_formatter(std::string_view format_name);

}  // namespace pendrel::transforms::smart_crusher::compaction
