// The compaction format "markdown-kv": a schema line, then a markdown list item of key/value lines per row.
#pragma once

#include <string>
#include <string_view>

#include "core/transforms/smart_crusher/compaction/formatter.h"

namespace pendrel::transforms::smart_crusher::compaction {

class MarkdownKvFormatter final : public Formatter {
 public:
  std::string_view format_name() const override;
  void append(std::string& out, const Compaction& compaction) const override;
};

}  // namespace pendrel::transforms::smart_crusher::compaction
