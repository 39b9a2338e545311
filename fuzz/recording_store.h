// A CCR store for the fuzz targets that remembers every put, so a target can
// check that the CCR step stored exactly the input under the key it reported.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/ccr/store.h"

namespace pendrel::fuzz {

class RecordingStore final : public ccr::CcrStore {
 public:
  void put(std::string_view hash, std::string_view payload) override {
    puts_.emplace_back(std::string(hash), std::string(payload));
  }
  std::optional<std::string> get(std::string_view hash) override {
    for (const auto& [key, payload] : puts_) {
      if (key == hash) return payload;
    }
    return std::nullopt;
  }
  std::size_t len() const override { return puts_.size(); }

  const std::vector<std::pair<std::string, std::string>>& puts() const { return puts_; }

 private:
  std::vector<std::pair<std::string, std::string>> puts_;
};

}  // namespace pendrel::fuzz
