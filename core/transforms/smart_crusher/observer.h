// Crush observers: what a crusher tells interested parties after each crush.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

namespace pendrel::transforms::smart_crusher {

// One finished crush.
struct CrushEvent {
  std::string_view strategy;
  std::uint64_t input_bytes = 0;
  std::uint64_t output_bytes = 0;
  std::uint64_t elapsed_ns = 0;
  bool was_modified = false;
};

// Receives every crush of the crusher it is installed in. Implementations
// must be safe to call from several threads at once and must not throw.
class CrushObserver {
 public:
  virtual ~CrushObserver() = default;
  virtual std::string_view name() const = 0;
  virtual void on_crush(const CrushEvent& event) const noexcept = 0;
};

// "tracing": turns each crush into the DEBUG event "smart_crusher.crush
// emitted" of target "pendrel::smart_crusher", with the fields strategy (as a
// quoted, escaped literal), input_bytes, output_bytes, elapsed_ns and
// was_modified. Costs one level check when DEBUG is off.
std::unique_ptr<CrushObserver> make_tracing_observer();

}  // namespace pendrel::transforms::smart_crusher
