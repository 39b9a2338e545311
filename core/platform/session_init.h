// The first build of the process's inference session: the processor check,
// the runtime library, then the session itself on a helper thread named
// "magika-init" under a time limit, so that a runtime that hangs while it
// initialises cannot block content detection.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <variant>

#include "core/platform/onnx_session.h"
#include "core/platform/onnxruntime_library.h"

namespace pendrel::platform {

// A ready session, or why there is none.
using SessionBuild = std::variant<std::shared_ptr<const OnnxSession>, std::string>;

// What building a session takes. The process's own recipe uses the real
// processor, process_runtime() and the embedded model; tests pass stand-ins.
struct SessionRecipe {
  bool cpu_offers_avx2 = false;
  // Initialises (or returns the already initialised) runtime; called on the
  // caller's thread, outside the time limit.
  std::function<const RuntimeResult&()> runtime;
  // Builds the session on the runtime; called on the helper thread. It must
  // not touch state that can be gone when it finishes after the time limit.
  std::function<SessionBuild(const OnnxRuntime&)> build;
  std::uint64_t timeout_seconds = 5;
};

// The time limit in seconds for the value of PENDREL_MAGIKA_INIT_TIMEOUT_SECS
// (nullptr when unset): the value without surrounding white space, an
// optional "+" and decimal digits only. Missing, unparsable, overflowing or
// zero gives 5.
std::uint64_t init_timeout_seconds(const char* value);

// init_timeout_seconds() of this process's environment, read at each call.
std::uint64_t init_timeout_seconds_from_environment();

// Builds the session by `recipe`: without AVX2 the AVX2 error, a runtime
// error as it is, else the helper thread's result if it arrives within
// `timeout_seconds`. A timeout, or a helper that ends without a result,
// gives "magika session init exceeded Ts timeout; using non-ML detection
// tiers" and a WARN event; the helper is abandoned and its late result
// discarded. A thread that cannot be started gives "magika init thread spawn
// failed: " and the system's error text (also as a WARN event).
SessionBuild build_session(const SessionRecipe& recipe);

}  // namespace pendrel::platform
