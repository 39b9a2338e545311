/*
 * Supplies the two built-in preservation constraints. Each holds no state and forwards to one
 * RowSignals detector. default_preservation_constraints returns fresh instances, with keep_errors
 * first.
 */
#include "core/transforms/smart_crusher/preservation.h"

namespace pendrel::transforms::smart_crusher {
namespace {

class KeepErrors final : public PreservationConstraint {
 public:
  std::string_view name() const override { return "keep_errors"; }
  // The row list comes entirely from `rows`, so any reuse of detector answers happens there.
  std::vector<std::size_t> protected_rows(RowSignals& rows) const override { return rows.error_rows(); }
};

class KeepStructuralOutliers final : public PreservationConstraint {
 public:
  std::string_view name() const override { return "keep_structural_outliers"; }
  std::vector<std::size_t> protected_rows(RowSignals& rows) const override { return rows.structural_outliers(); }
};

}  // namespace

std::vector<std::unique_ptr<PreservationConstraint>> default_preservation_constraints() {
  std::vector<std::unique_ptr<PreservationConstraint>> constraints;
  constraints.push_back(std::make_unique<KeepErrors>());
  constraints.push_back(std::make_unique<KeepStructuralOutliers>());
  return constraints;
}

}  // namespace pendrel::transforms::smart_crusher
