// A log sink for tests: keeps the target and text of every record, from any
// thread.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "core/log/log.h"

namespace pendrel::test_support {

class CollectingSink final : public log::Sink {
 public:
  void write(const log::Record& record) noexcept override {
    std::lock_guard<std::mutex> lock(mutex);
    targets.emplace_back(record.target);
    texts.push_back(record.text());
  }
  std::mutex mutex;
  std::vector<std::string> targets, texts;
};

}  // namespace pendrel::test_support
