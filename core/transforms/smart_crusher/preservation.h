// Preservation constraints: named rules a crusher holds, each naming rows of
// an array that row selection must not drop.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

#include "core/transforms/smart_crusher/row_signals.h"

namespace pendrel::transforms::smart_crusher {

class PreservationConstraint {
 public:
  virtual ~PreservationConstraint() = default;

  // A short fixed name ("keep_errors").
  virtual std::string_view name() const = 0;

  // The rows of `rows.items()` that must be kept, each below the item count,
  // in any order. `rows` also lends the row texts and the detectors' answers
  // found so far. Never fails; safe to call from several threads at once
  // (each with its own RowSignals).
  virtual std::vector<std::size_t> protected_rows(RowSignals& rows) const = 0;
};

// The constraints every crusher installs, in this order: "keep_errors" (rows
// mentioning an error) and "keep_structural_outliers" (rows with a rare key
// or a rare value); see outliers.h.
std::vector<std::unique_ptr<PreservationConstraint>> default_preservation_constraints();

}  // namespace pendrel::transforms::smart_crusher
