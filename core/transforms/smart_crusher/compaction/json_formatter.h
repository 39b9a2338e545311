// The compaction format "json": a self-describing compact JSON object.
#pragma once

#include <string>
#include <string_view>

#include "core/transforms/smart_crusher/compaction/formatter.h"

namespace pendrel::transforms::smart_crusher::compaction {

class JsonFormatter final : public Formatter {
 public:
  std::string_view format_name() const override;
  void append(std::string& out, const Compaction& compaction) const override;
};

}  // namespace pendrel::transforms::smart_crusher::compaction
