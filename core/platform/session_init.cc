/*
 * Builds the inference session under a time limit. build_session checks AVX2 and the runtime on
 * the caller's thread, then runs the recipe's build on a detached helper thread and waits on a
 * Channel for its result. Both sides hold the Channel through a shared_ptr, so a helper that
 * finishes after the caller gave up still writes into live memory. init_timeout_seconds parses the
 * limit, falling back to 5 seconds.
 */
#include "core/platform/session_init.h"

#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>

#include "core/log/log.h"
#include "core/text/ascii.h"
#include "core/text/unicode.h"

namespace pendrel::platform {
namespace {

constexpr std::string_view kLogTarget = "pendrel_core::transforms::magika_detector";
constexpr std::uint64_t kDefaultTimeoutSeconds = 5;

// The one-message channel between the helper thread and the waiting caller.
// Shared by both, so an abandoned helper can still deliver into it.
struct Channel {
  std::mutex mutex;
  std::condition_variable ready;
  // Stays empty when build threw something that is not a std::exception.
  std::optional<SessionBuild> result;
  bool closed = false;  // the helper ended, with or without a result
};

}  // namespace

std::uint64_t init_timeout_seconds(const char* value) {
  if (value == nullptr) return kDefaultTimeoutSeconds;
  std::string_view text = text::trim_white_space(value);
  // Only one leading '+' is accepted: "+" alone or "++5" gives the default.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return kDefaultTimeoutSeconds;
  std::uint64_t seconds = 0;
  for (char c : text) {
    if (!text::is_ascii_digit(c)) return kDefaultTimeoutSeconds;
    const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    // seconds * 10 + digit exceeds UINT64_MAX exactly when seconds > (UINT64_MAX - digit) / 10, so
    // a 21-digit value gives the default instead of wrapping.
    if (seconds > (UINT64_MAX - digit) / 10) return kDefaultTimeoutSeconds;
    seconds = seconds * 10 + digit;
  }
  // Zero counts as invalid: "0" or "000" gives 5.
  return seconds == 0 ? kDefaultTimeoutSeconds : seconds;
}

std::uint64_t init_timeout_seconds_from_environment() {
  return init_timeout_seconds(std::getenv("PENDREL_MAGIKA_INIT_TIMEOUT_SECS"));
}

SessionBuild build_session(const SessionRecipe& recipe) {
  if (!recipe.cpu_offers_avx2) {
    return std::string(
        "Magika ONNX Runtime backend requires AVX2 on this platform; falling back to non-Magika "
        "detection");
  }
  const RuntimeResult& runtime_result = recipe.runtime();
  if (const auto* error = std::get_if<std::string>(&runtime_result)) return *error;
  const OnnxRuntime runtime = std::get<OnnxRuntime>(runtime_result);

  auto channel = std::make_shared<Channel>();
  try {
    // Everything is captured by value, so the thread never refers to the caller's stack, which may
    // be gone when a late helper finishes.
    std::thread helper([channel, build = recipe.build, runtime] {
      pthread_setname_np(pthread_self(), "magika-init");
      std::optional<SessionBuild> result;
      try {
        result = build(runtime);
      } catch (const std::exception& fault) {
        result = SessionBuild(std::string(fault.what()));
      } catch (...) {
        // A non-std exception leaves no result; the caller then reports it as a timeout.
        result.reset();
      }
      std::lock_guard<std::mutex> lock(channel->mutex);
      channel->result = std::move(result);
      // closed is set even without a result, so the caller wakes at once instead of waiting out
      // the limit.
      channel->closed = true;
      channel->ready.notify_all();
    });
    helper.detach();
  } catch (const std::system_error& error) {
    std::string message = std::string("magika init thread spawn failed: ") + error.what();
    PENDREL_LOG(log::Level::kWarn, kLogTarget, message);
    return message;
  }

  const std::uint64_t seconds = recipe.timeout_seconds;
  std::unique_lock<std::mutex> lock(channel->mutex);
  // A limit beyond what the clock can represent waits without one.
  const auto limit = std::chrono::seconds(
      static_cast<std::chrono::seconds::rep>(std::min<std::uint64_t>(seconds, 1ull << 40)));
  // The predicate guards against spurious wake-ups; wait_for returns with the lock held once
  // closed is set or the limit passes.
  channel->ready.wait_for(lock, limit, [&] { return channel->closed; });
  // A result written after this check stays in the Channel and is freed with it when the helper
  // drops the last reference.
  if (channel->result.has_value()) return std::move(*channel->result);

  const char* ort_dylib_path = std::getenv("ORT_DYLIB_PATH");
  constexpr std::string_view kTimedOut =
      "magika ONNX session init timed out; detection falls back to non-ML tiers for this "
      "process. On Windows an unset ORT_DYLIB_PATH usually means the WinML System32 "
      "onnxruntime.dll was picked up (deadlocks ort init).";
  if (ort_dylib_path != nullptr) {
    PENDREL_LOG(log::Level::kWarn, kLogTarget, kTimedOut, {"timeout_secs", seconds},
                {"ort_dylib_path", ort_dylib_path});
  } else {
    PENDREL_LOG(log::Level::kWarn, kLogTarget, kTimedOut, {"timeout_secs", seconds});
  }
  return "magika session init exceeded " + std::to_string(seconds) +
         "s timeout; using non-ML detection tiers";
}

}  // namespace pendrel::platform
