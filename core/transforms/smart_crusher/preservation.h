// Preservation constraints: named rules a crusher holds, each naming rows of
// an array that row selection must not drop.
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "core/json/value.h"

namespace pendrel::transforms::smart_crusher {

class PreservationConstraint {
 public:
  virtual ~PreservationConstraint() = default;

  // A short fixed name ("keep_errors").
  virtual std::string_view name() const = 0;

  // The rows of `items` that must be kept, ascending, each below
  // items.size(). `row_texts[i]`, when present, is item i's compact JSON
  // text. Never fails; safe to call from several threads at once.
  virtual std::vector<std::size_t> protected_rows(std::span<const json::Value> items,
                                                  std::span<const std::string_view> row_texts) const = 0;
};

// The constraints every crusher installs, in this order: "keep_errors" (rows
// mentioning an error) and "keep_structural_outliers" (rows with a rare key
// or a rare value); see outliers.h.
std::vector<std::unique_ptr<PreservationConstraint>> default_preservation_constraints();

}  // namespace pendrel::transforms::smart_crusher
