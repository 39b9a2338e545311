// Structured log events of the core.
//
// The core emits events (level, target, message, ordered named fields, the
// emitting source file and line) through PENDREL_LOG. A process-wide sink,
// installed by whoever hosts the core (the Python bindings forward to the
// host's `logging`), receives them. With no sink, or with the level disabled,
// an event costs one relaxed atomic load: neither the message nor any field is
// formatted.
//
//   PENDREL_LOG(pendrel::log::Level::kInfo, "diff_compressor", "finished",
//               {"files", files}, {"ratio", ratio});
#pragma once

#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>

#include "core/common/number_format.h"

namespace pendrel::log {

// Smaller is more severe. Trace is never forwarded to the host.
enum class Level : int { kError = 1, kWarn = 2, kInfo = 3, kDebug = 4, kTrace = 5 };

// One named field, formatted when the event is built (only for enabled levels).
struct Field {
  std::string_view name;
  std::string value;

  Field(std::string_view n, std::string_view v) : name(n), value(v) {}
  Field(std::string_view n, const char* v) : name(n), value(v) {}
  Field(std::string_view n, const std::string& v) : name(n), value(v) {}
  Field(std::string_view n, bool v) : name(n), value(v ? "true" : "false") {}
  template <class T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>, int> = 0>
  Field(std::string_view n, T v) : name(n), value(std::to_string(v)) {}
  template <class T, std::enable_if_t<std::is_floating_point_v<T>, int> = 0>
  Field(std::string_view n, T v) : name(n), value(format_shortest(static_cast<double>(v))) {}
};

struct Record {
  Level level;
  std::string_view target;
  std::string_view message;
  const Field* fields;
  std::size_t field_count;
  const char* file;
  int line;

  // The message followed by " name=value" for each field, in order.
  std::string text() const;
};

// Receives every enabled record. Must be safe to call from any thread.
class Sink {
 public:
  virtual ~Sink() = default;
  virtual void write(const Record& record) noexcept = 0;
};

namespace detail {
inline std::atomic<int> g_max_level{0};  // 0: nothing is enabled
void emit(Level level, std::string_view target, std::string_view message,
          const char* file, int line, std::initializer_list<Field> fields);
}  // namespace detail

// Installs `sink` (not owned; must outlive all logging) and enables every level
// up to and including `max_level`. Passing nullptr disables logging.
void set_sink(Sink* sink, Level max_level);

inline bool enabled(Level level) {
  return static_cast<int>(level) <= detail::g_max_level.load(std::memory_order_relaxed);
}

}  // namespace pendrel::log

#define PENDREL_LOG(level, target, message, ...)                                      \
  do {                                                                                 \
    if (::pendrel::log::enabled(level)) {                                              \
      ::pendrel::log::detail::emit(level, target, message, __FILE__, __LINE__,         \
                                   {__VA_ARGS__});                                     \
    }                                                                                  \
  } while (0)
