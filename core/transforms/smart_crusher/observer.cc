/*
 * Supplies the tracing observer, which turns each finished crush into a DEBUG log event. The level
 * is checked first, so a disabled level costs nothing more; any exception while building or
 * writing the event is swallowed, as on_crush is noexcept.
 */
#include "core/transforms/smart_crusher/observer.h"

#include <string>

#include "core/json/writer.h"
#include "core/log/log.h"

namespace pendrel::transforms::smart_crusher {

namespace {

class TracingObserver final : public CrushObserver {
 public:
  std::string_view name() const override { return "tracing"; }
  void on_crush(const CrushEvent& event) const noexcept override {
    if (!log::enabled(log::Level::kDebug)) return;
    try {
      std::string strategy;
      // The strategy goes into the log as an escaped JSON string literal, so the commas and
      // brackets it holds cannot be confused with the event's own fields.
      json::append_canonical_string(strategy, event.strategy);
      PENDREL_LOG(log::Level::kDebug, "pendrel::smart_crusher", "smart_crusher.crush emitted",
                  {"strategy", strategy}, {"input_bytes", event.input_bytes},
                  {"output_bytes", event.output_bytes}, {"elapsed_ns", event.elapsed_ns},
                  {"was_modified", event.was_modified});
    } catch (...) {
      // Tracing is best effort: an allocation failure here must not fail the crush.
    }
  }
};

}  // namespace

std::unique_ptr<CrushObserver> make_tracing_observer() { return std::make_unique<TracingObserver>(); }

}  // namespace pendrel::transforms::smart_crusher
